#pragma once
// The diagnostic event log: a short, privacy-safe history of what the
// application did, in its own small SQLite file beside the ledger. It stores
// codes from a fixed vocabulary, a time and at most two opaque ids; never a
// message, amount, name or stack. It is called on one thread (the UI
// thread), but writes on a thread of its own, in the order asked, over a
// connection of its own, so that no write and no sync of its file holds the
// caller. The file is in WAL mode with synchronous = NORMAL: a commit only
// appends to the log, and the file is synced when the log is copied into it.
// That may lose the last events of a power cut, never the file; it holds
// diagnostics only.

#include <QList>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>

#include "core/clock.h"
#include "frame_services/diagnostics/diagnostic_event.h"

namespace SQLite {
class Database;
}

namespace fenmor {

class DiagnosticEventLog {
public:
    static constexpr const char* kFileName = "fenmor-diagnostics.sqlite";
    static constexpr int kMaxRows = 5000;
    static constexpr std::int64_t kRetentionSeconds = 90LL * 24 * 60 * 60;
    static constexpr std::int64_t kDuplicateWindowSeconds = 60;
    static constexpr int kDefaultLimit = 500;

    // Opens the log file in `folder` (created empty, with the folder and its
    // parents, when missing) and reads it, writing nothing on the calling
    // thread; the writing thread then turns the file to WAL, creates the
    // table and index when missing (the first writes of a new file, which sync
    // it) and prunes once. Fails when the folder or the file cannot be
    // opened, read as a database or written.
    static std::unique_ptr<DiagnosticEventLog> open(const QString& folder,
                                                    const Clock& clock = SystemClock::instance());

    ~DiagnosticEventLog();
    DiagnosticEventLog(const DiagnosticEventLog&) = delete;
    DiagnosticEventLog& operator=(const DiagnosticEventLog&) = delete;

    // Stores one event, stamped now, and prunes, on the writing thread: the
    // call returns before the row is in the file, and a failure there drops
    // the event. An error-level code already recorded for the same device (or
    // for no device) within the 60 seconds before it is not stored again.
    // Fails here with an argument error for an id that is not opaque, and
    // with a state error once closed.
    void record(DiagnosticEventCode code, const std::optional<QString>& entityId = std::nullopt,
                const std::optional<QString>& deviceId = std::nullopt);

    // The newest events first, at most `limit` (clamped to 1..5000), once the
    // events and clears asked before are in the file.
    QList<DiagnosticEvent> entries(std::optional<DiagnosticCategory> category = std::nullopt,
                                   std::optional<EventSeverity> level = std::nullopt, int limit = kDefaultLimit) const;

    // Deletes every event, on the writing thread, in order with the records.
    void clear();

    // Waits until every write asked is in the file (the last events of a
    // process that is about to end). Never fails.
    void flush() noexcept;

    // The newest 5000 events as one compact JSON array, newest first.
    QString exportSanitizedJson() const;

    // Waits for the writes asked, then closes both connections; every later
    // call fails with a state error.
    void close();
    bool isOpen() const { return database_ != nullptr; }
    // Whether the writing thread could make the file a log (its connection,
    // the WAL mode, the table), once the writes asked before are done. When
    // it could not (a full disk on the first run), the log stays absent for
    // the run: nothing is stored and every read finds no event. A state error
    // once closed.
    bool isAvailable() const;

    // The name the export is saved under: "Fenmor-events-<UTC milliseconds>.json".
    static QString exportFileName(UtcTime now);

    // The opaque id rule: 1 to 80 ASCII letters, digits, "_" or "-".
    static bool isOpaqueId(const QString& id);

private:
    DiagnosticEventLog(std::unique_ptr<SQLite::Database> database, QString path, const Clock& clock);
    // The reading connection, once the writes asked before are in the file.
    SQLite::Database& database() const;
    // The first job of the writing thread: its connection, the file made a
    // log, then a prune as of `now`.
    void prepareWriter(UtcTime now);
    // Runs `job` on the writing thread with its connection, after the jobs
    // posted before it; dropped when the log is not available.
    void post(std::function<void(SQLite::Database&)> job);
    static void prune(SQLite::Database& db, UtcTime now);

    // The reading connection, on the calling thread.
    std::unique_ptr<SQLite::Database> database_;
    QString path_;
    const Clock& clock_;
    std::unique_ptr<QThreadPool> writer_;
    // Opened by the first job, then only touched on the writing thread (and
    // read on the calling one once that thread is idle); none when the file
    // could not be made a log.
    std::unique_ptr<SQLite::Database> writerConnection_;
};

// Records an event when a log exists and swallows every failure: a diagnostic
// problem never fails the operation that reports it.
void recordDiagnosticEvent(DiagnosticEventLog* log, DiagnosticEventCode code,
                           const std::optional<QString>& entityId = std::nullopt,
                           const std::optional<QString>& deviceId = std::nullopt) noexcept;

}  // namespace fenmor
