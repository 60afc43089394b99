/*
 * Draws the rows of an action sheet and carries the chosen code back to the page. Mouse, Space and
 * Enter all end in a row's clicked signal; the sheet answers it by emitting chosen with that row's
 * code, and showActionSheet() finishes the route with it. The rows paint themselves, so the
 * measures in sizeHint() and paintEvent() have to agree.
 */
#include "ui/kit/action_sheet.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/kit/focus_marks.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_style.h"
#include "ui/kit/kit_theme.h"

namespace fenmor::ui {

// The label is stored as the button's text because sizeHint() and paintEvent() read it back from
// there.
ActionRow::ActionRow(const SheetAction& action, QWidget* parent)
    : QAbstractButton(parent), code_(action.code), iconName_(action.iconName) {
    setObjectName(action.objectName.isEmpty() ? QStringLiteral("action-") + action.code : action.objectName);
    setText(action.label);
    setAccessibleName(action.label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ActionRow::sizeHint() const {
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // Adds up what paintEvent() lays out: 24 at each side, and 40 for a 24 px icon with a 16 px
    // gap. A label 100 px wide asks for 188 with an icon and 148 without.
    return QSize(24 + (iconName_.isEmpty() ? 0 : 40) + textWidth + 24, 56);
}

void ActionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KitTheme& theme = KitTheme::current();
    if (hovered_ || FocusMarks::shown(this) || isDown()) {
        QColor wash = theme.onSurface;
        wash.setAlphaF(isDown() ? 0.12f : 0.08f);
        painter.fillRect(rect(), wash);
    }
    // Positions are worked out left to right and mirrored by visualRect() when drawn. In a row 300
    // px wide the icon at x 24 lands at x 252 in right-to-left.
    const Qt::LayoutDirection direction = layoutDirection();
    int start = 24;
    if (!iconName_.isEmpty()) {
        const QRect logicalIcon(start, (height() - 24) / 2, 24, 24);
        IconFont::icon(iconName_, theme.onSurfaceVariant)
            .paint(&painter, QStyle::visualRect(direction, rect(), logicalIcon));
        start += 40;
    }
    // qMax keeps the width from going negative: a 60 px row with an icon would give 60 - 64 - 24 =
    // -28, and gets 0.
    const QRect logicalText(start, 0, qMax(0, width() - start - 24), height());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(QStyle::visualRect(direction, rect(), logicalText),
                     int(QStyle::visualAlignment(direction, Qt::AlignLeft | Qt::AlignVCenter)), text());
}

// Enter goes through click(), so it emits the same signal as a mouse click; other keys, Space
// among them, are left to the base class.
void ActionRow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ActionRow::enterEvent(QEnterEvent* event) {
    // paintEvent() reads this flag, so each change needs the update() that follows.
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ActionRow::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

ActionSheet::ActionSheet(const ActionSheetOptions& config, QWidget* parent) : QWidget(parent) {
    detail::setKey(this, config.objectName, "action-sheet");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    if (!config.title.isEmpty()) {
        auto* heading = new QLabel(config.title, this);
        heading->setObjectName(QStringLiteral("action-sheet-title"));
        heading->setContentsMargins(24, 4, 24, 8);
        QFont font = heading->font();
        font.setBold(true);
        heading->setFont(font);
        column->addWidget(heading);
    }
    for (const SheetAction& action : config.actions) {
        auto* row = new ActionRow(action, this);
        rows_ << row;
        column->addWidget(row);
        // The code is copied into the lambda, since `config` belongs to the caller and may be gone
        // by the time of the click.
        connect(row, &ActionRow::clicked, this, [this, code = action.code] { emit chosen(code); });
    }
}

Route<QString> showActionSheet(Navigator& navigator, const ActionSheetOptions& config,
                               std::function<void(std::optional<QString>)> onResult) {
    auto* sheet = new ActionSheet(config);
    auto route = navigator.showSheet<QString>(sheet, SheetOptions{}, std::move(onResult));
    // Connected after showSheet() because the lambda needs the route it returns.
    QObject::connect(sheet, &ActionSheet::chosen, sheet, [route](const QString& code) { route.finish(code); });
    return route;
}

}  // namespace fenmor::ui
