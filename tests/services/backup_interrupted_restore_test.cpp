// A restore killed at any moment leaves either the ledger it replaces or the
// one it restores, whole, in a file that passes SQLite's own check, with the
// schema as it was, and, once the next start has cleaned up, no attachment
// file beside those of the old ledger and those the ledger references. The restore runs in a child process that is
// killed at each of the points it reports and after random amounts of its processor time.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSet>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>
#include <random>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "database/app_database.h"
#include "database/sql.h"
#include "services/backup_service.h"
#include "services/ledger_validator.h"
#include "support/backup_fixture.h"

namespace fenmor {
namespace {

using testing::TempFolder;

// The restore's reported steps; the last one follows the commit.
constexpr int restoreSteps = 18;

// Enough rows that the replacing transaction takes a good part of the run.
void addIncomeEntries(AppDatabase& database, const char* prefix, int count) {
    database.transaction([&] {
        for (int index = 0; index < count; ++index) {
            const QString id = QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(index);
            sql::exec(database,
                      "INSERT INTO entries (id, kind, amount, occurred_at, wallet_id, description, notes, location,"
                      " tags, created_at, updated_at, financial_role) VALUES (?, 'income', ?,"
                      " '2024-04-01T08:00:00.000Z', 'wallet-bank', 'salary', '', '', '', '2024-04-01T08:00:00.000Z',"
                      " '2024-04-01T08:00:00.000Z', 'standard')",
                      id, 100 + index);
            sql::exec(
                database,
                "INSERT INTO postings (id, entry_id, wallet_id, owner_id, delta) VALUES (?, ?, 'wallet-bank', NULL, ?)",
                QStringLiteral("p-") + id, id, 100 + index);
        }
    });
}

// Every ledger row but the audit rows (a restore adds one), without the
// attachment paths (a restore writes new copies).
std::map<QString, QStringList> ledgerRows(AppDatabase& database) {
    std::map<QString, QStringList> rows;
    for (const QString& table : testing::ledgerTableNames()) {
        if (table != QLatin1String("audit_log")) {
            rows[table] = testing::tableRows(database, table, {QStringLiteral("attachment_path")});
        }
    }
    return rows;
}

QStringList schemaOf(AppDatabase& database) {
    QStringList rows;
    for (auto q = sql::query(database, "SELECT type, name, sql FROM sqlite_master ORDER BY type, name");
         q.executeStep();) {
        rows << sql::text(q, 0) + QLatin1Char('|') + sql::text(q, 1) + QLatin1Char('|') +
                    sql::optionalText(q, 2).value_or(QString());
    }
    return rows;
}

class BackupInterruptedRestoreTest : public ::testing::Test {
protected:
    enum class Outcome { oldLedger, newLedger };

    void SetUp() override {
        auto database = AppDatabase::open(documents.path(), clock);
        testing::writeFixtureLedger(*database);
        addIncomeEntries(*database, "n", 200);
        newRows = ledgerRows(*database);
        newBackup = exported(*database);
        sql::exec(*database, "DELETE FROM budgets");
        sql::exec(*database, "UPDATE wallets SET name = 'Renamed' WHERE id = 'wallet-cash'");
        addIncomeEntries(*database, "o", 100);
        oldRows = ledgerRows(*database);
        schema = schemaOf(*database);
        database.reset();  // the last connection folds its log into the file
        ASSERT_TRUE(QFile::copy(ledgerFile(), scratch.file(QStringLiteral("old.sqlite"))));
        oldAttachments = attachmentFiles();
        ASSERT_FALSE(oldAttachments.isEmpty());
    }

    QString attachmentsFolder() const { return documents.file(QStringLiteral("attachments")); }
    // The attachments folder's entries, files and folders, as full paths.
    QSet<QString> attachmentFiles() const {
        QSet<QString> files;
        const QDir folder(attachmentsFolder());
        for (const QString& name : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            files.insert(folder.filePath(name));
        }
        return files;
    }

    QString ledgerFile() const { return documents.file(QString::fromLatin1(AppDatabase::fileName)); }

    // The old ledger file back, without what a killed writer left in its log.
    void reset() {
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(ledgerFile() + QLatin1String(suffix));
        ASSERT_TRUE(QFile::copy(scratch.file(QStringLiteral("old.sqlite")), ledgerFile()));
        for (const QString& path : attachmentFiles() - oldAttachments) {
            ASSERT_TRUE(QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path));
        }
    }

    QString exported(AppDatabase& database) {
        BackupService service(database, validator, clock, temporary.path());
        const QString written = service.exportBackup().path;
        const QString kept = scratch.file(QFileInfo(written).fileName());
        EXPECT_TRUE(QFile::rename(written, kept));
        clock.advanceMillis(1000);
        return kept;
    }

    // Restores the new backup in a child; kills it when it reports step
    // `killAtStep`, or once it has used `cpuTime` of processor time when
    // that is given (the child's own profiling timer, so nothing here waits
    // for it). Returns the processor time the child used.
    std::chrono::microseconds restoreInChild(int killAtStep, std::optional<std::chrono::microseconds> cpuTime) {
        clock.advanceMillis(1000);
        const pid_t child = fork();
        if (child == 0) {
            int code = 0;
            try {
                if (cpuTime) {
                    ::signal(SIGPROF, [](int) { ::raise(SIGKILL); });
                    itimerval timer{};
                    timer.it_value.tv_sec = static_cast<time_t>(cpuTime->count() / 1000000);
                    timer.it_value.tv_usec =
                        static_cast<suseconds_t>(std::max<std::int64_t>(cpuTime->count() % 1000000, 1));
                    ::setitimer(ITIMER_PROF, &timer, nullptr);
                }
                auto database = AppDatabase::open(documents.path(), clock);
                BackupService service(*database, validator, clock, temporary.path());
                QObject::connect(&service.progress(), &BackupProgress::progressed, [killAtStep](int done, int) {
                    if (done == killAtStep) ::raise(SIGKILL);
                });
                service.importBackup(newBackup);
            } catch (...) {
                code = 3;
            }
            std::_Exit(code);
        }
        EXPECT_GT(child, 0);
        int status = 0;
        rusage usage{};
        EXPECT_EQ(::wait4(child, &status, 0, &usage), child);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        EXPECT_TRUE(killed || finished) << "child status " << status;
        const auto micros = [](const timeval& t) { return std::int64_t(t.tv_sec) * 1000000 + t.tv_usec; };
        return std::chrono::microseconds(micros(usage.ru_utime) + micros(usage.ru_stime));
    }

    // The file is sound and holds one of the two ledgers whole; after what
    // the next start removes, the attachments folder holds the old ledger's
    // files and those the ledger references, nothing else.
    Outcome checkLedger() {
        const FixedClock later(UtcTime::fromMillis(QDateTime::currentMSecsSinceEpoch() + 120000));
        BackupService::removeAbandonedRestoreFolders(documents.path(), later);
        auto database = AppDatabase::open(documents.path(), clock);
        QSet<QString> expected = oldAttachments;
        for (auto q = sql::query(*database, "SELECT attachment_path FROM entries WHERE attachment_path IS NOT NULL");
             q.executeStep();) {
            const QString path = sql::text(q, 0);
            EXPECT_TRUE(QFileInfo(path).isFile()) << "missing " << path.toStdString();
            expected.insert(path);
        }
        EXPECT_EQ(attachmentFiles(), expected);
        EXPECT_EQ(sql::scalarText(*database, "PRAGMA integrity_check").value_or(QString()), QStringLiteral("ok"));
        EXPECT_EQ(sql::scalarInt(*database, "SELECT COUNT(*) FROM pragma_foreign_key_check").value_or(-1), 0);
        EXPECT_EQ(schemaOf(*database), schema);
        const std::map<QString, QStringList> rows = ledgerRows(*database);
        const bool isOld = rows == oldRows;
        const bool isNew = rows == newRows;
        EXPECT_TRUE(isOld || isNew) << "the ledger is neither the old nor the new one";
        return isNew ? Outcome::newLedger : Outcome::oldLedger;
    }

    TempFolder documents;
    TempFolder temporary;
    TempFolder scratch;
    FixedClock clock{testing::utc("2024-05-01T10:00:00.000Z")};
    LedgerValidator validator;
    std::map<QString, QStringList> newRows;
    std::map<QString, QStringList> oldRows;
    QString newBackup;
    QStringList schema;
    QSet<QString> oldAttachments;
};

TEST_F(BackupInterruptedRestoreTest, KilledAnywhereLeavesTheOldLedgerOrTheNewOneWhole) {
    ASSERT_NE(oldRows, newRows);
    // Uninterrupted, for the processor time of one run.
    const std::chrono::microseconds run = restoreInChild(0, std::nullopt);
    EXPECT_EQ(checkLedger(), Outcome::newLedger);
    reset();
    ASSERT_EQ(checkLedger(), Outcome::oldLedger);

    // At every step it reports: only the last one comes after the commit.
    for (int step = 1; step <= restoreSteps; ++step) {
        SCOPED_TRACE(step);
        reset();
        restoreInChild(step, std::nullopt);
        EXPECT_EQ(checkLedger(), step < restoreSteps ? Outcome::oldLedger : Outcome::newLedger);
    }

    // Anywhere in between.
    std::mt19937 random(20261215);
    std::uniform_int_distribution<std::int64_t> at(0, run.count());
    for (int round = 0; round < 5; ++round) {
        const std::chrono::microseconds cpuTime(at(random));
        SCOPED_TRACE(cpuTime.count());
        reset();
        restoreInChild(0, cpuTime);
        checkLedger();
    }
}

}  // namespace
}  // namespace fenmor
