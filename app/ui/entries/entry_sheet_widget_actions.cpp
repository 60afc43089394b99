// What the entry sheet's pickers and buttons start: a choice, a record made
// from inside the sheet, an attachment, a date, and the save.
#include "ui/entries/entry_sheet_widget.h"

#include <QApplication>

#include "core/display_text.h"
#include "core/errors.h"
#include "core/errors/data_exceptions.h"
#include "frame_services/ui_thread/when_done.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "services/attachment_service.h"
#include "ui/entries/entry_picker_tile.h"
#include "ui/kit/date_picker_sheet.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/still_shown.h"
#include "ui/widgets/top_feedback.h"

namespace fenmor {

namespace {

// Every action here starts something that answers later, a picker, an editor, a file choice or a
// ledger write, puts the answer into the model and renders the sheet from it. The sheet may be
// gone by then, so each action takes a StillShown guard at its start, and the answer is dropped if
// the guard no longer holds. A save either settles at once or hands back a future, and both ways
// end in conclude(), which keeps the sheet open with the error or closes it with the entry's id.
const AppLocalizations& texts() { return AppLocalizations::active(); }

}  // namespace

void EntrySheet::openPicker(EntryPicker picker, EntryPickerTile* tile) {
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    // A tile without a view has nothing to offer, and the check is what makes the dereference
    // below valid.
    if (!host || !tile->view()) return;
    const EntryPickerView& view = *tile->view();
    ui::SearchPickerOptions options;
    options.label = view.label;
    options.items = view.items;
    options.selected = view.selected;
    options.iconName = QStringLiteral("search");
    options.objectName = QStringLiteral("entry-picker-list");
    ui::showSearchPicker(host->navigator(), options,
                         ui::StillShown(this).bind([this, picker](std::optional<QString> chosen) {
                             if (!chosen) return;  // dismissed: nothing changes
                             // The choice goes to the model by picker, not to the tile; render()
                             // then gives each tile its new view, since one choice can change what
                             // others show.
                             model_->choose(picker, *chosen);
                             render();
                         }));
}

void EntrySheet::create(EntrySheetEntityKind kind) {
    // A copy, because reload() can replace the model's data while the editor is open.
    const QList<Category> categories = model_->data().categories;
    const ui::StillShown shown(this);
    dependencies_.editEntity(this, kind, categories, [this, kind, shown](std::optional<EntrySheetNewEntity> fields) {
        // No fields means the editor was dismissed; in both cases nothing is written.
        if (!fields || !shown) return;
        // Through the writer thread, which commits off this one.
        const EntrySheetNewEntity entity = *fields;
        // The job runs on another thread and can outlast this callback, so it holds its own copies
        // and touches neither the sheet nor the model.
        QFuture<QString> saved = services_.repository.write([kind, entity](FinanceRepository& repository) {
            switch (kind) {
                case EntrySheetEntityKind::person:
                    return repository.saveOwner({.name = entity.name,
                                                 .kind = OwnerKind::person,
                                                 .color = entity.color,
                                                 .icon = entity.icon,
                                                 .notes = entity.notes,
                                                 .active = entity.active});
                case EntrySheetEntityKind::wallet:
                    return repository.saveWallet({.name = entity.name,
                                                  .type = entity.walletType,
                                                  .color = entity.color,
                                                  .icon = entity.icon,
                                                  .notes = entity.notes,
                                                  .active = entity.active});
                // Category leaves the switch for the return below it, so every path through the
                // lambda returns an id.
                case EntrySheetEntityKind::category: break;
            }
            return repository.saveCategory({.name = entity.name,
                                            .parentId = entity.parentId,
                                            .color = entity.color,
                                            .icon = entity.icon,
                                            .notes = entity.notes,
                                            .active = entity.active});
        });
        ui::whenWritten(this, saved, [this, kind, shown](QFuture<QString> written) {
            try {
                // Rethrows what the write threw, which brings a failed write to the catch below.
                written.waitForFinished();
                // A write that was cancelled ends with neither an exception nor a result, and
                // result() must not be called then. Throwing here sends it down the same failure
                // path.
                if (written.resultCount() == 0) throw StateError(QStringLiteral("Ledger database is closed"));
                // Checked only after the write: if the sheet has closed meanwhile, the new record
                // stays in the ledger and is just not handed to the model.
                if (!shown) return;
                model_->created(kind, written.result());
                render();
            } catch (...) {
                if (!shown) return;
                // std::current_exception() holds the error only inside the catch block, so the
                // message has to be made here.
                const QString message = model_->showFailure(texts(), std::current_exception());
                render();
                TopFeedback::error(this, message);
            }
        });
    });
}

// A failure can come in two ways: thrown by the pickAttachment call itself, which the try block
// takes, or carried by the future, which the onFailed handlers take.
void EntrySheet::selectAttachment() {
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    const ui::StillShown shown(this);
    if (!shown) return;
    QFuture<std::optional<QString>> picked;
    try {
        picked = dependencies_.pickAttachment(this);
    } catch (...) {
        const QString message = model_->showFailure(texts(), std::current_exception());
        render();
        TopFeedback::error(this, message);
        return;
    }
    // The handlers are tried in order and the first that matches ends the failure, so the one
    // without a type must stay last. With the sheet as context they run on its thread, and not at
    // all once it is destroyed.
    picked
        .then(this,
              [this, shown](std::optional<QString> path) {
                  if (!path || !shown) return;
                  model_->setAttachmentPath(*path);
                  render();
              })
        .onFailed(this,
                  [this, shown](const AttachmentTooLargeException&) {
                      if (!shown) return;
                      // Whole mebibytes, rounded down: a limit of 10485760 bytes would be shown as
                      // 10.
                      const QString limit = DisplayText::count(AttachmentService::kMaximumBytes / (1024 * 1024));
                      // A refused file leaves the model as it was, with any earlier attachment
                      // still set, so a message is enough and no render is needed.
                      TopFeedback::error(this, texts().entryAttachmentTooLarge(limit));
                  })
        .onFailed(this,
                  [this, shown](const LedgerFileRefusedException&) {
                      if (shown) TopFeedback::error(this, texts().entryAttachmentLedgerFile());
                  })
        .onFailed(this, [this, shown] {
            if (!shown) return;
            const QString message = model_->showFailure(texts(), std::current_exception());
            render();
            TopFeedback::error(this, message);
        });
}

// Serves both dates of the entry; `due` selects the title, the starting day and the setter, and
// these three must agree.
void EntrySheet::pickDate(bool due) {
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host) return;
    ui::DatePickerOptions options;
    options.title = due ? texts().entryDueDate() : texts().entryDate();
    options.cancelLabel = texts().entryCancel();
    options.confirmLabel = texts().entryConfirmDate();
    options.initial = due ? model_->dueAt() : model_->occurredAt();
    options.objectName = QStringLiteral("entry-date-picker");
    ui::showDatePicker(host->navigator(), *dependencies_.clock, options,
                       ui::StillShown(this).bind([this, due](std::optional<UtcTime> day) {
                           if (!day) return;
                           if (due) {
                               model_->setDueAt(*day);
                           } else {
                               model_->setOccurredAt(*day);
                           }
                           render();
                       }));
}

// ---- save -----------------------------------------------------------------

void EntrySheet::save() {
    // A second click or Enter during a write stops here, so one entry is not saved twice.
    if (model_->saving()) return;
    const ui::StillShown shown(this);
    const EntrySaveOutcome outcome = model_->save(texts(), [shown] { return shown.isShown(); });
    // Anything but pending is already settled, for example an amount that did not validate, and
    // there is no future to wait for.
    if (outcome.status != EntrySaveOutcome::Status::pending) {
        conclude(outcome);
        return;
    }
    // The save is written on the writer thread. Most land within a moment
    // and close the sheet as they are; one that waits for the disk or for
    // another write (device sync's apply) shows that it saves until then.
    if (!savingShown_) {
        // Made at the first pending save and reused by later ones, so the timeout is connected
        // just once.
        savingShown_ = new ui::UiTimer(this);
        savingShown_->setInterval(EntrySheetModel::savingShownAfter);
        connect(savingShown_, &ui::UiTimer::timeout, this, [this] {
            if (!model_->saving()) return;
            model_->showSaving();
            render();
        });
    }
    savingShown_->start();
    ui::whenDone(this, outcome.written, [this, shown](const QFuture<QString>& written) {
        // Stopped before the outcome is concluded, so that a late timeout cannot show a finished
        // save as still running.
        if (savingShown_) savingShown_->stop();
        conclude(model_->finishSave(texts(), written, [shown] { return shown.isShown(); }));
    });
}

void EntrySheet::conclude(const EntrySaveOutcome& outcome) {
    // The message area outlives the sheet; take it before the sheet closes.
    const QPointer<ui::OverlayHost> host(ui::OverlayHost::of(this));
    switch (outcome.status) {
        case EntrySaveOutcome::Status::invalid:
        case EntrySaveOutcome::Status::failed:
            // reload() put off what arrived during the write. A wallet changed meanwhile has set
            // the flag, so a failed save reads the ledger again, which also renders; without news,
            // rendering alone is enough. The model must have left its saving state by now, or
            // reload() would only put the news off again.
            if (reloadAfterSave_) {
                reload();
            } else {
                render();
            }
            // There may be no banner, as when the rendered form itself shows what is wrong.
            if (outcome.banner) TopFeedback::error(this, *outcome.banner);
            break;
        case EntrySaveOutcome::Status::saved: {
            // The confirmation goes up first: the caller hears of the saved
            // entry when the sheet closes and may replace it with its own
            // message (the quick add's "Saved" with "Undo").
            if (host) {
                host->snackBars().show({.message = outcome.confirmation,
                                        .iconName = QStringLiteral("check_circle"),
                                        .objectName = QStringLiteral("entry-saved-feedback")});
            }
            // Set before the route finishes, so that provider changes arriving while the sheet
            // closes return at once from reload().
            saved_ = true;
            route_.finish(*outcome.entryId);
            break;
        }
        // Nothing to show for these; a pending save comes back here with its final outcome once
        // the write is done.
        case EntrySaveOutcome::Status::abandoned:
        case EntrySaveOutcome::Status::busy:
        case EntrySaveOutcome::Status::pending: break;
    }
}

}  // namespace fenmor
