/*
 * Turns one picker view into a clickable row and reports presses through two signals, tapped for
 * the tile and actionTriggered for the button beside it. The constructor builds the child widgets
 * once and connects them; apply() then refills the same widgets for each new view and hides the
 * whole control when there is none. Return and Enter are caught by an event filter that calls
 * click(), so keyboard and mouse end in the same signal. Colours and pixmaps are taken from the
 * current theme inside apply(), so a theme change reaches the tile through another apply().
 */
#include "ui/entries/entry_picker_tile.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/restyle.h"

namespace fenmor {

namespace {

// Stateless filter that acts on whichever button it watches. Returning false hands the event on to
// the button, so Space keeps its normal handling; returning true consumes it.
class EnterPresses final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // The Enter key of the number pad arrives with KeypadModifier set, so that flag is masked
        // out first. Ctrl, Shift or Alt with Enter is left to other handlers.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        // The unchecked cast holds because pressOnEnter(), the one place that creates this filter,
        // accepts only a QAbstractButton.
        auto* button = static_cast<QAbstractButton*>(watched);
        // A disabled button is not clicked, but the key still counts as handled and goes no
        // further.
        if (button->isEnabled()) button->click();
        return true;
    }
};

}  // namespace

// The button is the filter's parent, so the filter is deleted along with it.
void pressOnEnter(QAbstractButton* button) { button->installEventFilter(new EnterPresses(button)); }

EntryPickerTile::EntryPickerTile(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addLayout(row);

    tile_ = new QPushButton(this);
    tile_->setFlat(true);
    tile_->setCursor(Qt::PointingHandCursor);
    tile_->setMinimumHeight(56);
    auto* inside = new QHBoxLayout(tile_);
    inside->setContentsMargins(14, 6, 10, 6);
    inside->setSpacing(12);
    icon_ = new QLabel(tile_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    label_ = new QLabel(tile_);
    QFont small = label_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label_->setFont(small);
    value_ = new QLabel(tile_);
    QFont strong = value_->font();
    strong.setBold(true);
    value_->setFont(strong);
    // On the reading side of the tile, whatever the script of the name.
    const Qt::Alignment readingSide =
        Qt::AlignAbsolute | Qt::AlignVCenter | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    // AlignAbsolute stops Qt from mirroring the side again: without it, AlignRight in a
    // right-to-left layout would end up on the left.
    label_->setAlignment(readingSide);
    value_->setAlignment(readingSide);
    texts->addWidget(label_);
    texts->addWidget(value_);
    chevron_ = new QLabel(tile_);
    inside->addWidget(icon_);
    inside->addLayout(texts, 1);
    inside->addWidget(chevron_);
    // The labels lie on top of the button and would otherwise take the mouse; transparent, they
    // let a click anywhere on the tile reach it.
    for (QLabel* part : {icon_, label_, value_, chevron_}) part->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(tile_, 1);
    pressOnEnter(tile_);

    // The creation button's slot, 48 pixels wide at the end of the row.
    action_ = new QToolButton(this);
    action_->setAutoRaise(true);
    action_->setFixedSize(48, 48);
    action_->setIcon(ui::icon(QStringLiteral("add")));
    row->addWidget(action_);

    error_ = new QLabel(this);
    error_->setWordWrap(true);
    QFont errorFont = error_->font();
    errorFont.setPointSizeF(errorFont.pointSizeF() * 0.85);
    error_->setFont(errorFont);
    column->addWidget(error_);

    connect(tile_, &QPushButton::clicked, this, &EntryPickerTile::tapped);
    connect(action_, &QToolButton::clicked, this, &EntryPickerTile::actionTriggered);
    // Comes last because apply() uses the child widgets created above. With no view it leaves the
    // new tile hidden and without keys.
    apply(std::nullopt);
}

void EntryPickerTile::apply(const std::optional<EntryPickerView>& view) {
    view_ = view;
    if (!view) {
        // Hiding the parent hides the children too. Their old texts stay in place until the next
        // view overwrites them.
        setVisible(false);
        setObjectName(QString());
        tile_->setObjectName(QString());
        action_->setObjectName(QString());
        error_->setObjectName(QString());
        return;
    }
    const ui::KitTheme& theme = ui::KitTheme::current();
    const bool failed = view->error.has_value();
    // The tile carries the key: the tour and the tests find it by that.
    setObjectName(view->key);
    tile_->setObjectName(view->key + QStringLiteral("-tile"));
    error_->setObjectName(view->key + QStringLiteral("-error"));
    tile_->setAccessibleName(view->label);
    label_->setText(view->label);
    label_->setToolTip(view->label);
    value_->setText(view->selectedLabel);
    const QColor iconColor = failed ? theme.error : theme.onSurfaceVariant;
    icon_->setPixmap(ui::IconFont::pixmap(view->iconName, 22, iconColor, devicePixelRatioF()));
    chevron_->setPixmap(ui::IconFont::pixmap(
        layoutDirection() == Qt::RightToLeft ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right"), 20,
        theme.onSurfaceVariant, devicePixelRatioF()));
    // The single arg calls fill %1 with the border width, and the last one fills %2 and %3
    // together. The focus rule overrides the plain border, so a focused tile with an error has the
    // accent border while the message below still shows the error.
    ui::restyle(tile_, QStringLiteral("QPushButton { text-align: left; border: %1px solid %2; border-radius: 16px; "
                                      "background: transparent; }"
                                      "QPushButton[fenmorFocusMark=\"true\"]:focus { border: 2px solid %3; }")
                           .arg(failed ? 2 : 1)
                           .arg((failed ? theme.error : theme.outline).name(), theme.primary.name()));
    error_->setText(view->error.value_or(QString()));
    ui::restyle(error_, QStringLiteral("color: %1;").arg(theme.error.name()));
    // A hidden label takes no room in the column, so a tile without an error has no gap under it.
    error_->setVisible(failed);
    const bool hasAction = !view->actionKey.isEmpty();
    action_->setVisible(hasAction);
    action_->setObjectName(hasAction ? view->actionKey : QString());
    action_->setToolTip(view->actionTooltip);
    action_->setAccessibleName(view->actionTooltip);
    setVisible(true);
}

}  // namespace fenmor
