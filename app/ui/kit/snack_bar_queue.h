#pragma once
// Snack bars: short messages at the bottom of the current page, one at a time.
// A snack bar shown while another is up waits behind it and appears when the
// first one goes (after its duration, after its action, or by hideCurrent).
// It lies above the topmost page and under the sheets and dialogs opened over
// that page. Every text comes from the caller.
//
//   host.snackBars().show({.message = texts.saved(), .iconName = "check_circle",
//                          .duration = 5s, .actionLabel = texts.undo(),
//                          .onAction = [id] { ... }});

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>

namespace fenmor::ui {

class OverlayHost;
class SnackBarLayer;

struct SnackBarMessage {
    static constexpr std::chrono::milliseconds defaultDuration{4000};

    QString message{};
    QString iconName{};  // a Material icon before the text; none when empty
    std::chrono::milliseconds duration = defaultDuration;
    QString actionLabel{};             // empty: no action button
    std::function<void()> onAction{};  // runs after the snack bar has gone
    QString objectName{};              // "snack-bar" when empty
    QString actionObjectName{};        // "snack-bar-action" when empty
};

class SnackBarQueue : public QObject {
    Q_OBJECT
public:
    explicit SnackBarQueue(OverlayHost& host);
    ~SnackBarQueue() override;

    // Shows the snack bar now, or after those already shown or waiting.
    void show(SnackBarMessage config);
    // Removes the snack bar now shown; the next waiting one appears.
    void hideCurrent();

    // The snack bar now shown, or nullptr.
    QWidget* current() const;
    // How many wait behind the current one.
    int waiting() const { return int(waiting_.size()); }

    // Room kept free below the snack bars (a bottom navigation bar).
    void setBottomInset(int pixels);
    int bottomInset() const { return bottomInset_; }

private:
    void showNext();
    void finish(SnackBarLayer* layer, bool runAction);

    OverlayHost& host_;
    std::deque<SnackBarMessage> waiting_;
    QPointer<SnackBarLayer> current_;
    int bottomInset_ = 0;
};

}  // namespace fenmor::ui
