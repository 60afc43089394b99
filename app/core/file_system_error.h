#pragma once
// A failing file operation (open, read, write, rename, delete, create a
// folder). Kept apart from the ledger's own three kinds: callers that clean up
// files after a commit turn exactly these into a "not everything was removed"
// result and let every other failure through.

#include <QString>
#include <stdexcept>

namespace fenmor {

class FileSystemError : public std::runtime_error {
public:
    // `what()` reads "FileSystemException: <message>, path = '<path>'", plus
    // " (OS Error: <reason>)" when the system gave one.
    FileSystemError(const QString& message, const QString& path, const QString& reason = {})
        : std::runtime_error(fullText(message, path, reason).toStdString()), path_(path) {}

    const QString& path() const noexcept { return path_; }

private:
    static QString fullText(const QString& message, const QString& path, const QString& reason) {
        QString text = QStringLiteral("FileSystemException: %1, path = '%2'").arg(message, path);
        if (!reason.isEmpty()) text += QStringLiteral(" (OS Error: %1)").arg(reason);
        return text;
    }

    QString path_;
};

}  // namespace fenmor
