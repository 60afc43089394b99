#pragma once
// The start-up view: opens the services in a fixed order while a progress
// indicator shows, replaces the application with a plain error screen when a
// required service fails, then places the root application inside the
// providers' scope. It follows the application's lifecycle and the ledger's
// changes for the sync controller and the notification refresh, and closes
// the services in a fixed order when it goes.
//
// Start-up, in this order:
//   1. open the ledger database on the pool (the progress indicator turns
//      meanwhile), then create the repository on it, seed a new ledger
//   2. write `onboarding_version` when absent: "0" for a new file, else "1"
//   3. open the diagnostic log (optional) and record appStarted, databaseOpened
//      and, after an upgrade, databaseMigrated
//   4. install the crash reporter, which replays the failures caught so far
//   5. create and initialize the sync controller
//   6. create and initialize the notification service (optional: a failure
//      records notificationFailed, and a constructed service is kept); its
//      first refresh reads the ledger on a worker
//   7. publish the services and show the application
//   8. with a notification service: refresh it 350 ms after the last change
//      of the ledger or the sync controller and a return to the foreground;
//      at the end of the start-up only when the ledger changed since its
//      first refresh began (the sync alerts run then in any case)
//   9. watch the ledger file for another program's commits (every 1.5 s and
//      at each return to the foreground; ledger_file_watch.h)
// The database, the repository and the sync controller are required; a
// failure of any of them releases, in reverse order, everything opened so far
// and shows its text in the language a normal start would have shown (the
// ledger's stored language when the file can still be read, else the
// platform's), right to left in Arabic.
//
// Shutdown, in this order (after waiting for a ledger still opening on the
// pool and closing it): the application's widgets, the lifecycle, the
// crash reporter, the watch of the ledger file, the refresh timer, the change
// subscription, the listener on
// the sync controller, the notification service, the tutorial controller, the
// sync controller, the diagnostic log, and last the repository with its
// database. It runs when the top-level window closes, while the event loop is
// still running, and at the latest when the view is destroyed.

#include <QFuture>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <optional>

#include "frame_services/ui_thread/ui_timer.h"
#include "ui/app_services.h"
#include "ui/fenmor_app.h"
#include "ui/kit/app_lifecycle.h"

class QStackedLayout;

namespace fenmor {

class AppDatabase;
class CrashReporter;
class DiagnosticEventLog;
class FinanceRepository;
class LedgerFileWatch;
class NotificationService;
class ProviderScope;
class SyncController;
class TutorialController;

// Where the ledger and the diagnostic log live.
struct AppFolders {
    QString documents;           // the ledger database "fenmor.sqlite"
    QString applicationSupport;  // the diagnostic log

    // The user's documents folder and the application-data folder of the
    // company and product the host named.
    static AppFolders standard();
};

// How the start-up opens and releases each service. Tests substitute fakes;
// the default opens the real ones.
class StartupServices {
public:
    virtual ~StartupServices() = default;
    // Removes the work folders that an export or a restore of a run that
    // ended without cleaning up (a crash) left in the temporary folder and,
    // for a restore's attachments, in the ledger's attachments folder (those
    // of any age when `ledgerHeldAlone`).
    virtual void removeAbandonedWorkFolders(const QString& documentsFolder, bool ledgerHeldAlone);
    virtual std::unique_ptr<AppDatabase> openDatabase(const QString& documentsFolder);
    virtual std::unique_ptr<FinanceRepository> createRepository(std::unique_ptr<AppDatabase> database);
    virtual std::unique_ptr<DiagnosticEventLog> openEventLog(const QString& applicationSupportFolder);
    virtual std::unique_ptr<SyncController> createSyncController(FinanceRepository& repository,
                                                                 DiagnosticEventLog* eventLog);
    virtual std::unique_ptr<NotificationService> createNotificationService(FinanceRepository& repository,
                                                                           DiagnosticEventLog* eventLog);
    virtual void closeEventLog(DiagnosticEventLog& eventLog);
    // Closes the repository; the ledger connection's own close (the copy of
    // what is left of its log into the file, syncs of the disk) may still
    // run on a thread of its own until the future is done.
    virtual std::future<void> closeRepository(FinanceRepository& repository);
};

struct BootstrapOptions {
    AppFolders folders;
    // The real services when empty.
    std::shared_ptr<StartupServices> services;
    // Whether this process holds the ledger's single-instance guard, so that
    // no other Fenmor has the ledger open.
    bool ledgerHeldAlone = false;
    // How the root application is built once the services are up.
    FenmorAppOptions app;
    // The top-level window: its lifecycle reaches the services, and closing
    // it shuts them down first. None in tests that drive the lifecycle by hand.
    QWidget* window = nullptr;
    std::chrono::milliseconds notificationRefreshDelay{350};
};

class FenmorBootstrap : public QWidget {
    Q_OBJECT
public:
    enum class Phase { opening, failed, running, closed };

    // Starts the start-up on the next turn of the event loop, so that the
    // progress indicator shows first.
    explicit FenmorBootstrap(BootstrapOptions options, QWidget* parent = nullptr);
    ~FenmorBootstrap() override;

    Phase phase() const { return phase_; }
    // The failure's own text in the failed phase.
    const QString& failureText() const { return failureText_; }
    // The published services (all null before publishing and after shutdown).
    const AppServices& services() const { return services_; }
    // The root application while running, else null.
    FenmorApp* app() const { return app_; }
    ProviderScope* scope() const;
    // Whether a notification refresh is waiting for its timer.
    bool isRefreshPending() const { return refreshTimer_.isActive(); }
    // Whether notification work is left: a refresh waiting for its timer or
    // one whose read is still under way.
    bool isNotificationWorkPending() const;

    // Starts the start-up now if it has not started (tests): the ledger
    // opens on the pool, the rest follows through the event loop.
    void openNow();
    // Removes the application and closes the services in the shutdown
    // order. Runs once; later calls do nothing.
    void shutdown();

    // The lifecycle as the services see it: resumed resumes sync, looks at
    // the ledger file for another program's commits and, unless it is the
    // window's first activation, schedules a notification refresh;
    // paused, hidden and detached pause sync; inactive changes nothing.
    void didChangeAppLifecycleState(ui::AppLifecycleState state);

signals:
    void phaseChanged(fenmor::FenmorBootstrap::Phase phase);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Opening;

    void open();
    // The start-up's steps after the ledger opened.
    void openServices();
    void fail(const std::exception_ptr& failure);
    void fail(const QString& text);
    void release(Opening& opening) noexcept;
    void publish(Opening& opening);
    void scheduleNotificationRefresh();
    void runNotificationRefresh();
    void runSyncAlerts();
    void setPhase(Phase phase);

    BootstrapOptions options_;
    std::shared_ptr<StartupServices> opener_;
    QStackedLayout* stack_;
    Phase phase_ = Phase::opening;
    QString failureText_;
    bool started_ = false;
    bool removed_ = false;
    // The ledger's open on the pool, until the start-up or the shutdown takes
    // what it opened.
    std::optional<QFuture<std::unique_ptr<AppDatabase>>> ledgerOpen_;

    // Held from publishing until shutdown.
    std::unique_ptr<TutorialController> tutorial_;
    std::unique_ptr<FinanceRepository> repository_;
    std::unique_ptr<DiagnosticEventLog> eventLog_;
    std::unique_ptr<CrashReporter> crashReporter_;
    std::unique_ptr<SyncController> syncController_;
    std::unique_ptr<NotificationService> notifications_;
    std::unique_ptr<LedgerFileWatch> ledgerWatch_;
    // The ledger connection's close after a shutdown, on a thread of its own.
    std::future<void> ledgerClosing_;
    AppServices services_;
    QPointer<ProviderScope> scope_;
    QPointer<FenmorApp> app_;
    ui::AppLifecycle* lifecycle_ = nullptr;
    QMetaObject::Connection changeSubscription_;
    // Until the window first activates or leaves the foreground: that first
    // activation is no return to the foreground.
    bool awaitingFirstActivation_ = true;
    QMetaObject::Connection syncListener_;
    ui::UiTimer refreshTimer_;
};

}  // namespace fenmor
