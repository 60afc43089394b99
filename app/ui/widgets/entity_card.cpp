/*
 * Draws the cards of a list and turns raw mouse, key and drag events into taps, long presses and
 * reorder requests. A card decides between tap, long press and drag from one press state: the
 * press starts a timer, moving far enough cancels both other outcomes, and the release reports
 * what is left. Its drag signal makes the column run a Qt drag that carries the card's index as
 * text. The column then follows the pointer by gap, paints a line there and emits the drop; it
 * never reorders its own cards, so the page has to do that.
 */
#include "ui/widgets/entity_card.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "frame_services/ui_thread/ui_timer.h"
#include "ui/kit/focus_marks.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/widgets/finance_style.h"
#include "ui/widgets/page_components.h"

namespace fenmor {

namespace {

constexpr int kAvatar = 40;
const QString kCardMime = QStringLiteral("application/x-fenmor-card");

// The round avatar: the record's colour with its icon in white.
class Avatar : public QWidget {
public:
    Avatar(const QColor& color, const QString& iconName, bool filled, QWidget* parent)
        : QWidget(parent), color_(color), iconName_(iconName), filled_(filled) {
        setFixedSize(kAvatar, kAvatar);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (filled_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(color_);
            painter.drawEllipse(rect());
        }
        const QPixmap icon = ui::IconFont::pixmap(iconName_, filled_ ? 22 : 28, filled_ ? QColor(Qt::white) : color_,
                                                  devicePixelRatioF());
        // The pixmap is rendered at the screen's pixel ratio, so centring needs its logical size:
        // a 22 pixel wide icon starts at (40 - 22) / 2 = 9, also on a screen with ratio 2.
        const QSize size = icon.deviceIndependentSize().toSize();
        painter.drawPixmap((width() - size.width()) / 2, (height() - size.height()) / 2, icon);
    }

private:
    QColor color_;
    QString iconName_;
    bool filled_;
};

}  // namespace

// ---- EntityCard ----

EntityCard::EntityCard(const QString& key, const QColor& color, const QString& iconName, const QString& title,
                       const QString& subtitle, QWidget* parent, bool filledAvatar)
    : QWidget(parent) {
    setObjectName(key);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(72);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(16, 12, 8, 12);
    row_->setSpacing(12);
    row_->addWidget(new Avatar(color, iconName, filledAvatar, this), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new ClampedLabel(title, 1, this);
    title_->setObjectName(QStringLiteral("card-title"));
    QFont bold = title_->font();
    bold.setPixelSize(16);
    bold.setBold(true);
    title_->setFont(bold);
    subtitle_ = new ClampedLabel(subtitle, 2, this);
    subtitle_->setObjectName(QStringLiteral("card-subtitle"));
    subtitle_->setColor(ui::KitTheme::current().onSurfaceVariant);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    // Only the texts have a stretch, so they take the spare width and trailing widgets stay at the
    // end of the row.
    row_->addLayout(texts, 1);
    setAccessibleName(title);

    holdTimer_ = new ui::UiTimer(this);
    holdTimer_->setSingleShot(true);
    holdTimer_->setInterval(std::chrono::milliseconds(kLongPressMs));
    // Held long enough: the long press acts when the button comes up, unless
    // the card was dragged meanwhile.
    connect(holdTimer_, &ui::UiTimer::timeout, this, [this] { longPressedNow_ = true; });
}

void EntityCard::addTrailing(QWidget* widget) {
    widget->setParent(this);
    row_->addWidget(widget, 0, Qt::AlignVCenter);
}

void EntityCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = financeSurfaces().card;
    // A pressed card is normally hovered as well, so the press is tested first to get the darker
    // tint.
    if (pressed_) {
        fill = fill.darker(108);
    } else if (hovered_) {
        fill = fill.darker(104);
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter.fillPath(path, fill);
    // The keyboard's mark is a ring, so that it reads apart from the tint
    // of the card under the pointer.
    if (ui::FocusMarks::shown(this)) ui::FocusMarks::paintRing(painter, rect(), 16);
}

// Starts a new press. The flag of an earlier hold is cleared here, and accepting the event makes
// this card, not its parent, receive the moves and the release that follow.
void EntityCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    longPressedNow_ = false;
    pressAt_ = event->position().toPoint();
    holdTimer_->start();
    update();
    event->accept();
}

void EntityCard::mouseMoveEvent(QMouseEvent* event) {
    // After a drag has begun pressed_ is false, so further moves of the same press cannot start a
    // second one.
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
    // Horizontal and vertical travel are added: with a drag distance of 10, a move of 6 across and
    // 4 down is already a drag, while 5 and 4 still counts as holding still.
    if ((event->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
    // The press is wound up before the signal, because the column runs the whole drag inside it. A
    // release that still arrives here then finds pressed_ false and reports nothing.
    pressed_ = false;
    longPressedNow_ = false;
    holdTimer_->stop();
    update();
    emit dragStarted();
}

void EntityCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const bool wasPressed = pressed_;
    pressed_ = false;
    holdTimer_->stop();
    update();
    event->accept();
    // A press reports at most one thing: let go after 600 ms the timer has set the flag and only
    // longPressed goes out, after 200 ms the flag is unset and the tap is considered.
    if (longPressedNow_) {
        longPressedNow_ = false;
        if (wasPressed) emit longPressed();
        return;
    }
    // A press near the edge can slip off the card without reaching the drag distance; that is no
    // tap.
    if (wasPressed && rect().contains(event->position().toPoint())) emit tapped();
}

void EntityCard::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    emit longPressed();
}

void EntityCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        event->accept();
        emit tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}

void EntityCard::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void EntityCard::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

ClampedLabel* cardAmount(const QString& text, const QString& key, QWidget* parent, int pixelSize) {
    auto* label = new ClampedLabel(text, 1, parent);
    label->setObjectName(key);
    QFont font = label->font();
    if (pixelSize > 0) font.setPixelSize(pixelSize);
    font.setBold(true);
    label->setFont(font);
    // Measured last, since the hint depends on the font set above. The layout then takes missing
    // width from the texts beside the amount.
    label->setMinimumWidth(label->sizeHint().width());
    return label;
}

// ---- CardColumn ----

CardColumn::CardColumn(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(kGap);
    // The stretch stays the last item and pushes the cards to the top; setCards inserts each card
    // ahead of it.
    column_->addStretch(1);
}

void CardColumn::setCards(const QList<EntityCard*>& cards) {
    // The previous cards are deleted here, so the new list must not contain any of them, and
    // pointers kept from cards() are invalid afterwards.
    for (EntityCard* old : cards_) delete old;
    cards_ = cards;
    for (int i = 0; i < cards_.size(); ++i) {
        EntityCard* card = cards_.at(i);
        card->setParent(this);
        column_->insertWidget(i, card);
        // The card itself is captured, not its index; startDrag looks up the place when the drag
        // begins.
        connect(card, &EntityCard::dragStarted, this, [this, card] { startDrag(card); });
    }
}

void CardColumn::setBottomRoom(int pixels) { column_->setContentsMargins(0, 0, 0, pixels); }

// Compares with the middle of each card: with two cards 72 high and a gap of 8, the middles are at
// 35 and 115, so y = 20 gives gap 0, y = 100 gap 1 and y = 130 gap 2.
int CardColumn::slotAt(int y) const {
    for (int i = 0; i < cards_.size(); ++i) {
        const QRect geometry = cards_.at(i)->geometry();
        if (y < geometry.center().y()) return i;
    }
    return int(cards_.size());
}

void CardColumn::startDrag(EntityCard* card) {
    const int from = int(cards_.indexOf(card));
    if (from < 0) return;
    auto* mime = new QMimeData;
    mime->setData(kCardMime, QByteArray::number(from));
    // The parent given here is what event->source() returns later, and the drag handlers accept
    // only drags whose source is this column. An index from another column would name the wrong
    // card.
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(card->grab());
    // Keeps the picture under the pointer at the point where the card was gripped.
    drag->setHotSpot(card->mapFromGlobal(QCursor::pos()));
    drag->exec(Qt::MoveAction);
}

void CardColumn::dragEnterEvent(QDragEnterEvent* event) {
    if (event->source() == this && event->mimeData()->hasFormat(kCardMime)) event->acceptProposedAction();
}

void CardColumn::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() != this || !event->mimeData()->hasFormat(kCardMime)) return;
    event->acceptProposedAction();
    const int slot = slotAt(event->position().toPoint().y());
    // Moves come in for nearly every pixel, so the column repaints only when the gap changes.
    if (slot != dropSlot_) {
        dropSlot_ = slot;
        update();
    }
}

void CardColumn::dragLeaveEvent(QDragLeaveEvent*) {
    dropSlot_ = -1;
    update();
}

void CardColumn::dropEvent(QDropEvent* event) {
    // Reset before the checks, so the line disappears even when the drop is turned down.
    dropSlot_ = -1;
    update();
    if (event->source() != this || !event->mimeData()->hasFormat(kCardMime)) return;
    bool ok = false;
    const int from = event->mimeData()->data(kCardMime).toInt(&ok);
    // The index was written when the drag began, so it is checked against the cards held now.
    if (!ok || from < 0 || from >= cards_.size()) return;
    event->acceptProposedAction();
    const int slot = slotAt(event->position().toPoint().y());
    // The gaps on either side of the card itself move nothing.
    if (slot != from && slot != from + 1) emit dropped(from, slot);
}

void CardColumn::paintEvent(QPaintEvent*) {
    if (dropSlot_ < 0 || cards_.isEmpty()) return;
    // A line in the gap the card would land in.
    int y = 0;
    if (dropSlot_ >= cards_.size()) {
        y = cards_.last()->geometry().bottom() + kGap / 2;
    } else {
        // With the second card's top at 80, gap 1 gives y = 76, and the bar 3 pixels high covers
        // rows 75 to 77, inside the gap of rows 72 to 79.
        y = cards_.at(dropSlot_)->geometry().top() - kGap / 2;
    }
    QPainter painter(this);
    painter.fillRect(QRect(8, qMax(0, y - 1), width() - 16, 3), ui::KitTheme::current().primary);
}

}  // namespace fenmor
