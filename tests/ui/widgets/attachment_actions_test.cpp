// Which stored attachment paths may be opened, and the attachment rows of the
// details acting through a desktop that launches nothing.

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <set>
#include <sys/stat.h>

#include "database/app_database.h"
#include "support/fake_file_picker.h"
#include "support/posix_locks.h"
#include "ui/widgets/attachment_actions.h"
#include "views_fixture.h"

namespace fenmor::testing {
namespace {

// A folder holding an attachments folder and the things around it that a
// crafted ledger could point at.
class AttachmentFolder {
public:
    // The sibling attachments-evil begins with the same letters as attachments, so comparing paths
    // as plain text without the closing slash would take it for inside. folder.png is a directory
    // with an image's name: a name check alone would accept it.
    AttachmentFolder() {
        QDir(root()).mkpath(QStringLiteral("attachments/sub"));
        QDir(root()).mkpath(QStringLiteral("attachments-evil"));
        QDir(root()).mkpath(QStringLiteral("attachments/folder.png"));
    }
    QString root() const { return folder_.path(); }
    QString attachments() const { return folder_.file(QStringLiteral("attachments")); }
    QString path(const QString& relative) const { return folder_.file(relative); }
    // Returns the path as joined, not resolved, so tests that compare with what the desktop
    // received resolve it themselves. The mode is set explicitly after writing, whatever the
    // umask. The default has no execute bit, so a refusal of such a file must come from its name,
    // content or place. An open that fails is recorded but does not stop the test.
    QString write(const QString& relative, const QByteArray& bytes = "data",
                  QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner) const {
        QFile file(path(relative));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
        file.write(bytes);
        file.close();
        file.setPermissions(mode);
        return path(relative);
    }
    // The first argument is the link to create and the second what it points to, the reverse of
    // QFile::link. The target need not exist, which is how the broken link is made.
    void link(const QString& relative, const QString& target) const {
        EXPECT_TRUE(QFile::link(target, path(relative))) << relative.toStdString();
    }

private:
    TempFolder folder_;
};

// Builds one file or link for each reason to refuse, then runs the whole table through
// checkAttachment and fileInsideFolder, so that the two answers are also held against each other.
TEST(AttachmentRuleTest, OnlyHarmlessRegularFilesInsideTheFolderAreOpened) {
    AttachmentFolder f;
    const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    f.write("attachments/receipt.png", png);
    f.write("attachments/RECEIPT.PNG", png);
    f.write("attachments/doc.pdf", "%PDF-1.4");
    f.write("attachments/run.sh", "echo hi");
    f.write("attachments/setup.EXE", "MZ");
    f.write("attachments/report.pdf.exe", "MZ");
    f.write("attachments/launcher.desktop", "[Desktop Entry]\nExec=rm -rf ~\n");
    f.write("attachments/tool.py", "print(1)");
    f.write("attachments/shortcut.lnk", "L");
    // No extension and plain content, which leaves the execute bit as the reason to refuse it.
    f.write("attachments/owner-exec", "data", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The owner cannot execute this one; the bit is set for others alone. A check that looked at
    // just the owner's bit would let it through.
    f.write("attachments/other-exec.txt", "data",
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOther);
    // Neither an extension nor an execute bit gives this away, so the check has to read the first
    // bytes and find the "#!" line.
    f.write("attachments/script", "#!/bin/sh\necho hi\n");
    f.write("outside.png", png);
    f.write("attachments-evil/x.png", png);
    f.link("attachments/escape-link.png", f.path("outside.png"));
    f.link("attachments/inner-link.png", f.path("attachments/receipt.png"));
    // The link's name looks like an image while its target is a shell script, so the rules have to
    // be applied to the resolved name.
    f.link("attachments/link-to-script.png", f.path("attachments/run.sh"));
    f.link("attachments/broken-link.png", f.path("attachments/nothing-here.png"));
    // Opening a FIFO for reading blocks until a writer appears, so the file type has to be looked
    // at before any content is read. The case below depends on the pipe existing, hence the
    // assert.
    ASSERT_EQ(::mkfifo(f.path("attachments/pipe.png").toLocal8Bit().constData(), 0600), 0);

    struct Case {
        QString path;
        AttachmentAccess access;
    };
    // Ends in a slash so that names can be appended. Used bare in the table it is the folder
    // itself, which counts as missing because it is not a regular file.
    const QString a = f.attachments() + QLatin1Char('/');
    const Case cases[] = {
        {a + "receipt.png", AttachmentAccess::open},
        {a + "RECEIPT.PNG", AttachmentAccess::open},
        {a + "doc.pdf", AttachmentAccess::open},
        {a + "sub/../receipt.png", AttachmentAccess::open},
        {a + "inner-link.png", AttachmentAccess::open},
        // programs, scripts and launchers: by extension, in any case, any part of the name
        {a + "run.sh", AttachmentAccess::copyOnly},
        {a + "setup.EXE", AttachmentAccess::copyOnly},
        {a + "report.pdf.exe", AttachmentAccess::copyOnly},
        {a + "launcher.desktop", AttachmentAccess::copyOnly},
        {a + "tool.py", AttachmentAccess::copyOnly},
        {a + "shortcut.lnk", AttachmentAccess::copyOnly},
        {a + "link-to-script.png", AttachmentAccess::copyOnly},
        // by mode
        {a + "owner-exec", AttachmentAccess::copyOnly},
        {a + "other-exec.txt", AttachmentAccess::copyOnly},
        // by content
        {a + "script", AttachmentAccess::copyOnly},
        // outside the folder
        {a + "../outside.png", AttachmentAccess::copyOnly},
        {f.path("outside.png"), AttachmentAccess::copyOnly},
        {a + "escape-link.png", AttachmentAccess::copyOnly},
        {f.path("attachments-evil/x.png"), AttachmentAccess::copyOnly},
        // nothing to open at all
        {a + "gone.png", AttachmentAccess::missing},
        {a + "broken-link.png", AttachmentAccess::missing},
        {a + "folder.png", AttachmentAccess::missing},
        {a + "pipe.png", AttachmentAccess::missing},
        {a, AttachmentAccess::missing},
        {QString(), AttachmentAccess::missing},
    };
    // The path is streamed into each failure because the cases share the same few expectation
    // lines.
    for (const Case& c : cases) {
        const AttachmentCheck check = checkAttachment(c.path, f.attachments());
        EXPECT_EQ(check.access, c.access) << c.path.toStdString();
        // An empty canonical path goes with missing and nothing else: a copyOnly file still has
        // one, so it can be shown in its folder.
        EXPECT_EQ(check.canonicalPath.isEmpty(), c.access == AttachmentAccess::missing) << c.path.toStdString();
        // The folder test alone (what sharing from the entry sheet uses): a
        // regular file inside the folder, launchable or not.
        const std::optional<QString> inside = fileInsideFolder(c.path, f.attachments());
        // Tells the outside cases by words in their paths, so a new case inside the folder must
        // not use these words in its name. escape-link.png counts as outside although the link
        // itself lies in the folder, because its target does not.
        const bool outside = c.path.contains(QStringLiteral("outside")) || c.path.contains(QStringLiteral("escape")) ||
                             c.path.contains(QStringLiteral("attachments-evil"));
        // Separates the two kinds of copyOnly. run.sh is copyOnly and inside, so a path comes
        // back; ../outside.png is copyOnly too but gives nullopt.
        EXPECT_EQ(inside.has_value(), c.access != AttachmentAccess::missing && !outside) << c.path.toStdString();
        if (inside) {
            EXPECT_EQ(*inside, check.canonicalPath) << c.path.toStdString();
        }
    }
    // The file exists, yet with an empty folder nothing can be inside it. An empty folder must not
    // be read as "no restriction".
    EXPECT_EQ(fileInsideFolder(a + "receipt.png", QString()), std::nullopt);
    EXPECT_EQ(fileInsideFolder(a + "receipt.png", f.path("no-such-folder")), std::nullopt);
    // The canonical path is what gets opened: the link's target, never the link.
    EXPECT_EQ(checkAttachment(a + "inner-link.png", f.attachments()).canonicalPath,
              QFileInfo(f.path("attachments/receipt.png")).canonicalFilePath());
    // Without a known attachments folder nothing is opened.
    EXPECT_EQ(checkAttachment(a + "receipt.png", QString()).access, AttachmentAccess::copyOnly);
    // A folder that cannot be resolved is treated like an unknown one. The answer is copyOnly
    // rather than missing because the file itself is there.
    EXPECT_EQ(checkAttachment(a + "receipt.png", f.path("no-such-folder")).access, AttachmentAccess::copyOnly);
}

// None of these files exist: the answer comes from the text of the path, without touching the
// disk.
TEST(AttachmentRuleTest, PreviewIsOfferedForImageExtensionsInAnyCase) {
    for (const char* path : {"a.jpg", "a.JPEG", "a.png", "a.PNG", "a.gif", "a.webp", "a.Bmp", "/x/y.tar.png"}) {
        EXPECT_TRUE(isPreviewableImage(QString::fromLatin1(path))) << path;
    }
    // The last extension of the file name decides: a.png.txt is refused, while y.tar.png above is
    // accepted. A dot in a folder name, as in /x.png/y, does not count, nor does a name that is
    // nothing but an extension.
    for (const char* path : {"a.pdf", "a.svg", "png", "a.png.txt", ".png", "a", "/x.png/y"}) {
        EXPECT_FALSE(isPreviewableImage(QString::fromLatin1(path))) << path;
    }
}

// ---- the rows ----

class FakeDesktop final : public DesktopServices {
public:
    // The request is recorded before the answer is given, so a refused call shows up in the list
    // as well. Tests that refuse and then go on clear the list first.
    bool openUrl(const QUrl& url) override {
        opened << url;
        return answer;
    }
    void copyToClipboard(const QString& text) override { copied << text; }
    FilePicker& filePicker() override { return picker; }

    QList<QUrl> opened;
    QStringList copied;
    // False plays a desktop with no application for the request. It stays in force until a test
    // sets it back.
    bool answer = true;
    FakeFilePicker picker;
};

class AttachmentActionsTest : public ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        DesktopServices::setOverride(&desktop_);
    }
    // The override is a bare pointer to a member of this fixture, so it has to be cleared before
    // that member is destroyed. The base teardown runs first, while the fake is still in place.
    void TearDown() override {
        ViewsTest::TearDown();
        DesktopServices::setOverride(nullptr);
    }
    // Tests call this repeatedly and expect to see the rows of the last path alone, so it starts
    // with show() each time. The content widget is the parent and owns the new rows.
    AttachmentActions* showActions(const QString& path) {
        show();
        auto* actions = new AttachmentActions(path, files_.attachments(), content_);
        content_->layout()->addWidget(actions);
        settle();
        return actions;
    }
    // The keys come out in the order of this list, not in their order on the screen, so expected
    // lists must follow it. A row whose key is not listed here goes unnoticed.
    QStringList rowKeys() const {
        QStringList keys;
        for (const char* key :
             {"attachment-missing", "attachment-name", "attachment-open", "attachment-preview", "attachment-not-opened",
              "attachment-save-copy", "attachment-share", "attachment-show-folder"}) {
            if (shown(QString::fromLatin1(key))) keys << QString::fromLatin1(key);
        }
        return keys;
    }

    AttachmentFolder files_;
    FakeDesktop desktop_;
};

TEST_F(AttachmentActionsTest, TheRowsFollowWhatTheFileIs) {
    struct Case {
        const char* file;
        QStringList keys;
    };
    // The content is the default text, not a picture: the preview row is offered all the same, as
    // the name ends in an image extension.
    files_.write("attachments/photo.PNG");
    files_.write("attachments/bill.pdf");
    files_.write("attachments/setup.exe");
    QDir(files_.root()).mkpath(QStringLiteral("elsewhere"));
    files_.write("elsewhere/bill.pdf");
    const Case cases[] = {
        {"attachments/photo.PNG",
         {"attachment-name", "attachment-open", "attachment-preview", "attachment-save-copy", "attachment-share"}},
        {"attachments/bill.pdf", {"attachment-name", "attachment-open", "attachment-save-copy", "attachment-share"}},
        {"attachments/setup.exe",
         {"attachment-name", "attachment-not-opened", "attachment-save-copy", "attachment-show-folder"}},
        {"attachments/deleted.png", {"attachment-missing"}},
        // Outside the folder nothing reads the file, not even for a copy.
        {"elsewhere/bill.pdf", {"attachment-name", "attachment-not-opened", "attachment-show-folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        showActions(files_.path(QString::fromLatin1(c.file)));
        EXPECT_EQ(rowKeys(), c.keys);
    }
    showActions(files_.path("attachments/bill.pdf"));
    EXPECT_EQ(find<QLabel>("attachment-name")->text(), "bill.pdf");
    showActions(files_.path("attachments/deleted.png"));
    EXPECT_EQ(find<QLabel>("attachment-missing-text")->text(), "The attachment file is missing");
    showActions(files_.path("elsewhere/bill.pdf"));
    // An assert, since the next line dereferences the result and a missing label would otherwise
    // crash the test.
    ASSERT_NE(find<QLabel>("attachment-not-opened"), nullptr);
    EXPECT_EQ(find<QLabel>("attachment-not-opened")->text(),
              "For your safety Fenmor does not open or copy this file: it lies outside Fenmor's attachments folder. "
              "Show it in its folder.");
}

// An attachments folder that is a link to the documents folder puts the open
// ledger's files "inside" it: they are still never looked into (their type
// read from their content) nor copied, so their locks stay.
TEST_F(AttachmentActionsTest, TheLedgersFilesThroughALinkedAttachmentsFolderAreNeverRead) {
    const TempFolder documents;
    auto ledger = AppDatabase::open(documents.path());
    const QString attachments = documents.file(QStringLiteral("attachments"));
    // The link points at the folder that contains it, so attachments/fenmor.sqlite resolves to the
    // open ledger and passes as a file inside the attachments folder.
    ASSERT_TRUE(QFile::link(documents.path(), attachments));
    // POSIX drops all of a process's record locks on a file as soon as it closes any descriptor
    // for it. Opening and closing the ledger just to look at its type would therefore release the
    // locks SQLite holds, and comparing this set shows whether that happened.
    const std::set<HeldLock> held = locksHeldOn(ledgerFilesOf(ledger->path()));
    // With no locks at the start, the comparisons below would pass without proving anything.
    ASSERT_FALSE(held.empty());
    for (const char* name : {"fenmor.sqlite", "fenmor.sqlite-wal", "fenmor.sqlite-shm"}) {
        SCOPED_TRACE(name);
        const QString stored = QDir(attachments).filePath(QString::fromLatin1(name));
        // copyOnly rather than missing also shows that the file exists, so the log and shared
        // memory files are really present while the ledger is open.
        EXPECT_EQ(checkAttachment(stored, attachments).access, AttachmentAccess::copyOnly);
        show();
        content_->layout()->addWidget(new AttachmentActions(stored, attachments, content_));
        settle();
        // The other copyOnly files inside the folder do offer a copy; the ledger's files must not,
        // because copying means reading them.
        EXPECT_FALSE(shown(QStringLiteral("attachment-save-copy")));
        EXPECT_EQ(locksHeldOn(ledgerFilesOf(ledger->path())), held);
    }
}

TEST_F(AttachmentActionsTest, OpenHandsTheFileToTheDesktopAndReportsARefusal) {
    const QString path = files_.write("attachments/bill.pdf");
    showActions(path);
    click("attachment-open");
    ASSERT_EQ(desktop_.opened.size(), 1);
    EXPECT_EQ(desktop_.opened[0], QUrl::fromLocalFile(QFileInfo(path).canonicalFilePath()));
    // A successful open says nothing to the user; a banner appears for the refusal below.
    EXPECT_EQ(bannerText(), "");

    desktop_.answer = false;
    click("attachment-open");
    EXPECT_EQ(bannerKey(), "top-error-notice");
    EXPECT_EQ(bannerText(), "Could not open this attachment. No compatible app may be installed.");
}

TEST_F(AttachmentActionsTest, AFileThatWentAwayOrTurnedIntoAProgramIsNotOpened) {
    const QString path = files_.write("attachments/bill.pdf");
    showActions(path);
    // The file goes away after the rows were built, so the open row is still there to click. The
    // click has to check the file again instead of relying on what was found earlier.
    QFile::remove(path);
    click("attachment-open");
    settle();
    EXPECT_TRUE(desktop_.opened.isEmpty());
    EXPECT_EQ(rowKeys(), QStringList{"attachment-missing"});

    const QString other = files_.write("attachments/other.pdf");
    showActions(other);
    // The name and content stay harmless and the execute bit alone changes. Sharing must notice it
    // too, leave the clipboard and desktop alone, and switch to the rows of a program.
    QFile::setPermissions(other, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    click("attachment-share");
    settle();
    EXPECT_TRUE(desktop_.opened.isEmpty());
    EXPECT_TRUE(desktop_.copied.isEmpty());
    EXPECT_TRUE(shown("attachment-show-folder"));
}

TEST_F(AttachmentActionsTest, ShareShowsTheFolderAndCopiesThePathAndAProgramIsOnlyShownInItsFolder) {
    const QString bill = files_.write("attachments/bill.pdf");
    showActions(bill);
    click("attachment-share");
    const QString canonical = QFileInfo(bill).canonicalFilePath();
    EXPECT_EQ(desktop_.copied, QStringList{canonical});
    // Share asks the desktop for the folder, never for the file itself.
    EXPECT_EQ(desktop_.opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(canonical).absolutePath())});
    // Without a launcher the file is still there and its path on the
    // clipboard: the user is told where, not that anything failed.
    desktop_.answer = false;
    desktop_.copied.clear();
    click("attachment-share");
    EXPECT_EQ(desktop_.copied, QStringList{canonical});
    EXPECT_EQ(bannerKey(), "top-success-notice");
    EXPECT_EQ(bannerText(), AppLocalizationsEn().sharedFilePathCopied(canonical));

    desktop_.answer = true;
    // Both share clicks above are in this list, the refused one included, so it is emptied before
    // the exact comparison below.
    desktop_.opened.clear();
    const QString launcher = files_.write("attachments/start.desktop", "[Desktop Entry]\n");
    showActions(launcher);
    click("attachment-show-folder");
    EXPECT_EQ(desktop_.opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(launcher).canonicalPath())});
}

TEST_F(AttachmentActionsTest, SaveACopyReportsSavedCancelledAndFailed) {
    const QString bill = files_.write("attachments/bill.pdf", "PDF bytes");
    const QString target = files_.path("copy.pdf");

    showActions(bill);
    // The answer is put in place before the click, so that it is ready when the picker is asked.
    desktop_.picker.answerSave(target);
    click("attachment-save-copy");
    // The copy runs on a worker: wait for its report.
    waitUntil([&] { return host().banner().current() != nullptr; });
    EXPECT_EQ(bannerText(), QStringLiteral("Attachment saved to device"));
    EXPECT_EQ(bannerKey(), "top-success-notice");
    QFile copy(target);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "PDF bytes");

    showActions(bill);
    desktop_.picker.answerSave(std::nullopt);
    // The first save has already asked the picker, so the wait is for one request more than now. A
    // cancelled save shows no banner, which leaves the request count as the sign that the click
    // was handled.
    const int asked = int(desktop_.picker.requests().size());
    click("attachment-save-copy");
    waitUntil([&] { return int(desktop_.picker.requests().size()) == asked + 1; });
    EXPECT_EQ(int(desktop_.picker.requests().size()), asked + 1);
    settle();
    // Cancelling is not an error: after settling, neither the first save's notice nor a new one
    // may be showing.
    EXPECT_EQ(host().banner().current(), nullptr);

    showActions(bill);
    // The parent folder does not exist, so the copy cannot be created and the failure is reported.
    desktop_.picker.answerSave(files_.path("no-such-folder/copy.pdf"));
    click("attachment-save-copy");
    waitUntil([&] { return host().banner().current() != nullptr; });
    EXPECT_EQ(bannerText(), QStringLiteral("Could not save the attachment. Check the destination and try again."));
}

// A copy saved over the open ledger's own files would replace the ledger or
// its log: it is refused with its own words and nothing is written.
TEST_F(AttachmentActionsTest, ASaveOverTheOpenLedgersFilesIsRefusedAndWritesNothing) {
    const QString bill = files_.write("attachments/bill.pdf", "PDF bytes");
    // The ledger lies beside the attachments folder and stays open through the loop. The source is
    // an ordinary attachment, so it is the target that causes the refusal.
    auto ledger = AppDatabase::open(files_.root());
    QStringList targets = ledgerFilesOf(ledger->path());
    // The same file by another spelling of its path.
    targets << files_.path("attachments/../") + QFileInfo(ledger->path()).fileName() + "-wal";
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        const QFileInfo before(target);
        showActions(bill);
        // The wait below ends as soon as any banner is present, so one left from the previous
        // target would satisfy it before this save had reported.
        host().banner().hide();
        desktop_.picker.answerSave(target);
        click("attachment-save-copy");
        waitUntil([&] { return host().banner().current() != nullptr; });
        EXPECT_EQ(bannerText(),
                  "That is Fenmor's own ledger file, which is never written over. Choose another name or folder.");
        const QFileInfo after(target);
        EXPECT_EQ(after.size(), before.size());
        EXPECT_EQ(after.lastModified(), before.lastModified());
        EXPECT_EQ(after.birthTime(), before.birthTime());
    }
}

TEST_F(AttachmentActionsTest, PreviewShowsTheImageInADialog) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString path = files_.path("attachments/photo.PNG");
    ASSERT_TRUE(image.save(path, "PNG"));
    // QImage::save leaves the mode to the umask; this sets the same mode that write() uses.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    showActions(path);
    click("attachment-preview");
    settle();
    ASSERT_TRUE(shown("attachment-preview-dialog"));
    EXPECT_TRUE(shown("attachment-preview-image"));
    click("attachment-preview-close");
    settle();
    // Depth zero shows that closing took the dialog off the navigator and did not merely hide it.
    EXPECT_EQ(navigator().depth(), 0);
}

}  // namespace
}  // namespace fenmor::testing
