/*
 * Checks that the providers keep the values read by pages in step with the ledger. A value is
 * computed when it is first read; after that, commits raise the revision and a refresh pass run by
 * the event loop reads the values again, so the tests read once, write, and let the loop turn
 * before they compare. Reports and loans are computed on a worker instead, so their tests wait for
 * isComputing() to end. Failed reads, missing services and the lookup of providers from a widget
 * are covered as well.
 */
#include "ui/providers/app_providers.h"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "core/errors.h"
#include "frame_services/sync/sync_controller.h"
#include "frame_services/ui_thread/when_done.h"
#include "sync/sync_service.h"
#include "ui/app_fixture.h"
#include "ui/tour/tutorial_controller.h"

namespace fenmor {
namespace {

using testing::settle;
using testing::waitUntil;

class AppProvidersTest : public ::testing::Test {
protected:
    AppProvidersTest() {
        services_.repository = ledger_.repository.get();
        providers_ = std::make_unique<AppProviders>(services_);
    }

    QString saveWallet(const char* name) {
        WalletFields fields;
        fields.name = QString::fromLatin1(name);
        fields.type = QStringLiteral("bank");
        fields.color = QStringLiteral("0xFF1E88E5");
        fields.icon = QStringLiteral("wallet");
        return ledger_.repository->saveWallet(fields);
    }

    // Members are destroyed in reverse order, so the providers go before the ledger whose
    // repository they use.
    testing::Ledger ledger_;
    AppServices services_;
    std::unique_ptr<AppProviders> providers_;
};

TEST_F(AppProvidersTest, DataFollowsEveryCommittedWriteWithOneRecomputationPerBurst) {
    // The wallets and the dashboard are read before the writes, so there is previous data to go on
    // showing while a refresh is due.
    auto& wallets = providers_->wallets();
    auto& dashboard = providers_->dashboard();
    ASSERT_TRUE(wallets.value().hasData()) << "computed at first use";
    EXPECT_EQ(wallets.value().data()->size(), 1) << "the seeded cash wallet";
    ASSERT_TRUE(dashboard.value().hasData());
    const int revisionBefore = providers_->revision().value();
    EXPECT_EQ(revisionBefore, ledger_.repository->revision());

    QSignalSpy walletsChanged(&wallets, &ProviderBase::valueChanged);
    QSignalSpy revisions(&providers_->revision(), &RevisionProvider::changed);
    saveWallet("Bank");
    saveWallet("Savings");
    saveWallet("Card");
    EXPECT_EQ(wallets.value().data()->size(), 1) << "the previous data shows until the refresh";
    settle();
    // Revisions count commits and value changes count passes: three saves give three of the first
    // and one of the second. The wallets go from one to four.
    EXPECT_EQ(revisions.count(), 3);
    EXPECT_EQ(providers_->revision().value(), revisionBefore + 3);
    EXPECT_EQ(walletsChanged.count(), 1) << "one pass for the burst";
    EXPECT_EQ(wallets.value().data()->size(), 4);
    EXPECT_EQ(providers_->owners().value().data()->size(), 0);
    EXPECT_GT(providers_->categories().value().data()->size(), 0);
}

// A pass shows what it read at once: a page that follows one provider and
// reads another when it hears of it (the home page's wallets beside its
// totals) never sees a new value beside an old one, and a pass read over
// several turns reads again when another connection committed in between.
TEST_F(AppProvidersTest, APassShowsOneStateOfTheLedgerWhateverCommitsDuringIt) {
    auto& wallets = providers_->wallets();
    auto& dashboard = providers_->dashboard();
    ASSERT_TRUE(wallets.value().hasData());
    ASSERT_TRUE(dashboard.value().hasData());
    const QString cash = *ledger_.repository->setting(settings_keys::defaultWallet);
    struct Case {
        const char* name;
        int turnMs;               // 0: one provider per turn
        bool otherCommitsMidway;  // another connection saves a wallet after the first turn
    };
    const Case cases[] = {
        {"a pass in one turn", 1000, false},
        {"a pass over many turns", 0, false},
        {"another connection commits during the pass", 0, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        providers_->setPassTurnMs(c.turnMs);
        QStringList mixed;
        // The slot runs inside the announcement itself, so it sees what a page would see at that
        // moment; a check after the pass would find both values already new. It collects texts
        // rather than failing, to be compared once the pass is over.
        const QMetaObject::Connection heard = QObject::connect(&wallets, &ProviderBase::valueChanged, [&] {
            // What the page reads beside the wallets when it hears of them.
            const DashboardTotals shown = *dashboard.value().data();
            const DashboardTotals now = ledger_.repository->dashboard();
            if (shown.physical != now.physical) mixed << QStringLiteral("totals behind the wallets");
            if (wallets.value().data()->size() != ledger_.repository->wallets().size())
                mixed << QStringLiteral("wallets behind the ledger");
        });
        QSignalSpy walletsChanged(&wallets, &ProviderBase::valueChanged);
        EntryDraft draft;
        draft.kind = EntryKind::expense;
        // 100, 200 and 300 in the three rounds: each round moves the total, so a dashboard left
        // from the round before cannot pass as current.
        draft.amount = 100 * round;
        draft.walletId = cash;
        draft.occurredAt = testing::utc("2024-03-10T09:00:00.000Z");
        ledger_.repository->saveEntry(draft);
        // The pass's first turn, then the other connection's commit.
        QCoreApplication::sendPostedEvents();
        if (c.otherCommitsMidway) {
            // A second repository over its own connection makes this commit, not the one the
            // providers were given. It is gone at the end of this block, before the pass goes on.
            FinanceRepository other(ledger_.repository->database().openConnection());
            WalletFields fields;
            fields.name = QStringLiteral("Savings %1").arg(round);
            fields.type = QStringLiteral("bank");
            fields.color = QStringLiteral("0xFF1E88E5");
            fields.icon = QStringLiteral("wallet");
            other.saveWallet(fields);
        }
        ASSERT_TRUE(waitUntil([&] { return !providers_->isRefreshPending(); }));
        // The lambda holds references to variables of this round, so it must be cut off before
        // they go.
        QObject::disconnect(heard);
        EXPECT_EQ(mixed, QStringList{});
        // This holds for the third case too: when the pass reads again, what it read first is not
        // announced.
        EXPECT_EQ(walletsChanged.count(), 1) << "one announcement per pass";
        EXPECT_EQ(wallets.value().data()->size(), ledger_.repository->wallets().size());
        EXPECT_EQ(dashboard.value().data()->physical, ledger_.repository->dashboard().physical);
    }
}

TEST_F(AppProvidersTest, SettingsAreSharedPerKeyAndRefreshBeforeTheData) {
    SettingProvider& theme = providers_->setting(settings_keys::theme);
    EXPECT_EQ(&theme, &providers_->setting(settings_keys::theme)) << "two screens share one value";
    EXPECT_NE(&theme, &providers_->setting(settings_keys::language));
    ASSERT_TRUE(theme.value().hasData());
    // Two layers: data() points to an optional, so a finished read of an unwritten key has data,
    // and that data is nullopt.
    EXPECT_EQ(*theme.value().data(), std::nullopt) << "a key never written";

    QStringList order;
    auto& wallets = providers_->wallets();
    (void)wallets.value();
    // Both slots write to one list, so it shows the order in which the pass announces the two.
    // With settings first, a page that reads a setting when its data changes finds the new one.
    QObject::connect(&theme, &ProviderBase::valueChanged, [&] { order << QStringLiteral("theme"); });
    QObject::connect(&wallets, &ProviderBase::valueChanged, [&] { order << QStringLiteral("wallets"); });

    ledger_.repository->setSetting(settings_keys::theme, QStringLiteral("dark"));
    settle();
    EXPECT_EQ(*theme.value().data(), QStringLiteral("dark"));
    EXPECT_EQ(order, (QStringList{"theme", "wallets"}));

    // The same text again is no news for the settings' watchers.
    order.clear();
    // This write is a commit like the first, so a pass runs and the wallets announce again, though
    // their data is the same; the setting stays silent because its text did not change.
    ledger_.repository->setSetting(settings_keys::theme, QStringLiteral("dark"));
    settle();
    EXPECT_EQ(order, QStringList{"wallets"});
}

// The news of a write of the ledger writer comes in the turn that hands out
// its outcome, and the write's caller hears of that outcome a turn later
// (the entry sheet closes, its confirmation goes up): the pass that reads
// what the write brought starts after that, so that its reads do not hold
// up what the outcome shows.
TEST_F(AppProvidersTest, AWritesCallerHearsOfItsOutcomeBeforeThePassReadsWhatItBrought) {
    // With a turn this long the whole pass fits into one turn. Had it started before the caller
    // was told, the caller would find "dark" and not the old value.
    providers_->setPassTurnMs(1000);
    SettingProvider& theme = providers_->setting(settings_keys::theme);
    ASSERT_TRUE(theme.value().hasData());
    // The outer optional tells whether the caller was told at all, the inner one whether the key
    // had a value then. Without the outer one, a callback that never ran would look like success.
    std::optional<std::optional<QString>> seenByTheCaller;
    QObject caller;
    ui::whenDone(&caller, ledger_.repository->setSettingAsync(settings_keys::theme, QStringLiteral("dark")),
                 [&](const QFuture<void>&) { seenByTheCaller = *theme.value().data(); });
    settle();
    ASSERT_TRUE(seenByTheCaller.has_value());
    EXPECT_EQ(*seenByTheCaller, std::nullopt) << "the pass had read already";
    EXPECT_EQ(*theme.value().data(), QStringLiteral("dark"));
}

TEST_F(AppProvidersTest, AFailingReadBecomesTheErrorCaseAndKeepsTheLastData) {
    auto& wallets = providers_->wallets();
    ASSERT_TRUE(wallets.value().hasData());
    // The rename makes the next read of the wallets fail while the file and the connection stay as
    // they were. It goes past the repository's own methods, so the pass is asked for by hand.
    ledger_.repository->database().connection().exec("ALTER TABLE wallets RENAME TO wallets_away");
    providers_->refreshNow();
    ASSERT_TRUE(wallets.value().hasError());
    // latest() still gives the last good data after a failure, here the one seeded wallet, so a
    // page can keep showing it.
    ASSERT_NE(wallets.value().latest(), nullptr);
    EXPECT_EQ(wallets.value().latest()->size(), 1);

    // The next revision computes it again.
    ledger_.repository->database().connection().exec("ALTER TABLE wallets_away RENAME TO wallets");
    // A setting that has nothing to do with wallets: a new revision alone makes the failed
    // provider read again.
    ledger_.repository->setSetting(settings_keys::savedTags, QStringLiteral("[]"));
    settle();
    EXPECT_TRUE(wallets.value().hasData());
}

TEST_F(AppProvidersTest, WithoutTheStartUpsServicesReadsFailAsNotInitialized) {
    AppProviders empty{AppServices{}};
    // Turns a thrown error into its text. An empty string means that nothing was thrown, which no
    // expected text below matches.
    auto message = [](auto&& read) -> std::string {
        try {
            read();
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    };
    EXPECT_EQ(message([&] { (void)empty.repository(); }), "Bad state: Repository not initialized");
    EXPECT_EQ(message([&] { (void)empty.syncController(); }), "Bad state: Sync controller not initialized");
    EXPECT_TRUE(empty.wallets().value().hasError());
    EXPECT_TRUE(empty.reportAnalytics({})->value().hasError()) << "fails before any worker starts";
    EXPECT_EQ(empty.eventLog(), nullptr);
    EXPECT_EQ(empty.notifications(), nullptr);
    // A tutorial controller of its own stands in.
    QSignalSpy requested(&TutorialController::of(empty), &TutorialController::tourRequested);
    TutorialController::of(empty).start(QStringLiteral("full"));
    EXPECT_EQ(requested.count(), 1);

    QWidget orphan;
    EXPECT_EQ(message([&] { (void)AppProviders::of(&orphan); }), "Bad state: Repository not initialized");
    // The lookups that answer nothing instead of failing.
    EXPECT_EQ(AppProviders::find(&orphan), nullptr);
    EXPECT_EQ(AppProviders::find(nullptr), nullptr);
    EXPECT_EQ(empty.findRepository(), nullptr);
    EXPECT_EQ(empty.findSyncController(), nullptr);
}

TEST_F(AppProvidersTest, WidgetsFindTheirScopeAndItsServices) {
    // sync and tutorial are declared before the scope, so they outlive the providers that point to
    // them.
    SyncController sync(ledger_.repository.get(),
                        std::make_unique<SyncService>(ledger_.repository->database(), *ledger_.repository), nullptr);
    TutorialController tutorial;
    services_.syncController = &sync;
    services_.tutorial = &tutorial;
    // A new set of providers, made after the two pointers were filled in; the fixture's own was
    // built before that.
    ProviderScope scope(std::make_unique<AppProviders>(services_));
    auto* content = new QWidget;
    auto* nested = new QWidget(content);
    scope.setContent(content);
    EXPECT_EQ(&AppProviders::of(nested), &scope.providers());
    EXPECT_EQ(&AppProviders::of(nested).syncController(), &sync);
    EXPECT_EQ(&TutorialController::of(AppProviders::of(nested)), &tutorial);
    EXPECT_EQ(AppProviders::find(nested), &scope.providers());
    EXPECT_EQ(AppProviders::find(nested)->findSyncController(), &sync);
    EXPECT_EQ(AppProviders::find(nested)->findRepository(), ledger_.repository.get());
}

TEST_F(AppProvidersTest, ReportsAreSharedPerRangeBoundedAndDroppedOnEveryChange) {
    const ReportRange march{testing::utc("2024-03-01T00:00:00.000Z"), testing::utc("2024-04-01T00:00:00.000Z")};
    auto first = providers_->reportAnalytics(march);
    // A separate range object with equal ends: sharing goes by value, not by address. An open end
    // counts as a different range.
    auto second = providers_->reportAnalytics(ReportRange{march.from, march.until});
    EXPECT_EQ(first.get(), second.get()) << "equal ranges share one computation";
    EXPECT_NE(first.get(), providers_->reportAnalytics(ReportRange{march.from, std::nullopt}).get());
    EXPECT_TRUE(first->value().isLoading()) << "computed on a worker";
    ASSERT_TRUE(waitUntil([&] { return !first->isComputing(); }));
    EXPECT_TRUE(first->value().hasData());

    // Ranges nobody holds any more: only the last few are kept.
    std::vector<std::weak_ptr<ReportAnalyticsProvider>> released;
    for (int month = 1; month <= 8; ++month) {
        released.push_back(providers_->reportAnalytics(
            ReportRange{UtcTime::fromUtcFields(LocalDateTime::of(QDate(2023, month, 1))), std::nullopt}));
    }
    const auto alive = [&] {
        return std::count_if(released.begin(), released.end(), [](const auto& p) { return !p.expired(); });
    };
    EXPECT_EQ(alive(), AppProviders::kReportCacheSize);

    QSignalSpy refreshed(providers_.get(), &AppProviders::refreshed);
    QSignalSpy recomputed(first.get(), &ProviderBase::valueChanged);
    ledger_.repository->setSetting(settings_keys::firstDayWeek, QStringLiteral("Monday"));
    settle();
    ASSERT_TRUE(waitUntil([&] { return !first->isComputing(); }));
    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_EQ(alive(), 0) << "a change drops every finished report";
    EXPECT_EQ(recomputed.count(), 1) << "a report still shown is computed again";
    EXPECT_TRUE(first->value().hasData()) << "a first weekday that is no number reads as Monday";
    // The test holds this report, so the drop does not end it: it computes again, and a later
    // request for March still finds the same object.
    EXPECT_EQ(first.get(), providers_->reportAnalytics(march).get());
}

TEST_F(AppProvidersTest, SavingABudgetRefreshesTheBudgetsWithoutAnyoneAsking) {
    auto& budgets = providers_->budgets();
    ASSERT_TRUE(budgets.value().hasData());
    EXPECT_TRUE(budgets.value().data()->isEmpty());
    const QString categoryId = ledger_.repository->categories().constFirst().id;
    const QString id = ledger_.repository->saveBudget(50000, categoryId, testing::utc("2024-03-01T00:00:00.000Z"));
    settle();
    ASSERT_EQ(budgets.value().data()->size(), 1);
    EXPECT_EQ(budgets.value().data()->constFirst().id, id);
    EXPECT_EQ(budgets.value().data()->constFirst().amount, 50000);
}

TEST_F(AppProvidersTest, EntriesReachTheRecentListAndTheReportOfTheirPeriodWithoutAnyoneAsking) {
    const QString cash = *ledger_.repository->setting(settings_keys::defaultWallet);
    const auto expense = [&](qint64 amount, const char* when) {
        EntryDraft draft;
        draft.kind = EntryKind::expense;
        draft.amount = amount;
        draft.walletId = cash;
        draft.occurredAt = testing::utc(when);
        return ledger_.repository->saveEntry(draft);
    };
    const ReportRange march{testing::utc("2024-03-01T00:00:00.000Z"), testing::utc("2024-04-01T00:00:00.000Z")};
    auto report = providers_->reportAnalytics(march);
    // Starts the March report before there are entries, so the result at the end must come from
    // following the commits and not from a first computation.
    report->value();
    auto& recent = providers_->recentEntries();
    ASSERT_TRUE(recent.value().data()->isEmpty());

    const QString inMarch = expense(1250, "2024-03-10T09:00:00.000Z");
    const QString inApril = expense(700, "2024-04-02T09:00:00.000Z");
    // An expense inside March that is deleted again: if it were counted, March would come to 1349
    // and not 1250.
    const QString deleted = expense(99, "2024-03-11T09:00:00.000Z");
    ledger_.repository->deleteEntry(deleted);
    settle();

    QStringList ids;
    for (const FinanceEntry& e : *recent.value().data()) ids << e.id;
    EXPECT_EQ(ids, (QStringList{inApril, inMarch})) << "live entries, newest first";
    // Only as many as the home page shows are read.
    QString newest;
    for (int day = 10; day < 16; ++day)
        newest = expense(10, QStringLiteral("2024-04-%1T09:00:00.000Z").arg(day).toLatin1().constData());
    settle();
    ASSERT_EQ(recent.value().data()->size(), AppProviders::kRecentEntryCount);
    EXPECT_EQ(recent.value().data()->constFirst().id, newest);
    ASSERT_TRUE(waitUntil([&] { return !report->isComputing(); }));
    ASSERT_TRUE(report->value().hasData());
    qint64 spent = 0;
    for (const ReportGroup& group : report->value().data()->byWallet) spent += group.total;
    EXPECT_EQ(spent, 1250) << "only the live entries of the report's own period";
}

// The report reads its range on a worker over a connection of its own: the
// UI thread only starts it and takes the result.
class WorkerReportTest : public AppProvidersTest {
protected:
    // Saves an expense in March without running the event loop. The tests use amounts with
    // different digits, 100, 20, 3 and 4000, so a sum tells which entries a report has seen: 123
    // is without the last.
    void spend(qint64 amount) {
        EntryDraft draft;
        draft.kind = EntryKind::expense;
        draft.amount = amount;
        draft.walletId = *ledger_.repository->setting(settings_keys::defaultWallet);
        draft.occurredAt = testing::utc("2024-03-10T09:00:00.000Z");
        ledger_.repository->saveEntry(draft);
    }
    // Reads latest(), not data(), so it also works while a report is being computed again or has
    // failed. A first report must have finished before, or there is nothing to sum.
    static qint64 spent(ReportAnalyticsProvider& report) {
        qint64 total = 0;
        for (const ReportGroup& group : report.value().latest()->byWallet) total += group.total;
        return total;
    }
    // The computation may have ended in a result or in an error; callers look at the value
    // themselves to tell which.
    bool computed(ReportAnalyticsProvider& report) {
        return waitUntil([&] { return !report.isComputing(); });
    }
};

TEST_F(WorkerReportTest, ABurstOfCommitsWhileComputingAnnouncesOnlyTheNewestResult) {
    spend(100);
    auto report = providers_->reportAnalytics({});
    QSignalSpy announced(report.get(), &ProviderBase::valueChanged);
    EXPECT_TRUE(report->value().isLoading());
    EXPECT_TRUE(report->isComputing());
    ASSERT_TRUE(computed(*report));
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(spent(*report), 100);

    // The refresh passes run before the worker's answer is taken, so each
    // finds the computation under way.
    spend(20);
    providers_->refreshNow();
    EXPECT_TRUE(report->isComputing());
    EXPECT_EQ(spent(*report), 100) << "the previous report shows until the new one arrives";
    spend(3);
    providers_->refreshNow();
    spend(4000);
    providers_->refreshNow();
    ASSERT_TRUE(computed(*report));
    settle();
    // The first announcement is from before the burst, so three commits and three passes add one.
    // 4123 is 100 + 20 + 3 + 4000, all of them in the one result.
    EXPECT_EQ(announced.count(), 2) << "the out-of-date result is dropped, not shown";
    EXPECT_EQ(spent(*report), 4123);
}

TEST_F(WorkerReportTest, OutOfSightARefreshWaitsUntilTheReaderIsShownAndComputesOnceForAll) {
    spend(100);
    auto report = providers_->reportAnalytics({});
    report->value();
    ASSERT_TRUE(computed(*report));
    bool outOfSight = true;
    // The condition is a function that reads the variable anew, so changing outOfSight does
    // nothing by itself: resume() has to be called for the report to ask again.
    report->waitWhile([&] { return outOfSight; });
    QSignalSpy announced(report.get(), &ProviderBase::valueChanged);

    spend(20);
    providers_->refreshNow();
    spend(3);
    providers_->refreshNow();
    settle();
    EXPECT_FALSE(report->isComputing()) << "nothing is read for a reader nobody sees";
    EXPECT_TRUE(report->isWaiting());
    EXPECT_EQ(spent(*report), 100) << "the previous report stays meanwhile";
    // A resume() while the condition still holds starts nothing; the refresh stays owed.
    report->resume();
    EXPECT_TRUE(report->isWaiting()) << "still out of sight";
    EXPECT_FALSE(report->isComputing());

    outOfSight = false;
    report->resume();
    EXPECT_FALSE(report->isWaiting());
    EXPECT_TRUE(report->isComputing());
    ASSERT_TRUE(computed(*report));
    settle();
    EXPECT_EQ(announced.count(), 1) << "one computation for every change it waited for";
    EXPECT_EQ(spent(*report), 123);
    // In sight, a refresh computes at once as before.
    spend(4000);
    providers_->refreshNow();
    EXPECT_TRUE(report->isComputing());
    ASSERT_TRUE(computed(*report));
    EXPECT_EQ(spent(*report), 4123);
}

TEST_F(WorkerReportTest, AFailedComputationIsTheErrorCaseWithTheLastReportKept) {
    spend(100);
    auto report = providers_->reportAnalytics({});
    report->value();
    ASSERT_TRUE(computed(*report));
    // The worker opens the ledger file anew each time; this one is gone.
    ASSERT_TRUE(QFile::remove(ledger_.repository->database().path()));
    QSignalSpy announced(report.get(), &ProviderBase::valueChanged);
    providers_->refreshNow();
    ASSERT_TRUE(computed(*report));
    EXPECT_EQ(announced.count(), 1);
    ASSERT_TRUE(report->value().hasError());
    EXPECT_EQ(spent(*report), 100);
}

TEST_F(WorkerReportTest, TheLoansAreReadOnAWorkerAndFollowCommits) {
    auto& loans = providers_->loans();
    EXPECT_TRUE(loans.value().isLoading());
    ASSERT_TRUE(waitUntil([&] { return !loans.isComputing(); }));
    ASSERT_TRUE(loans.value().hasData());
    EXPECT_TRUE(loans.value().data()->isEmpty());
    OwnerFields person;
    person.name = QStringLiteral("Amal");
    const QString amal = ledger_.repository->saveOwner(person);
    EntryDraft borrow;
    borrow.kind = EntryKind::income;
    // The role makes this a loan: 5000 received from a person, which then stands as 5000
    // outstanding.
    borrow.financialRole = FinancialRole::borrow;
    borrow.amount = 5000;
    borrow.ownerId = amal;
    borrow.walletId = *ledger_.repository->setting(settings_keys::defaultWallet);
    ledger_.repository->saveEntry(borrow);
    // settle() lets the pass start the worker; without it isComputing() could still be false and
    // the wait below would end before the loans were read again.
    settle();
    ASSERT_TRUE(waitUntil([&] { return !loans.isComputing(); }));
    ASSERT_EQ(loans.value().data()->size(), 1);
    EXPECT_EQ(loans.value().data()->constFirst().outstanding, 5000);
}

TEST_F(AppProvidersTest, ASavedRecurringTemplateIsListedWithoutAnyoneAsking) {
    auto& recurring = providers_->recurring();
    // Read once before the save, so the list has to follow the commit rather than be computed for
    // the first time.
    ASSERT_TRUE(recurring.value().data()->isEmpty());
    FinanceRepository::RecurringTemplateFields fields;
    fields.name = QStringLiteral("Rent");
    fields.draft.kind = EntryKind::expense;
    fields.draft.amount = 300000;
    fields.draft.walletId = *ledger_.repository->setting(settings_keys::defaultWallet);
    fields.nextDue = testing::utc("2024-03-01T08:00:00.000Z");
    const QString id = ledger_.repository->saveRecurringTemplate(fields);
    settle();
    ASSERT_EQ(recurring.value().data()->size(), 1);
    EXPECT_EQ(recurring.value().data()->constFirst().id, id);
}

}  // namespace
}  // namespace fenmor
