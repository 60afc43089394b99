/*
 * Checks which attachment files are deleted from disk and which must survive. One path scans the
 * attachments folder for files that no entry refers to, with a preview that only counts them; the
 * other, cleanResetAttachments, takes a set of paths released by a larger delete and tells whether
 * all that should go went. The tests put real files and links in temporary folders, tie some to
 * entries, run one path and look at the disk again. To force failures some of them build a
 * MaintenanceService with a delete function of their own. The scan stops at its first failure,
 * while the released set is worked through to the end.
 */
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "core/errors/file_system_error.h"
#include "services/maintenance_service.h"
#include "support/maintenance_fixture.h"

namespace fenmor {
namespace {

using K = EntryKind;
using testing::UndeletableFile;

class AttachmentCleanupTest : public testing::MaintenanceTest {
protected:
    // The entries made by entryWith are booked on this wallet, so it has to exist before them.
    void SetUp() override { rows().wallet(QStringLiteral("cash"), QStringLiteral("Cash")); }

    // Ties a path to a new income entry without creating a file, so the caller decides what is on
    // disk and how the path is spelled. With deleted set, the entry carries a deletion time but
    // keeps its reference.
    QString entryWith(const QString& path, bool deleted = false) {
        const QString id =
            entry({.kind = K::income,
                   .amount = 10,
                   .wallet = QStringLiteral("cash"),
                   .deletedAt = deleted ? std::optional(testing::utc("2024-03-01T00:00:00.000Z")) : std::nullopt});
        attach(id, path);
        return id;
    }
    QString inFolder(const QString& name) const { return QDir(attachmentsDir()).filePath(name); }

    // A second folder apart from the documents folder, for files that the clean-up must never
    // reach, even through a link.
    testing::TempFolder outside;
};

TEST_F(AttachmentCleanupTest, WithoutAnAttachmentsFolderThereIsNothingToDo) {
    const AttachmentCleanupResult preview = repository->previewUnusedAttachments();
    EXPECT_EQ(preview.count, 0);
    EXPECT_EQ(preview.bytes, 0);
    const AttachmentCleanupResult cleaned = repository->cleanUnusedAttachments();
    EXPECT_EQ(cleaned.count, 0);
    EXPECT_EQ(cleaned.bytes, 0);
    // Neither call may create the folder as a side effect of looking into it.
    EXPECT_FALSE(QFileInfo::exists(attachmentsDir()));
}

TEST_F(AttachmentCleanupTest, OnlyUnreferencedRegularFilesInsideTheFolderGo) {
    // The sizes differ so that the byte total tells which files were counted: 3 + 7 = 10 for the
    // two unused ones. Counting the file of the soft-deleted entry too would give 14.
    const QString live = attachmentFile(QStringLiteral("live.pdf"), "12345");
    const QString softDeleted = attachmentFile(QStringLiteral("soft-deleted.jpg"), "1234");
    const QString unused = attachmentFile(QStringLiteral("unused.png"), "123");
    // A name with a leading dot is hidden on Unix-like systems, and a listing without hidden files
    // would miss it.
    const QString hidden = attachmentFile(QStringLiteral(".unused-hidden"), "1234567");
    entryWith(live);
    entryWith(softDeleted, /*deleted=*/true);

    ASSERT_TRUE(QDir().mkpath(inFolder(QStringLiteral("sub"))));
    // Unreferenced too, but one level down: the scan does not descend into subfolders.
    const QString nested = writeFile(inFolder(QStringLiteral("sub/nested.pdf")), "nested");
    const QString outsideTarget = writeFile(outside.file(QStringLiteral("elsewhere.pdf")), "elsewhere");
    // Links are neither counted nor deleted, whether their target lies outside or inside the
    // folder, and the targets stay as well.
    ASSERT_TRUE(QFile::link(outsideTarget, inFolder(QStringLiteral("to-outside.pdf"))));
    const QString insideTarget = attachmentFile(QStringLiteral("link-target.pdf"), "12");
    entryWith(insideTarget);
    ASSERT_TRUE(QFile::link(insideTarget, inFolder(QStringLiteral("to-inside.pdf"))));
    const QString beside = writeFile(QDir(folder.path()).filePath(QStringLiteral("beside.pdf")), "beside");

    const AttachmentCleanupResult preview = repository->previewUnusedAttachments();
    EXPECT_EQ(preview.count, 2);
    EXPECT_EQ(preview.bytes, 3 + 7);
    EXPECT_TRUE(exists(unused)) << "the preview deletes nothing";

    // Recording starts before the clean. The single 0 expected below is what subscribing delivers,
    // so deleting files alone announces no change.
    record();
    const AttachmentCleanupResult cleaned = repository->cleanUnusedAttachments();
    EXPECT_EQ(cleaned.count, 2);
    EXPECT_EQ(cleaned.bytes, 3 + 7);
    EXPECT_FALSE(exists(unused));
    EXPECT_FALSE(exists(hidden));
    for (const QString& kept : {live, softDeleted, nested, outsideTarget, inFolder(QStringLiteral("to-outside.pdf")),
                                insideTarget, inFolder(QStringLiteral("to-inside.pdf")), beside}) {
        EXPECT_TRUE(exists(kept)) << kept.toStdString();
    }
    EXPECT_EQ(seen, std::vector<int>{0}) << "no change signal";
    EXPECT_EQ(repository->previewUnusedAttachments().count, 0);
}

TEST_F(AttachmentCleanupTest, ReferencesMatchByNormalizedAndCanonicalPath) {
    const QString dotted = attachmentFile(QStringLiteral("dotted.pdf"));
    const QString doubled = attachmentFile(QStringLiteral("doubled.pdf"));
    const QString viaLink = attachmentFile(QStringLiteral("via-link.pdf"));
    // Three spellings that differ from the plain path of the file: dot segments, a doubled slash
    // and a route through a link. Comparing the stored text alone would take all three files for
    // unused.
    entryWith(attachmentsDir() + QStringLiteral("/../attachments/./dotted.pdf"));
    entryWith(attachmentsDir() + QStringLiteral("//doubled.pdf"));
    // The same documents folder reached through a link of its own.
    const QString alias = outside.file(QStringLiteral("documents-alias"));
    ASSERT_TRUE(QFile::link(folder.path(), alias));
    entryWith(alias + QStringLiteral("/attachments/via-link.pdf"));

    EXPECT_EQ(repository->cleanUnusedAttachments().count, 0);
    EXPECT_TRUE(exists(dotted));
    EXPECT_TRUE(exists(doubled));
    EXPECT_TRUE(exists(viaLink));
}

TEST_F(AttachmentCleanupTest, FailingDeleteStopsTheCleanAtOnce) {
    attachmentFile(QStringLiteral("a.pdf"));
    attachmentFile(QStringLiteral("b.pdf"));
    attachmentFile(QStringLiteral("c.pdf"));
    QStringList removed;
    MaintenanceService service(db(), [&](const QString& path) {
        // Lets the first deletion through and fails the second, whichever files those are, so the
        // test does not depend on the scan order.
        if (removed.size() == 1) throw FileSystemError(QStringLiteral("Deletion failed"), path);
        QFile::remove(path);
        removed.append(path);
    });
    EXPECT_THROW(service.cleanUnusedAttachments(), FileSystemError);
    EXPECT_EQ(removed.size(), 1);
    EXPECT_FALSE(exists(removed.value(0))) << "files deleted before the failure stay deleted";
    // One of the three files went and the clean stopped at the next, so 3 - 1 = 2 are still
    // unused.
    EXPECT_EQ(service.previewUnusedAttachments().count, 2);
}

// --- the files released by a reset, range delete or entity delete -------------

TEST_F(AttachmentCleanupTest, ReleasedPathsAreRemovedOnlyWhenInsideAndUnreferenced) {
    const QString released = attachmentFile(QStringLiteral("released.pdf"));
    const QString stillUsed = attachmentFile(QStringLiteral("still-used.pdf"));
    // A soft-deleted entry holds on to its file here just as it does in the scan.
    entryWith(stillUsed, /*deleted=*/true);
    const QString outsideFile = writeFile(outside.file(QStringLiteral("outside.pdf")), "outside");
    const QString besideFile = writeFile(QDir(folder.path()).filePath(QStringLiteral("beside.pdf")), "beside");
    const QString outsideTarget = writeFile(outside.file(QStringLiteral("target.pdf")), "target");
    const QString linkOut = inFolder(QStringLiteral("link-out.pdf"));
    ASSERT_TRUE(QFile::link(outsideTarget, linkOut));
    const QString insideTarget = attachmentFile(QStringLiteral("inside-target.pdf"));
    const QString linkIn = inFolder(QStringLiteral("link-in.pdf"));
    ASSERT_TRUE(QFile::link(insideTarget, linkIn));
    ASSERT_TRUE(QDir().mkpath(inFolder(QStringLiteral("sub"))));
    const QString nested = writeFile(inFolder(QStringLiteral("sub/nested.pdf")), "nested");
    // A linked folder inside the attachments folder: its files are elsewhere.
    const QString linkedFolder = inFolder(QStringLiteral("linked"));
    // The path linked/outside.pdf starts with the attachments folder as text, yet leads to the
    // file outside. Only resolving the link shows that.
    ASSERT_TRUE(QFile::link(outside.path(), linkedFolder));

    // Of these eleven paths only the first may be deleted. The path without a file and the null
    // string are passed over and do not turn the result false.
    const QSet<QString> paths = {
        released,
        stillUsed,
        outsideFile,
        besideFile,
        attachmentsDir() + QStringLiteral("/../beside.pdf"),
        linkOut,
        linkIn,
        nested,
        linkedFolder + QStringLiteral("/outside.pdf"),
        inFolder(QStringLiteral("never-existed.pdf")),
        QString(),
    };
    MaintenanceService service(db());
    EXPECT_TRUE(service.cleanResetAttachments(paths));

    EXPECT_FALSE(exists(released));
    for (const QString& kept :
         {stillUsed, outsideFile, besideFile, outsideTarget, linkOut, insideTarget, linkIn, nested}) {
        EXPECT_TRUE(exists(kept)) << kept.toStdString();
    }
}

TEST_F(AttachmentCleanupTest, ReleasedSetWithNothingToDoIsAlwaysClean) {
    MaintenanceService service(db());
    EXPECT_TRUE(service.cleanResetAttachments({}));
    // A missing folder means nothing was left undone, so the result is true.
    EXPECT_TRUE(service.cleanResetAttachments({inFolder(QStringLiteral("x.pdf"))})) << "no attachments folder yet";
}

TEST_F(AttachmentCleanupTest, FileThatCannotBeRemovedMakesTheResultFalseAndTheRestStillGo) {
    const QString a = attachmentFile(QStringLiteral("a.pdf"));
    const QString locked = attachmentFile(QStringLiteral("locked.pdf"));
    const QString c = attachmentFile(QStringLiteral("c.pdf"));
    MaintenanceService service(db(), [&](const QString& path) {
        // Fails for one path only. The comparison relies on the service handing over the path as
        // attachmentFile spelled it.
        if (path == locked) throw FileSystemError(QStringLiteral("Deletion failed"), path);
        QFile::remove(path);
    });
    EXPECT_FALSE(service.cleanResetAttachments({a, locked, c}));
    // The set has no fixed order, so a and c must both go whether they come before or after the
    // failing file.
    EXPECT_FALSE(exists(a));
    EXPECT_TRUE(exists(locked));
    EXPECT_FALSE(exists(c));
}

TEST_F(AttachmentCleanupTest, FileLockedOnDiskMakesTheResultFalse) {
    const QString a = attachmentFile(QStringLiteral("a.pdf"));
    const QString locked = attachmentFile(QStringLiteral("locked.pdf"));
    // Uses the default delete function against a file the system itself refuses to remove. The
    // guard must outlive the call, and where it cannot take effect the test is skipped.
    const UndeletableFile guard(locked);
    if (!guard.active()) GTEST_SKIP() << "this file system cannot make a file undeletable";
    MaintenanceService service(db());
    EXPECT_FALSE(service.cleanResetAttachments({a, locked}));
    EXPECT_FALSE(exists(a));
    EXPECT_TRUE(exists(locked));
}

TEST_F(AttachmentCleanupTest, OtherFailuresPassThrough) {
    attachmentFile(QStringLiteral("a.pdf"));
    MaintenanceService service(db(), [](const QString&) { throw std::logic_error("not a file-system error"); });
    // Only a FileSystemError is turned into a false result. Any other exception reaches the
    // caller, so a programming error is not mistaken for a file that is in use.
    EXPECT_THROW(service.cleanResetAttachments({inFolder(QStringLiteral("a.pdf"))}), std::logic_error);
}

}  // namespace
}  // namespace fenmor
