/*
 * Checks how SyncAttachmentStore registers local files, receives uploads and reads copies back,
 * against a real ledger database and folder on disk. A descriptor (sha256, size, extension) names
 * the content. Uploaded chunks gather in "<sha256>.part", and a finished file that matches its
 * descriptor becomes "<sha256><extension>" with a row in sync_attachments. writeChunk does both
 * steps in one call, while appendChunk and publishReceived split them so that two connections can
 * share the work. The fixture gives each TEST_F its own folder, clock, database and store, and
 * refusals are mostly told apart by the exact FormatError message.
 */
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include "core/errors.h"
#include "database/app_database.h"
#include "database/sql.h"
#include "support/posix_locks.h"
#include "support/test_support.h"
#include "sync/sync_attachment_store.h"

namespace fenmor {
namespace {

using testing::TempFolder;
using testing::utc;

// Lower-case hex, the form the descriptor parser accepts; the same digits in upper case are
// refused in ParsesOnlyItsOwnShape.
QString sha(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Describes the bytes truthfully, so a test that needs a false claim has to send other bytes than
// those it described.
SyncAttachmentDescriptor descriptorOf(const QByteArray& bytes, const QString& extension = QStringLiteral(".pdf")) {
    return {sha(bytes), bytes.size(), extension};
}

class SyncAttachmentStoreTest : public ::testing::Test {
protected:
    // Members are built in the order of their declaration, not of this list: the folder must exist
    // before the database opens in it, and the store holds on to both the database and the clock.
    // Moving a declaration below would break this.
    SyncAttachmentStoreTest()
        : clock(utc("2024-03-15T10:00:00.000Z")),
          database(AppDatabase::open(folder.path(), clock)),
          store(*database, clock) {}

    // A stored copy in the ledger's attachments folder.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        // EXPECT is used rather than ASSERT because a fatal assertion returns without a value,
        // which a function returning QString cannot do.
        EXPECT_TRUE(QDir().mkpath(store.folder()));
        const QString path = QDir(store.folder()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The bytes may still sit in QFile's buffer after this call. They reach the disk when the
        // file is closed on return, so callers can hash or measure the path at once.
        file.write(bytes);
        return path;
    }

    // Uploads `bytes` in chunks of the store's size.
    void upload(const SyncAttachmentDescriptor& descriptor, const QByteArray& bytes) {
        qint64 offset = 0;
        // The test is at the bottom so that empty content still sends one chunk: at offset 0 the
        // chunk is empty, 0 + 0 == 0 marks it as the last, and the loop ends.
        do {
            const QByteArray chunk = bytes.mid(offset, SyncAttachmentStore::kChunkBytes);
            store.writeChunk(descriptor, offset, chunk, offset + chunk.size() == bytes.size());
            offset += chunk.size();
        } while (offset < bytes.size());
    }

    // A missing row gives an empty string, which compares unequal to any recorded time.
    QString verifiedAt(const QString& sha256) {
        return sql::scalarText(*database, "SELECT verified_at FROM sync_attachments WHERE sha256 = ?", sha256)
            .value_or(QString());
    }

    TempFolder folder;
    FixedClock clock;
    // Declared after the folder, so it is destroyed first and the ledger is closed before its
    // directory goes.
    std::unique_ptr<AppDatabase> database;
    SyncAttachmentStore store;
};

TEST(SyncAttachmentDescriptorTest, ParsesOnlyItsOwnShape) {
    const QString hash(64, QLatin1Char('a'));
    // 20971520 bytes is accepted here and 20971521 is refused below, which together pin the size
    // limit as inclusive.
    const auto parsed =
        SyncAttachmentDescriptor::parse(QStringLiteral("fenmor-attachment:") + hash + ":20971520:.jpeg");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->sha256, hash);
    EXPECT_EQ(parsed->size, 20971520);
    EXPECT_EQ(parsed->extension, QStringLiteral(".jpeg"));
    EXPECT_EQ(parsed->encoded(), QStringLiteral("fenmor-attachment:") + hash + ":20971520:.jpeg");
    // Size 0 and an empty extension are both valid fields, and the closing colon stays even with
    // nothing after it.
    EXPECT_EQ(SyncAttachmentDescriptor::parse(QStringLiteral("fenmor-attachment:") + hash + ":0:")->encoded(),
              QStringLiteral("fenmor-attachment:") + hash + ":0:");

    // Not a descriptor at all: an ordinary path.
    for (const QString& text : {QStringLiteral("C:\\Users\\me\\receipt.pdf"), QStringLiteral("/home/me/a:b:c:d"),
                                QStringLiteral("fenmor-attachment:") + hash + ":5",
                                QStringLiteral("fenmor-attachment:") + hash + ":5:.pdf:x", QString()}) {
        // These give no value instead of throwing, since preparePath takes paths and descriptors
        // through the same argument. "/home/me/a:b:c:d" has the right four fields but the wrong
        // first one; the last two hash texts have the right prefix but three and five fields.
        EXPECT_FALSE(SyncAttachmentDescriptor::parse(text).has_value()) << text.toStdString();
    }
    // The shape, with a bad field.
    for (const QString& text : {
             QStringLiteral("fenmor-attachment:") + hash.left(63) + ":5:.pdf",
             QStringLiteral("fenmor-attachment:") + hash.toUpper() + ":5:.pdf",
             QStringLiteral("fenmor-attachment:") + hash + ":20971521:.pdf",
             QStringLiteral("fenmor-attachment:") + hash + ":-1:.pdf",
             QStringLiteral("fenmor-attachment:") + hash + ":five:.pdf",
             QStringLiteral("fenmor-attachment:") + hash + ":5:pdf",
             QStringLiteral("fenmor-attachment:") + hash + ":5:.tar-gz",
             QStringLiteral("fenmor-attachment:") + hash + ":5:.abcdefghijk",
             QStringLiteral("fenmor-attachment:") + hash + ":5:./x",
         }) {
        // With the prefix and four fields present the text counts as a descriptor, so a bad field
        // is an error and not a reason to treat it as a path. The cases include a hash of 63
        // digits, a size one above the limit and an extension of eleven letters.
        try {
            SyncAttachmentDescriptor::parse(text);
            ADD_FAILURE() << "accepted " << text.toStdString();
        } catch (const FormatError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Invalid attachment metadata")) << text.toStdString();
        }
    }
}

TEST_F(SyncAttachmentStoreTest, PreparesLocalFilesAndKeepsTheirExtensionOnlyWhenPlain) {
    const QByteArray bytes("receipt bytes");
    // An extension that does not fit the descriptor's rules is left out rather than refused:
    // "scan.tar-gz" still travels, with an empty extension. The case of the letters is kept, as
    // ".PDF" shows.
    struct Case {
        const char* name;
        const char* extension;
    } cases[] = {{"scan.jpeg", ".jpeg"}, {"scan.heics", ".heics"}, {"scan.tar-gz", ""}, {"scan.abcdefghijk", ""},
                 {"scan", ""},           {"scan.PDF", ".PDF"}};
    // The files all hold the same bytes and so share one sha256. The path expected below is
    // therefore that of the latest file prepared, not of the first one registered under the hash.
    for (const Case& c : cases) {
        const QString path = writeFile(QString::fromLatin1(c.name), bytes);
        const QString text = store.preparePath(path);
        EXPECT_EQ(text, descriptorOf(bytes, QString::fromLatin1(c.extension)).encoded()) << c.name;
        // Registered: the copy is found by its content, with this path.
        EXPECT_EQ(store.localPath(*SyncAttachmentDescriptor::parse(text)), path) << c.name;
        // A descriptor whose copy is here goes out unchanged.
        EXPECT_EQ(store.preparePath(text), text);
    }
}

// A path or an index row in the ledger may name any file: only stored copies
// inside the attachments folder are hashed, read or sent. The ledger's own
// files (whose locks a read and close would drop), files elsewhere and links
// leading out of the folder count as files that are not there.
TEST_F(SyncAttachmentStoreTest, OnlyCopiesInsideTheAttachmentsFolderAreHashedOrRead) {
    const TempFolder elsewhere;
    const QString outside = elsewhere.file(QStringLiteral("private.pdf"));
    {
        // The inner scope closes the file, so that its 13 bytes are on disk before anything looks
        // at its size.
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("private bytes");
    }
    // Written for its side effect: it creates the attachments folder, without which the link below
    // could not be made.
    writeFile(QStringLiteral("placeholder"), "x");
    ASSERT_TRUE(QFile::link(outside, QDir(store.folder()).filePath(QStringLiteral("escape.pdf"))));
    const QString ledger = database->path();
    // The fourth path begins with the attachments folder as text and leaves it through "..", and
    // the last one lies inside it but links out. Comparing the start of the path is not enough to
    // refuse either.
    const QStringList paths{ledger,
                            ledger + QStringLiteral("-wal"),
                            ledger + QStringLiteral("-shm"),
                            QDir(store.folder()).filePath(QStringLiteral("../fenmor.sqlite-wal")),
                            outside,
                            QDir(store.folder()).filePath(QStringLiteral("escape.pdf"))};
    // POSIX drops a process's locks on a file when the process closes any descriptor of it, even
    // one opened just to read. Comparing the locks before and after thus reveals a read of the
    // ledger's files that leaves no other trace. An empty set would make that comparison
    // meaningless, hence the assertion.
    const std::set<testing::HeldLock> held = testing::locksHeldOn(testing::ledgerFilesOf(ledger));
    ASSERT_FALSE(held.empty());

    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        try {
            store.preparePath(path);
            ADD_FAILURE() << "hashed";
        } catch (const FormatError& error) {
            // These files may well exist, yet the message is the one for an absent file, so the
            // caller learns nothing about what lies outside the folder.
            EXPECT_EQ(error.message(), QStringLiteral("Attachment file is missing"));
        }
        // An index row that points there is no verified copy either.
        const QByteArray bytes = QFileInfo(path).size() > 0 ? QByteArray(QFileInfo(path).size(), 'x') : "x";
        const SyncAttachmentDescriptor descriptor = descriptorOf(bytes);
        // private.pdf and the link to it are both 13 bytes long and so get the same made-up hash.
        // OR REPLACE lets the second row take the place of the first instead of failing on it.
        sql::exec(*database,
                  "INSERT OR REPLACE INTO sync_attachments (sha256, local_path, byte_length, extension, verified_at)"
                  " VALUES (?, ?, ?, '.pdf', 't')",
                  descriptor.sha256, path, QFileInfo(path).size());
        // Built from the file's own length, because descriptor.size is 1 when the file is empty.
        // The hash is that of a run of 'x', standing in for a row that claims content under a path
        // it should not name.
        const SyncAttachmentDescriptor stated{descriptor.sha256, QFileInfo(path).size(), QStringLiteral(".pdf")};
        EXPECT_FALSE(store.has(stated));
        try {
            store.readChunk(stated, 0);
            ADD_FAILURE() << "read";
        } catch (const FormatError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Attachment not found"));
        }
        // Checked after each path rather than once at the end, so that a lost lock is reported
        // with the path that caused it.
        EXPECT_EQ(testing::locksHeldOn(testing::ledgerFilesOf(ledger)), held);
    }
}

TEST_F(SyncAttachmentStoreTest, PrepareRefusesWhatCannotTravel) {
    const QString big = writeFile(QStringLiteral("big.bin"), {});
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Growing the file by resize gives it a length one byte above the limit without writing
        // any content.
        ASSERT_TRUE(file.resize(SyncAttachmentDescriptor::kMaximumBytes + 1));
    }
    const QString unknown = descriptorOf("never stored").encoded();
    // The last input has the prefix and four fields, so it is judged as a descriptor with a bad
    // hash and not as a path to a missing file.
    const struct {
        QString input;
        const char* message;
    } cases[] = {
        {folder.file(QStringLiteral("absent.pdf")), "Attachment file is missing"},
        {big, "Attachment is too large for sync"},
        {unknown, "Sync attachment is missing"},
        {QStringLiteral("fenmor-attachment:abc:1:.pdf"), "Invalid attachment metadata"},
    };
    for (const auto& c : cases) {
        try {
            store.preparePath(c.input);
            ADD_FAILURE() << "accepted " << c.input.toStdString();
        } catch (const FormatError& error) {
            EXPECT_EQ(error.message(), QString::fromLatin1(c.message));
        }
    }
    // A refused file must leave no row behind, or its content would later look registered.
    EXPECT_EQ(sql::scalarInt(*database, "SELECT COUNT(*) FROM sync_attachments"), 0);
}

TEST_F(SyncAttachmentStoreTest, ReceivesInOrderChunksAndPublishesAfterTheCheck) {
    QByteArray bytes;
    // 251 does not divide the chunk size, so the chunks differ: the second starts with the value
    // 50 (131072 % 251) and the third with 100. A chunk written at the wrong place would change
    // the content.
    for (int i = 0; i < 300000; ++i) bytes.append(char(i % 251));
    const SyncAttachmentDescriptor descriptor = descriptorOf(bytes);
    EXPECT_FALSE(store.has(descriptor));

    store.writeChunk(descriptor, 0, bytes.left(131072), false);
    const QString partial = QDir(store.folder()).filePath(descriptor.sha256 + ".part");
    EXPECT_EQ(QFileInfo(partial).size(), 131072);
    // Only the partial file's length may come next.
    for (qint64 offset : {qint64(0) + 1, qint64(262144)}) {
        try {
            store.writeChunk(descriptor, offset, bytes.mid(offset, 1000), false);
            ADD_FAILURE();
        } catch (const FormatError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Attachment chunk is out of order"));
        }
    }
    store.writeChunk(descriptor, 131072, bytes.mid(131072, 131072), false);
    // The short final chunk must say it is the last, and only the last may.
    const QByteArray tail = bytes.mid(262144);
    // With 300000 bytes the tail is 37856 long. In turn: a chunk that reaches the end without
    // saying so, one that ends at 262144 but claims to be last, one a byte over the chunk size,
    // and one that runs to 300001. The second is also out of order by now, yet the message is
    // about the chunk, so the chunk's shape is judged before its place.
    for (auto [chunk, offset, last] :
         {std::tuple{tail, qint64(262144), false}, std::tuple{bytes.mid(131072, 131072), qint64(131072), true},
          std::tuple{bytes.left(131073), qint64(0), false}, std::tuple{tail + "x", qint64(262144), true}}) {
        try {
            store.writeChunk(descriptor, offset, chunk, last);
            ADD_FAILURE() << offset;
        } catch (const FormatError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Invalid attachment chunk"));
        }
    }
    EXPECT_FALSE(store.has(descriptor));
    // This succeeds at the offset reached before the refusals, which shows that they left the
    // partial file as it was.
    store.writeChunk(descriptor, 262144, tail, true);

    ASSERT_TRUE(store.has(descriptor));
    const QString published = store.localPath(descriptor);
    EXPECT_EQ(published, QDir(store.folder()).filePath(descriptor.sha256 + ".pdf"));
    EXPECT_FALSE(QFileInfo::exists(partial));
    QFile file(published);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);

    // Read back in chunks, up to the end.
    EXPECT_EQ(store.readChunk(descriptor, 0), bytes.left(131072));
    EXPECT_EQ(store.readChunk(descriptor, 262144), tail);
    // An offset equal to the size is the normal end of reading and gives an empty chunk; one byte
    // further, 300001, is an error.
    EXPECT_TRUE(store.readChunk(descriptor, bytes.size()).isEmpty());
    for (qint64 offset : {qint64(-1), qint64(bytes.size()) + 1}) {
        try {
            store.readChunk(descriptor, offset);
            ADD_FAILURE();
        } catch (const FormatError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Invalid attachment offset"));
        }
    }
}

TEST_F(SyncAttachmentStoreTest, WrongContentIsDroppedAndAnEmptyFileIsOneChunk) {
    // Both texts are 14 bytes long, so the length agrees and only the hash can tell them apart.
    const SyncAttachmentDescriptor claimed = descriptorOf("the real bytes");
    try {
        store.writeChunk(claimed, 0, "the fake bytes", true);
        ADD_FAILURE();
    } catch (const FormatError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Attachment checksum mismatch"));
    }
    // Were the bad bytes kept, the partial file's length would block a new upload from starting at
    // offset 0.
    EXPECT_FALSE(QFileInfo::exists(QDir(store.folder()).filePath(claimed.sha256 + ".part")));
    EXPECT_FALSE(store.has(claimed));

    const SyncAttachmentDescriptor empty = descriptorOf(QByteArray(), QString());
    store.writeChunk(empty, 0, QByteArray(), true);
    ASSERT_TRUE(store.has(empty));
    EXPECT_EQ(QFileInfo(store.localPath(empty)).size(), 0);
    EXPECT_TRUE(store.readChunk(empty, 0).isEmpty());
}

TEST_F(SyncAttachmentStoreTest, ASecondUploadReplacesThePublishedCopyAndAMissingFileIsNoCopy) {
    const QByteArray bytes("same content");
    const SyncAttachmentDescriptor descriptor = descriptorOf(bytes);
    upload(descriptor, bytes);
    const QString first = verifiedAt(descriptor.sha256);
    // The clock stands still unless a test moves it, so without this step both uploads would
    // record the same time and the comparison below would prove nothing.
    clock.advanceMillis(5000);
    upload(descriptor, bytes);
    EXPECT_NE(verifiedAt(descriptor.sha256), first);
    EXPECT_TRUE(store.has(descriptor));

    // The file goes but its row stays, as the count of 1 shows. A row alone is not a copy: has()
    // must also look at the disk.
    QFile::remove(store.localPath(descriptor));
    EXPECT_FALSE(store.has(descriptor));
    EXPECT_EQ(sql::scalarInt(*database, "SELECT COUNT(*) FROM sync_attachments"), 1);
    // One and the same state, reported in different words by each call.
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { store.localPath(descriptor); }, "Attachment not received"},
        {[&] { store.readChunk(descriptor, 0); }, "Attachment not found"},
        {[&] { store.preparePath(descriptor.encoded()); }, "Sync attachment is missing"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.message;
        } catch (const FormatError& error) {
            EXPECT_EQ(error.message(), QString::fromLatin1(c.message));
        }
    }
}

// The hub appends the last chunk on one connection and publishes it on the
// sync worker's: the check, the file and the row come only with the second
// step, which checks the file as it is on disk by then.
TEST_F(SyncAttachmentStoreTest, TheLastChunkIsPublishedOnlyByItsCheckOnAnotherConnection) {
    const QByteArray bytes(300000, 'a');
    const SyncAttachmentDescriptor descriptor = descriptorOf(bytes);
    const QString partial = QDir(store.folder()).filePath(descriptor.sha256 + ".part");
    const QString published = QDir(store.folder()).filePath(descriptor.sha256 + descriptor.extension);
    const auto rows = [&] { return sql::scalarInt(*database, "SELECT COUNT(*) FROM sync_attachments"); };
    const auto appendAll = [&] {
        // The last chunk carries its flag here too, but appendChunk publishes nothing on it; the
        // checks after each appendAll() rely on that.
        for (qint64 offset = 0; offset < bytes.size(); offset += SyncAttachmentStore::kChunkBytes) {
            const QByteArray chunk = bytes.mid(offset, SyncAttachmentStore::kChunkBytes);
            store.appendChunk(descriptor, offset, chunk, offset + chunk.size() == bytes.size());
        }
    };
    // A store on its own connection to the same ledger, sharing only the clock, so what it
    // publishes reaches the first store through the file and the committed row.
    const std::unique_ptr<AppDatabase> workerConnection = database->openConnection();
    SyncAttachmentStore worker(*workerConnection, clock);

    // What reaches the partial file between the two steps is what is checked.
    const struct {
        const char* name;
        std::function<void()> meanwhile;
    } spoiled[] = {
        {"same length, other bytes",
         [&] {
             QFile file(partial);
             // ReadWrite keeps the existing content. WriteOnly alone would truncate the file, and
             // the case would no longer have the same length.
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             file.seek(1000);
             file.write("b");
         }},
        {"longer",
         [&] {
             QFile file(partial);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("a");
         }},
        {"removed", [&] { QFile::remove(partial); }},
    };
    for (const auto& c : spoiled) {
        SCOPED_TRACE(c.name);
        // Each round starts again at offset 0, which works because the failed publish before it
        // removed the partial file.
        appendAll();
        EXPECT_EQ(QFileInfo(partial).size(), bytes.size());
        EXPECT_FALSE(store.has(descriptor));
        c.meanwhile();
        try {
            worker.publishReceived(descriptor);
            ADD_FAILURE();
        } catch (const FormatError& error) {
            // A partial file that has vanished gives the same message as one with wrong content.
            EXPECT_EQ(error.message(), QStringLiteral("Attachment checksum mismatch"));
        }
        EXPECT_FALSE(QFileInfo::exists(partial));
        EXPECT_FALSE(QFileInfo::exists(published));
        EXPECT_EQ(rows(), 0);
    }

    appendAll();
    EXPECT_EQ(rows(), 0);
    worker.publishReceived(descriptor);
    EXPECT_FALSE(QFileInfo::exists(partial));
    // The row the worker's connection wrote is this connection's copy.
    ASSERT_TRUE(store.has(descriptor));
    EXPECT_EQ(store.localPath(descriptor), published);
    // The time recorded is that of the check, taken from the store's clock.
    EXPECT_EQ(verifiedAt(descriptor.sha256), clock.now().toIsoText());
}

TEST_F(SyncAttachmentStoreTest, AFailedPublishKeepsThePublishedCopy) {
    const QByteArray bytes("published");
    const SyncAttachmentDescriptor descriptor = descriptorOf(bytes);
    upload(descriptor, bytes);
    const QString published = store.localPath(descriptor);
    // A folder where the partial file must go makes the next upload fail
    // before anything is published.
    ASSERT_TRUE(QDir().mkpath(QDir(store.folder()).filePath(descriptor.sha256 + ".part")));
    EXPECT_ANY_THROW(store.writeChunk(descriptor, 0, bytes, true));
    // The row and the file must both survive: has() covers the pair, and the read below shows that
    // the content was not touched.
    EXPECT_TRUE(store.has(descriptor));
    QFile file(published);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
}

}  // namespace
}  // namespace fenmor
