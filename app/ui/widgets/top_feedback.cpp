/*
 * Finds the overlay host around a widget and hands it a message to show: success() and error() go
 * through show() to the host's banner, and showSavedFeedback goes to its snack bars. The host is
 * looked up anew on each call, and nothing is kept between calls.
 */
#include "ui/widgets/top_feedback.h"

#include <QCoreApplication>

#include "ui/kit/overlay_host.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/top_banner.h"

namespace fenmor {

void TopFeedback::success(QWidget* context, const QString& message) { show(context, message, false); }

void TopFeedback::error(QWidget* context, const QString& message) { show(context, message, true); }

// The two looks differ in kind and object name only; duration and close button are the same.
void TopFeedback::show(QWidget* context, const QString& message, bool isError) {
    ui::OverlayHost* host = ui::OverlayHost::of(context);
    if (!host) return;
    // The toolkit's own word for closing, translated with its own texts.
    const QString close = QCoreApplication::translate("QPlatformTheme", "Close");
    host->banner().show({
        .message = message,
        .kind = isError ? ui::BannerKind::error : ui::BannerKind::success,
        .duration = ui::BannerMessage::defaultDuration,
        .closeTooltip = close,
        .objectName = isError ? QStringLiteral("top-error-notice") : QStringLiteral("top-success-notice"),
        .closeObjectName = QStringLiteral("top-notice-close"),
    });
}

void showSavedFeedback(QWidget* context, const AppLocalizations& texts) {
    ui::OverlayHost* host = ui::OverlayHost::of(context);
    if (!host) return;
    host->snackBars().show({
        .message = texts.savedMessage(),
        .iconName = QStringLiteral("check_circle"),
        .objectName = QStringLiteral("saved-feedback"),
    });
}

}  // namespace fenmor
