#pragma once
// The timers behind the interface's durations: how long a banner or a snack
// bar stays, a debounce, a long press. In the product each one runs on a
// QTimer. A test installs a UiTimerDriver of its own and moves time on by
// hand, so that it never waits in real time for a duration to pass.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <utility>

namespace fenmor::ui {

class UiTimerDriver;

class UiTimer : public QObject {
    Q_OBJECT
public:
    explicit UiTimer(QObject* parent = nullptr);
    ~UiTimer() override;

    void setInterval(std::chrono::milliseconds interval) { interval_ = interval; }
    std::chrono::milliseconds interval() const { return interval_; }
    // Single-shot (the default) stops after one timeout; otherwise it repeats.
    void setSingleShot(bool singleShot) { singleShot_ = singleShot; }
    bool isSingleShot() const { return singleShot_; }

    // Starts, or restarts from now, on the driver installed at this moment.
    void start();
    void stop();
    bool isActive() const;

signals:
    void timeout();

private:
    friend class UiTimerDriver;
    void expire();

    QTimer timer_;
    std::chrono::milliseconds interval_{0};
    bool singleShot_ = true;
    UiTimerDriver* driver_ = nullptr;  // the driver it runs on while active, or null
};

// Where started timers run instead of a QTimer. One driver at a time; a
// driver removes itself (install(nullptr)) before it is destroyed, and the
// timers still running on it then stop.
class UiTimerDriver {
public:
    virtual ~UiTimerDriver() = default;
    static void install(UiTimerDriver* driver);
    static UiTimerDriver* installed();

protected:
    // `timer` started (or restarted) now and expires after its interval.
    virtual void started(UiTimer* timer) = 0;
    // `timer` stopped or is being destroyed; it must not expire any more.
    virtual void stopped(UiTimer* timer) = 0;
    // Lets `timer` time out: stops it first when single-shot, then emits.
    static void expire(UiTimer* timer) { timer->expire(); }
    // Forgets the driver on a timer it still holds (when the driver goes).
    static void detach(UiTimer* timer) { timer->driver_ = nullptr; }

    friend class UiTimer;
};

}  // namespace fenmor::ui
