#include "services/analytics.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <numeric>

#include "services/local_time_cache.h"
#include "services/names_by_id.h"

namespace fenmor {

namespace {

const QString kNoLabel = QStringLiteral("\u2014");

constexpr qint64 kSecondsPerDay = 86400;
constexpr qint64 kSecondsPerWeek = 7 * kSecondsPerDay;

QDate firstOfMonth(QDate date) { return QDate(date.year(), date.month(), 1); }

// A series with its keys in first-occurrence order and a lookup by key.
class SeriesBuilder {
public:
    void add(UtcTime key, qint64 amount) {
        auto found = index_.constFind(key.micros());
        if (found == index_.cend()) {
            index_.insert(key.micros(), points_.size());
            points_.append({key, amount});
        } else {
            points_[*found].amount += amount;
        }
    }
    TimeSeries take() { return std::move(points_); }
    const TimeSeries& points() const { return points_; }

private:
    TimeSeries points_;
    QHash<qint64, qsizetype> index_;
};

// The point of the largest amount; on equal amounts the earlier point wins.
const SeriesPoint* peakPointOf(const TimeSeries& series) {
    if (series.isEmpty()) return nullptr;
    return &*std::max_element(series.cbegin(), series.cend(),
                              [](const SeriesPoint& a, const SeriesPoint& b) { return a.amount < b.amount; });
}

qint64 peakOf(const TimeSeries& series) {
    const SeriesPoint* peak = peakPointOf(series);
    return peak ? peak->amount : 0;
}

// Groups in first-occurrence order; labels are given at the end.
class GroupBuilder {
public:
    void add(const std::optional<QString>& key, qint64 amount) {
        qsizetype at = -1;
        if (key) {
            auto found = index_.constFind(*key);
            if (found != index_.cend()) at = *found;
        } else {
            at = noneAt_;
        }
        if (at < 0) {
            at = groups_.size();
            if (key) {
                index_.insert(*key, at);
            } else {
                noneAt_ = at;
            }
            groups_.append({key, QString(), 0, 0});
        }
        groups_[at].total += amount;
        groups_[at].count += 1;
    }

    // Labelled by `names` ("—" for no key or an unknown one), largest total
    // first; equal totals keep their first-occurrence order.
    QList<ReportGroup> take(const QHash<QString, QString>& names) {
        // Sorting positions rather than the groups themselves moves no text around.
        QList<qsizetype> order(groups_.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [this](qsizetype a, qsizetype b) { return groups_[a].total > groups_[b].total; });
        QList<ReportGroup> sorted;
        sorted.reserve(groups_.size());
        for (const qsizetype at : order) {
            ReportGroup group = groups_[at];
            const auto name = group.key ? names.constFind(*group.key) : names.cend();
            group.label = name != names.cend() ? *name : kNoLabel;
            sorted.append(std::move(group));
        }
        return sorted;
    }

private:
    QList<ReportGroup> groups_;
    QHash<QString, qsizetype> index_;
    qsizetype noneAt_ = -1;
};

// The top of a category's tree over the given list, remembered per id.
class CategoryRoots {
public:
    explicit CategoryRoots(const QList<Category>& categories) {
        for (const auto& category : categories) parents_.insert(category.id, category.parentId);
    }

    std::optional<QString> rootOf(const std::optional<QString>& categoryId) {
        if (!categoryId) return std::nullopt;
        auto cached = roots_.constFind(*categoryId);
        if (cached != roots_.cend()) return *cached;
        const QString root = walk(*categoryId);
        roots_.insert(*categoryId, root);
        return root;
    }

private:
    // Up through the parents until a root, a parent outside the list or an id
    // outside the list; a cycle answers the starting id.
    QString walk(const QString& start) const {
        QSet<QString> visited;
        QString current = start;
        for (;;) {
            auto node = parents_.constFind(current);
            if (node == parents_.cend() || !*node || !parents_.contains(**node)) return current;
            visited.insert(current);
            if (visited.contains(**node)) return start;
            current = **node;
        }
    }

    QHash<QString, std::optional<QString>> parents_;
    QHash<QString, QString> roots_;
};

bool within(UtcTime instant, UtcTime from, UtcTime until) { return instant >= from && instant < until; }

}  // namespace

int Analytics::daysIntoWeek(QDate day, qint64 firstDayOfWeek) {
    const qint64 offset = (day.dayOfWeek() - firstDayOfWeek % 7) % 7;
    return static_cast<int>(offset < 0 ? offset + 7 : offset);
}

UtcTime Analytics::referenceTime(UtcTime now, std::optional<UtcTime> until) {
    if (until && until->addMicros(-1) < now) return until->addMicros(-1);
    return now;
}

UtcTime Analytics::dayKey(QDate day) { return LocalCalendar::startOfDay(day); }

UtcTime Analytics::weekKeyFrom(UtcTime dayKey, QDate day, qint64 firstDayOfWeek) {
    return dayKey.addSeconds(-kSecondsPerDay * daysIntoWeek(day, firstDayOfWeek));
}

UtcTime Analytics::weekKey(QDate day, qint64 firstDayOfWeek) { return weekKeyFrom(dayKey(day), day, firstDayOfWeek); }

AnalyticsSnapshot Analytics::calculate(const QList<FinanceEntry>& entries, const QList<Category>& categories,
                                       const QList<Owner>& owners, const QList<Wallet>& wallets, UtcTime now,
                                       qint64 firstDayOfWeek, std::optional<UtcTime> from,
                                       std::optional<UtcTime> until) {
    // Only live entries of role standard count.
    QList<ReportEntry> counted;
    counted.reserve(entries.size());
    for (const auto& entry : entries) {
        if (entry.deletedAt || entry.financialRole != FinancialRole::standard) continue;
        counted.append({entry.kind, entry.ownerId, entry.categoryId, entry.walletId, entry.occurredAt, entry.amount});
    }
    return calculateReport(counted, categories, owners, wallets, now, firstDayOfWeek, from, until);
}

AnalyticsSnapshot Analytics::calculateReport(const QList<ReportEntry>& entries, const QList<Category>& categories,
                                             const QList<Owner>& owners, const QList<Wallet>& wallets, UtcTime now,
                                             qint64 firstDayOfWeek, std::optional<UtcTime> from,
                                             std::optional<UtcTime> until) {
    LocalTimeCache calendar;

    // A range that has ended is seen from its last instant.
    const UtcTime reference = referenceTime(now, until);

    // Today begins at the local midnight of the reference date; the day and
    // the weeks are exact counts of seconds from there (a day is 86,400 s
    // even when the clocks change in it), the months and the year run from
    // one local midnight of the 1st to the next.
    const QDate todayDate = calendar.dateOf(reference);
    const UtcTime today = calendar.startOfDay(todayDate);
    const UtcTime tomorrow = today.addSeconds(kSecondsPerDay);
    const UtcTime weekStart = today.addSeconds(-kSecondsPerDay * daysIntoWeek(todayDate, firstDayOfWeek));
    const UtcTime nextWeekStart = weekStart.addSeconds(kSecondsPerWeek);
    const UtcTime previousWeekStart = weekStart.addSeconds(-kSecondsPerWeek);
    const QDate monthStartDate = firstOfMonth(todayDate);
    const UtcTime monthStart = calendar.startOfDay(monthStartDate);
    const UtcTime nextMonthStart = calendar.startOfDay(monthStartDate.addMonths(1));
    const UtcTime previousMonthStart = calendar.startOfDay(monthStartDate.addMonths(-1));
    const UtcTime yearStart = calendar.startOfDay(QDate(todayDate.year(), 1, 1));
    const UtcTime nextYearStart = calendar.startOfDay(QDate(todayDate.year() + 1, 1, 1));

    AnalyticsSnapshot snapshot;
    qint64 total = 0;
    qint64 previousWeek = 0;
    qint64 previousMonth = 0;
    std::optional<UtcTime> earliestDay;
    SeriesBuilder daily, weekly, monthly, monthlyIncome;
    // Whole weeks keyed by the local start of their first day: a week that
    // holds a clock change has two keys in `weekly`, one here.
    SeriesBuilder wholeWeeks;
    GroupBuilder byCategory, byPerson, byWallet, incomeByCategory;
    CategoryRoots roots(categories);

    for (const auto& entry : entries) {
        if (from && entry.occurredAt < *from) continue;
        if (until && entry.occurredAt >= *until) continue;

        // The user's own expense (FinancialSummaryService::isPersonalExpense):
        // every entry here is live and of role standard, so no owner decides.
        if (entry.kind == EntryKind::expense && !entry.ownerId) {
            const qint64 amount = entry.amount;
            const UtcTime at = entry.occurredAt;
            total += amount;

            const QDate date = calendar.dateOf(at);
            const UtcTime dayKey = calendar.startOfDay(date);
            daily.add(dayKey, amount);
            const int intoWeek = daysIntoWeek(date, firstDayOfWeek);
            weekly.add(dayKey.addSeconds(-kSecondsPerDay * intoWeek), amount);
            wholeWeeks.add(calendar.startOfDay(date.addDays(-intoWeek)), amount);
            monthly.add(calendar.startOfDay(firstOfMonth(date)), amount);
            if (!earliestDay || dayKey < *earliestDay) earliestDay = dayKey;

            if (within(at, today, tomorrow)) snapshot.today += amount;
            if (within(at, weekStart, nextWeekStart)) snapshot.week += amount;
            if (within(at, monthStart, nextMonthStart)) snapshot.month += amount;
            if (within(at, yearStart, nextYearStart)) snapshot.year += amount;
            if (within(at, previousWeekStart, weekStart)) previousWeek += amount;
            if (within(at, previousMonthStart, monthStart)) previousMonth += amount;

            byCategory.add(roots.rootOf(entry.categoryId), amount);
            byWallet.add(entry.walletId, amount);
        } else if (entry.kind == EntryKind::expense) {
            // Spent on behalf of a person or purpose: theirs, not the user's.
            byPerson.add(entry.ownerId, entry.amount);
        } else if (entry.kind == EntryKind::income && !entry.ownerId) {
            monthlyIncome.add(calendar.startOfDay(firstOfMonth(calendar.dateOf(entry.occurredAt))), entry.amount);
            incomeByCategory.add(entry.categoryId, entry.amount);
        }
    }

    // Averages over the range: from its start (or the first day with spending)
    // to its end, which is never later than the end of the reference day.
    const UtcTime firstDay = from ? *from : earliestDay.value_or(today);
    const UtcTime end = (!until || *until > tomorrow) ? tomorrow : *until;
    const qint64 days =
        end > firstDay ? std::max<qint64>(1, (end.micros() - firstDay.micros()) / (kSecondsPerDay * 1000000)) : 1;
    const qint64 weeks = (days + 6) / 7;
    const LocalDateTime first = calendar.toLocal(firstDay);
    const LocalDateTime last = calendar.toLocal(end.addMicros(-1));
    const qint64 months = (static_cast<qint64>(last.year) - first.year) * 12 + last.month - first.month + 1;
    snapshot.averageDay = total / days;
    snapshot.averageWeek = total / weeks;
    // A range that starts after its end (all time with only future spending)
    // has no month to divide by: its average is 0, never negative.
    snapshot.averageMonth = end > firstDay && months > 0 ? total / months : 0;

    snapshot.peakDay = peakOf(daily.points());
    if (const SeriesPoint* week = peakPointOf(wholeWeeks.points())) {
        snapshot.peakWeek = week->amount;
        snapshot.peakWeekStart = calendar.dateOf(week->start);
    }
    snapshot.peakMonth = peakOf(monthly.points());
    snapshot.monthChange = snapshot.month - previousMonth;
    snapshot.weekChange = snapshot.week - previousWeek;

    const auto categoryNames = namesById(categories);
    snapshot.byCategory = byCategory.take(categoryNames);
    snapshot.byPerson = byPerson.take(namesById(owners));
    snapshot.byWallet = byWallet.take(namesById(wallets));
    snapshot.incomeByCategory = incomeByCategory.take(categoryNames);
    snapshot.daily = daily.take();
    snapshot.weekly = weekly.take();
    snapshot.monthly = monthly.take();
    snapshot.monthlyIncome = monthlyIncome.take();
    return snapshot;
}

}  // namespace fenmor
