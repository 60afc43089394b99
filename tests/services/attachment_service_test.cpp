/*
 * Checks how AttachmentService copies a chosen file into an attachments folder, finds a stored
 * copy again and hands it out for saving elsewhere. The tests run against real files: the
 * fixture's `sources` folder holds what gets attached and `documents` is where the attachments
 * folder, and in some tests an open ledger, lives. Expected failures are followed by a look at the
 * disk, for leftover entries, a folder that should not exist or changed ledger locks. The
 * asynchronous calls go through `testing::await`, which runs the event loop and rethrows the
 * failure a future ended with.
 */
#include "services/attachment_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "core/errors/data_exceptions.h"
#include "core/errors/file_system_error.h"
#include "database/app_database.h"
#include "services/await_future.h"
#include "support/posix_locks.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::TempFolder;

// A lower-case UUID version 4 followed by `extension`.
QRegularExpression storedName(const QString& extension) {
    // The fixed 4 is the version digit and [89ab] the variant digit of a random UUID. The
    // extension is escaped so that its dot matches only a dot, and the closing `$` makes an empty
    // extension mean a bare UUID with nothing after it.
    return QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}") +
                              QRegularExpression::escape(extension) + QLatin1Char('$'));
}

// Replaces what the file held before. The bytes are flushed and the file closed when `file` goes
// out of scope, so a caller can use the returned path at once. The checks are EXPECT because
// ASSERT does not compile in a function that returns a value.
QString writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(file.write(bytes), bytes.size());
    return path;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Hidden and system entries are listed too, so that a leftover temporary file with a leading dot
// or a dangling link would show up. A folder that does not exist gives an empty list, which is why
// tests that need its absence check `exists` separately.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

class AttachmentServiceTest : public ::testing::Test {
protected:
    // Tests that pass no content compare the stored copy with this default text.
    QString source(const QString& name, const QByteArray& bytes = "receipt bytes") {
        return writeFile(sources.file(name), bytes);
    }
    // Gives the path only and creates nothing, so a test can tell whether the service made the
    // folder.
    QString attachments() const { return documents.file(QStringLiteral("attachments")); }

    TempFolder sources;
    TempFolder documents;
};

TEST(AttachmentExtensionTest, LastDotOfTheFileNameCaseKept) {
    // The extension includes its dot, and only the last one counts: "archive.tar.gz" gives ".gz".
    // A leading dot starts a name rather than an extension, while a final dot is returned as "."
    // alone.
    const struct {
        const char* name;
        const char* extension;
    } cases[] = {
        {"scan.JPG", ".JPG"},
        {"archive.tar.gz", ".gz"},
        {"README", ""},
        {".bashrc", ""},  // the only dot is the first character
        {".config.json", ".json"},
        {"trailing.", "."},
        {"/home/user/dir.d/plain", ""},  // a dot in a folder name does not count
        {"C:\\Users\\me\\Scans\\receipt.pdf", ".pdf"},
        {"/tmp/a.b/c.PNG", ".PNG"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AttachmentService::extensionOf(QString::fromUtf8(c.name)), QString::fromUtf8(c.extension)) << c.name;
    }
}

TEST_F(AttachmentServiceTest, CopiesIntoANewAttachmentsFolderUnderAFreshUuidName) {
    const QString original = source(QStringLiteral("Receipt.JPG"), "jpeg bytes");
    // None of these three levels exists yet, so storing has to create the missing parents as well.
    const QString nested = documents.file(QStringLiteral("deeper/still/attachments"));

    const QString stored = AttachmentService::storeFile(original, nested);

    const QFileInfo info(stored);
    EXPECT_EQ(info.absolutePath(), QFileInfo(nested).absoluteFilePath());
    EXPECT_TRUE(storedName(QStringLiteral(".JPG")).match(info.fileName()).hasMatch()) << info.fileName().toStdString();
    EXPECT_EQ(readFile(stored), QByteArray("jpeg bytes"));
    // Reading the source again shows that it was copied and not moved or emptied.
    EXPECT_EQ(readFile(original), QByteArray("jpeg bytes"));
    EXPECT_EQ(entriesOf(nested), QStringList{info.fileName()}) << "no temporary file is left behind";
}

TEST_F(AttachmentServiceTest, ExtensionComesFromTheNameThenTheSourceThenTheFallback) {
    // The fallback applies when the deciding name has no extension. In the third row the given
    // name "no-extension" decides and yields nothing, so the result is ".bin" and the ".png" of
    // the source is not consulted. A `nullopt` name is what hands the decision to the source path.
    const struct {
        const char* sourceName;
        std::optional<QString> name;
        const char* fallback;
        const char* extension;
    } cases[] = {
        {"picked", QStringLiteral("Invoice.PDF"), ".bin", ".PDF"},  // the name wins over the source path
        {"scan.png", std::nullopt, ".bin", ".png"},
        {"scan.png", QStringLiteral("no-extension"), ".bin", ".bin"},  // a given name is used even without one
        {"noext", std::nullopt, ".jpg", ".jpg"},
        {"noext", std::nullopt, "", ""},  // the bare UUID
        {".hidden", std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        const QString stored = AttachmentService::storeFile(source(QString::fromUtf8(c.sourceName)), attachments(),
                                                            c.name, QString::fromUtf8(c.fallback));
        EXPECT_TRUE(storedName(QString::fromUtf8(c.extension)).match(QFileInfo(stored).fileName()).hasMatch())
            << c.sourceName << " -> " << QFileInfo(stored).fileName().toStdString();
    }
}

TEST_F(AttachmentServiceTest, CopyIsNeverExecutableAndOnlyForItsOwner) {
    const QString original = source(QStringLiteral("tool.sh"), "#!/bin/sh\n");
    // This is mode 0755, so a copy that inherited the source's permissions would fail the check
    // below.
    ASSERT_TRUE(QFile::setPermissions(
        original, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                      QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup));

    const QString stored = AttachmentService::storeFile(original, attachments());

    // Qt reports the User flags for whoever runs the process, on top of the Owner flags, so read
    // and write for that user are masked out. What remains must be exactly owner read and write,
    // mode 0600; the execute flag for the user is left unmasked and would still fail the
    // comparison.
    EXPECT_EQ(QFileInfo(stored).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(AttachmentServiceTest, SizeLimitIsInclusive) {
    const QString exact = source(QStringLiteral("exact.bin"), QByteArray(AttachmentService::kMaximumBytes, 'x'));
    const QString stored = AttachmentService::storeFile(exact, attachments());
    EXPECT_EQ(QFileInfo(stored).size(), AttachmentService::kMaximumBytes);

    const QString over = source(QStringLiteral("over.bin"), QByteArray(AttachmentService::kMaximumBytes + 1, 'x'));
    // The folder already holds the copy of `exact`, so the refused file is judged against this
    // snapshot and not against an empty folder.
    const QStringList before = entriesOf(attachments());
    EXPECT_THROW(AttachmentService::storeFile(over, attachments()), AttachmentTooLargeException);
    EXPECT_EQ(entriesOf(attachments()), before);
}

TEST_F(AttachmentServiceTest, TooLargeSourceCreatesNoFolder) {
    const QString over = source(QStringLiteral("over.bin"), QByteArray(AttachmentService::kMaximumBytes + 1, 'x'));
    // Here the size is known from the start, so the refusal has to come before the folder is
    // created.
    EXPECT_THROW(AttachmentService::storeFile(over, attachments()), AttachmentTooLargeException);
    EXPECT_FALSE(QFileInfo::exists(attachments()));
}

TEST_F(AttachmentServiceTest, SourceWithoutAKnownSizeIsStillCutOffAtTheLimit) {
    // A character device reports size 0 and never ends.
    if (!QFileInfo::exists(QStringLiteral("/dev/zero"))) GTEST_SKIP() << "no /dev/zero";
    // The reported size of 0 passes any check made in advance, so the copy ends only if the bytes
    // are counted while they are read.
    EXPECT_THROW(AttachmentService::storeFile(QStringLiteral("/dev/zero"), attachments()), AttachmentTooLargeException);
    // This holds whether or not the folder was created, since a missing folder lists as empty.
    EXPECT_TRUE(entriesOf(attachments()).isEmpty()) << "the partial copy is discarded";
}

TEST_F(AttachmentServiceTest, FileSystemFailuresPassThroughAndLeaveNoCopy) {
    // A missing source.
    try {
        AttachmentService::storeFile(sources.file(QStringLiteral("gone.pdf")), attachments());
        ADD_FAILURE() << "a missing source was stored";
    } catch (const FileSystemError& error) {
        // The error names the source path as the caller gave it.
        EXPECT_EQ(error.path(), sources.file(QStringLiteral("gone.pdf")));
        EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(QStringLiteral("FileSystemException: ")));
    }
    EXPECT_FALSE(QFileInfo::exists(attachments()));

    // A folder as source.
    EXPECT_THROW(AttachmentService::storeFile(sources.path(), attachments()), FileSystemError);

    // A plain file where the attachments folder should be.
    writeFile(attachments(), "not a folder");
    // The attachments path is now taken by a plain file, so the folder cannot be created. This
    // case comes last because it blocks that path for any later store in the test.
    EXPECT_THROW(AttachmentService::storeFile(source(QStringLiteral("a.pdf")), attachments()), FileSystemError);
    EXPECT_EQ(readFile(attachments()), QByteArray("not a folder"));
}

// Each call draws a new name, so equal content is neither shared nor overwritten.
TEST_F(AttachmentServiceTest, StoringTheSameSourceTwiceGivesTwoCopies) {
    const QString original = source(QStringLiteral("scan.pdf"));
    const QString first = AttachmentService::storeFile(original, attachments());
    const QString second = AttachmentService::storeFile(original, attachments());
    EXPECT_NE(first, second);
    EXPECT_EQ(entriesOf(attachments()).size(), 2);
}

TEST_F(AttachmentServiceTest, StoreOnWorkerKeepsTheErrorType) {
    const QString stored =
        testing::await(AttachmentService::storeFileOnWorker(source(QStringLiteral("a.txt")), attachments()));
    EXPECT_EQ(readFile(stored), QByteArray("receipt bytes"));

    // The limit is exceeded on the worker, and the exception has to cross to the waiting thread as
    // its own type, so that callers can still tell it from a file system error.
    auto failed = AttachmentService::storeFileOnWorker(
        source(QStringLiteral("big.bin"), QByteArray(AttachmentService::kMaximumBytes + 1, 'x')), attachments());
    EXPECT_THROW(testing::await(failed), AttachmentTooLargeException);
}

// --- picking and storing ---------------------------------------------------

QFuture<std::optional<PickedAttachment>> answer(std::optional<PickedAttachment> picked) {
    // The future is already finished, as if the user had answered the picker at once.
    return QtFuture::makeReadyFuture(std::move(picked));
}

TEST_F(AttachmentServiceTest, PickAndStoreUsesThePickedFilesOwnName) {
    // The picked file's own name decides, not its path.
    const QString original = source(QStringLiteral("content-uri-1234"), "photo");
    // Counts how often the picker is opened; one call to `pickAndStore` must ask exactly once. The
    // source path has no extension, so the ".JPG" below can only come from the picked name.
    int opened = 0;
    const auto stored = testing::await(AttachmentService::pickAndStore(
        [&] {
            ++opened;
            return answer(PickedAttachment{QStringLiteral("Holiday.JPG"), original});
        },
        attachments()));

    EXPECT_EQ(opened, 1);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(storedName(QStringLiteral(".JPG")).match(QFileInfo(*stored).fileName()).hasMatch());
    EXPECT_EQ(readFile(*stored), QByteArray("photo"));
}

TEST_F(AttachmentServiceTest, PickWithoutAFileGivesNothingAndCreatesNoFolder) {
    EXPECT_EQ(testing::await(AttachmentService::pickAndStore([] { return answer(std::nullopt); }, attachments())),
              std::nullopt);
    // A file was picked but has no local path to copy from. It ends like a cancelled pick, with an
    // empty result and no error.
    EXPECT_EQ(testing::await(AttachmentService::pickAndStore(
                  [] {
                      return answer(PickedAttachment{QStringLiteral("remote.pdf"), std::nullopt});
                  },
                  attachments())),
              std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(attachments()));
}

TEST_F(AttachmentServiceTest, PickedFileOverTheLimitFailsTheFuture) {
    const QString big = source(QStringLiteral("big.mov"), QByteArray(AttachmentService::kMaximumBytes + 1, 'x'));
    // The call stands outside EXPECT_THROW on purpose of the check: the failure must arrive
    // through the future, and an exception thrown directly from here would fail the test.
    auto future = AttachmentService::pickAndStore(
        [&] {
            return answer(PickedAttachment{QStringLiteral("big.mov"), big});
        },
        attachments());
    EXPECT_THROW(testing::await(future), AttachmentTooLargeException);
    EXPECT_FALSE(QFileInfo::exists(attachments()));
}

// Attaching the open ledger's own file, or its log or shared memory, by any
// spelling of its path (a link, ".." segments, a hard link) is refused before
// anything opens it: a read and close would drop the locks SQLite holds, and
// another program's read would then delete the live log.
TEST_F(AttachmentServiceTest, TheOpenLedgersOwnFilesAreRefusedBeforeTheyAreOpened) {
    // The ledger stays open to the end of the test, so its locks are there to be compared after
    // each attempt.
    auto ledger = AppDatabase::open(documents.path());
    const QString path = ledger->path();
    ASSERT_TRUE(QFile::link(path + QStringLiteral("-wal"), sources.file(QStringLiteral("log-link"))));
    // A hard link has no target to resolve: its path is a different one for the same file.
    // Comparing resolved paths would miss it, so the file's identity has to be compared.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(),
                     QFile::encodeName(sources.file(QStringLiteral("hard-link"))).constData()),
              0);
    // The ".." spelling passes through an attachments folder that does not exist here, as the
    // check after the loop confirms, and must be refused all the same.
    const QStringList picked{path,
                             path + QStringLiteral("-wal"),
                             path + QStringLiteral("-shm"),
                             documents.file(QStringLiteral("attachments/../fenmor.sqlite")),
                             sources.file(QStringLiteral("log-link")),
                             sources.file(QStringLiteral("hard-link"))};
    const std::set<testing::HeldLock> held = testing::locksHeldOn(testing::ledgerFilesOf(path));
    // With no locks to begin with, the comparison in the loop would pass without proving anything.
    ASSERT_FALSE(held.empty());
    for (const QString& file : picked) {
        SCOPED_TRACE(file.toStdString());
        auto future = AttachmentService::pickAndStore(
            [&] {
                return answer(PickedAttachment{QFileInfo(file).fileName(), file});
            },
            attachments());
        EXPECT_THROW(testing::await(future), LedgerFileRefusedException);
        // POSIX locks belong to the process and vanish when it closes any descriptor of the file,
        // so an unchanged set is the sign that no attempt opened and closed a ledger file.
        EXPECT_EQ(testing::locksHeldOn(testing::ledgerFilesOf(path)), held);
    }
    EXPECT_FALSE(QFileInfo::exists(attachments()));
    // Another file of the same folder is an ordinary attachment.
    writeFile(documents.file(QStringLiteral("notes.txt")), "notes");
    EXPECT_EQ(readFile(AttachmentService::storeFile(documents.file(QStringLiteral("notes.txt")), attachments())),
              "notes");
}

// A stored path from the ledger counts only as a regular file inside the
// attachments folder, once links and ".." are resolved.
TEST_F(AttachmentServiceTest, AStoredCopyIsARegularFileInsideTheAttachmentsFolder) {
    const QString stored = AttachmentService::storeFile(source(QStringLiteral("bill.pdf")), attachments());
    // Compared in resolved form, because the temporary folder may itself be reached through a
    // link.
    const QString canonical = QFileInfo(stored).canonicalFilePath();
    const QString outside = source(QStringLiteral("private.txt"));
    const QString a = attachments() + QLatin1Char('/');
    ASSERT_TRUE(QFile::link(outside, a + QStringLiteral("escape.txt")));
    // Unlike "escape.txt", this link leads to a file inside the folder. It is accepted, and the
    // answer is the path of its target, not of the link.
    ASSERT_TRUE(QFile::link(stored, a + QStringLiteral("alias.pdf")));
    ASSERT_TRUE(QDir(attachments()).mkdir(QStringLiteral("folder.pdf")));
    // Opening a pipe for reading waits until a writer appears, so the kind of file has to be
    // checked without opening it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(a + QStringLiteral("pipe.pdf")).constData(), 0600), 0);
    // This sibling's name begins with the whole name of the attachments folder, so a prefix
    // comparison that leaves out the separator would take its files for stored ones.
    ASSERT_TRUE(QDir(documents.path()).mkdir(QStringLiteral("attachments-evil")));
    writeFile(documents.file(QStringLiteral("attachments-evil/x.pdf")), "x");
    const struct {
        QString path;
        std::optional<QString> expected;
    } cases[] = {
        {stored, canonical},
        {a + QStringLiteral("./") + QFileInfo(stored).fileName(), canonical},
        {a + QStringLiteral("alias.pdf"), canonical},
        {outside, std::nullopt},
        {a + QStringLiteral("escape.txt"), std::nullopt},
        {a + QStringLiteral("../attachments-evil/x.pdf"), std::nullopt},
        {documents.file(QStringLiteral("attachments-evil/x.pdf")), std::nullopt},
        {a + QStringLiteral("folder.pdf"), std::nullopt},
        {a + QStringLiteral("pipe.pdf"), std::nullopt},
        {a + QStringLiteral("gone.pdf"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(AttachmentService::storedCopyPath(c.path, attachments()), c.expected);
    }
    // Without a folder to lie in, even a genuine stored copy is not accepted.
    EXPECT_EQ(AttachmentService::storedCopyPath(stored, QString()), std::nullopt);
}

// --- saving a copy elsewhere ------------------------------------------------

TEST_F(AttachmentServiceTest, SaveCopyHandsTheBytesAndASuggestedNameToTheDialog) {
    const QString stored = AttachmentService::storeFile(source(QStringLiteral("scan.Pdf"), "pdf bytes"), attachments());
    // The instant is 1709634030 seconds after the epoch, plus .456789. The suggested name carries
    // milliseconds with the rest cut off: 1709634030456, where rounding would end in 457.
    const FixedClock clock(testing::utc("2024-03-05T10:20:30.456789Z"));
    QObject context;

    QByteArray handed;
    QString suggested;
    bool onContextThread = false;
    const QUrl written = QUrl::fromLocalFile(sources.file(QStringLiteral("chosen.pdf")));
    const auto result = testing::await(AttachmentService::saveCopy(
        stored, attachments(),
        [&](const QByteArray& bytes, const QString& name) {
            handed = bytes;
            suggested = name;
            // `context` was created on the test's thread, so the callback has to be posted back
            // here after the read. `await` runs the event loop that delivers it.
            onContextThread = QThread::currentThread() == context.thread();
            return QtFuture::makeReadyFuture(std::optional<QUrl>(written));
        },
        &context, clock));

    EXPECT_EQ(result, std::optional<QUrl>(written));
    EXPECT_EQ(handed, QByteArray("pdf bytes"));
    EXPECT_EQ(suggested, QStringLiteral("Fenmor-attachment-1709634030456.Pdf"));
    EXPECT_TRUE(onContextThread) << "the dialog opens on the UI thread";
}

TEST_F(AttachmentServiceTest, SaveCopyCancelledGivesNothing) {
    const QString stored = AttachmentService::storeFile(source(QStringLiteral("noext")), attachments());
    QObject context;
    QString suggested;
    // The clock is a temporary, but it lives until this whole statement ends, and that includes
    // the wait. One second after the epoch gives 1000, and a stored name without an extension adds
    // nothing behind it.
    const auto result = testing::await(AttachmentService::saveCopy(
        stored, attachments(),
        [&](const QByteArray&, const QString& name) {
            suggested = name;
            return QtFuture::makeReadyFuture(std::optional<QUrl>());
        },
        &context, FixedClock(testing::utc("1970-01-01T00:00:01.000Z"))));
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(suggested, QStringLiteral("Fenmor-attachment-1000"));
}

TEST_F(AttachmentServiceTest, SaveCopyOfAMissingFileFailsWithoutOpeningTheDialog) {
    QObject context;
    // Atomic, so the count can be read here whichever thread raised it.
    std::atomic<int> opened = 0;
    auto future = AttachmentService::saveCopy(
        attachments() + QStringLiteral("/gone.pdf"), attachments(),
        [&](const QByteArray&, const QString&) {
            ++opened;
            return QtFuture::makeReadyFuture(std::optional<QUrl>());
        },
        &context);
    EXPECT_THROW(testing::await(future), FileSystemError);
    EXPECT_EQ(opened.load(), 0);
}

// A copy of a path that lies outside the attachments folder is never read:
// the open ledger's files keep their locks and no dialog opens.
TEST_F(AttachmentServiceTest, SaveCopyOfAFileOutsideTheFolderReadsNothing) {
    auto ledger = AppDatabase::open(documents.path());
    const std::set<testing::HeldLock> held = testing::locksHeldOn(testing::ledgerFilesOf(ledger->path()));
    ASSERT_FALSE(held.empty());
    QObject context;
    // One path belongs to the open ledger and the other is an ordinary file in an unrelated
    // folder. Both fail with the same error type as a missing copy, so being outside the folder is
    // enough for refusal.
    for (const QString& path : {ledger->path() + QStringLiteral("-shm"), source(QStringLiteral("private.pdf"))}) {
        SCOPED_TRACE(path.toStdString());
        int opened = 0;
        auto future = AttachmentService::saveCopy(
            path, attachments(),
            [&](const QByteArray&, const QString&) {
                ++opened;
                return QtFuture::makeReadyFuture(std::optional<QUrl>());
            },
            &context);
        EXPECT_THROW(testing::await(future), FileSystemError);
        EXPECT_EQ(opened, 0);
        EXPECT_EQ(testing::locksHeldOn(testing::ledgerFilesOf(ledger->path())), held);
    }
}

}  // namespace
}  // namespace fenmor
