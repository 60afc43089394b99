#pragma once
// The file picker over QFileDialog. The dialog is shown without a parent and
// without modality, so the application stays usable while it is open; the
// answer arrives through the dialog's signals.

#include "ui/file_dialogs/file_picker.h"

namespace fenmor {

class QtFilePicker final : public FilePicker {
public:
    // Both dialogs open in `startFolder`; empty means the user's documents
    // folder. Without one, Qt would open in the process's working folder.
    explicit QtFilePicker(QString startFolder = {});

    // The folder the dialogs open in.
    const QString& startFolder() const { return startFolder_; }

    // The Qt form of a filter: the label before its pattern list, then the
    // patterns separated by blanks. "*.*" becomes "*", which on Linux also
    // matches names without a dot.
    static QString qtNameFilter(const FileTypeFilter& filter, bool arabic);
    static QString dialogTitle(FileDialogRequest::Kind kind, bool arabic);

protected:
    QFuture<std::optional<QStringList>> showOpenDialog(const FileDialogRequest& request) override;
    QFuture<std::optional<QString>> showSaveDialog(const FileDialogRequest& request) override;

private:
    QString startFolder_;
};

}  // namespace fenmor
