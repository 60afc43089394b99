#pragma once
// The one object that decides which reminders and alerts the user gets. Nothing
// is scheduled on the desktop: every refresh recomputes the reminders from the
// ledger, shows at once what is due and not yet shown, and hands what is due
// later to the inbox as upcoming items.

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "frame_services/notifications/notification_gateway.h"
#include "frame_services/notifications/notification_inbox.h"
#include "frame_services/notifications/notification_vocabulary.h"
#include "records/loan_records.h"
#include "repositories/loan_balance_reads.h"
#include "repositories/ui_ledger.h"

namespace fenmor {

class AppLocalizations;
class FinanceRepository;
class DiagnosticEventLog;
class SyncController;
namespace ui {
class UiTimer;
}

enum class SpendingRating { excellent, moderate, high };

// Reads "none", absent and anything but a whole number from 0 to 365 as no reminder.
QString loanReminderKey(const QString& loanId);
std::optional<int> reminderLeadDays(const std::optional<QString>& text);

// Plans the due reminder of one loan: 09:00 local time on the day that lies
// the lead days before its due day; none without a due time, a lead time or
// an outstanding amount, or when the time is not after `earliest`.
std::optional<LocalNotification> planDebtReminder(const QString& currency, const AppLocalizations& texts,
                                                  const LoanRecord& loan, UtcTime earliest, const QString& personName,
                                                  const std::optional<QString>& leadSetting);

// At most 80 % of the previous periods' average is excellent, at most 120 %
// moderate, above that high. Throws unless there are three non-negative totals.
SpendingRating rateSpending(qint64 current, const std::vector<qint64>& previous);

// Whether repeated automatic sync failures deserve an alert: three or more,
// and none alerted in the last six hours.
bool shouldNotifySyncFailure(int consecutiveFailures, UtcTime now, std::optional<UtcTime> lastAlert);

// What the sync alerts read from the sync controller.
struct SyncAlertState {
    int unresolvedConflicts = 0;
    int consecutiveAutoFailures = 0;
    std::optional<QString> lastError;
    std::optional<QString> newestConflictId;  // of the open conflicts
};

class NotificationService : public QObject {
    Q_OBJECT
public:
    // Without a gateway the alerts reach only the inbox.
    NotificationService(UiLedger repository, DiagnosticEventLog* eventLog, QObject* parent = nullptr);
    NotificationService(UiLedger repository, DiagnosticEventLog* eventLog, std::unique_ptr<NotificationGateway> gateway,
                        QObject* parent = nullptr);
    ~NotificationService() override;

    // Reads the inbox, starts the gateway, then runs the first refresh. Effective
    // once; a failure before the refresh leaves the service uninitialized.
    virtual void initialize();
    // The same start, with the first refresh in the background: the start-up's
    // form, which must not hold the UI thread while every loan and balance is
    // read. From then on the midnight timer refreshes in the background too.
    virtual void initializeInBackground();
    // The full refresh of every ledger pass, one at a time: a call during a
    // refresh asks for exactly one more cycle and returns at once.
    virtual void refreshDebtReminders();
    // The same refresh with its ledger reads on a worker, through a connection
    // of its own; the passes then run here with what it read. It shares the
    // one-at-a-time rule with refreshDebtReminders. A failure is recorded as
    // notificationFailed; refreshFinished tells when the cycles are over.
    virtual void refreshInBackground();
    // What a caller of requestRefresh hears once its change is covered.
    using RefreshDone = std::function<void(bool refreshed)>;
    // The refresh a change the user just made asks for, in the form the
    // service was started with: after initializeInBackground through
    // refreshInBackground (its reads off this thread; a request while a
    // refresh runs makes one more cycle, however many arrive), else at once
    // through refreshDebtReminders, whose failure propagates. `done` runs here
    // while `context` lives (without a context, while the service does): true
    // once a cycle that read the ledger after this call has run its passes,
    // false when the refresh failed in the background (recorded as
    // notificationFailed). In the direct form, and when there is nothing to
    // refresh (a service not started or disposed), it runs before this returns.
    void requestRefresh(QObject* context = nullptr, RefreshDone done = {});
    // Whether the refresh is under way (in the background: until its passes ran).
    bool isRefreshing() const { return refreshRunning_; }
    // The sync alerts from the controller's open conflicts, automatic
    // failures and last error; nothing without a controller.
    virtual void refreshSyncAlerts(SyncController* syncController);
    void refreshSyncAlertsFrom(const SyncAlertState& state);
    // True when notifications were switched on (permission granted); the
    // refresh that follows is requestRefresh's, with `done` told as there
    // (not at all when this answers false).
    bool enableNotifications(QObject* context = nullptr, RefreshDone done = {});
    // Switches notifications off and withdraws the planned reminders, through
    // requestRefresh's refresh.
    void setEnabled(QObject* context = nullptr, RefreshDone done = {});
    virtual void dispose();

    bool isInitialized() const { return initialized_; }
    NotificationInbox* inbox() { return &inbox_; }
    NotificationGateway* gateway() { return gateway_.get(); }

    // The payload of the notification the user tapped, until the frame takes it.
    const std::optional<QString>& tappedPayload() const { return tappedPayload_; }
    void setTappedPayload(std::optional<QString> payload);

    // When the midnight timer is armed to fire (the spending reviews of a
    // finished day appear without another trigger).
    std::optional<UtcTime> midnightTimerDue() const { return midnightDue_; }

    // Period arithmetic on local dates; each result is a local midnight.
    static UtcTime spendingPeriodStart(SpendingPeriod period, UtcTime at, int firstWeekday);
    static UtcTime nextSpendingPeriod(SpendingPeriod period, UtcTime start);
    static UtcTime previousSpendingPeriod(SpendingPeriod period, UtcTime start);

signals:
    void tappedPayloadChanged();
    void changed();
    // A refresh in the background ended, whether its passes ran or it failed.
    void refreshFinished();

protected:
    // How many cycles have begun, in either form: the n-th cycle is number n.
    std::uint64_t cyclesStarted() const { return cyclesStarted_; }

    UiLedger repository_;
    DiagnosticEventLog* eventLog_;
    bool initialized_ = false;

private:
    // What one cycle reads before its passes run, and what it read.
    struct CyclePlan;
    struct CycleReads;

    void start();
    void onTap(const QString& payload);
    void runCycle();
    void startBackgroundCycle();
    void endBackgroundRefresh(bool failed);
    // Tells the callers waiting for cycles up to `cycle` (every one when
    // none is given) how their refresh went.
    void tellWaiters(std::optional<std::uint64_t> cycle, bool refreshed);
    // Waits for the worker's read under way, if any, and forgets it.
    void awaitRead();
    void show(const LocalNotification& notification);
    // Stores what a pass marks (a reminder or alert shown, the balance
    // snapshot, the last conflict alerted) without waiting for the write
    // lock another connection holds: the repository answers with the marker
    // while its write is queued, so the next pass sees it.
    void mark(const QString& key, const QString& value);
    // Follows a setting write of the repository's queue: one refused at once
    // (the repository closed) fails here; one that fails on the writer
    // thread is recorded as notificationFailed.
    void follow(QFuture<void> written);
    void showBalanceAlert(const LocalNotification& notification);
    std::unique_ptr<AppLocalizations> texts() const;
    QString currency() const;
    UtcTime now() const;

    CyclePlan planCycle() const;
    // Every ledger read of a cycle; only `ledger` is touched, so it may run on
    // a worker with a repository over a connection of its own.
    static CycleReads readCycle(const FinanceRepository& ledger, const CyclePlan& plan);
    void applyCycle(const CyclePlan& plan, const CycleReads& reads);
    void refreshDebtRemindersOnce(const CyclePlan& plan, const CycleReads& reads);
    void refreshRecurringReminders(const CyclePlan& plan, const CycleReads& reads);
    void refreshBudgetAlerts(const CyclePlan& plan, const CycleReads& reads);
    void refreshBalanceAlerts(const CyclePlan& plan, const CycleReads& reads);
    void refreshSpendingAlerts(const CyclePlan& plan, const CycleReads& reads);
    void armMidnightTimer(UtcTime now);
    void runSyncAlerts(const std::function<SyncAlertState()>& readState);
    std::optional<LocalNotification> spendingReview(SpendingPeriod period, UtcTime start, UtcTime at,
                                                    const CycleReads& reads, const AppLocalizations& texts,
                                                    const QString& currency) const;

    std::unique_ptr<NotificationGateway> gateway_;
    NotificationInbox inbox_;
    std::optional<QString> tappedPayload_;
    bool inboxListenerAttached_ = false;
    bool refreshRunning_ = false;
    bool rerunRequested_ = false;
    bool syncAlertsRunning_ = false;
    bool disposed_ = false;
    std::unique_ptr<ui::UiTimer> midnightTimer_;
    std::optional<UtcTime> midnightDue_;
    bool backgroundRefresh_ = false;
    std::uint64_t cyclesStarted_ = 0;
    // The callers of requestRefresh in the background, each with the cycle
    // whose passes cover its change.
    struct RefreshWaiter {
        std::uint64_t cycle;
        bool hasContext;
        QPointer<QObject> context;
        RefreshDone done;
    };
    std::vector<RefreshWaiter> waiters_;
    // Waits for the worker's read under way, if any: it reads the ledger file
    // the repository holds, so nothing may close before it is done.
    std::function<void()> awaitRead_;
};

}  // namespace fenmor
