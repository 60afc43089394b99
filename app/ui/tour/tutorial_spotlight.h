#pragma once
// The tour's overlay: it dims the whole widget it covers except a rounded
// cut-out around the step's control, and shows a card with the step's texts
// and the buttons Skip, Back and Next (Finish on the last step).
//
// While shown it takes every pointer and key event meant for what lies under
// it, also inside the cut-out, so the highlighted control cannot be used
// during the tour; the keyboard focus stays on the card's buttons.

#include <QRect>
#include <QWidget>
#include <optional>

#include "ui/tour/tutorial_step.h"

class QLabel;
class QPushButton;
class QFrame;

namespace fenmor {

class TutorialSpotlight : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCutOutGrowth = 6;
    static constexpr int kCutOutRadius = 14;
    static constexpr int kCardMaxWidth = 440;
    static constexpr double kCardMaxHeightShare = 0.48;
    static constexpr int kCardMargin = 16;
    // The least of a tall target that is lit above the card.
    static constexpr int kLitMinimum = 48;
    static constexpr QRgb kDim = 0xB9000000;

    // Covers `covered` (its parent) entirely and follows its size.
    explicit TutorialSpotlight(QWidget* covered);
    ~TutorialSpotlight() override;

    // Shows the step: the card's texts, Back enabled unless `canGoBack` is
    // false, "Finish" on the last step, the cut-out around `target`.
    void showStep(const TutorialStep& step, int index, int count, std::optional<QRect> target, bool canGoBack);
    void setTarget(std::optional<QRect> target);
    const std::optional<QRect>& target() const { return target_; }
    // The part of the target that is lit and kept clear of the card.
    const std::optional<QRect>& litTarget() const { return lit_; }

    // Whether the card sits at the top: the target's vertical centre lies at
    // or below 48 % of the overlay's height.
    static bool cardAtTop(const std::optional<QRect>& target, int height);
    // The rounded outline kept clear around `target`.
    static QRectF cutOut(const QRect& target);

    // Where the card of `cardHeight` goes over an overlay `height` high, and
    // the part of `target` that is lit. The card takes the side the 48 % rule
    // picks; when it would cover the target's cut-out there, it takes the
    // other side if that holds it whole. A target too tall for the card to
    // stand clear on either side (a whole list) is lit from its top down to
    // just above the card at the bottom, so the card never hides what it
    // speaks of.
    struct Placement {
        int cardTop = 0;
        std::optional<QRect> lit;
    };
    static Placement place(const std::optional<QRect>& target, int height, int cardHeight);

    QFrame* card() const { return card_; }
    QLabel* positionLabel() const { return position_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* bodyLabel() const { return body_; }
    QPushButton* skipButton() const { return skip_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* nextButton() const { return next_; }

signals:
    void backRequested();
    void nextRequested();
    void skipRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void placeCard();
    void retranslate();
    // Whether `widget` lies under the overlay (inside the covered widget, not
    // inside the overlay itself).
    bool covers(const QObject* object) const;

    std::optional<QRect> target_;
    std::optional<QRect> lit_;
    std::optional<TutorialStep> step_;
    int index_ = 0;
    int count_ = 0;
    QFrame* card_;
    QLabel* position_;
    QLabel* title_;
    QLabel* body_;
    QPushButton* skip_;
    QPushButton* back_;
    QPushButton* next_;
    bool filtering_ = false;
};

}  // namespace fenmor
