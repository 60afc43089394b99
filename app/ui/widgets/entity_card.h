#pragma once
// The card of one wallet, person or purpose in the wallets and people lists:
// a round avatar in the record's colour with its icon in white, the name
// over a subtitle on the reading side, and the page's own widgets at the end
// (the balance, a menu or a star). A tap, a long press (held 500 ms and let
// go without moving, a right click or the menu key) and a drag are reported
// to the page; a card held and then moved is a drag alone.
//
// CardColumn stacks such cards and lets the user drag one to another place;
// it reports the drop as the card's place and the gap it was dropped into.

#include <QColor>
#include <QList>
#include <QPoint>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

namespace fenmor::ui {
class UiTimer;
}

namespace fenmor {

class ClampedLabel;

class EntityCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;

    // A filled avatar holds the icon in white on `color`; otherwise the icon
    // itself is drawn in `color` on nothing.
    EntityCard(const QString& key, const QColor& color, const QString& iconName, const QString& title,
               const QString& subtitle, QWidget* parent = nullptr, bool filledAvatar = true);

    ClampedLabel* titleLabel() const { return title_; }
    ClampedLabel* subtitleLabel() const { return subtitle_; }
    // Adds a widget at the end of the card (after the ones added before).
    void addTrailing(QWidget* widget);

signals:
    void tapped();
    void longPressed();
    // The pointer moved far enough with the button held to start a drag.
    void dragStarted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QHBoxLayout* row_;
    ClampedLabel* title_;
    ClampedLabel* subtitle_;
    ui::UiTimer* holdTimer_;
    QPoint pressAt_;
    bool pressed_ = false;
    bool longPressedNow_ = false;
    bool hovered_ = false;
};

// An amount at the end of a card or row: bold, in the reading direction like
// every other amount of the page, and never cut (the name beside it is).
ClampedLabel* cardAmount(const QString& text, const QString& key, QWidget* parent = nullptr, int pixelSize = 0);

class CardColumn : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGap = 8;

    explicit CardColumn(QWidget* parent = nullptr);

    // The cards in their order; the column takes them over.
    void setCards(const QList<EntityCard*>& cards);
    const QList<EntityCard*>& cards() const { return cards_; }
    // Empty room after the last card.
    void setBottomRoom(int pixels);
    // The gap (0 before the first card, n after the last) a drop at `y` falls into.
    int slotAt(int y) const;

signals:
    // The card at `from` was dropped into the gap `slot` (see slotAt).
    void dropped(int from, int slot);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void startDrag(EntityCard* card);

    QVBoxLayout* column_;
    QList<EntityCard*> cards_;
    int dropSlot_ = -1;
};

}  // namespace fenmor
