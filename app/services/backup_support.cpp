/*
 * Gives an export or a restore its table lists, work folders, file reading and writing, digests,
 * JSON lookups and step reports, and clears up after a run that was killed. A work folder holds a
 * lock on a file inside it while its run lives, and the cleaning functions tell a dead folder from
 * a live one by trying that lock. A restore's folder may also hold a list of the attachments it
 * placed; the list has to be written before the first of them, since the cleaning reads it to
 * remove those the ledger does not reference. Failures of the file helpers surface as exceptions,
 * while the cleaning keeps what it cannot settle for a later call.
 */
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>
#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <openssl/evp.h>
#include <sys/file.h>
#include <unistd.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/errors/file_system_error.h"
#include "database/app_database.h"
#include "services/attachment_service.h"
#include "services/backup_jobs.h"

namespace fenmor::backup {

const QStringList& ledgerTables() {
    // clang-format off
    static const QStringList tables = {
        QStringLiteral("wallets"),      QStringLiteral("owners"),   QStringLiteral("categories"),
        QStringLiteral("entries"),      QStringLiteral("loans"),    QStringLiteral("loan_repayment_links"),
        QStringLiteral("postings"),     QStringLiteral("settings"), QStringLiteral("audit_log"),
        QStringLiteral("recurring_templates"), QStringLiteral("budgets")};
    // clang-format on
    return tables;
}

// The same eleven names as ledgerTables() in another order: loan_repayment_links goes before
// loans, and postings before entries, where ledgerTables() has them the other way round. A change
// to one list has to be matched in the other.
const QStringList& deleteOrder() {
    // clang-format off
    static const QStringList tables = {
        QStringLiteral("loan_repayment_links"), QStringLiteral("loans"),   QStringLiteral("postings"),
        QStringLiteral("entries"),              QStringLiteral("recurring_templates"),
        QStringLiteral("budgets"),              QStringLiteral("categories"), QStringLiteral("owners"),
        QStringLiteral("wallets"),              QStringLiteral("settings"), QStringLiteral("audit_log")};
    // clang-format on
    return tables;
}

bool isLoanTable(const QString& table) {
    return table == QLatin1String("loans") || table == QLatin1String("loan_repayment_links");
}

void fail(const QString& message) { throw FormatError(message); }

// Takes errno as an argument because building the message or the path can change it: callers copy
// it right after the failing call and only then make the strings.
void failWriting(const QString& message, const QString& path, int captured) {
    throw FileWriteError(message, path, FileWriteError::errnoOf(captured, path));
}

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString extensionOf(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not an extension: "scan.tar.gz" gives ".gz", while
    // ".profile" and a name without a dot give an empty string.
    return dot > 0 ? name.mid(dot) : QString();
}

// Lets an extension through only if it matches the pattern, and drops it whole otherwise:
// "photo.jpeg" keeps ".jpeg", "photo.jp_g" gives an empty string, and so does "photo.", whose bare
// dot has no letter or digit after it.
QString keptExtension(const QString& path) {
    static const QRegularExpression pattern(QStringLiteral("^\\.[A-Za-z0-9]{1,10}$"));
    const QString extension = extensionOf(path);
    return pattern.match(extension).hasMatch() ? extension : QString();
}

// QString shares its buffer between copies. Without the detach, data() in the destructor could
// split off a new copy and clear that one, leaving the text itself in memory. The caller's own
// string is not cleared.
SecretText::SecretText(const QString& text) : text_(text) { text_.detach(); }

SecretText::~SecretText() {
    if (!text_.isEmpty()) {
        std::fill_n(text_.data(), text_.size(), QChar());
    }
}

// No password and an empty one both become null, so later code has a single case to test for "not
// encrypted". The shared pointer lets a job's copies use one buffer, wiped when the last of them
// goes.
std::shared_ptr<SecretText> secretOf(const std::optional<QString>& password) {
    if (!password || password->isEmpty()) {
        return nullptr;
    }
    return std::make_shared<SecretText>(*password);
}

TemporaryFolder::TemporaryFolder(const QString& root, const QString& prefix)
    : directory_(QDir(root.isEmpty() ? QDir::tempPath() : root).filePath(prefix + QStringLiteral("XXXXXX"))) {
    if (!directory_.isValid()) {
        const int captured = errno;
        failWriting(QStringLiteral("Cannot create folder"), root.isEmpty() ? QDir::tempPath() : root, captured);
    }
    // QTemporaryDir creates it 0700; say so explicitly, it guards plain ledger data.
    QFile::setPermissions(directory_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Held until the folder is gone; the system lets go of it when the
    // process ends in any way, so an abandoned folder is one whose lock
    // nobody holds.
    const QByteArray lockPath = QFile::encodeName(file(QString::fromLatin1(lockFileName)));
    // O_CLOEXEC keeps the descriptor out of programs this process starts; an inherited one would
    // hold the lock on after this process had ended.
    lock_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_ >= 0 && ::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock_);
        lock_ = -1;
    }
}

TemporaryFolder::~TemporaryFolder() {
    directory_.remove();
    if (lock_ >= 0) ::close(lock_);
}

// Goes through the matching folders directly in `root` and returns how many were removed
// completely. `settle`, when given, has the last word on a folder already found abandoned;
// `anyAge` drops the two age limits but not the lock test.
int removeAbandonedWorkFolders(const QString& root, const Clock& clock,
                               const std::function<bool(const QString& folder)>& settle, bool anyAge) {
    static const QStringList patterns = {QStringLiteral("fenmor-restore-*"), QStringLiteral("fenmor-export-*")};
    // A folder made before it had its lock file (or by an older version)
    // counts as abandoned only once it is this old.
    constexpr qint64 unlockedAgeMillis = 24LL * 60 * 60 * 1000;
    constexpr qint64 lockGraceMillis = 60 * 1000;
    const QDir folder(root.isEmpty() ? QDir::tempPath() : root);
    int removed = 0;
    for (const QFileInfo& entry : folder.entryInfoList(patterns, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        // A work folder is made as a real directory, so a link with a matching name is left alone.
        if (entry.isSymLink()) continue;
        const QString path = entry.absoluteFilePath();
        const QByteArray lockPath =
            QFile::encodeName(QDir(path).filePath(QString::fromLatin1(TemporaryFolder::lockFileName)));
        // Measured from the folder's own modification time. If the clock was set back the age is
        // negative, which is below both limits, so the folder stays unless `anyAge` is set.
        const qint64 age = clock.now().millis() - entry.lastModified().toMSecsSinceEpoch();
        // Opened without O_CREAT, so that a folder lacking its lock file is still recognised as
        // such and judged by age alone.
        const int lock = ::open(lockPath.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        bool abandoned = false;
        // The age is tested first, so a folder that is too new is never locked here, not even for
        // a moment. With a free lock, a folder 30 seconds old stays and one 90 seconds old goes.
        if (lock >= 0) {
            // Taken: nobody holds it. Kept while the folder goes, so that a
            // run starting meanwhile cannot take it over. A folder of the
            // last minute may be one whose maker has not locked it yet.
            abandoned = (anyAge || age > lockGraceMillis) && ::flock(lock, LOCK_EX | LOCK_NB) == 0;
        } else {
            // Without a lock to ask, a folder 23 hours old stays and one 25 hours old goes.
            abandoned = anyAge || age > unlockedAgeMillis;
        }
        // Runs before the removal, while the lock is still held, because `settle` may need files
        // inside the folder. A false result or an exception keeps this folder for a later call and
        // lets the loop go on to the next.
        if (abandoned && settle) {
            try {
                abandoned = settle(path);
            } catch (...) {
                abandoned = false;
            }
        }
        if (abandoned && QDir(path).removeRecursively()) ++removed;
        if (lock >= 0) ::close(lock);
    }
    return removed;
}

namespace {

constexpr const char* placedListName = "placed-attachments";

// The attachment paths the ledger at `ledgerPath` references; none when it
// cannot be read (the files then wait for a later start).
std::optional<QSet<QString>> referencedAttachments(const QString& ledgerPath) {
    // No value is different from an empty set: an empty set would make each placed file look
    // unreferenced and get it deleted.
    if (!QFileInfo(ledgerPath).isFile()) return std::nullopt;
    try {
        // A reader only: a write the killed restore left unfinished is no
        // part of what it sees.
        SQLite::Database ledger(QFile::encodeName(ledgerPath).toStdString(), SQLite::OPEN_READWRITE);
        // Another connection may be holding the ledger locked; SQLite then retries for up to 5
        // seconds before the query fails and the result is no value.
        ledger.setBusyTimeout(5000);
        QSet<QString> paths;
        SQLite::Statement rows(ledger,
                               "SELECT DISTINCT attachment_path FROM entries WHERE attachment_path IS NOT NULL");
        while (rows.executeStep()) paths.insert(QString::fromStdString(rows.getColumn(0).getString()));
        return paths;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

// Writes one path per line, as the cleaning splits them again. The paths must be spelled exactly
// as the ledger stores them, because the cleaning compares them as text.
void listPlacedAttachments(const TemporaryFolder& folder, const QStringList& paths) {
    QSaveFile list(folder.file(QString::fromLatin1(placedListName)));
    const QByteArray text = paths.join(QLatin1Char('\n')).toUtf8();
    // Saved and synced before the first file is placed.
    if (!list.open(QIODevice::WriteOnly) || list.write(text) != text.size() || !list.commit()) {
        const int captured = errno;
        failWriting(QStringLiteral("Cannot write file"), list.fileName(), captured);
    }
}

int removeAbandonedRestoreFolders(const QString& documents, const Clock& clock, bool ledgerHeldAlone) {
    const QString attachments = QDir(AttachmentService::attachmentsFolder(documents)).absolutePath();
    const QString ledgerPath = QDir(documents).filePath(QString::fromLatin1(AppDatabase::fileName));
    // Decides whether a dead restore's folder may go, after deleting the files it placed that the
    // ledger does not reference. The folder holds the list, so it has to outlast any file that
    // still needs removing.
    const auto settle = [&](const QString& folder) {
        QFile list(QDir(folder).filePath(QString::fromLatin1(placedListName)));
        // The list is saved before any file is placed, so without one there is nothing to take
        // back.
        if (!list.exists()) return true;
        if (!list.open(QIODevice::ReadOnly)) return false;
        const QStringList placed = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const std::optional<QSet<QString>> referenced = referencedAttachments(ledgerPath);
        if (!referenced) return false;
        bool removedAll = true;
        for (const QString& path : placed) {
            // Only a file directly in the attachments folder: the list says
            // nothing of any other place.
            const QFileInfo file(path);
            // A listed file may be absent because the restore died before placing it, or because
            // an earlier cleaning removed it; neither counts as a failure. Files the ledger
            // references belong to it now and stay.
            if (file.absolutePath() != attachments || referenced->contains(path) || !file.exists()) continue;
            // One failure does not stop the loop, but it keeps the folder and its list, so the
            // next call tries the remaining files again.
            if (!QFile::remove(path)) removedAll = false;
        }
        return removedAll;
    };
    // Held alone, no other Fenmor is making a restore folder for this ledger:
    // one nobody locks is abandoned however new it is.
    return removeAbandonedWorkFolders(attachments, clock, settle, ledgerHeldAlone);
}

// Undoes a run's output as far as it can: a file that cannot be removed is passed over. Clearing
// the list makes a second call do nothing.
void WrittenFiles::discard() {
    for (const QString& path : std::as_const(paths_)) {
        QFile::remove(path);
    }
    paths_.clear();
}

void makeFolder(const QString& path) {
    if (!QDir().mkpath(path)) {
        const int captured = errno;
        failWriting(QStringLiteral("Cannot create folder"), path, captured);
    }
}

void writeFile(const QString& path, QByteArrayView bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes.data(), bytes.size()) != bytes.size()) {
        const int captured = errno;
        failWriting(QStringLiteral("Cannot write file"), path, captured);
    }
    // QFile buffers writes, so a full disk may show only when close() flushes the rest. The error
    // is therefore checked once more after closing.
    file.close();
    if (file.error() != QFileDevice::NoError) {
        const int captured = errno;
        failWriting(QStringLiteral("Cannot write file"), path, captured);
    }
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileSystemError::of(QStringLiteral("Cannot open file"), file);
    }
    QByteArray bytes = file.readAll();
    // readAll() returns what it got before an error, and an empty array is also right for an empty
    // file, so only the error state tells a failed read from a complete one.
    if (file.error() != QFileDevice::NoError) {
        throw FileSystemError::of(QStringLiteral("Cannot read file"), file);
    }
    return bytes;
}

// The bytes go to a temporary file that commit() renames over `target`. An exception before that
// drops the temporary file and leaves an existing target as it was. An empty source gives an empty
// target.
void copyAtomically(const QString& source, const QString& target) {
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) {
        throw FileSystemError::of(QStringLiteral("Cannot open file"), input);
    }
    QSaveFile output(target);
    if (!output.open(QIODevice::WriteOnly)) {
        const int captured = errno;
        failWriting(QStringLiteral("Cannot write file"), target, captured);
    }
    QByteArray buffer(1 << 20, '\0');
    for (;;) {
        const qint64 read = input.read(buffer.data(), buffer.size());
        if (read < 0) {
            throw FileSystemError::of(QStringLiteral("Cannot read file"), input);
        }
        if (read == 0) {
            break;
        }
        if (output.write(buffer.constData(), read) != read) {
            const int captured = errno;
            failWriting(QStringLiteral("Cannot write file"), target, captured);
        }
    }
    if (!output.commit()) {
        const int captured = errno;
        failWriting(QStringLiteral("Cannot write file"), target, captured);
    }
}

// QFile::rename() does not overwrite, so an existing `target` makes this throw and keeps its
// contents.
void moveNew(const QString& source, const QString& target) {
    // Qt copies and removes where the two are on different file systems.
    if (!QFile::rename(source, target)) {
        const int captured = errno;
        failWriting(QStringLiteral("Cannot copy file"), target, captured);
    }
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (context_ == nullptr || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr) != 1) {
        // The destructor does not run when a constructor throws, so the context is freed here;
        // freeing null does nothing.
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
        throw StateError(QStringLiteral("SHA-256 is not available"));
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Sha256::add(const char* data, qint64 length) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, static_cast<size_t>(length));
}

// Returns 64 lowercase hex digits. It closes the calculation: the object can take no more data and
// cannot be finished a second time.
QString Sha256::finish() {
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), value, &length);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(value), static_cast<qsizetype>(length)).toHex());
}

// Size and hash come from the same pass, so they describe the same bytes. The file is read in
// pieces of at most 1 MiB, which keeps memory use flat: 2.5 MiB adds up to a size of 2621440.
FileDigest digestOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileSystemError::of(QStringLiteral("Cannot open file"), file);
    }
    Sha256 sha;
    QByteArray buffer(1 << 20, '\0');
    FileDigest digest;
    for (;;) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        if (read < 0) {
            throw FileSystemError::of(QStringLiteral("Cannot read file"), file);
        }
        if (read == 0) {
            break;
        }
        digest.size += read;
        sha.add(buffer.constData(), read);
    }
    digest.sha256 = sha.finish();
    return digest;
}

bool isText(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string();
}

bool equalsText(const Json& object, const char* key, const char* expected) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() && found->get<std::string>() == expected;
}

// Gives no value for a missing key, for text, and for a number stored as floating point, so 3.0 is
// not taken as 3.
std::optional<qint64> integerOf(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return std::nullopt;
    }
    // Tested before is_number_integer(), which is true for unsigned numbers too. Otherwise
    // 9223372036854775808, one above the largest qint64, would come back negative instead of as no
    // value.
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(value);
    }
    if (found->is_number_integer()) {
        return found->get<qint64>();
    }
    return std::nullopt;
}

// Stops at the total, so surplus steps repeat the last report: with a total of 14, a fifteenth
// step again sends 14 of 14. Without a sink the steps are still counted.
void Progress::step() {
    done_ = std::min(done_ + 1, total_);
    if (sink_ != nullptr) {
        emit sink_->progressed(done_, total_);
    }
}

// Jumps to the total however many steps were counted, so a run that skipped some still ends on a
// full report: from 12 of 14 straight to 14 of 14. Call it only once the work has succeeded.
void Progress::finish() {
    done_ = total_;
    if (sink_ != nullptr) {
        emit sink_->progressed(done_, total_);
    }
}

}  // namespace fenmor::backup
