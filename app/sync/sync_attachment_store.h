#pragma once
// Attachment files travel between devices by content, not by path: the feed
// replaces an entry's local path by a descriptor of the file (its SHA-256,
// size and extension), the file itself comes in checked chunks, and an
// incoming entry is written with the path of the verified local copy.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "core/clock.h"

namespace fenmor {

class AppDatabase;

// "fenmor-attachment:" + sha256 + ":" + size + ":" + extension.
struct SyncAttachmentDescriptor {
    static constexpr qint64 kMaximumBytes = 20971520;  // 20 MiB

    QString sha256;     // 64 lower-case hexadecimal characters
    qint64 size = 0;    // 0 to kMaximumBytes
    QString extension;  // empty, or "." and 1 to 10 ASCII letters or digits

    // None when the text is no descriptor at all (an ordinary local path);
    // FormatError "Invalid attachment metadata" when it has the descriptor's
    // shape but a bad hash, size or extension.
    static std::optional<SyncAttachmentDescriptor> parse(const QString& text);
    QString encoded() const;
};

// The verified copies of attachment contents and their index
// (`sync_attachments`), in the documents sub-folder "attachments".
class SyncAttachmentStore {
public:
    static constexpr qint64 kChunkBytes = 131072;

    explicit SyncAttachmentStore(AppDatabase& database, const Clock& clock = SystemClock::instance());

    // The folder received files are published in (the ledger's own
    // attachments folder).
    QString folder() const;

    // Whether a verified local copy exists: an index row of that size whose
    // file exists with exactly that length (the content is not hashed again).
    bool has(const SyncAttachmentDescriptor& descriptor) const;
    // Its path; FormatError "Attachment not received" without one.
    QString localPath(const SyncAttachmentDescriptor& descriptor) const;

    // The descriptor text to send for an entry's attachment value: a
    // descriptor comes back unchanged when its copy is here ("Sync attachment
    // is missing" otherwise); a local path is hashed and registered
    // ("Attachment file is missing", "Attachment is too large for sync").
    QString preparePath(const QString& pathOrDescriptor);

    // Up to kChunkBytes of the verified copy from `offset` (empty at the end).
    // FormatError "Invalid attachment offset", "Attachment not found".
    QByteArray readChunk(const SyncAttachmentDescriptor& descriptor, qint64 offset) const;

    // Appends one received chunk to the partial file sha256 + ".part"; the
    // last one is checked against the descriptor and published as sha256 +
    // extension. FormatError "Invalid attachment chunk", "Attachment chunk is
    // out of order", "Attachment checksum mismatch"; FileSystemError when a
    // file cannot be written. appendChunk() then, for the last chunk,
    // publishReceived().
    void writeChunk(const SyncAttachmentDescriptor& descriptor, qint64 offset, const QByteArray& bytes, bool last);

    // The two halves of writeChunk, for a caller that runs the second
    // elsewhere: the hub appends on the UI thread, where a chunk is small,
    // and publishes on the sync worker, since the check reads the whole file.
    //
    // appendChunk checks the chunk's bounds and order and appends it; after
    // the last one the partial file waits for publishReceived.
    void appendChunk(const SyncAttachmentDescriptor& descriptor, qint64 offset, const QByteArray& bytes, bool last);
    // Checks the partial file's length and SHA-256 against the descriptor,
    // renames it over the published name and writes its index row. On a
    // mismatch the partial file is removed: FormatError "Attachment checksum
    // mismatch". The check, the rename and the row go together, so that the
    // file published is the file that was checked.
    void publishReceived(const SyncAttachmentDescriptor& descriptor);

private:
    std::optional<QString> verifiedPath(const SyncAttachmentDescriptor& descriptor) const;
    void remember(const SyncAttachmentDescriptor& descriptor, const QString& path);
    // The file's SHA-256 as lower-case hexadecimal, read as a stream.
    static QString hash(const QString& path);

    AppDatabase& database_;
    const Clock& clock_;
};

// What the UI thread does with attachment files (SyncService::attachments()),
// one chunk a call: a chunk of a verified copy read, a received chunk appended
// to its partial file. The check of a whole file, its publication and every
// write of the index run on the sync worker.
class SyncAttachmentChunks {
public:
    explicit SyncAttachmentChunks(SyncAttachmentStore& store) : store_(store) {}

    // As SyncAttachmentStore's.
    QByteArray readChunk(const SyncAttachmentDescriptor& descriptor, qint64 offset) const {
        return store_.readChunk(descriptor, offset);
    }
    void appendChunk(const SyncAttachmentDescriptor& descriptor, qint64 offset, const QByteArray& bytes, bool last) {
        store_.appendChunk(descriptor, offset, bytes, last);
    }

private:
    SyncAttachmentStore& store_;
};

}  // namespace fenmor
