// The diagnostic event log over a disk that fails once: for every kind of
// call SQLite makes of the disk, the first, the second, … call of one
// record fails, until a record passes without meeting the failure. The log
// drops the event that met it, as it drops any event it cannot store, and
// nothing more: every event stored before stays, the file stays sound, and
// the log goes on storing.

#include <QFile>
#include <QSet>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "core/clock.h"
#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "support/fault_vfs.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::FaultVfs;
using testing::FileCall;

// The entity ids of the events the log holds.
QSet<QString> storedIds(DiagnosticEventLog& log) {
    QSet<QString> ids;
    for (const DiagnosticEvent& event : log.entries(std::nullopt, std::nullopt, DiagnosticEventLog::kMaxRows)) {
        if (event.entityId) ids.insert(*event.entityId);
    }
    return ids;
}

TEST(EventLogFaultsTest, EveryNthFailureOfTheDiskDropsOnlyTheEventThatMetIt) {
    struct Fault {
        const char* name;
        FileCall call;
        int code;
    };
    const Fault faults[] = {
        {"write", FileCall::write, SQLITE_IOERR_WRITE}, {"full disk", FileCall::write, SQLITE_FULL},
        {"sync", FileCall::sync, SQLITE_IOERR_FSYNC},   {"truncate", FileCall::truncate, SQLITE_IOERR_TRUNCATE},
        {"lock held", FileCall::lock, SQLITE_BUSY},     {"lock error", FileCall::lock, SQLITE_IOERR_LOCK},
    };
    constexpr int kMostCalls = 200;
    const FixedClock clock(testing::utc("2024-03-01T10:00:00.000Z"));
    std::string counts;
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
        const int partsBefore = result.total_part_count();
        const testing::TempFolder folder;
        const FaultVfs::Scope disk;
        auto log = DiagnosticEventLog::open(folder.path(), clock);
        QSet<QString> stored;
        for (const char* id : {"first", "second", "third"}) {
            log->record(DiagnosticEventCode::recurringProcessed, QString::fromLatin1(id));
            stored.insert(QString::fromLatin1(id));
        }
        log->flush();
        ASSERT_EQ(storedIds(*log), stored);

        int n = 1;
        for (; n <= kMostCalls && result.total_part_count() == partsBefore; ++n) {
            SCOPED_TRACE(n);
            const QString id = QStringLiteral("round-%1").arg(n);
            disk.vfs().failNth(fault.call, n, fault.code);
            ASSERT_NO_THROW(log->record(DiagnosticEventCode::recurringProcessed, id));
            log->flush();
            const bool met = disk.vfs().failed();
            disk.vfs().disarm();

            EXPECT_TRUE(log->isAvailable());
            const QSet<QString> now = storedIds(*log);
            EXPECT_TRUE(now.contains(stored)) << "an earlier event was lost";
            if (!met) {
                EXPECT_TRUE(now.contains(id)) << "dropped without a failure";
            }
            if (now.contains(id)) stored.insert(id);
            EXPECT_EQ(now, stored) << "an event that was never recorded";
            if (!met) break;
        }
        EXPECT_LE(n, kMostCalls) << "never stored";

        // The log goes on storing, and what it stored is in the file.
        log->record(DiagnosticEventCode::recurringProcessed, QStringLiteral("after"));
        stored.insert(QStringLiteral("after"));
        EXPECT_EQ(storedIds(*log), stored);
        log->close();
        {
            SQLite::Database file(
                QFile::encodeName(folder.file(QLatin1String(DiagnosticEventLog::kFileName))).toStdString(),
                SQLite::OPEN_READWRITE);
            EXPECT_EQ(file.execAndGet("PRAGMA integrity_check").getString(), "ok");
        }
        log = DiagnosticEventLog::open(folder.path(), clock);
        EXPECT_EQ(storedIds(*log), stored);
        log->close();
        counts += std::string(fault.name) + ": " + std::to_string(n) + "\n";
    }
    std::printf("%s", counts.c_str());
}

}  // namespace
}  // namespace fenmor
