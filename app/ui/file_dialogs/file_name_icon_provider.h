#pragma once
// The icons and the "Type" column of the file dialogs, told from the file's
// name alone. Qt's own provider reads the start of each listed file to guess
// its type (and the desktop's theme may too): in the documents folder that is
// the open ledger, "fenmor.sqlite" with its "-wal" and "-shm", and the close
// that follows such a read drops every lock SQLite holds on the file, so that
// another program's read would checkpoint the ledger and delete its log
// while Fenmor still writes into it. This provider never opens a file.

#include <QFileIconProvider>

namespace fenmor {

class FileNameIconProvider final : public QFileIconProvider {
public:
    FileNameIconProvider() = default;

    // A folder's or drive's icon, or the theme's icon for the type the file's
    // extension names (a plain file icon when there is none).
    QIcon icon(const QFileInfo& info) const override;
    using QFileIconProvider::icon;
    // The description of the type the file's extension names ("Folder" for a
    // folder).
    QString type(const QFileInfo& info) const override;
};

}  // namespace fenmor
