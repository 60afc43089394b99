#include "ui/file_dialogs/file_name_icon_provider.h"

#include <QMimeDatabase>

namespace fenmor {

namespace {

// Matched on the name only: MatchExtension looks no further than the file
// name (and a stat of it), never at its content.
QMimeType typeByName(const QFileInfo& info) {
    return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
}

}  // namespace

QIcon FileNameIconProvider::icon(const QFileInfo& info) const {
    if (info.isRoot()) return icon(Drive);
    if (info.isDir()) return icon(Folder);
    if (!info.isFile()) return icon(File);
    const QMimeType type = typeByName(info);
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), icon(File)));
}

QString FileNameIconProvider::type(const QFileInfo& info) const {
    // Folders, drives and links that point nowhere are told apart by Qt
    // without reading anything.
    if (!info.isFile()) return QFileIconProvider::type(info);
    const QMimeType type = typeByName(info);
    return type.comment().isEmpty() ? type.name() : type.comment();
}

}  // namespace fenmor
