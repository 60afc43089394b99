#include "ui/sync/sync_page_parts.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/kit/focus_marks.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/snack_bar_queue.h"

namespace fenmor::syncparts {

QString directed(const QString& text) {
    if (QGuiApplication::layoutDirection() != Qt::RightToLeft || text.isEmpty()) return text;
    const QChar mark(0x200F);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) line.prepend(mark);
    return lines.join(QLatin1Char('\n'));
}

QString isolated(const QString& value) {
    if (QGuiApplication::layoutDirection() != Qt::RightToLeft || value.isEmpty()) return value;
    return QChar(0x2068) + value + QChar(0x2069);
}

QFrame* card(const QString& objectName, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setProperty("fenmorCard", true);
    return frame;
}

QLabel* plainLabel(const QString& text, QWidget* parent, const QString& objectName) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(directed(text));
    if (!objectName.isEmpty()) label->setObjectName(objectName);
    return label;
}

QPushButton* button(const QString& text, const QString& iconName, const char* style, const QString& objectName,
                    QWidget* parent) {
    auto* result = new QPushButton(text, parent);
    result->setObjectName(objectName);
    if (!iconName.isEmpty()) result->setIcon(ui::icon(iconName));
    if (QLatin1String(style) == QLatin1String("text")) {
        result->setFlat(true);
    } else {
        result->setProperty("fenmorButton", QString::fromLatin1(style));
    }
    return result;
}

void showMessage(QWidget* anchor, const QString& message) {
    if (ui::OverlayHost* host = ui::OverlayHost::of(anchor)) host->snackBars().show({.message = message});
}

Row::Row(const QString& objectName, const QString& iconName, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(objectName);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(16);
    icon_ = new QLabel(this);
    icon_->setFixedSize(24, 24);
    if (!iconName.isEmpty()) {
        icon_->setPixmap(
            ui::IconFont::pixmap(iconName, 24, palette().color(QPalette::WindowText), devicePixelRatioF()));
    }
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = plainLabel(QString(), this, objectName + QStringLiteral("-title"));
    texts->addWidget(title_);
    subtitle_ = plainLabel(QString(), this, objectName + QStringLiteral("-subtitle"));
    QPalette p = subtitle_->palette();
    p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
    subtitle_->setPalette(p);
    subtitle_->hide();
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    trailing_ = new QLabel(this);
    trailing_->setFixedSize(20, 20);
    trailing_->hide();
    row->addWidget(trailing_, 0, Qt::AlignVCenter);
}

void Row::setTitle(const QString& title) {
    title_->setText(directed(title));
    setText(title);
}

void Row::setSubtitle(const QString& subtitle) {
    subtitle_->setText(directed(subtitle));
    subtitle_->setVisible(!subtitle.isEmpty());
}

void Row::setTrailingIcon(const QString& iconName) {
    trailing_->setPixmap(
        ui::IconFont::pixmap(iconName, 20, palette().color(QPalette::WindowText), devicePixelRatioF()));
    trailing_->show();
}

void Row::setSubtitleSelectable(bool selectable) {
    subtitle_->setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                                  : Qt::NoTextInteraction);
    setCursor(selectable ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

QSize Row::sizeHint() const { return layout()->sizeHint().expandedTo(QSize(0, 56)); }

void Row::paintEvent(QPaintEvent*) {
    if (!underMouse() && !ui::FocusMarks::shown(this)) return;
    QPainter painter(this);
    QColor wash = palette().color(QPalette::WindowText);
    wash.setAlphaF(ui::FocusMarks::shown(this) ? 0.12 : 0.08);
    painter.fillRect(rect(), wash);
}

}  // namespace fenmor::syncparts
