#pragma once
// The diagnostic event log: a short, privacy-safe history of what the
// application did, in its own small SQLite file beside the ledger. It stores
// codes from a fixed vocabulary, a time and at most two opaque ids; never a
// message, amount, name or stack. Every call is synchronous on the UI thread.

#include <QList>
#include <QString>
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

    // Opens or creates the log file in `folder` (created with its parents when
    // missing), creates the table and index when missing and prunes once.
    // Fails when the folder or the file cannot be opened.
    static std::unique_ptr<DiagnosticEventLog> open(const QString& folder,
                                                    const Clock& clock = SystemClock::instance());

    ~DiagnosticEventLog();
    DiagnosticEventLog(const DiagnosticEventLog&) = delete;
    DiagnosticEventLog& operator=(const DiagnosticEventLog&) = delete;

    // Stores one event and prunes. An error-level code already recorded for the
    // same device (or for no device) within the last 60 seconds is not stored
    // again. Fails with an argument error for an id that is not opaque.
    void record(DiagnosticEventCode code, const std::optional<QString>& entityId = std::nullopt,
                const std::optional<QString>& deviceId = std::nullopt);

    // The newest events first, at most `limit` (clamped to 1..5000).
    QList<DiagnosticEvent> entries(std::optional<DiagnosticCategory> category = std::nullopt,
                                   std::optional<EventSeverity> level = std::nullopt, int limit = kDefaultLimit) const;

    void clear();

    // The newest 5000 events as one compact JSON array, newest first.
    QString exportSanitizedJson() const;

    // Closes the connection; every later call fails with a state error.
    void close();
    bool isOpen() const { return database_ != nullptr; }

    // The name the export is saved under: "Fenmor-events-<UTC milliseconds>.json".
    static QString exportFileName(UtcTime now);

    // The opaque id rule: 1 to 80 ASCII letters, digits, "_" or "-".
    static bool isOpaqueId(const QString& id);

private:
    DiagnosticEventLog(std::unique_ptr<SQLite::Database> database, const Clock& clock);
    SQLite::Database& database() const;
    void prune(UtcTime now);

    std::unique_ptr<SQLite::Database> database_;
    const Clock& clock_;
};

// Records an event when a log exists and swallows every failure: a diagnostic
// problem never fails the operation that reports it.
void recordDiagnosticEvent(DiagnosticEventLog* log, DiagnosticEventCode code,
                           const std::optional<QString>& entityId = std::nullopt,
                           const std::optional<QString>& deviceId = std::nullopt) noexcept;

}  // namespace fenmor
