/*
 * Does the part of file picking that needs no dialog: checking arguments, building filters and
 * turning chosen paths into results. pickFile and saveFile fill a FileDialogRequest, pass it to
 * the virtual show method and continue on the future it returns, so neither blocks on the user.
 * Argument errors they catch while building the request come back through the future, whereas the
 * static helpers throw directly. A save continues on a worker in writeFileAtomically, which
 * refuses an open ledger's files before it touches the target.
 */
#include "ui/file_dialogs/file_picker.h"

#include <QFileInfo>
#include <QPromise>
#include <QSaveFile>
#include <algorithm>

#include "core/errors.h"
#include "core/errors/data_exceptions.h"
#include "core/worker.h"
#include "database/live_ledger_files.h"

namespace fenmor {

namespace {

// Shared by the media and video types. QtFilePicker looks up its translated label by the text
// before " (", so rewording "Videos" would lose the translation.
const QString kVideoName = QStringLiteral("Videos (*.avi,*.flv,*.mkv,*.mov,*.mp4,*.mpeg,*.webm,*.wmv)");
const QString kVideoPattern = QStringLiteral("*.avi;*.flv;*.mkv;*.mov;*.mp4;*.mpeg;*.webm;*.wmv");

// Gives an already finished future that carries the error. T cannot be deduced from the argument,
// so callers name it.
template <typename T, typename Error>
QFuture<T> failed(Error error) {
    return QtFuture::makeExceptionalFuture<T>(std::make_exception_ptr(std::move(error)));
}

}  // namespace

// Only the string is parsed, so the file need not exist: "/tmp/scan.pdf" gives the name
// "scan.pdf".
PlatformFile PlatformFile::fromPath(const QString& path) {
    if (path.isEmpty()) throw ArgumentError(QStringLiteral("path cannot be empty when creating PlatformFile"));
    return PlatformFile{QFileInfo(path).fileName(), QUrl::fromLocalFile(path)};
}

std::optional<QString> PlatformFile::path() const {
    if (!uri.isLocalFile()) return std::nullopt;
    return uri.toLocalFile();
}

QList<FileTypeFilter> FilePicker::fileTypeFilterSpecs(FileType type, const QStringList& allowedExtensions) {
    switch (type) {
        case FileType::any: return {{QStringLiteral("All Files (*.*)"), QStringLiteral("*.*")}};
        case FileType::media:
            return {{kVideoName, kVideoPattern},
                    {QStringLiteral("Images (*.bmp,*.gif,*.jpeg,*.jpg,*.png)"),
                     QStringLiteral("*.bmp;*.gif;*.jpeg;*.jpg;*.png")}};
        case FileType::image:
            return {{QStringLiteral("Images (*.bmp,*.gif,*.jpeg,*.jpg,*.png,*.webp)"),
                     QStringLiteral("*.bmp;*.gif;*.jpeg;*.jpg;*.png;*.webp")}};
        case FileType::video: return {{kVideoName, kVideoPattern}};
        case FileType::audio:
            return {{QStringLiteral("Audio (*.aac,*.midi,*.mp3,*.ogg,*.wav,*.m4a)"),
                     QStringLiteral("*.aac;*.midi;*.mp3;*.ogg;*.wav;*.m4a")}};
        case FileType::custom:
            if (allowedExtensions.isEmpty()) {
                throw ArgumentError(
                    QStringLiteral("If type is set to FileType.custom, allowedExtensions cannot be null or empty."));
            }
            // {"pdf", "png"} becomes the label "Files (*.pdf,*.png)" with the patterns
            // "*.pdf;*.png". An extension given with its dot would end up as "*..pdf".
            return {{QStringLiteral("Files (*.") + allowedExtensions.join(QStringLiteral(",*.")) + QLatin1Char(')'),
                     QStringLiteral("*.") + allowedExtensions.join(QStringLiteral(";*."))}};
    }
    // Each named type returns or throws above; this covers only a value outside the enumerators.
    return {};
}

// The same set applies on each platform, so "report 10:30.csv" is refused for its colon. Both
// slashes are in it, which keeps a folder out of the name. An empty name passes.
void FilePicker::validateFileName(const QString& name) {
    static const QString reserved = QStringLiteral("<>:/\\|?*\"");
    for (const QChar c : name) {
        if (reserved.contains(c)) {
            throw ArgumentError(
                QStringLiteral("Reserved characters may not be used in file names. See: "
                               "https://learn.microsoft.com/windows/win32/fileio/naming-a-file#naming-conventions"));
        }
    }
}

std::optional<QString> FilePicker::resolveDefaultExtension(const FileDialogRequest& request) {
    if (!request.allowedExtensions.isEmpty()) return request.allowedExtensions.first();
    if (!request.suggestedName) return std::nullopt;
    const QString& name = *request.suggestedName;
    // lastIndexOf gives -1 when there is no separator, which makes the start 0. In "v1.2/report"
    // the component starts at 5 and the last dot is at 2, so a folder's dot is not taken for an
    // extension.
    const qsizetype componentStart =
        std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < componentStart) return std::nullopt;
    const QString extension = name.mid(dot);  // dot included
    // "report." leaves just the dot and gives none, while "notes.tar.gz" gives "gz".
    if (extension.size() < 2) return std::nullopt;
    return extension.mid(1);
}

QFuture<std::optional<PlatformFile>> FilePicker::pickFile(FileType type, const QStringList& allowedExtensions) {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::open;
    request.type = type;
    request.allowedExtensions = allowedExtensions;
    try {
        request.filters = fileTypeFilterSpecs(type, allowedExtensions);
    } catch (const ArgumentError& error) {
        return failed<std::optional<PlatformFile>>(error);
    }
    return showOpenDialog(request).then([](const std::optional<QStringList>& paths) -> std::optional<PlatformFile> {
        if (!paths) return std::nullopt;
        QList<PlatformFile> files;
        for (const QString& path : *paths) files.append(PlatformFile::fromPath(path));
        // An empty list counts as a cancel, which also keeps first() from being called on it.
        if (files.isEmpty()) return std::nullopt;
        return files.first();
    });
}

QFuture<std::optional<QUrl>> FilePicker::saveFile(const QByteArray& bytes, const QString& suggestedName) {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::save;
    request.type = FileType::any;
    request.filters = fileTypeFilterSpecs(FileType::any, {});
    request.confirmOverwrite = true;
    // An empty name means no suggestion rather than an error.
    if (!suggestedName.isEmpty()) {
        try {
            validateFileName(suggestedName);
        } catch (const ArgumentError& error) {
            return failed<std::optional<QUrl>>(error);
        }
        request.suggestedName = suggestedName;
    }
    // Must follow the suggested name, its only source here because a save sets no allowed
    // extensions: "scan.pdf" gives "pdf".
    request.defaultExtension = resolveDefaultExtension(request);
    // The continuation itself returns a future, ready at once on cancel or finished by the worker,
    // and unwrap flattens the two levels. bytes is captured by value because the caller's array
    // may be gone by the time the user answers.
    return showSaveDialog(request)
        .then([bytes](const std::optional<QString>& path) {
            if (!path) return QtFuture::makeReadyFuture(std::optional<QUrl>());
            // Off the UI thread: a saved attachment copy may be 20 MiB.
            return runOnWorker([bytes, target = *path] {
                writeFileAtomically(target, bytes);
                return std::optional<QUrl>(QUrl::fromLocalFile(target));
            });
        })
        .unwrap();
}

// Blocks until the data is written, so saveFile calls it on a worker.
void writeFileAtomically(const QString& path, const QByteArray& bytes) {
    // A rename over the ledger's log or the ledger itself would lose the
    // ledger; nothing is written there, whatever name the user typed.
    if (LiveLedgerFiles::contains(path)) throw LedgerFileRefusedException();
    QSaveFile file(path);
    // The steps stop at the first failure, so commit, which renames over the target, runs only
    // after a complete write. Empty bytes pass the size check as 0 == 0 and produce an empty file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        // Discards the temporary file and leaves an existing target as it was.
        file.cancelWriting();
        throw StateError(QStringLiteral("The chosen file could not be written"));
    }
}

}  // namespace fenmor
