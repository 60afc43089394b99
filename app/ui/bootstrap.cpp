#include "ui/bootstrap.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <exception>
#include <optional>

#include "core/worker.h"
#include "database/app_database.h"
#include "database/settings_table.h"
#include "database/storage_failure.h"
#include "frame_services/diagnostics/crash_reporter.h"
#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "frame_services/ledger_watch/ledger_file_watch.h"
#include "frame_services/notifications/notification_service.h"
#include "frame_services/sync/sync_controller.h"
#include "frame_services/ui_thread/when_done.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "services/backup_service.h"
#include "services/ledger_services.h"
#include "sync/sync_service.h"
#include "ui/kit/progress_ring.h"
#include "ui/providers/app_providers.h"
#include "ui/tour/tutorial_controller.h"
#include "ui/widgets/localized_ui_error.h"
#include "ui/window_title.h"

namespace fenmor {

namespace {


QString textOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// What the failure page says: for a ledger file that could not be opened or
// written while the start-up prepared it, why and what to do in the user's
// language, above the error's own text.
QString failureTextOf(const std::exception_ptr& failure, const QString& ledgerPath) {
    try {
        std::rethrow_exception(failure);
    } catch (const SQLite::Exception& error) {
        // A write of the start-up itself (seeding, the welcome's version) on
        // a file that turned out not to take it.
        const StorageFailure storage = storageFailureOf(error, nullptr, ledgerPath);
        if (storage != StorageFailure::other && storage != StorageFailure::damaged) {
            return failureTextOf(
                std::make_exception_ptr(LedgerOpenError(storage, ledgerPath, QString::fromUtf8(error.what()))),
                ledgerPath);
        }
    } catch (const LedgerOpenError& error) {
        const AppLocalizations& t = AppLocalizations::active();
        // The path keeps its own direction inside an Arabic sentence.
        const QString path = QChar(0x2068) + QDir::toNativeSeparators(error.path()) + QChar(0x2069);
        QString reason;
        switch (error.failure()) {
            case StorageFailure::damaged: reason = t.startupLedgerDamaged(path); break;
            case StorageFailure::diskFull: reason = t.startupLedgerDiskFull(path); break;
            case StorageFailure::readOnly: reason = t.startupLedgerReadOnly(path); break;
            case StorageFailure::noPermission: reason = t.startupLedgerNoPermission(path); break;
            case StorageFailure::ioError: reason = t.startupLedgerIoError(path); break;
            case StorageFailure::folderMissing: reason = t.startupLedgerFolderMissing(path); break;
            case StorageFailure::other: reason = t.startupLedgerCannotOpen(path); break;
        }
        return reason + QStringLiteral("\n\n") + error.text();
    } catch (...) {
    }
    return textOf(failure);
}

// The language stored in the ledger at `ledgerPath`, read by SQLite alone
// and only for reading; none when the file is missing, damaged or cannot be
// read.
std::optional<QString> storedLanguageOf(const QString& ledgerPath) {
    if (!QFileInfo(ledgerPath).isFile()) return std::nullopt;
    try {
        SQLite::Database ledger(QFile::encodeName(ledgerPath).toStdString(), SQLite::OPEN_READONLY);
        return readSetting(ledger, settings_keys::language);
    } catch (...) {
        return std::nullopt;
    }
}

// Runs one release step; a failing step never keeps the next from running.
template <class F>
void releaseStep(F step) noexcept {
    try {
        step();
    } catch (...) {
        captureUnhandled(DiagnosticEventCode::uncaughtAsyncError);
    }
}

// A write of the start through the repository's queue: the start goes on
// while it is written on the writer thread (behind another connection's
// write, if one holds the ledger), the pages hear of it through the change
// signal, and a failure then is one nobody handled. Refused at once (the
// repository closed), it fails the start.
void startupWrite(FinanceRepository& repository, QFuture<void> written) {
    if (written.isFinished()) {
        written.waitForFinished();
        return;
    }
    ui::whenDone(&repository, std::move(written), [](QFuture<void> done) {
        try {
            done.waitForFinished();
        } catch (...) {
            captureUnhandled(DiagnosticEventCode::uncaughtAsyncError);
        }
    });
}

}  // namespace

AppFolders AppFolders::standard() {
    return {QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)};
}

void StartupServices::removeAbandonedWorkFolders(const QString& documentsFolder, bool ledgerHeldAlone) {
    // The temporary folder is shared with every other Fenmor of the machine:
    // there a new folder always gets its grace.
    BackupService::removeAbandonedWorkFolders();
    BackupService::removeAbandonedRestoreFolders(documentsFolder, SystemClock::instance(), ledgerHeldAlone);
}

std::unique_ptr<AppDatabase> StartupServices::openDatabase(const QString& documentsFolder) {
    return AppDatabase::open(documentsFolder);
}

std::unique_ptr<FinanceRepository> StartupServices::createRepository(std::unique_ptr<AppDatabase> database) {
    // The validator, backup and integrity services over the database, handed
    // to the repository that owns the database.
    LedgerServices services = LedgerServices::over(*database);
    return std::make_unique<FinanceRepository>(std::move(database), std::move(services));
}

std::unique_ptr<DiagnosticEventLog> StartupServices::openEventLog(const QString& applicationSupportFolder) {
    return DiagnosticEventLog::open(applicationSupportFolder);
}

std::unique_ptr<SyncController> StartupServices::createSyncController(FinanceRepository& repository,
                                                                      DiagnosticEventLog* eventLog) {
    // The sync service gets the UI thread's connection here, once; every
    // other part of device sync asks the service.
    return std::make_unique<SyncController>(&repository,
                                            std::make_unique<SyncService>(repository.database(), repository), eventLog);
}

std::unique_ptr<NotificationService> StartupServices::createNotificationService(FinanceRepository& repository,
                                                                                DiagnosticEventLog* eventLog) {
    return std::make_unique<NotificationService>(&repository, eventLog, std::make_unique<SystemNotificationGateway>());
}

void StartupServices::closeEventLog(DiagnosticEventLog& eventLog) { eventLog.close(); }

std::future<void> StartupServices::closeRepository(FinanceRepository& repository) {
    return repository.closeInBackground();
}

// What the running start-up has opened so far; only the start-up holds it
// until publishing hands everything to the view at once.
struct FenmorBootstrap::Opening {
    std::unique_ptr<AppDatabase> database;  // until the repository takes it
    std::unique_ptr<FinanceRepository> repository;
    std::unique_ptr<DiagnosticEventLog> eventLog;
    std::unique_ptr<CrashReporter> crashReporter;
    std::unique_ptr<SyncController> syncController;
    bool syncInitialized = false;
    std::unique_ptr<NotificationService> notifications;
    // The ledger's revision when the notification service's first refresh began.
    std::optional<int> notificationsStartedAt;
};

FenmorBootstrap::FenmorBootstrap(BootstrapOptions options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      opener_(options_.services ? options_.services : std::make_shared<StartupServices>()),
      stack_(new QStackedLayout(this)),
      tutorial_(std::make_unique<TutorialController>()) {
    setObjectName(QStringLiteral("fenmor-bootstrap"));
    stack_->setContentsMargins(0, 0, 0, 0);

    // Opening: one centred progress circle on a plain page.
    auto* progressPage = new QWidget(this);
    progressPage->setObjectName(QStringLiteral("startup-progress"));
    auto* progressLayout = new QVBoxLayout(progressPage);
    progressLayout->addStretch(1);
    progressLayout->addWidget(new ui::ProgressRing(36, 3.0, progressPage), 0, Qt::AlignHCenter);
    progressLayout->addStretch(1);
    stack_->addWidget(progressPage);

    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(options_.notificationRefreshDelay);
    connect(&refreshTimer_, &ui::UiTimer::timeout, this, [this] { guarded([this] { runNotificationRefresh(); })(); });

    if (options_.window) {
        options_.window->installEventFilter(this);
        lifecycle_ = new ui::AppLifecycle(options_.window, this);
        connect(lifecycle_, &ui::AppLifecycle::stateChanged, this,
                [this](ui::AppLifecycleState state) { didChangeAppLifecycleState(state); });
    }
    if (auto* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { shutdown(); });
    }
    QTimer::singleShot(0, this, guarded([this] { open(); }));
}

FenmorBootstrap::~FenmorBootstrap() {
    shutdown();
    // The process (and the library this code is in) ends only once the
    // ledger is closed.
    if (ledgerClosing_.valid()) ledgerClosing_.wait();
}

ProviderScope* FenmorBootstrap::scope() const { return scope_.data(); }

bool FenmorBootstrap::isNotificationWorkPending() const {
    return isRefreshPending() || (notifications_ && notifications_->isRefreshing());
}

void FenmorBootstrap::openNow() { open(); }

void FenmorBootstrap::open() {
    if (started_ || removed_) return;
    started_ = true;
    // Decrypted data and extracted files of a crashed restore go before
    // anything else runs; a failure here never keeps the ledger from opening.
    try {
        opener_->removeAbandonedWorkFolders(options_.folders.documents, options_.ledgerHeldAlone);
    } catch (...) {
    }
    // 1. The ledger opens on the pool while the progress circle turns: a new
    //    ledger's creation, an upgrade with its copy, new sums of the running
    //    totals and the roll-back of an interrupted write each sync the disk.
    //    The rest of the start follows on the UI thread once it is open.
    ledgerOpen_ =
        runOnWorker([opener = opener_, folder = options_.folders.documents] { return opener->openDatabase(folder); });
    ui::whenDone(this, *ledgerOpen_, guarded([this](const QFuture<std::unique_ptr<AppDatabase>>&) { openServices(); }));
}

void FenmorBootstrap::openServices() {
    // Shut down meanwhile: the shutdown closed what the open made.
    if (!ledgerOpen_) return;
    QFuture<std::unique_ptr<AppDatabase>> opened = std::move(*ledgerOpen_);
    ledgerOpen_.reset();
    Opening opening;
    try {
        // 1. The ledger's repository; a new ledger is seeded.
        opening.database = opened.takeResult();
        const bool createdFile = opening.database->wasCreated();
        const std::optional<int> migratedFrom = opening.database->migratedFromVersion();
        opening.repository = opener_->createRepository(std::move(opening.database));
        FinanceRepository& repository = *opening.repository;
        startupWrite(repository, repository.write([](FinanceRepository& ledger) { ledger.initialize(); }));

        // 2. A new file starts with the first-run welcome; an existing ledger
        //    that never had the key does not. Queued, the repository answers
        //    with the key all the same, so the gate decides on it.
        const QString& versionKey = settings_keys::onboardingVersion;
        if (!repository.setting(versionKey)) {
            const QString version = createdFile ? QStringLiteral("0") : QStringLiteral("1");
            startupWrite(repository, repository.setSettingAsync(versionKey, version));
        }

        // 3. The diagnostic log is optional: without it nothing is recorded.
        try {
            opening.eventLog = opener_->openEventLog(options_.folders.applicationSupport);
        } catch (...) {
            opening.eventLog.reset();
        }
        if (opening.eventLog) {
            // A failing record skips the ones after it; the log stays in use.
            try {
                opening.eventLog->record(DiagnosticEventCode::appStarted);
                opening.eventLog->record(DiagnosticEventCode::databaseOpened);
                if (migratedFrom) opening.eventLog->record(DiagnosticEventCode::databaseMigrated);
            } catch (...) {
            }
        }

        // 4. From here on unhandled failures are recorded; those caught
        //    before are replayed now, in their order.
        opening.crashReporter = std::make_unique<CrashReporter>(opening.eventLog.get());
        CrashReporter::install(opening.crashReporter.get());

        // 5. Sync is required.
        opening.syncController = opener_->createSyncController(*opening.repository, opening.eventLog.get());
        opening.syncController->initialize();
        opening.syncInitialized = true;

        // 6. Notifications are optional; a constructed service is kept even
        //    when its initialization failed, and then does nothing.
        try {
            opening.notifications = opener_->createNotificationService(*opening.repository, opening.eventLog.get());
            // Its first refresh reads the ledger on a worker while the home page opens.
            const int revision = opening.repository->revision();
            opening.notifications->initializeInBackground();
            if (opening.notifications->isInitialized()) opening.notificationsStartedAt = revision;
        } catch (...) {
            recordDiagnosticEvent(opening.eventLog.get(), DiagnosticEventCode::notificationFailed);
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        release(opening);
        fail(failure);
        return;
    }

    // The view went while the services opened: close them, show nothing.
    if (removed_) {
        release(opening);
        return;
    }
    publish(opening);
}

void FenmorBootstrap::release(Opening& opening) noexcept {
    // The reverse of the opening order.
    if (opening.notifications) {
        releaseStep([&] { opening.notifications->dispose(); });
        opening.notifications.reset();
    }
    if (opening.syncController) {
        releaseStep([&] { opening.syncController->close(); });
        opening.syncController.reset();
    }
    if (opening.crashReporter) {
        if (CrashReporter::installed() == opening.crashReporter.get()) CrashReporter::uninstall();
        opening.crashReporter.reset();
    }
    if (opening.eventLog) {
        releaseStep([&] { opener_->closeEventLog(*opening.eventLog); });
        opening.eventLog.reset();
    }
    if (opening.repository) {
        releaseStep([&] { opener_->closeRepository(*opening.repository).wait(); });
        releaseStep([&] { opening.repository.reset(); });
    }
    if (opening.database) {
        releaseStep([&] { opening.database->close(); });
        releaseStep([&] { opening.database.reset(); });
    }
}

void FenmorBootstrap::fail(const std::exception_ptr& failure) {
    // The page is built before the application applies its settings: it
    // takes the language a normal start would have shown.
    const QString ledgerPath = QDir(options_.folders.documents).filePath(QString::fromLatin1(AppDatabase::fileName));
    const QLocale platform = options_.app.platformLocale ? options_.app.platformLocale() : QLocale::system();
    AppearanceSettings stored;
    stored.language = storedLanguageOf(ledgerPath);
    const AppLocalizations& texts =
        AppLocalizations::setActive(resolveAppearance(stored, platform).locale.value_or(platform));
    QGuiApplication::setLayoutDirection(texts.direction());
    LocalizedWindowTitle(options_.app.channels).update(texts);
    fail(failureTextOf(failure, ledgerPath));
}

void FenmorBootstrap::fail(const QString& text) {
    failureText_ = text;
    if (removed_) return;
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("startup-failure"));
    page->setLayoutDirection(AppLocalizations::active().direction());
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(text, page);
    label->setObjectName(QStringLiteral("startup-failure-text"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label);
    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
    setPhase(Phase::failed);
}

void FenmorBootstrap::publish(Opening& opening) {
    // 7. All at once: the view holds every service from now until shutdown.
    repository_ = std::move(opening.repository);
    eventLog_ = std::move(opening.eventLog);
    crashReporter_ = std::move(opening.crashReporter);
    syncController_ = std::move(opening.syncController);
    notifications_ = std::move(opening.notifications);
    const std::optional<int> notificationsStartedAt = opening.notificationsStartedAt;
    services_ =
        AppServices{repository_.get(), syncController_.get(), eventLog_.get(), notifications_.get(), tutorial_.get()};
    // A save that fails for want of room or of write access names the ledger file.
    setLedgerFileForMessages(QDir::toNativeSeparators(repository_->ledgerPath()));

    auto* scope = new ProviderScope(std::make_unique<AppProviders>(services_), this);
    scope_ = scope;
    auto* app = new FenmorApp(scope->providers(), options_.app, scope);
    app_ = app;
    scope->setContent(app);
    stack_->addWidget(scope);
    stack_->setCurrentWidget(scope);
    setPhase(Phase::running);

    // 8. The notification refresh follows the ledger and the sync controller.
    if (notifications_) {
        // Every committed change; the ledger as it is now is the first refresh's.
        changeSubscription_ = connect(repository_.get(), &FinanceRepository::changed, this,
                                      &FenmorBootstrap::scheduleNotificationRefresh);
        syncListener_ = connect(syncController_.get(), &SyncController::changed, this,
                                &FenmorBootstrap::scheduleNotificationRefresh);
        // The service's first refresh covers the ledger as it is unless
        // something was written since it began: then one more runs after the
        // delay. Either way the sync alerts run beside it.
        if (notificationsStartedAt && *notificationsStartedAt == repository_->revision()) {
            runSyncAlerts();
        } else {
            scheduleNotificationRefresh();
        }
    }
    // Completes at once: the desktop is the hub and pulls from nobody.
    syncController_->syncTrustedOnForeground();

    // 9. Another program's commits to the file from here on.
    ledgerWatch_ = std::make_unique<LedgerFileWatch>(*repository_);
}

void FenmorBootstrap::scheduleNotificationRefresh() {
    // A burst of triggers runs one refresh, a delay after the last of them.
    refreshTimer_.start();
}

void FenmorBootstrap::runNotificationRefresh() {
    if (!notifications_ || !syncController_) return;
    // Both passes run; a failure of either is recorded once. The ledger
    // passes read on a worker, and the service records their failure itself.
    bool failed = false;
    try {
        notifications_->refreshInBackground();
    } catch (...) {
        failed = true;
    }
    try {
        notifications_->refreshSyncAlerts(syncController_.get());
    } catch (...) {
        failed = true;
    }
    if (failed) recordDiagnosticEvent(eventLog_.get(), DiagnosticEventCode::notificationFailed);
}

void FenmorBootstrap::runSyncAlerts() {
    if (!notifications_ || !syncController_) return;
    try {
        notifications_->refreshSyncAlerts(syncController_.get());
    } catch (...) {
        recordDiagnosticEvent(eventLog_.get(), DiagnosticEventCode::notificationFailed);
    }
}

void FenmorBootstrap::didChangeAppLifecycleState(ui::AppLifecycleState state) {
    switch (state) {
        case ui::AppLifecycleState::resumed:
            if (syncController_) syncController_->onAppResumed();
            if (ledgerWatch_) ledgerWatch_->lookNow();
            // The window's first activation after the start is no return to
            // the foreground: the start's own refresh covers what it shows.
            if (notifications_ && !awaitingFirstActivation_) scheduleNotificationRefresh();
            awaitingFirstActivation_ = false;
            break;
        case ui::AppLifecycleState::paused:
        case ui::AppLifecycleState::hidden:
        case ui::AppLifecycleState::detached:
            if (syncController_) syncController_->onAppPaused();
            awaitingFirstActivation_ = false;
            break;
        case ui::AppLifecycleState::inactive: break;
    }
}

bool FenmorBootstrap::eventFilter(QObject* watched, QEvent* event) {
    // The services close while the event loop still runs; the window closes after.
    if (watched == options_.window && event->type() == QEvent::Close) shutdown();
    return QWidget::eventFilter(watched, event);
}

void FenmorBootstrap::shutdown() {
    if (removed_) return;
    removed_ = true;

    // A ledger still opening on the pool is waited for and closed; an open
    // that failed has nothing to close.
    if (ledgerOpen_) {
        QFuture<std::unique_ptr<AppDatabase>> opened = std::move(*ledgerOpen_);
        ledgerOpen_.reset();
        try {
            opened.takeResult().reset();
        } catch (...) {
        }
    }

    // The application's widgets go first: nothing may read a service that closes.
    if (scope_) {
        stack_->removeWidget(scope_);
        delete scope_.data();
    }
    app_ = nullptr;

    // 1. The lifecycle no longer reaches the services.
    if (lifecycle_) {
        lifecycle_->disconnect(this);
        delete lifecycle_;
        lifecycle_ = nullptr;
    }
    if (options_.window) options_.window->removeEventFilter(this);
    // 2. Failures from now on wait in the queue and are never replayed.
    if (crashReporter_ && CrashReporter::installed() == crashReporter_.get()) CrashReporter::uninstall();
    // 3. The watch of the ledger file (its vouch under way, if any, is the
    //    repository's to wait for), the refresh timer and the change
    //    subscription.
    ledgerWatch_.reset();
    refreshTimer_.stop();
    QObject::disconnect(changeSubscription_);
    // 4. The refresh listener on the sync controller.
    QObject::disconnect(syncListener_);
    // 5. The notification service.
    if (notifications_) releaseStep([this] { notifications_->dispose(); });
    // 6. The tutorial controller.
    tutorial_.reset();
    // 7. The sync controller.
    if (syncController_) releaseStep([this] { syncController_->close(); });
    // 8. The diagnostic log.
    if (eventLog_) releaseStep([this] { opener_->closeEventLog(*eventLog_); });
    // 9. The repository: its change stream, then the database. The ledger
    //    connection's own close, the file's last, copies what is left of
    //    the log into the file and syncs the disk: it runs on a thread of
    //    its own while the window goes, and the destructor waits for it.
    if (repository_) releaseStep([this] { ledgerClosing_ = opener_->closeRepository(*repository_); });

    notifications_.reset();
    syncController_.reset();
    crashReporter_.reset();
    eventLog_.reset();
    if (repository_) setLedgerFileForMessages(QString());
    releaseStep([this] { repository_.reset(); });
    services_ = AppServices{};
    setPhase(Phase::closed);
}

void FenmorBootstrap::setPhase(Phase phase) {
    if (phase_ == phase) return;
    phase_ = phase;
    emit phaseChanged(phase);
}

}  // namespace fenmor
