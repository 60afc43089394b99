#pragma once
// Opening the entry sheet, the one form that records, edits and duplicates
// entries of every kind. The sheet closes with the saved entry's id, or with
// none when the user leaves it without saving.

#include <QFuture>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "core/clock.h"
#include "records/enums.h"
#include "records/ledger_records.h"

class QWidget;

namespace fenmor {

struct AppServices;

struct EntrySheetOptions {
    bool duplicate = false;
    std::optional<FinanceEntry> entry{};  // the entry to edit or duplicate
    std::optional<FinancialRole> initialFinancialRole{};
    std::optional<QString> initialLoanId{};
    std::optional<QString> initialOwnerId{};
    std::optional<QString> initialWalletId{};
    bool tutorial = false;  // the guided tour walks the fields
};

// Called once when the sheet closes: the saved entry's id, or none when it
// closed without saving.
using EntrySheetResult = std::function<void(std::optional<QString> entryId)>;

// What the entity editor hands back for a record made from inside the sheet.
struct EntrySheetNewEntity {
    QString name{};
    QString notes{};
    QString color{};
    QString icon{};
    QString walletType{};
    bool active = true;
    std::optional<QString> parentId{};
};

// The entity a creation button of the sheet asks the editor for.
enum class EntrySheetEntityKind { person, wallet, category };

// What the sheet needs from outside the ledger. Empty members take the
// application's own: the shared entity editor, the file picker with the
// attachment store, the share action, and the system clock.
struct EntrySheetDependencies {
    // Opens the editor for a new record (with every category for the parent
    // choice); the callback gets the fields, or none when cancelled.
    std::function<void(QWidget* context, EntrySheetEntityKind kind, const QList<Category>& categories,
                       std::function<void(std::optional<EntrySheetNewEntity>)> done)>
        editEntity{};
    // Lets the user pick a file and stores a copy of it; the copy's path, or
    // none when cancelled. Fails with AttachmentTooLargeException.
    std::function<QFuture<std::optional<QString>>(QWidget* context)> pickAttachment{};
    // Hands one stored attachment to the platform's sharing.
    std::function<void(QWidget* context, const QString& path)> shareAttachment{};
    const Clock* clock = nullptr;
};

// Opens the sheet over the page `context` lies in.
void showEntrySheet(QWidget* context, const AppServices& services, EntryKind kind, const EntrySheetOptions& options,
                    EntrySheetResult onClosed);
// The same with some dependencies replaced (tests).
void showEntrySheet(QWidget* context, const AppServices& services, EntryKind kind, const EntrySheetOptions& options,
                    EntrySheetResult onClosed, const EntrySheetDependencies& dependencies);

}  // namespace fenmor
