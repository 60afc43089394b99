// Backup export and restore, plain and encrypted, of the generated ledger of
// 100,000 entries (ledger_generator.h) with 50 MiB of attachments: 100 files
// of 512 KiB of random bytes (as incompressible as photos and scans), each on
// one live entry.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DFENMOR_BENCH=ON
//   cmake --build build-bench --target bench_backup_bench
//   build-bench/bench/bench_backup_bench
//
// Every operation runs through the repository's asynchronous form, as the
// settings page runs it, while the event loop turns; each benchmark reports:
//   ui_stall_ms    the longest time the calling (UI) thread was busy in one go:
//                  the table reads and the replacing transaction belong there,
//                  hashing, ZIP, encryption and key derivation must not;
//   peak_rss_MiB   the process's peak resident memory during the operation,
//                  and rss_before_MiB what was resident when it began (heap
//                  that earlier operations freed but the allocator kept);
//   archive_MiB, data_json_MiB, data_json_values  the sizes of what was
//                  written or read (the values as the restore counts them).
// One iteration each by default (each takes seconds); add
// --benchmark_repetitions=N for spread. The ledger is made once per run, see
// bench_ledger.h for keeping or reusing it.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <random>

#include "bench_ledger.h"
#include "services/attachment_service.h"
#include "services/backup_archive.h"
#include "services/backup_service.h"
#include "services/encrypted_backup_codec.h"

namespace {

using namespace fenmor;

constexpr int attachmentCount = 100;
constexpr qint64 attachmentSize = 512 * 1024;  // 100 x 512 KiB = 50 MiB
const QString password = QStringLiteral("correct horse battery");

struct BackupBench {
    QTemporaryDir folder;   // the documents folder of the ledger
    QTemporaryDir backups;  // the backups restored, kept outside the documents folder
    bench::LedgerShape shape;
    FixedClock clock{UtcTime::fromSeconds(0)};
    std::unique_ptr<FinanceRepository> repository;
    QString plainBackup;
    QString encryptedBackup;
    QString failure;  // why the backups to restore could not be made
};

QString attachmentsFolder(const BackupBench& b) {
    return AttachmentService::attachmentsFolder(b.repository->database().documentsDir());
}

// Writes the attachment files and points 100 live entries at them.
void attachFiles(BackupBench& b) {
    const QString folder = attachmentsFolder(b);
    QDir().mkpath(folder);
    std::mt19937_64 random(b.shape.seed);
    QByteArray bytes(attachmentSize, '\0');
    QStringList ids;
    SQLite::Statement rows(b.repository->database().connection(),
                           "SELECT id FROM entries WHERE deleted_at IS NULL ORDER BY id LIMIT ?");
    rows.bind(1, attachmentCount);
    while (rows.executeStep()) ids << sql::text(rows, 0);
    b.repository->database().transaction([&] {
        for (int index = 0; index < ids.size(); ++index) {
            for (qsizetype at = 0; at + 8 <= bytes.size(); at += 8) {
                const std::uint64_t value = random();
                std::memcpy(bytes.data() + at, &value, 8);
            }
            const QString path = QDir(folder).filePath(QStringLiteral("receipt-%1.jpg").arg(index, 3, 10, QLatin1Char('0')));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                std::exit(1);
            }
            sql::exec(b.repository->database(), "UPDATE entries SET attachment_path = ? WHERE id = ?", path,
                      ids.at(index));
        }
    });
}

// Moves a backup out of the documents folder, so that the exports and the
// recovery points of the benchmarks leave it alone.
QString keep(BackupBench& b, const QString& path) {
    const QString kept = QDir(b.backups.path()).filePath(QFileInfo(path).fileName());
    QFile::rename(path, kept);
    return kept;
}

BackupBench& backupBench() {
    static BackupBench* instance = [] {
        auto* b = new BackupBench;
        bench::prepareBenchLedger(b->folder, b->shape);
        b->clock.set(b->shape.end.addSeconds(3600));
        b->repository = std::make_unique<FinanceRepository>(AppDatabase::open(b->folder.path(), b->clock), b->clock);
        attachFiles(*b);
        try {
            b->plainBackup = keep(*b, b->repository->exportBackup().path);
            b->clock.advanceMillis(1);
            b->encryptedBackup = keep(*b, b->repository->exportBackup(password).path);
            b->clock.advanceMillis(1);
        } catch (const std::exception& error) {
            b->failure = QString::fromUtf8(error.what());
            std::fprintf(stderr, "the backups to restore could not be made: %s\n", error.what());
        }
        return b;
    }();
    return *instance;
}

// Waits for `future` with the event loop turning, timed by a 1 ms timer: the
// longest gap between two of its ticks is the longest time the loop was held.
template <typename T>
T awaitTurning(QFuture<T> future, double& longestGapMs) {
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    QTimer ticks;
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestGapMs = std::max(longestGapMs, static_cast<double>(now - last) / 1e6);
        last = now;
    });
    ticks.start();
    watcher.setFuture(future);
    if (!future.isFinished()) loop.exec();
    longestGapMs = std::max(longestGapMs, static_cast<double>(clock.nsecsElapsed() - last) / 1e6);
    return future.result();
}

// Archive size and the data.json size its directory states.
void reportArchive(benchmark::State& state, const QString& path, const std::optional<QString>& secret) {
    QString zip = path;
    QTemporaryDir scratch;
    if (secret) {
        zip = scratch.filePath(QStringLiteral("plain.zip"));
        EncryptedBackupCodec::decrypt(path, zip, *secret);
    }
    state.counters["archive_MiB"] = static_cast<double>(QFileInfo(path).size()) / 1048576.0;
    const ArchiveReader reader(zip);
    for (qint64 index = 0; index < reader.entryCount(); ++index) {
        const ArchiveEntry entry = reader.entry(index);
        if (entry.name == QLatin1String("data.json")) {
            state.counters["data_json_MiB"] = static_cast<double>(entry.size) / 1048576.0;
            const QString data = scratch.filePath(QStringLiteral("data.json"));
            reader.extract(index, data);
            QFile file(data);
            file.open(QIODevice::ReadOnly);
            const QByteArray text = file.readAll();
            state.counters["data_json_values"] = static_cast<double>(
                BackupService::jsonValueCount(std::string_view(text.constData(), static_cast<size_t>(text.size()))));
        }
    }
}

void runExport(benchmark::State& state, const std::optional<QString>& secret) {
    BackupBench& b = backupBench();
    QString written;
    double stall = 0;
    double peak = 0;
    double before = 0;
    try {
        for (auto _ : state) {
            b.clock.advanceMillis(1);
            bench::resetPeakMemory();
            before = std::max(before, bench::processMemoryMiB("VmRSS"));
            QElapsedTimer call;
            call.start();
            QFuture<BackupResult> future = b.repository->exportBackupAsync(secret);
            stall = std::max(stall, static_cast<double>(call.nsecsElapsed()) / 1e6);
            written = awaitTurning(future, stall).path;
            peak = std::max(peak, bench::processMemoryMiB("VmHWM"));
            state.PauseTiming();
            reportArchive(state, written, secret);
            QFile::remove(written);
            state.ResumeTiming();
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    state.counters["ui_stall_ms"] = stall;
    state.counters["peak_rss_MiB"] = peak;
    state.counters["rss_before_MiB"] = before;
}

void runRestore(benchmark::State& state, const QString& backup, const std::optional<QString>& secret) {
    BackupBench& b = backupBench();
    if (!b.failure.isEmpty()) {
        state.SkipWithError(qPrintable(b.failure));
        return;
    }
    double stall = 0;
    double peak = 0;
    double before = 0;
    try {
        for (auto _ : state) {
            state.PauseTiming();
            const QStringList earlier = QDir(attachmentsFolder(b)).entryList(QDir::Files);
            b.clock.advanceMillis(1);
            state.ResumeTiming();

            bench::resetPeakMemory();
            before = std::max(before, bench::processMemoryMiB("VmRSS"));
            QElapsedTimer call;
            call.start();
            QFuture<BackupResult> future = b.repository->importBackupAsync(backup, secret);
            stall = std::max(stall, static_cast<double>(call.nsecsElapsed()) / 1e6);
            awaitTurning(future, stall);
            peak = std::max(peak, bench::processMemoryMiB("VmHWM"));

            // The restored entries point at fresh copies; the files they
            // pointed at before are no longer anyone's.
            state.PauseTiming();
            for (const QString& name : earlier) QFile::remove(QDir(attachmentsFolder(b)).filePath(name));
            state.ResumeTiming();
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    reportArchive(state, backup, secret);
    state.counters["ui_stall_ms"] = stall;
    state.counters["peak_rss_MiB"] = peak;
    state.counters["rss_before_MiB"] = before;
}

void BM_ExportPlain(benchmark::State& state) { runExport(state, std::nullopt); }
BENCHMARK(BM_ExportPlain)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ExportEncrypted(benchmark::State& state) { runExport(state, password); }
BENCHMARK(BM_ExportEncrypted)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RestorePlain(benchmark::State& state) { runRestore(state, backupBench().plainBackup, std::nullopt); }
BENCHMARK(BM_RestorePlain)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RestoreEncrypted(benchmark::State& state) {
    runRestore(state, backupBench().encryptedBackup, password);
}
BENCHMARK(BM_RestoreEncrypted)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The asynchronous forms hand their database steps back to this thread
    // through its event loop.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::fprintf(stderr, "resident before the ledger: %.0f MiB\n", bench::processMemoryMiB("VmRSS"));
    backupBench();
    std::fprintf(stderr, "resident with the ledger open: %.0f MiB\n", bench::processMemoryMiB("VmRSS"));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
