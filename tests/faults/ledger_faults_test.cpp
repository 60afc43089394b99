// The ledger's writes over a disk that fails once: for every kind of call
// SQLite makes of the disk, the first, the second, … call fails, until the
// write passes without meeting the failure. Each time the write either
// reports the failure in the words the user reads (never as done, never in
// SQLite's own words), and the ledger holds the whole of what it held, or it
// got past the failure and holds the whole of the write; and either way the
// file is sound and its running totals stand.

#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QTimeZone>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/errors/sync_refused.h"
#include "core/setting_keys.h"
#include "database/app_database.h"
#include "database/ledger_totals.h"
#include "database/sql.h"
#include "repositories/finance_repository.h"
#include "services/backup_service.h"
#include "services/ledger_services.h"
#include "support/english_texts.h"
#include "support/event_loop.h"
#include "support/fault_vfs.h"
#include "support/ledger_fingerprint.h"
#include "support/test_support.h"
#include "sync/sync_change.h"
#include "sync/sync_engine.h"
#include "sync/sync_fixture.h"
#include "ui/widgets/localized_ui_error.h"

namespace fenmor {
namespace {

using testing::FaultVfs;
using testing::FileCall;
using testing::TempFolder;

constexpr const char* kStart = "2024-03-15T10:00:00.000Z";

EntryDraft expenseDraft(qint64 amount, const QString& wallet) {
    EntryDraft draft;
    draft.kind = EntryKind::expense;
    draft.amount = amount;
    draft.walletId = wallet;
    return draft;
}

// A ledger that is opened, given some entries and closed, so that each round
// starts from a copy of its one file.
struct LedgerFile {
    explicit LedgerFile(const std::function<void(FinanceRepository&)>& fill) {
        FixedClock clock(testing::utc(kStart));
        FinanceRepository repository(AppDatabase::open(folder.path(), clock), clock);
        repository.initialize();
        fill(repository);
        repository.close();
    }
    QString path() const { return folder.file(QStringLiteral("fenmor.sqlite")); }
    TempFolder folder;
};

// One round's ledger: a copy of the starting one, opened through the faulty
// disk with the services a write needs.
struct Round {
    Round(const LedgerFile& start, const TempFolder& folder) : folder(folder), clock(testing::utc(kStart)) {
        EXPECT_TRUE(QFile::copy(start.path(), folder.file(QStringLiteral("fenmor.sqlite"))));
        repository = std::make_unique<FinanceRepository>(AppDatabase::open(folder.path(), clock), clock);
        services = LedgerServices::over(repository->database(), clock);
        engine = std::make_unique<SyncEngine>(repository->database(), testing::repositoryHooksOf(*repository), clock);
        cash = *repository->setting(settings_keys::defaultWallet);
    }
    ~Round() {
        engine.reset();
        services = LedgerServices();
        if (!repository->isClosed()) repository->close();
    }
    QString path() const { return folder.file(QStringLiteral("fenmor.sqlite")); }

    const TempFolder& folder;
    FixedClock clock;
    std::unique_ptr<FinanceRepository> repository;
    LedgerServices services;
    std::unique_ptr<SyncEngine> engine;
    QString cash;
};

// Whether the file is sound and its running totals can be trusted, read on a
// connection of its own outside any transaction.
void expectSound(const QString& path) {
    SQLite::Database file(QFile::encodeName(path).toStdString(), SQLite::OPEN_READWRITE);
    EXPECT_EQ(file.execAndGet("PRAGMA integrity_check").getString(), "ok");
    EXPECT_TRUE(ledgerTotalsVouched(file));
    EXPECT_EQ(ledgerTotalsAgreeWithLedger(file), std::optional<bool>(true));
}

class LedgerFaultsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LocalCalendar::setZone(QTimeZone("Africa/Cairo")); }
    static void TearDownTestSuite() { LocalCalendar::resetZone(); }

    LedgerFaultsTest() {
        // A phone with two expenses: its journal is the batch it sends.
        {
            FixedClock clock(testing::utc(kStart));
            phoneRepository = std::make_unique<FinanceRepository>(AppDatabase::open(phoneFolder.path(), clock), clock);
            phoneRepository->initialize();
            phoneEngine = std::make_unique<SyncEngine>(phoneRepository->database(),
                                                       testing::repositoryHooksOf(*phoneRepository), clock);
            const QString phoneCash = *phoneRepository->setting(settings_keys::defaultWallet);
            phoneRepository->saveEntry(expenseDraft(4200, phoneCash));
            phoneRepository->saveEntry(expenseDraft(310, phoneCash));
            batch = testing::overTheWire(phoneEngine->preparedChangesAfter(0));
        }
        // What each round starts from: an income and two expenses, and the
        // phone paired.
        const QString phoneId = phoneEngine->deviceId();
        start = std::make_unique<LedgerFile>([phoneId](FinanceRepository& ledger) {
            const QString cash = *ledger.setting(settings_keys::defaultWallet);
            EntryDraft income = expenseDraft(50000, cash);
            income.kind = EntryKind::income;
            ledger.saveEntry(income);
            ledger.saveEntry(expenseDraft(1200, cash));
            ledger.saveEntry(expenseDraft(300, cash));
            SyncEngine(ledger.database(), testing::repositoryHooksOf(ledger))
                .markTrusted(phoneId, QStringLiteral("Phone"), QStringLiteral("android"));
        });
        // A backup of another ledger, which a restore puts in its place.
        other = std::make_unique<LedgerFile>([](FinanceRepository& ledger) {
            ledger.saveEntry(expenseDraft(777, *ledger.setting(settings_keys::defaultWallet)));
        });
        {
            FixedClock clock(testing::utc(kStart));
            auto database = AppDatabase::open(other->folder.path(), clock);
            LedgerServices services = LedgerServices::over(*database, clock);
            backupPath = services.backup->exportBackup().path;
        }
    }
    ~LedgerFaultsTest() override {
        phoneEngine.reset();
        if (phoneRepository) phoneRepository->close();
    }

    TempFolder phoneFolder;
    std::unique_ptr<FinanceRepository> phoneRepository;
    std::unique_ptr<SyncEngine> phoneEngine;
    std::vector<SyncChange> batch;
    std::unique_ptr<LedgerFile> start;
    std::unique_ptr<LedgerFile> other;
    QString backupPath;
};

// The words the user reads for a failure: the error mapping's, with the
// ledger's storage failures among them. Device sync's pages word a failure
// by its reason instead; a failure of the disk must not be taken there for
// the phone's records breaking the ledger's rules.
QString wordsOf(const std::exception_ptr& failure) { return localizedUiError(testing::en, failure); }

TEST_F(LedgerFaultsTest, EveryNthFailureOfTheDiskIsReportedAndLeavesTheLedgerWhole) {
    using Run = std::function<void(Round&)>;
    struct Operation {
        const char* name;
        Run run;
    };
    const QString backup = backupPath;
    const std::vector<SyncChange> phoneBatch = batch;
    const QString phoneId = phoneEngine->deviceId();
    const Operation operations[] = {
        {"save", [](Round& r) { r.repository->saveEntry(expenseDraft(2500, r.cash)); }},
        {"queued save",
         [](Round& r) {
             const EntryDraft draft = expenseDraft(2500, r.cash);
             QFuture<QString> saved =
                 r.repository->write([draft](FinanceRepository& ledger) { return ledger.saveEntry(draft); });
             ASSERT_TRUE(testing::waitUntil([&] { return saved.isFinished(); }));
             saved.waitForFinished();  // rethrows the write's failure
         }},
        {"restore", [backup](Round& r) { r.services.backup->importBackup(backup); }},
        {"financial reset", [](Round& r) { r.repository->resetFinancialData(); }},
        {"phone's batch", [phoneBatch, phoneId](Round& r) { r.engine->applyBatch(phoneId, phoneBatch); }},
    };
    struct Fault {
        const char* name;
        FileCall call;
        int code;
        QString (AppLocalizations::*words)() const;
    };
    const Fault faults[] = {
        {"write", FileCall::write, SQLITE_IOERR_WRITE, &AppLocalizations::errorDiskIo},
        {"full disk", FileCall::write, SQLITE_FULL, &AppLocalizations::errorDiskFull},
        {"sync", FileCall::sync, SQLITE_IOERR_FSYNC, &AppLocalizations::errorDiskIo},
        {"truncate", FileCall::truncate, SQLITE_IOERR_TRUNCATE, &AppLocalizations::errorDiskIo},
        {"lock held", FileCall::lock, SQLITE_BUSY, &AppLocalizations::errorLedgerBusy},
        {"lock error", FileCall::lock, SQLITE_IOERR_LOCK, &AppLocalizations::errorDiskIo},
    };
    constexpr int kMostCalls = 400;

    std::string counts;
    for (const Operation& operation : operations) {
        for (const Fault& fault : faults) {
            SCOPED_TRACE(std::string(operation.name) + ", " + fault.name);
            const FaultVfs::Scope disk;
            // A round that failed left the ledger as it was, so the next one
            // runs on the same connections, as the application goes on after
            // a failed write; one that got past the failure needs a new copy.
            auto folder = std::make_unique<TempFolder>();
            auto round = std::make_unique<Round>(*start, *folder);
            std::map<std::string, std::string> after;
            // A loop stops at its first fault found; the next loop goes on.
            const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
            const int partsBefore = result.total_part_count();
            int n = 1;
            for (; n <= kMostCalls && result.total_part_count() == partsBefore; ++n) {
                SCOPED_TRACE(n);
                const std::map<std::string, std::string> before =
                    testing::ledgerFingerprint(round->repository->database());
                const int revision = round->repository->revision();
                disk.vfs().failNth(fault.call, n, fault.code);
                std::exception_ptr failure;
                try {
                    operation.run(*round);
                } catch (...) {
                    failure = std::current_exception();
                }
                const bool met = disk.vfs().failed();
                disk.vfs().disarm();
                after = testing::ledgerFingerprint(round->repository->database());
                AppDatabase& ledger = round->repository->database();
                EXPECT_EQ(sql::scalarText(ledger, "PRAGMA integrity_check"), QStringLiteral("ok"));
                EXPECT_TRUE(ledgerTotalsVouched(ledger.connection()));
                if (failure) {
                    EXPECT_TRUE(met) << "failed without the fault: " << wordsOf(failure).toStdString();
                    EXPECT_EQ(wordsOf(failure), (testing::en.*fault.words)());
                    try {
                        std::rethrow_exception(failure);
                    } catch (const std::exception& error) {
                        EXPECT_NE(syncRefusalOf(error), SyncRefusal::ledgerRejected) << error.what();
                    }
                    EXPECT_EQ(after, before) << "a failed write left something behind";
                    EXPECT_EQ(round->repository->revision(), revision) << "a failed write was announced";
                    continue;
                }
                EXPECT_NE(after, before) << "the write that passed left nothing";
                // What the closed file holds is what the connection read.
                const QString path = round->path();
                round.reset();
                {
                    SCOPED_TRACE("after the close");
                    expectSound(path);
                    auto reopened = AppDatabase::open(folder->path());
                    EXPECT_EQ(testing::ledgerFingerprint(*reopened), after);
                }
                if (!met) break;
                folder = std::make_unique<TempFolder>();
                round = std::make_unique<Round>(*start, *folder);
            }
            EXPECT_LE(n, kMostCalls) << "never passed";
            counts += std::string(operation.name) + ", " + fault.name + ": " + std::to_string(n) + "\n";
            round.reset();
        }
    }
    std::printf("%s", counts.c_str());
}

}  // namespace
}  // namespace fenmor
