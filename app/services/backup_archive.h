#pragma once
// The ZIP side of backups, over libzip: writing an archive from files on disk,
// and reading an untrusted archive entry by entry, with every entry's name,
// kind and stated size known before a byte of it is extracted.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <vector>

struct zip;

namespace fenmor {

// One file to archive under `entryName`. Entries that are already compressed
// (attachments: photos, scans, PDFs) are stored as they are; JSON is deflated.
struct ArchiveSource {
    QString entryName;
    QString sourcePath;
    bool deflate = false;
};

// Writes a new ZIP at `path` (replacing a file there) holding the sources in
// order, deflated entries at `deflateLevel` (1 fastest to 9 smallest); each
// entry carries its source file's modification time and mode. File-system
// failures are FileSystemErrors.
void writeArchive(const QString& path, const std::vector<ArchiveSource>& sources, int deflateLevel = 6);

enum class ArchiveEntryKind { file, directory, link, other };

struct ArchiveEntry {
    QString name;
    qint64 size = 0;  // uncompressed, as the central directory states it
    ArchiveEntryKind kind = ArchiveEntryKind::file;
};

// Reads a ZIP whose content is not trusted. Every failure to read it is the
// format error "Backup ZIP is corrupt".
class ArchiveReader {
public:
    explicit ArchiveReader(const QString& path);
    // An archive held in memory; `bytes` must outlive the reader and stay unchanged.
    explicit ArchiveReader(const QByteArray& bytes);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // The number of entries in the central directory.
    qint64 entryCount() const { return count_; }
    ArchiveEntry entry(qint64 index) const;

    // Writes the entry's bytes to `target` (its folder is created). Fails as
    // soon as the entry yields more bytes than its stated size, so a lying
    // directory cannot fill the disk.
    void extract(qint64 index, const QString& target) const;
    // The entry's bytes, read into one buffer of its stated size that is
    // never reallocated, so a caller that wipes it leaves no copy behind.
    // Fails as extract() does.
    QByteArray read(qint64 index) const;

private:
    void countEntries();

    zip* archive_ = nullptr;
    qint64 count_ = 0;
};

}  // namespace fenmor
