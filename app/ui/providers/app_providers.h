#pragma once
// The root of the application's state: the service objects the start-up
// opened, and the derived ledger data every screen shows.
//
// The start-up creates one AppProviders with its services and places the
// application inside a ProviderScope holding it, so any widget of the
// application (pages, sheets and dialogs included) reaches it with
// AppProviders::of(widget). Tests build the same scope with fakes.
//
// Every committed repository change (the revision) refreshes, in one pass
// from the second turn of the event loop after it (the first hands out the
// outcome of the write that brought it), first the settings, then every other
// data provider that is in use. The pass reads them a few per turn (on a
// large ledger all of them at once held the window for longer than a frame),
// keeps what it read aside, and shows all of it in one turn once the last is
// read: no page shows some values of the new state beside others of the old
// one. A pass during which another connection committed, or a new revision
// came, reads again before it shows anything. The root application
// re-themes from the settings before any page rebuilds from the data, and a
// burst of writes costs one pass.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/utc_time.h"
#include "records/balance_records.h"
#include "records/ledger_records.h"
#include "records/loan_records.h"
#include "records/planning_records.h"
#include "records/report_records.h"
#include "ui/app_services.h"
#include "ui/providers/provider.h"
#include "ui/providers/worker_provider.h"

namespace fenmor {


// The period of a report; either end may be open.
struct ReportRange {
    std::optional<UtcTime> from;
    std::optional<UtcTime> until;
    bool operator==(const ReportRange&) const = default;
};

using SettingProvider = ImmediateProvider<std::optional<QString>>;
// Computed on a worker over a connection of its own (a report reads every
// entry of its range); the page shows its loading state until the first
// result.
using ReportAnalyticsProvider = WorkerProvider<AnalyticsSnapshot>;

// The repository's revision counter: the current revision, then each new one.
class RevisionProvider : public QObject {
    Q_OBJECT
public:
    int value() const { return value_; }

signals:
    void changed(int revision);

private:
    friend class AppProviders;
    explicit RevisionProvider(QObject* parent) : QObject(parent) {}
    void receive(int revision);
    int value_ = 0;
};

class AppProviders : public QObject {
    Q_OBJECT
public:
    // Finished reports kept for ranges no screen holds any more; all of them
    // are dropped on every change.
    static constexpr int kReportCacheSize = 4;

    // Subscribes to the repository's changes when one is given.
    explicit AppProviders(const AppServices& services, QObject* parent = nullptr);
    ~AppProviders() override;

    // The providers of the scope `widget` lies in. Fails with the state error
    // "Repository not initialized" outside any scope, as reading the
    // repository before the start-up published it does.
    static AppProviders& of(const QWidget* widget);
    // The providers of the scope `widget` lies in, or nullptr outside any
    // scope: for views that also work on their own and need no error for it.
    static AppProviders* find(const QWidget* widget);
    // The providers of the scope `widget` lies in; outside every scope (the
    // frame or a page on its own) new ones over `services`, kept in `own`.
    static AppProviders* findOrOwn(const QWidget* widget, const AppServices& services,
                                   std::unique_ptr<AppProviders>& own);

    // ---- the service objects ----------------------------------------------

    const AppServices& services() const { return services_; }
    // StateError "Repository not initialized" when the start-up gave none.
    UiLedger repository() const;
    // StateError "Sync controller not initialized" when the start-up gave none.
    SyncController& syncController() const;
    // The same services, or nullptr when the start-up gave none.
    UiLedger findRepository() const { return services_.repository; }
    SyncController* findSyncController() const { return services_.syncController; }
    // Optional services; null when absent.
    DiagnosticEventLog* eventLog() const { return services_.eventLog; }
    NotificationService* notifications() const { return services_.notifications; }

    // ---- derived data ------------------------------------------------------

    RevisionProvider& revision() { return *revision_; }

    ImmediateProvider<QList<WalletBalance>>& wallets() { return *wallets_; }
    ImmediateProvider<QList<OwnerBalance>>& owners() { return *owners_; }
    ImmediateProvider<QList<Category>>& categories() { return *categories_; }
    // The newest live entries, newest first: as many as the home page shows.
    static constexpr int kRecentEntryCount = 5;
    ImmediateProvider<QList<FinanceEntry>>& recentEntries() { return *recentEntries_; }
    // The live entries that are the newest use of some owner or category,
    // newest first (FinanceRepository::recentUseEntries): the entry sheet
    // ranks people and categories by them as by the whole list.
    ImmediateProvider<QList<FinanceEntry>>& recentUse() { return *recentUse_; }
    ImmediateProvider<QList<OwnerFinancialPosition>>& ownerFinancialPositions() { return *ownerFinancialPositions_; }
    // The totals of the present moment.
    ImmediateProvider<DashboardTotals>& dashboard() { return *dashboard_; }
    ImmediateProvider<QList<BudgetStatus>>& budgets() { return *budgets_; }
    ImmediateProvider<QList<RecurringTemplate>>& recurring() { return *recurring_; }
    // Every loan (FinanceRepository::loans without a person), read on a
    // worker over a connection of its own: summing all of them takes a while
    // on a large ledger.
    WorkerProvider<QList<LoanRecord>>& loans() { return *loans_; }

    // One shared provider per settings key, kept for the whole run.
    SettingProvider& setting(const QString& key);

    // The report of a range as of now, the week starting on the setting
    // `first_day_week` (absent or not a number: 1), read on a worker in one
    // snapshot of the ledger. Equal ranges share one provider while anyone
    // holds it; the scope itself keeps only the last few it handed out.
    std::shared_ptr<ReportAnalyticsProvider> reportAnalytics(const ReportRange& range);

    // Runs the whole refresh pass now instead of over the next turns of the
    // event loop; a pass under way is dropped for it.
    void refreshNow();
    // Whether a refresh pass is queued or under way.
    bool isRefreshPending() const { return refreshQueued_ || passUnderWay_; }

    // A pass reads providers in one turn until this long has gone by, then
    // goes on in the next turn: 4 ms, so that the turn and the paint after
    // it fit in a frame; 0 reads one provider per turn.
    void setPassTurnMs(int ms) { passTurnMs_ = ms; }
    // After this many passes read again in a row (commits that keep coming),
    // the next one shows what it read; another pass follows it.
    static constexpr int kPassRereads = 2;

signals:
    // After each refresh pass, once the settings and the data are recomputed.
    void refreshed();

private:
    template <class T>
    ImmediateProvider<T>* makeData(std::function<T(const FinanceRepository&)> compute);
    void scheduleRefresh();
    // The pass over several turns: a turn's reads, and its end.
    void startPass();
    void passTurn();
    void finishPass();
    std::vector<ProviderBase*> passProviders() const;
    std::int64_t ledgerDataVersion() const;
    void publish(const std::vector<ProviderBase*>& providers);

    AppServices services_;
    RevisionProvider* revision_;
    ImmediateProvider<QList<WalletBalance>>* wallets_;
    ImmediateProvider<QList<OwnerBalance>>* owners_;
    ImmediateProvider<QList<Category>>* categories_;
    ImmediateProvider<QList<FinanceEntry>>* recentEntries_;
    ImmediateProvider<QList<FinanceEntry>>* recentUse_;
    ImmediateProvider<QList<OwnerFinancialPosition>>* ownerFinancialPositions_;
    ImmediateProvider<DashboardTotals>* dashboard_;
    ImmediateProvider<QList<BudgetStatus>>* budgets_;
    ImmediateProvider<QList<RecurringTemplate>>* recurring_;
    WorkerProvider<QList<LoanRecord>>* loans_;
    // In the order created; refreshed in that order.
    std::vector<ProviderBase*> dataProviders_;
    std::vector<std::pair<QString, SettingProvider*>> settings_;
    // Every report provider still held by someone, and the few held here.
    std::vector<std::pair<ReportRange, std::weak_ptr<ReportAnalyticsProvider>>> reports_;
    std::deque<std::shared_ptr<ReportAnalyticsProvider>> recentReports_;
    bool refreshQueued_ = false;
    bool subscribing_ = false;
    // The pass under way: what it reads, how far it got, the ledger's data
    // version at its start, whether a revision came meanwhile, and how many
    // passes in a row read again.
    int passTurnMs_ = 4;
    bool passUnderWay_ = false;
    std::vector<QPointer<ProviderBase>> passList_;
    std::size_t passNext_ = 0;
    std::int64_t passDataVersion_ = 0;
    bool passAgain_ = false;
    int passRereads_ = 0;
};

// The widget that carries the application's providers: the start-up's root
// view places the application inside one. It lays out its one child to fill it.
class ProviderScope : public QWidget {
    Q_OBJECT
public:
    // The scope takes ownership of `providers`.
    explicit ProviderScope(std::unique_ptr<AppProviders> providers, QWidget* parent = nullptr);
    ~ProviderScope() override;

    AppProviders& providers() const { return *providers_; }
    // Makes `child` the scope's content (the scope takes ownership).
    void setContent(QWidget* child);
    QWidget* content() const { return content_; }

private:
    std::unique_ptr<AppProviders> providers_;
    QWidget* content_ = nullptr;
};

}  // namespace fenmor
