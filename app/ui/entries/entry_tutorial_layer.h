#pragma once
// The entry sheet in the guided tour: the layer lays the tour's spotlight
// over the live sheet and walks its fields one by one (type, amount, person,
// wallet, category, more details, save). Next on the last step and Skip close
// the sheet without a result; so does the user closing it. The spotlight
// takes every tap and key meant for the sheet, so the tour never saves.

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>

namespace fenmor {

class TourPositioner;
class TutorialSpotlight;

class EntryTutorialLayer : public QWidget {
    Q_OBJECT
public:
    // Wraps `sheet`, which becomes its child; `close` ends the sheet's route
    // without a result.
    EntryTutorialLayer(QWidget* sheet, std::function<void()> close, QWidget* parent = nullptr);
    ~EntryTutorialLayer() override;

    int stepIndex() const { return stepIndex_; }
    int generation() const { return generation_; }
    const std::optional<QRect>& targetRect() const { return targetRect_; }
    TutorialSpotlight* spotlight() const { return spotlight_; }
    QWidget* sheet() const { return sheet_; }

    // +1 for the next step (closing the sheet after the last), -1 for the
    // previous one (nothing before the first).
    void move(int delta);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    // Positions the current step after the next frame; a newer run makes an
    // older one stop without touching the layer.
    void schedulePosition();
    void position(int generation);

    QWidget* sheet_;
    std::function<void()> close_;
    TutorialSpotlight* spotlight_;
    int stepIndex_ = 0;
    int generation_ = 0;
    std::optional<QRect> targetRect_;
    bool started_ = false;
    QPointer<TourPositioner> positioner_;
};

}  // namespace fenmor
