#pragma once
// Opening the entry sheet, which records, edits and duplicates entries. The
// sheet itself is still being built: until it lands, showEntrySheet opens a
// sheet that names what it will hold and closes without saving.

#include <QString>
#include <functional>
#include <optional>

#include "models/enums.h"
#include "models/ledger_records.h"

class QWidget;

namespace fenmor {

struct AppServices;

struct EntrySheetOptions {
    bool duplicate = false;
    std::optional<FinanceEntry> entry{};                 // the entry to edit or duplicate
    std::optional<FinancialRole> initialFinancialRole{};
    std::optional<QString> initialLoanId{};
    std::optional<QString> initialOwnerId{};
    std::optional<QString> initialWalletId{};
    bool tutorial = false;                               // the guided tour walks the fields
};

// Called once when the sheet closes: the saved entry's id, or none when it
// closed without saving.
using EntrySheetResult = std::function<void(std::optional<QString> entryId)>;

// Opens the sheet over the page `context` lies in.
void showEntrySheet(QWidget* context, const AppServices& services, EntryKind kind, const EntrySheetOptions& options,
                    EntrySheetResult onClosed);

}  // namespace fenmor
