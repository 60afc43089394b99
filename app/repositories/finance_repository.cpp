#include "repositories/finance_repository.h"

#include <QCoreApplication>
#include <QEvent>
#include <QUuid>
#include <SQLiteCpp/Column.h>
#include <sqlite3.h>

#include <array>
#include <atomic>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/thread_handoff.h"
#include "database/read_transaction.h"
#include "database/settings_table.h"
#include "repositories/ledger_writer.h"
#include "services/backup_service.h"
#include "services/financial_summary_service.h"
#include "services/integrity_service.h"
#include "services/ledger_validator.h"
#include "services/maintenance_service.h"

namespace fenmor {
namespace {

// Every repository's queued writes; changed on the UI thread only, read anywhere.
std::atomic<int> queuedWritesInProcess{0};

// The built-in category tree of a new ledger: each root with its children,
// roots and children in the order they are numbered.
struct SeedCategory {
    const char* name;
    std::vector<const char*> children;
};

const std::array<SeedCategory, 4>& seedCategories() {
    static const std::array<SeedCategory, 4> tree = {{
        {"Home", {"Groceries", "Electricity", "Internet", "Maintenance"}},
        {"Personal", {"Food", "Clothes", "Entertainment", "Health"}},
        {"Car", {"Fuel", "Parking"}},
        {"Work", {"Equipment", "Transportation", "Purchases"}},
    }};
    return tree;
}

}  // namespace

FinanceRepository::FinanceRepository(std::unique_ptr<AppDatabase>&& database, LedgerServices services,
                                     const Clock& clock, QObject* parent)
    : QObject(parent),
      database_(std::move(database)),
      clock_(clock),
      validator_(std::move(services.validator)),
      backup_(std::move(services.backup)),
      maintenance_(std::make_unique<MaintenanceService>(*database_)),
      integrity_(std::move(services.integrity)),
      summary_(std::make_unique<FinancialSummaryService>(*database_, clock_)) {
    if (!database_ || !validator_ || !backup_ || !integrity_) {
        throw ArgumentError(QStringLiteral("Finance repository needs its ledger services"));
    }
    // What another program commits from here on is looked for; the open
    // vouched for what was there before.
    lookForOutsideCommits();
}

FinanceRepository::FinanceRepository(std::unique_ptr<AppDatabase> database, const Clock& clock, QObject* parent)
    : FinanceRepository(std::move(database), database ? LedgerServices::over(*database, clock) : LedgerServices(),
                        clock, parent) {}

FinanceRepository::~FinanceRepository() {
    // A queued write is in the file before the connection goes; the outcomes
    // nobody is left to hear are dropped.
    if (writer_) writer_->close();
    queuedWritesInProcess -= queuedWrites_;
    // The kept statements go before the connection, which cannot close while
    // any of them is left.
    statements_.clear();
    for (QFuture<void>& job : maintenanceJobs_) {
        try {
            job.waitForFinished();
        } catch (...) {
            // The failure belongs to whoever reads the future.
        }
    }
    // The services hold the database and the validator by reference.
    backup_.reset();
    integrity_.reset();
}

// ---- frame ----------------------------------------------------------------

void FinanceRepository::initialize() {
    if (setting(settings_keys::walletsInitialized) == QStringLiteral("true")) {
        return;
    }
    if (scalarInt("SELECT COUNT(*) FROM wallets").value_or(0) > 0) {
        return;
    }
    database_->transaction([&] {
        const QString t = now();
        // A ledger restored with its settings but without wallets keeps its
        // currency: the cash wallet must hold the ledger's currency, and the
        // stored one stays (insert or ignore below).
        const std::optional<QString> stored = setting(settings_keys::currency);
        const QString currency =
            stored && supportedCurrencies().contains(*stored) ? *stored : settings_defaults::currency;

        const QString cashId = newId();
        run("INSERT INTO wallets (id, name, currency, type, color, icon, notes, sort_order, active, created_at,"
            " updated_at, system_key) VALUES (?, 'Cash', ?, 'cash', '0xFF177E71', 'wallet', '', 0, 1, ?, ?,"
            " 'wallet.cash')",
            cashId, currency, t, t);
        run("INSERT OR IGNORE INTO settings (key, value) VALUES (?, ?)", settings_keys::defaultWallet, cashId);
        run("INSERT OR IGNORE INTO settings (key, value) VALUES (?, ?)", settings_keys::currency,
            settings_defaults::currency);

        const std::string insertCategory =
            "INSERT INTO categories (id, name, parent_id, color, icon, notes, sort_order, active, created_at,"
            " updated_at, system_key) VALUES (?, ?, ?, '0xFF597888', 'category', '', ?, 1, ?, ?, ?)";
        int rootOrder = 0;
        for (const SeedCategory& root : seedCategories()) {
            const QString rootName = QString::fromLatin1(root.name);
            const QString rootId = newId();
            run(insertCategory, rootId, rootName, nullptr, rootOrder++, t, t,
                QStringLiteral("category.") + rootName.toLower());
            int childOrder = 0;
            for (const char* child : root.children) {
                const QString childName = QString::fromLatin1(child);
                run(insertCategory, newId(), childName, rootId, childOrder++, t, t,
                    QStringLiteral("category.") + childName.toLower());
            }
        }
        raiseChange();
    });
}

bool FinanceRepository::closeAllButTheDatabase() {
    if (closed_) {
        return false;
    }
    if (database_->inTransaction()) {
        throw StateError(QStringLiteral("Finance repository cannot be closed inside a transaction"));
    }
    finishQueuedWrites();
    closed_ = true;
    disconnect(this, &FinanceRepository::changed, nullptr, nullptr);
    statements_.clear();
    return true;
}

void FinanceRepository::close() {
    if (closeAllButTheDatabase()) database_->close();
}

std::future<void> FinanceRepository::closeInBackground() {
    if (!closeAllButTheDatabase()) return std::async(std::launch::deferred, [] {});
    return database_->closeInBackground();
}

FinanceRepository::SnapshotSource FinanceRepository::snapshotSource() const { return SnapshotSource(*database_); }

FinanceRepository::ReadSnapshot FinanceRepository::SnapshotSource::open(const Clock& clock) const {
    auto repository = std::make_unique<FinanceRepository>(database_->openConnection(), clock);
    // A snapshot lives for one job and reads each page about once, so the
    // 128 MiB cache of a long-lived connection only costs it: every page read
    // into a fresh heap faults it in. With 4 MiB the job recycles its pages,
    // and the first all-time report after a start (some 30 MiB read at
    // 100,000 entries) painted in about 290 ms instead of 460. Reading the
    // file through mmap instead faulted more pages, not fewer.
    repository->database_->connection().exec("PRAGMA cache_size = -4096");
    auto transaction = std::make_unique<ReadTransaction>(*repository->database_);
    // A plain BEGIN takes its snapshot at the first read: taken here, so
    // that the state is the one at the opening, not at the job's first read.
    repository->scalarInt("SELECT COUNT(*) FROM sqlite_schema");
    return ReadSnapshot(std::move(repository), std::move(transaction));
}

FinanceRepository::ReadSnapshot::ReadSnapshot(std::unique_ptr<FinanceRepository> repository,
                                              std::unique_ptr<ReadTransaction> transaction)
    : repository_(std::move(repository)), transaction_(std::move(transaction)) {}
FinanceRepository::ReadSnapshot::ReadSnapshot(ReadSnapshot&& other) noexcept = default;
FinanceRepository::ReadSnapshot& FinanceRepository::ReadSnapshot::operator=(ReadSnapshot&& other) noexcept = default;
FinanceRepository::ReadSnapshot::~ReadSnapshot() = default;

// ---- change stream --------------------------------------------------------

QMetaObject::Connection FinanceRepository::subscribeChanges(QObject* context, std::function<void(int)> handler) const {
    Q_ASSERT(context != nullptr);
    if (closed_ || !handler) {
        return {};
    }
    // Connected before the current value is handed out, so that a change the
    // handler itself causes reaches it too.
    QMetaObject::Connection connection =
        connect(this, &FinanceRepository::changed, context, [handler](int revision) { handler(revision); });
    handler(revision_);
    return connection;
}

void FinanceRepository::notifyExternalChange() { raiseChange(); }

// ---- commits of other programs ---------------------------------------------

FinanceRepository::FileChange FinanceRepository::lookForOutsideCommits() {
    try {
        // The version first: a commit of this process that shows in it has
        // been counted by then, since each is counted as it begins.
        const std::int64_t version = database_->dataVersion();
        const std::uint64_t otherWrites = database_->writesOfOtherConnections();
        const bool changed = version != lookedDataVersion_;
        const bool oursToo = otherWrites != lookedOtherWrites_;
        lookedDataVersion_ = version;
        lookedOtherWrites_ = otherWrites;
        if (!changed) return FileChange::none;
        return oursToo ? FileChange::ours : FileChange::outside;
    } catch (const std::exception&) {
        return FileChange::none;
    }
}

namespace {

// Every commit to the file of this process's connections but `writer`: the
// UI connection's own, and those it counts of the others (the writer's among
// them) with the logs its checkpointer tried to reset.
std::uint64_t writesBesideTheWriter(const AppDatabase& writer, const AppDatabase& ui) {
    return ui.writesOfOtherConnections() + ui.ownCommits() - writer.ownCommits();
}

}  // namespace

FinanceRepository::FileChange FinanceRepository::lookFromTheWriter(AppDatabase& writer, const AppDatabase& ui,
                                                                   WriterLook& looked) {
    try {
        // The version first, as on the UI connection.
        const std::int64_t version = writer.dataVersion();
        const std::uint64_t otherWrites = writesBesideTheWriter(writer, ui);
        const bool changed = version != looked.dataVersion;
        const bool oursToo = otherWrites != looked.otherWrites;
        looked = WriterLook{version, otherWrites};
        if (!changed) return FileChange::none;
        return oursToo ? FileChange::ours : FileChange::outside;
    } catch (const std::exception&) {
        return FileChange::none;
    }
}

QFuture<FinanceRepository::FileChange> FinanceRepository::lookForOutsideCommitsAsync() {
    const FileChange seenBefore = std::exchange(seenBeforeTheWriter_, FileChange::none);
    if (closed_) return QtFuture::makeReadyFuture(FileChange::none);
    if (!writer_) return QtFuture::makeReadyFuture(std::max(seenBefore, lookForOutsideCommits()));
    auto promise = std::make_shared<QPromise<std::optional<FileChange>>>();
    promise->start();
    QFuture<std::optional<FileChange>> looked = promise->future();
    writer_->post([promise, ui = database_.get(), state = &writerLook_](FinanceRepository* writer, std::exception_ptr) {
        // Without a repository the writer commits nothing, and the look on
        // the UI connection tells all.
        promise->addResult(writer ? std::optional(lookFromTheWriter(writer->database(), *ui, *state)) : std::nullopt);
        promise->finish();
    });
    return looked.then(this, [this, seenBefore](std::optional<FileChange> change) {
        return std::max(seenBefore, change ? *change : lookForOutsideCommits());
    });
}

// ---- writes from the UI thread ----------------------------------------------

int FinanceRepository::queuedWritesOfAllRepositories() { return queuedWritesInProcess.load(); }

void FinanceRepository::queueWrite(std::function<void(FinanceRepository&)> run,
                                   std::function<void(std::exception_ptr)> finish) {
    if (closed_) {
        finish(std::make_exception_ptr(StateError(QStringLiteral("Ledger database is closed"))));
        return;
    }
    if (!writer_) {
        // The writer's connection is opened here, and looked at once from
        // its side before the look on this connection: whatever another
        // program commits from then on, before the writer's first commit or
        // after, the writer's data_version shows (lookForOutsideCommitsAsync),
        // and what came before it this look has seen.
        std::unique_ptr<AppDatabase> connection;
        try {
            connection = database_->openConnection();
            writerLook_ = WriterLook{connection->dataVersion(), writesBesideTheWriter(*connection, *database_)};
        } catch (...) {
            finish(std::current_exception());
            return;
        }
        seenBeforeTheWriter_ = std::max(seenBeforeTheWriter_, lookForOutsideCommits());
        writer_ = std::make_unique<LedgerWriter>(*database_, std::move(connection), clock_);
    }
    ++queuedWrites_;
    ++queuedWritesInProcess;
    writer_->post([this, run = std::move(run), finish = std::move(finish), lockWait = writeLockWait_](
                      FinanceRepository* writer, std::exception_ptr failure) {
        bool committed = false;
        if (writer) {
            const int before = writer->revision();
            try {
                writer->database().setLockWait(lockWait);
                run(*writer);
            } catch (...) {
                failure = std::current_exception();
            }
            // The writer's own revision moved with each of its commits.
            committed = writer->revision() != before;
        }
        // The repository waits for the writer before it goes, so it is
        // still there to receive this.
        QMetaObject::invokeMethod(this, handedOver([this, finish, failure, committed] {
                                      --queuedWritesInProcess;
                                      if (--queuedWrites_ == 0) queuedSettings_.clear();
                                      if (committed) raiseChange();
                                      finish(failure);
                                  }),
                                  Qt::QueuedConnection);
    });
}

void FinanceRepository::finishQueuedWrites() {
    if (!writer_) return;
    writer_->close();
    writer_.reset();
    // Their outcomes were posted to this thread: handed out now, while the
    // change stream still runs.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void FinanceRepository::raiseChange() {
    database_->afterCommit([this] {
        if (closed_) {
            return;
        }
        ++revision_;
        emit changed(revision_);
    });
}

// ---- settings -------------------------------------------------------------

std::optional<QString> FinanceRepository::setting(const QString& key) const {
    if (!queuedSettings_.isEmpty()) {
        const auto queued = queuedSettings_.constFind(key);
        if (queued != queuedSettings_.cend()) return *queued;
    }
    // The statement of readSetting(), kept: the dashboard reads a setting on every call.
    StatementCache::Handle row = query("SELECT value FROM settings WHERE key = ?", key);
    if (!row.executeStep()) {
        return std::nullopt;
    }
    return sql::optionalText(row.getColumn(0));
}

QHash<QString, QString> FinanceRepository::settingsWithPrefix(const QString& prefix) const {
    Q_ASSERT(!prefix.isEmpty());
    // The keys from `prefix` up to the first that no longer begins with it:
    // the prefix with its last character moved on by one.
    QString end = prefix;
    end.back() = QChar(end.back().unicode() + 1);
    QHash<QString, QString> found;
    StatementCache::Handle rows = query("SELECT key, value FROM settings WHERE key >= ? AND key < ?", prefix, end);
    while (rows.executeStep()) {
        found.insert(sql::text(*rows, 0).mid(prefix.size()), sql::text(*rows, 1));
    }
    return found;
}

void FinanceRepository::setSetting(const QString& key, const QString& value) {
    if (key == settings_keys::currency) {
        throw ArgumentError(QStringLiteral("Use setCurrency"));
    }
    // In a transaction of its own, so that it begins as every write does
    // (and finds a held write lock the same way, see write()).
    database_->transaction([&] {
        writeSetting(*database_, key, value);
        raiseChange();
    });
}

void FinanceRepository::setSettingQuietly(const QString& key, const QString& value) {
    if (key == settings_keys::currency) {
        throw ArgumentError(QStringLiteral("Use setCurrency"));
    }
    database_->transaction([&] { writeSetting(*database_, key, value); });
}

QFuture<void> FinanceRepository::setSettingAsync(const QString& key, const QString& value) {
    return setSettingThroughWrite(key, value, false);
}

QFuture<void> FinanceRepository::setSettingQuietlyAsync(const QString& key, const QString& value) {
    return setSettingThroughWrite(key, value, true);
}

QFuture<void> FinanceRepository::setSettingThroughWrite(const QString& key, const QString& value, bool quietly) {
    // Refused here: queued, it would read as stored until it failed.
    if (key == settings_keys::currency) {
        return failedFuture<void>(std::make_exception_ptr(ArgumentError(QStringLiteral("Use setCurrency"))));
    }
    QFuture<void> written = write([key, value, quietly](FinanceRepository& ledger) {
        if (quietly) {
            ledger.setSettingQuietly(key, value);
        } else {
            ledger.setSetting(key, value);
        }
    });
    // Finished already only when the repository is closed and nothing was queued.
    if (!written.isFinished()) queuedSettings_.insert(key, value);
    return written;
}

void FinanceRepository::setCurrency(const QString& code) {
    if (!supportedCurrencies().contains(code)) {
        throw ArgumentError(QStringLiteral("Unsupported currency"));
    }
    database_->transaction([&] {
        if (exists("SELECT 1 FROM entries LIMIT 1")) {
            throw StateError(QStringLiteral("Currency can only change before recording transactions"));
        }
        const std::optional<QString> old = setting(settings_keys::currency);
        run("UPDATE wallets SET currency = ?, updated_at = ?", code, now());
        writeSetting(*database_, settings_keys::currency, code);
        Json before = Json::object();
        before["currency"] = old ? Json(toStd(*old)) : Json(nullptr);
        Json after = Json::object();
        after["currency"] = toStd(code);
        audit(QStringLiteral("edited"), settings_keys::currency, QStringLiteral("default"), before, after);
        raiseChange();
    });
}

// ---- audit rows and helpers -----------------------------------------------

void FinanceRepository::audit(const QString& action, const QString& entity, const QString& entityId,
                              const std::optional<Json>& before, const std::optional<Json>& after) {
    Q_ASSERT(database_->inTransaction());
    const auto encode = [](const std::optional<Json>& value) -> std::optional<QString> {
        if (!value) {
            return std::nullopt;
        }
        return jsonText(*value);
    };
    run("INSERT INTO audit_log (id, at, action, entity, entity_id, before_json, after_json)"
        " VALUES (?, ?, ?, ?, ?, ?, ?)",
        newId(), now(), action, entity, entityId, encode(before), encode(after));
}

QString FinanceRepository::now() const { return clock_.now().toIsoText(); }

QString FinanceRepository::newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

Json FinanceRepository::rowJson(SQLite::Statement& row) {
    Json object = Json::object();
    for (int index = 0; index < row.getColumnCount(); ++index) {
        const SQLite::Column column = row.getColumn(index);
        const std::string name = row.getColumnName(index);
        switch (column.getType()) {
            case SQLITE_NULL: object[name] = nullptr; break;
            case SQLITE_INTEGER: object[name] = column.getInt64(); break;
            case SQLITE_FLOAT: object[name] = column.getDouble(); break;
            default: object[name] = std::string(static_cast<const char*>(column.getText()), column.getBytes()); break;
        }
    }
    return object;
}

}  // namespace fenmor
