#pragma once
// The bottom sheets the home page opens from its money cards: the entry list
// behind a card, and the people behind the borrowed or lent total. Both are
// snapshots taken when they open; they do not follow later ledger changes.

#include <QList>
#include <QString>
#include <functional>

#include "records/ledger_records.h"
#include "repositories/finance_repository.h"
#include "ui/kit/navigator.h"
#include "ui/widgets/history_query.h"

class QWidget;

namespace fenmor {

class FinanceRepository;

// The entries of the card list: the repository's entry list with the kind,
// period, owner and personalOnly of `query`, narrowed by the rest as
// narrowHistory() narrows a whole list; the sheet reads it a page at a time.
FinanceRepository::EntryListFilter historyFilter(const HistoryQuery& query);

// Opens the list of `query` over the page `context` lies in (72% of the
// window high), amounts in `currency`: the shared entry-list sheet
// (entry_list_sheet.h), a tap on a row opening its details. Nothing opens when
// the page is no longer shown, has no overlay host, or the list cannot be read.
ui::Route<bool> showHistorySheet(QWidget* context, const FinanceRepository& repository, const QString& currency,
                                 const HistoryQuery& query);

// Opens the people who lent to the user (borrowed side) or owe the user (lent
// side), 65% of the window high. A tap on a person closes the sheet and calls
// `openHistory` with that person's loan list.
ui::Route<bool> showLoanPositionsSheet(QWidget* context, const FinanceRepository& repository, const QString& currency,
                                       bool borrowed, std::function<void(const HistoryQuery& query)> openHistory);

}  // namespace fenmor
