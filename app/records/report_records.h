#pragma once
// The computed report of a period: spending figures, series for the charts and
// groupings by category, person and wallet.

#include <QDate>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "core/utc_time.h"
#include "records/enums.h"

namespace fenmor {

// What a report reads of a live entry of role standard: the fields it
// groups and sums by, without the texts, so that a report over a whole
// ledger reads a few narrow columns instead of every entry row.
struct ReportEntry {
    EntryKind kind = EntryKind::expense;
    std::optional<QString> ownerId;
    std::optional<QString> categoryId;
    QString walletId;
    UtcTime occurredAt;
    qint64 amount = 0;
};

// One line of a grouping: the id it collects (none for entries without one),
// the text shown for it, the summed amounts and the number of entries.
struct ReportGroup {
    std::optional<QString> key;
    QString label;
    qint64 total = 0;
    int count = 0;

    bool operator==(const ReportGroup&) const = default;
};

// One key of a series (a day, week or month start) and the amount summed at it.
struct SeriesPoint {
    UtcTime start;
    qint64 amount = 0;

    bool operator==(const SeriesPoint&) const = default;
};

// A series keeps its keys in the order in which they first occurred.
using TimeSeries = QList<SeriesPoint>;

struct AnalyticsSnapshot {
    qint64 today = 0;
    qint64 week = 0;
    qint64 month = 0;
    qint64 year = 0;
    qint64 averageDay = 0;
    qint64 averageWeek = 0;
    qint64 averageMonth = 0;
    qint64 peakDay = 0;
    qint64 peakWeek = 0;  // the largest whole week, wherever its keys fall
    qint64 peakMonth = 0;
    qint64 monthChange = 0;
    qint64 weekChange = 0;
    QList<ReportGroup> byCategory;        // personal spending by root category
    QList<ReportGroup> byPerson;          // spending on behalf of owners, by owner
    QList<ReportGroup> byWallet;          // personal spending by wallet
    QList<ReportGroup> incomeByCategory;  // personal income by the entry's own category
    TimeSeries daily;                     // local midnight of each day
    TimeSeries weekly;                    // local start of each week
    TimeSeries monthly;                   // local midnight of each month's 1st
    TimeSeries monthlyIncome;
    // The first day of the week of peakWeek; null without spending.
    QDate peakWeekStart;

    // The category with the highest spending (byCategory is sorted by total).
    std::optional<ReportGroup> mostExpensiveCategory() const {
        if (byCategory.isEmpty()) return std::nullopt;
        return byCategory.first();
    }

    // The category with the most entries; the earlier group wins a tie.
    std::optional<ReportGroup> mostFrequentCategory() const {
        std::optional<ReportGroup> best;
        for (const auto& group : byCategory) {
            if (!best || group.count > best->count) best = group;
        }
        return best;
    }
};

}  // namespace fenmor
