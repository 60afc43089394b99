#pragma once
// Finding a tour step's control, bringing it into view and measuring it.
//
// A run makes up to six attempts, one frame apart, to find the control by its
// key among the widgets the user can see; it then scrolls every scroll area
// that encloses the control just far enough to bring it into view (its far
// edge to the end, or its top back to the start), and measures it in the
// coordinates of the widget the spotlight covers. The end of a view is where
// a floating control over it begins, so the control is never left under the
// frame's add button. The waits run on ui::UiTimer, so tests move them on by
// hand.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class QScrollArea;
class QScrollBar;
class QWidget;

namespace fenmor {

namespace ui {
class UiTimer;
}

enum class TourKeyMatch {
    exact,        // the object name equals the key
    keyOrDashed,  // equals the key, or begins with the key and "-"
};

// Depth first from `root` (itself first, each widget before its children, in
// child order): the first visible widget whose object name matches `key`.
// The subtree of `skip` (the spotlight itself) is not searched.
QWidget* findTourTarget(QWidget* root, const QString& key, TourKeyMatch match, const QWidget* skip = nullptr);

// The bounds of `target` in the coordinates of `frame`; none when either has
// no size, or when the target is not shown.
std::optional<QRect> measureTourTarget(const QWidget* target, const QWidget* frame);

struct TourPositioning {
    static constexpr int kAttempts = 6;
    static constexpr std::chrono::milliseconds kFrame{16};
    static constexpr std::chrono::milliseconds kScroll{220};

    // Room kept between a scrolled-to control and the view's edges, or a
    // control floating over the end of the view.
    static constexpr int kClearance = 16;

    QWidget* root = nullptr;   // where the control is searched
    QWidget* frame = nullptr;  // the coordinates it is measured in
    const QWidget* skip = nullptr;
    QString key;
    TourKeyMatch match = TourKeyMatch::exact;
    // A control floating over the pages (the frame's add button): a scroll
    // area whose view it covers ends, for the tour, above it.
    QPointer<const QWidget> floating{};
    // Told of each scroll bar just before the run moves it, at the value it had.
    std::function<void(QScrollBar* bar)> beforeScroll{};
};

// One positioning run. Dropping it (deleting it, or its parent going) stops
// it without a result; `done` runs once (and the run then deletes itself) with the rectangle, none when the
// control was not found within the attempts or could not be measured.
class TourPositioner : public QObject {
    Q_OBJECT
public:
    TourPositioner(TourPositioning positioning, std::function<void(std::optional<QRect>)> done,
                   QObject* parent = nullptr);
    ~TourPositioner() override;

    // The first attempt runs at once.
    void start();
    int attemptsMade() const { return attempts_; }

private:
    void attempt();
    void scrollFrom(int depth);
    // Where the view of a scroll area ends for the tour, in its own
    // coordinates: above the floating control when that covers it.
    int visibleEnd(const QWidget* viewport) const;
    void finish();

    TourPositioning positioning_;
    std::function<void(std::optional<QRect>)> done_;
    ui::UiTimer* frameWait_;
    QPointer<QWidget> target_;
    QList<QPointer<QScrollArea>> scrollAreas_;
    int attempts_ = 0;
};

}  // namespace fenmor
