/*
 * Exchanges attachment files between devices by content instead of by path. On the sending side
 * preparePath turns an entry's path into a descriptor of hash, size and extension, and readChunk
 * serves the bytes by offset. On the receiving side writeChunk gathers them in a ".part" file
 * named after the hash and publishes it after the last chunk, once size and hash agree. Both sides
 * record the file in the sync_attachments table, through which verifiedPath later finds it.
 */
#include "sync/sync_attachment_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <filesystem>
#include <system_error>

#include "core/errors.h"
#include "core/errors/file_system_error.h"
#include "database/app_database.h"
#include "database/sql.h"
#include "services/attachment_service.h"

namespace fenmor {
namespace {

const QString kPrefix = QStringLiteral("fenmor-attachment");

// Anchored to the whole text; otherwise a longer field that merely contains a match would pass.
bool matches(const QString& pattern, const QString& text) {
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

std::filesystem::path nativePath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(QDir::toNativeSeparators(path)).toStdString());
}

}  // namespace

// Two kinds of refusal: text without the prefix or without exactly four fields is no descriptor
// and gives nullopt, so preparePath can treat it as a path. Text that has the form but a bad field
// throws. An example of the form is "fenmor-attachment:<64 hex digits>:2048:.jpg"; without an
// extension it ends in a colon.
std::optional<SyncAttachmentDescriptor> SyncAttachmentDescriptor::parse(const QString& text) {
    const QStringList fields = text.split(QLatin1Char(':'));
    if (fields.size() != 4 || fields[0] != kPrefix) {
        return std::nullopt;
    }
    const FormatError invalid(QStringLiteral("Invalid attachment metadata"));
    // Nine digits at most always fit a qint64, so the conversion below cannot fail. Hash and
    // extension later form a file name, and these patterns admit no path separator.
    if (!matches(QStringLiteral("[a-f0-9]{64}"), fields[1]) || !matches(QStringLiteral("[0-9]{1,9}"), fields[2]) ||
        !matches(QStringLiteral("(\\.[A-Za-z0-9]{1,10})?"), fields[3])) {
        throw invalid;
    }
    const qint64 size = fields[2].toLongLong();
    if (size > kMaximumBytes) {
        throw invalid;
    }
    return SyncAttachmentDescriptor{fields[1], size, fields[3]};
}

QString SyncAttachmentDescriptor::encoded() const {
    return kPrefix + QLatin1Char(':') + sha256 + QLatin1Char(':') + QString::number(size) + QLatin1Char(':') +
           extension;
}

SyncAttachmentStore::SyncAttachmentStore(AppDatabase& database, const Clock& clock)
    : database_(database), clock_(clock) {}

QString SyncAttachmentStore::folder() const { return AttachmentService::attachmentsFolder(database_.documentsDir()); }

std::optional<QString> SyncAttachmentStore::verifiedPath(const SyncAttachmentDescriptor& descriptor) const {
    auto row = sql::query(database_, "SELECT local_path, byte_length FROM sync_attachments WHERE sha256 = ?",
                          descriptor.sha256);
    // The row is stepped to first, as there is no column to read without one. A recorded length
    // that differs from the descriptor's counts as not held.
    if (!row.executeStep() || sql::integer(row, 1) != descriptor.size) {
        return std::nullopt;
    }
    // The index is part of the ledger, which other programs may write: only
    // a copy inside the attachments folder is ever read or sent.
    const std::optional<QString> path = AttachmentService::storedCopyPath(sql::text(row, 0), folder());
    // Compares the size on disk as well, so a file that was removed or changed length since it was
    // recorded is not offered. The content is not hashed again here.
    if (!path || QFileInfo(*path).size() != descriptor.size) {
        return std::nullopt;
    }
    return path;
}

bool SyncAttachmentStore::has(const SyncAttachmentDescriptor& descriptor) const {
    return verifiedPath(descriptor).has_value();
}

QString SyncAttachmentStore::localPath(const SyncAttachmentDescriptor& descriptor) const {
    if (auto path = verifiedPath(descriptor)) {
        return *path;
    }
    throw FormatError(QStringLiteral("Attachment not received"));
}

QString SyncAttachmentStore::preparePath(const QString& pathOrDescriptor) {
    // A descriptor is passed on unchanged, but only when its file is held here and could be
    // served.
    if (auto descriptor = SyncAttachmentDescriptor::parse(pathOrDescriptor)) {
        if (!has(*descriptor)) {
            throw FormatError(QStringLiteral("Sync attachment is missing"));
        }
        return pathOrDescriptor;
    }
    // An entry's path is hashed only when it names a stored copy inside the
    // attachments folder; anything else on the disk (the ledger's own files
    // among them) is never read, and goes as a file that is not there.
    const std::optional<QString> copy = AttachmentService::storedCopyPath(pathOrDescriptor, folder());
    if (!copy) {
        throw FormatError(QStringLiteral("Attachment file is missing"));
    }
    const QFileInfo file(*copy);
    if (file.size() > SyncAttachmentDescriptor::kMaximumBytes) {
        throw FormatError(QStringLiteral("Attachment is too large for sync"));
    }
    QString extension = AttachmentService::extensionOf(QFileInfo(pathOrDescriptor).fileName());
    // An extension that parse would reject is left out, so the other device can read the
    // descriptor; the file then travels without one.
    if (!matches(QStringLiteral("\\.[A-Za-z0-9]{1,10}"), extension)) {
        extension.clear();
    }
    const SyncAttachmentDescriptor descriptor{hash(*copy), file.size(), extension};
    // Recorded before the descriptor is returned, because readChunk finds the file only through
    // this row. The path is kept as the entry gave it and resolved again at each lookup.
    remember(descriptor, pathOrDescriptor);
    return descriptor.encoded();
}

QByteArray SyncAttachmentStore::readChunk(const SyncAttachmentDescriptor& descriptor, qint64 offset) const {
    // An offset equal to the size is allowed and yields an empty chunk, as happens with an empty
    // file.
    if (offset < 0 || offset > descriptor.size) {
        throw FormatError(QStringLiteral("Invalid attachment offset"));
    }
    // Looked up anew for each chunk, so no open file or other state is kept between calls.
    const std::optional<QString> path = verifiedPath(descriptor);
    if (!path) {
        throw FormatError(QStringLiteral("Attachment not found"));
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileSystemError::of(QStringLiteral("Cannot open file"), file);
    }
    if (!file.seek(offset)) {
        throw FileSystemError::of(QStringLiteral("Cannot read file"), file);
    }
    QByteArray bytes = file.read(kChunkBytes);
    if (file.error() != QFileDevice::NoError) {
        throw FileSystemError::of(QStringLiteral("Cannot read file"), file);
    }
    return bytes;
}

void SyncAttachmentStore::writeChunk(const SyncAttachmentDescriptor& descriptor, qint64 offset, const QByteArray& bytes,
                                     bool last) {
    appendChunk(descriptor, offset, bytes, last);
    if (last) {
        publishReceived(descriptor);
    }
}

void SyncAttachmentStore::appendChunk(const SyncAttachmentDescriptor& descriptor, qint64 offset,
                                      const QByteArray& bytes, bool last) {
    const qint64 end = offset + bytes.size();
    // `last` must agree with the arithmetic. For a size of 10, offset 6 with 4 bytes ends at 10
    // and must be marked last; with 3 bytes it ends at 9 and must not be. An empty file is one
    // empty chunk at offset 0, marked last.
    if (offset < 0 || bytes.size() > kChunkBytes || end > descriptor.size || last != (end == descriptor.size)) {
        throw FormatError(QStringLiteral("Invalid attachment chunk"));
    }
    const QDir dir(folder());
    if (!QDir().mkpath(dir.path())) {
        throw FileSystemError(QStringLiteral("Cannot create directory"), dir.path());
    }
    const QString partial = dir.filePath(descriptor.sha256 + QStringLiteral(".part"));
    QFile file(partial);
    QIODevice::OpenMode mode = QIODevice::WriteOnly;
    if (offset == 0) {
        // A chunk at offset 0 discards what an earlier attempt left, so a transfer can be
        // restarted at any time.
        mode |= QIODevice::Truncate;
    } else {
        const QFileInfo existing(partial);
        // The partial file's length is the only record of progress. With 6 bytes stored only
        // offset 6 continues; 4 would repeat bytes and 8 would leave a gap.
        if (!existing.isFile() || existing.size() != offset) {
            throw FormatError(QStringLiteral("Attachment chunk is out of order"));
        }
        mode |= QIODevice::Append;
    }
    if (!file.open(mode)) {
        throw FileSystemError::of(QStringLiteral("Cannot open file"), file);
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // Taken before closing, which can clear the file's error.
        const FileSystemError error = FileSystemError::of(QStringLiteral("Cannot write file"), file);
        file.close();
        throw error;
    }
    file.close();
}

void SyncAttachmentStore::publishReceived(const SyncAttachmentDescriptor& descriptor) {
    const QDir dir(folder());
    const QString partial = dir.filePath(descriptor.sha256 + QStringLiteral(".part"));
    // The cheap size comparison spares hashing a file of the wrong length. On a mismatch the
    // partial file is removed, so the sender has to begin again at offset 0.
    if (QFileInfo(partial).size() != descriptor.size || hash(partial) != descriptor.sha256) {
        QFile::remove(partial);
        throw FormatError(QStringLiteral("Attachment checksum mismatch"));
    }
    // One rename over the published name: a failure leaves the published
    // copy as it was, never a moment without one.
    const QString target = dir.filePath(descriptor.sha256 + descriptor.extension);
    std::error_code code;
    // std::filesystem::rename replaces an existing target, while QFile::rename refuses to.
    std::filesystem::rename(nativePath(partial), nativePath(target), code);
    if (code) {
        throw FileSystemError(QStringLiteral("Cannot rename file"), partial, QString::fromStdString(code.message()));
    }
    // Comes after the rename, so the table does not name a file that is not yet in place.
    remember(descriptor, target);
}

// Keeps one row per hash: when the same content is recorded again, the newest path, extension and
// time replace the old ones.
void SyncAttachmentStore::remember(const SyncAttachmentDescriptor& descriptor, const QString& path) {
    sql::exec(database_,
              "INSERT INTO sync_attachments (sha256, local_path, byte_length, extension, verified_at)"
              " VALUES (?, ?, ?, ?, ?) ON CONFLICT (sha256) DO UPDATE SET local_path = excluded.local_path,"
              " byte_length = excluded.byte_length, extension = excluded.extension,"
              " verified_at = excluded.verified_at",
              descriptor.sha256, path, descriptor.size, descriptor.extension, clock_.now().toIsoText());
}

QString SyncAttachmentStore::hash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileSystemError::of(QStringLiteral("Cannot open file"), file);
    }
    QCryptographicHash sha(QCryptographicHash::Sha256);
    // Reads through the device in pieces instead of loading the whole file. The hex text is lower
    // case, as parse requires and publishReceived compares.
    if (!sha.addData(&file)) {
        throw FileSystemError::of(QStringLiteral("Cannot read file"), file);
    }
    return QString::fromLatin1(sha.result().toHex());
}

}  // namespace fenmor
