// What a save through the window costs beyond its own transaction, on the
// generated ledger of 100,000 entries (ledger_generator.h), with the watch of
// the ledger file (frame_services/ledger_watch/) running as in the
// application, and how soon another program's commit reaches the balances.
//
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DFENMOR_BENCH=ON
//   cmake --build build-rel --target bench_save_cost_bench
//   QT_QPA_PLATFORM=offscreen build-rel/bench/bench_save_cost_bench
//
// Each save goes through FinanceRepository::write, as the entry sheet's does;
// then the home page's reads run again on this thread and the notification
// refresh's on the pool (a snapshot of its own, the balances and the loans),
// as after every save in the application, and the event loop turns past the
// watch's next look (and the vouch it may have started), so that every save
// meets one look. The figures, each
// beside its limit (the table at the end):
//   BM_Saves                rss_after_{1,10,50}_MiB, the resident memory once
//                           the first, tenth and fiftieth save settled, and
//                           rss_growth_MiB the fiftieth's over the first's
//                           (limit 16 MiB); worker_cpu_per_save_ms, the CPU
//                           time of every thread but the UI thread, less the
//                           save's own operation on the ledger writer and the
//                           notification refresh's reads, per save (limit
//                           10 ms): the watch's looks and vouches, the log's
//                           checkpoints; first_write_call_ms, how long
//                           the first write() held this thread (it opens the
//                           ledger writer's connection);
//   BM_RestoreAfterExport   peak_rss_MiB, the process's peak from the start of
//                           a restore (through importBackupAsync) right after
//                           an export of the same ledger, until the watch is
//                           quiet again (limit 250 MiB);
//   BM_OutsideCommit/<n>    shown_ms, from another program's commit with the
//                           triggers off (an entry row deleted, a posting moved
//                           to another owner, a custody totals row edited)
//                           until the repository's change signal has moved and
//                           the wallet balances, owner positions and the home
//                           page's totals equal a plain sum of the postings
//                           (limit 3000 ms);
//   BM_Vouch/<n>            vouch_ms and vouch_summing_again_ms, the vouch for
//                           the running totals that each of those commits
//                           starts, alone (the watch stopped): of right totals,
//                           and of totals another program broke.
// One iteration each; a smoke run (FENMOR_BENCH_SMOKE) makes three saves.
// The ledger is made once per run, see bench_ledger.h for keeping or reusing it.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFuture>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <benchmark/benchmark.h>

#include <SQLiteCpp/Database.h>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "bench_ledger.h"
#include "frame_services/ledger_watch/ledger_file_watch.h"
#include "services/financial_summary_service.h"

namespace {

using namespace fenmor;

double cpuMs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void addTo(std::atomic<double>& total, double ms) {
    double kept = total.load();
    while (!total.compare_exchange_weak(kept, kept + ms)) {
    }
}

struct SaveBench {
    QTemporaryDir folder;
    bench::LedgerShape shape;
    FixedClock clock{UtcTime::fromSeconds(0)};
    std::unique_ptr<FinanceRepository> repository;
    std::unique_ptr<LedgerFileWatch> watch;
    QString wallet;
    QString category;
    QString backup;
};

SaveBench& saveBench() {
    static SaveBench* instance = [] {
        auto* b = new SaveBench;
        bench::prepareBenchLedger(b->folder, b->shape);
        b->clock.set(b->shape.end.addSeconds(3600));
        b->repository = std::make_unique<FinanceRepository>(AppDatabase::open(b->folder.path(), b->clock), b->clock);
        b->wallet = b->repository->wallets().first().id;
        const QList<Category> categories = b->repository->categories();
        if (!categories.isEmpty()) b->category = categories.first().id;
        // The home page's first read, as after a start.
        b->repository->walletBalances();
        b->repository->dashboard();
        b->watch = std::make_unique<LedgerFileWatch>(*b->repository);
        return b;
    }();
    return *instance;
}

// Turns the event loop for `ms`.
void turnFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// Turns the event loop past the watch's next look and whatever it started.
void settleWatch(SaveBench& b) {
    turnFor(static_cast<int>(LedgerFileWatch::interval.count()) + 100);
    QElapsedTimer timer;
    timer.start();
    while (b.watch->isVouching() && timer.elapsed() < 60000) turnFor(5);
}

template <class T>
T awaitFuture(QFuture<T> future) {
    while (!future.isFinished()) turnFor(1);
    return future.result();
}

std::map<std::string, std::pair<double, double>>& figures() {
    static std::map<std::string, std::pair<double, double>> table;
    return table;
}

void note(benchmark::State& state, const std::string& name, double value, double limit) {
    state.counters[name] = value;
    figures()[name] = {value, limit};
}

void BM_Saves(benchmark::State& state) {
    SaveBench& b = saveBench();
    const int saves = std::getenv("FENMOR_BENCH_SMOKE") ? 3 : 50;
    double rssFirst = 0;
    double rssTenth = 0;
    double rssLast = 0;
    double workerPerSave = 0;
    double firstCall = 0;
    try {
        for (auto _ : state) {
            // The quiet after the open: whatever the start left the watch is done.
            settleWatch(b);
            // The CPU time of the saves' own operations and of the refresh's reads.
            auto operationMs = std::make_shared<std::atomic<double>>(0);
            const double processStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
            const double uiStart = cpuMs(CLOCK_THREAD_CPUTIME_ID);
            for (int save = 1; save <= saves; ++save) {
                b.clock.advanceMillis(1000);
                EntryDraft draft;
                draft.kind = EntryKind::expense;
                draft.amount = 1200 + save;
                draft.walletId = b.wallet;
                if (!b.category.isEmpty()) draft.categoryId = b.category;
                draft.description = QStringLiteral("Benchmark save %1").arg(save);
                QElapsedTimer call;
                call.start();
                QFuture<QString> saved = b.repository->write([draft, operationMs](FinanceRepository& ledger) {
                    const double start = cpuMs(CLOCK_THREAD_CPUTIME_ID);
                    QString id = ledger.saveEntry(draft);
                    addTo(*operationMs, cpuMs(CLOCK_THREAD_CPUTIME_ID) - start);
                    return id;
                });
                if (save == 1) firstCall = static_cast<double>(call.nsecsElapsed()) / 1e6;
                awaitFuture(saved);
                // The pages and the notification refresh read afresh.
                b.repository->walletBalances();
                b.repository->ownerBalances();
                b.repository->dashboard();
                const FinanceRepository::SnapshotSource source = b.repository->snapshotSource();
                const FixedClock* clock = &b.clock;
                awaitFuture(QtConcurrent::run([source, clock, operationMs] {
                    const double start = cpuMs(CLOCK_THREAD_CPUTIME_ID);
                    qsizetype read = 0;
                    {
                        const FinanceRepository::ReadSnapshot snapshot = source.open(*clock);
                        read = snapshot.ledger().walletBalances().size() + snapshot.ledger().loans().size();
                    }
                    addTo(*operationMs, cpuMs(CLOCK_THREAD_CPUTIME_ID) - start);
                    return read;
                }));
                settleWatch(b);
                const double rss = bench::processMemoryMiB("VmRSS");
                if (save == 1) rssFirst = rss;
                if (save == std::min(10, saves)) rssTenth = rss;
                rssLast = rss;
            }
            const double process = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - processStart;
            const double ui = cpuMs(CLOCK_THREAD_CPUTIME_ID) - uiStart;
            workerPerSave = (process - ui - operationMs->load()) / saves;
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    note(state, "rss_after_1_MiB", rssFirst, 0);
    note(state, "rss_after_10_MiB", rssTenth, 0);
    note(state, "rss_after_50_MiB", rssLast, 0);
    note(state, "rss_growth_MiB", rssLast - rssFirst, 16);
    note(state, "worker_cpu_per_save_ms", workerPerSave, 10);
    note(state, "first_write_call_ms", firstCall, 0);
}
BENCHMARK(BM_Saves)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RestoreAfterExport(benchmark::State& state) {
    SaveBench& b = saveBench();
    double peak = 0;
    double before = 0;
    try {
        for (auto _ : state) {
            b.clock.advanceMillis(1000);
            const QString written = awaitFuture(b.repository->exportBackupAsync()).path;
            settleWatch(b);
            b.clock.advanceMillis(1000);
            before = bench::processMemoryMiB("VmRSS");
            bench::resetPeakMemory();
            awaitFuture(b.repository->importBackupAsync(written));
            // The pages read again, as they do after a restore.
            b.repository->walletBalances();
            b.repository->dashboard();
            settleWatch(b);
            peak = bench::processMemoryMiB("VmHWM");
            QFile::remove(written);
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    note(state, "restore_rss_before_MiB", before, 0);
    note(state, "restore_after_export_peak_MiB", peak, 250);
}
BENCHMARK(BM_RestoreAfterExport)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

struct Balances {
    QHash<QString, qint64> wallets;
    QHash<QString, qint64> custody;
    DashboardTotals dashboard;
};

bool sameBalances(FinanceRepository& repository, const Balances& summed) {
    for (const WalletBalance& balance : repository.walletBalances()) {
        if (balance.balance != summed.wallets.value(balance.wallet.id)) return false;
    }
    for (const OwnerBalance& balance : repository.ownerBalances()) {
        if (balance.balance != summed.custody.value(balance.owner.id)) return false;
    }
    const DashboardTotals shown = repository.dashboard();
    return shown.physical == summed.dashboard.physical && shown.held == summed.dashboard.held &&
           shown.personal == summed.dashboard.personal;
}

// What another program commits with the triggers off.
void outsideCommit(SaveBench& b, int kind) {
    SQLite::Database other(QDir(b.folder.path()).filePath(QStringLiteral("fenmor.sqlite")).toStdString(),
                           SQLite::OPEN_READWRITE);
    other.exec("PRAGMA busy_timeout = 30000");
    int enabled = -1;
    sqlite3_db_config(other.getHandle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &enabled);
    other.exec("PRAGMA foreign_keys = OFF");
    switch (kind) {
        case 0:
            other.exec(
                "DELETE FROM entries WHERE id = (SELECT e.id FROM entries e JOIN postings p ON p.entry_id = e.id"
                " WHERE e.deleted_at IS NULL AND e.financial_role = 'standard' AND p.owner_id IS NOT NULL LIMIT 1)");
            break;
        case 1:
            other.exec(
                "UPDATE postings SET owner_id = (SELECT id FROM owners WHERE id IS NOT"
                " (SELECT owner_id FROM postings WHERE owner_id IS NOT NULL AND delta < 0 LIMIT 1) LIMIT 1)"
                " WHERE id = (SELECT p.id FROM postings p JOIN entries e ON e.id = p.entry_id"
                " WHERE p.owner_id IS NOT NULL AND p.delta < 0 AND e.deleted_at IS NULL"
                " AND e.financial_role = 'standard' LIMIT 1)");
            break;
        default:
            other.exec(
                "UPDATE ledger_custody_totals SET total = total + 777"
                " WHERE owner_id = (SELECT owner_id FROM ledger_custody_totals LIMIT 1)");
            break;
    }
}

void BM_OutsideCommit(benchmark::State& state) {
    SaveBench& b = saveBench();
    const int kind = static_cast<int>(state.range(0));
    double shown = -1;
    try {
        for (auto _ : state) {
            settleWatch(b);
            const int revision = b.repository->revision();
            QElapsedTimer since;
            since.start();
            outsideCommit(b, kind);
            // The plain sums of what was committed, on a connection of its own.
            const AppDatabase* source = &b.repository->database();
            const FixedClock* clock = &b.clock;
            QFuture<Balances> summed = QtConcurrent::run([source, clock] {
                const std::unique_ptr<AppDatabase> connection = source->openConnection();
                const FinancialSummaryService plain(*connection, *clock);
                return Balances{plain.walletPositions(), plain.custodyPositions(), plain.dashboard(clock->now(), 1)};
            });
            while (since.elapsed() < 30000) {
                turnFor(5);
                if (summed.isFinished() && b.repository->revision() != revision &&
                    sameBalances(*b.repository, summed.result())) {
                    shown = static_cast<double>(since.nsecsElapsed()) / 1e6;
                    break;
                }
            }
            settleWatch(b);
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    if (shown < 0) {
        state.SkipWithError("the commit never showed right");
        return;
    }
    static const char* names[] = {"outside_entry_deleted_shown_ms", "outside_posting_moved_shown_ms",
                                  "outside_custody_row_edited_shown_ms"};
    note(state, names[kind], shown, 3000);
}
BENCHMARK(BM_OutsideCommit)->DenseRange(0, 2)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The vouch for the running totals on its own, for the figures above: of
// totals that are right, and of totals another program broke (summed again).
// The watch is stopped meanwhile, so that its own vouch does not run beside.
void BM_Vouch(benchmark::State& state) {
    SaveBench& b = saveBench();
    const bool broken = state.range(0) != 0;
    double ms = 0;
    settleWatch(b);
    b.watch.reset();
    try {
        for (auto _ : state) {
            if (broken) outsideCommit(b, 2);
            QElapsedTimer timer;
            timer.start();
            awaitFuture(b.repository->vouchForTotalsAsync());
            ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
    b.watch = std::make_unique<LedgerFileWatch>(*b.repository);
    if (ms > 0) note(state, broken ? "vouch_summing_again_ms" : "vouch_ms", ms, 0);
}
BENCHMARK(BM_Vouch)->DenseRange(0, 1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::fprintf(stderr, "resident before the ledger: %.0f MiB\n", bench::processMemoryMiB("VmRSS"));
    saveBench();
    std::fprintf(stderr, "resident with the ledger open: %.0f MiB\n", bench::processMemoryMiB("VmRSS"));
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%-40s %12s %10s  %s\n", "figure", "value", "limit", "");
    for (const auto& [name, figure] : figures()) {
        const auto [value, limit] = figure;
        if (limit > 0) {
            std::printf("%-40s %12.1f %10.1f  %s\n", name.c_str(), value, limit, value <= limit ? "within" : "OVER");
        } else {
            std::printf("%-40s %12.1f %10s\n", name.c_str(), value, "-");
        }
    }
    std::fflush(stdout);
    // The watch goes before the repository, as in the application.
    saveBench().watch.reset();
    saveBench().repository->close();
    benchmark::Shutdown();
    return 0;
}
