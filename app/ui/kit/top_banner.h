#pragma once
// The top banner: one message at a time across the top of the window, above
// every page, sheet and dialog (and under the tour and the lock screen), with
// a success or an error look and a close button. A new banner replaces the
// shown one at once; the old one's timer can never remove the new one. It
// slides in (instantly when motion is reduced) and has no exit animation.

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>

namespace fenmor::ui {

class OverlayHost;
class BannerLayer;

enum class BannerKind { success, error };

struct BannerMessage {
    static constexpr std::chrono::milliseconds defaultDuration{5000};

    QString message{};
    BannerKind kind = BannerKind::success;
    std::chrono::milliseconds duration = defaultDuration;
    QString closeTooltip{};     // the close button's tooltip and spoken name
    QString objectName{};       // "top-banner" when empty
    QString closeObjectName{};  // "top-banner-close" when empty
};

class TopBanner : public QObject {
    Q_OBJECT
public:
    explicit TopBanner(OverlayHost& host);

    void show(const BannerMessage& config);
    // Removes the shown banner at once; nothing happens when none is shown.
    void hide();

    // The banner now shown, or nullptr.
    QWidget* current() const;
    // Raised by 1 for every banner shown.
    int serial() const { return serial_; }

private:
    OverlayHost& host_;
    QPointer<BannerLayer> current_;
    int serial_ = 0;
};

}  // namespace fenmor::ui
