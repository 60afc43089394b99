#include "services/backup_service.h"

#include <QFileInfo>
#include <cstring>

#include "core/worker.h"
#include "database/app_database.h"
#include "services/backup_jobs.h"

namespace fenmor {

// The operations handed to a worker, waited for when the service goes: they
// report to its progress object and read its clock and validator.
struct BackupService::Jobs {
    QList<QFuture<void>> futures;

    void add(const QFuture<void>& future) {
        futures.removeIf([](const QFuture<void>& done) { return done.isFinished(); });
        futures.append(future);
    }
    // A failure belongs to whoever reads the future; here it only ends the wait.
    void waitAll() noexcept {
        for (QFuture<void>& future : futures) {
            try {
                future.waitForFinished();
            } catch (...) {
            }
        }
    }
};

BackupService::BackupService(AppDatabase& database, const LedgerValidator& validator, const Clock& clock,
                             QString temporaryRoot)
    : database_(database),
      validator_(validator),
      clock_(clock),
      temporaryRoot_(std::move(temporaryRoot)),
      running_(std::make_unique<Jobs>()) {}

BackupService::~BackupService() { running_->waitAll(); }

qint64 BackupService::jsonValueCount(std::string_view text) {
    JsonValueCounter counter;
    counter.add(text);
    return counter.count();
}

void BackupService::JsonValueCounter::add(std::string_view piece) {
    const char* at = piece.data();
    const char* const end = at + piece.size();
    while (at != end) {
        if (!inString_) {
            const char c = *at++;
            if (c == '"') {
                inString_ = true;
            } else if (c == '[' || c == '{' || c == ',') {
                ++count_;
            }
            continue;
        }
        if (escaped_) {
            escaped_ = false;
            ++at;
            continue;
        }
        // Most of a ledger's text is inside strings: jump to the quote that
        // may end this one, and to a backslash before it.
        const auto* quote = static_cast<const char*>(std::memchr(at, '"', static_cast<size_t>(end - at)));
        const char* stop = quote != nullptr ? quote : end;
        if (const auto* backslash = static_cast<const char*>(std::memchr(at, '\\', static_cast<size_t>(stop - at)))) {
            escaped_ = true;
            at = backslash + 1;
            continue;
        }
        if (quote == nullptr) break;
        inString_ = false;
        at = quote + 1;
    }
}

namespace {

// Everything a job reads of the service, copied, so that the job holds no
// reference to the caller's connection.
backup::Context contextOf(AppDatabase& database, const LedgerValidator& validator, const Clock& clock,
                          const QString& temporaryRoot, BackupProgress& progress) {
    backup::Context context;
    context.documents = database.documentsDir();
    context.temporaryRoot = temporaryRoot;
    context.clock = &clock;
    context.validator = &validator;
    context.progress = &progress;
    const AppDatabase* source = &database;
    context.openConnection = [source] { return source->openConnection(); };
    return context;
}

BackupResult exportWith(const backup::Context& context, const std::shared_ptr<backup::SecretText>& password,
                        bool recovery) {
    // The archive's eleven tables, the digests, the ZIP and the final file.
    backup::Progress progress(context.progress, 14);
    const std::unique_ptr<AppDatabase> connection = context.openConnection();
    BackupResult result = backup::writeBackup(*connection, context, password.get(), recovery, &progress);
    progress.finish();
    return result;
}

}  // namespace

template <typename T>
QFuture<T> BackupService::launch(std::function<T()> work) {
    // runOnWorker hands back the heap the job freed (the ledger's rows and
    // the archive's data an export or a restore held for a moment).
    QFuture<T> future = runOnWorker(std::move(work));
    running_->add(QFuture<void>(future));
    return future;
}

BackupResult BackupService::exportBackup(const std::optional<QString>& password, bool recovery) {
    return exportWith(contextOf(database_, validator_, clock_, temporaryRoot_, progress_), backup::secretOf(password),
                      recovery);
}

QFuture<BackupResult> BackupService::exportBackupAsync(const std::optional<QString>& password, bool recovery) {
    const backup::Context context = contextOf(database_, validator_, clock_, temporaryRoot_, progress_);
    const std::shared_ptr<backup::SecretText> secret = backup::secretOf(password);
    return launch<BackupResult>([context, secret, recovery] { return exportWith(context, secret, recovery); });
}

BackupResult BackupService::importBackup(const QString& path, const std::optional<QString>& password) {
    return backup::restoreArchive(contextOf(database_, validator_, clock_, temporaryRoot_, progress_), path,
                                  backup::secretOf(password));
}

QFuture<BackupResult> BackupService::importBackupAsync(const QString& path, const std::optional<QString>& password) {
    const backup::Context context = contextOf(database_, validator_, clock_, temporaryRoot_, progress_);
    const std::shared_ptr<backup::SecretText> secret = backup::secretOf(password);
    return launch<BackupResult>([context, path, secret] { return backup::restoreArchive(context, path, secret); });
}

void BackupService::importJson(const QString& path) {
    backup::importLegacyJson(contextOf(database_, validator_, clock_, temporaryRoot_, progress_), path);
}

QFuture<void> BackupService::importJsonAsync(const QString& path) {
    const backup::Context context = contextOf(database_, validator_, clock_, temporaryRoot_, progress_);
    return launch<void>([context, path] { backup::importLegacyJson(context, path); });
}

int BackupService::removeAbandonedWorkFolders(const QString& temporaryRoot, const Clock& clock) {
    return backup::removeAbandonedWorkFolders(temporaryRoot, clock);
}

int BackupService::removeAbandonedRestoreFolders(const QString& documentsFolder, const Clock& clock,
                                                 bool ledgerHeldAlone) {
    return backup::removeAbandonedRestoreFolders(documentsFolder, clock, ledgerHeldAlone);
}

}  // namespace fenmor
