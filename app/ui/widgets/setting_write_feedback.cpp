/*
 * Joins the general "not saved" sentence with the failure's own reason and shows both as one error
 * banner over the context widget, if that is still shown. No exception leaves it, so a failure
 * handler can call it directly.
 */
#include "ui/widgets/setting_write_feedback.h"

#include "l10n/app_localizations.h"
#include "ui/kit/still_shown.h"
#include "ui/widgets/localized_ui_error.h"
#include "ui/widgets/top_feedback.h"

namespace fenmor {

void showSettingNotSaved(QWidget* context, const std::exception_ptr& failure) noexcept {
    try {
        if (!context || !ui::StillShown(context)) return;
        const AppLocalizations& t = AppLocalizations::active();
        QString message = t.settingNotSaved();
        const QString reason = localizedUiError(t, failure);
        // The generic failure text would add nothing after the first sentence, so it is left out.
        if (!reason.isEmpty() && reason != t.operationFailed()) message += QLatin1Char(' ') + reason;
        TopFeedback::error(context, message);
    } catch (...) {
        // Telling the user failed too; the page still shows the old value.
    }
}

}  // namespace fenmor
