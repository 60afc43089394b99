/*
 * Holds the fuzz targets and the seed writer to one temporary folder tree, with a fixed clock, key
 * and context. initializeProcess must run first: it moves the temporary folder that Scratch,
 * Ledger and checkNoTemporaryLeftovers later look up. Set-up and file errors end the process
 * through qFatal, so expectHandledFailures cannot swallow them. fullOpen and the sealed-message
 * values depend on no state, which lets seeds made in one process match targets run in another.
 */
#include "fuzz_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <SQLiteCpp/Exception.h>
#include <cstdlib>
#include <zip.h>

#include "core/errors.h"
#include "core/errors/file_system_error.h"
#include "core/utc_time.h"
#include "database/app_database.h"
#include "repositories/finance_repository.h"
#include "sync/sync_protocol.h"

namespace fenmor::fuzz {

void initializeProcess(int* argc, char*** argv) {
    static QCoreApplication* application = nullptr;
    if (application != nullptr) {
        return;
    }
    // Below the temporary folder the run was given; removed when the process
    // ends normally (a crashing run leaves it for the crash's inspection).
    static QTemporaryDir temporary(QDir(QDir::tempPath()).filePath(QStringLiteral("fenmor-fuzz-XXXXXX")));
    if (!temporary.isValid()) {
        qFatal("fuzz: cannot create a temporary folder in %s", qPrintable(QDir::tempPath()));
    }
    // Set only after the folder was created below the previous temporary path; from here on
    // QDir::tempPath() answers with the new folder.
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    // Qt keeps a reference to argc, so the caller's variable must live as long as the application,
    // which is never deleted.
    application = new QCoreApplication(*argc, *argv);
    LocalCalendar::setZone(QTimeZone("Africa/Cairo"));
}

void checkNoTemporaryLeftovers() {
    const QStringList left = QDir(QDir::tempPath())
                                 .entryList({QStringLiteral("fenmor-export-*"), QStringLiteral("fenmor-restore-*")},
                                            QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (!left.isEmpty()) {
        qFatal("fuzz: an operation left its temporary folder behind: %s", qPrintable(left.join(u' ')));
    }
}

QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // Targets reuse one path for every input; truncating keeps the tail of a longer earlier input
    // out of a shorter one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        qFatal("fuzz: cannot write %s", qPrintable(path));
    }
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("fuzz: cannot read %s", qPrintable(path));
    }
    return file.readAll();
}

bool fullOpen(const QByteArray& input) {
    std::uint32_t hash = 2166136261u;
    for (const char byte : input) {
        // The cast stops bytes from 0x80 up being sign-extended where char is signed. Empty input
        // keeps the start value, remainder 5, so false; the single byte 0x65 clears the low three
        // bits, so true.
        hash = (hash ^ static_cast<std::uint8_t>(byte)) * 16777619u;
    }
    return hash % 8 == 0;
}

void writeZip(const QString& path, const std::vector<std::pair<QString, QByteArray>>& members, bool deflate) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        qFatal("fuzz: cannot create %s", qPrintable(path));
    }
    for (const auto& [name, bytes] : members) {
        // libzip reads the buffer when the archive is closed; it stays alive
        // in `members` until then.
        zip_source_t* source =
            zip_source_buffer(archive, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
        if (source == nullptr) {
            continue;
        }
        const QByteArray utf8 = name.toUtf8();
        const zip_int64_t index = zip_file_add(archive, utf8.constData(), source, ZIP_FL_ENC_UTF_8);
        // A successful add hands the source to the archive; after a refusal it is still ours to
        // free.
        if (index < 0) {
            zip_source_free(source);
            continue;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    // The file is written only here. A failed close leaves the archive open, so its error text can
    // still be read.
    if (zip_close(archive) != 0) {
        qFatal("fuzz: cannot write %s: %s", qPrintable(path), zip_strerror(archive));
    }
}

QByteArray sealedMessageKey() {
    QByteArray key(32, '\0');
    // Bytes run 1, 8, 15 up to 218. Changing them makes the existing sealed seeds unreadable.
    for (int i = 0; i < key.size(); ++i) key[i] = static_cast<char>(i * 7 + 1);
    return key;
}

QString sealedMessageContext() {
    // The sealed_message target swaps the last character for 9 and expects a refusal, so this
    // context must not end in 9.
    return syncprotocol::syncRequestContext(QStringLiteral("fuzz-phone"), QStringLiteral("fuzz-hub"), 7);
}

void expectHandledFailures(const std::function<void()>& call) {
    try {
        // A throw skips the rest of the call, so a flag set as its last statement tells the caller
        // it succeeded.
        call();
    } catch (const FenmorError&) {
    } catch (const FileSystemError&) {
    } catch (const SQLite::Exception&) {
    }
}

Scratch::Scratch() : folder_(QDir(QDir::tempPath()).filePath(QStringLiteral("fenmor-fuzz-XXXXXX"))) {
    if (!folder_.isValid()) {
        qFatal("fuzz: cannot create a temporary folder in %s", qPrintable(QDir::tempPath()));
    }
}

Ledger::Ledger() : clock_(UtcTime::parse(QStringLiteral("2024-05-01T10:00:00.000Z"))) {
    QDir().mkpath(scratch_.file(QStringLiteral("documents")));
    repository_ = std::make_unique<FinanceRepository>(AppDatabase::open(documents(), clock_), clock_);
    repository_->initialize();
}

// Defined here because unique_ptr needs the complete FinanceRepository, which the header only
// forward-declares.
Ledger::~Ledger() = default;

QString Ledger::documents() const { return scratch_.file(QStringLiteral("documents")); }

void Ledger::sweep() {
    for (const char* folder : {"recovery", "attachments"}) {
        QDir(QDir(documents()).filePath(QString::fromLatin1(folder))).removeRecursively();
    }
}

}  // namespace fenmor::fuzz
