/*
 * Lays a dim widget over its parent, with a rounded hole around the current target and a card
 * holding the step's texts and buttons. showStep() stores the step, then placeCard() measures the
 * card and place() picks its edge and the part of the target to light, which paintEvent() draws.
 * Changes of size, language, direction or layout lead back to placeCard(), so card and hole stay
 * matched. While the overlay is visible, an application-wide event filter keeps keys, clicks and
 * focus from the widgets below; showEvent() installs it and hideEvent() removes it. The buttons
 * and Enter just emit signals, and the listener moves the tour.
 */
#include "ui/tour/tutorial_spotlight.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/display_text.h"
#include "ui/widgets/page_components.h"

namespace fenmor {

namespace {

constexpr int kCardPadding = 20;
constexpr int kCardRadius = 20;

QPushButton* cardButton(const QString& key, const char* kind, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(key);
    button->setProperty("fenmorButton", QString::fromLatin1(kind));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// The buttons at the reading end of their row, moving onto further rows when
// the card is too narrow for all three.
class WrappingButtons : public QWidget {
public:
    static constexpr int kGap = 8;

    explicit WrappingButtons(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    void add(QPushButton* button) { buttons_.append(button); }

    bool hasHeightForWidth() const override { return true; }
    // The same arrange() measures here and places in resizeEvent(), so the height given to the
    // layout matches the rows that are placed.
    int heightForWidth(int width) const override { return arrange(width, false); }
    QSize sizeHint() const override {
        int total = 0;
        int height = 0;
        for (QPushButton* button : buttons_) {
            // Each button adds a gap and the surplus one is taken off at the end: widths 60, 70
            // and 80 add up to 234, and the hint is 226.
            total += button->sizeHint().width() + kGap;
            height = qMax(height, button->sizeHint().height());
        }
        return {qMax(0, total - kGap), height};
    }
    // A minimum width of 0 lets the card get narrower than one full row, so the buttons wrap
    // instead of forcing the card wider.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent*) override { arrange(width(), true); }

private:
    // Lays rows from the reading end; returns the height used.
    int arrange(int width, bool place) const {
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        QList<QList<QPushButton*>> rows(1);
        int used = 0;
        for (QPushButton* button : buttons_) {
            const int w = button->sizeHint().width();
            // With a width of 200 and three buttons of 90, the first two use 188 and the third
            // would need 286, so it opens a second row. The test for an empty row lets a button
            // wider than the whole width stand alone in its row.
            if (!rows.last().isEmpty() && used + kGap + w > width) {
                rows.append(QList<QPushButton*>());
                used = 0;
            }
            used += (rows.last().isEmpty() ? 0 : kGap) + w;
            rows.last().append(button);
        }
        int y = 0;
        for (const QList<QPushButton*>& row : rows) {
            int rowWidth = 0;
            int rowHeight = 0;
            for (QPushButton* button : row) {
                rowWidth += button->sizeHint().width();
                rowHeight = qMax(rowHeight, button->sizeHint().height());
            }
            rowWidth += kGap * int(qMax(qsizetype(0), row.size() - 1));
            int x = rtl ? 0 : width - rowWidth;
            // In right-to-left the first button stands rightmost, so walk the row backwards.
            QList<QPushButton*> ordered = row;
            if (rtl) std::reverse(ordered.begin(), ordered.end());
            for (QPushButton* button : ordered) {
                const QSize size = button->sizeHint();
                if (place) button->setGeometry(x, y, size.width(), rowHeight);
                x += size.width() + kGap;
            }
            y += rowHeight + kGap;
        }
        // The gap after the last row is not part of the height: two rows of 36 leave y at 88 and
        // return 80.
        return qMax(0, y - kGap);
    }

    QList<QPushButton*> buttons_;
};

}  // namespace

TutorialSpotlight::TutorialSpotlight(QWidget* covered) : QWidget(covered) {
    setObjectName(QStringLiteral("tutorial-spotlight"));
    // No background is filled, so the page shows through wherever paintEvent() leaves out the dim.
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);

    card_ = new QFrame(this);
    card_->setObjectName(QStringLiteral("tutorial-card"));
    // The selector names this one frame, so the labels and buttons inside it do not take on its
    // background and rounding.
    card_->setStyleSheet(QStringLiteral("QFrame#tutorial-card { background: %1; border-radius: %2px; }")
                             .arg(palette().color(QPalette::Base).name())
                             .arg(kCardRadius));
    auto* shadow = new QGraphicsDropShadowEffect(card_);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 110));
    card_->setGraphicsEffect(shadow);

    auto* cardColumn = new QVBoxLayout(card_);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    const ScrollingColumn scrolling = scrollingColumn(
        QStringLiteral("tutorial-card-scroll"), QMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding), 0);
    QScrollArea* scroll = scrolling.scroll;
    QWidget* content = scrolling.body;
    QVBoxLayout* column = scrolling.column;
    // A text taller than the card still scrolls (wheel, keys); no bar narrows it.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    cardColumn->addWidget(scroll);
    position_ = mutedLabel(QString(), content, QStringLiteral("tutorial-step-position"));
    setPixelFont(position_, 12, false);
    column->addWidget(position_);
    column->addSpacing(8);
    title_ = new QLabel(content);
    title_->setObjectName(QStringLiteral("tutorial-step-title"));
    title_->setWordWrap(true);
    setPixelFont(title_, 22, false);
    column->addWidget(title_);
    column->addSpacing(8);
    body_ = new QLabel(content);
    body_->setObjectName(QStringLiteral("tutorial-step-body"));
    body_->setWordWrap(true);
    setPixelFont(body_, 14, false);
    column->addWidget(body_);
    column->addSpacing(16);
    auto* buttons = new WrappingButtons(content);
    skip_ = cardButton(QStringLiteral("tutorial-skip"), "text", buttons);
    back_ = cardButton(QStringLiteral("tutorial-back"), "outlined", buttons);
    next_ = cardButton(QStringLiteral("tutorial-next"), "filled", buttons);
    buttons->add(skip_);
    buttons->add(back_);
    buttons->add(next_);
    column->addWidget(buttons);
    // New texts or fonts lay the card out again.
    content->installEventFilter(this);

    connect(skip_, &QPushButton::clicked, this, &TutorialSpotlight::skipRequested);
    connect(back_, &QPushButton::clicked, this, &TutorialSpotlight::backRequested);
    connect(next_, &QPushButton::clicked, this, &TutorialSpotlight::nextRequested);

    // This filter on the parent stays on while the overlay is hidden, so the overlay follows the
    // parent's size in that state too.
    covered->installEventFilter(this);
    setGeometry(covered->rect());
    retranslate();
}

TutorialSpotlight::~TutorialSpotlight() {
    // Deleting a visible overlay does not reach this class's hideEvent(), so the filter is taken
    // off here.
    if (filtering_) qApp->removeEventFilter(this);
}

void TutorialSpotlight::showStep(const TutorialStep& step, int index, int count, std::optional<QRect> target,
                                 bool canGoBack) {
    step_ = step;
    index_ = index;
    count_ = count;
    back_->setEnabled(canGoBack);
    // The texts go in before setTarget(), because placeCard() derives the card's height from them.
    retranslate();
    setTarget(target);
    if (isVisible()) {
        // A live region: the new step is read out.
        QAccessibleEvent announce(card_, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&announce);
    }
}

void TutorialSpotlight::setTarget(std::optional<QRect> target) {
    target_ = target;
    placeCard();
    update();
}

bool TutorialSpotlight::cardAtTop(const std::optional<QRect>& target, int height) {
    if (!target || height <= 0) return false;
    // Dividing by 2.0 keeps the half pixel: a top of 500 and a height of 41 give 520.5. A centre
    // at or below the kCardMaxHeightShare line sends the card to the top; without a target or a
    // height it belongs at the bottom.
    const double centre = target->top() + target->height() / 2.0;
    return centre >= kCardMaxHeightShare * height;
}

// The hole and the ring both use this rectangle, so they share one edge.
QRectF TutorialSpotlight::cutOut(const QRect& target) {
    return QRectF(target).adjusted(-kCutOutGrowth, -kCutOutGrowth, kCutOutGrowth, kCutOutGrowth);
}

TutorialSpotlight::Placement TutorialSpotlight::place(const std::optional<QRect>& target, int height, int cardHeight) {
    const int atTop = kCardMargin;
    const int atBottom = height - kCardMargin - cardHeight;
    if (!target) return {atBottom, std::nullopt};
    // Room for the card, with its margin on both sides, above and below the cut-out.
    const int cutTop = target->top() - kCutOutGrowth;
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: a top of 100 and a
    // height of 40 give 139, and the edge is 140.
    const int cutBottom = target->bottom() + 1 + kCutOutGrowth;
    const bool roomAbove = cutTop - 2 * kCardMargin >= cardHeight;
    const bool roomBelow = height - cutBottom - 2 * kCardMargin >= cardHeight;
    const bool top = cardAtTop(target, height);
    // The preferred side is tried first and the opposite one second; either way the target is lit
    // whole.
    if (top ? roomAbove : roomBelow) return {top ? atTop : atBottom, target};
    if (top ? roomBelow : roomAbove) return {top ? atBottom : atTop, target};
    // Neither side holds the card: light the target's top down to the card's
    // margin above it, at the bottom, while some of it stays to be seen.
    const int litBottom = atBottom - kCardMargin - kCutOutGrowth;
    // No room below means the target's end lies past litBottom, so this branch can only shorten
    // the target. With litBottom 300 and a top of 180, rows 180 to 299 stay lit, and the grown
    // cut-out ends kCardMargin above the card.
    if (litBottom - target->top() >= kLitMinimum) {
        QRect lit = *target;
        lit.setBottom(litBottom - 1);
        return {atBottom, lit};
    }
    // Too little would stay lit, so the card keeps its preferred edge and may cover part of the
    // target.
    return {top ? atTop : atBottom, target};
}

void TutorialSpotlight::retranslate() {
    const AppLocalizations& texts = AppLocalizations::active();
    skip_->setText(texts.tourSkip());
    back_->setText(texts.tourBack());
    // The index counts from 0: with 5 steps, index 4 is the last, gets the finish text and reads
    // as step 5 of 5.
    const bool last = count_ == index_ + 1;
    next_->setText(last ? texts.tourFinish() : texts.tourNext());
    // The constructor calls this before there is a step; the buttons then have their texts and the
    // labels stay empty.
    if (!step_) return;
    position_->setText(texts.tourStepOfTotal(DisplayText::count(index_ + 1), DisplayText::count(count_)));
    title_->setText(step_->titleIn(texts));
    body_->setText(step_->bodyIn(texts));
    card_->setAccessibleName(title_->text());
    card_->setAccessibleDescription(body_->text());
}

void TutorialSpotlight::placeCard() {
    // The card's height follows its texts in their final fonts.
    ensurePolished();
    const int available = qMax(0, width() - 2 * kCardMargin);
    const int cardWidth = qMin(kCardMaxWidth, available);
    // The card is held to its share of the height and inside both margins; on a very small parent
    // the limit falls to 0, not below.
    const int maxHeight = qMax(0, qMin(int(height() * kCardMaxHeightShare), height() - 2 * kCardMargin));
    auto* content = card_->findChild<QScrollArea*>()->widget();
    // The layout must take in texts that were just set before it is asked for a height.
    content->layout()->activate();
    // Wrapped labels and button rows grow taller as the card gets narrower, so the height is asked
    // for at the actual card width. Anything above maxHeight is reached by scrolling.
    const int wanted = content->layout()->hasHeightForWidth() ? content->layout()->totalHeightForWidth(cardWidth)
                                                              : content->sizeHint().height();
    const int cardHeight = qMin(maxHeight, wanted);
    const int x = (width() - cardWidth) / 2;
    const Placement placement = place(target_, height(), cardHeight);
    if (placement.lit != lit_) {
        lit_ = placement.lit;
        update();
    }
    card_->setGeometry(x, placement.cardTop, cardWidth, cardHeight);
}

void TutorialSpotlight::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // Under the odd-even rule a point in both the full rectangle and the cut-out counts twice and
    // stays unpainted, which makes the hole.
    outline.setFillRule(Qt::OddEvenFill);
    outline.addRect(QRectF(rect()));
    if (lit_) outline.addRoundedRect(cutOut(*lit_), kCutOutRadius, kCutOutRadius);
    painter.fillPath(outline, QColor::fromRgba(kDim));
    if (lit_) {
        QPainterPath ring;
        ring.addRoundedRect(cutOut(*lit_), kCutOutRadius, kCutOutRadius);
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(ring);
    }
}

void TutorialSpotlight::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCard();
}

bool TutorialSpotlight::event(QEvent* event) {
    switch (event->type()) {
        // Taps, drags and wheel turns on the dim layer (the cut-out too) are
        // taken and ignored.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd: event->accept(); return true;
        // This case and the next break instead of returning, so QWidget::event() still handles the
        // change.
        case QEvent::LanguageChange:
            retranslate();
            placeCard();
            break;
        case QEvent::LayoutDirectionChange: placeCard(); break;
        default: break;
    }
    return QWidget::event(event);
}

bool TutorialSpotlight::covers(const QObject* object) const {
    const auto* widget = qobject_cast<const QWidget*>(object);
    if (!widget || !parentWidget()) return false;
    // The overlay and its card are children of the covered widget too, so they are ruled out
    // first; otherwise the filter would swallow the card's own input.
    if (widget == this || isAncestorOf(widget)) return false;
    return widget == parentWidget() || parentWidget()->isAncestorOf(widget);
}

bool TutorialSpotlight::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest && card_->isAncestorOf(qobject_cast<QWidget*>(watched))) {
        // Placing waits for the next turn of the event loop, so it does not run in the middle of
        // the layout request, which still goes on to its widget.
        QTimer::singleShot(0, this, [this] { placeCard(); });
        return false;
    }
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        return false;
    }
    // The two cases above apply whether or not the overlay is shown; from here on, only events of
    // covered widgets during a visible tour matter.
    if (!filtering_ || !covers(watched)) return false;
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel: return true;
        case QEvent::FocusIn: {
            // Something under the overlay took the focus (a field focusing
            // itself as its sheet opened): hand it back to the card.
            QPointer<TutorialSpotlight> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self && self->isVisible()) self->next_->setFocus(Qt::OtherFocusReason);
            });
            // The widget still receives its FocusIn, so the FocusOut that follows when Next takes
            // over has its counterpart.
            return false;
        }
        default: return false;
    }
}

bool TutorialSpotlight::focusNextPrevChild(bool next) {
    // Tab walks the card's buttons only.
    QList<QPushButton*> order{skip_, back_, next_};
    order.removeIf([](QPushButton* button) { return !button->isEnabled(); });
    // Returning true even with nothing to focus keeps Tab from leaving the card for the page
    // below.
    if (order.isEmpty()) return true;
    const int at = int(order.indexOf(qobject_cast<QPushButton*>(QApplication::focusWidget())));
    const int size = int(order.size());
    // Focus outside the three buttons starts at the first. Adding size - 1 steps back without a
    // negative operand: with Back disabled, size is 2, and going back from Skip at 0 gives 1,
    // which is Next.
    const int to = at < 0 ? 0 : (at + (next ? 1 : size - 1)) % size;
    order.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void TutorialSpotlight::keyPressEvent(QKeyEvent* event) {
    // Enter moves on wherever the focus sits on the card, as it does for the
    // frame's tour; where no one else binds it (the entry sheet's tour) the
    // card's buttons leave it to the overlay.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // The keypad's Enter carries KeypadModifier, which the mask removes; Enter with Ctrl or
        // Shift goes to the base class instead.
        event->accept();
        emit nextRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TutorialSpotlight::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The flag keeps installation and removal paired when show events come without a hide between
    // them.
    if (!filtering_) {
        qApp->installEventFilter(this);
        filtering_ = true;
    }
    // Widgets added to the parent since the last showing would otherwise lie above the overlay.
    raise();
    setGeometry(parentWidget()->rect());
    placeCard();
    // Once more after the first layout pass of the card's texts.
    QTimer::singleShot(0, this, [this] { placeCard(); });
    next_->setFocus(Qt::OtherFocusReason);
}

void TutorialSpotlight::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // From here on the covered widgets receive their keys, clicks and focus again.
    if (filtering_) {
        qApp->removeEventFilter(this);
        filtering_ = false;
    }
}

}  // namespace fenmor
