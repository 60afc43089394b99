#pragma once
// What every pass of a notification cycle is handed: the cycle's plan, what it
// read of the ledger, and the one way a pass shows an alert and stores what it
// marks. Each pass lives in a file of its own (notification_<area>_pass.h);
// NotificationService runs the cycle that makes the plan, reads and hands both
// to the passes in turn.

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/utc_time.h"
#include "frame_services/notifications/notification_gateway.h"
#include "frame_services/notifications/notification_inbox.h"
#include "records/balance_records.h"
#include "records/planning_records.h"
#include "repositories/loan_balance_reads.h"

namespace fenmor {

class AppLocalizations;
class DiagnosticEventLog;

using SpendingRange = std::pair<qint64, qint64>;  // from and until, in microseconds

inline SpendingRange spendingRange(UtcTime from, UtcTime until) { return {from.micros(), until.micros()}; }

// What the passes of one cycle decide before anything of the ledger is read:
// the time, the switches and the spending periods. Made on the UI thread.
struct NotificationCyclePlan {
    UtcTime now = UtcTime::fromSeconds(0);
    bool debt = false;
    bool recurring = false;
    bool budget = false;
    bool balance = false;
    bool spending = false;
    // The debt category alone, which gates the debt-increased alerts.
    bool debtCategory = false;
    int firstWeekday = 1;
    std::vector<SpendingRange> spendingRanges;
};

// A balance snapshot's figures by key ("wallet:<id>", "loan:<id>", ...).
using BalanceSnapshotFigures = std::unordered_map<std::string, qint64>;

// What the passes read of the ledger, all in one go. The passes write only
// settings, so one read serves the whole cycle.
struct NotificationCycleReads {
    QHash<QString, QString> personNames;
    QHash<QString, QString> reminderLeads;
    QList<LoanBalance> loans;
    QList<RecurringTemplate> templates;
    QList<BudgetStatus> budgets;
    QList<WalletBalance> wallets;
    QList<OwnerBalance> owners;
    DashboardTotals totals;
    QString balanceSnapshot;
    // The snapshot the last cycle stored, as this read found it, and its
    // figures: read and parsed where the read runs (with thousands of loans
    // the parse alone took milliseconds).
    std::optional<QString> storedBalanceSnapshot;
    BalanceSnapshotFigures storedBalanceFigures;
    std::map<SpendingRange, qint64> personalSpending;

    qint64 spent(UtcTime from, UtcTime until) const { return personalSpending.at(spendingRange(from, until)); }
};

// The reminders are planned for 09:00 local time.
inline constexpr int reminderHour = 9;

// Due when its time has come within the last 30 days; older reminders are
// never shown (a ledger opened after a long pause does not flood the desktop).
inline bool isDue(UtcTime at, UtcTime now) {
    constexpr std::int64_t dueWindowSeconds = 30LL * 24 * 3600;
    return at <= now && now.seconds() - at.seconds() <= dueWindowSeconds;
}

// The service's side that its passes share: the ledger's settings, the inbox,
// the gateway and the event log.
class NotificationPassContext {
public:
    // `owner` hears back from the repository's queued writes; it outlives
    // this context.
    NotificationPassContext(UiLedger repository, DiagnosticEventLog* eventLog, NotificationGateway& gateway,
                            NotificationInbox& inbox, QObject* owner);

    std::optional<QString> setting(const QString& key) const;
    NotificationInbox& inbox() const { return inbox_; }
    DiagnosticEventLog* eventLog() const { return eventLog_; }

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

private:
    UiLedger repository_;
    DiagnosticEventLog* eventLog_;
    NotificationGateway& gateway_;
    NotificationInbox& inbox_;
    QObject* owner_;
};

}  // namespace fenmor
