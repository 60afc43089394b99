#include "services/backup_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <sys/stat.h>
#include <zip.h>

#include "core/errors.h"
#include "core/file_system_error.h"

namespace fenmor {
namespace {

[[noreturn]] void corrupt() { throw FormatError(QStringLiteral("Backup ZIP is corrupt")); }

QString zipErrorText(zip_t* archive) { return QString::fromUtf8(zip_strerror(archive)); }

// The mode bits of a regular file as ZIP's Unix external attributes hold them.
zip_uint32_t unixAttributes(mode_t mode) { return static_cast<zip_uint32_t>((mode & 07777) | S_IFREG) << 16; }

}  // namespace

void writeArchive(const QString& path, const std::vector<ArchiveSource>& sources, int deflateLevel) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        zip_error_t details;
        zip_error_init_with_code(&details, error);
        const QString reason = QString::fromUtf8(zip_error_strerror(&details));
        zip_error_fini(&details);
        throw FileSystemError(QStringLiteral("Cannot create archive"), path, reason);
    }
    try {
        for (const ArchiveSource& source : sources) {
            const QByteArray sourceName = QFile::encodeName(source.sourcePath);
            struct stat status {};
            if (::stat(sourceName.constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
                throw FileSystemError(QStringLiteral("Cannot open file"), source.sourcePath);
            }
            zip_source_t* data = zip_source_file(archive, sourceName.constData(), 0, -1);
            if (data == nullptr) {
                throw FileSystemError(QStringLiteral("Cannot open file"), source.sourcePath, zipErrorText(archive));
            }
            const zip_int64_t index =
                zip_file_add(archive, source.entryName.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                zip_source_free(data);
                throw FileSystemError(QStringLiteral("Cannot add to archive"), path, zipErrorText(archive));
            }
            const auto entry = static_cast<zip_uint64_t>(index);
            const zip_int32_t method = source.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
            if (zip_set_file_compression(archive, entry, method,
                                         source.deflate ? static_cast<zip_uint32_t>(deflateLevel) : 0) != 0 ||
                zip_file_set_mtime(archive, entry, status.st_mtime, 0) != 0 ||
                zip_file_set_external_attributes(archive, entry, 0, ZIP_OPSYS_UNIX, unixAttributes(status.st_mode)) !=
                    0) {
                throw FileSystemError(QStringLiteral("Cannot add to archive"), path, zipErrorText(archive));
            }
        }
        // libzip writes the archive here, to a temporary file that it renames.
        if (zip_close(archive) != 0) {
            throw FileSystemError(QStringLiteral("Cannot write archive"), path, zipErrorText(archive));
        }
    } catch (...) {
        zip_discard(archive);
        throw;
    }
}

ArchiveReader::ArchiveReader(const QString& path) {
    int error = 0;
    archive_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (archive_ == nullptr) {
        corrupt();
    }
    countEntries();
}

ArchiveReader::ArchiveReader(const QByteArray& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source =
        zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &error);
    if (source != nullptr) {
        archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
        // On success the archive owns its source.
        if (archive_ == nullptr) zip_source_free(source);
    }
    zip_error_fini(&error);
    if (archive_ == nullptr) {
        corrupt();
    }
    countEntries();
}

void ArchiveReader::countEntries() {
    count_ = zip_get_num_entries(archive_, 0);
    if (count_ < 0) {
        zip_discard(archive_);
        archive_ = nullptr;
        corrupt();
    }
}

ArchiveReader::~ArchiveReader() {
    if (archive_ != nullptr) {
        zip_discard(archive_);
    }
}

ArchiveEntry ArchiveReader::entry(qint64 index) const {
    zip_stat_t status;
    zip_stat_init(&status);
    const auto position = static_cast<zip_uint64_t>(index);
    if (zip_stat_index(archive_, position, 0, &status) != 0 || (status.valid & ZIP_STAT_NAME) == 0 ||
        (status.valid & ZIP_STAT_SIZE) == 0 || status.size > static_cast<zip_uint64_t>(INT64_MAX)) {
        corrupt();
    }
    ArchiveEntry result;
    result.name = QString::fromUtf8(status.name);
    result.size = static_cast<qint64>(status.size);

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_, position, 0, &system, &attributes) != 0) {
        corrupt();
    }
    if (result.name.endsWith(QLatin1Char('/'))) {
        result.kind = ArchiveEntryKind::directory;
    } else if (system == ZIP_OPSYS_UNIX) {
        // Some writers leave the type bits zero for plain files.
        const auto type = static_cast<mode_t>(attributes >> 16) & S_IFMT;
        if (type == 0 || type == S_IFREG) {
            result.kind = ArchiveEntryKind::file;
        } else if (type == S_IFDIR) {
            result.kind = ArchiveEntryKind::directory;
        } else if (type == S_IFLNK) {
            result.kind = ArchiveEntryKind::link;
        } else {
            result.kind = ArchiveEntryKind::other;
        }
    } else if ((attributes & 0x10U) != 0) {
        // The MS-DOS directory attribute.
        result.kind = ArchiveEntryKind::directory;
    }
    return result;
}

void ArchiveReader::extract(qint64 index, const QString& target) const {
    const ArchiveEntry stated = entry(index);
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        corrupt();
    }
    zip_file_t* input = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
    if (input == nullptr) {
        corrupt();
    }
    QFile output(target);
    bool failed = !output.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray buffer(1 << 16, '\0');
    qint64 written = 0;
    while (!failed) {
        const zip_int64_t read = zip_fread(input, buffer.data(), static_cast<zip_uint64_t>(buffer.size()));
        if (read < 0) {
            failed = true;
            break;
        }
        if (read == 0) {
            break;
        }
        written += read;
        if (written > stated.size || output.write(buffer.constData(), read) != read) {
            failed = true;
        }
    }
    // Closing reports a checksum mismatch of the entry's data.
    if (zip_fclose(input) != 0) {
        failed = true;
    }
    output.close();
    if (failed || output.error() != QFileDevice::NoError) {
        output.remove();
        corrupt();
    }
}

QByteArray ArchiveReader::read(qint64 index) const {
    const ArchiveEntry stated = entry(index);
    zip_file_t* input = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
    if (input == nullptr) {
        corrupt();
    }
    QByteArray bytes(stated.size, '\0');
    qint64 filled = 0;
    bool failed = false;
    while (filled < stated.size) {
        const zip_int64_t got =
            zip_fread(input, bytes.data() + filled, static_cast<zip_uint64_t>(stated.size - filled));
        if (got <= 0) {
            failed = true;  // shorter than its directory says, or unreadable
            break;
        }
        filled += got;
    }
    // Nothing may follow the stated size.
    char beyond = 0;
    if (!failed && zip_fread(input, &beyond, 1) != 0) {
        failed = true;
    }
    // Closing reports a checksum mismatch of the entry's data.
    if (zip_fclose(input) != 0) {
        failed = true;
    }
    if (failed) {
        std::fill(bytes.begin(), bytes.end(), '\0');
        corrupt();
    }
    return bytes;
}

}  // namespace fenmor
