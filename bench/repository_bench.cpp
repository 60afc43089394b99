// The repository's entry, loan and balance operations on a generated ledger of
// 100,000 entries (see ledger_generator.h). Each of them runs on the UI
// thread, so each should stay well inside one frame (16 ms).
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DFENMOR_BENCH=ON
//   cmake --build build-bench --target bench_repository_bench
//   build-bench/bench/bench_repository_bench
//
// Limits to read the figures against, on the same machine and bytes:
//   BM_Entries_WalletAndMonth        against BM_Entries_WalletAndMonth_RawSql (the rows alone);
//   BM_SaveEntry_*                   against BM_DiskSyncFloor (one bare commit on the same disk);
//   BM_StartToDashboard              600 ms (the limit_ms counter);
//   BM_OpenLoan_*                    one frame (16 ms): the read behind a notification tap.
//
// The ledger is generated once per run into a temporary folder, then opened
// again as the application would open it after a restart; bench_ledger.h
// tells how to keep it or reuse a kept one.

#include <QDir>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "bench_ledger.h"

namespace {

using namespace fenmor;

struct BenchLedger {
    QTemporaryDir folder;
    bench::LedgerShape shape;
    FixedClock clock{UtcTime::fromSeconds(0)};
    std::unique_ptr<FinanceRepository> repository;
    bench::GeneratedLedger ledger;

    QString quietWallet;   // a wallet with an ordinary share of the entries
    QString person;        // a person with loans and custody entries
    QString homeCategory;  // a root category with children
    QString expenseToEdit;
    QString openLoan;  // the loan with the most outstanding
    QString loanPerson;
    FinancialRole loanDirection = FinancialRole::borrow;
};

BenchLedger& benchLedger() {
    static BenchLedger* instance = [] {
        auto* b = new BenchLedger;
        bench::prepareBenchLedger(b->folder, b->shape);

        b->clock.set(b->shape.end.addSeconds(3600));
        b->repository = std::make_unique<FinanceRepository>(AppDatabase::open(b->folder.path(), b->clock), b->clock);
        {
            // What the benchmarks need to know of the ledger.
            for (const Wallet& wallet : b->repository->wallets()) b->ledger.walletIds.append(wallet.id);
            for (const Owner& owner : b->repository->owners()) {
                (owner.kind == OwnerKind::person ? b->ledger.personIds : b->ledger.purposeIds).append(owner.id);
            }
            for (const FinanceEntry& entry : b->repository->entries()) {
                if (entry.kind != EntryKind::allocation) b->ledger.savedEntryIds.append(entry.id);
            }
            for (const LoanRecord& loan : b->repository->loans()) {
                if (loan.outstanding > 0) {
                    b->ledger.openLoans.push_back({loan.id, loan.personId, loan.direction, loan.outstanding});
                }
            }
        }
        // The home page reads the balances as soon as the ledger opens, which
        // sets up the running balance totals: the writes below then pay for
        // keeping them, as they do in the application.
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(b->repository->walletBalances());
        std::fprintf(stderr, "first balance read (running totals made) in %lld ms\n",
                     static_cast<long long>(timer.elapsed()));
        b->quietWallet = b->ledger.walletIds.at(3);
        b->person = b->ledger.personIds.at(7);
        for (const Category& category : b->repository->categories()) {
            if (category.systemKey == QStringLiteral("category.home")) b->homeCategory = category.id;
        }
        for (const FinanceEntry& entry : b->repository->entries(
                 {.kind = EntryKind::expense, .from = b->shape.end.addSeconds(-86400 * 30), .personalOnly = true})) {
            b->expenseToEdit = entry.id;
            break;
        }
        const auto largest =
            std::max_element(b->ledger.openLoans.begin(), b->ledger.openLoans.end(),
                             [](const auto& x, const auto& y) { return x.outstanding < y.outstanding; });
        b->openLoan = largest->id;
        b->loanPerson = largest->personId;
        b->loanDirection = largest->direction;
        return b;
    }();
    return *instance;
}

EntryDraft expenseDraft(const BenchLedger& b) {
    EntryDraft draft;
    draft.kind = EntryKind::expense;
    draft.amount = 2500;
    draft.walletId = b.ledger.walletIds.first();
    draft.categoryId = b.homeCategory;
    draft.description = QStringLiteral("Benchmark expense");
    return draft;
}

// ---- writes -------------------------------------------------------------------

void BM_SaveEntry_NewExpense(benchmark::State& state) {
    BenchLedger& b = benchLedger();
    const EntryDraft draft = expenseDraft(b);
    for (auto _ : state) {
        b.clock.advanceMillis(1);
        benchmark::DoNotOptimize(b.repository->saveEntry(draft));
    }
}
BENCHMARK(BM_SaveEntry_NewExpense)->Unit(benchmark::kMillisecond);

void BM_SaveEntry_EditExpense(benchmark::State& state) {
    BenchLedger& b = benchLedger();
    const FinanceEntry stored = *b.repository->entryById(b.expenseToEdit);
    EntryDraft draft;
    draft.kind = stored.kind;
    draft.amount = stored.amount;
    draft.walletId = stored.walletId;
    draft.categoryId = stored.categoryId;
    int round = 0;
    for (auto _ : state) {
        b.clock.advanceMillis(1);
        draft.description = QStringLiteral("Edited %1").arg(++round);
        b.repository->saveEntry(draft, {.id = b.expenseToEdit});
    }
}
BENCHMARK(BM_SaveEntry_EditExpense)->Unit(benchmark::kMillisecond);

// The heaviest save: a repayment checks the person's loan position and the
// loan's balance before it writes the link.
void BM_SaveEntry_NewRepayment(benchmark::State& state) {
    BenchLedger& b = benchLedger();
    EntryDraft draft;
    const bool borrowed = b.loanDirection == FinancialRole::borrow;
    draft.kind = borrowed ? EntryKind::expense : EntryKind::income;
    draft.financialRole = borrowed ? FinancialRole::borrowRepayment : FinancialRole::lendRepayment;
    draft.amount = 1;
    draft.walletId = b.ledger.walletIds.first();
    draft.ownerId = b.loanPerson;
    draft.loanId = b.openLoan;
    for (auto _ : state) {
        b.clock.advanceMillis(1);
        benchmark::DoNotOptimize(b.repository->saveEntry(draft));
    }
}
BENCHMARK(BM_SaveEntry_NewRepayment)->Unit(benchmark::kMillisecond);

// Alternately deletes and restores one expense: one operation per iteration.
void BM_DeleteEntry_DeleteOrRestore(benchmark::State& state) {
    BenchLedger& b = benchLedger();
    bool restore = false;
    for (auto _ : state) {
        b.clock.advanceMillis(1);
        b.repository->deleteEntry(b.expenseToEdit, restore);
        restore = !restore;
    }
    if (restore) b.repository->deleteEntry(b.expenseToEdit, true);
}
BENCHMARK(BM_DeleteEntry_DeleteOrRestore)->Unit(benchmark::kMillisecond);

// ---- entry reads ----------------------------------------------------------------

void runEntries(benchmark::State& state, const FinanceRepository::EntryFilter& filter) {
    BenchLedger& b = benchLedger();
    qint64 rows = 0;
    for (auto _ : state) {
        const QList<FinanceEntry> list = b.repository->entries(filter);
        rows = list.size();
        benchmark::DoNotOptimize(list.constData());
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_Entries_Search(benchmark::State& state) {
    static const char* const texts[] = {"Coffee", "Wallet 03", "Person 07", "Groceries", "receipt 9", "zzz"};
    const char* text = texts[state.range(0)];
    state.SetLabel(text);
    runEntries(state, {.search = QString::fromLatin1(text)});
}
BENCHMARK(BM_Entries_Search)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_Entries_Wallet(benchmark::State& state) { runEntries(state, {.walletId = benchLedger().quietWallet}); }
BENCHMARK(BM_Entries_Wallet)->Unit(benchmark::kMillisecond);

void BM_Entries_Owner(benchmark::State& state) { runEntries(state, {.ownerId = benchLedger().person}); }
BENCHMARK(BM_Entries_Owner)->Unit(benchmark::kMillisecond);

void BM_Entries_CategorySubtree(benchmark::State& state) {
    runEntries(state, {.categoryId = benchLedger().homeCategory});
}
BENCHMARK(BM_Entries_CategorySubtree)->Unit(benchmark::kMillisecond);

void BM_Entries_Month(benchmark::State& state) {
    const UtcTime end = benchLedger().shape.end;
    runEntries(state, {.from = end.addSeconds(-86400 * 30), .until = end});
}
BENCHMARK(BM_Entries_Month)->Unit(benchmark::kMillisecond);

void BM_Entries_PersonalMonth(benchmark::State& state) {
    const UtcTime end = benchLedger().shape.end;
    runEntries(state,
               {.kind = EntryKind::expense, .from = end.addSeconds(-86400 * 30), .until = end, .personalOnly = true});
}
BENCHMARK(BM_Entries_PersonalMonth)->Unit(benchmark::kMillisecond);

void BM_Entries_Kind(benchmark::State& state) { runEntries(state, {.kind = EntryKind::transfer}); }
BENCHMARK(BM_Entries_Kind)->Unit(benchmark::kMillisecond);

void BM_Entries_Tag(benchmark::State& state) { runEntries(state, {.tag = QStringLiteral("carpool")}); }
BENCHMARK(BM_Entries_Tag)->Unit(benchmark::kMillisecond);

void BM_Entries_AmountRange(benchmark::State& state) { runEntries(state, {.minAmount = 40000, .maxAmount = 41000}); }
BENCHMARK(BM_Entries_AmountRange)->Unit(benchmark::kMillisecond);

void BM_Entries_Deleted(benchmark::State& state) { runEntries(state, {.deleted = true}); }
BENCHMARK(BM_Entries_Deleted)->Unit(benchmark::kMillisecond);

void BM_Entries_WalletAndMonth(benchmark::State& state) {
    const UtcTime end = benchLedger().shape.end;
    runEntries(state, {.walletId = benchLedger().ledger.walletIds.first(), .from = end.addSeconds(-86400 * 30)});
}
BENCHMARK(BM_Entries_WalletAndMonth)->Unit(benchmark::kMillisecond);

// The floor of the filter above: the same rows through the date index,
// stepped with every column read as SQLite gives it, nothing made of them.
void BM_Entries_WalletAndMonth_RawSql(benchmark::State& state) {
    BenchLedger& b = benchLedger();
    const UtcTime end = b.shape.end;
    SQLite::Database raw(QDir(b.folder.path()).filePath(QStringLiteral("fenmor.sqlite")).toStdString(),
                         SQLite::OPEN_READONLY);
    raw.exec("PRAGMA cache_size = -65536");
    SQLite::Statement rows(raw,
                           "SELECT * FROM entries INDEXED BY entries_occurred_created WHERE deleted_at IS NULL"
                           " AND (wallet_id = ?1 OR destination_wallet_id = ?1) AND occurred_at >= ?2"
                           " ORDER BY occurred_at DESC, created_at DESC");
    rows.bind(1, b.ledger.walletIds.first().toStdString());
    rows.bind(2, end.addSeconds(-86400 * 30).toIsoText().toStdString());
    qint64 count = 0;
    for (auto _ : state) {
        rows.reset();
        count = 0;
        while (rows.executeStep()) {
            for (int i = 0; i < rows.getColumnCount(); ++i) benchmark::DoNotOptimize(rows.getColumn(i).getText());
            ++count;
        }
    }
    state.counters["rows"] = static_cast<double>(count);
}
BENCHMARK(BM_Entries_WalletAndMonth_RawSql)->Unit(benchmark::kMillisecond);

// Every live entry, as the home page's recent list asks for them (for scale).
void BM_Entries_All(benchmark::State& state) { runEntries(state, {}); }
BENCHMARK(BM_Entries_All)->Unit(benchmark::kMillisecond);

void BM_EntryById(benchmark::State& state) {
    BenchLedger& b = benchLedger();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.repository->entryById(b.ledger.savedEntryIds.at(i)));
        i = (i + 7919) % b.ledger.savedEntryIds.size();
    }
}
BENCHMARK(BM_EntryById)->Unit(benchmark::kMillisecond);

// ---- floors and start ----------------------------------------------------------

// What a save cannot go below: one small row committed in bare SQLite on the
// same disk, with the ledger's journal settings (write-ahead log, a full
// sync per commit).
void BM_DiskSyncFloor(benchmark::State& state) {
    BenchLedger& b = benchLedger();
    SQLite::Database raw(QDir(b.folder.path()).filePath(QStringLiteral("floor.sqlite")).toStdString(),
                         SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    raw.exec("PRAGMA journal_mode = WAL");
    raw.exec("PRAGMA synchronous = FULL");
    raw.exec("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, value TEXT)");
    SQLite::Statement insert(raw, "INSERT INTO t (value) VALUES ('a benchmark row')");
    for (auto _ : state) {
        raw.exec("BEGIN IMMEDIATE");
        insert.reset();
        insert.exec();
        raw.exec("COMMIT");
    }
}
BENCHMARK(BM_DiskSyncFloor)->Unit(benchmark::kMillisecond);

// From nothing to a quiet home page: open the ledger file, build the
// repository and run its first-run check, then every read the home page and
// the root make before the first frame (settings, the ten totals, wallet and
// owner balances, the page of five recent entries). The file is already in
// the system's cache, as after an earlier start; the limit is 600 ms.
void BM_StartToDashboard(benchmark::State& state) {
    BenchLedger& b = benchLedger();
    for (auto _ : state) {
        FinanceRepository repository(AppDatabase::open(b.folder.path(), b.clock), b.clock);
        repository.initialize();
        for (const QString& key :
             {settings_keys::theme, settings_keys::language, settings_keys::numberFormat, settings_keys::dateFormat,
              settings_keys::accentColor, settings_keys::currency, layout_keys::cardOrder, layout_keys::hiddenCards,
              layout_keys::cardColors, settings_keys::firstDayWeek, settings_keys::onboardingVersion}) {
            benchmark::DoNotOptimize(repository.setting(key));
        }
        benchmark::DoNotOptimize(repository.dashboard());
        benchmark::DoNotOptimize(repository.walletBalances());
        benchmark::DoNotOptimize(repository.ownerBalances());
        benchmark::DoNotOptimize(repository.entryPage({}, 5));
        repository.close();
    }
    state.counters["limit_ms"] = 600;
}
BENCHMARK(BM_StartToDashboard)->Unit(benchmark::kMillisecond)->Iterations(fenmor::bench::iterations(5));

// The first balance read of a new connection, which makes the running totals.
void BM_FirstBalanceRead(benchmark::State& state) {
    BenchLedger& b = benchLedger();
    for (auto _ : state) {
        state.PauseTiming();
        auto repository = std::make_unique<FinanceRepository>(AppDatabase::open(b.folder.path(), b.clock), b.clock);
        state.ResumeTiming();
        benchmark::DoNotOptimize(repository->walletBalances());
        state.PauseTiming();
        repository.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstBalanceRead)->Unit(benchmark::kMillisecond)->Iterations(fenmor::bench::iterations(10));

void BM_Loans(benchmark::State& state) {
    BenchLedger& b = benchLedger();
    for (auto _ : state) benchmark::DoNotOptimize(b.repository->loans(b.person));
}
BENCHMARK(BM_Loans)->Unit(benchmark::kMillisecond);

// Opening one loan from a notification tap, by reading every loan of every
// person and taking the one with the id.
void BM_OpenLoan_FromWholeList(benchmark::State& state) {
    BenchLedger& b = benchLedger();
    for (auto _ : state) {
        std::optional<LoanRecord> found;
        for (const LoanRecord& loan : b.repository->loans()) {
            if (loan.id == b.openLoan) {
                found = loan;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_OpenLoan_FromWholeList)->Unit(benchmark::kMillisecond);

// What the frame reads now: the one loan, by its id.
void BM_OpenLoan_ById(benchmark::State& state) {
    BenchLedger& b = benchLedger();
    for (auto _ : state) benchmark::DoNotOptimize(b.repository->loanById(b.openLoan));
}
BENCHMARK(BM_OpenLoan_ById)->Unit(benchmark::kMillisecond);

// ---- balances ---------------------------------------------------------------------

void BM_WalletBalances(benchmark::State& state) {
    BenchLedger& b = benchLedger();
    for (auto _ : state) benchmark::DoNotOptimize(b.repository->walletBalances());
}
BENCHMARK(BM_WalletBalances)->Unit(benchmark::kMillisecond);

void BM_OwnerFinancialPositions(benchmark::State& state) {
    BenchLedger& b = benchLedger();
    for (auto _ : state) benchmark::DoNotOptimize(b.repository->ownerFinancialPositions());
}
BENCHMARK(BM_OwnerFinancialPositions)->Unit(benchmark::kMillisecond);

void BM_Dashboard(benchmark::State& state) {
    BenchLedger& b = benchLedger();
    for (auto _ : state) benchmark::DoNotOptimize(b.repository->dashboard(b.shape.end));
}
BENCHMARK(BM_Dashboard)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
