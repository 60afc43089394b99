// What an untrusted archive must be before a byte of it is extracted.

#include <QFileInfo>

#include "services/backup_archive.h"
#include "services/backup_jobs.h"

namespace fenmor::backup {

// Splitting on "/" keeps empty parts, so "a//b", "a/" and "a/../b" are each refused by the segment
// loop. Backslashes are refused up front because the loop sees only "/" as a separator, and "..\x"
// would pass it as one harmless segment.
bool safeArchivePath(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('\\')) || name.contains(QChar(u'\0')) ||
        name.startsWith(QLatin1Char('/'))) {
        return false;
    }
    // "C:x" has no leading slash, yet Windows reads it as a path on drive C, so the test above
    // would miss it. The size test keeps name[1] in range for a one-character name.
    if (name.size() >= 2 && name[1] == QLatin1Char(':') &&
        ((name[0] >= QLatin1Char('A') && name[0] <= QLatin1Char('Z')) ||
         (name[0] >= QLatin1Char('a') && name[0] <= QLatin1Char('z')))) {
        return false;
    }
    // Unchanged by normalization: no empty, "." or ".." segment, no trailing "/".
    for (const QString& segment : name.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..")) {
            return false;
        }
    }
    return true;
}

// The slash is counted over the whole name, prefix included, so deeper nesting is refused. The
// size test refuses the bare prefix.
bool isAttachmentEntryName(const QString& name) {
    return name.startsWith(kAttachmentEntryPrefix) && name.count(QLatin1Char('/')) == 1 &&
           name.size() > kAttachmentEntryPrefix.size();
}

namespace {

// A missing file has size 0 in QFileInfo and is refused here too. The lower bound also keeps the
// later ratio from dividing by zero.
void checkArchiveLength(qint64 length) {
    if (length < 1 || length > BackupService::archiveSizeLimit) {
        fail(QStringLiteral("Backup archive exceeds its size limit"));
    }
}

std::unique_ptr<ArchiveReader> preflight(std::unique_ptr<ArchiveReader> reader, qint64 length);

}  // namespace

// The length is checked before the reader is constructed, so a file of the wrong size is never
// handed to it.
std::unique_ptr<ArchiveReader> preflightZip(const QString& path) {
    const qint64 length = QFileInfo(path).size();
    checkArchiveLength(length);
    return preflight(std::make_unique<ArchiveReader>(path), length);
}

std::unique_ptr<ArchiveReader> preflightZip(const SealedScratchFile& archive) {
    checkArchiveLength(archive.size());
    return preflight(std::make_unique<ArchiveReader>(archive), archive.size());
}

namespace {

std::unique_ptr<ArchiveReader> preflight(std::unique_ptr<ArchiveReader> reader, qint64 length) {
    if (reader->entryCount() > BackupService::archiveEntryLimit) {
        fail(QStringLiteral("Backup contains too many files"));
    }
    std::vector<ArchiveEntry> entries;
    QSet<QString> names;
    // The names are collected in a pass of their own, so a duplicate anywhere is reported before
    // any path or size problem.
    for (qint64 index = 0; index < reader->entryCount(); ++index) {
        ArchiveEntry entry = reader->entry(index);
        if (names.contains(entry.name)) {
            fail(QStringLiteral("Backup contains duplicate file names"));
        }
        names.insert(entry.name);
        entries.push_back(std::move(entry));
    }
    qint64 total = 0;
    int attachments = 0;
    for (const ArchiveEntry& entry : entries) {
        if (!safeArchivePath(entry.name) || entry.kind != ArchiveEntryKind::file) {
            fail(QStringLiteral("Backup contains an unsafe file path"));
        }
        const bool manifest = entry.name == QLatin1String("manifest.json");
        const bool data = entry.name == QLatin1String("data.json");
        if (!manifest && !data && !isAttachmentEntryName(entry.name)) {
            fail(QStringLiteral("Backup contains an unexpected file"));
        }
        if (manifest && entry.size > BackupService::manifestSizeLimit) {
            fail(QStringLiteral("Backup manifest exceeds its size limit"));
        }
        if (data && entry.size > BackupService::dataSizeLimit) {
            fail(QStringLiteral("Financial data exceeds the backup size limit"));
        }
        if (!manifest && !data) {
            if (entry.size > BackupService::attachmentSizeLimit) {
                fail(QStringLiteral("Backup attachment exceeds its size limit"));
            }
            ++attachments;
        }
        // Tested after each addition, so the sum passes the limit by at most one entry before it
        // is refused.
        total += entry.size;
        if (total > BackupService::archiveSizeLimit) {
            fail(QStringLiteral("Backup expands beyond its safe size limit"));
        }
    }
    if (attachments > BackupService::attachmentCountLimit) {
        fail(QStringLiteral("Backup contains too many attachments"));
    }
    // Names are unique by now, so finding both means exactly one of each.
    if (!names.contains(QStringLiteral("manifest.json")) || !names.contains(QStringLiteral("data.json"))) {
        fail(QStringLiteral("Backup manifest or data is missing"));
    }
    // Small totals skip the ratio. The division is in double to keep the fraction: 2500 over 1000
    // gives 2.5, where integers would give 2.
    if (total > ratioCheckFloor && static_cast<double>(total) / static_cast<double>(length) > ratioLimit) {
        fail(QStringLiteral("Backup compression ratio is unsafe"));
    }
    return reader;
}

}  // namespace

}  // namespace fenmor::backup
