#pragma once
// A failure of the file system (a file that cannot be opened, written,
// renamed or removed). Backups pass these on unchanged, so the text names the
// operation and the path and holds none of the words the error mappings look
// for.

#include <QFileDevice>
#include <QString>
#include <stdexcept>

namespace fenmor {

class FileSystemError : public std::runtime_error {
public:
    FileSystemError(const QString& operation, const QString& path, const QString& reason = {})
        : std::runtime_error(textOf(operation, path, reason).toStdString()), path_(path) {}

    // The failure of `file` (its error string is the reason).
    static FileSystemError of(const QString& operation, const QFileDevice& file) {
        return FileSystemError(operation, file.fileName(), file.errorString());
    }

    const QString& path() const noexcept { return path_; }

private:
    static QString textOf(const QString& operation, const QString& path, const QString& reason) {
        QString text = QStringLiteral("FileSystemException: ") + operation + QStringLiteral(", path = '") + path +
                       QLatin1Char('\'');
        if (!reason.isEmpty()) {
            text += QStringLiteral(" (") + reason + QLatin1Char(')');
        }
        return text;
    }

    QString path_;
};

}  // namespace fenmor
