#pragma once
// The bottom sheet of one loan: its figures as they were handed in, its
// status, the due-date reminder, its repayments, and the actions to repay,
// edit the principal entry or delete the loan while nothing has been repaid.
// The sheet shows a snapshot: it does not follow later ledger changes.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/clock.h"
#include "records/loan_records.h"
#include "ui/app_services.h"
#include "ui/entries/entry_sheet.h"

class QPushButton;

namespace fenmor {

class AppLocalizations;

enum class LoanStatus { settled, overdue, active };

// Settled when nothing is outstanding; overdue when the due day lies before
// today; active otherwise.
LoanStatus loanStatus(const LoanRecord& loan, UtcTime now);

// What the sheet asks of the rest of the application; tests hand in fakes.
// Members left empty get the application's own.
struct LoanDetailsDependencies {
    std::function<void(QWidget* context, EntryKind kind, const EntrySheetOptions& options, EntrySheetResult onClosed)>
        showEntrySheet{};
    const Clock* clock = nullptr;  // none: the system clock
};

// Opens the sheet of `loan` over the page `context` lies in, with amounts in
// `currency`; `onClosed` runs when it closes. The repository of `services`
// answers the repayment questions and runs the delete.
void showLoanDetailsSheet(QWidget* context, const AppServices& services, const LoanRecord& loan,
                          const QString& currency, std::function<void()> onClosed,
                          LoanDetailsDependencies dependencies = {});

}  // namespace fenmor
