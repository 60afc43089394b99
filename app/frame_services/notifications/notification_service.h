#pragma once
// The one object that decides which reminders and alerts the user gets. Nothing
// is scheduled on the desktop: every refresh recomputes the reminders from the
// ledger, shows at once what is due and not yet shown, and hands what is due
// later to the inbox as upcoming items. The service runs the refresh cycle;
// each of its passes (loans, recurring entries, budgets, balances, spending,
// sync) is a class of its own, in notification_<area>_pass.h.

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "frame_services/notifications/notification_balance_pass.h"
#include "frame_services/notifications/notification_budget_pass.h"
#include "frame_services/notifications/notification_debt_pass.h"
#include "frame_services/notifications/notification_gateway.h"
#include "frame_services/notifications/notification_inbox.h"
#include "frame_services/notifications/notification_pass.h"
#include "frame_services/notifications/notification_recurring_pass.h"
#include "frame_services/notifications/notification_spending_pass.h"
#include "frame_services/notifications/notification_sync_pass.h"
#include "frame_services/notifications/notification_vocabulary.h"
#include "repositories/ui_ledger.h"

namespace fenmor {

class FinanceRepository;
class DiagnosticEventLog;
class SyncController;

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
    std::optional<UtcTime> midnightTimerDue() const { return spendingPass_.midnightTimerDue(); }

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
    using CyclePlan = NotificationCyclePlan;
    using CycleReads = NotificationCycleReads;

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
    // What the midnight timer starts, in the form the service was started with.
    void refreshAtMidnight();

    CyclePlan planCycle() const;
    // Every ledger read of a cycle; only `ledger` is touched, so it may run on
    // a worker with a repository over a connection of its own.
    static CycleReads readCycle(const FinanceRepository& ledger, const CyclePlan& plan);
    // Runs the passes in turn.
    void applyCycle(const CyclePlan& plan, const CycleReads& reads);
    void runSyncAlerts(const std::function<SyncAlertState()>& readState);

    std::unique_ptr<NotificationGateway> gateway_;
    NotificationInbox inbox_;
    NotificationPassContext passContext_;
    NotificationDebtPass debtPass_;
    NotificationRecurringPass recurringPass_;
    NotificationBudgetPass budgetPass_;
    NotificationBalancePass balancePass_;
    NotificationSpendingPass spendingPass_;
    NotificationSyncPass syncPass_;
    std::optional<QString> tappedPayload_;
    bool inboxListenerAttached_ = false;
    bool refreshRunning_ = false;
    bool rerunRequested_ = false;
    bool disposed_ = false;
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
