/*
 * Builds a scrolling sheet for one loan, with its figures, status, actions and repayments, and
 * handles Repay, Edit and Delete. showLoanDetailsSheet() works out the status once and passes it
 * to the builders, which fill one column from top to bottom. addActions() leaves its buttons in
 * LoanSheetParts, and they are connected only after the sheet is shown, because their handlers
 * need the route to close it. The loan is a copy taken at opening, and the sheet is not redrawn
 * when the ledger changes. Handlers that may outlast the sheet or the page below it check that
 * these are still shown before using them.
 */
#include "ui/accounts/loan_details_sheet.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/display_text.h"
#include "frame_services/ui_thread/when_done.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/still_shown.h"
#include "ui/widgets/finance_labels.h"
#include "ui/widgets/loan_reminder_control.h"
#include "ui/widgets/localized_ui_error.h"
#include "ui/widgets/page_components.h"

namespace fenmor {

namespace {

// `key` becomes the object name, by which a single line of the sheet can be found.
QLabel* line(const QString& caption, const QString& value, QWidget* parent, const QString& key) {
    auto* label = new QLabel(caption + QStringLiteral(": ") + value, parent);
    label->setObjectName(key);
    label->setWordWrap(true);
    return label;
}

// `look` is stored as a dynamic property, so the button's appearance is chosen by name ("outlined"
// or "filled") and not set here.
QPushButton* button(const QString& text, const QString& icon, const char* look, const QString& key, QWidget* parent) {
    auto* result = new QPushButton(ui::IconFont::icon(icon), text, parent);
    result->setObjectName(key);
    result->setProperty("fenmorButton", QString::fromLatin1(look));
    result->setMinimumHeight(40);
    return result;
}

// One repayment: the entry's description (or "Transactions") and, at the
// end, the part of it applied to this loan.
QWidget* repaymentRow(const AppLocalizations& t, const LoanPaymentRecord& payment, const QString& currency,
                      QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("loan-repayment-") + payment.entry.id);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    // An entry may have no description; the general word keeps the row from showing an amount
    // alone.
    const QString title = payment.entry.description.isEmpty() ? t.loanSheetTransactions() : payment.entry.description;
    auto* name = new QLabel(title, row);
    name->setObjectName(QStringLiteral("loan-repayment-title"));
    // On the reading side of the row, whatever the script of the description.
    name->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter |
                       (row->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    // The stretch gives the title all the spare width and so pushes the amount to the row's end.
    layout->addWidget(name, 1);
    // The applied part is shown, not the entry's own amount, so the rows speak of this loan alone.
    auto* amount = new QLabel(DisplayText::amount(payment.appliedAmount, currency), row);
    amount->setObjectName(QStringLiteral("loan-repayment-amount"));
    QFont bold = amount->font();
    bold.setBold(true);
    amount->setFont(bold);
    layout->addWidget(amount);
    return row;
}

}  // namespace

// The balance is tested before the date, so a loan with nothing outstanding is settled even when
// its due day has passed. With 50 outstanding, the same date makes it overdue.
LoanStatus loanStatus(const LoanRecord& loan, UtcTime now) {
    if (loan.outstanding == 0) return LoanStatus::settled;
    return loan.isOverdue(now) ? LoanStatus::overdue : LoanStatus::active;
}

namespace {

// The sheet's parts, for the actions wired once it is shown.
struct LoanSheetParts {
    // The pointers own nothing: the widgets belong to the sheet through their Qt parents and go
    // when it goes.
    QWidget* sheet = nullptr;
    QPushButton* edit = nullptr;
    QPushButton* remove = nullptr;
    QPushButton* repay = nullptr;  // none once the loan is settled
};

QLabel* titleLabel(const AppLocalizations& t, const LoanRecord& loan, QWidget* sheet) {
    auto* title = new QLabel(loanTitle(t, loan), sheet);
    title->setObjectName(QStringLiteral("loan-title"));
    title->setWordWrap(true);
    // At the page's reading side whatever the title's own script: an
    // English title on an Arabic page starts at the right as the page does.
    title->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter |
                        (QGuiApplication::isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft));
    QFont heading = title->font();
    heading.setPixelSize(22);
    heading.setBold(true);
    title->setFont(heading);
    return title;
}

// The person, the direction, the wallet, the day and the two amounts.
void addFigures(QVBoxLayout* column, QWidget* sheet, const AppLocalizations& t, const FinanceRepository& repository,
                const LoanRecord& loan, const QString& currency) {
    // Names as listed now; one no longer listed shows empty after its label.
    QString personName;
    // Starts empty and stays so if the wallet is not found or the read fails.
    QString walletName;
    // Owners and wallets share one try: if reading the owners throws, the wallets are not read and
    // both names stay empty. The sheet opens either way.
    try {
        for (const Owner& owner : repository.owners()) {
            if (owner.id == loan.personId) personName = owner.name;
        }
        for (const Wallet& wallet : repository.wallets()) {
            if (wallet.id == loan.walletId) walletName = localizedWalletName(t, wallet);
        }
    } catch (...) {
        // The names stay empty; the figures below come from the record itself.
    }
    // Any direction other than borrow is worded as lending.
    const bool borrowed = loan.direction == FinancialRole::borrow;
    column->addWidget(line(t.loanSheetPerson(), personName, sheet, QStringLiteral("loan-person")));
    column->addWidget(line(t.loanSheetTransactionType(), borrowed ? t.loanSheetBorrow() : t.loanSheetLend(), sheet,
                           QStringLiteral("loan-type")));
    column->addWidget(line(t.wallet(), walletName, sheet, QStringLiteral("loan-wallet")));
    column->addWidget(
        line(t.loanSheetCreated(), DisplayText::date(loan.createdAt), sheet, QStringLiteral("loan-created")));
    column->addWidget(line(t.loanSheetOriginalAmount(), DisplayText::amount(loan.originalAmount, currency), sheet,
                           QStringLiteral("loan-original")));
    column->addWidget(line(t.loanSheetRemaining(), DisplayText::amount(loan.outstanding, currency), sheet,
                           QStringLiteral("loan-remaining")));
}

// The status, the due day with its reminder while something is owed, and the notes.
void addStatus(QVBoxLayout* column, QWidget* sheet, const AppLocalizations& t, const AppServices& services,
               const LoanRecord& loan, LoanStatus status) {
    const ui::KitTheme& theme = ui::KitTheme::current();
    auto* statusLabel = new QLabel(status == LoanStatus::settled   ? t.loanSheetSettled()
                                   : status == LoanStatus::overdue ? t.loanSheetOverdue()
                                                                   : t.loanSheetActive(),
                                   sheet);
    statusLabel->setObjectName(QStringLiteral("loan-status"));
    QFont statusFont = statusLabel->font();
    statusFont.setBold(true);
    statusLabel->setFont(statusFont);
    // Only the overdue status departs from the default text colour. The palette is copied and one
    // role changed, so the label's other colours stay as they were.
    if (status == LoanStatus::overdue) {
        QPalette palette = statusLabel->palette();
        palette.setColor(QPalette::WindowText, theme.error);
        statusLabel->setPalette(palette);
    }
    column->addWidget(statusLabel);

    // A loan without a due day gets neither the date nor the reminder.
    if (loan.dueAt) {
        column->addWidget(
            line(t.loanSheetDueDate(), DisplayText::date(*loan.dueAt), sheet, QStringLiteral("loan-due")));
        // A settled loan keeps its due day as a record, but there is nothing left to be reminded
        // of.
        if (status != LoanStatus::settled) {
            column->addWidget(new LoanReminderControl(services, loan.id, sheet));
        }
    }
    if (!loan.notes.isEmpty()) {
        auto* notes = new QLabel(loan.notes, sheet);
        notes->setObjectName(QStringLiteral("loan-notes"));
        notes->setWordWrap(true);
        column->addWidget(notes);
    }
}

// Edit and Delete (with why Delete is refused), then Repay while something is owed.
void addActions(QVBoxLayout* column, LoanSheetParts& parts, const AppLocalizations& t,
                const FinanceRepository& repository, const LoanRecord& loan, LoanStatus status) {
    QWidget* sheet = parts.sheet;
    const bool borrowed = loan.direction == FinancialRole::borrow;
    // Repayments count even when their entry was deleted later: a loan with
    // any history must be reversed through its repayments, never deleted.
    std::optional<bool> hasRepayments;
    // The optional has three states: yes, no, and empty when the read failed. The two comparisons
    // below depend on telling them apart.
    try {
        hasRepayments = repository.loanHasRepayments(loan.id);
    } catch (...) {
        // Unanswered: Delete stays disabled.
    }
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    parts.edit =
        button(t.transactionsActionEdit(), QStringLiteral("edit"), "outlined", QStringLiteral("loan-edit"), sheet);
    parts.remove = button(t.transactionsActionDelete(), QStringLiteral("delete"), "outlined",
                          QStringLiteral("loan-delete"), sheet);
    // An empty optional does not equal false, so only a definite "no repayments" enables Delete.
    // Writing !hasRepayments.value_or(false) instead would enable it after a failed read.
    parts.remove->setEnabled(hasRepayments == false);
    actions->addWidget(parts.edit);
    actions->addWidget(parts.remove);
    actions->addStretch(1);
    column->addLayout(actions);
    // The reason is shown only when repayments are known to exist; after a failed read Delete is
    // disabled without it.
    if (hasRepayments == true) {
        auto* blocked = new QLabel(t.errorLoanDeleteAfterRepayment(), sheet);
        blocked->setObjectName(QStringLiteral("loan-delete-blocked"));
        blocked->setWordWrap(true);
        column->addWidget(blocked);
    }
    if (status != LoanStatus::settled) {
        // Repaying money borrowed and collecting money lent are different roles with labels of
        // their own. A role without a label gives a button with an icon and no text.
        const std::optional<QString> label =
            roleLabel(t, borrowed ? FinancialRole::borrowRepayment : FinancialRole::lendRepayment);
        parts.repay = button(label.value_or(QString()), QStringLiteral("payments"), "filled",
                             QStringLiteral("loan-repay"), sheet);
        // The alignment keeps the button at its natural width; without it the column would stretch
        // it across the sheet.
        column->addWidget(parts.repay, 0, Qt::AlignLeft);
    }
}

// The repayments under their heading, or a line saying there are none.
void addRepayments(QVBoxLayout* column, QWidget* sheet, const AppLocalizations& t, const FinanceRepository& repository,
                   const LoanRecord& loan, const QString& currency) {
    const ui::KitTheme& theme = ui::KitTheme::current();
    auto* transactions = new QLabel(t.loanSheetTransactions(), sheet);
    transactions->setObjectName(QStringLiteral("loan-transactions-heading"));
    QFont sub = transactions->font();
    sub.setPixelSize(18);
    sub.setBold(true);
    transactions->setFont(sub);
    column->addWidget(transactions);

    // The rows get a container of their own, so that whether there are any can be asked of its
    // layout alone.
    auto* list = new QWidget(sheet);
    list->setObjectName(QStringLiteral("loan-repayments"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    try {
        // The whole list is read before the first row is made, so a read that throws adds no rows.
        for (const LoanPaymentRecord& payment : repository.loanRepayments(loan.id)) {
            rows->addWidget(repaymentRow(t, payment, currency, list));
        }
    } catch (...) {
        // A failed read leaves the list empty.
    }
    column->addWidget(list);
    // Asks the layout and not the repository, so the line below appears whenever the list has
    // nothing to show.
    if (rows->isEmpty()) {
        // Said, not left as a blank space under the heading.
        auto* none = new QLabel(t.homeNoTransactionsYet(), sheet);
        none->setObjectName(QStringLiteral("loan-repayments-empty"));
        none->setWordWrap(true);
        QPalette quiet = none->palette();
        quiet.setColor(QPalette::WindowText, theme.onSurfaceVariant);
        none->setPalette(quiet);
        column->addWidget(none);
    }
}

using EntrySheetOpener =
    std::function<void(QWidget* context, EntryKind kind, const EntrySheetOptions& options, EntrySheetResult onClosed)>;

// Repay and Edit close the sheet and open the entry sheet over the page the
// sheet was opened from, when that page is still shown.
void connectEntryActions(const LoanSheetParts& parts, QWidget* context, const ui::Route<bool>& route,
                         EntrySheetOpener openSheet, UiLedger repository, const LoanRecord& loan) {
    const bool borrowed = loan.direction == FinancialRole::borrow;
    // Two guards for the page: pageShown tells whether it may still be built upon, and the
    // QPointer turns null if it is destroyed.
    const ui::StillShown pageShown(context);
    QPointer<QWidget> page(context);
    // addActions() makes no Repay button for a settled loan, so the pointer may be null here. Edit
    // and Delete are made for every loan.
    if (parts.repay) {
        QObject::connect(
            parts.repay, &QPushButton::clicked, parts.sheet, [route, page, pageShown, openSheet, loan, borrowed] {
                // The sheet is closed first, so that the entry sheet opens over the page and not
                // on top of this one. If the page has gone, closing is all that happens.
                route.dismiss();
                if (!pageShown) return;
                EntrySheetOptions options;
                // Repaying a borrowed loan takes money out and is entered as an expense; a
                // repayment of a lent one brings money in and is entered as income. Role and kind
                // are chosen from the same flag and have to agree.
                options.initialFinancialRole = borrowed ? FinancialRole::borrowRepayment : FinancialRole::lendRepayment;
                // The person and the loan are filled in beforehand, so the new entry starts out
                // tied to this loan.
                options.initialOwnerId = loan.personId;
                options.initialLoanId = loan.id;
                openSheet(page, borrowed ? EntryKind::expense : EntryKind::income, options, {});
            });
    }
    QObject::connect(parts.edit, &QPushButton::clicked, parts.sheet,
                     [route, page, pageShown, openSheet, repository, loan] {
                         route.dismiss();
                         std::optional<FinanceEntry> principal;
                         try {
                             // Editing a loan means editing its principal entry, read at the press
                             // so that the editor starts from what is stored then and not from the
                             // copy the sheet was built with.
                             principal = repository->entryById(loan.principalEntryId);
                         } catch (...) {
                             return;
                         }
                         // The entry may have been deleted since the sheet opened, or the page
                         // closed; in both cases the sheet just closes.
                         if (!principal || !pageShown) return;
                         EntrySheetOptions options;
                         // The stored entry also supplies the kind, so nothing is derived from the
                         // loan's direction here.
                         options.entry = principal;
                         openSheet(page, principal->kind, options, {});
                     });
}

// Delete asks first, then deletes the principal entry and closes the sheet;
// a refusal stays on the sheet as a snack bar.
void connectDelete(const LoanSheetParts& parts, const ui::Route<bool>& route, UiLedger repository,
                   const LoanRecord& loan) {
    // The sheet is the connection's context object, so the handler is dropped when the sheet is
    // destroyed.
    QWidget* sheet = parts.sheet;
    QObject::connect(parts.remove, &QPushButton::clicked, sheet, [route, sheet, repository, loan] {
        ui::OverlayHost* overlay = ui::OverlayHost::of(sheet);
        if (!overlay) return;
        const AppLocalizations& texts = AppLocalizations::active();
        // Taken before the dialog opens and copied into both callbacks: the answer and the end of
        // the write each come later, when the sheet or its host may be gone.
        const ui::StillShown sheetShown(sheet);
        QPointer<ui::OverlayHost> hostGuard(overlay);
        ui::showConfirmDialog(
            overlay->navigator(),
            {.dialog = {.title = texts.transactionsDeleteQuestion(),
                        .cancelLabel = texts.transactionsCancel(),
                        .actionLabel = texts.transactionsActionDelete(),
                        .objectName = QStringLiteral("loan-delete-dialog")}},
            [route, sheetShown, hostGuard, repository, loan](bool confirmed) {
                // An answer given after the sheet has closed deletes nothing, even if it was yes.
                if (!confirmed || !sheetShown) return;
                // Through the writer thread, which commits off this one.
                ui::whenWritten(repository.get(),
                                repository.write([id = loan.principalEntryId](FinanceRepository& ledger) {
                                    // The job carries only the principal entry's id, copied out of
                                    // the loan, and does not touch the sheet or its widgets.
                                    ledger.deleteEntry(id);
                                }),
                                [route, sheetShown, hostGuard](QFuture<void> written) {
                                    try {
                                        // Rethrows what the write threw. Delete was enabled by a
                                        // check made when the sheet was built, so the ledger may
                                        // refuse now, for example if a repayment was added in
                                        // between.
                                        written.waitForFinished();
                                    } catch (...) {
                                        // Held as an exception_ptr because localizedUiError()
                                        // takes the error as a value to turn into text.
                                        const auto failure = std::current_exception();
                                        // The message needs both the sheet and the host. If either
                                        // has gone, the failure passes without a message.
                                        if (sheetShown && hostGuard) {
                                            hostGuard->snackBars().show(
                                                {.message = localizedUiError(AppLocalizations::active(), failure)});
                                        }
                                        return;
                                    }
                                    // A sheet already closed by hand while the write was under way
                                    // has no route left to dismiss.
                                    if (sheetShown) route.dismiss();
                                });
            });
    });
}

}  // namespace

// `loan` and `currency` are used as given and not read again, so the caller passes a current
// record. `onClosed` may be empty.
void showLoanDetailsSheet(QWidget* context, const AppServices& services, const LoanRecord& loan,
                          const QString& currency, std::function<void()> onClosed,
                          LoanDetailsDependencies dependencies) {
    ui::OverlayHost* host = ui::OverlayHost::of(context);
    UiLedger repository = services.repository;
    // onClosed still runs when no sheet can be shown, so a caller that continues from it is not
    // left waiting. It then runs before this function returns.
    if (!host || !repository) {
        if (onClosed) onClosed();
        return;
    }
    // A caller may supply its own opener; the default holds a copy of `services`, because the
    // buttons use it long after this call has returned.
    if (!dependencies.showEntrySheet) {
        dependencies.showEntrySheet = [services](QWidget* where, EntryKind kind, const EntrySheetOptions& options,
                                                 EntrySheetResult closed) {
            showEntrySheet(where, services, kind, options, std::move(closed));
        };
    }
    // Without a clock of the caller's the system's is used. A given clock is read once below and
    // not kept.
    const Clock& clock = dependencies.clock ? *dependencies.clock : SystemClock::instance();
    const AppLocalizations& t = AppLocalizations::active();

    // One scrolling column: every part takes the height it needs and the
    // sheet scrolls as a whole, so a part that grows (the reminder's hint or
    // error) never squeezes the repayments into a box of their own.
    const ScrollingSheet scrolling =
        scrollingSheetColumn(QStringLiteral("loan-details-sheet"), QStringLiteral("loan-details-scroll"),
                             QMargins(20, 20, 20, 20), 8, ScrollBackground::none);
    QWidget* outer = scrolling.sheet;
    // Loan and currency are set on the outer widget, so an open sheet can be told apart by what it
    // shows.
    outer->setProperty("loanId", loan.id);
    outer->setProperty("currency", currency);
    QWidget* sheet = scrolling.body;
    QVBoxLayout* column = scrolling.column;

    // The buttons stay null until addActions() fills them in, so connecting them has to come after
    // it.
    LoanSheetParts parts{.sheet = sheet};
    // Computed once and passed on, so that the status text, the reminder and the Repay button
    // agree even if the due moment passes while the sheet is being built.
    const LoanStatus status = loanStatus(loan, clock.now());
    column->addWidget(titleLabel(t, loan, sheet));
    addFigures(column, sheet, t, *repository, loan, currency);
    addStatus(column, sheet, t, services, loan, status);
    addActions(column, parts, t, *repository, loan, status);
    addRepayments(column, sheet, t, *repository, loan, currency);
    // Takes up the spare height when the content is short, so the parts stay together at the top.
    column->addStretch(1);

    // The route's result is ignored: onClosed runs in the same way whether the sheet was dismissed
    // by hand, by Repay or Edit, or after a deletion.
    auto route = host->navigator().showSheet<bool>(
        outer, {.objectName = QStringLiteral("loan-details"), .heightFraction = 0.85}, [onClosed](std::optional<bool>) {
            if (onClosed) onClosed();
        });
    // The loan, the repository handle and the route are copied into the handlers, since the
    // references passed here end with this call.
    connectEntryActions(parts, context, route, dependencies.showEntrySheet, repository, loan);
    connectDelete(parts, route, repository, loan);
}

}  // namespace fenmor
