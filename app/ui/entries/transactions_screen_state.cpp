/*
 * Turns the choices held for a page into a repository query, picks the entry to show in detail and
 * lists the actions an entry allows. Fields keep typed text raw, and filter() interprets it afresh
 * on each call, so half-typed input is never lost. Dates are converted when set, not when queried.
 */
#include "ui/entries/transactions_screen_state.h"

#include "core/money.h"

namespace fenmor {

std::optional<qint64> TransactionsScreenState::parsedAmount(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    try {
        return Money::parse(trimmed);
    } catch (const std::exception&) {
        // A filter that is not an amount sets no bound; nothing is reported.
        return std::nullopt;
    }
}

FinanceRepository::EntryFilter TransactionsScreenState::filter() const {
    FinanceRepository::EntryFilter query;
    query.search = searchText;
    query.walletId = walletFilter;
    query.ownerId = ownerFilter;
    query.categoryId = categoryFilter;
    query.kind = kindFilter;
    query.from = fromDate;
    query.until = untilDate;
    query.deleted = showDeleted;
    // Each bound is parsed on its own: with "abc" as minimum and a readable maximum, only the
    // maximum applies. A minimum above the maximum is passed on unchanged.
    query.minAmount = parsedAmount(minAmountText);
    query.maxAmount = parsedAmount(maxAmountText);
    const QString tag = tagText.trimmed();
    if (!tag.isEmpty()) query.tag = tag;
    return query;
}

std::optional<QDate> TransactionsScreenState::toDateShown() const {
    if (!untilDate) return std::nullopt;
    // The instant just before the exclusive end lies on the last day included.
    return LocalCalendar::dateOf(untilDate->addMicros(-1));
}

// Picking 5 March stores the start of 6 March; toDateShown() steps back one microsecond and gets 5
// March again.
void TransactionsScreenState::setToDate(QDate lastDay) { untilDate = LocalCalendar::startOfDay(lastDay.addDays(1)); }

void TransactionsScreenState::setFromDate(QDate firstDay) { fromDate = LocalCalendar::startOfDay(firstDay); }

void TransactionsScreenState::clearFilters() {
    kindFilter.reset();
    walletFilter.reset();
    ownerFilter.reset();
    categoryFilter.reset();
    fromDate.reset();
    untilDate.reset();
    showDeleted = false;
    minAmountText.clear();
    maxAmountText.clear();
    tagText.clear();
}

std::optional<FinanceEntry> TransactionsScreenState::detailsEntry(const QList<FinanceEntry>& listed) const {
    if (listed.isEmpty()) return std::nullopt;
    // A selected id that is not listed stays stored, so its entry shows again once a later list
    // contains it.
    if (selectedEntryId) {
        for (const FinanceEntry& entry : listed) {
            if (entry.id == *selectedEntryId) return entry;
        }
    }
    return listed.first();
}

QStringList entryActionCodes(const FinanceEntry& entry) {
    // Tested before the kind, so a deleted settlement can still be restored.
    if (entry.deletedAt) return {QStringLiteral("restore")};
    QStringList codes;
    const bool editable = entry.kind != EntryKind::settlement && entry.kind != EntryKind::adjustment &&
                          entry.kind != EntryKind::allocation;
    if (editable) codes << QStringLiteral("edit") << QStringLiteral("duplicate");
    codes << QStringLiteral("delete");
    return codes;
}

}  // namespace fenmor
