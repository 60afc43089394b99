/*
 * Runs notification cycles: a plan is made from the clock and the switches, the ledger is read
 * once for it, and five passes apply the result in a fixed order. A cycle runs either wholly on
 * the calling thread or with its read on a worker, and initializeInBackground() chooses the latter
 * for good. One refresh runs at a time; requests arriving meanwhile are merged into one more
 * cycle. Cycle numbers tell callers waiting for a background refresh when a read made after their
 * request has been applied. Sync alerts take a separate path outside the cycle.
 */
#include "frame_services/notifications/notification_service.h"

#include <algorithm>

#include "core/clock.h"
#include "core/errors.h"
#include "core/worker.h"
#include "database/sql.h"
#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "frame_services/sync/sync_controller.h"
#include "frame_services/ui_thread/when_done.h"
#include "repositories/finance_repository.h"
#include "services/analytics.h"

namespace fenmor {

namespace {
// Where alerts go when there is no desktop service: nowhere but the inbox.
class InboxOnlyGateway final : public NotificationGateway {
public:
    void initialize(TapHandler) override {}
    void show(const LocalNotification&) override {}
    void close(int) override {}
    // Grants permission so that notifications can be switched on without a desktop service; the
    // inbox still records them.
    bool requestPermission() override { return true; }
    bool isAvailable() const override { return false; }
};
}  // namespace

NotificationService::NotificationService(UiLedger repository, DiagnosticEventLog* eventLog, QObject* parent)
    : NotificationService(repository, eventLog, nullptr, parent) {}

// A null gateway is replaced by the inbox-only one. The context keeps references to the gateway
// and the inbox, and the passes keep one to the context, so the gateway has to be initialized
// before the context that dereferences it.
NotificationService::NotificationService(UiLedger repository, DiagnosticEventLog* eventLog,
                                         std::unique_ptr<NotificationGateway> gateway, QObject* parent)
    : QObject(parent),
      repository_(repository),
      eventLog_(eventLog),
      gateway_(gateway ? std::move(gateway) : std::make_unique<InboxOnlyGateway>()),
      inbox_(repository),
      passContext_(repository, eventLog, *gateway_, inbox_, this),
      debtPass_(passContext_),
      recurringPass_(passContext_),
      budgetPass_(passContext_),
      balancePass_(passContext_),
      spendingPass_(passContext_, [this] { refreshAtMidnight(); }),
      syncPass_(passContext_) {}

// ---- one cycle: the plan, the reads, the passes --------------------------------

NotificationService::~NotificationService() { awaitRead(); }

// Blocks until the worker's read has ended, so that it does not outlive the service or its
// disposal. The waiter is moved out and cleared first, which makes a second call return at once.
void NotificationService::awaitRead() {
    if (!awaitRead_) return;
    const std::function<void()> wait = std::move(awaitRead_);
    awaitRead_ = nullptr;
    try {
        wait();
    } catch (...) {
        // The failure of a read whose cycle is dropped with the service.
    }
}

// A throw from loading the inbox or from the gateway leaves initialized_ false, so the start can
// be tried again. The listener flag keeps such a retry from connecting the inbox signals twice.
void NotificationService::start() {
    inbox_.load();
    if (!inboxListenerAttached_) {
        connect(&inbox_, &NotificationInbox::changed, this, &NotificationService::changed);
        connect(&inbox_, &NotificationInbox::writeFailed, this,
                [this] { recordDiagnosticEvent(eventLog_, DiagnosticEventCode::notificationFailed); });
        inboxListenerAttached_ = true;
    }
    gateway_->initialize([this](const QString& payload) { onTap(payload); });
    initialized_ = true;
}

// The first cycle runs before this returns and its failure reaches the caller. The service counts
// as initialized by then, so another call would not repeat that cycle; refreshDebtReminders()
// does.
void NotificationService::initialize() {
    if (initialized_ || disposed_) return;
    start();
    refreshDebtReminders();
}

void NotificationService::initializeInBackground() {
    if (initialized_ || disposed_) return;
    // Chosen before the start, so that a retry after a failed start (switching
    // notifications on) keeps the reads off the UI thread too.
    backgroundRefresh_ = true;
    start();
    refreshInBackground();
}

// A failure to update the inbox is logged and does not stop the navigation. A payload that is not
// routable marks its inbox item and leaves tappedPayload_ as it was.
void NotificationService::onTap(const QString& payload) {
    try {
        inbox_.markTappedPayload(payload);
    } catch (const std::exception&) {
        recordDiagnosticEvent(eventLog_, DiagnosticEventCode::notificationFailed);
    }
    if (notification_payload::isRoutable(payload)) setTappedPayload(payload);
}

void NotificationService::setTappedPayload(std::optional<QString> payload) {
    tappedPayload_ = std::move(payload);
    emit tappedPayloadChanged();
}

void NotificationService::refreshDebtReminders() {
    if (!initialized_ || disposed_) return;
    // A call made from within a running cycle must not nest another one. It raises the flag, and
    // the loop below runs one more cycle however many such calls came.
    if (refreshRunning_) {
        rerunRequested_ = true;
        return;
    }
    refreshRunning_ = true;
    try {
        do {
            rerunRequested_ = false;
            runCycle();
        } while (rerunRequested_);
    } catch (...) {
        // Without this reset, one failed cycle would turn every later refresh into a mere rerun
        // request.
        refreshRunning_ = false;
        throw;
    }
    refreshRunning_ = false;
}

void NotificationService::runCycle() {
    ++cyclesStarted_;
    const CyclePlan plan = planCycle();
    applyCycle(plan, readCycle(*repository_, plan));
}

void NotificationService::refreshInBackground() {
    if (!initialized_ || disposed_) return;
    // The flag stays set across the worker's read, until endBackgroundRefresh(), so requests made
    // in between land here.
    if (refreshRunning_) {
        rerunRequested_ = true;
        return;
    }
    refreshRunning_ = true;
    startBackgroundCycle();
}

void NotificationService::requestRefresh(QObject* context, RefreshDone done) {
    // A disposed service refreshes nothing, as one not yet started.
    if (disposed_) {
        if (done) done(true);
        return;
    }
    if (!backgroundRefresh_) {
        // The refresh may destroy the context, so it is watched and done is called only if it
        // still exists. An exception from the refresh passes to the caller instead of done.
        const QPointer<QObject> guard(context);
        refreshDebtReminders();
        if (done && (!context || guard)) done(true);
        return;
    }
    // The next cycle to begin reads after this call: the one this request
    // starts, or the one more that it asks of the refresh under way.
    if (done) waiters_.push_back({cyclesStarted_ + 1, context != nullptr, context, std::move(done)});
    refreshInBackground();
    // Nothing under way: an uninitialized service has nothing to refresh.
    if (!refreshRunning_) tellWaiters(std::nullopt, true);
}

// Without a cycle number everyone is told; with one, those registered for that cycle or an earlier
// one. For cycle 4, waiters for 3 and 4 hear and a waiter for 5 stays.
void NotificationService::tellWaiters(std::optional<std::uint64_t> cycle, bool refreshed) {
    // Taken out first: a caller told may ask for the next refresh at once.
    std::vector<RefreshWaiter> ready;
    for (auto waiter = waiters_.begin(); waiter != waiters_.end();) {
        if (!cycle || waiter->cycle <= *cycle) {
            ready.push_back(std::move(*waiter));
            waiter = waiters_.erase(waiter);
        } else {
            ++waiter;
        }
    }
    for (RefreshWaiter& waiter : ready) {
        // hasContext separates a caller that gave no context, who is told, from one whose context
        // is gone, who is skipped.
        if (!waiter.hasContext || waiter.context) waiter.done(refreshed);
    }
}

void NotificationService::startBackgroundCycle() {
    // Cleared before planning, so a request made from here on counts as newer than this cycle and
    // brings another.
    rerunRequested_ = false;
    const std::uint64_t cycle = ++cyclesStarted_;
    std::optional<CyclePlan> plan;
    try {
        plan = planCycle();
    } catch (...) {
        endBackgroundRefresh(true);
        return;
    }
    // The source is obtained here and opened on the worker. The worker's lambda copies the source
    // and the plan and captures nothing of the service.
    const FinanceRepository::SnapshotSource source = repository_->snapshotSource();
    QFuture<CycleReads> read = runOnWorker([source, plan = *plan] {
        // The repository's reads that depend on the time see the plan's.
        const FixedClock clock(plan.now);
        const FinanceRepository::ReadSnapshot snapshot = source.open(clock);
        return readCycle(snapshot.ledger(), plan);
    });
    awaitRead_ = [read]() mutable { read.waitForFinished(); };
    ui::whenDone(this, read, [this, plan = *plan, cycle](QFuture<CycleReads> done) {
        // The read has ended, so there is nothing left to wait for. The disposed check covers a
        // completion delivered after dispose().
        awaitRead_ = nullptr;
        if (disposed_) return;
        try {
            // result() rethrows a failure of the worker's read, so a failed read and a failed pass
            // end the refresh in the same way.
            applyCycle(plan, done.result());
        } catch (...) {
            endBackgroundRefresh(true);
            return;
        }
        // Those who asked before this cycle's read hear now, not after the
        // cycles that later requests add.
        tellWaiters(cycle, true);
        // A request while this cycle ran: the ledger may have changed since its read.
        if (rerunRequested_) {
            startBackgroundCycle();
            return;
        }
        endBackgroundRefresh(false);
    });
}

void NotificationService::endBackgroundRefresh(bool failed) {
    // Reset before the waiters are told, so one of them can start a new refresh from its callback.
    refreshRunning_ = false;
    if (failed) recordDiagnosticEvent(eventLog_, DiagnosticEventCode::notificationFailed);
    // A failed cycle ends the refresh: no later cycle covers those still waiting.
    tellWaiters(std::nullopt, !failed);
    emit refreshFinished();
}

// Reads settings and the clock but no ledger records. Each category needs the master switch as
// well, except debtCategory, which keeps the category's own state.
NotificationService::CyclePlan NotificationService::planCycle() const {
    CyclePlan plan;
    plan.now = passContext_.now();
    const bool master = masterEnabled(repository_->setting(notification_keys::enabled));
    const auto category = [this](const QString& key) { return categoryEnabled(repository_->setting(key)); };
    plan.debtCategory = category(notification_keys::debt);
    plan.debt = master && plan.debtCategory;
    plan.recurring = master && category(notification_keys::recurring);
    plan.budget = master && category(notification_keys::budget);
    plan.balance = master && category(notification_keys::balance);
    plan.spending = master && category(notification_keys::spending);
    if (plan.spending) {
        plan.firstWeekday = firstDayOfWeekFrom(repository_->setting(settings_keys::firstDayWeek));
        // Per period: the three before the finished one, the finished one and
        // the running one (the daily cap's day is the running day).
        for (const SpendingPeriod period : {SpendingPeriod::day, SpendingPeriod::week, SpendingPeriod::month}) {
            UtcTime from = spendingPeriodStart(period, plan.now, plan.firstWeekday);
            // For days with now on a Thursday, four steps back lead to Sunday, and the loop adds
            // Sunday to Thursday, the last range ending at Friday's midnight. Each range starts
            // where the previous one ended, so there are no gaps, and the three periods give 15
            // ranges.
            for (int back = 0; back < 4; ++back) from = previousSpendingPeriod(period, from);
            for (int k = 0; k < 5; ++k) {
                const UtcTime until = nextSpendingPeriod(period, from);
                plan.spendingRanges.push_back(spendingRange(from, until));
                from = until;
            }
        }
    }
    return plan;
}

// Works on the ledger and plan it is given and on no member, which lets the same code serve the
// calling thread and the worker. Data needed by a single category is skipped when that is off;
// loans, wallets, owners and totals are read regardless.
NotificationService::CycleReads NotificationService::readCycle(const FinanceRepository& ledger, const CyclePlan& plan) {
    CycleReads reads;
    if (plan.debt) {
        for (const Owner& owner : ledger.owners()) reads.personNames[owner.id] = owner.name;
        reads.reminderLeads = ledger.settingsWithPrefix(notification_keys::loanReminder(QString()));
    }
    reads.loans = ledger.loanBalances();
    if (plan.recurring) reads.templates = ledger.recurringTemplates();
    if (plan.budget) reads.budgets = ledger.budgets();
    reads.wallets = ledger.walletBalances();
    reads.owners = ledger.ownerBalances();
    reads.totals = ledger.dashboard(plan.now);

    // Takes its figures from reads, so it has to follow the balance reads above.
    reads.balanceSnapshot = NotificationBalancePass::snapshotText(reads);
    reads.storedBalanceSnapshot = ledger.setting(notification_keys::balanceSnapshot);
    // Parsed only when the texts differ. With an equal or absent stored snapshot the figures stay
    // empty, so empty figures do not mean that nothing was stored.
    if (reads.storedBalanceSnapshot && *reads.storedBalanceSnapshot != reads.balanceSnapshot) {
        reads.storedBalanceFigures = NotificationBalancePass::figuresOf(*reads.storedBalanceSnapshot);
    }

    for (const SpendingRange& range : plan.spendingRanges) {
        FinanceRepository::EntryFilter filter;
        filter.kind = EntryKind::expense;
        filter.personalOnly = true;
        filter.from = UtcTime::fromMicros(range.first);
        filter.until = UtcTime::fromMicros(range.second);
        // A negative total counts as nothing spent: -500 becomes 0. Zero totals are entered too,
        // because spent() uses at(), which throws for a range that has no entry.
        reads.personalSpending[range] = std::max<qint64>(ledger.entryAmountTotal(filter), 0);
    }
    return reads;
}

// All passes see the same plan and reads. An exception that leaves one pass skips those after it
// and fails the cycle.
void NotificationService::applyCycle(const CyclePlan& plan, const CycleReads& reads) {
    debtPass_.run(plan, reads);
    recurringPass_.run(plan, reads);
    budgetPass_.run(plan, reads);
    balancePass_.run(plan, reads);
    spendingPass_.run(plan, reads);
}

bool NotificationService::enableNotifications(QObject* context, RefreshDone done) {
    if (!initialized_) {
        if (backgroundRefresh_) {
            initializeInBackground();
        } else {
            initialize();
        }
    }
    // A refusal returns before anything is stored or refreshed, and done is not called.
    if (!gateway_->requestPermission()) return false;
    // The switch is written ahead of the refresh because planCycle() reads it. A write refused at
    // once throws here, and no refresh is requested.
    passContext_.follow(repository_.setSettingAsync(notification_keys::enabled, QStringLiteral("true")));
    requestRefresh(context, std::move(done));
    return true;
}

// Writes "false" in every case; enableNotifications() is the way back on. The refresh that follows
// plans with the master switch off, which for instance lets the recurring pass withdraw its
// upcoming reminders.
void NotificationService::setEnabled(QObject* context, RefreshDone done) {
    passContext_.follow(repository_.setSettingAsync(notification_keys::enabled, QStringLiteral("false")));
    requestRefresh(context, std::move(done));
}

// Waits for the worker first, then drops waiters, the tapped payload and the inbox connections.
// disposed_ is never reset, so later initialize and refresh calls do nothing.
void NotificationService::dispose() {
    awaitRead();
    // Nothing more is refreshed: the callers still waiting are not told.
    waiters_.clear();
    spendingPass_.dispose();
    tappedPayload_.reset();
    if (inboxListenerAttached_) {
        disconnect(&inbox_, &NotificationInbox::changed, this, &NotificationService::changed);
        disconnect(&inbox_, &NotificationInbox::writeFailed, this, nullptr);
        inboxListenerAttached_ = false;
    }
    disposed_ = true;
    initialized_ = false;
}

// Handed to the spending pass as its callback. The synchronous refresh can throw and no caller
// here handles that, so the failure is logged.
void NotificationService::refreshAtMidnight() {
    if (backgroundRefresh_) {
        refreshInBackground();
        return;
    }
    try {
        refreshDebtReminders();
    } catch (const std::exception&) {
        recordDiagnosticEvent(eventLog_, DiagnosticEventCode::notificationFailed);
    }
}

// ---- spending periods ------------------------------------------------------------

UtcTime NotificationService::spendingPeriodStart(SpendingPeriod period, UtcTime at, int firstWeekday) {
    const QDate day = LocalCalendar::dateOf(at);
    switch (period) {
        case SpendingPeriod::day: return LocalCalendar::startOfDay(day);
        case SpendingPeriod::week: {
            // Calendar days back, never k × 24 h: a clock change inside the week
            // would otherwise land an hour off midnight.
            const int back = ((day.dayOfWeek() + 7 - firstWeekday) % 7 + 7) % 7;
            return LocalCalendar::startOfDay(day.addDays(-back));
        }
        case SpendingPeriod::month: return LocalCalendar::startOfDay(QDate(day.year(), day.month(), 1));
    }
    return LocalCalendar::startOfDay(day);
}

// Expects the start of a period: a week is moved by seven days without being aligned again, so a
// start in mid-week would stay there.
UtcTime NotificationService::nextSpendingPeriod(SpendingPeriod period, UtcTime start) {
    const QDate day = LocalCalendar::dateOf(start);
    switch (period) {
        case SpendingPeriod::day: return LocalCalendar::startOfDay(day.addDays(1));
        case SpendingPeriod::week: return LocalCalendar::startOfDay(day.addDays(7));
        // Moving from the first of the month avoids the clamping of short months, where 31 January
        // plus one month would give the end of February.
        case SpendingPeriod::month: return LocalCalendar::startOfDay(QDate(day.year(), day.month(), 1).addMonths(1));
    }
    return start;
}

UtcTime NotificationService::previousSpendingPeriod(SpendingPeriod period, UtcTime start) {
    const QDate day = LocalCalendar::dateOf(start);
    switch (period) {
        case SpendingPeriod::day: return LocalCalendar::startOfDay(day.addDays(-1));
        case SpendingPeriod::week: return LocalCalendar::startOfDay(day.addDays(-7));
        // Crosses the year as well: 1 January leads to 1 December of the year before.
        case SpendingPeriod::month: return LocalCalendar::startOfDay(QDate(day.year(), day.month(), 1).addMonths(-1));
    }
    return start;
}

// ---- sync alerts ------------------------------------------------------------

void NotificationService::refreshSyncAlerts(SyncController* syncController) {
    if (!syncController) return;
    // The controller's state is read inside the callback, so nothing is read from it while the
    // service is not initialized.
    runSyncAlerts([syncController] { return NotificationSyncPass::stateOf(*syncController); });
}

void NotificationService::refreshSyncAlertsFrom(const SyncAlertState& state) {
    // Captures the caller's state by reference, so the sync pass has to call the reader before it
    // returns and must not keep it.
    runSyncAlerts([&state] { return state; });
}

// Does not touch refreshRunning_ or the cycle count, so sync alerts neither wait for a refresh
// under way nor start one.
void NotificationService::runSyncAlerts(const std::function<SyncAlertState()>& readState) {
    if (!initialized_ || disposed_) return;
    syncPass_.run(readState);
}

}  // namespace fenmor
