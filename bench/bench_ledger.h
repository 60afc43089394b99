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
//                             query plans with the sqlite3 shell, or to reuse it);
//   FENMOR_BENCH_LEDGER       a folder kept that way: its ledger file is copied
//                             and used instead of a new one.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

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
        return;
    }
    QElapsedTimer timer;
    timer.start();
    const pid_t child = fork();
    if (child == 0) {
        FixedClock clock(UtcTime::fromSeconds(0));
        FinanceRepository writer(AppDatabase::open(folder.path(), clock), clock);
        const GeneratedLedger ledger = generateLedger(writer, clock, shape);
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
