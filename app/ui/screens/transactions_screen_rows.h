#pragma once
// The entry row and the embedded entry details as the home page, its entry
// lists and the transactions page place them: the shared row and details
// views, built with the arguments these pages give.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "models/ledger_records.h"

namespace fenmor {

struct EntryRowOptions {
    std::optional<QString> subtitlePrefix{};
    std::function<void()> onTap{};        // none: the row opens the entry's details
    std::function<void()> onLongPress{};  // none: no long-press action
};

// One row of an entry, keyed "transaction-" + the entry's id.
QWidget* makeEntryRow(const FinanceEntry& entry, const QString& currency, const EntryRowOptions& options,
                      QWidget* parent);

// The entry's details without their own title bar, for a page's own layout.
QWidget* makeEmbeddedEntryDetails(const FinanceEntry& entry, QWidget* parent);

}  // namespace fenmor
