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
// settings page runs it, while the event loop turns; each benchmark reports,
// beside the limit it is held to:
//   ui_stall_ms    the longest time the calling (UI) thread was busy in one go
//                  (limit 100 ms): the whole operation runs on a worker with
//                  a connection of its own;
//   peak_rss_MiB   the process's peak resident memory during the operation,
//                  beside its limit peak_limit_MiB (an export 300 MiB, a
//                  restore 250 MiB), and rss_before_MiB what was resident when
//                  it began (heap that earlier operations freed but the
//                  allocator kept);
//   export: zip6_ms, the same archive's files zipped with libzip at deflate
//                  level 6 (everything deflated, as zip -6 does), and for the
//                  encrypted form zip6_aes_ms, that ZIP then sealed with
//                  AES-256-GCM (key derivation included); vs_zip6 is the
//                  export's time over that (limit 1.5);
//   restore: bare_load_ms, the same rows inserted by bare SQLite in one
//                  transaction with prepared statements into an empty file
//                  with the ledger's tables and indexes and no triggers (in a
//                  child process, rows read into memory beforehand);
//                  vs_bare_load is the restore's time over that (limit 2);
//                  totals_rebuild_ms, the first balance read on the UI
//                  connection afterwards, which rebuilds its running totals;
//   BM_IdleWorkerStall gives the stall figure of a worker that only sleeps:
//                  the floor that the machine's scheduler sets;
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
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <benchmark/benchmark.h>

#include <SQLiteCpp/Database.h>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <sys/wait.h>
#include <unistd.h>
#include <variant>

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
            const QString path =
                QDir(folder).filePath(QStringLiteral("receipt-%1.jpg").arg(index, 3, 10, QLatin1Char('0')));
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

// Extracts every entry of the archive at `path` (decrypted first when
// `secret` is given) into `folder`; returns them as sources to deflate all.
std::vector<ArchiveSource> extractAll(const QString& path, const std::optional<QString>& secret,
                                      const QString& folder) {
    QString zip = path;
    if (secret) {
        zip = QDir(folder).filePath(QStringLiteral("plain.zip"));
        EncryptedBackupCodec::decrypt(path, zip, *secret);
    }
    std::vector<ArchiveSource> sources;
    const ArchiveReader reader(zip);
    for (qint64 index = 0; index < reader.entryCount(); ++index) {
        const ArchiveEntry entry = reader.entry(index);
        const QString target = QDir(folder).filePath(QStringLiteral("content/") + entry.name);
        reader.extract(index, target);
        sources.push_back({entry.name, target, true});
    }
    if (secret) QFile::remove(zip);
    return sources;
}

// What zip -6 and a sealing of the same bytes take: the archive's files
// deflated at level 6, then (with `secret`) encrypted. Milliseconds.
double zipBaselineMs(const QString& archive, const std::optional<QString>& secret) {
    QTemporaryDir scratch;
    const std::vector<ArchiveSource> sources = extractAll(archive, secret, scratch.path());
    QElapsedTimer timer;
    timer.start();
    const QString zip = scratch.filePath(QStringLiteral("baseline.zip"));
    writeArchive(zip, sources, 6);
    if (secret) EncryptedBackupCodec::encrypt(zip, scratch.filePath(QStringLiteral("baseline.enc")), *secret);
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The rows of `source`'s ledger tables inserted by bare SQLite: one
// transaction, one prepared statement per table, into a new file holding the
// same tables and indexes and no trigger, with the ledger's connection
// settings. The rows are read into memory first, in a child process so that
// they do not weigh on this one's memory figures. Milliseconds.
double bareBulkLoadMs(const QString& sourceFile) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        double ms = -1;
        try {
            using Value = std::variant<std::monostate, std::int64_t, double, std::string>;
            struct Table {
                std::string insert;
                std::vector<std::vector<Value>> rows;
            };
            QTemporaryDir scratch;
            const std::string target = scratch.filePath(QStringLiteral("bare.sqlite")).toStdString();
            SQLite::Database source(sourceFile.toStdString(), SQLite::OPEN_READONLY);
            SQLite::Database bare(target, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            bare.exec("PRAGMA journal_mode = WAL");
            bare.exec("PRAGMA synchronous = FULL");
            bare.exec("PRAGMA cache_size = -65536");
            for (SQLite::Statement schema(source,
                                          "SELECT sql FROM sqlite_master WHERE type IN ('table', 'index')"
                                          " AND sql IS NOT NULL AND name NOT LIKE 'sqlite_%' ORDER BY type DESC");
                 schema.executeStep();) {
                bare.exec(schema.getColumn(0).getString());
            }
            std::vector<Table> tables;
            for (const char* name : {"wallets", "owners", "categories", "entries", "loans", "loan_repayment_links",
                                     "postings", "settings", "audit_log", "recurring_templates", "budgets"}) {
                Table table;
                SQLite::Statement rows(source, std::string("SELECT * FROM ") + name);
                std::string columns;
                std::string marks;
                for (int index = 0; index < rows.getColumnCount(); ++index) {
                    columns += std::string(index ? "," : "") + "\"" + rows.getColumnName(index) + "\"";
                    marks += index ? ",?" : "?";
                }
                table.insert = std::string("INSERT INTO ") + name + "(" + columns + ") VALUES (" + marks + ")";
                while (rows.executeStep()) {
                    std::vector<Value> row;
                    for (int index = 0; index < rows.getColumnCount(); ++index) {
                        const SQLite::Column column = rows.getColumn(index);
                        if (column.isNull())
                            row.emplace_back(std::monostate{});
                        else if (column.isInteger())
                            row.emplace_back(column.getInt64());
                        else if (column.isFloat())
                            row.emplace_back(column.getDouble());
                        else
                            row.emplace_back(column.getString());
                    }
                    table.rows.push_back(std::move(row));
                }
                tables.push_back(std::move(table));
            }
            QElapsedTimer timer;
            timer.start();
            bare.exec("BEGIN");
            for (const Table& table : tables) {
                SQLite::Statement insert(bare, table.insert);
                for (const std::vector<Value>& row : table.rows) {
                    insert.reset();
                    for (size_t index = 0; index < row.size(); ++index) {
                        const int parameter = static_cast<int>(index) + 1;
                        std::visit(
                            [&](const auto& value) {
                                using T = std::decay_t<decltype(value)>;
                                if constexpr (std::is_same_v<T, std::monostate>)
                                    insert.bind(parameter);
                                else if constexpr (std::is_same_v<T, std::string>)
                                    insert.bindNoCopy(parameter, value);
                                else
                                    insert.bind(parameter, value);
                            },
                            row[index]);
                    }
                    insert.exec();
                }
            }
            bare.exec("COMMIT");
            ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "bare bulk load failed: %s\n", error.what());
        }
        [[maybe_unused]] const auto written = ::write(pipeEnds[1], &ms, sizeof ms);
        std::_Exit(0);
    }
    ::close(pipeEnds[1]);
    double ms = -1;
    if (child < 0 || ::read(pipeEnds[0], &ms, sizeof ms) != sizeof ms) ms = -1;
    ::close(pipeEnds[0]);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    return ms;
}

void runExport(benchmark::State& state, const std::optional<QString>& secret) {
    BackupBench& b = backupBench();
    QString written;
    double stall = 0;
    double peak = 0;
    double before = 0;
    double elapsed = 0;
    double baseline = 0;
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
            elapsed = static_cast<double>(call.nsecsElapsed()) / 1e6;
            peak = std::max(peak, bench::processMemoryMiB("VmHWM"));
            state.PauseTiming();
            reportArchive(state, written, secret);
            baseline = zipBaselineMs(written, secret);
            QFile::remove(written);
            state.ResumeTiming();
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    state.counters["export_ms"] = elapsed;
    state.counters[secret ? "zip6_aes_ms" : "zip6_ms"] = baseline;
    state.counters["vs_zip6"] = baseline > 0 ? elapsed / baseline : 0;
    state.counters["ui_stall_ms"] = stall;
    state.counters["peak_rss_MiB"] = peak;
    state.counters["peak_limit_MiB"] = 300;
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
    double elapsed = 0;
    double rebuild = 0;
    static const double bareLoad = bareBulkLoadMs(b.repository->database().path());
    try {
        for (auto _ : state) {
            state.PauseTiming();
            const QStringList earlier = QDir(attachmentsFolder(b)).entryList(QDir::Files);
            b.clock.advanceMillis(1);
            // The UI connection's running totals are built, as after any balance read.
            b.repository->walletBalances();
            state.ResumeTiming();

            bench::resetPeakMemory();
            before = std::max(before, bench::processMemoryMiB("VmRSS"));
            QElapsedTimer call;
            call.start();
            QFuture<BackupResult> future = b.repository->importBackupAsync(backup, secret);
            stall = std::max(stall, static_cast<double>(call.nsecsElapsed()) / 1e6);
            awaitTurning(future, stall);
            elapsed = static_cast<double>(call.nsecsElapsed()) / 1e6;
            peak = std::max(peak, bench::processMemoryMiB("VmHWM"));
            QElapsedTimer read;
            read.start();
            b.repository->walletBalances();
            rebuild = static_cast<double>(read.nsecsElapsed()) / 1e6;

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
    state.counters["restore_ms"] = elapsed;
    state.counters["bare_load_ms"] = bareLoad;
    state.counters["vs_bare_load"] = bareLoad > 0 ? elapsed / bareLoad : 0;
    state.counters["totals_rebuild_ms"] = rebuild;
    state.counters["ui_stall_ms"] = stall;
    state.counters["peak_rss_MiB"] = peak;
    state.counters["peak_limit_MiB"] = 250;
    state.counters["rss_before_MiB"] = before;
}

// The stall figure of a worker that only waits: what this machine's
// scheduler alone costs the UI thread, beside which the others are read.
void BM_IdleWorkerStall(benchmark::State& state) {
    double stall = 0;
    for (auto _ : state) {
        awaitTurning(QtConcurrent::run([] {
                         QThread::msleep(5000);
                         return 0;
                     }),
                     stall);
    }
    state.counters["ui_stall_ms"] = stall;
}
BENCHMARK(BM_IdleWorkerStall)->Iterations(fenmor::bench::iterations(1))->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ExportPlain(benchmark::State& state) { runExport(state, std::nullopt); }
BENCHMARK(BM_ExportPlain)->Iterations(fenmor::bench::iterations(1))->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ExportEncrypted(benchmark::State& state) { runExport(state, password); }
BENCHMARK(BM_ExportEncrypted)->Iterations(fenmor::bench::iterations(1))->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RestorePlain(benchmark::State& state) { runRestore(state, backupBench().plainBackup, std::nullopt); }
BENCHMARK(BM_RestorePlain)->Iterations(fenmor::bench::iterations(1))->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RestoreEncrypted(benchmark::State& state) { runRestore(state, backupBench().encryptedBackup, password); }
BENCHMARK(BM_RestoreEncrypted)->Iterations(fenmor::bench::iterations(1))->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The asynchronous forms hand their results back to this thread through
    // its event loop.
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
