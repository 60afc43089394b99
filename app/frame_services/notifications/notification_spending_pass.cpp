/*
 * Turns the spent totals a cycle has already read into the daily cap alert and the reviews of
 * days, weeks and months. A run first rearms the midnight timer, then raises what is due, and
 * finally hands the reviews of the running periods to the inbox in one list. Markers in the
 * settings remember the day or period last alerted, so repeated refreshes stay quiet. Cap, reviews
 * and inbox hand-over share the plan's time, while the timer reads the clock again.
 */
#include "frame_services/notifications/notification_spending_pass.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/display_text.h"
#include "core/errors.h"
#include "frame_services/notifications/notification_service.h"
#include "frame_services/ui_thread/ui_timer.h"
#include "l10n/app_localizations.h"

namespace fenmor {

namespace {

// "2025-01-05T00:00:00.000": the local wall time of the instant, without zone.
QString localIsoText(UtcTime instant) {
    const LocalDateTime local = LocalCalendar::toLocal(instant);
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
        .arg(local.year, 4, 10, QLatin1Char('0'))
        .arg(local.month, 2, 10, QLatin1Char('0'))
        .arg(local.day, 2, 10, QLatin1Char('0'))
        .arg(local.hour, 2, 10, QLatin1Char('0'))
        .arg(local.minute, 2, 10, QLatin1Char('0'))
        .arg(local.second, 2, 10, QLatin1Char('0'))
        .arg(local.microsecond / 1000, 3, 10, QLatin1Char('0'));
}

// Without zero padding, as in "2025-1-5". The text is compared with the stored cap marker, so
// another format would let the cap alert appear again on a day already alerted.
QString dayKey(QDate day) { return QStringLiteral("%1-%2-%3").arg(day.year()).arg(day.month()).arg(day.day()); }

}  // namespace

SpendingRating rateSpending(qint64 current, const std::vector<qint64>& previous) {
    if (previous.size() != 3 || std::any_of(previous.begin(), previous.end(), [](qint64 v) { return v < 0; })) {
        throw ArgumentError(QStringLiteral("Three previous spending totals are required"));
    }
    // Whole-number form of the limits: 80 % of sum / 3 is 4 * sum / 15, and 120 % is 6 * sum / 15.
    // With totals of 100, 100 and 100, spending 80 is excellent, 120 is moderate and 121 is high.
    const qint64 sum = previous[0] + previous[1] + previous[2];
    if (15 * current <= 4 * sum) return SpendingRating::excellent;
    if (15 * current <= 6 * sum) return SpendingRating::moderate;
    return SpendingRating::high;
}

// The context is kept by reference and must outlive the pass; the service declares it before its
// passes for this reason.
NotificationSpendingPass::NotificationSpendingPass(NotificationPassContext& context, std::function<void()> midnight)
    : context_(context), midnight_(std::move(midnight)) {}

// Defined here because the header merely forward-declares UiTimer, and unique_ptr needs the
// complete type to delete it.
NotificationSpendingPass::~NotificationSpendingPass() = default;

void NotificationSpendingPass::dispose() {
    if (midnightTimer_) midnightTimer_->stop();
    midnightTimer_.reset();
    midnightDue_.reset();
}

// Reviews the period beginning at `start` against the three directly before it; `at` is just the
// time the notification carries. The same code serves a finished period and a running one, whose
// total is what has been spent so far.
std::optional<LocalNotification> NotificationSpendingPass::spendingReview(SpendingPeriod period, UtcTime start,
                                                                          UtcTime at,
                                                                          const NotificationCycleReads& reads,
                                                                          const AppLocalizations& texts,
                                                                          const QString& currencyCode) const {
    const UtcTime p1 = NotificationService::previousSpendingPeriod(period, start);
    const UtcTime p2 = NotificationService::previousSpendingPeriod(period, p1);
    const UtcTime p3 = NotificationService::previousSpendingPeriod(period, p2);
    const std::vector<qint64> previous{reads.spent(p1, start), reads.spent(p2, p1), reads.spent(p3, p2)};
    // Without earlier spending there is nothing to compare with: a sum of zero would rate even the
    // smallest amount high.
    if (previous[0] == 0 && previous[1] == 0 && previous[2] == 0) return std::nullopt;
    const qint64 current = reads.spent(start, NotificationService::nextSpendingPeriod(period, start));
    const SpendingRating rating = rateSpending(current, previous);
    const QString periodWord = period == SpendingPeriod::day    ? texts.notifyPeriodDaily()
                               : period == SpendingPeriod::week ? texts.notifyPeriodWeekly()
                                                                : texts.notifyPeriodMonthly();
    const QString ratingWord = rating == SpendingRating::excellent  ? texts.notifyRatingExcellent()
                               : rating == SpendingRating::moderate ? texts.notifyRatingModerate()
                                                                    : texts.notifyRatingHigh();
    // Rounded down for display, while the rating works on the exact sum: 100, 100 and 101 show an
    // average of 100.
    const qint64 average = (previous[0] + previous[1] + previous[2]) / 3;
    return LocalNotification{spendingReviewNotificationId(period), at,
                             texts.notifySpendingReviewTitle(periodWord, ratingWord),
                             texts.notifySpendingReviewBody(DisplayText::amount(current, currencyCode),
                                                            DisplayText::amount(average, currencyCode)),
                             notification_payload::spending(period)};
}

void NotificationSpendingPass::armMidnightTimer(UtcTime current) {
    if (!midnightTimer_) {
        midnightTimer_ = std::make_unique<ui::UiTimer>();
        QObject::connect(midnightTimer_.get(), &ui::UiTimer::timeout, midnightTimer_.get(), [this] {
            // Cleared before the callback, because a refresh run inside it arms the timer again
            // and a later reset would erase the new due time.
            midnightDue_.reset();
            midnight_();
        });
    }
    midnightTimer_->stop();
    // 00:01 local of the next calendar day, found on the calendar so that a
    // day of 23 or 25 hours still fires at the right wall time.
    const UtcTime due = LocalCalendar::at(LocalCalendar::dateOf(current).addDays(1), 0, 1);
    midnightDue_ = due;
    const std::int64_t millis = std::max<std::int64_t>(due.millis() - current.millis(), 0);
    midnightTimer_->setInterval(std::chrono::milliseconds(millis));
    midnightTimer_->start();
}

void NotificationSpendingPass::run(const NotificationCyclePlan& plan, const NotificationCycleReads& reads) {
    // The periods are the plan's; the timer counts from the time it is armed.
    const UtcTime current = plan.now;
    // Armed before the check below, so the midnight refresh goes on even while spending alerts are
    // off.
    armMidnightTimer(context_.now());
    if (!plan.spending) {
        // An empty list is still handed over, so that reviews planned before the alerts were
        // switched off do not stay upcoming.
        context_.inbox().syncUpcoming(QStringLiteral("spending:"), {}, current);
        return;
    }
    const auto language = context_.texts();
    const QString code = context_.currency();
    const int firstWeekday = plan.firstWeekday;

    const std::optional<std::int64_t> cap =
        parseStoredInteger(context_.setting(notification_keys::dailySpendingCap).value_or(QString()));
    if (cap && *cap > 0) {
        const UtcTime today = NotificationService::spendingPeriodStart(SpendingPeriod::day, current, firstWeekday);
        const qint64 spent = reads.spent(today, NotificationService::nextSpendingPeriod(SpendingPeriod::day, today));
        const QString key = dayKey(LocalCalendar::dateOf(today));
        // Reaching the cap exactly counts. With a cap of 5000, a total of 5000 on 5 January alerts
        // and stores "2025-1-5"; later refreshes that day match the marker, and the next day has a
        // new key.
        if (spent >= *cap && context_.setting(notification_keys::spendingCapLast) != key) {
            context_.showBalanceAlert(
                {dailyCapNotificationId, current, language->notifyDailyCapTitle(),
                 language->notifyDailyCapBody(DisplayText::amount(spent, code), DisplayText::amount(*cap, code)),
                 notification_payload::spending(SpendingPeriod::day)});
            context_.mark(notification_keys::spendingCapLast, key);
        }
    }

    std::vector<LocalNotification> upcoming;
    for (const SpendingPeriod period : {SpendingPeriod::day, SpendingPeriod::week, SpendingPeriod::month}) {
        const UtcTime start = NotificationService::spendingPeriodStart(period, current, firstWeekday);
        const UtcTime next = NotificationService::nextSpendingPeriod(period, start);
        const UtcTime previous = NotificationService::previousSpendingPeriod(period, start);
        const QString key = notification_keys::spendingReview(spendingPeriodName(period));
        const QString previousText = localIsoText(previous);
        // The marker holds the start of the period last reviewed. On 8 January the daily step
        // looks at 7 January, compares it with the 6th, 5th and 4th, and stores
        // "2025-01-07T00:00:00.000". Just the latest finished period is considered, so days missed
        // in between get no review.
        if (context_.setting(key) != previousText) {
            if (auto review = spendingReview(period, previous, start.addSeconds(-60), reads, *language, code)) {
                context_.showBalanceAlert(*review);
                // Marked when a review existed; a period without one is tried again next cycle, as
                // late entries may supply the totals.
                context_.mark(key, previousText);
            }
        }
        if (auto running = spendingReview(period, start, next.addSeconds(-60), reads, *language, code)) {
            // In the last minute of a period its review is no longer upcoming; after the period
            // ends, the branch above shows it as finished.
            if (current < running->at) upcoming.push_back(std::move(*running));
        }
    }
    context_.inbox().syncUpcoming(QStringLiteral("spending:"), upcoming, current);
}

}  // namespace fenmor
