/*
 * Exercises the application's start-up, running state and shutdown against temporary folders.
 * RecordingServices keeps the real database, repository and event log but supplies fake sync and
 * notification services; hooks and fakes write to one journal, whose order the tests compare.
 * start() opens the ledger on the thread pool and returns once the phase has changed, so what
 * follows can look at a finished or failed start. The journal, the services and the key store
 * outlive a bootstrap, so tests that start several times reset bootstrap_ in between. Tests about
 * delays create their ManualTime before the start and move it by hand.
 */
#include "ui/bootstrap.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <thread>

#include "core/errors.h"
#include "database/settings_table.h"
#include "database/sql.h"
#include "database/storage_failure.h"
#include "database/sync_peer_store.h"
#include "frame_services/diagnostics/crash_reporter.h"
#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "frame_services/ledger_watch/ledger_file_watch.h"
#include "frame_services/notifications/notification_service.h"
#include "frame_services/security/pin_hasher.h"
#include "frame_services/security/timed_secure_store.h"
#include "frame_services/sync/sync_controller.h"
#include "l10n/app_localizations.h"
#include "services/await_future.h"
#include "support/held_write_lock.h"
#include "support/manual_time.h"
#include "support/ordinary_user.h"
#include "sync/sync_service.h"
#include "ui/app_fixture.h"
#include "ui/lock/app_lock_gate.h"
#include "ui/onboarding/onboarding_gate.h"
#include "ui/providers/app_providers.h"
#include "ui/tour/tutorial_controller.h"
#include "ui/widgets/localized_ui_error.h"

namespace fenmor {
namespace {

using testing::settle;

// What the fakes did, in order.
using Journal = QStringList;

// Initialize and close do the real controller's work after noting the call. The lifecycle calls
// are only noted, so no test starts a real synchronisation by changing the application's state.
class FakeSync : public SyncController {
public:
    FakeSync(FinanceRepository* repository, DiagnosticEventLog* log, Journal& journal, bool failInitialize)
        : SyncController(repository, std::make_unique<SyncService>(repository->database(), *repository), log),
          journal_(journal),
          failInitialize_(failInitialize) {}
    void initialize() override {
        // Noted before the throw, so a failed start still shows the attempt: the journal then
        // reads "sync initialized" followed by "sync closed".
        journal_ << QStringLiteral("sync initialized");
        if (failInitialize_) throw StateError(QStringLiteral("Sync hub could not start"));
        SyncController::initialize();
    }
    void close() override {
        journal_ << QStringLiteral("sync closed");
        SyncController::close();
    }
    void onAppResumed() override { journal_ << QStringLiteral("sync resumed"); }
    void onAppPaused() override { journal_ << QStringLiteral("sync paused"); }
    void syncTrustedOnForeground(bool) override { journal_ << QStringLiteral("sync on foreground"); }

private:
    Journal& journal_;
    bool failInitialize_;
};

// Counts refreshes instead of showing anything. The start counts as the first debt refresh, so a
// test that expects one later refresh looks for 2.
class FakeNotifications : public NotificationService {
public:
    FakeNotifications(FinanceRepository* repository, DiagnosticEventLog* log, Journal& journal, bool failInitialize,
                      bool failRefresh, bool writeAtStart)
        : NotificationService(repository, log),
          ledger_(repository),
          journal_(journal),
          failInitialize_(failInitialize),
          failRefresh_(failRefresh),
          writeAtStart_(writeAtStart) {}
    void initialize() override { initializeInBackground(); }
    // The start and its first refresh, counted; with `writeAtStart` the
    // ledger changes once that refresh has begun.
    void initializeInBackground() override {
        journal_ << QStringLiteral("notifications initialized");
        // Thrown before the service is marked initialized and before the count, so a failed start
        // leaves debtRefreshes at 0.
        if (failInitialize_) throw StateError(QStringLiteral("Toasts are unavailable"));
        initialized_ = true;
        ++debtRefreshes;
        // Written after the count on purpose: the change comes too late for the refresh that has
        // begun, so the bootstrap has to plan another.
        if (writeAtStart_) ledger_->setSetting(settings_keys::savedTags, QStringLiteral("written at start"));
    }
    void refreshDebtReminders() override {
        // Counted before the throw, so that a failing refresh can still be told from one that
        // never ran.
        ++debtRefreshes;
        if (failRefresh_) throw StateError(QStringLiteral("refresh failed"));
    }
    // Runs on the calling thread in spite of its name, so the count is right as soon as the manual
    // time has moved.
    void refreshInBackground() override { refreshDebtReminders(); }
    void refreshSyncAlerts(SyncController* controller) override {
        // The sync pass has a counter of its own, which lets a test see it run although the debt
        // pass beside it threw.
        ++syncRefreshes;
        EXPECT_NE(controller, nullptr);
    }
    void dispose() override { journal_ << QStringLiteral("notifications disposed"); }

    int debtRefreshes = 0;
    int syncRefreshes = 0;

private:
    FinanceRepository* ledger_;
    Journal& journal_;
    bool failInitialize_;
    bool failRefresh_;
    bool writeAtStart_;
};

// The real services, watched, with failures to order.
class RecordingServices : public StartupServices {
public:
    explicit RecordingServices(Journal& journal) : journal_(journal) {}

    // The real temporary folder is not touched; the call is counted.
    void removeAbandonedWorkFolders(const QString&, bool ledgerHeldAlone) override {
        ++workFolderCleanups;
        cleanedHeldAlone = ledgerHeldAlone;
    }
    // Called on a pool thread. The journal has no lock of its own, so a test must read it only
    // after the phase change has arrived or the pool has finished.
    std::unique_ptr<AppDatabase> openDatabase(const QString& folder) override {
        journal_ << QStringLiteral("database opened");
        ledgerOpenedOn = QThread::currentThread();
        // The journal already has its entry here, so "database opened" also appears when the open
        // fails. The exception takes the place of the real open, and no file is touched.
        if (openFailure) throw *openFailure;
        // On the thread that opens, which is where file access changes.
        std::optional<testing::AsOrdinaryUser> user;
        if (openAsOrdinaryUser) user.emplace();
        return StartupServices::openDatabase(folder);
    }
    std::unique_ptr<FinanceRepository> createRepository(std::unique_ptr<AppDatabase> database) override {
        journal_ << QStringLiteral("repository created");
        std::unique_ptr<FinanceRepository> created = StartupServices::createRepository(std::move(database));
        // Taken before ownership passes to the bootstrap. The pointer is good only while that
        // bootstrap keeps its repository.
        repository = created.get();
        return created;
    }
    std::unique_ptr<DiagnosticEventLog> openEventLog(const QString& folder) override {
        journal_ << QStringLiteral("event log opened");
        // Read before the log exists, to show that the crash reporter is installed after the log
        // it writes to.
        reporterBeforeLog = CrashReporter::installed() != nullptr;
        return StartupServices::openEventLog(folder);
    }
    std::unique_ptr<SyncController> createSyncController(FinanceRepository& repository,
                                                         DiagnosticEventLog* log) override {
        journal_ << QStringLiteral("sync created");
        // Read while sync is being created, to show that the first-run key is already answered by
        // then.
        versionBeforeSync = repository.setting(settings_keys::onboardingVersion);
        // Two levels matter: no value means that no reporter was installed, while a null pointer
        // inside means a reporter without a log.
        reporterLogAtSync =
            CrashReporter::installed() ? std::optional(CrashReporter::installed()->log()) : std::nullopt;
        auto sync = std::make_unique<FakeSync>(&repository, log, journal_, failSync);
        // The local hides the member of the same name, hence the explicit this.
        this->sync = sync.get();
        return sync;
    }
    std::unique_ptr<NotificationService> createNotificationService(FinanceRepository& repository,
                                                                   DiagnosticEventLog* log) override {
        journal_ << QStringLiteral("notifications created");
        // Leaves the notifications pointer as the previous start set it, so a test that starts
        // again clears it first.
        if (failNotificationConstruction) throw StateError(QStringLiteral("No notification server"));
        auto service = std::make_unique<FakeNotifications>(&repository, log, journal_, failNotificationInit,
                                                           failRefresh, writeAtNotificationStart);
        notifications = service.get();
        return service;
    }
    void closeEventLog(DiagnosticEventLog& log) override {
        journal_ << QStringLiteral("event log closed");
        // Read before the real close: a reporter still installed now would go on pointing to a log
        // that is about to close.
        reporterAtLogClose = CrashReporter::installed() != nullptr;
        StartupServices::closeEventLog(log);
    }
    std::future<void> closeRepository(FinanceRepository& repository) override {
        // Marks the beginning of the close, not its end. The returned future is what tells when
        // the file has been let go.
        journal_ << QStringLiteral("repository closed");
        return StartupServices::closeRepository(repository);
    }

    // The switches from here on are read while a start runs, so a test sets them before it calls
    // start(). They stay set for later starts of the same test.
    bool failSync = false;
    std::optional<LedgerOpenError> openFailure;
    // Shows which thread ran the open, so that a test can compare it with the UI thread.
    QThread* ledgerOpenedOn = nullptr;
    bool openAsOrdinaryUser = false;
    int workFolderCleanups = 0;
    // Stays empty until the clean-up is called, so a call that never came is not mistaken for
    // false.
    std::optional<bool> cleanedHeldAlone;
    bool failNotificationConstruction = false;
    bool failNotificationInit = false;
    bool failRefresh = false;
    bool writeAtNotificationStart = false;
    // This and the next flag begin as true because the tests expect false: a hook that was never
    // called would then fail the test.
    bool reporterBeforeLog = true;
    bool reporterAtLogClose = true;
    std::optional<QString> versionBeforeSync;
    std::optional<DiagnosticEventLog*> reporterLogAtSync;
    // Both fakes belong to the bootstrap. These pointers dangle once it has released its services.
    FakeSync* sync = nullptr;
    FakeNotifications* notifications = nullptr;
    // The repository made last, for the tests' own writes and looks.
    FinanceRepository* repository = nullptr;

private:
    Journal& journal_;
};

// Gives each test its own folders, key store, journal and services. The bootstrap refers to them,
// so it is declared last and TearDown destroys it first.
class BootstrapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Codes left waiting by earlier tests would be replayed into this log.
        CrashReporter drain(nullptr);
        // Installing a reporter hands it the waiting codes. This one has no log, so they are
        // dropped, and removing it again leaves the process as a test expects it: with no
        // reporter.
        CrashReporter::install(&drain);
        CrashReporter::uninstall();
        services_ = std::make_shared<RecordingServices>(journal_);
    }
    void TearDown() override {
        // Runs the shutdown while the journal and the folders still exist. The reporter is removed
        // afterwards in case a failed test left one behind.
        bootstrap_.reset();
        CrashReporter::uninstall();
    }

    // Builds a fresh set on each call, so a test can change its copy without touching the next
    // start.
    BootstrapOptions options() {
        BootstrapOptions options;
        options.folders = {documents_.path(), support_.path()};
        options.services = services_;
        options.app.platformLocale = [] { return QLocale(QLocale::English); };
        options.app.platformPrefersDark = [] { return false; };
        // Looks up store_ when it is called, not when the options are made. A test may therefore
        // replace the store, as the PIN cases do, and the next start uses the new one.
        options.app.security = [this] { return testing::securityOver(store_); };
        // An empty widget in place of the real main frame; its parent owns it.
        options.app.mainFrame = [](const AppServices&, QWidget* parent) -> QWidget* {
            return new testing::PlaceholderFrame(parent);
        };
        // The refresh tests count on this figure: they step to 199 ms and then to 200.
        options.notificationRefreshDelay = std::chrono::milliseconds(200);
        return options;
    }

    FenmorBootstrap& start(BootstrapOptions options) {
        // The new bootstrap is built before the assignment destroys the old one. A test that
        // starts twice resets bootstrap_ first, so that two never share the ledger and the
        // journal.
        bootstrap_ = std::make_unique<FenmorBootstrap>(std::move(options));
        bootstrap_->resize(800, 600);
        bootstrap_->show();
        // The ledger opens on the pool; the rest of the start-up runs once the
        // event loop hears of it, and the wait ends there, before any work
        // that start posted has run.
        QSignalSpy opened(bootstrap_.get(), &FenmorBootstrap::phaseChanged);
        // The spy is in place before this call, so the phase change cannot be missed.
        bootstrap_->openNow();
        // EXPECT rather than ASSERT because the function returns a value, and GoogleTest's fatal
        // checks need a void function. Callers check the phase themselves.
        EXPECT_TRUE(opened.wait(60000));
        return *bootstrap_;
    }
    FenmorBootstrap& start() { return start(options()); }

    // A ledger seeded and past the welcome: its start writes nothing. A new
    // one's seed lands on the writer thread after the start, a change of its
    // own that a test counting refreshes or reading the seeded wallet would
    // race with.
    void seedLedger() {
        // A local repository, gone at the end of this function, so the bootstrap under test opens
        // a file that nobody else holds.
        FinanceRepository ledger(AppDatabase::open(documents_.path()));
        ledger.initialize();
        ledger.setSetting(settings_keys::onboardingVersion, QStringLiteral("1"));
    }

    // The gate below the lock once it has opened, or null.
    OnboardingGate* openedGate() const {
        FenmorApp* app = bootstrap_->app();
        if (!app) return nullptr;
        // Loading ends with the key store's answer, which needs the event loop. The result is also
        // null when the lock stays shut, because the gate then has no onboarding gate as its
        // child.
        if (!testing::waitUntil([&] { return app->lockGate()->phase() != AppLockGate::Phase::loading; })) {
            return nullptr;
        }
        return qobject_cast<OnboardingGate*>(app->lockGate()->child());
    }

    QList<DiagnosticEventCode> loggedCodes() const {
        QList<DiagnosticEventCode> codes;
        // Prepending reverses the order of entries(), so that the tests can list the codes from
        // the earliest to the latest. It needs an open event log.
        for (const DiagnosticEvent& event : bootstrap_->services().eventLog->entries()) codes.prepend(event.code);
        return codes;
    }

    testing::ProcessLookGuard guard_;
    testing::TempFolder documents_;
    testing::TempFolder support_;
    Journal journal_;
    std::shared_ptr<RecordingServices> services_;
    // Outlives a bootstrap reset, so a PIN stored between two starts is there for the second.
    std::shared_ptr<InMemorySecureStore> store_ = std::make_shared<InMemorySecureStore>();
    std::unique_ptr<FenmorBootstrap> bootstrap_;
};

TEST_F(BootstrapTest, OpensTheServicesInOrderAndPublishesThemAtOnce) {
    auto options = this->options();
    // This first bootstrap is only looked at before it opens anything. It gets no recording
    // services, and the journal compared below belongs to the second one alone.
    options.services.reset();
    bootstrap_ = std::make_unique<FenmorBootstrap>(std::move(options));
    EXPECT_EQ(bootstrap_->phase(), FenmorBootstrap::Phase::opening) << "the progress indicator shows first";
    EXPECT_NE(bootstrap_->findChild<QWidget*>(QStringLiteral("startup-progress")), nullptr);
    bootstrap_.reset();

    FenmorBootstrap& bootstrap = start();
    ASSERT_EQ(bootstrap.phase(), FenmorBootstrap::Phase::running);
    EXPECT_NE(services_->ledgerOpenedOn, QCoreApplication::instance()->thread())
        << "a new ledger's creation syncs the disk: never on the UI thread";
    // The whole order is compared because later steps need earlier ones: sync and notifications
    // are given the repository and the log. Foreground sync comes last, when both services are up.
    EXPECT_EQ(journal_, (QStringList{"database opened", "repository created", "event log opened", "sync created",
                                     "sync initialized", "notifications created", "notifications initialized",
                                     "sync on foreground"}));
    EXPECT_FALSE(services_->reporterBeforeLog);
    ASSERT_TRUE(services_->reporterLogAtSync.has_value()) << "the crash reporter is installed before sync";
    EXPECT_EQ(*services_->reporterLogAtSync, bootstrap.services().eventLog);
    EXPECT_EQ(services_->versionBeforeSync, QStringLiteral("0")) << "a new file starts with the welcome";

    const AppServices& published = bootstrap.services();
    EXPECT_NE(published.repository, nullptr);
    EXPECT_EQ(published.syncController, services_->sync);
    EXPECT_EQ(published.notifications, services_->notifications);
    EXPECT_NE(published.eventLog, nullptr);
    EXPECT_NE(published.tutorial, nullptr);
    ASSERT_NE(bootstrap.app(), nullptr);
    // The widgets find the services through the providers, so these must be the same objects as
    // the published ones and not second copies.
    AppProviders& providers = AppProviders::of(bootstrap.app());
    EXPECT_EQ(providers.repository(), published.repository);
    EXPECT_EQ(&providers.syncController(), published.syncController);
    EXPECT_EQ(&TutorialController::of(providers), published.tutorial);
    EXPECT_EQ(loggedCodes(),
              (QList<DiagnosticEventCode>{DiagnosticEventCode::appStarted, DiagnosticEventCode::databaseOpened}));
}

TEST_F(BootstrapTest, ShutdownReleasesEverythingInItsOrderAfterTheWidgetsAreGone) {
    FenmorBootstrap& bootstrap = start();
    ASSERT_EQ(bootstrap.phase(), FenmorBootstrap::Phase::running);
    // No service hook sees the widgets or the tutorial go, so their destroyed signals add those
    // two entries to the journal.
    QObject::connect(bootstrap.app(), &QObject::destroyed, [this] { journal_ << QStringLiteral("app removed"); });
    QObject::connect(bootstrap.services().tutorial, &QObject::destroyed,
                     [this] { journal_ << QStringLiteral("tutorial disposed"); });
    // Drops the entries of the start, so that the comparison below covers the shutdown alone.
    journal_.clear();

    bootstrap.shutdown();
    bootstrap.shutdown();  // once only
    // The widgets go first because they use the services, and the repository goes last because
    // sync and notifications work on it. The second shutdown call must add no entry.
    EXPECT_EQ(journal_, (QStringList{"app removed", "notifications disposed", "tutorial disposed", "sync closed",
                                     "event log closed", "repository closed"}));
    EXPECT_FALSE(services_->reporterAtLogClose) << "the crash reporter is detached before the log closes";
    EXPECT_EQ(CrashReporter::installed(), nullptr);
    EXPECT_EQ(bootstrap.phase(), FenmorBootstrap::Phase::closed);
    // The published pointers are cleared too, so that nobody can reach a released repository
    // through them.
    EXPECT_EQ(bootstrap.services().repository, nullptr);
    EXPECT_FALSE(bootstrap.isRefreshPending());
}

// The window closed while the ledger was still opening on the pool: the
// shutdown waits for the open and closes the ledger, and nothing else of the
// start-up runs.
TEST_F(BootstrapTest, AShutdownWhileTheLedgerOpensClosesItAndStartsNothingElse) {
    // start() is not used here because it would wait for the phase change, and this test needs the
    // moment just before it.
    bootstrap_ = std::make_unique<FenmorBootstrap>(options());
    bootstrap_->openNow();
    // Waits for the pool without running the event loop: the database is open, but its answer is
    // still queued for this thread.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60000)) << "the ledger opened on the pool";
    EXPECT_EQ(bootstrap_->phase(), FenmorBootstrap::Phase::opening) << "its answer waits for the event loop";

    bootstrap_->shutdown();
    // Delivers what was still queued, to show that the late answer starts nothing after the
    // shutdown.
    testing::settle();
    // There is no "repository closed" because no repository was made; the opened database has to
    // be closed by itself.
    EXPECT_EQ(journal_, QStringList{"database opened"});
    EXPECT_EQ(bootstrap_->phase(), FenmorBootstrap::Phase::closed);
    EXPECT_EQ(bootstrap_->app(), nullptr);
    EXPECT_EQ(bootstrap_->services().repository, nullptr);
    const QString ledger = QDir(documents_.path()).filePath(QString::fromLatin1(AppDatabase::fileName));
    EXPECT_TRUE(QFile::exists(ledger));
    // SQLite removes the write-ahead log when the last connection closes cleanly, so a file left
    // here would mean that the connection is still open.
    EXPECT_FALSE(QFile::exists(ledger + QStringLiteral("-wal"))) << "the ledger was closed";
}

TEST_F(BootstrapTest, ClosingTheWindowShutsDownWhileTheEventLoopRuns) {
    auto window = std::make_unique<QWidget>();
    auto options = this->options();
    options.window = window.get();
    // Owned by the window, so no smart pointer may hold it as well.
    auto* bootstrap = new FenmorBootstrap(std::move(options), window.get());
    window->show();
    QSignalSpy opened(bootstrap, &FenmorBootstrap::phaseChanged);
    bootstrap->openNow();
    ASSERT_TRUE(opened.wait(60000));
    ASSERT_EQ(bootstrap->phase(), FenmorBootstrap::Phase::running);
    journal_.clear();

    window->close();
    // Checked directly after close(), with no event loop turn in between: the shutdown happens
    // inside the close event.
    EXPECT_EQ(bootstrap->phase(), FenmorBootstrap::Phase::closed);
    EXPECT_EQ(journal_,
              (QStringList{"notifications disposed", "sync closed", "event log closed", "repository closed"}));
}

// The ledger connection is the file's last: its close copies what is left of
// the log into the file and syncs the disk. That runs off the UI thread,
// while the window goes, and is over once the bootstrap is gone.
TEST_F(BootstrapTest, TheLedgersLastCloseRunsOffTheUiThreadAndEndsBeforeTheBootstrap) {
    auto window = std::make_unique<QWidget>();
    auto options = this->options();
    options.window = window.get();
    auto* bootstrap = new FenmorBootstrap(std::move(options), window.get());
    window->show();
    QSignalSpy opened(bootstrap, &FenmorBootstrap::phaseChanged);
    bootstrap->openNow();
    ASSERT_TRUE(opened.wait(60000));
    ASSERT_EQ(bootstrap->phase(), FenmorBootstrap::Phase::running);
    // Lets the work that the start posted finish, so that the close is the only thing still to
    // happen.
    testing::settle();

    struct Closing {
        // The callback stores the thread id before it sets this flag, and the test reads the id
        // only after it has seen the flag. That order keeps the plain field from being read
        // half-written.
        std::atomic<bool> closed{false};
        std::thread::id thread;
    } closing;
    // SQLite calls this on whichever thread closes the connection, so comparing thread ids shows
    // where the close ran. The local it writes to must live until then.
    sqlite3_trace_v2(
        services_->repository->database().connection().getHandle(), SQLITE_TRACE_CLOSE,
        [](unsigned, void* context, void*, void*) {
            auto* seen = static_cast<Closing*>(context);
            seen->thread = std::this_thread::get_id();
            seen->closed = true;
            return 0;
        },
        &closing);
    window->close();
    EXPECT_FALSE(window->isVisible());
    // Destroys the bootstrap along with its parent. Its destructor has to wait for the background
    // close, or the check on the next line could run too early.
    window.reset();
    ASSERT_TRUE(closing.closed) << "closed by the time the bootstrap is gone";
    EXPECT_NE(closing.thread, std::this_thread::get_id());
    const QString ledger = QDir(documents_.path()).filePath(QString::fromLatin1(AppDatabase::fileName));
    EXPECT_FALSE(QFile::exists(ledger + QStringLiteral("-wal"))) << "the log was copied into the file";
}

// Three starts share one documents folder, so each finds the ledger the previous one left.
// Resetting the bootstrap closes the file before the next start opens it.
TEST_F(BootstrapTest, FirstScreenFollowsTheLedgerFileTheStoredVersionAndTheLock) {
    // A new file: the welcome.
    {
        start();
        OnboardingGate* gate = openedGate();
        ASSERT_NE(gate, nullptr);
        EXPECT_TRUE(gate->isShowingOnboarding());
        bootstrap_.reset();
    }
    // The same ledger again: its "0" is kept, so the welcome shows again.
    {
        start();
        EXPECT_EQ(bootstrap_->services().repository->setting(settings_keys::onboardingVersion), QStringLiteral("0"));
        OnboardingGate* gate = openedGate();
        ASSERT_NE(gate, nullptr);
        EXPECT_TRUE(gate->isShowingOnboarding());
        bootstrap_.reset();
    }
    // With a PIN the lock comes first and nothing below it is built.
    {
        // The hash goes straight into the store that the next start reads. Its ledger still says
        // "0", so without the lock the welcome would show again.
        store_->setValue(secure_store_keys::pinHash, testing::await(PinHasher::hashAsync(QStringLiteral("2468"))));
        start();
        ASSERT_NE(bootstrap_->app(), nullptr);
        ASSERT_TRUE(
            testing::waitUntil([&] { return bootstrap_->app()->lockGate()->phase() == AppLockGate::Phase::locked; }));
        // Searches the whole widget tree, because a gate that was built but hidden behind the lock
        // would be wrong as well.
        EXPECT_EQ(bootstrap_->findChild<OnboardingGate*>(), nullptr);
        bootstrap_.reset();
    }
}

TEST_F(BootstrapTest, AnExistingLedgerWithoutTheKeyGoesStraightToTheMainFrame) {
    // Leaves a ledger file without the first-run key. The start treats an existing file as already
    // in use and answers "1", where a new file gets "0".
    AppDatabase::open(documents_.path())->close();
    start();
    EXPECT_EQ(bootstrap_->services().repository->setting(settings_keys::onboardingVersion), QStringLiteral("1"));
    OnboardingGate* gate = openedGate();
    ASSERT_NE(gate, nullptr);
    EXPECT_FALSE(gate->isShowingOnboarding());
    EXPECT_NE(dynamic_cast<testing::PlaceholderFrame*>(gate->mainFrame()), nullptr);
}

// Another connection holds the write lock as the application starts (a
// restore in another window, device sync's apply): the start waits for none
// of its own writes; the seed and the first-run key land afterwards, in that
// order, and the gate decides on the key meanwhile.
TEST_F(BootstrapTest, StartingWhileAnotherConnectionWritesQueuesItsOwnWritesInOrder) {
    {
        // A ledger without its seed and key, whose device has its name (the
        // sync controller's start stores one otherwise).
        const std::unique_ptr<AppDatabase> database = AppDatabase::open(documents_.path());
        // With a name already stored, the sync controller has nothing of its own to write, so the
        // count of queued writes below holds only the seed and the key.
        ASSERT_TRUE(SyncPeerStore(*database).setLocalDeviceName(QStringLiteral("Desk")));
    }
    // Taken before the start and released by hand below, so the bootstrap's writes cannot land in
    // between.
    testing::HeldWriteLock lock(documents_.path());
    start();
    ASSERT_EQ(bootstrap_->phase(), FenmorBootstrap::Phase::running);
    const FinanceRepository& repository = *bootstrap_->services().repository;
    // Two writes wait, the seed and the first-run key, and the start has still reached its running
    // phase.
    EXPECT_EQ(repository.queuedWrites(), 2) << "the start did not wait for the lock";
    // The repository already answers with the value that is waiting, although the file does not
    // have it yet. The gate relies on this to choose its first screen.
    EXPECT_EQ(repository.setting(settings_keys::onboardingVersion), QStringLiteral("1"));

    // Read past the repository, from the file.
    const auto wallets = [&] { return sql::scalarInt(lock.connection(), "SELECT COUNT(*) FROM wallets"); };
    // Nothing has reached the file: the seeded wallet is still in the queue.
    EXPECT_EQ(wallets(), 0);
    lock.end();
    // The writer thread goes on once the lock is free, so the queue empties at its own pace and
    // has to be waited for.
    ASSERT_TRUE(testing::waitUntil([&] { return repository.queuedWrites() == 0; }));
    EXPECT_EQ(wallets(), 1);
    // The seed's settings rows come before the key's: a new row takes the
    // next row number.
    EXPECT_EQ(sql::scalarText(lock.connection(),
                              "SELECT group_concat(key, ',') FROM (SELECT key FROM settings WHERE key IN"
                              " ('default_wallet', 'onboarding_version') ORDER BY rowid)"),
              QStringLiteral("default_wallet,onboarding_version"));
    EXPECT_EQ(sql::scalarText(lock.connection(), "SELECT value FROM settings WHERE key = 'onboarding_version'"),
              QStringLiteral("1"));

    OnboardingGate* gate = openedGate();
    ASSERT_NE(gate, nullptr);
    EXPECT_FALSE(gate->isShowingOnboarding());
}

TEST_F(BootstrapTest, AnUnreadableLedgerShowsItsErrorAndOpensNothingElse) {
    QFile garbage(documents_.file(QStringLiteral("fenmor.sqlite")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // A page full of the letter x has no SQLite header, so the file opens but cannot be read as a
    // database.
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();

    FenmorBootstrap& bootstrap = start();
    ASSERT_EQ(bootstrap.phase(), FenmorBootstrap::Phase::failed);
    // U+2068 and U+2069 isolate the path's text direction, so its slashes and name keep their
    // order inside an Arabic sentence. Only the beginning is compared here, as more text may
    // follow the message.
    EXPECT_TRUE(bootstrap.failureText().startsWith(AppLocalizationsEn().startupLedgerDamaged(
        QChar(0x2068) + documents_.file(QStringLiteral("fenmor.sqlite")) + QChar(0x2069))))
        << bootstrap.failureText().toStdString();
    auto* label = bootstrap.findChild<QLabel*>(QStringLiteral("startup-failure-text"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), bootstrap.failureText());
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(bootstrap.app(), nullptr);
    // The attempt to open is the only entry: neither a repository nor a log was made, so nothing
    // was there to close.
    EXPECT_EQ(journal_, QStringList{"database opened"});
    EXPECT_EQ(bootstrap.services().repository, nullptr);
}

TEST_F(BootstrapTest, ALedgerThatCannotBeOpenedSaysWhyWithItsPathInTheUsersLanguage) {
    const QString path = documents_.file(QStringLiteral("fenmor.sqlite"));
    struct Case {
        StorageFailure failure;
        const char* language;
        QString expected;
    };
    const AppLocalizationsEn en;
    const AppLocalizationsAr ar;
    const QString isolated = QChar(0x2068) + path + QChar(0x2069);
    // Every kind of failure gets the same technical detail about a full disk below, so a message
    // chosen from that text instead of the kind would fail four of the five rows.
    const Case cases[] = {
        {StorageFailure::diskFull, "en", en.startupLedgerDiskFull(isolated)},
        {StorageFailure::readOnly, "en", en.startupLedgerReadOnly(isolated)},
        {StorageFailure::noPermission, "ar", ar.startupLedgerNoPermission(isolated)},
        {StorageFailure::ioError, "ar", ar.startupLedgerIoError(isolated)},
        {StorageFailure::folderMissing, "ar", ar.startupLedgerFolderMissing(isolated)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.failure));
        services_->openFailure.emplace(c.failure, path, QStringLiteral("database or disk is full"));
        // The services are shared by the rows, so the count is compared with its value before this
        // start.
        const int cleanups = services_->workFolderCleanups;
        auto options = this->options();
        options.app.platformLocale = [language = QString::fromLatin1(c.language)] { return QLocale(language); };
        FenmorBootstrap& bootstrap = start(std::move(options));
        ASSERT_EQ(bootstrap.phase(), FenmorBootstrap::Phase::failed);
        // What a crashed run left goes even when the ledger does not open.
        EXPECT_EQ(services_->workFolderCleanups, cleanups + 1);
        const QString text = bootstrap.failureText();
        EXPECT_TRUE(text.startsWith(c.expected)) << text.toStdString();
        // The page ends with the error's own text, which keeps the technical detail under the
        // translated sentence.
        EXPECT_TRUE(text.endsWith(services_->openFailure->text())) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("is damaged"))) << text.toStdString();
        bootstrap_.reset();
    }
    // A failed start makes its language the active one for the whole process. This puts English
    // back for the tests that follow.
    AppLocalizations::setActive(QLocale(QStringLiteral("en")));
}

// The failure page speaks the language a normal start would have shown: the
// one stored in the ledger when it can still be read, else the platform's;
// and an Arabic page reads right to left.
TEST_F(BootstrapTest, TheFailurePageFollowsTheStoredLanguageElseThePlatformsAndReadsRightToLeftInArabic) {
    const QString path = documents_.file(QStringLiteral("fenmor.sqlite"));
    const QString isolated = QChar(0x2068) + path + QChar(0x2069);
    const AppLocalizationsEn en;
    const AppLocalizationsAr ar;
    struct Case {
        const char* name;
        std::optional<QString> stored;  // none: no ledger file to read
        QLocale::Language platform;
        bool arabic;
    };
    // A stored language wins over the platform's, but "system" hands the choice back to it.
    // Without a file only the platform is left to ask.
    const Case cases[] = {
        {"no ledger, an Arabic system", std::nullopt, QLocale::Arabic, true},
        {"no ledger, an English system", std::nullopt, QLocale::English, false},
        {"Arabic stored on an English system", QStringLiteral("ar"), QLocale::English, true},
        {"English stored on an Arabic system", QStringLiteral("en"), QLocale::Arabic, false},
        {"the system's language stored on an Arabic system", QStringLiteral("system"), QLocale::Arabic, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous row's ledger, whose stored language would otherwise decide this row
        // too.
        QFile::remove(path);
        if (c.stored) {
            const std::unique_ptr<AppDatabase> ledger = AppDatabase::open(documents_.path());
            // Written directly to the database, without a repository, so the file holds this
            // setting but no seed from a start.
            writeSetting(*ledger, settings_keys::language, *c.stored);
            ledger->close();
        }
        // Opened, the file turns out not to take the start's writes.
        services_->openFailure.emplace(StorageFailure::readOnly, path,
                                       QStringLiteral("attempt to write a readonly database"));
        auto options = this->options();
        options.app.platformLocale = [language = c.platform] { return QLocale(language); };
        // The ordered failure takes the place of the normal open, so the stored language can only
        // come from a separate look at the file.
        FenmorBootstrap& bootstrap = start(std::move(options));
        ASSERT_EQ(bootstrap.phase(), FenmorBootstrap::Phase::failed);
        const QString expected = c.arabic ? ar.startupLedgerReadOnly(isolated) : en.startupLedgerReadOnly(isolated);
        EXPECT_TRUE(bootstrap.failureText().startsWith(expected)) << bootstrap.failureText().toStdString();
        auto* label = bootstrap.findChild<QLabel*>(QStringLiteral("startup-failure-text"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->layoutDirection(), c.arabic ? Qt::RightToLeft : Qt::LeftToRight);
        // The label and the application are checked separately, since a page could turn its own
        // text round and leave the rest of the window as it was.
        EXPECT_EQ(QGuiApplication::layoutDirection(), c.arabic ? Qt::RightToLeft : Qt::LeftToRight);
        bootstrap_.reset();
    }
}

// The clean-up of what a killed restore left in the attachments folder hears
// whether this start holds the ledger alone (main.cpp's single-instance guard).
TEST_F(BootstrapTest, TheCleanUpHearsWhetherTheLedgerIsHeldAlone) {
    // Both values are tried, so an answer that is fixed either way fails one of the rounds.
    for (const bool heldAlone : {false, true}) {
        SCOPED_TRACE(heldAlone);
        auto options = this->options();
        options.ledgerHeldAlone = heldAlone;
        start(std::move(options));
        EXPECT_EQ(services_->cleanedHeldAlone, heldAlone);
        bootstrap_.reset();
    }
}

// The start-up with a keyring that takes the call and never answers: the
// window leaves its progress circle for the page that says so once the limit
// has passed, never for the application; Try again, answered, opens it.
TEST_F(BootstrapTest, AKeyringThatNeverAnswersShowsItsPageAfterTheLimitAndARetryOpens) {
    // Made before the start, so that the limit for the keyring's answer is measured on this clock
    // and no real time has to pass.
    testing::ManualTime time;
    store_->setSilent(true);
    FenmorBootstrap& bootstrap = start();
    // The services are up although the lock has no answer yet: the keyring holds back the gate,
    // not the start-up.
    ASSERT_EQ(bootstrap.phase(), FenmorBootstrap::Phase::running);
    AppLockGate* gate = bootstrap.app()->lockGate();
    settle();
    EXPECT_EQ(gate->phase(), AppLockGate::Phase::loading);
    // Moves exactly to the limit, where the gate must give up waiting and say so.
    time.advance(TimedSecureStore::kAnswerLimit);
    ASSERT_EQ(gate->phase(), AppLockGate::Phase::storeUnavailable);
    // Without an answer nobody knows whether a PIN is set, so nothing may be built below the lock.
    EXPECT_EQ(gate->child(), nullptr);
    EXPECT_TRUE(gate->retryButton()->isVisible());

    store_->setSilent(false);
    gate->retryButton()->click();
    // openedGate() waits for the second request to be answered and then finds the gate below the
    // lock.
    EXPECT_NE(openedGate(), nullptr);
}

// A start with a PIN set on an existing ledger, and a keyring that cannot
// give the PIN (locked, refused, absent, no answer): the
// window shows the keyring page and nothing of the ledger, also after the
// limit for an answer has passed.
TEST_F(BootstrapTest, WithAPinSetAKeyringThatCannotGiveItNeverShowsTheLedger) {
    // An existing ledger would go straight to the main frame if the lock let it through, so a
    // wrong answer would be plain to see.
    AppDatabase::open(documents_.path())->close();
    struct Case {
        const char* name;
        std::function<void(InMemorySecureStore&)> put;
    };
    const std::vector<Case> cases = {
        {"locked", [](InMemorySecureStore& s) { s.setLocked(true); }},
        {"refused", [](InMemorySecureStore& s) { s.setRefusing(true); }},
        {"absent", [](InMemorySecureStore& s) { s.setAbsent(true); }},
        {"no answer", [](InMemorySecureStore& s) { s.setSilent(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ManualTime time;
        // Each row gets a new store, because the faults stay set on the one they were given to.
        store_ = std::make_shared<InMemorySecureStore>();
        // The PIN is stored while the keyring still works; the fault is put on only afterwards.
        testing::await(testing::securityOver(store_).setPin(QStringLiteral("2468")));
        c.put(*store_);
        FenmorBootstrap& bootstrap = start();
        ASSERT_EQ(bootstrap.phase(), FenmorBootstrap::Phase::running);
        settle();
        // For the silent keyring this ends the wait. For the others it shows that the limit,
        // passing later, does not replace the page with the ledger.
        time.advance(TimedSecureStore::kAnswerLimit);
        settle();
        AppLockGate* gate = bootstrap.app()->lockGate();
        EXPECT_EQ(gate->phase(), AppLockGate::Phase::storeUnavailable);
        EXPECT_TRUE(gate->retryButton()->isVisible());
        // Neither the gate nor the main frame may exist, even hidden, while the PIN is unknown.
        EXPECT_EQ(bootstrap.findChild<OnboardingGate*>(), nullptr);
        EXPECT_EQ(bootstrap.findChild<QWidget*>(QStringLiteral("main-frame")), nullptr);
        bootstrap_.reset();
    }
}

// The real places, opened by the real start-up: each failure page says what
// happened with the ledger's path and what to do, in the user's language,
// where SQLite's own words ("attempt to write a readonly database", "unable to
// open database file") came before.
TEST_F(BootstrapTest, AReadOnlyLedgerADanglingDocumentsLinkAndAnUnwritableHomeSayWhatHappened) {
    const AppLocalizationsEn en;
    const AppLocalizationsAr ar;
    struct Case {
        const char* name;
        testing::UnusablePlace place;
        const char* language;
        // A pointer to the message's method, so that one row can name the reason and the text
        // still comes from the English or the Arabic object.
        QString (AppLocalizations::*reason)(const QString&) const;
    };
    const Case cases[] = {
        {"read-only ledger file", testing::UnusablePlace::readOnlyFile, "en", &AppLocalizations::startupLedgerReadOnly},
        {"read-only ledger file", testing::UnusablePlace::readOnlyFile, "ar", &AppLocalizations::startupLedgerReadOnly},
        {"documents link that points nowhere", testing::UnusablePlace::danglingLink, "en",
         &AppLocalizations::startupLedgerFolderMissing},
        {"documents link that points nowhere", testing::UnusablePlace::danglingLink, "ar",
         &AppLocalizations::startupLedgerFolderMissing},
        {"home folder that cannot be written", testing::UnusablePlace::unwritableHome, "en",
         &AppLocalizations::startupLedgerNoPermission},
        {"home folder that cannot be written", testing::UnusablePlace::unwritableHome, "ar",
         &AppLocalizations::startupLedgerNoPermission},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.language);
        // A folder for this row alone. It is removed at the end of the round, after the bootstrap
        // has been reset.
        testing::TempFolder root;
        auto options = this->options();
        options.app.platformLocale = [language = QString::fromLatin1(c.language)] { return QLocale(language); };
        // Returns the path to use as the documents folder; the message has to name the ledger
        // inside that path, as it was given.
        options.folders.documents = testing::makeUnusablePlace(c.place, root.path());
        const QString isolated =
            QChar(0x2068) + QDir(options.folders.documents).filePath(QStringLiteral("fenmor.sqlite")) + QChar(0x2069);
        const AppLocalizations& texts = QString::fromLatin1(c.language) == QLatin1String("ar")
                                            ? static_cast<const AppLocalizations&>(ar)
                                            : static_cast<const AppLocalizations&>(en);
        // File permissions do not stop the superuser, so a test run as root would open these
        // places without an error. The flag makes the pool thread give up that right for the open.
        services_->openAsOrdinaryUser = true;
        start(std::move(options));
        // start() has already waited for the open, so the flag has done its work.
        services_->openAsOrdinaryUser = false;
        ASSERT_EQ(bootstrap_->phase(), FenmorBootstrap::Phase::failed) << bootstrap_->failureText().toStdString();
        EXPECT_TRUE(bootstrap_->failureText().startsWith((texts.*c.reason)(isolated)))
            << bootstrap_->failureText().toStdString();
        bootstrap_.reset();
    }
    // The last row ran in Arabic, and the active language belongs to the process, not to the test.
    AppLocalizations::setActive(QLocale(QStringLiteral("en")));
}

// A save that meets a full disk while the application runs names the ledger
// file and what to do; once the ledger is closed, nothing names a file.
TEST_F(BootstrapTest, ASaveOnAFullDiskNamesTheLedgerFileWhileItIsOpen) {
    FenmorBootstrap& bootstrap = start();
    ASSERT_EQ(bootstrap.phase(), FenmorBootstrap::Phase::running);
    FinanceRepository& repository = *services_->repository;
    SQLite::Database& connection = repository.database().connection();
    // No page more than the file has: the next write that needs one finds the disk full.
    connection.exec("PRAGMA max_page_count = " + std::to_string(*sql::scalarInt(connection, "PRAGMA page_count")));
    // Keeps the exception itself, so that the same failure can be put into words in two languages
    // and once more after the ledger is closed.
    std::exception_ptr failure;
    try {
        // 200,000 characters need at least four pages even at SQLite's largest page size of 65,536
        // bytes, so the write has to ask for more room.
        repository.setSetting(QStringLiteral("note"), QString(200000, QLatin1Char('x')));
    } catch (...) {
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure) << "written";
    const QString isolated = QChar(0x2068) + documents_.file(QStringLiteral("fenmor.sqlite")) + QChar(0x2069);
    EXPECT_EQ(localizedUiError(AppLocalizationsEn(), failure), AppLocalizationsEn().errorLedgerDiskFullAt(isolated));
    EXPECT_EQ(localizedUiError(AppLocalizationsAr(), failure), AppLocalizationsAr().errorLedgerDiskFullAt(isolated));
    bootstrap_.reset();
    // The same exception now gives the text without a path. The file's name therefore comes from
    // the ledger open at that moment, not from the exception.
    EXPECT_EQ(localizedUiError(AppLocalizationsEn(), failure), AppLocalizationsEn().errorDiskFull());
}

TEST_F(BootstrapTest, AFailingSyncControllerShowsItsTextAndReleasesWhatWasOpenedInReverse) {
    services_->failSync = true;
    FenmorBootstrap& bootstrap = start();
    ASSERT_EQ(bootstrap.phase(), FenmorBootstrap::Phase::failed);
    EXPECT_EQ(bootstrap.failureText(), QStringLiteral("Bad state: Sync hub could not start"));
    EXPECT_EQ(bootstrap.app(), nullptr) << "the main frame is never shown";
    // The controller was created before its start failed, so it is closed as well. Notifications
    // never appear because they come after sync in the start-up.
    EXPECT_EQ(journal_, (QStringList{"database opened", "repository created", "event log opened", "sync created",
                                     "sync initialized", "sync closed", "event log closed", "repository closed"}));
    EXPECT_FALSE(services_->reporterAtLogClose);
    EXPECT_EQ(CrashReporter::installed(), nullptr);

    journal_.clear();
    // The failed start has already released everything, so destroying the bootstrap must find
    // nothing left to close.
    bootstrap_.reset();
    EXPECT_TRUE(journal_.isEmpty()) << "nothing is closed twice";
}

TEST_F(BootstrapTest, FailuresCaughtBeforeTheReporterAreRecordedAfterTheStartEvents) {
    // With no reporter installed yet, these two codes can only be queued.
    captureUnhandled(DiagnosticEventCode::uiFrameworkError);
    captureUnhandled(DiagnosticEventCode::uncaughtAsyncError);
    start();
    ASSERT_EQ(bootstrap_->phase(), FenmorBootstrap::Phase::running);
    EXPECT_EQ(loggedCodes(), (QList<DiagnosticEventCode>{
                                 DiagnosticEventCode::appStarted, DiagnosticEventCode::databaseOpened,
                                 DiagnosticEventCode::uiFrameworkError, DiagnosticEventCode::uncaughtAsyncError}));
    // Queued no more: a later failure goes straight to the log.
    captureUnhandled(DiagnosticEventCode::uiFrameworkError);
    // The count stays at 4: two start events and the two replayed codes. The repeated code is held
    // back by the log's own rule against duplicates.
    EXPECT_EQ(loggedCodes().size(), 4) << "an error already recorded within a minute is not stored again";
}

TEST_F(BootstrapTest, OptionalServicesThatFailLeaveTheApplicationRunning) {
    struct Row {
        const char* name;
        bool failConstruction;
        bool failInit;
        bool published;
    };
    // A service that fails while starting stays published, and a refresh is still planned for it.
    // One that cannot be built is published as null and gets no refresh. Both failures are logged.
    for (const Row& row : {Row{"initialization", false, true, true}, Row{"construction", true, false, false}}) {
        SCOPED_TRACE(row.name);
        services_->failNotificationConstruction = row.failConstruction;
        services_->failNotificationInit = row.failInit;
        // Cleared because a failed construction never reaches the line that would set it, and the
        // old pointer would dangle.
        services_->notifications = nullptr;
        testing::TempFolder documents;
        auto options = this->options();
        options.folders.documents = documents.path();
        start(std::move(options));
        ASSERT_EQ(bootstrap_->phase(), FenmorBootstrap::Phase::running);
        EXPECT_EQ(bootstrap_->services().notifications != nullptr, row.published);
        EXPECT_TRUE(loggedCodes().contains(DiagnosticEventCode::notificationFailed));
        EXPECT_EQ(bootstrap_->isRefreshPending(), row.published);
        bootstrap_.reset();
    }

    // A diagnostics folder that cannot be created: no log, a reporter without one.
    QFile blocker(support_.file(QStringLiteral("blocked")));
    // An ordinary file with the folder's name: a folder cannot be created where a file already is.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The notification service works again from here, so the missing log is the only fault in this
    // start.
    services_->failNotificationConstruction = false;
    services_->failNotificationInit = false;
    testing::TempFolder documents;
    auto options = this->options();
    options.folders = {documents.path(), support_.file(QStringLiteral("blocked"))};
    start(std::move(options));
    ASSERT_EQ(bootstrap_->phase(), FenmorBootstrap::Phase::running);
    EXPECT_EQ(bootstrap_->services().eventLog, nullptr);
    // The reporter is installed even so, which means that code reporting an error does not have to
    // ask whether there is a log.
    ASSERT_NE(CrashReporter::installed(), nullptr);
    EXPECT_EQ(CrashReporter::installed()->log(), nullptr);
}

TEST_F(BootstrapTest, NotificationRefreshRunsOnceAfterTheLastOfABurst) {
    using namespace std::chrono_literals;
    seedLedger();
    testing::ManualTime time;  // the refresh delay is 200 ms (options())
    FenmorBootstrap& bootstrap = start();
    FakeNotifications* notifications = services_->notifications;
    ASSERT_NE(notifications, nullptr);
    EXPECT_EQ(notifications->debtRefreshes, 1) << "the service's own first refresh";
    EXPECT_EQ(notifications->syncRefreshes, 1) << "the sync alerts beside it, at the end of the start-up";
    EXPECT_FALSE(bootstrap.isRefreshPending());
    // Longer than the 200 ms delay, so a refresh planned by mistake at the start would show here.
    time.advance(300ms);
    ASSERT_EQ(notifications->debtRefreshes, 1) << "nothing changed since it began: the start runs it once";

    FinanceRepository& repository = *services_->repository;
    // Ten changes at 20 ms steps last as long as the delay itself. A timer that did not begin
    // again with each change would have fired by the end of the loop.
    for (int i = 0; i < 10; ++i) {
        repository.setSetting(settings_keys::savedTags, QString::number(i));
        time.advance(20ms);
    }
    EXPECT_EQ(notifications->debtRefreshes, 1) << "nothing runs while the changes keep coming";
    // The loop ended 20 ms after the last change, so this step brings it to 199 ms and the next
    // one to exactly 200.
    time.advance(179ms);
    EXPECT_EQ(notifications->debtRefreshes, 1) << "the delay counts from the last change";
    time.advance(1ms);
    ASSERT_EQ(notifications->debtRefreshes, 2);
    // Another full delay passes without a change, so one burst must not lead to a second refresh.
    time.advance(300ms);
    EXPECT_EQ(notifications->debtRefreshes, 2);
    EXPECT_EQ(notifications->syncRefreshes, 2);

    // The sync controller's changes and a return to the foreground count too;
    // the window's first activation is no return.
    emit services_->sync->changed();
    time.advance(200ms);
    ASSERT_EQ(notifications->debtRefreshes, 3);
    bootstrap.didChangeAppLifecycleState(ui::AppLifecycleState::resumed);
    EXPECT_FALSE(bootstrap.isRefreshPending()) << "the first activation";
    // Losing the focus and being hidden both make the next resume a return. Each round waits out
    // its own delay, which takes the count from 3 to 5.
    for (const auto away : {ui::AppLifecycleState::inactive, ui::AppLifecycleState::hidden}) {
        bootstrap.didChangeAppLifecycleState(away);
        bootstrap.didChangeAppLifecycleState(ui::AppLifecycleState::resumed);
        EXPECT_TRUE(bootstrap.isRefreshPending());
        time.advance(200ms);
    }
    ASSERT_EQ(notifications->debtRefreshes, 5);
}

TEST_F(BootstrapTest, AWriteAfterTheFirstRefreshBeganRunsOneMoreAfterTheDelay) {
    using namespace std::chrono_literals;
    seedLedger();
    testing::ManualTime time;
    // Set before the start, because the fake is built and started during it.
    services_->writeAtNotificationStart = true;
    FenmorBootstrap& bootstrap = start();
    FakeNotifications* notifications = services_->notifications;
    ASSERT_NE(notifications, nullptr);
    EXPECT_EQ(notifications->debtRefreshes, 1);
    // The quiet start in the test before had nothing pending at this point; the write during the
    // first refresh makes the difference.
    EXPECT_TRUE(bootstrap.isRefreshPending());
    time.advance(199ms);
    EXPECT_EQ(notifications->debtRefreshes, 1) << "not before the delay";
    time.advance(1ms);
    EXPECT_EQ(notifications->debtRefreshes, 2);
    // With a refresh already planned, the start leaves the sync alerts to it instead of running
    // them twice.
    EXPECT_EQ(notifications->syncRefreshes, 1) << "the sync alerts run with that refresh, once";
}

TEST_F(BootstrapTest, AFailingRefreshIsRecordedAndNothingElse) {
    testing::ManualTime time;
    services_->failRefresh = true;
    FenmorBootstrap& bootstrap = start();
    FakeNotifications* notifications = services_->notifications;
    services_->repository->setSetting(settings_keys::savedTags, QStringLiteral("a change"));
    time.advance(std::chrono::milliseconds(200));
    // One from the start and one after the change. The second threw, but was counted first.
    ASSERT_EQ(notifications->debtRefreshes, 2);
    EXPECT_EQ(notifications->syncRefreshes, 2) << "the other pass still runs";
    // The failure goes to the event log and must not reach the phase or the user.
    EXPECT_TRUE(loggedCodes().contains(DiagnosticEventCode::notificationFailed));
    EXPECT_EQ(bootstrap.phase(), FenmorBootstrap::Phase::running);
}

// What another program commits to the open ledger reaches the running
// application on the watch's next tick, and on a return to the foreground.
TEST_F(BootstrapTest, AnotherProgramsCommitToTheOpenLedgerIsNoticed) {
    seedLedger();
    testing::ManualTime time;
    FenmorBootstrap& bootstrap = start();
    ASSERT_EQ(bootstrap.phase(), FenmorBootstrap::Phase::running);
    const FinanceRepository& repository = *bootstrap.services().repository;
    // The id of the wallet that seedLedger() created, used to pick its balance out of the list.
    const QString cash = repository.setting(settings_keys::defaultWallet).value_or(QString());
    const auto cashShown = [&] {
        for (const WalletBalance& balance : repository.walletBalances()) {
            if (balance.wallet.id == cash) return balance.balance;
        }
        // A value no check expects, so a missing wallet cannot pass for a balance of 0.
        return qint64(-1);
    };
    const auto editedElsewhere = [&] {
        SQLite::Database other(QDir(documents_.path()).filePath(QStringLiteral("fenmor.sqlite")).toStdString(),
                               SQLite::OPEN_READWRITE);
        // Start-up's own writes land on the writer thread: another program
        // waits for the lock as any careful one would.
        other.setBusyTimeout(10000);
        // Writes a total of 5000 with no entry behind it. The check after the commit recomputes
        // the totals, so a return to 0 proves that the foreign change was noticed.
        other.exec("INSERT OR REPLACE INTO ledger_wallet_totals (wallet_id, total, postings) VALUES ('" +
                   cash.toStdString() + "', 5000, 1)");
    };
    ASSERT_EQ(cashShown(), 0);

    editedElsewhere();
    ASSERT_EQ(cashShown(), 5000) << "the edit is what the totals say until the watch looks";
    // Taken before the tick: a higher number later shows that the pages were told, not just that
    // the file was mended.
    int before = repository.revision();
    time.advance(LedgerFileWatch::interval);
    // The mended totals are in the file before the check's report reaches
    // this thread and the pages are told: wait for both.
    EXPECT_TRUE(testing::waitUntil([&] { return cashShown() == 0; }, std::chrono::seconds(20)));
    EXPECT_TRUE(testing::waitUntil([&] { return repository.revision() > before; }, std::chrono::seconds(20)));

    editedElsewhere();
    // Read again after the second edit, so that the rise from the first round does not count for
    // this one.
    before = repository.revision();
    // A return to the foreground, not the window's first activation.
    bootstrap.didChangeAppLifecycleState(ui::AppLifecycleState::hidden);
    // The time is not moved in this round, so the return alone has to set off the check.
    bootstrap.didChangeAppLifecycleState(ui::AppLifecycleState::resumed);
    EXPECT_TRUE(testing::waitUntil([&] { return cashShown() == 0; }, std::chrono::seconds(20)));
    // A limit in real time, because the check works on another thread that the manual clock does
    // not drive.
    EXPECT_TRUE(testing::waitUntil([&] { return repository.revision() > before; }, std::chrono::seconds(20)));
}

TEST_F(BootstrapTest, TheLifecycleReachesSync) {
    seedLedger();
    testing::ManualTime time;
    FenmorBootstrap& bootstrap = start();
    // Lets a refresh left over from the start run out, so that the pending one seen at the end
    // belongs to the resume.
    time.advance(std::chrono::milliseconds(200));
    ASSERT_FALSE(bootstrap.isRefreshPending());
    journal_.clear();

    bootstrap.didChangeAppLifecycleState(ui::AppLifecycleState::inactive);
    EXPECT_TRUE(journal_.isEmpty()) << "another window taking the focus does not pause sync";
    EXPECT_FALSE(bootstrap.isRefreshPending());
    for (const auto state :
         {ui::AppLifecycleState::hidden, ui::AppLifecycleState::paused, ui::AppLifecycleState::detached}) {
        bootstrap.didChangeAppLifecycleState(state);
    }
    // Sync hears of each of the three states and is not spared repeats, so pausing it again must
    // do no harm.
    EXPECT_EQ(journal_, (QStringList{"sync paused", "sync paused", "sync paused"}));
    bootstrap.didChangeAppLifecycleState(ui::AppLifecycleState::resumed);
    // Only the last entry is compared; what matters is that the resume arrives after the pauses.
    EXPECT_EQ(journal_.last(), QStringLiteral("sync resumed"));
    EXPECT_TRUE(bootstrap.isRefreshPending());
}

}  // namespace
}  // namespace fenmor
