#pragma once
// Files attached to entries. The ledger never keeps the user's own file: a
// picked file is copied into the attachments folder under a fresh random name
// and the entry stores the full path of that copy.
//
// The core has no dialogs, so the two operations that need one take it from
// the caller: the UI hands in its file picker as a callback.
//
//   AttachmentService::pickAndStore(
//       [&picker] {
//           return picker.pickFile().then([](std::optional<PlatformFile> file) {
//               return file ? std::optional<PickedAttachment>({file->name, file->path()}) : std::nullopt;
//           });
//       },
//       AttachmentService::attachmentsFolder(repository.documentsDir()));

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QUrl>
#include <QtGlobal>
#include <functional>
#include <optional>

#include "core/clock.h"

class QObject;

namespace fenmor {

// A file the user picked, as the UI's file picker reports it.
struct PickedAttachment {
    QString name;                 // the file's own name, whose extension the copy keeps
    std::optional<QString> path;  // none when the picked file is not a local file
};

class AttachmentService {
public:
    // The largest file that may be attached; a file of exactly this size is accepted.
    static constexpr qint64 kMaximumBytes = 20971520;  // 20 MiB

    // Opens the picker for one file of any type; none when the user cancelled.
    using Picker = std::function<QFuture<std::optional<PickedAttachment>>()>;
    // Shows the save dialog and writes the bytes where the user chose; the
    // written file's location, or none when the user cancelled.
    using SaveDialog =
        std::function<QFuture<std::optional<QUrl>>(const QByteArray& bytes, const QString& suggestedName)>;

    AttachmentService() = delete;

    // "attachments" inside the documents folder.
    static QString attachmentsFolder(const QString& documentsDir);

    // The canonical path of the stored copy at `storedPath`, a path read from
    // the ledger (a restore, a paired device or another program may have put
    // anything there), when it is a regular file inside `attachmentsDir` once
    // links and "." or ".." segments are resolved, and none of an open
    // ledger's own files; none otherwise. Looks only at names and file
    // status: what lies elsewhere is never opened, hashed or archived.
    static std::optional<QString> storedCopyPath(const QString& storedPath, const QString& attachmentsDir);

    // The last "." of the file name (the part after the last separator) and
    // what follows it, case kept; empty when the name has no "." or its only
    // "." is its first character.
    static QString extensionOf(const QString& pathOrName);

    // Copies `sourcePath` into `attachmentsDir` (created with its parents) as a
    // new lower-case UUID version 4 followed by the extension of `name` when
    // given, else of the source path, else `fallbackExtension`; returns the
    // copy's full path. The copy is written through a temporary file and is
    // readable and writable by the owner only.
    // Fails with LedgerFileRefusedException, before the source is opened, when
    // it is one of an open ledger's own files; with AttachmentTooLargeException
    // for a source above kMaximumBytes (nothing is written); and with
    // FileSystemError when the source cannot be read or the copy cannot be
    // written. Touches no shared state: safe to run on a worker thread.
    static QString storeFile(const QString& sourcePath, const QString& attachmentsDir,
                             const std::optional<QString>& name = std::nullopt, const QString& fallbackExtension = {});

    // storeFile() on the thread pool; the future fails with storeFile's error.
    static QFuture<QString> storeFileOnWorker(const QString& sourcePath, const QString& attachmentsDir,
                                              const std::optional<QString>& name = std::nullopt,
                                              const QString& fallbackExtension = {});

    // Opens the picker and stores the picked file on the thread pool, named
    // after the picked file's name (no fallback extension). None when the user
    // cancelled or the picked file has no local path; nothing is created then.
    static QFuture<std::optional<QString>> pickAndStore(const Picker& pick, const QString& attachmentsDir);

    // "Fenmor-attachment-" + the current Unix time in milliseconds + the
    // extension of the stored copy.
    static QString suggestedCopyName(const QString& storedPath, const Clock& clock = SystemClock::instance());

    // Reads the stored copy on the thread pool, then, on `context`'s thread,
    // hands its bytes and the suggested name to `save`. Where the copy was
    // written, or none when the user cancelled; fails with FileSystemError
    // when the stored copy cannot be read or is no stored copy inside
    // `attachmentsDir` (storedCopyPath; it is not opened then), and no dialog
    // opens.
    static QFuture<std::optional<QUrl>> saveCopy(const QString& storedPath, const QString& attachmentsDir,
                                                 SaveDialog save, QObject* context,
                                                 const Clock& clock = SystemClock::instance());
};

}  // namespace fenmor
