/*
 * Writes backup ZIPs and reads them back through libzip, with the bytes on disk optionally
 * encrypted by a ScratchSeal. libzip reaches sealed files through two callbacks: sealedSource
 * feeds it a sealed input file, and sealedZip is the storage of the archive itself, for writing
 * and for reading. Both hand file offsets to ScratchSeal, which derives the key stream position
 * from the offset, so data must be opened at the offset and with the seal it was written with.
 * ArchiveReader opens a ZIP from a path or a SealedScratchFile; extract(), read() and stream()
 * first ask entry() for the stated size and deliver no more than that.
 */
#include "services/backup_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "core/errors.h"
#include "core/errors/file_system_error.h"

namespace fenmor {
namespace {

[[noreturn]] void corrupt() { throw FormatError(QStringLiteral("Backup ZIP is corrupt")); }

// The text belongs to the archive, so it is copied into a QString before writeArchive's catch
// block discards the archive.
QString zipErrorText(zip_t* archive) { return QString::fromUtf8(zip_strerror(archive)); }

// The system's errno behind libzip's error, 0 when it was none of the system's.
int zipSystemError(const zip_error_t* error) {
    // The type is checked first because libzip can also carry a zlib code in the same place, which
    // would be misread as an errno.
    return zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
}

// Takes errno as a value, captured by the caller right after the failing call, because later calls
// may overwrite it.
[[noreturn]] void cannotWrite(const QString& message, const QString& path, int captured) {
    throw FileWriteError(message, path, FileWriteError::errnoOf(captured, path));
}

// The mode bits of a regular file as ZIP's Unix external attributes hold them.
zip_uint32_t unixAttributes(mode_t mode) { return static_cast<zip_uint32_t>((mode & 07777) | S_IFREG) << 16; }

// A source file written through a seal, read back through it.
struct SealedSourceState {
    QByteArray path;
    // Not owned. libzip reads the sources during zip_close, so the seal must live at least until
    // then.
    const ScratchSeal* seal = nullptr;
    // Open only between ZIP_SOURCE_OPEN and ZIP_SOURCE_CLOSE, so an archive of many sources does
    // not hold a descriptor for each of them.
    int descriptor = -1;
    qint64 offset = 0;
    qint64 size = 0;
    time_t mtime = 0;
    zip_error_t error{};
};

// libzip calls this with one command at a time. A failing command records its cause in
// source->error and returns -1; libzip then collects the cause with ZIP_SOURCE_ERROR.
zip_int64_t sealedSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* source = static_cast<SealedSourceState*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            source->descriptor = ::open(source->path.constData(), O_RDONLY | O_CLOEXEC);
            if (source->descriptor < 0) {
                zip_error_set(&source->error, ZIP_ER_OPEN, errno);
                return -1;
            }
            source->offset = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            // At the end of the file readAt gives 0, which libzip takes as the end of the source.
            // A short count is fine too, since the offset moves by what was really read.
            const qint64 got = source->seal->readAt(source->descriptor, source->offset, static_cast<char*>(data),
                                                    static_cast<qint64>(length));
            if (got < 0) {
                zip_error_set(&source->error, ZIP_ER_READ, errno);
                return -1;
            }
            source->offset += got;
            return got;
        }
        case ZIP_SOURCE_CLOSE:
            if (source->descriptor >= 0) ::close(source->descriptor);
            source->descriptor = -1;
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* status = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source->error);
            if (status == nullptr) return -1;
            zip_stat_init(status);
            status->size = static_cast<zip_uint64_t>(source->size);
            status->mtime = source->mtime;
            // libzip looks at the fields whose bits are set in `valid`, so a value filled in
            // without its bit would be ignored.
            status->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&source->error, data, length);
        // The last command a source gets. The state was allocated in writeArchive and belongs to
        // the source once that was created, so it is deleted here and must not be touched
        // afterwards.
        case ZIP_SOURCE_FREE:
            if (source->descriptor >= 0) ::close(source->descriptor);
            zip_error_fini(&source->error);
            delete source;
            return 0;
        // No seek command is listed, so libzip reads this source from front to back.
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
        default: zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

// A ZIP kept in a file through a seal. Written, libzip writes it in order
// and seeks back to finish each entry's local header, so every write seals
// at its offset; read, every read opens at its offset. The writer's state
// outlives the archive; a reader's goes with its source.
struct SealedZipState {
    QString path;
    const ScratchSeal* seal = nullptr;
    // Borrowed in both uses: writeArchive's CloseOutput closes the writer's, and the
    // SealedScratchFile closes the reader's. ZIP_SOURCE_CLOSE and ZIP_SOURCE_FREE therefore leave
    // it open.
    int descriptor = -1;
    // Kept apart from readOffset because libzip seeks and tells the two positions with separate
    // commands.
    qint64 writeOffset = 0;
    qint64 readOffset = 0;
    qint64 size = 0;
    int writeErrno = 0;  // of the first failed write
    bool freedWithSource = false;
    zip_error_t error{};
};

zip_int64_t sealedZip(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* output = static_cast<SealedZipState*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN: output->readOffset = 0; return 0;
        case ZIP_SOURCE_READ: {
            // Reads stop at the tracked size: with size 100 and readOffset 90, a request for 64
            // bytes becomes 10. The lower bound of 0 below keeps a negative count from turning
            // into a huge size_t in pread.
            const qint64 wanted = std::min(static_cast<qint64>(length), output->size - output->readOffset);
            const qint64 got = output->seal->readAt(output->descriptor, output->readOffset, static_cast<char*>(data),
                                                    std::max<qint64>(wanted, 0));
            if (got < 0) {
                zip_error_set(&output->error, ZIP_ER_READ, errno);
                return -1;
            }
            output->readOffset += got;
            return got;
        }
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_SEEK: {
            // libzip works out the target from the start, the current position or the end, and
            // refuses one outside 0 to size with -1 and the error set.
            const zip_int64_t to =
                zip_source_seek_compute_offset(static_cast<zip_uint64_t>(output->readOffset),
                                               static_cast<zip_uint64_t>(output->size), data, length, &output->error);
            if (to < 0) return -1;
            output->readOffset = to;
            return 0;
        }
        case ZIP_SOURCE_TELL: return output->readOffset;
        case ZIP_SOURCE_STAT: {
            auto* status = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &output->error);
            if (status == nullptr) return -1;
            zip_stat_init(status);
            status->size = static_cast<zip_uint64_t>(output->size);
            status->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        // All three leave an empty file with the write position at 0. For ZIP_SOURCE_REMOVE this
        // means that the file itself stays, at length zero.
        case ZIP_SOURCE_BEGIN_WRITE:
        case ZIP_SOURCE_ROLLBACK_WRITE:
        case ZIP_SOURCE_REMOVE:
            if (::ftruncate(output->descriptor, 0) != 0) {
                zip_error_set(&output->error, ZIP_ER_WRITE, errno);
                return -1;
            }
            output->writeOffset = 0;
            output->size = 0;
            return 0;
        case ZIP_SOURCE_WRITE:
            try {
                // writeAt reports failure by throwing FileWriteError, which must not unwind
                // through libzip's C code, so it is turned into an error code and -1 here.
                output->seal->writeAt(output->descriptor, output->path, output->writeOffset,
                                      static_cast<const char*>(data), static_cast<qint64>(length));
            } catch (const FileWriteError& failed) {
                // Commands that libzip sends after a failure can replace output->error, so the
                // first errno is kept aside for writeArchive to report.
                if (output->writeErrno == 0) output->writeErrno = failed.systemError();
                zip_error_set(&output->error, ZIP_ER_WRITE, failed.systemError());
                return -1;
            }
            output->writeOffset += static_cast<qint64>(length);
            // The size is the highest end reached, not the last position. After 1000 bytes,
            // seeking back to 0 and rewriting 30 leaves writeOffset at 30 and size at 1000.
            output->size = std::max(output->size, output->writeOffset);
            return static_cast<zip_int64_t>(length);
        case ZIP_SOURCE_SEEK_WRITE: {
            const zip_int64_t to =
                zip_source_seek_compute_offset(static_cast<zip_uint64_t>(output->writeOffset),
                                               static_cast<zip_uint64_t>(output->size), data, length, &output->error);
            if (to < 0) return -1;
            output->writeOffset = to;
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE: return output->writeOffset;
        // The bytes went to their final place with each write, so there is nothing left to move or
        // rename.
        case ZIP_SOURCE_COMMIT_WRITE: return 0;
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&output->error, data, length);
        case ZIP_SOURCE_FREE:
            // The writer's state is a local variable of writeArchive and must not be deleted; the
            // reader's was allocated for this source alone.
            if (output->freedWithSource) {
                zip_error_fini(&output->error);
                delete output;
            }
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // zip_open_from_source needs a source that can seek, and writing needs the write
            // commands as well, so a command added to the switch must also be listed here. The -1
            // ends the list.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_SEEK,
                                                  ZIP_SOURCE_TELL, ZIP_SOURCE_STAT, ZIP_SOURCE_BEGIN_WRITE,
                                                  ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
                                                  ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_REMOVE,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
        default: zip_error_set(&output->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

}  // namespace

ScratchSeal::ScratchSeal() {
    // Key and first counter are drawn anew for each object and kept nowhere else, so a file can be
    // opened only through the very object that sealed it.
    if (RAND_bytes(key_, sizeof key_) != 1 || RAND_bytes(counter_, sizeof counter_) != 1) {
        throw StateError(QStringLiteral("Backup encryption failed"));
    }
}

ScratchSeal::~ScratchSeal() {
    // A plain memset on memory about to go away may be optimized out; OPENSSL_cleanse is not.
    OPENSSL_cleanse(key_, sizeof key_);
    OPENSSL_cleanse(counter_, sizeof counter_);
}

// CTR mode XORs the data with a key stream, so the same call seals and opens and the length never
// changes. The cipher context is built for each call, so calls share no position and may come in
// any order of offsets.
void ScratchSeal::apply(qint64 offset, char* data, qint64 length) const {
    if (length <= 0) return;
    // The counter of the block holding `offset`: the first one plus the
    // block number, as one 128-bit big-endian number.
    unsigned char counter[16];
    std::copy(std::begin(counter_), std::end(counter_), counter);
    // Offset 40 lies in block 2 (40 / 16), 8 bytes in (40 % 16). Adding 2 to a counter ending in
    // ff gives 257: the last byte becomes 01 and 1 is carried into the byte before it. A carry out
    // of the first byte is dropped, so the counter wraps as the cipher's own does.
    auto blocks = static_cast<quint64>(offset / 16);
    unsigned carry = 0;
    for (int index = 15; index >= 0; --index) {
        const unsigned sum = counter[index] + static_cast<unsigned>(blocks & 0xff) + carry;
        counter[index] = static_cast<unsigned char>(sum & 0xff);
        carry = sum >> 8;
        blocks >>= 8;
    }
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                  &EVP_CIPHER_CTX_free);
    int produced = 0;
    unsigned char skipped[16] = {};
    const int within = static_cast<int>(offset % 16);
    // The cipher starts at a block boundary, so the first `within` bytes of the key stream are
    // used up on a throwaway buffer. Without this, data at an offset that is not a multiple of 16
    // would meet the wrong key stream.
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_ctr(), nullptr, key_, counter) != 1 ||
        (within > 0 && EVP_EncryptUpdate(context.get(), skipped, &produced, skipped, within) != 1)) {
        throw StateError(QStringLiteral("Backup encryption failed"));
    }
    auto* bytes = reinterpret_cast<unsigned char*>(data);
    for (qint64 done = 0; done < length;) {
        // EVP_EncryptUpdate takes an int length, so longer data goes in pieces of at most 1 GiB.
        // The context carries the key stream on from one piece to the next.
        const int piece = static_cast<int>(std::min<qint64>(length - done, 1 << 30));
        if (EVP_EncryptUpdate(context.get(), bytes + done, &produced, bytes + done, piece) != 1) {
            throw StateError(QStringLiteral("Backup encryption failed"));
        }
        done += piece;
    }
}

// Seals a copy, so the caller's data stays as it is and memory use is bounded by one 1 MiB buffer:
// 2.5 MiB goes out as 1, 1 and 0.5 MiB. A length of 0 writes nothing. A failure may leave earlier
// pieces in the file.
void ScratchSeal::writeAt(int descriptor, const QString& path, qint64 offset, const char* data, qint64 length) const {
    constexpr qint64 piece = 1 << 20;
    QByteArray sealed(static_cast<qsizetype>(std::min(length, piece)), '\0');
    for (qint64 done = 0; done < length;) {
        const qint64 size = std::min(length - done, piece);
        std::copy(data + done, data + done + size, sealed.data());
        apply(offset + done, sealed.data(), size);
        // pwrite may take fewer bytes than offered, so the rest is offered again at the matching
        // offset; an interrupted call is simply repeated.
        for (qint64 written = 0; written < size;) {
            const ssize_t result =
                ::pwrite(descriptor, sealed.constData() + written, static_cast<size_t>(size - written),
                         static_cast<off_t>(offset + done + written));
            if (result < 0) {
                if (errno == EINTR) continue;
                cannotWrite(QStringLiteral("Cannot write file"), path, errno);
            }
            written += result;
        }
        done += size;
    }
}

qint64 ScratchSeal::readAt(int descriptor, qint64 offset, char* data, qint64 length) const {
    ssize_t got = 0;
    do {
        got = ::pread(descriptor, data, static_cast<size_t>(length), static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    // Opens just the bytes that arrived, as pread may return fewer than asked. On failure nothing
    // runs after pread, so errno is still its own when the callers read it.
    if (got > 0) apply(offset, data, got);
    return got;
}

// Keeps a reference to `seal`, which must outlive the reader and be the one the file was written
// with; another seal would give garbage, not an error. The size is the one at opening, and read()
// does not depend on it.
SealedFileReader::SealedFileReader(const QString& path, const ScratchSeal& seal) : path_(path), seal_(seal) {
    descriptor_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (descriptor_ < 0 || ::fstat(descriptor_, &status) != 0) {
        throw FileSystemError(QStringLiteral("Cannot open file"), path);
    }
    size_ = status.st_size;
}

SealedFileReader::~SealedFileReader() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

qint64 SealedFileReader::read(char* data, qint64 length) {
    const qint64 got = seal_.readAt(descriptor_, offset_, data, length);
    if (got < 0) throw FileSystemError(QStringLiteral("Cannot read file"), path_);
    offset_ += got;
    return got;
}

SealedScratchFile::SealedScratchFile(const QString& folder)
    : path_(QDir(folder).filePath(QStringLiteral("decrypted-archive"))) {
    const QByteArray name = QFile::encodeName(path_);
    // O_EXCL refuses a file or link already standing under this name. Reading is allowed as well
    // as writing because ArchiveReader later reads through this same descriptor.
    descriptor_ = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor_ < 0) {
        const int captured = errno;
        cannotWrite(QStringLiteral("Cannot write file"), path_, captured);
    }
    // A kill before this leaves it empty, in a work folder the next start removes.
    if (::unlink(name.constData()) != 0) {
        // errno is saved before close() can change it. The descriptor is closed by hand because a
        // constructor that throws gets no destructor call.
        const int captured = errno;
        ::close(descriptor_);
        throw FileSystemError(QStringLiteral("Cannot delete file"), path_, qt_error_string(captured));
    }
}

SealedScratchFile::~SealedScratchFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

// size_ is also the offset of the next write. It moves only after writeAt succeeded, so after a
// failure the bytes of a partial write lie beyond the size an ArchiveReader takes over.
void SealedScratchFile::append(const char* data, qint64 length) {
    seal_.writeAt(descriptor_, path_, size_, data, length);
    size_ += length;
}

// Adding a source only registers it; zip_close reads the files and writes the ZIP. The source
// files and their seals must therefore stay in place and unchanged until this returns.
void writeArchive(const QString& path, const std::vector<ArchiveSource>& sources, int deflateLevel,
                  const ScratchSeal* seal) {
    int error = 0;
    zip_t* archive = nullptr;
    SealedZipState output;
    // Runs on every way out, after the archive was closed or discarded, so libzip never writes to
    // a closed descriptor. Without a seal the descriptor is still -1 and nothing is closed.
    struct CloseOutput {
        SealedZipState& state;
        ~CloseOutput() {
            if (state.descriptor >= 0) ::close(state.descriptor);
            zip_error_fini(&state.error);
        }
    } closeOutput{output};
    if (seal != nullptr) {
        output.path = path;
        output.seal = seal;
        zip_error_init(&output.error);
        output.descriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (output.descriptor < 0) {
            const int captured = errno;
            cannotWrite(QStringLiteral("Cannot create archive"), path, captured);
        }
        // No archive exists yet to hold an error, so these calls report into one of their own.
        zip_error_t details;
        zip_error_init(&details);
        zip_source_t* target = zip_source_function_create(sealedZip, &output, &details);
        if (target != nullptr) {
            archive = zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &details);
            // A failed open leaves the source with the caller. Freeing it does not touch `output`,
            // whose freedWithSource is false.
            if (archive == nullptr) zip_source_free(target);
        }
        const QString reason = QString::fromUtf8(zip_error_strerror(&details));
        zip_error_fini(&details);
        if (archive == nullptr) {
            throw FileSystemError(QStringLiteral("Cannot create archive"), path, reason);
        }
    } else {
        archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    }
    // Null gets here from zip_open alone, since the sealed branch has already thrown its own
    // error.
    if (archive == nullptr) {
        const int captured = errno;
        cannotWrite(QStringLiteral("Cannot create archive"), path, captured);
    }
    try {
        for (const ArchiveSource& source : sources) {
            const QByteArray sourceName = QFile::encodeName(source.sourcePath);
            struct stat status {};
            // stat follows links, so a link to a regular file is archived as that file's content,
            // while folders, pipes and devices are refused.
            if (::stat(sourceName.constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
                throw FileSystemError(QStringLiteral("Cannot open file"), source.sourcePath);
            }
            zip_source_t* data = nullptr;
            if (source.sealed != nullptr) {
                // On the heap because libzip uses it long after this loop step. The size on disk
                // can stand for the opened size, as sealing adds no bytes.
                auto* state =
                    new SealedSourceState{sourceName, source.sealed, -1, 0, status.st_size, status.st_mtime, {}};
                zip_error_init(&state->error);
                data = zip_source_function(archive, sealedSource, state);
                // Without a source no ZIP_SOURCE_FREE will come, so the state is released here.
                // After success sealedSource deletes it.
                if (data == nullptr) {
                    zip_error_fini(&state->error);
                    delete state;
                }
            } else {
                // Start 0 and length -1 mean the whole file.
                data = zip_source_file(archive, sourceName.constData(), 0, -1);
            }
            if (data == nullptr) {
                throw FileSystemError(QStringLiteral("Cannot open file"), source.sourcePath, zipErrorText(archive));
            }
            const zip_int64_t index =
                zip_file_add(archive, source.entryName.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8);
            // A successful add hands the source to the archive; after a failed one it is still
            // ours to free. An entry name that occurs twice fails here, as no overwrite flag is
            // given.
            if (index < 0) {
                zip_source_free(data);
                throw FileSystemError(QStringLiteral("Cannot add to archive"), path, zipErrorText(archive));
            }
            const auto entry = static_cast<zip_uint64_t>(index);
            const zip_int32_t method = source.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
            // The mode goes into the upper 16 bits of the attributes, where entry() looks for it:
            // a file of mode 0640 becomes 0100640, or 0x81A0, stored as 0x81A00000.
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
            // The most exact cause wins: the errno kept by sealedZip, then the one libzip
            // recorded, then whatever errno holds now.
            int captured = output.writeErrno != 0 ? output.writeErrno : zipSystemError(zip_get_error(archive));
            if (captured == 0) captured = errno;
            cannotWrite(QStringLiteral("Cannot write archive"), path, captured);
        }
    } catch (...) {
        // A failed zip_close leaves the archive open, so that case needs the discard as much as a
        // failed add. It frees the archive with the sources added to it and writes nothing.
        zip_discard(archive);
        throw;
    }
}

ArchiveReader::ArchiveReader(const QString& path) {
    int error = 0;
    archive_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    // A file that is missing or cannot be opened gives the same error as a damaged one.
    if (archive_ == nullptr) {
        corrupt();
    }
    countEntries();
}

ArchiveReader::ArchiveReader(const SealedScratchFile& file) {
    // Borrows the file's descriptor and seal and copies its size, so bytes appended later would
    // not be seen.
    auto* state = new SealedZipState;
    state->path = file.path_;
    state->seal = &file.seal_;
    state->descriptor = file.descriptor_;
    state->size = file.size_;
    state->freedWithSource = true;
    zip_error_init(&state->error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(sealedZip, state, &error);
    // With no source to own it, the state is deleted here. Once the source exists, zip_source_free
    // or the archive's end does so through ZIP_SOURCE_FREE.
    if (source == nullptr) {
        zip_error_fini(&state->error);
        delete state;
    } else {
        archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
        // On success the archive owns its source, which frees the state.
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
        // Both constructors call this, and the destructor does not run when a constructor throws,
        // so the archive is released here.
        zip_discard(archive_);
        archive_ = nullptr;
        corrupt();
    }
}

ArchiveReader::~ArchiveReader() {
    if (archive_ != nullptr) {
        // Nothing was changed, so the archive is dropped rather than closed, which would be the
        // step that writes.
        zip_discard(archive_);
    }
}

ArchiveEntry ArchiveReader::entry(qint64 index) const {
    zip_stat_t status;
    zip_stat_init(&status);
    const auto position = static_cast<zip_uint64_t>(index);
    // An index out of range fails here too; -1 turns into the largest unsigned value. Sizes above
    // INT64_MAX are refused because they would become negative as qint64 and upset the size checks
    // of the callers.
    if (zip_stat_index(archive_, position, 0, &status) != 0 || (status.valid & ZIP_STAT_NAME) == 0 ||
        (status.valid & ZIP_STAT_SIZE) == 0 || status.size > static_cast<zip_uint64_t>(INT64_MAX)) {
        corrupt();
    }
    ArchiveEntry result;
    // The name is passed on as stored, including any ".." or leading slash. extract() does not use
    // it and writes to the path its caller gives.
    result.name = QString::fromUtf8(status.name);
    result.size = static_cast<qint64>(status.size);

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_, position, 0, &system, &attributes) != 0) {
        corrupt();
    }
    // A trailing slash marks a directory whatever the attributes say, so it is tested before them.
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
    // An entry from another system without that attribute keeps the default kind, file.
    return result;
}

void ArchiveReader::extract(qint64 index, const QString& target) const {
    // Throws for a bad index or entry before anything is created on disk. The kind is not looked
    // at: a link entry would come out as a regular file holding the link's target text, so callers
    // choose by kind beforehand.
    const ArchiveEntry stated = entry(index);
    // What the archive holds is "corrupt"; what this side cannot write (a
    // full disk, a read-only folder) is said as such.
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder)) {
        const int captured = errno;
        cannotWrite(QStringLiteral("Cannot create folder"), folder, captured);
    }
    zip_file_t* input = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
    if (input == nullptr) {
        corrupt();
    }
    QFile output(target);
    // Two outcomes are kept apart: `failed` blames the archive, `writeError` blames the disk.
    // Either one ends the loop, and a failed open keeps it from starting.
    bool failed = false;
    int writeError = -1;  // errno of the failed write; -1 while none failed
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate)) writeError = errno;
    QByteArray buffer(1 << 16, '\0');
    qint64 written = 0;
    while (!failed && writeError < 0) {
        const zip_int64_t read = zip_fread(input, buffer.data(), static_cast<zip_uint64_t>(buffer.size()));
        if (read < 0) {
            failed = true;
            break;
        }
        if (read == 0) {
            break;
        }
        written += read;
        // Checked before writing, so the excess never reaches the disk. With a stated size of
        // 100000, pieces of 65536 and 34464 pass, and one more byte makes 100001 and fails.
        if (written > stated.size) {
            failed = true;
        } else if (output.write(buffer.constData(), read) != read) {
            writeError = errno;
        }
    }
    // Closing reports a checksum mismatch of the entry's data.
    if (zip_fclose(input) != 0) {
        failed = true;
    }
    // QFile buffers its writes, so a full disk may show only when closing flushes the rest.
    if (writeError < 0 && output.isOpen()) {
        output.close();
        if (output.error() != QFileDevice::NoError) writeError = errno;
    }
    // The partial file is removed in both cases. The errno was saved earlier, so remove() cannot
    // disturb it.
    if (failed || writeError >= 0) {
        output.remove();
        if (failed) corrupt();
        cannotWrite(QStringLiteral("Cannot write file"), target, writeError);
    }
}

std::unique_ptr<ArchiveReader::EntryStream> ArchiveReader::stream(qint64 index) const {
    const ArchiveEntry stated = entry(index);
    zip_file_t* input = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
    if (input == nullptr) {
        corrupt();
    }
    // The constructor is private, which rules out std::make_unique. The stream reads through this
    // reader's archive, so the reader must outlive it.
    return std::unique_ptr<EntryStream>(new EntryStream(input, stated.size));
}

ArchiveReader::EntryStream::~EntryStream() {
    // Reached with an open file when the caller stopped early or a read failed. The result of
    // closing is ignored, as a destructor should not throw.
    if (file_ != nullptr) zip_fclose(file_);
}

// Hands out bytes before the checksum is known, so a caller may rely on them only after a call has
// returned 0. While bytes remain, `length` must be at least 1, since a read of nothing counts as a
// short entry.
qint64 ArchiveReader::EntryStream::read(char* data, qint64 length) {
    if (file_ == nullptr) return 0;
    if (left_ == 0) {
        // Nothing may follow the stated size; closing reports a checksum
        // mismatch of the entry's data.
        char beyond = 0;
        // Anything but 0 is wrong here: 1 is a byte too many, -1 a read error. The attempt also
        // takes libzip to the end of the data, where it compares the checksum.
        const bool longer = zip_fread(file_, &beyond, 1) != 0;
        const bool mismatch = zip_fclose(file_) != 0;
        // Cleared before corrupt() throws, so the destructor does not close the file a second
        // time, and further calls return 0.
        file_ = nullptr;
        if (longer || mismatch) corrupt();
        return 0;
    }
    // Never asks beyond the stated size: with 10 bytes left and room for 64, it asks for 10.
    const zip_int64_t got = zip_fread(file_, data, static_cast<zip_uint64_t>(std::min(length, left_)));
    if (got <= 0) {
        corrupt();  // shorter than its directory says, or unreadable
    }
    left_ -= got;
    return got;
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
    // zip_fread may return less than asked, so the loop goes on until the buffer is full; a stated
    // size of 0 skips it and goes straight to the checks below.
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
        // What was read so far is overwritten before the exception releases the buffer, since the
        // caller never receives it and could not wipe it.
        std::fill(bytes.begin(), bytes.end(), '\0');
        corrupt();
    }
    return bytes;
}

}  // namespace fenmor
