/*
 * Helpers for pages that edit and reorder records. editRecord opens the editor dialog, passes its
 * result to the caller's save function and gives feedback on the page, while reorderAfterDrop
 * turns a drag and drop into a new id order and stores it. Exceptions from either write are caught
 * here: the first becomes a snack bar if the page is still shown, the second goes to the crash
 * reporter.
 */
#include "ui/screens/record_pages.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include "frame_services/diagnostics/crash_reporter.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/still_shown.h"
#include "ui/screens/wallets_screen_model.h"
#include "ui/widgets/localized_ui_error.h"
#include "ui/widgets/top_feedback.h"

namespace fenmor {

// Equal stretches above and below split the spare height. The box has no parent, so the caller
// must place it in one.
QWidget* centred(QWidget* child) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    column->addWidget(child, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

void showFailureSnack(QWidget* context, const std::exception_ptr& failure) {
    if (ui::OverlayHost* host = ui::OverlayHost::of(context)) {
        host->snackBars().show({.message = localizedUiError(AppLocalizations::active(), failure)});
    }
}

void editRecord(QWidget* context, FinanceRepository* repository, const EntityEditorOptions& options,
                std::function<void(FinanceRepository&, const EntityEditorResult&)> save,
                std::function<void()> onDone) {
    // Wrapped so that an empty onDone can be passed. Each way out calls it: no repository,
    // cancelled dialog, failed save, finished save.
    auto done = [onDone = std::move(onDone)] {
        if (onDone) onDone();
    };
    if (!repository) {
        done();
        return;
    }
    // Both are taken before the dialog opens, since the page may be gone when the result arrives.
    // The save still runs then; just the feedback is skipped.
    const ui::StillShown shown(context);
    QPointer<QWidget> page(context);
    showEntityEditorDialog(context, options,
                           [repository, save = std::move(save), shown, page, done](
                               std::optional<EntityEditorResult> result) {
                               if (!result) {
                                   done();
                                   return;
                               }
                               try {
                                   save(*repository, *result);
                               } catch (...) {
                                   if (shown) showFailureSnack(page, std::current_exception());
                                   done();
                                   return;
                               }
                               if (shown) showSavedFeedback(page, AppLocalizations::active());
                               done();
                           });
}

void reorderAfterDrop(FinanceRepository& repository, const QString& table, const QStringList& shownIds, int from,
                      int slot) {
    const QStringList ids = movedIds(shownIds, from, placeAfterRemoval(from, slot));
    // A drop that leaves the order unchanged ends here, without a write.
    if (ids == shownIds) return;
    try {
        repository.reorder(table, ids);
    } catch (...) {
        captureUnhandled(DiagnosticEventCode::uncaughtAsyncError);
    }
}

}  // namespace fenmor
