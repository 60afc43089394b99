#pragma once
// "Settle balance" on an owner's page: a repayment through the entry sheet
// when only loans are open, else the dialog that allocates, releases or
// settles (its rules in position_action_model.h), whose write commits on the
// ledger writer.

#include <QWidget>
#include <functional>

#include "records/balance_records.h"
#include "records/enums.h"
#include "ui/app_services.h"
#include "ui/entries/entry_sheet.h"

namespace fenmor {

// How a page opens the entry sheet; tests hand in their own.
using EntrySheetOpener =
    std::function<void(QWidget* context, EntryKind kind, const EntrySheetOptions& options, EntrySheetResult)>;

// Settles, allocates or releases, or opens the repayment sheet, for `owner`
// as the page `context` shows it; `onDone` runs once the sheet or the dialog
// has closed and the write, if any, has ended. Without an opener the entry
// sheet is the application's.
void runPositionAction(QWidget* context, const AppServices& services, const OwnerBalance& owner,
                       std::function<void()> onDone = {}, EntrySheetOpener openEntrySheet = {});

}  // namespace fenmor
