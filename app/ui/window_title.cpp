/*
 * Reads the title in the active language, compares it with the remembered one and passes a changed
 * title to the host.
 */
#include "ui/window_title.h"

#include <QDebug>

#include "host_api.h"
#include "l10n/app_localizations.h"

namespace fenmor {

void LocalizedWindowTitle::update(const AppLocalizations& texts) {
    const QString title = texts.appTitle();
    if (lastSent_ == title) return;
    // Stored before the call, so lastSent() also holds a title no host received.
    lastSent_ = title;
    if (!channels_) return;
    const MethodResult answer =
        channels_->invoke(QString::fromLatin1(kChannel), QString::fromLatin1(kMethod), QVariant(title));
    if (answer.status == MethodResult::Status::error) {
        qDebug().noquote() << QStringLiteral("Window title update failed: ") + answer.errorCode;
    }
}

}  // namespace fenmor
