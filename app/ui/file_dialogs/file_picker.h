#pragma once
// The application's own file picker: choosing a file to open (an attachment,
// a backup to restore) and a place to save one (an attachment copy, the event
// log export). The front checks the arguments, builds the dialog request and
// writes the saved bytes; an implementation only shows the dialog and answers
// later with the chosen path, so the event loop never waits for the user.

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace fenmor {

// The filter families of the open dialog.
enum class FileType { any, media, image, video, audio, custom };

// One entry of a dialog's file-type list: a label and its ";"-separated patterns.
struct FileTypeFilter {
    QString name;
    QString pattern;
    bool operator==(const FileTypeFilter&) const = default;
};

// A picked file: its name (the last path component) and its file URI.
struct PlatformFile {
    QString name;
    QUrl uri;

    // Fails with an argument error for an empty path.
    static PlatformFile fromPath(const QString& path);
    // The local file-system path, or none when the URI is not a local file.
    std::optional<QString> path() const;
    bool operator==(const PlatformFile&) const = default;
};

// What a dialog is asked to show.
struct FileDialogRequest {
    enum class Kind { open, save };
    Kind kind = Kind::open;
    FileType type = FileType::any;
    QStringList allowedExtensions;
    QList<FileTypeFilter> filters;
    std::optional<QString> suggestedName;
    std::optional<QString> defaultExtension;  // without its dot
    bool confirmOverwrite = false;
};

class FilePicker {
public:
    virtual ~FilePicker() = default;

    // The chosen file, or none when the user cancelled. Type `custom` needs at
    // least one extension (given without dots).
    QFuture<std::optional<PlatformFile>> pickFile(FileType type = FileType::any,
                                                  const QStringList& allowedExtensions = {});

    // Asks where to save, then writes `bytes` there atomically (an overwrite
    // that fails keeps the old file). The written file's URI, or none when
    // the user cancelled (nothing is written then). A target that is one of
    // an open ledger's own files fails with LedgerFileRefusedException.
    QFuture<std::optional<QUrl>> saveFile(const QByteArray& bytes, const QString& suggestedName);

    // The dialog's file-type list for the type.
    static QList<FileTypeFilter> fileTypeFilterSpecs(FileType type, const QStringList& allowedExtensions);
    // Refuses a name holding one of < > : / \ | ? * or the double quote.
    static void validateFileName(const QString& name);
    // The first allowed extension, else the suggested name's own extension
    // when it has at least one character after the dot, else none.
    static std::optional<QString> resolveDefaultExtension(const FileDialogRequest& request);

protected:
    // Shows the open dialog; the chosen paths, or none when cancelled.
    virtual QFuture<std::optional<QStringList>> showOpenDialog(const FileDialogRequest& request) = 0;
    // Shows the save dialog; the chosen path, or none when cancelled.
    virtual QFuture<std::optional<QString>> showSaveDialog(const FileDialogRequest& request) = 0;
};

// Writes the file through a temporary file and a rename, so the target is
// either the old file or the complete new one. Fails with a state error, and
// with LedgerFileRefusedException (nothing written) when the target is one of
// an open ledger's own files.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

}  // namespace fenmor
