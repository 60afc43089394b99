#include "frame_services/diagnostics/diagnostic_event_log.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "core/errors.h"
#include "core/json.h"
#include "core/thread_handoff.h"

namespace fenmor {

namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS diagnostic_events ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "at TEXT NOT NULL, "
    "code TEXT NOT NULL, "
    "level TEXT NOT NULL, "
    "category TEXT NOT NULL, "
    "entity_id TEXT, "
    "device_id TEXT)";
constexpr const char* kCreateIndex = "CREATE INDEX IF NOT EXISTS diagnostic_events_at ON diagnostic_events (at)";

void bindText(SQLite::Statement& statement, int index, const QString& value) {
    statement.bind(index, value.toStdString());
}

void bindOptionalText(SQLite::Statement& statement, int index, const std::optional<QString>& value) {
    if (value) {
        bindText(statement, index, *value);
    } else {
        statement.bind(index);
    }
}

std::optional<QString> optionalText(const SQLite::Column& column) {
    if (column.isNull()) return std::nullopt;
    return QString::fromStdString(column.getString());
}

// How long a connection waits for another's lock on the file.
constexpr std::chrono::milliseconds kLockWait{5000};

// Each connection's own: a commit appends to the write-ahead log without a
// sync; the copy of the log into the file (by the writing connection, which
// commits) syncs both.
void applySettings(SQLite::Database& db) {
    db.exec("PRAGMA synchronous = NORMAL");
    db.exec("PRAGMA busy_timeout = " + std::to_string(kLockWait.count()));
}

// Turns a file that is not yet WAL to WAL, waiting for another connection's
// write lock as a write does. SQLite's busy handler does not wait here: the
// switch holds a read lock when it asks for the write lock, and a reader that
// waited for a writer could wait for good, so a held write lock fails it at
// once, whatever the busy timeout. It is tried again until the wait is over.
void turnToWal(SQLite::Database& db) {
    const auto giveUp = std::chrono::steady_clock::now() + kLockWait;
    for (;;) {
        const int result = db.tryExec("PRAGMA journal_mode = WAL");
        if (result == SQLITE_OK) return;
        if ((result & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= giveUp) {
            throw SQLite::Exception(db.getHandle(), result);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

std::unique_ptr<DiagnosticEventLog> DiagnosticEventLog::open(const QString& folder, const Clock& clock) {
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        throw StateError(QStringLiteral("Diagnostics folder cannot be created"));
    }
    const QString path = QDir(folder).filePath(QLatin1String(kFileName));
    // Only reads here: a missing file is created empty (no sync), and a file
    // that is no database fails the first read, as a folder in its place
    // fails the open.
    auto database = std::make_unique<SQLite::Database>(QFile::encodeName(path).toStdString(),
                                                       SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    applySettings(*database);
    database->execAndGet("SELECT count(*) FROM sqlite_master");
    if (sqlite3_db_readonly(database->getHandle(), "main") == 1) {
        throw StateError(QStringLiteral("Diagnostic log cannot be written"));
    }
    std::unique_ptr<DiagnosticEventLog> log(new DiagnosticEventLog(std::move(database), path, clock));
    log->prepareWriter(clock.now());
    return log;
}

void DiagnosticEventLog::prepareWriter(UtcTime now) {
    // Turning a new file to WAL and creating its table are its first writes,
    // and they sync it: they run here, the first job, so that the caller's
    // thread never waits for the disk.
    writer_->start(handedOver(
        [this, now] {
            try {
                auto connection =
                    std::make_unique<SQLite::Database>(QFile::encodeName(path_).toStdString(), SQLite::OPEN_READWRITE);
                applySettings(*connection);
                // Kept in the file: set once, by the first open of an older or new file.
                turnToWal(*connection);
                connection->exec(kCreateTable);
                connection->exec(kCreateIndex);
                writerConnection_ = std::move(connection);
            } catch (...) {
                // Absent for the rest of the run: nothing is stored, nothing read.
                return;
            }
            try {
                prune(*writerConnection_, now);
            } catch (...) {
            }
        },
        writer_.get()));
}

DiagnosticEventLog::DiagnosticEventLog(std::unique_ptr<SQLite::Database> database, QString path, const Clock& clock)
    : database_(std::move(database)), path_(std::move(path)), clock_(clock), writer_(std::make_unique<QThreadPool>()) {
    // One thread, kept: the jobs run one after the other in the order posted.
    writer_->setMaxThreadCount(1);
    writer_->setExpiryTimeout(-1);
}

DiagnosticEventLog::~DiagnosticEventLog() { close(); }

SQLite::Database& DiagnosticEventLog::database() const {
    if (!database_) throw StateError(QStringLiteral("Diagnostic log is closed"));
    writer_->waitForDone();
    waitedFor(writer_.get());
    return *database_;
}

void DiagnosticEventLog::post(std::function<void(SQLite::Database&)> job) {
    if (!database_) throw StateError(QStringLiteral("Diagnostic log is closed"));
    writer_->start(handedOver(
        [this, job = std::move(job)] {
            if (!writerConnection_) return;
            try {
                job(*writerConnection_);
            } catch (...) {
                // Dropped on purpose: a diagnostic write never fails anything.
            }
        },
        writer_.get()));
}

bool DiagnosticEventLog::isAvailable() const {
    database();
    return writerConnection_ != nullptr;
}

bool DiagnosticEventLog::isOpaqueId(const QString& id) {
    if (id.isEmpty() || id.size() > 80) return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool allowed =
            (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!allowed) return false;
    }
    return true;
}

void DiagnosticEventLog::record(DiagnosticEventCode code, const std::optional<QString>& entityId,
                                const std::optional<QString>& deviceId) {
    if ((entityId && !isOpaqueId(*entityId)) || (deviceId && !isOpaqueId(*deviceId))) {
        throw ArgumentError(QStringLiteral("Diagnostic identifiers must be opaque IDs"));
    }
    // Stamped when asked, not when written.
    const UtcTime now = clock_.now();
    post([code, entityId, deviceId, now](SQLite::Database& db) {
        const EventSeverity level = diagnosticLevel(code);
        // One transaction for the check, the insert and the prune.
        SQLite::Transaction transaction(db);
        if (level == EventSeverity::error) {
            // `IS` compares NULL with NULL as equal: an event without a device
            // suppresses a repeat without a device.
            SQLite::Statement recent(db,
                                     "SELECT 1 FROM diagnostic_events "
                                     "WHERE code = ? AND device_id IS ? AND at >= ? LIMIT 1");
            bindText(recent, 1, toString(code));
            bindOptionalText(recent, 2, deviceId);
            bindText(recent, 3, now.addSeconds(-kDuplicateWindowSeconds).toIsoText());
            if (recent.executeStep()) return;
        }
        SQLite::Statement insert(db,
                                 "INSERT INTO diagnostic_events (at, code, level, category, entity_id, device_id) "
                                 "VALUES (?, ?, ?, ?, ?, ?)");
        bindText(insert, 1, now.toIsoText());
        bindText(insert, 2, toString(code));
        bindText(insert, 3, toString(level));
        bindText(insert, 4, toString(diagnosticCategory(code)));
        bindOptionalText(insert, 5, entityId);
        bindOptionalText(insert, 6, deviceId);
        insert.exec();
        prune(db, now);
        transaction.commit();
    });
}

void DiagnosticEventLog::prune(SQLite::Database& db, UtcTime now) {
    SQLite::Statement old(db, "DELETE FROM diagnostic_events WHERE at < ?");
    bindText(old, 1, now.addSeconds(-kRetentionSeconds).toIsoText());
    old.exec();
    SQLite::Statement excess(db,
                             "DELETE FROM diagnostic_events WHERE id NOT IN "
                             "(SELECT id FROM diagnostic_events ORDER BY id DESC LIMIT ?)");
    excess.bind(1, kMaxRows);
    excess.exec();
}

QList<DiagnosticEvent> DiagnosticEventLog::entries(std::optional<DiagnosticCategory> category,
                                                   std::optional<EventSeverity> level, int limit) const {
    if (!isAvailable()) return {};
    SQLite::Statement select(*database_,
                             "SELECT at, code, level, category, entity_id, device_id FROM diagnostic_events "
                             "WHERE (?1 IS NULL OR level = ?1) AND (?2 IS NULL OR category = ?2) "
                             "ORDER BY id DESC LIMIT ?3");
    bindOptionalText(select, 1, level ? std::optional<QString>(toString(*level)) : std::nullopt);
    bindOptionalText(select, 2, category ? std::optional<QString>(toString(*category)) : std::nullopt);
    select.bind(3, std::clamp(limit, 1, kMaxRows));

    QList<DiagnosticEvent> events;
    while (select.executeStep()) {
        DiagnosticEvent event;
        event.at = UtcTime::parse(QString::fromStdString(select.getColumn(0).getString()));
        event.code = fromString<DiagnosticEventCode>(QString::fromStdString(select.getColumn(1).getString()));
        event.level = fromString<EventSeverity>(QString::fromStdString(select.getColumn(2).getString()));
        event.category = fromString<DiagnosticCategory>(QString::fromStdString(select.getColumn(3).getString()));
        event.entityId = optionalText(select.getColumn(4));
        event.deviceId = optionalText(select.getColumn(5));
        events.append(std::move(event));
    }
    return events;
}

void DiagnosticEventLog::clear() {
    post([](SQLite::Database& db) { db.exec("DELETE FROM diagnostic_events"); });
}

QString DiagnosticEventLog::exportSanitizedJson() const {
    Json array = Json::array();
    for (const DiagnosticEvent& event : entries(std::nullopt, std::nullopt, kMaxRows)) {
        Json item = Json::object();
        item["at"] = toStd(event.at.toIsoText());
        item["event"] = toStd(toString(event.code));
        item["level"] = toStd(toString(event.level));
        item["category"] = toStd(toString(event.category));
        if (event.entityId) item["entity_id"] = toStd(*event.entityId);
        if (event.deviceId) item["device_id"] = toStd(*event.deviceId);
        array.push_back(std::move(item));
    }
    return jsonText(array);
}

void DiagnosticEventLog::flush() noexcept {
    if (!writer_) return;
    writer_->waitForDone();
    waitedFor(writer_.get());
}

void DiagnosticEventLog::close() {
    if (!writer_) return;
    writer_->waitForDone();
    waitedFor(writer_.get());
    // The reading connection first: the last one to close copies the log
    // into the file and syncs it, and that is the writing thread's.
    database_.reset();
    if (writerConnection_) {
        writer_->start(handedOver([this] { writerConnection_.reset(); }, writer_.get()));
        writer_->waitForDone();
        waitedFor(writer_.get());
    }
}

QString DiagnosticEventLog::exportFileName(UtcTime now) {
    return QStringLiteral("Fenmor-events-%1.json").arg(now.millis());
}

void recordDiagnosticEvent(DiagnosticEventLog* log, DiagnosticEventCode code, const std::optional<QString>& entityId,
                           const std::optional<QString>& deviceId) noexcept {
    if (!log) return;
    try {
        log->record(code, entityId, deviceId);
    } catch (...) {
        // Dropped on purpose: the caller's operation goes on without its event.
    }
}

}  // namespace fenmor
