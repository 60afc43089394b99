/*
 * Asks for a wallet's real balance in a dialog and passes the answer to the ledger.
 * showWalletReconcileDialog builds the body, opens it through the host's navigator and only then
 * connects Save and Enter, because both need the route to close the dialog with a value. The
 * checked amount travels through route.finish to the result callback, which queues the write and
 * shows its outcome on the page. The guards for page and host are set up before the dialog opens,
 * since either may go away in between.
 */
#include "ui/accounts/wallet_reconcile_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "core/display_text.h"
#include "core/money.h"
#include "frame_services/ui_thread/when_done.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/still_shown.h"
#include "ui/widgets/localized_ui_error.h"
#include "ui/widgets/top_feedback.h"

namespace fenmor {

std::optional<qint64> parseActualBalance(const QString& text) {
    try {
        return Money::parse(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void showWalletReconcileDialog(QWidget* context, const AppServices& services, const WalletBalance& wallet,
                               std::function<void()> onDone) {
    auto done = [onDone] {
        if (onDone) onDone();
    };
    ui::OverlayHost* host = ui::OverlayHost::of(context);
    UiLedger repository = services.repository;
    // Both are needed to go on. `onDone` still runs, so a caller that waits for the end is not
    // left hanging.
    if (!host || !repository) {
        done();
        return;
    }
    const AppLocalizations& t = AppLocalizations::active();

    auto* dialog = new ui::DialogFrame({.title = t.reconcileTitle(),
                                        .cancelLabel = t.transactionsCancel(),
                                        .actionLabel = t.save(),
                                        .objectName = QStringLiteral("reconcile-dialog"),
                                        .cancelObjectName = QStringLiteral("reconcile-cancel"),
                                        .actionObjectName = QStringLiteral("reconcile-save")});
    QVBoxLayout* column = dialog->setBodyColumn(0);
    QWidget* body = column->parentWidget();
    auto* expected = new QLabel(t.reconcileExpectedBalance() + QStringLiteral(": ") +
                                    DisplayText::amount(wallet.balance, wallet.wallet.currency),
                                body);
    expected->setObjectName(QStringLiteral("reconcile-expected"));
    expected->setWordWrap(true);
    column->addWidget(expected);
    column->addSpacing(16);
    auto* caption = new QLabel(t.reconcileActualBalance(), body);
    column->addWidget(caption);
    column->addSpacing(4);
    auto* field = new QLineEdit(body);
    field->setObjectName(QStringLiteral("reconcile-actual"));
    // Filled in as a bare number without the currency, for the check on saving to read back. The
    // input hints below steer an on-screen keyboard but do not restrict what can be typed.
    field->setText(Money::decimal(wallet.balance));
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly | Qt::ImhPreferNumbers);
    field->setAccessibleName(t.reconcileActualBalance());
    caption->setBuddy(field);
    column->addWidget(field);
    auto* error = new QLabel(body);
    error->setObjectName(QStringLiteral("reconcile-error"));
    QPalette errorPalette = error->palette();
    errorPalette.setColor(QPalette::WindowText, ui::KitTheme::current().error);
    error->setPalette(errorPalette);
    error->hide();
    column->addWidget(error);

    const ui::StillShown shown(context);
    QPointer<ui::OverlayHost> hostGuard(host);
    // `wallet` is the caller's reference and may be gone when the dialog closes, so the callbacks
    // keep a copy of the id.
    const QString walletId = wallet.wallet.id;
    QPointer<QWidget> page(context);
    auto route = host->navigator().showDialog<qint64>(dialog, [done, shown, hostGuard, page, repository,
                                                               walletId](std::optional<qint64> actual) {
        // Empty means the dialog closed without an answer. A typed 0 is an answer: the optional
        // then holds 0 and passes this test.
        if (!actual) {
            done();
            return;
        }
        // Through the writer thread, which commits off this one.
        const qint64 balance = *actual;
        // Hands over the typed total, not a difference: with 120 shown and 100 typed, reconcile
        // gets the value of 100 and the ledger works out the rest.
        ui::whenWritten(
            repository.get(),
            repository.write([walletId, balance](FinanceRepository& ledger) { ledger.reconcile(walletId, balance); }),
            [done, shown, hostGuard, page](QFuture<void> written) {
                try {
                    // Rethrows what the write threw; without this call a failed write would look
                    // like a saved one.
                    written.waitForFinished();
                } catch (...) {
                    const auto failure = std::current_exception();
                    if (shown && hostGuard) {
                        hostGuard->snackBars().show({.message = localizedUiError(AppLocalizations::active(), failure)});
                    }
                    done();
                    return;
                }
                if (shown && page) showSavedFeedback(page, AppLocalizations::active());
                done();
            });
    });
    // Checked only on "Save"; Enter in the field saves as well.
    auto save = [route, field, error] {
        const std::optional<qint64> actual = parseActualBalance(field->text());
        // Unreadable text keeps the dialog open with the message under the field. Neither the
        // write nor `onDone` has run yet, so the user can correct the amount and save again.
        if (!actual) {
            error->setText(AppLocalizations::active().reconcileInvalidAmount());
            error->show();
            return;
        }
        route.finish(*actual);
    };
    QObject::connect(dialog, &ui::DialogFrame::actionTriggered, dialog, save);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, save);
}

}  // namespace fenmor
