/*
 * Exercises an SQLite-backed log of coded events through its public calls and, where those would
 * hide the result, through a second connection to the same file. A record is checked on the
 * calling thread and written on the log's own thread, so the tests use reads such as entries()
 * both to fetch rows and to wait for what was recorded before. Time comes from a clock the tests
 * move by hand, which lets them hit the retention and repeat limits to the second. The later tests
 * hold the file's lock, limit its size or block its path, to separate failures the caller sees
 * from those that stay inside the log.
 */
#include "frame_services/diagnostics/diagnostic_event_log.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/errors.h"
#include "support/fault_vfs.h"
#include "support/file_size_limit.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::utc;
using Code = DiagnosticEventCode;

// Gives each test an open log in a folder of its own. The log reads the clock at every record, so
// moving the fixture's clock changes the time of the events that follow.
class DiagnosticEventLogTest : public ::testing::Test {
protected:
    void SetUp() override { log = DiagnosticEventLog::open(folder.path(), clock); }

    // Asks for 5000 because the default limit is 500. As 5000 is also the most that entries()
    // returns, a larger table has to be counted with SQL instead.
    int rowCount() const { return static_cast<int>(log->entries(std::nullopt, std::nullopt, 5000).size()); }

    // Writes rows straight into the file, as an older run of the log would have.
    void fillDirectly(int count, const QString& at) const {
        // The log's own thread makes the file a log first.
        log->flush();
        // Opened without OPEN_CREATE, so the file must already exist, and the INSERT below needs
        // its table; the flush above sees to that.
        SQLite::Database db(QFile::encodeName(folder.file("fenmor-diagnostics.sqlite")).toStdString(),
                            SQLite::OPEN_READWRITE);
        // The log's own thread may still be writing (the prune of its open).
        db.exec("PRAGMA busy_timeout = 10000");
        // One transaction makes thousands of inserts a single commit. If an insert throws, its
        // destructor rolls the rows back.
        SQLite::Transaction transaction(db);
        SQLite::Statement insert(db,
                                 "INSERT INTO diagnostic_events (at, code, level, category) "
                                 "VALUES (?, 'appStarted', 'info', 'app')");
        for (int i = 0; i < count; ++i) {
            insert.bind(1, at.toStdString());
            insert.exec();
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            insert.reset();
        }
        transaction.commit();
    }

    // Members are destroyed in reverse order: the log goes first, while its clock and folder still
    // exist. Keep the log declared last.
    testing::TempFolder folder;
    FixedClock clock{utc("2024-03-01T10:00:00Z")};
    std::unique_ptr<DiagnosticEventLog> log;
};

TEST(DiagnosticEventCodeTest, NamesRoundTripAndUnknownNamesAreRefused) {
    // Relies on the codes being numbered from 0 to the count minus one without gaps.
    for (int i = 0; i < kDiagnosticEventCodeCount; ++i) {
        const auto code = static_cast<Code>(i);
        EXPECT_EQ(fromString<Code>(toString(code)), code);
    }
    // The round trip above would still pass if a code were renamed on both sides. These names are
    // stored in the file and exported, so their spelling is pinned here.
    EXPECT_EQ(toString(Code::appStarted), "appStarted");
    EXPECT_EQ(toString(Code::tutorialReplayed), "tutorialReplayed");
    // Names are matched with regard to case, and a null string is refused like any unknown name.
    EXPECT_THROW(fromString<Code>(QStringLiteral("AppStarted")), FormatError);
    EXPECT_THROW(fromString<EventSeverity>(QStringLiteral("fatal")), FormatError);
    EXPECT_THROW(fromString<DiagnosticCategory>(QString()), FormatError);
}

TEST(DiagnosticEventCodeTest, CategoryAndLevelOfCodesOthersRelyOn) {
    struct Case {
        Code code;
        DiagnosticCategory category;
        EventSeverity level;
    };
    // The level does more than label an event: repeats of error codes are suppressed, while info
    // and warning codes are stored each time. Changing a level here therefore changes what is
    // stored.
    const Case cases[] = {
        {Code::databaseMigrated, DiagnosticCategory::database, EventSeverity::info},
        {Code::syncCompleted, DiagnosticCategory::sync, EventSeverity::info},
        {Code::syncFailed, DiagnosticCategory::sync, EventSeverity::error},
        {Code::conflictDetected, DiagnosticCategory::sync, EventSeverity::warning},
        {Code::recoveryPointCreated, DiagnosticCategory::backup, EventSeverity::info},
        {Code::financialReset, DiagnosticCategory::app, EventSeverity::info},
        {Code::notificationFailed, DiagnosticCategory::notifications, EventSeverity::error},
        {Code::uiFrameworkError, DiagnosticCategory::app, EventSeverity::error},
        {Code::uncaughtAsyncError, DiagnosticCategory::app, EventSeverity::error},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(diagnosticCategory(c.code), c.category) << toString(c.code).toStdString();
        EXPECT_EQ(diagnosticLevel(c.code), c.level) << toString(c.code).toStdString();
    }
}

TEST_F(DiagnosticEventLogTest, RecordedEventsReadBackNewestFirst) {
    log->record(Code::backupCreated);
    // 123456 microseconds past 10:00:05, so a time cut to milliseconds on its way through the file
    // would fail the comparison.
    clock.set(UtcTime::fromMicros(utc("2024-03-01T10:00:05Z").micros() + 123456));
    log->record(Code::syncCompleted, QStringLiteral("entry-1"), QStringLiteral("0123456789abcdef0123456789abcdef"));

    const QList<DiagnosticEvent> events = log->entries();
    ASSERT_EQ(events.size(), 2);
    // Level and category are not passed to record(); they follow from the code. Ids that were not
    // given read back as nullopt, not as empty strings.
    EXPECT_EQ(events[0],
              (DiagnosticEvent{clock.now(), Code::syncCompleted, EventSeverity::info, DiagnosticCategory::sync,
                               QStringLiteral("entry-1"), QStringLiteral("0123456789abcdef0123456789abcdef")}));
    EXPECT_EQ(events[1], (DiagnosticEvent{utc("2024-03-01T10:00:00Z"), Code::backupCreated, EventSeverity::info,
                                          DiagnosticCategory::backup, std::nullopt, std::nullopt}));
}

TEST_F(DiagnosticEventLogTest, OnlyOpaqueIdsAreAccepted) {
    struct Case {
        QString id;
        bool accepted;
    };
    // Accepted ids have 1 to 80 characters from ASCII letters, digits, hyphen and underscore; 80
    // passes and 81 fails. The trailing newline catches a pattern whose end anchor matches before
    // it, and the two Arabic-Indic digits catch a check that takes any Unicode digit.
    const Case cases[] = {
        {QString(80, QLatin1Char('a')), true},
        {QStringLiteral("3f2b8c1e-7a4d-4e6b-9c0a-1d2e3f4a5b6c"), true},
        {QStringLiteral("0123456789abcdef0123456789abcdef"), true},
        {QStringLiteral("A_z-9"), true},
        {QString(81, QLatin1Char('a')), false},
        {QString(), false},
        {QStringLiteral("has blank"), false},
        {QStringLiteral("abc\n"), false},
        {QStringLiteral("a.b"), false},
        {QStringLiteral("caf\u00e9"), false},
        {QStringLiteral("\u0661\u0662"), false},
        {QStringLiteral("name@example"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(DiagnosticEventLog::isOpaqueId(c.id), c.accepted);
        // Starts each case from an empty table, so the count below is 1 or 0 whatever ran before.
        log->clear();
        if (c.accepted) {
            log->record(Code::devicePaired, c.id, c.id);
            EXPECT_EQ(rowCount(), 1);
            continue;
        }
        // Tries the bad id alone in each position, so a check missing for either one shows. The
        // null QString case arrives as a present but empty id, which is refused, unlike nullopt.
        for (const bool asDevice : {false, true}) {
            try {
                if (asDevice) {
                    log->record(Code::devicePaired, std::nullopt, c.id);
                } else {
                    log->record(Code::devicePaired, c.id);
                }
                ADD_FAILURE() << "id accepted";
            } catch (const ArgumentError& error) {
                // The text is the same for every refused id and does not quote it.
                EXPECT_STREQ(error.what(), "Invalid argument(s): Diagnostic identifiers must be opaque IDs");
            }
        }
        EXPECT_EQ(rowCount(), 0);
    }
}

// A repeat is dropped when an error code comes again for the same device no more than 60 seconds
// later. The entity is not compared, and having no device counts as different from having one.
TEST_F(DiagnosticEventLogTest, ErrorCodesRepeatedWithinAMinuteAreStoredOnce) {
    const std::optional<QString> none;
    const QString deviceA = QStringLiteral("device-a");
    const QString deviceB = QStringLiteral("device-b");
    struct Step {
        // How far the clock moves before the record; the loop applies the second step's value.
        std::int64_t afterSeconds;
        Code code;
        std::optional<QString> entity;
        std::optional<QString> device;
    };
    struct Case {
        const char* name;
        Step first;
        Step second;
        int rows;
    };
    // The limit is inclusive: 60 seconds apart leaves 1 row, 61 seconds leaves 2. The info case
    // uses a gap of 0 to show that even simultaneous events are both kept.
    const Case cases[] = {
        {"10 s apart", {0, Code::uncaughtAsyncError, none, none}, {10, Code::uncaughtAsyncError, none, none}, 1},
        {"exactly 60 s apart",
         {0, Code::uncaughtAsyncError, none, none},
         {60, Code::uncaughtAsyncError, none, none},
         1},
        {"61 s apart", {0, Code::uncaughtAsyncError, none, none}, {61, Code::uncaughtAsyncError, none, none}, 2},
        {"same device", {0, Code::notificationFailed, none, deviceA}, {5, Code::notificationFailed, none, deviceA}, 1},
        {"other device", {0, Code::notificationFailed, none, deviceA}, {5, Code::notificationFailed, none, deviceB}, 2},
        {"device then none", {0, Code::syncFailed, none, deviceA}, {5, Code::syncFailed, none, none}, 2},
        {"entity plays no part",
         {0, Code::notificationFailed, QStringLiteral("one"), none},
         {5, Code::notificationFailed, QStringLiteral("two"), none},
         1},
        {"other error code", {0, Code::uiFrameworkError, none, none}, {5, Code::uncaughtAsyncError, none, none}, 2},
        {"info codes", {0, Code::appStarted, none, none}, {0, Code::appStarted, none, none}, 2},
        {"warning codes", {0, Code::conflictDetected, none, none}, {1, Code::conflictDetected, none, none}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing also forgets the errors remembered for suppression. Without that, the second
        // case's first uncaughtAsyncError would be swallowed as a repeat of the one before it,
        // since both carry the same start time.
        log->clear();
        clock.set(utc("2024-03-01T10:00:00Z"));
        log->record(c.first.code, c.first.entity, c.first.device);
        clock.advanceMillis(c.second.afterSeconds * 1000);
        log->record(c.second.code, c.second.entity, c.second.device);
        EXPECT_EQ(rowCount(), c.rows);
    }
}

TEST_F(DiagnosticEventLogTest, EventsOlderThanNinetyDaysArePrunedOnRecordAndOpen) {
    log->record(Code::appStarted);
    // appStarted is now exactly as old as the retention allows. One more second, added below,
    // takes it over the limit, while databaseOpened is then only one second old.
    clock.advanceMillis(DiagnosticEventLog::kRetentionSeconds * 1000);
    log->record(Code::databaseOpened);
    EXPECT_EQ(rowCount(), 2) << "an event of exactly 90 days is kept";

    clock.advanceMillis(1000);
    log->record(Code::backupCreated);
    QList<DiagnosticEvent> events = log->entries();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[1].code, Code::databaseOpened);

    log->close();
    // backupCreated is now exactly at the limit and stays; databaseOpened is one second past it
    // and goes. No record is made after the reopen, so only the open can have pruned it.
    clock.advanceMillis(DiagnosticEventLog::kRetentionSeconds * 1000);
    log = DiagnosticEventLog::open(folder.path(), clock);
    EXPECT_EQ(rowCount(), 1) << "opening prunes as well";
    EXPECT_EQ(log->entries().first().code, Code::backupCreated);
}

TEST_F(DiagnosticEventLogTest, OnlyTheNewestFiveThousandRowsRemain) {
    // The rows take ids 1 to 5000 and the record becomes 5001. Trimming to 5000 rows removes id 1,
    // which leaves 2 as the smallest.
    fillDirectly(5000, clock.now().toIsoText());
    log->record(Code::restoreCompleted);

    // Read once the record is in the file.
    EXPECT_EQ(log->entries().first().code, Code::restoreCompleted);
    // Counted in the table itself, because entries() stops at 5000 and would hide a surplus row.
    SQLite::Database db(QFile::encodeName(folder.file("fenmor-diagnostics.sqlite")).toStdString());
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM diagnostic_events").getInt(), 5000);
    EXPECT_EQ(db.execAndGet("SELECT MIN(id) FROM diagnostic_events").getInt(), 2) << "the oldest row went";
}

TEST_F(DiagnosticEventLogTest, EntriesFilterByLevelAndCategoryAndClampTheLimit) {
    // The clock stands still for all five records, so newest first has to follow the order of
    // recording when times are equal.
    log->record(Code::appStarted);
    log->record(Code::syncCompleted);
    log->record(Code::syncFailed);
    log->record(Code::notificationFailed);
    log->record(Code::conflictDetected);

    // Joins the codes into one string, so a single comparison covers which events came back and in
    // what order.
    auto codes = [](const QList<DiagnosticEvent>& events) {
        QStringList names;
        for (const DiagnosticEvent& event : events) names.append(toString(event.code));
        return names.join(QLatin1Char(','));
    };
    EXPECT_EQ(codes(log->entries(DiagnosticCategory::sync)), "conflictDetected,syncFailed,syncCompleted");
    EXPECT_EQ(codes(log->entries(std::nullopt, EventSeverity::error)), "notificationFailed,syncFailed");
    EXPECT_EQ(codes(log->entries(DiagnosticCategory::sync, EventSeverity::error)), "syncFailed");
    EXPECT_EQ(codes(log->entries(DiagnosticCategory::database)), "");
    // Limits below 1 are raised to 1, so 0 and -3 both return the newest row instead of nothing or
    // an error.
    EXPECT_EQ(codes(log->entries(std::nullopt, std::nullopt, 0)), "conflictDetected");
    EXPECT_EQ(codes(log->entries(std::nullopt, std::nullopt, -3)), "conflictDetected");

    // Rows written behind the log's back are not pruned until the next record.
    fillDirectly(5001, clock.now().toIsoText());
    // The table holds 5 + 5001 = 5006 rows here, so 5000 is the clamp at work and not the number
    // of rows.
    EXPECT_EQ(log->entries(std::nullopt, std::nullopt, 100000).size(), 5000);
    EXPECT_EQ(log->entries().size(), 500);
}

TEST_F(DiagnosticEventLogTest, ExportIsCompactJsonWithFixedMemberOrder) {
    EXPECT_EQ(log->exportSanitizedJson(), "[]");

    log->record(Code::appStarted);
    // 250 milliseconds plus 7 microseconds gives .250007 in the export, while a time on the whole
    // second is written with three digits, as .000.
    clock.set(UtcTime::fromMicros(utc("2024-03-01T10:00:01.250Z").micros() + 7));
    log->record(Code::syncCompleted, QStringLiteral("e1"), QStringLiteral("d1"));
    log->record(Code::notificationScheduled, QStringLiteral("n-9"));
    log->record(Code::deviceRevoked, std::nullopt, QStringLiteral("d2"));

    // Compared as whole text, so spacing and member order count too. An id that was not given
    // leaves its member out; it is not written as null.
    EXPECT_EQ(log->exportSanitizedJson().toStdString(),
              R"([{"at":"2024-03-01T10:00:01.250007Z","event":"deviceRevoked","level":"info","category":"sync",)"
              R"("device_id":"d2"},)"
              R"({"at":"2024-03-01T10:00:01.250007Z","event":"notificationScheduled","level":"info",)"
              R"("category":"notifications","entity_id":"n-9"},)"
              R"({"at":"2024-03-01T10:00:01.250007Z","event":"syncCompleted","level":"info","category":"sync",)"
              R"("entity_id":"e1","device_id":"d1"},)"
              R"({"at":"2024-03-01T10:00:00.000Z","event":"appStarted","level":"info","category":"app"}])");
}

TEST_F(DiagnosticEventLogTest, ClearDeletesEveryEvent) {
    log->record(Code::appStarted);
    log->record(Code::syncFailed);
    log->clear();
    EXPECT_EQ(rowCount(), 0);
    // The clock has not moved since the first syncFailed, so this one is stored only because
    // clear() also dropped the memory of it.
    log->record(Code::syncFailed);
    EXPECT_EQ(rowCount(), 1) << "a cleared error no longer suppresses its repeat";
}

TEST_F(DiagnosticEventLogTest, ExportFileNameCarriesUtcMilliseconds) {
    // The number is milliseconds since the Unix epoch: 1709287200123 is 2024-03-01T10:00:00.123Z.
    EXPECT_EQ(DiagnosticEventLog::exportFileName(UtcTime::fromMillis(1709287200123)),
              "Fenmor-events-1709287200123.json");
}

TEST_F(DiagnosticEventLogTest, RecordDiagnosticEventNeverFailsItsCaller) {
    // Callers may have no log at all; a null pointer makes the call do nothing.
    recordDiagnosticEvent(nullptr, Code::appStarted);

    recordDiagnosticEvent(log.get(), Code::appStarted, QStringLiteral("not opaque!"));
    EXPECT_EQ(rowCount(), 0) << "an event with a bad id is dropped";

    recordDiagnosticEvent(log.get(), Code::appStarted, QStringLiteral("fine"));
    EXPECT_EQ(rowCount(), 1);

    log->close();
    // The same closed log in two ways: the member reports the misuse as StateError, the free
    // function swallows it.
    EXPECT_THROW(log->record(Code::appStarted), StateError);
    EXPECT_NO_THROW(recordDiagnosticEvent(log.get(), Code::notificationFailed));

    // A file that is no longer a diagnostics database: the record fails on
    // the log's own thread, and the event is dropped there.
    log = DiagnosticEventLog::open(folder.path(), clock);
    // The row stored before the close is still there. Reading it first also places the DROP below
    // after the log's own work on opening the file.
    EXPECT_EQ(rowCount(), 1);
    {
        SQLite::Database db(QFile::encodeName(folder.file("fenmor-diagnostics.sqlite")).toStdString(),
                            SQLite::OPEN_READWRITE);
        db.exec("PRAGMA busy_timeout = 10000");
        db.exec("DROP TABLE diagnostic_events");
    }
    EXPECT_NO_THROW(log->record(Code::appStarted));
    EXPECT_NO_THROW(recordDiagnosticEvent(log.get(), Code::appStarted));
    // Reads report their failure to the caller, unlike records, whose failure stays on the log's
    // thread.
    EXPECT_THROW(log->entries(), std::exception) << "no table to read";
}

// Another connection keeps the file's write lock (another Fenmor's log, a
// tool): a record does not wait for it, nor fail; the events land in the
// order recorded once the file is free.
TEST_F(DiagnosticEventLogTest, ARecordDoesNotWaitForTheFileAndLandsInOrderOnceItIsFree) {
    SQLite::Database other(QFile::encodeName(folder.file("fenmor-diagnostics.sqlite")).toStdString(),
                           SQLite::OPEN_READWRITE);
    // The log's thread may still be setting up the file, so taking the lock may need to wait.
    other.exec("PRAGMA busy_timeout = 10000");
    // IMMEDIATE takes the write lock at once; a plain BEGIN would take none until its first write.
    other.exec("BEGIN IMMEDIATE");
    EXPECT_NO_THROW(log->record(Code::appStarted));
    EXPECT_NO_THROW(log->record(Code::databaseOpened));
    // Has to come before entries(), which waits for the two records, and they in turn wait for
    // this lock.
    other.exec("ROLLBACK");

    const QList<DiagnosticEvent> events = log->entries();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].code, Code::databaseOpened);
    EXPECT_EQ(events[1].code, Code::appStarted);
}

// Another program holds the write lock of a new, still empty log file (a
// tool, another Fenmor's start): the open does not need it, because it writes
// nothing on the calling thread, where turning the file to WAL and creating
// its table would sync the disk. The log's own thread makes the file a log
// once the lock is free, and what was recorded meanwhile lands.
TEST(DiagnosticEventLogOpenTest, TheOpenWritesNothingOnTheCallingThread) {
    testing::TempFolder folder;
    const FixedClock clock(utc("2024-03-01T10:00:00Z"));
    // Creates the file before the log sees it. SQLite leaves a new database empty until something
    // is written, so the log finds a file without a table.
    SQLite::Database other(QFile::encodeName(folder.file(QLatin1String(DiagnosticEventLog::kFileName))).toStdString(),
                           SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    other.exec("BEGIN IMMEDIATE");

    std::unique_ptr<DiagnosticEventLog> log;
    ASSERT_NO_THROW(log = DiagnosticEventLog::open(folder.path(), clock));
    log->record(Code::appStarted);
    other.exec("ROLLBACK");

    const QList<DiagnosticEvent> events = log->entries();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].code, Code::appStarted);
    EXPECT_TRUE(log->isAvailable());
    // WAL mode is kept in the file itself, so a connection that did not make the switch reports it
    // too.
    EXPECT_EQ(other.execAndGet("PRAGMA journal_mode").getString(), "wal");
}

// The same lock, held when the log's own thread turns the new file to WAL:
// SQLite fails that switch at once for a held lock, whatever the busy
// timeout, since it reads the file before it asks for the write lock. The
// thread tries again until the lock is free rather than leaving the log
// absent for the run.
TEST(DiagnosticEventLogOpenTest, AWriteLockHeldWhenTheFileIsTurnedToWalIsWaitedFor) {
    testing::TempFolder folder;
    const FixedClock clock(utc("2024-03-01T10:00:00Z"));
    SQLite::Database other(QFile::encodeName(folder.file(QLatin1String(DiagnosticEventLog::kFileName))).toStdString(),
                           SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    other.exec("BEGIN IMMEDIATE");

    // The locks the log's own thread asks for: one try of the switch asks for
    // three (the write lock among them, which the held one refuses), and a
    // fourth is the first of the next try.
    const testing::FaultVfs::Scope disk;
    const std::thread::id testThread = std::this_thread::get_id();
    std::atomic<int> writerLocks{0};
    // The hook runs on whichever thread makes the file call, hence the atomic counter. Lock
    // requests from the test's own thread, such as those of the other connection, are not counted.
    disk.vfs().setHook([&](testing::FileCall call, testing::FileRole) {
        if (call == testing::FileCall::lock && std::this_thread::get_id() != testThread) ++writerLocks;
    });
    std::unique_ptr<DiagnosticEventLog> log = DiagnosticEventLog::open(folder.path(), clock);
    // Bounds the wait, so a log that gives up after one try fails the expectation below instead of
    // hanging the test.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (writerLocks.load() < 4 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    EXPECT_GE(writerLocks.load(), 4) << "the switch was not tried again while the lock was held";
    other.exec("ROLLBACK");

    log->record(Code::appStarted);
    EXPECT_TRUE(log->isAvailable());
    EXPECT_EQ(log->entries().size(), 1);
    EXPECT_EQ(other.execAndGet("PRAGMA journal_mode").getString(), "wal");
    // The hook refers to local variables of this test, so it is removed while they still exist.
    disk.vfs().setHook({});
}

// A file that opens but cannot be made a log (a full disk on the first run)
// stays absent for the run: nothing is stored and nothing read, even once
// the disk has room again; the next run's open makes it.
TEST(DiagnosticEventLogOpenTest, AFileThatCannotBeMadeALogStaysAbsentForTheRun) {
    testing::TempFolder folder;
    const FixedClock clock(utc("2024-03-01T10:00:00Z"));
    std::unique_ptr<DiagnosticEventLog> log;
    {
        // The limit ends with this block. isAvailable() is asked inside it because the log's
        // thread makes the file a log, and its answer has to be settled while the limit still
        // holds.
        const testing::FileSizeLimit full(0);
        ASSERT_NO_THROW(log = DiagnosticEventLog::open(folder.path(), clock));
        EXPECT_FALSE(log->isAvailable());
    }
    // There is room again, yet the log does not retry: record() and clear() do nothing and do not
    // throw.
    log->record(Code::appStarted);
    log->clear();
    EXPECT_FALSE(log->isAvailable());
    EXPECT_TRUE(log->entries().isEmpty());
    EXPECT_EQ(log->exportSanitizedJson(), QStringLiteral("[]"));
    log->close();
    // An absent log answers false, but a closed one throws, so the two states stay distinct.
    EXPECT_THROW(log->isAvailable(), StateError);

    log = DiagnosticEventLog::open(folder.path(), clock);
    log->record(Code::appStarted);
    EXPECT_TRUE(log->isAvailable());
    EXPECT_EQ(log->entries().size(), 1);
}

TEST(DiagnosticEventLogOpenTest, CreatesMissingFoldersAndFailsOnUnusableOnes) {
    testing::TempFolder folder;
    const FixedClock clock(utc("2024-03-01T10:00:00Z"));
    const QString nested = folder.file(QStringLiteral("Fenmor/Fenmor"));
    auto log = DiagnosticEventLog::open(nested, clock);
    EXPECT_TRUE(QFile::exists(QDir(nested).filePath(QStringLiteral("fenmor-diagnostics.sqlite"))));

    // A plain file stands where the folder should be, so no folder can be made or used there.
    QFile blocker(folder.file(QStringLiteral("plain-file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_ANY_THROW(DiagnosticEventLog::open(blocker.fileName(), clock));

    // Here a folder bears the database's own name, so SQLite cannot open it as a file. Both
    // failures reach the caller of open(), unlike a file that opens but cannot be set up.
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("taken/fenmor-diagnostics.sqlite")));
    EXPECT_ANY_THROW(DiagnosticEventLog::open(folder.file(QStringLiteral("taken")), clock));
}

}  // namespace
}  // namespace fenmor
