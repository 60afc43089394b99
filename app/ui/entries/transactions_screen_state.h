#pragma once
// What the transactions page keeps while it lives: the search text, the
// filter choices and the entry shown in the details pane, and the rules that
// turn them into the repository's entry query. The page's fields write into
// it as the user types; nothing here is stored anywhere, and it lives as long
// as the page (so the filters survive switching pages).

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/utc_time.h"
#include "records/enums.h"
#include "records/ledger_records.h"
#include "repositories/finance_repository.h"

namespace fenmor {

class TransactionsScreenState {
public:
    // The texts of the search field and of the filter sheet's three fields.
    QString searchText;
    QString minAmountText;
    QString maxAmountText;
    QString tagText;

    std::optional<EntryKind> kindFilter;
    std::optional<QString> walletFilter;
    std::optional<QString> ownerFilter;
    std::optional<QString> categoryFilter;
    std::optional<UtcTime> fromDate;
    std::optional<UtcTime> untilDate;  // exclusive: the start of the day after the last one shown
    bool showDeleted = false;

    // The entry of the details pane on wide windows; none: the first listed.
    std::optional<QString> selectedEntryId;

    // An amount typed into a filter field: none when the text is empty after
    // trimming or no amount Money::parse reads; never an error.
    static std::optional<qint64> parsedAmount(const QString& text);

    // The query the page runs on every rebuild: the search exactly as typed,
    // the filters, the amounts read with parsedAmount and the tag trimmed
    // (none when empty).
    FinanceRepository::EntryFilter filter() const;

    // "To date": the last day included is the local day before untilDate; a
    // picked day becomes the start of the day after it, so the whole picked
    // day is included whatever its length.
    std::optional<QDate> toDateShown() const;
    void setToDate(QDate lastDay);
    void setFromDate(QDate firstDay);

    // "Clear": every filter back to none, the deleted flag off and the three
    // filter texts empty. The search text and the selection stay.
    void clearFilters();

    // The empty list's message depends only on the search text.
    bool searching() const { return !searchText.isEmpty(); }

    // The entry the details pane shows: the listed one with the selected id,
    // else the first listed; none for an empty list.
    std::optional<FinanceEntry> detailsEntry(const QList<FinanceEntry>& listed) const;
};

// The codes of an entry's action sheet, in order: "edit" and "duplicate" for a
// live entry of a kind the entry sheet edits (not settlement, adjustment or
// allocation), then "delete" for a live entry or "restore" for a deleted one.
QStringList entryActionCodes(const FinanceEntry& entry);

}  // namespace fenmor
