#pragma once
// Where a benchmark process keeps what it writes to the temporary folder.
//
// The benchmarks' fixtures (the generated ledger's folder, the repository on
// it, the hub) are made once and live for the whole run: they outlive the
// QApplication and are never destroyed, so their QTemporaryDir would leave
// the folder behind, gigabytes a day. Instead every benchmark process makes
// one folder of its own in the temporary folder ("fenmor-bench-XXXXXX")
// before the program's main() and names it in TMPDIR, so that every
// QTemporaryDir and QDir::tempPath() of the process, of the work it runs and
// of the cold-sample processes it starts lands inside it; the folder is
// removed as the process ends (a return from main() or exit()).
//
// A run that was killed leaves its folder: the folder holds a lock (flock on
// ".in-use") while its process lives, and each benchmark process removes
// every such folder beside its own whose lock it can take.
//
// With FENMOR_BENCH_KEEP_LEDGER set nothing is redirected or removed, so the
// kept ledger folder stays where bench_ledger.h prints it. No ledger is kept
// between runs otherwise: each run generates its own.

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// Every benchmark process includes this header: the slow disk, when asked
// for, is in place as it loads too.
#include "slow_disk.h"

namespace fenmor::bench {

class ScratchFolder {
public:
    ScratchFolder() {
        if (qEnvironmentVariableIsSet("FENMOR_BENCH_KEEP_LEDGER")) return;
        const QString base = QDir::tempPath();
        removeAbandoned(base);
        QByteArray path = QFile::encodeName(QDir(base).filePath(QStringLiteral("fenmor-bench-XXXXXX")));
        if (!::mkdtemp(path.data())) return;  // the benchmark then writes where it would have
        lock_ = ::open((path + "/.in-use").constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (lock_ < 0 || ::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
            QDir(QFile::decodeName(path)).removeRecursively();
            return;
        }
        path_ = QFile::decodeName(path);
        owner_ = ::getpid();
        qputenv("TMPDIR", path);
    }
    ~ScratchFolder() {
        // A forked child that returns shares the folder: only its maker removes it.
        if (path_.isEmpty() || ::getpid() != owner_) return;
        QDir(path_).removeRecursively();
        ::close(lock_);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Empty when nothing was redirected.
    const QString& path() const { return path_; }

private:
    // The folders of benchmark processes that ended without removing theirs.
    static void removeAbandoned(const QString& base) {
        const QFileInfoList found =
            QDir(base).entryInfoList({QStringLiteral("fenmor-bench-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QFileInfo& folder : found) {
            // A folder a process made a moment ago may not be locked yet.
            if (folder.lastModified().secsTo(QDateTime::currentDateTime()) < 60) continue;
            const QByteArray lockPath = QFile::encodeName(folder.filePath() + QStringLiteral("/.in-use"));
            const int lock = ::open(lockPath.constData(), O_RDWR | O_CLOEXEC);
            if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) == 0) QDir(folder.filePath()).removeRecursively();
            if (lock >= 0) ::close(lock);
        }
    }

    QString path_;
    pid_t owner_ = 0;
    int lock_ = -1;
};

// Made as the program loads, before any fixture asks for a temporary folder.
inline ScratchFolder scratchFolder;

// The iteration count a benchmark is registered with. A smoke run
// (FENMOR_BENCH_SMOKE set, as the test suite's is) only checks that each
// benchmark still runs and cleans up, so one iteration is enough there.
inline int iterations(int measured) { return std::getenv("FENMOR_BENCH_SMOKE") ? 1 : measured; }

}  // namespace fenmor::bench
