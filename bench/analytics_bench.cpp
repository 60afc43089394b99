// Report analytics and the CSV export over a generated ledger of many entries:
// both must stay one pass, with no per-entry zone look-up or quadratic work.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include "bench_scratch.h"
#include "services/analytics.h"
#include "services/report_export_service.h"

namespace fenmor {
namespace {

// One generated data set, built before the timed loop so that its cost stays out of the figures.
struct Ledger {
    QList<FinanceEntry> entries;
    QList<Category> categories;
    QList<Owner> owners;
    QList<Wallet> wallets;
};

// Entries spread over about five years, newest first, in a tree of 40
// categories, 20 owners and 8 wallets; most are personal expenses.
Ledger generate(int count) {
    Ledger ledger;
    for (int i = 0; i < 40; ++i) {
        Category c;
        c.id = QStringLiteral("c%1").arg(i);
        c.name = QStringLiteral("Category %1").arg(i);
        // Two levels only: c8 to c39 hang under c1 to c7, as 8 / 5 = 1 and 39 / 5 = 7, and c0
        // stays a root without children.
        if (i >= 8) c.parentId = QStringLiteral("c%1").arg(i / 5);
        ledger.categories.append(c);
    }
    for (int i = 0; i < 20; ++i) {
        Owner o;
        o.id = QStringLiteral("o%1").arg(i);
        o.name = QStringLiteral("Owner %1").arg(i);
        ledger.owners.append(o);
    }
    for (int i = 0; i < 8; ++i) {
        Wallet w;
        w.id = QStringLiteral("w%1").arg(i);
        w.name = QStringLiteral("Wallet %1").arg(i);
        ledger.wallets.append(w);
    }
    const UtcTime newest = UtcTime::fromSeconds(1767225600);  // 2026-01-01
    ledger.entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        FinanceEntry e;
        e.id = QStringLiteral("e%1").arg(i);
        // The income test comes first, so entry 170, divisible by both 10 and 17, is income, while
        // entry 17 is a transfer.
        e.kind = i % 10 == 0 ? EntryKind::income : (i % 17 == 0 ? EntryKind::transfer : EntryKind::expense);
        // Six entries in seven keep the default owner; entry 21 gets o1.
        if (i % 7 == 0) e.ownerId = QStringLiteral("o%1").arg(i % 20);
        e.categoryId = QStringLiteral("c%1").arg(i % 40);
        e.walletId = QStringLiteral("w%1").arg(i % 8);
        // Amounts run from 100 to 100099 and are never zero: entry 2703 gives 100011 % 100000 +
        // 100 = 111.
        e.amount = 100 + (i * 37) % 100000;
        // The comma and the quotes are characters that a CSV field must have quoted and escaped.
        e.description = QStringLiteral("Entry, number \"%1\"").arg(i);
        // At 1601 seconds apart, 100,000 entries reach back about 1853 days, but 10,000 only about
        // 185.
        e.occurredAt = newest.addSeconds(-static_cast<std::int64_t>(i) * 1601);
        ledger.entries.append(e);
    }
    return ledger;
}

void analyticsOverAWholeLedger(benchmark::State& state) {
    const Ledger ledger = generate(static_cast<int>(state.range(0)));
    // Equal to the newest entry's time, so the run does not depend on the day it is made.
    const UtcTime now = UtcTime::fromSeconds(1767225600);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Analytics::calculate(ledger.entries, ledger.categories, ledger.owners, ledger.wallets, now, 6));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The sizes are ten times apart: a single pass takes roughly ten times as long, quadratic work
// nearer a hundred times.
BENCHMARK(analyticsOverAWholeLedger)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void csvOfAWholeLedger(benchmark::State& state) {
    const Ledger ledger = generate(static_cast<int>(state.range(0)));
    // Outlives the loop and is removed with its contents when the benchmark function returns.
    QTemporaryDir folder;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReportExportService::writeCsv(ledger.categories, QStringLiteral("EGP"), ledger.entries,
                                                               ledger.owners, ledger.wallets, folder.path(),
                                                               UtcTime::fromSeconds(1767225600)));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(csvOfAWholeLedger)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace fenmor

BENCHMARK_MAIN();
