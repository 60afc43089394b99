#pragma once
// The generated ledger of the repository-level benchmarks, ready in a folder,
// and the process's peak memory.
//
// prepareBenchLedger writes the ledger of `shape` (ledger_generator.h) into
// `folder` in a child process, so that the measured process then opens the
// file as the application would after a restart, without the generator's heap
// and caches (which made its reads several times slower than those of a fresh
// process). Two environment variables change that:
//   FENMOR_BENCH_KEEP_LEDGER  keep the folder and print its path (to look at
//                             query plans with the sqlite3 shell, or to reuse it;
//                             the run's other folders then stay too, bench_scratch.h);
//   FENMOR_BENCH_LEDGER       a folder kept that way: its ledger file is copied
//                             and used instead of a new one;
//   FENMOR_BENCH_ENTRIES      generate that many entries instead of the shape's,
//                             to try a benchmark program out quickly (its
//                             figures then mean nothing).
//
// A cold first visit (a new process that never opened the page) is measured
// in a process of its own: runColdSample starts this program again with
// FENMOR_BENCH_COLD naming the scenario and FENMOR_BENCH_LEDGER the parent's
// folder; main() hands the child to its scenario (coldScenario()), which
// opens the ledger as the application does after a start, shows what the user
// sees before the click, times the click and prints the figure with
// reportColdSample. The parent takes it as the iteration's time.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench_scratch.h"
#include "ledger_generator.h"

namespace fenmor::bench {

// Applies FENMOR_BENCH_KEEP_LEDGER to `folder`, then fills it with the ledger.
// Exits the process when the ledger cannot be made.
inline void prepareBenchLedger(QTemporaryDir& folder, const LedgerShape& shape) {
    if (qEnvironmentVariableIsSet("FENMOR_BENCH_KEEP_LEDGER")) {
        folder.setAutoRemove(false);
        std::fprintf(stderr, "ledger folder %s\n", qPrintable(folder.path()));
    }
    const QString reused = qEnvironmentVariable("FENMOR_BENCH_LEDGER");
    if (!reused.isEmpty()) {
        if (!QFile::copy(QDir(reused).filePath(QStringLiteral("fenmor.sqlite")),
                         folder.filePath(QStringLiteral("fenmor.sqlite")))) {
            std::fprintf(stderr, "no ledger in %s\n", qPrintable(reused));
            std::exit(1);
        }
        // Commits of a parent still open live in its log until a checkpoint.
        const QString log = QDir(reused).filePath(QStringLiteral("fenmor.sqlite-wal"));
        if (QFile::exists(log)) QFile::copy(log, folder.filePath(QStringLiteral("fenmor.sqlite-wal")));
        return;
    }
    LedgerShape generated = shape;
    if (const int entries = qEnvironmentVariableIntValue("FENMOR_BENCH_ENTRIES"); entries > 0) {
        generated.entries = entries;
    }
    QElapsedTimer timer;
    timer.start();
    const pid_t child = fork();
    if (child == 0) {
        // The ledger is made at the disk's own pace: it measures nothing.
        const SlowDisk::Pause fullSpeed;
        FixedClock clock(UtcTime::fromSeconds(0));
        FinanceRepository writer(AppDatabase::open(folder.path(), clock), clock);
        const GeneratedLedger ledger = generateLedger(writer, clock, generated);
        writer.close();
        std::fprintf(stderr, "generated %d entries in %.1f s\n", ledger.entryCount, timer.elapsed() / 1000.0);
        std::_Exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "ledger generation failed\n");
        std::exit(1);
    }
}

// The cold scenario this process runs, or empty in the benchmark's own process.
inline QString coldScenario() { return qEnvironmentVariable("FENMOR_BENCH_COLD"); }

// The child's figure, in milliseconds, for the parent to read.
inline void reportColdSample(double ms) {
    std::printf("cold-sample %.3f\n", ms);
    std::fflush(stdout);
}

// Runs `scenario` once in a new process of this program over a copy of the
// ledger in `folder`, with `arguments` for the child's own use; the figure it
// reported, or none when it failed.
inline std::optional<double> runColdSample(const QString& scenario, const QString& folder,
                                           const QStringList& arguments = {}) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FENMOR_BENCH_COLD"), scenario);
    environment.insert(QStringLiteral("FENMOR_BENCH_LEDGER"), folder);
    environment.remove(QStringLiteral("FENMOR_BENCH_KEEP_LEDGER"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(300000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        return std::nullopt;
    }
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("cold-sample ")) return line.mid(12).trimmed().toDouble();
    }
    return std::nullopt;
}

// The iterations of a cold benchmark (registered with UseManualTime): one
// child process each, its figure the iteration's time.
inline void runColdSamples(benchmark::State& state, const QString& scenario, const QString& folder,
                           const QStringList& arguments = {}) {
    for (auto _ : state) {
        const std::optional<double> ms = runColdSample(scenario, folder, arguments);
        if (!ms) {
            state.SkipWithError("the cold sample's process failed");
            break;
        }
        state.SetIterationTime(*ms / 1000.0);
    }
}

// The console's output, and at its end every labelled figure's warm and cold
// time side by side with its limit (the counter limit_ms). A benchmark whose
// name ends in "_Cold" gives the cold column, any other the warm one.
class LimitTable : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.report_label.empty() || run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            auto found =
                std::find_if(rows_.begin(), rows_.end(), [&](const Row& row) { return row.label == run.report_label; });
            if (found == rows_.end()) found = rows_.insert(rows_.end(), Row{run.report_label});
            const std::string name = run.benchmark_name();
            const bool cold = name.find("_Cold") != std::string::npos;
            const double ms = run.GetAdjustedRealTime() * 1000.0 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            (cold ? found->cold : found->warm) = ms;
            if (const auto limit = run.counters.find("limit_ms"); limit != run.counters.end()) {
                found->limit = limit->second.value;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        if (rows_.empty()) return;
        std::FILE* out = stdout;
        std::fflush(out);
        std::fprintf(out, "\n%-52s %10s %10s %10s  %s\n", "figure", "cold ms", "warm ms", "limit ms", "");
        for (const Row& row : rows_) {
            const auto cell = [](const std::optional<double>& value) {
                char text[32];
                if (value) {
                    std::snprintf(text, sizeof text, "%10.1f", *value);
                } else {
                    std::snprintf(text, sizeof text, "%10s", "-");
                }
                return std::string(text);
            };
            const double worst = std::max(row.cold.value_or(0), row.warm.value_or(0));
            const char* verdict = !row.limit ? "" : (worst <= *row.limit ? "within" : "OVER");
            std::fprintf(out, "%-52s %s %s %s  %s\n", row.label.c_str(), cell(row.cold).c_str(), cell(row.warm).c_str(),
                         cell(row.limit).c_str(), verdict);
        }
        std::fflush(out);
    }

private:
    struct Row {
        std::string label;
        std::optional<double> cold{};
        std::optional<double> warm{};
        std::optional<double> limit{};
    };
    std::vector<Row> rows_;
};

// main() of a benchmark program with cold scenarios: a child runs its
// scenario (`cold`, given the scenario and the child's arguments) and ends;
// the benchmark's own process runs the benchmarks and prints the table.
template <class Cold>
int benchmarkMain(int argc, char** argv, Cold cold) {
    if (!coldScenario().isEmpty()) {
        QStringList arguments;
        for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
        return cold(coldScenario(), arguments);
    }
    benchmark::Initialize(&argc, argv);
    LimitTable table;
    benchmark::RunSpecifiedBenchmarks(&table);
    benchmark::Shutdown();
    return 0;
}

// A "VmHWM:" or "VmRSS:" figure of /proc/self/status in MiB (0 when unknown).
inline double processMemoryMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::strtod(line.c_str() + prefix.size(), nullptr) / 1024.0;  // the kernel gives kB
        }
    }
    return 0;
}

// Starts a new peak: VmHWM falls back to the current resident size (Linux).
inline void resetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

}  // namespace fenmor::bench
