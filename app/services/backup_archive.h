#pragma once
// The ZIP side of backups, over libzip: writing an archive from files on disk,
// and reading an untrusted archive entry by entry, with every entry's name,
// kind and stated size known before a byte of it is extracted.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <vector>

struct zip;
struct zip_file;

namespace fenmor {

class ScratchSeal;

// One file to archive under `entryName`. Entries that are already compressed
// (attachments: photos, scans, PDFs) are stored as they are; JSON is deflated.
// A file written through `sealed` is read back through it.
struct ArchiveSource {
    QString entryName;
    QString sourcePath;
    bool deflate = false;
    const ScratchSeal* sealed = nullptr;
};

// Writes a new ZIP at `path` (replacing a file there) holding the sources in
// order, deflated entries at `deflateLevel` (1 fastest to 9 smallest); each
// entry carries its source file's modification time and mode. With `seal`
// the ZIP at `path` is written through it (a scratch file, never renamed).
// File-system failures are FileSystemErrors.
void writeArchive(const QString& path, const std::vector<ArchiveSource>& sources, int deflateLevel = 6,
                  const ScratchSeal* seal = nullptr);

// Scratch files of a sealed export (data.json, the manifest, the ZIP) are
// kept on the disk only in this form: AES-256-CTR under a key that lives in
// memory for as long as the export runs, so that a crash leaves nothing
// readable of them. Any byte range is sealed or opened on its own, at its
// offset in the file (the ZIP writer seeks back to finish an entry's header).
class ScratchSeal {
public:
    ScratchSeal();
    ~ScratchSeal();
    ScratchSeal(const ScratchSeal&) = delete;
    ScratchSeal& operator=(const ScratchSeal&) = delete;

    // Seals or opens (the same operation) `length` bytes that stand at
    // `offset` in the file.
    void apply(qint64 offset, char* data, qint64 length) const;

    // Writes `length` bytes at `offset` of the open file `descriptor` of
    // `path` (for the failure's text), sealed; FileWriteError on failure.
    void writeAt(int descriptor, const QString& path, qint64 offset, const char* data, qint64 length) const;
    // Reads up to `length` bytes at `offset`, opened; how many, -1 on failure.
    qint64 readAt(int descriptor, qint64 offset, char* data, qint64 length) const;

private:
    unsigned char key_[32];
    unsigned char counter_[16];
};

// Reads a file sealed with `seal` from its start, opened: up to `length`
// bytes into `data`, how many (0 at the end).
class SealedFileReader {
public:
    SealedFileReader(const QString& path, const ScratchSeal& seal);
    ~SealedFileReader();
    SealedFileReader(const SealedFileReader&) = delete;
    SealedFileReader& operator=(const SealedFileReader&) = delete;
    qint64 read(char* data, qint64 length);
    qint64 size() const { return size_; }

private:
    QString path_;
    const ScratchSeal& seal_;
    int descriptor_ = -1;
    qint64 offset_ = 0;
    qint64 size_ = 0;
};

// A scratch file with no name on the disk, holding what is appended to it
// only sealed under a seal of its own: its name is removed as soon as it is
// made, so its blocks go when it closes, at the latest when the process ends,
// however it ends. A restore keeps its decrypted archive in one.
class SealedScratchFile {
public:
    // Made in `folder`; FileWriteError when it cannot be.
    explicit SealedScratchFile(const QString& folder);
    ~SealedScratchFile();
    SealedScratchFile(const SealedScratchFile&) = delete;
    SealedScratchFile& operator=(const SealedScratchFile&) = delete;

    // Appends `length` bytes, sealed; FileWriteError on failure.
    void append(const char* data, qint64 length);
    qint64 size() const { return size_; }

private:
    friend class ArchiveReader;
    ScratchSeal seal_;
    QString path_;  // the name it had, for a failure's text
    int descriptor_ = -1;
    qint64 size_ = 0;
};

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
    // An archive kept in a scratch file, which must outlive the reader and
    // stay unchanged.
    explicit ArchiveReader(const SealedScratchFile& file);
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

    // The entry's bytes piece by piece, checked as read() checks them.
    class EntryStream {
    public:
        ~EntryStream();
        EntryStream(const EntryStream&) = delete;
        EntryStream& operator=(const EntryStream&) = delete;
        // Up to `length` bytes into `data`; 0 at the end, once nothing
        // follows the stated size and the entry's checksum verified.
        qint64 read(char* data, qint64 length);

    private:
        friend class ArchiveReader;
        EntryStream(zip_file* file, qint64 size) : file_(file), left_(size) {}
        zip_file* file_;
        qint64 left_;
    };
    std::unique_ptr<EntryStream> stream(qint64 index) const;

private:
    void countEntries();

    zip* archive_ = nullptr;
    qint64 count_ = 0;
};

}  // namespace fenmor
