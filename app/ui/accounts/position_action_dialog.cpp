/*
 * Settles the balance of one person or purpose in one of two ways. runPositionAction reads the
 * positions from the ledger and asks repaymentRoad: a road opens the entry sheet with the role and
 * owner filled in, and no road opens a dialog for the action, amount and wallet. The dialog's
 * fields write their changes into a shared PositionDialogModel, whose save gives either a message
 * to show or a PositionCall, which closes the dialog and runs on the ledger's writer. The done
 * callback follows also when nothing was written, so it says that the action ended, not that it
 * succeeded.
 */
#include "ui/accounts/position_action_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

#include "frame_services/ui_thread/when_done.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "ui/accounts/owners_screen_model.h"
#include "ui/accounts/position_action_model.h"
#include "ui/accounts/record_pages.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/still_shown.h"
#include "ui/providers/app_providers.h"
#include "ui/widgets/finance_labels.h"
#include "ui/widgets/page_components.h"
#include "ui/widgets/top_feedback.h"

namespace fenmor {

namespace {

const AppLocalizations& texts() { return AppLocalizations::active(); }

// The dialog's fields, as its save reads them.
struct PositionFields {
    // Plain pointers: the widgets belong to the dialog's body and are valid for as long as the
    // dialog is.
    QComboBox* actions = nullptr;
    QLineEdit* amount = nullptr;
    QLabel* error = nullptr;
    QComboBox* wallet = nullptr;
};

// A caption above `field`, which it names to screen readers and takes the
// focus for.
void addCaptioned(QVBoxLayout* column, const QString& caption, QWidget* field) {
    auto* label = new QLabel(caption, column->parentWidget());
    label->setBuddy(field);
    column->addWidget(label);
    column->addWidget(field);
}

// The balance line, the action, the amount with its error line and the
// wallet, each field telling the model its changes.
PositionFields addPositionFields(QVBoxLayout* column, ui::DialogFrame* dialog,
                                 const std::shared_ptr<PositionDialogModel>& model, const QList<Wallet>& wallets) {
    const AppLocalizations& t = texts();
    QWidget* body = column->parentWidget();
    auto* balance = new QLabel(body);
    balance->setTextFormat(Qt::PlainText);
    balance->setText(model->balanceLine(t));
    balance->setObjectName(QStringLiteral("position-balance"));
    column->addWidget(balance);
    column->addSpacing(12);

    PositionFields fields;
    fields.actions = new QComboBox(body);
    fields.actions->setObjectName(QStringLiteral("position-action"));
    for (const QString& code : model->actionCodes()) {
        // The translated label is what the user sees and the code is the item's data, so the model
        // is given codes and does not depend on the language.
        fields.actions->addItem(PositionDialogModel::actionLabel(t, code), code);
    }
    // Set before the change signal is connected below, so showing the model's own choice does not
    // call setAction.
    fields.actions->setCurrentIndex(fields.actions->findData(model->action()));
    addCaptioned(column, t.positionAction(), fields.actions);
    column->addSpacing(8);

    fields.amount = new QLineEdit(body);
    fields.amount->setObjectName(QStringLiteral("position-amount"));
    fields.amount->setText(model->amountText());
    fields.amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly | Qt::ImhPreferNumbers);
    fields.amount->setAccessibleName(t.amount());
    addCaptioned(column, t.amount(), fields.amount);
    fields.error = errorLabel(body, QStringLiteral("position-error"));
    fields.error->hide();
    column->addWidget(fields.error);
    column->addSpacing(8);

    fields.wallet = new QComboBox(body);
    fields.wallet->setObjectName(QStringLiteral("position-wallet"));
    // The first wallet added becomes the current one before the signal is connected, so the model
    // is not told of it here. The wallet it starts with has to be the same one.
    for (const Wallet& wallet : wallets) fields.wallet->addItem(localizedWalletName(t, wallet), wallet.id);
    addCaptioned(column, t.wallet(), fields.wallet);

    QComboBox* actions = fields.actions;
    QComboBox* walletBox = fields.wallet;
    // Each lambda shares ownership of the model, which so lives as long as the dialog's
    // connections. The dialog as context ends them before the boxes they read could be used after
    // it.
    QObject::connect(actions, &QComboBox::currentIndexChanged, dialog,
                     [model, actions] { model->setAction(actions->currentData().toString()); });
    QObject::connect(walletBox, &QComboBox::currentIndexChanged, dialog,
                     [model, walletBox] { model->setWalletId(walletBox->currentData().toString()); });
    QObject::connect(fields.amount, &QLineEdit::textChanged, dialog,
                     [model](const QString& text) { model->setAmountText(text); });
    return fields;
}

// The dialog over `host`; a confirmed call is written on the ledger writer,
// then "Saved", or the failure, shows on `context` while it is still shown.
void showPositionDialog(QWidget* context, ui::OverlayHost* host, UiLedger repository, const OwnerBalance& owner,
                        const QList<Wallet>& wallets, const std::function<void()>& done) {
    const AppLocalizations& t = texts();
    // Shared, because the field connections and the save below outlive this function, which
    // returns as soon as the dialog is open.
    auto model = std::make_shared<PositionDialogModel>(owner, wallets);
    auto* dialog = new ui::DialogFrame({.title = owner.owner.name,
                                        .cancelLabel = t.positionCancel(),
                                        .actionLabel = t.save(),
                                        .objectName = QStringLiteral("position-dialog"),
                                        .cancelObjectName = QStringLiteral("position-cancel"),
                                        .actionObjectName = QStringLiteral("position-save")});
    const PositionFields fields = addPositionFields(dialog->setBodyColumn(4), dialog, model, wallets);

    // The write may end long after the dialog has closed, when the page may be hidden or
    // destroyed. So both are asked before any message: shown for whether it is still on screen,
    // and the pointer, which turns null when the widget is deleted.
    const ui::StillShown shown(context);
    QPointer<QWidget> page(context);
    auto route = host->navigator().showDialog<PositionCall>(dialog, [repository, shown, page,
                                                                     done](std::optional<PositionCall> call) {
        // Closed without a call, as by cancelling: nothing is written, but the caller is still
        // told.
        if (!call) {
            done();
            return;
        }
        // Through the writer thread, which commits off this one.
        ui::whenWritten(repository.get(),
                        repository.write([call = *call](FinanceRepository& ledger) { runPositionCall(ledger, call); }),
                        [shown, page, done](QFuture<void> written) {
                            try {
                                // Rethrows a failure of the write. Either way done runs once,
                                // after the message.
                                written.waitForFinished();
                            } catch (...) {
                                if (shown && page) showFailureSnack(page, std::current_exception());
                                done();
                                return;
                            }
                            if (shown && page) showSavedFeedback(page, texts());
                            done();
                        });
    });
    auto save = [route, model, error = fields.error] {
        // A text is the reason the input was refused: it goes on the error line and the dialog
        // stays open with what was typed. A PositionCall finishes the route, and the write starts
        // in the route's callback above.
        const auto outcome = model->save(texts());
        if (const QString* message = std::get_if<QString>(&outcome)) {
            error->setText(*message);
            error->show();
            return;
        }
        route.finish(std::get<PositionCall>(outcome));
    };
    QObject::connect(dialog, &ui::DialogFrame::actionTriggered, dialog, save);
    // Enter in the amount field takes the same road as the save button, with the same checks.
    QObject::connect(fields.amount, &QLineEdit::returnPressed, dialog, save);
}

}  // namespace

void runPositionAction(QWidget* context, const AppServices& services, const OwnerBalance& owner,
                       std::function<void()> onDone, EntrySheetOpener openEntrySheet) {
    // Calling an empty std::function throws, so the exits below go through this wrapper and need
    // no check of their own.
    auto done = [onDone] {
        if (onDone) onDone();
    };
    UiLedger repository = services.repository;
    ui::OverlayHost* host = ui::OverlayHost::of(context);
    if (!repository || !host) {
        done();
        return;
    }
    const ui::StillShown shown(context);
    QList<OwnerFinancialPosition> positions;
    try {
        // Read straight from the ledger on the calling thread, not from a provider's list, so the
        // choice of road rests on the stored positions and not on the balance the caller passed.
        positions = repository->ownerFinancialPositions();
    } catch (...) {
        if (shown) showFailureSnack(context, std::current_exception());
        done();
        return;
    }
    // From here on things open over the context, so a page no longer shown ends the action.
    if (!shown) {
        done();
        return;
    }
    const std::optional<OwnerFinancialPosition> position = positionOf(&positions, owner.owner.id);
    // A road takes precedence over the dialog; the wallets are not looked at in that case.
    if (const std::optional<RepaymentRoad> road = repaymentRoad(position)) {
        if (!openEntrySheet) {
            openEntrySheet = [services](QWidget* where, EntryKind kind, const EntrySheetOptions& options,
                                        EntrySheetResult onClosed) {
                showEntrySheet(where, services, kind, options, std::move(onClosed));
            };
        }
        EntrySheetOptions options;
        options.initialFinancialRole = road->role;
        options.initialOwnerId = owner.owner.id;
        // The sheet's result is not looked at: done runs whether or not an entry was saved.
        openEntrySheet(context, road->kind, options, [done](std::optional<QString>) { done(); });
        return;
    }

    AppProviders* providers = AppProviders::find(context);
    const QList<Wallet> wallets = activeWallets(providers ? providers->wallets().value().data() : nullptr);
    // The dialog needs a wallet to choose, so without an active one the action ends here and no
    // dialog opens.
    if (wallets.isEmpty()) {
        done();
        return;
    }
    showPositionDialog(context, host, repository, owner, wallets, done);
}

}  // namespace fenmor
