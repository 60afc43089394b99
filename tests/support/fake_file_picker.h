#pragma once
// A file picker whose dialogs answer at once with what a test told it, and
// which remembers what it was asked to show.

#include "ui/file_dialogs/file_picker.h"

namespace fenmor {

class FakeFilePicker final : public FilePicker {
public:
    // The answer of the next open dialogs; none (the default) is a cancel.
    void answerOpen(std::optional<QStringList> paths) { openAnswer_ = std::move(paths); }
    // The answer of the next save dialogs; none (the default) is a cancel.
    void answerSave(std::optional<QString> path) { saveAnswer_ = std::move(path); }

    // Every dialog shown so far, oldest first.
    const QList<FileDialogRequest>& requests() const { return requests_; }

protected:
    QFuture<std::optional<QStringList>> showOpenDialog(const FileDialogRequest& request) override {
        requests_.append(request);
        return QtFuture::makeReadyFuture(openAnswer_);
    }
    QFuture<std::optional<QString>> showSaveDialog(const FileDialogRequest& request) override {
        requests_.append(request);
        return QtFuture::makeReadyFuture(saveAnswer_);
    }

private:
    std::optional<QStringList> openAnswer_;
    std::optional<QString> saveAnswer_;
    QList<FileDialogRequest> requests_;
};

}  // namespace fenmor
