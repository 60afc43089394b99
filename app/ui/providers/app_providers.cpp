#include "ui/providers/app_providers.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/errors.h"
#include "database/app_database.h"
#include "frame_services/diagnostics/crash_reporter.h"
#include "repositories/finance_repository.h"
#include "services/analytics.h"

namespace fenmor {

namespace {

// The report of `range` on a worker, from a read snapshot of its own, so
// that the entries, names and setting come from the same committed state
// whatever the UI connection writes meanwhile.
AnalyticsSnapshot reportOnOwnConnection(const FinanceRepository::SnapshotSource& source, const ReportRange& range,
                                        UtcTime now, const std::atomic_bool& superseded) {
    const FinanceRepository::ReadSnapshot snapshot = source.open();
    const FinanceRepository& r = snapshot.ledger();
    // Only the columns the report groups and sums by.
    const QList<ReportEntry> entries = r.reportEntries(range.from, range.until);
    // Its result would be dropped: the next computation starts sooner.
    if (superseded) throw StateError(QStringLiteral("Report superseded"));
    const int firstDayOfWeek = firstDayOfWeekFrom(r.setting(settings_keys::firstDayWeek));
    return Analytics::calculateReport(entries, r.categories(), r.owners(), r.wallets(), now, firstDayOfWeek, range.from,
                                      range.until);
}

}  // namespace

void RevisionProvider::receive(int revision) {
    if (revision == value_) return;
    value_ = revision;
    emit changed(revision);
}

AppProviders::AppProviders(const AppServices& services, QObject* parent)
    : QObject(parent), services_(services), revision_(new RevisionProvider(this)) {
    wallets_ = makeData<QList<WalletBalance>>([](const FinanceRepository& r) { return r.walletBalances(); });
    owners_ = makeData<QList<OwnerBalance>>([](const FinanceRepository& r) { return r.ownerBalances(); });
    categories_ = makeData<QList<Category>>([](const FinanceRepository& r) { return r.categories(); });
    // The first page of the entry list only: a read of what is shown.
    recentEntries_ = makeData<QList<FinanceEntry>>(
        [](const FinanceRepository& r) { return r.entryPage({}, kRecentEntryCount).entries; });
    recentUse_ = makeData<QList<FinanceEntry>>([](const FinanceRepository& r) { return r.recentUseEntries(); });
    ownerFinancialPositions_ =
        makeData<QList<OwnerFinancialPosition>>([](const FinanceRepository& r) { return r.ownerFinancialPositions(); });
    dashboard_ = makeData<DashboardTotals>([](const FinanceRepository& r) { return r.dashboard(); });
    budgets_ = makeData<QList<BudgetStatus>>([](const FinanceRepository& r) { return r.budgets(); });
    recurring_ = makeData<QList<RecurringTemplate>>([](const FinanceRepository& r) { return r.recurringTemplates(); });
    loans_ = new WorkerProvider<QList<LoanRecord>>(
        [this]() -> WorkerProvider<QList<LoanRecord>>::Work {
            return [source = repository()->snapshotSource()](const std::atomic_bool&) {
                return source.open().ledger().loans();
            };
        },
        this);
    dataProviders_.push_back(loans_);

    if (services_.repository) {
        // The call made while subscribing carries the current revision;
        // every later one means a committed change.
        subscribing_ = true;
        services_.repository->subscribeChanges(this, [this](int revision) {
            revision_->receive(revision);
            if (!subscribing_) scheduleRefresh();
        });
        subscribing_ = false;
    }
}

AppProviders::~AppProviders() = default;

AppProviders* AppProviders::find(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (const auto* scope = qobject_cast<const ProviderScope*>(w)) return &scope->providers();
    }
    return nullptr;
}

AppProviders* AppProviders::findOrOwn(const QWidget* widget, const AppServices& services,
                                      std::unique_ptr<AppProviders>& own) {
    if (AppProviders* providers = find(widget)) return providers;
    own = std::make_unique<AppProviders>(services);
    return own.get();
}

AppProviders& AppProviders::of(const QWidget* widget) {
    if (AppProviders* providers = find(widget)) return *providers;
    throw StateError(QStringLiteral("Repository not initialized"));
}

UiLedger AppProviders::repository() const {
    if (!services_.repository) throw StateError(QStringLiteral("Repository not initialized"));
    return services_.repository;
}

SyncController& AppProviders::syncController() const {
    if (!services_.syncController) throw StateError(QStringLiteral("Sync controller not initialized"));
    return *services_.syncController;
}

template <class T>
ImmediateProvider<T>* AppProviders::makeData(std::function<T(const FinanceRepository&)> compute) {
    auto* provider =
        new ImmediateProvider<T>([this, compute = std::move(compute)] { return compute(*repository()); }, this);
    dataProviders_.push_back(provider);
    return provider;
}

SettingProvider& AppProviders::setting(const QString& key) {
    for (const auto& [name, provider] : settings_) {
        if (name == key) return *provider;
    }
    auto* provider = new SettingProvider([this, key] { return repository()->setting(key); }, this);
    settings_.emplace_back(key, provider);
    return *provider;
}

std::shared_ptr<ReportAnalyticsProvider> AppProviders::reportAnalytics(const ReportRange& range) {
    std::erase_if(reports_, [](const auto& entry) { return entry.second.expired(); });
    for (const auto& [key, held] : reports_) {
        if (key == range) {
            if (auto provider = held.lock()) return provider;
        }
    }
    auto provider = std::make_shared<ReportAnalyticsProvider>([this, range]() -> ReportAnalyticsProvider::Work {
        const FinanceRepository& r = *repository();
        // The worker opens its own connection to the ledger file; the
        // provider waits for the work before it goes, and it goes before the
        // repository.
        const UtcTime now = r.clock().now();
        return [source = r.snapshotSource(), range, now](const std::atomic_bool& superseded) {
            return reportOnOwnConnection(source, range, now, superseded);
        };
    });
    reports_.emplace_back(range, provider);
    recentReports_.push_back(provider);
    while (recentReports_.size() > std::size_t(kReportCacheSize)) recentReports_.pop_front();
    return provider;
}

void AppProviders::scheduleRefresh() {
    if (passUnderWay_) {
        passAgain_ = true;
        return;
    }
    if (refreshQueued_) return;
    refreshQueued_ = true;
    // The news of a write of the ledger writer comes in the turn that hands
    // out the write's outcome, and the write's caller hears of it in the
    // next turn (a sheet closes, a confirmation goes up, the window paints
    // them). The reads start one turn later still: in that same turn they
    // would hold all of it up.
    QTimer::singleShot(0, this, guarded([this] {
                           QTimer::singleShot(0, this, guarded([this] {
                                                  if (refreshQueued_) startPass();
                                              }));
                       }));
}

std::vector<ProviderBase*> AppProviders::passProviders() const {
    // Settings first, so the root applies the look before pages rebuild.
    // A copy: a listener may create providers while the pass runs.
    std::vector<ProviderBase*> providers;
    for (const auto& entry : settings_) providers.push_back(entry.second);
    providers.insert(providers.end(), dataProviders_.begin(), dataProviders_.end());
    return providers;
}

std::int64_t AppProviders::ledgerDataVersion() const {
    // Moves with every commit of another connection to the file, this
    // process's ledger writer and workers included.
    try {
        return services_.repository ? services_.repository->dataVersion() : 0;
    } catch (const std::exception&) {
        return -1;
    }
}

void AppProviders::startPass() {
    refreshQueued_ = false;
    passUnderWay_ = true;
    passAgain_ = false;
    passList_.clear();
    for (ProviderBase* provider : passProviders()) passList_.emplace_back(provider);
    passNext_ = 0;
    passDataVersion_ = ledgerDataVersion();
    passTurn();
}

void AppProviders::passTurn() {
    QElapsedTimer turn;
    turn.start();
    while (passNext_ < passList_.size()) {
        if (ProviderBase* provider = passList_[passNext_]) provider->computeAside();
        ++passNext_;
        if (turn.elapsed() >= passTurnMs_) break;
    }
    if (passNext_ < passList_.size()) {
        QTimer::singleShot(0, this, guarded([this] {
                               if (passUnderWay_) passTurn();
                           }));
        return;
    }
    finishPass();
}

void AppProviders::finishPass() {
    const bool moved = passAgain_ || ledgerDataVersion() != passDataVersion_;
    if (moved && passRereads_ < kPassRereads) {
        // What was read may mix two states of the ledger: read it all again.
        ++passRereads_;
        for (const QPointer<ProviderBase>& provider : passList_) {
            if (provider) provider->dropAside();
        }
        startPass();
        return;
    }
    passRereads_ = 0;
    passUnderWay_ = false;
    std::vector<ProviderBase*> providers;
    for (const QPointer<ProviderBase>& provider : passList_) {
        if (provider) providers.push_back(provider);
    }
    passList_.clear();
    publish(providers);
    // What came during a pass that showed anyway gets a pass of its own.
    if (moved) scheduleRefresh();
}

void AppProviders::refreshNow() {
    refreshQueued_ = false;
    if (passUnderWay_) {
        for (const QPointer<ProviderBase>& provider : passList_) {
            if (provider) provider->dropAside();
        }
        passList_.clear();
        passUnderWay_ = false;
        passRereads_ = 0;
    }
    const std::vector<ProviderBase*> providers = passProviders();
    for (ProviderBase* provider : providers) provider->computeAside();
    publish(providers);
}

void AppProviders::publish(const std::vector<ProviderBase*>& providers) {
    // Every value first, then the news: a listener of one reads the others
    // of the same state.
    std::vector<QPointer<ProviderBase>> news;
    for (ProviderBase* provider : providers) {
        if (provider->takeAside()) news.emplace_back(provider);
    }
    for (const QPointer<ProviderBase>& provider : news) {
        if (provider) provider->announce();
    }
    // Finished reports are dropped; those a screen still holds compute anew.
    recentReports_.clear();
    std::erase_if(reports_, [](const auto& entry) { return entry.second.expired(); });
    std::vector<std::shared_ptr<ReportAnalyticsProvider>> live;
    for (const auto& entry : reports_) {
        if (auto provider = entry.second.lock()) live.push_back(std::move(provider));
    }
    for (const auto& provider : live) provider->refresh();
    emit refreshed();
}

ProviderScope::ProviderScope(std::unique_ptr<AppProviders> providers, QWidget* parent)
    : QWidget(parent), providers_(std::move(providers)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

ProviderScope::~ProviderScope() {
    // The application goes before the providers it reads.
    delete content_;
    content_ = nullptr;
}

void ProviderScope::setContent(QWidget* child) {
    delete content_;
    content_ = child;
    if (child) layout()->addWidget(child);
}

}  // namespace fenmor
