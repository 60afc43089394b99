/*
 * Records a yes/no fact as the presence of one file; isSet looks at existence alone, so the text
 * inside has no effect on the answer.
 */
#include "frame_services/security/pin_marker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace fenmor {

FilePinMarker::FilePinMarker(QString folder)
    : folder_(std::move(folder)), path_(QDir(folder_).filePath(QString::fromLatin1(kFileName))) {}

QString FilePinMarker::standardFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

bool FilePinMarker::isSet() const { return QFileInfo::exists(path_); }

bool FilePinMarker::set() {
    if (isSet()) return true;
    if (!QDir().mkpath(folder_)) return false;
    QFile file(path_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // For whoever finds the file: what it means, and that it holds no secret.
    file.write("A PIN locks Fenmor for this user on this computer. The PIN itself is kept in the system keyring.\n");
    file.close();
    // Asked after close, which flushes buffered text and can itself fail.
    return file.error() == QFileDevice::NoError;
}

// remove fails on a missing file, so the second test lets clearing an unset note succeed.
bool FilePinMarker::clear() { return QFile::remove(path_) || !isSet(); }

}  // namespace fenmor
