// The settings page's backup flows over a fixture ledger, with fakes for the
// file picker and the clipboard: export plain and encrypted, the result
// dialog's copy and share, restore of the exported file taking the ledger
// back, the refusals (a short export password, an empty path) shown as
// "Operation failed", a wrong or missing restore password shown in the dialog
// for another try, and a share that no file manager answers.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>

#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "support/backup_fixture.h"
#include "support/fake_file_picker.h"
#include "ui/home_fixture.h"
#include "ui/kit/dialog_frame.h"
#include "ui/settings/settings_screen.h"
#include "ui/widgets/attachment_actions.h"

namespace fenmor::testing {
namespace {

class BackupDesktop final : public DesktopServices {
public:
    bool openUrl(const QUrl& url) override {
        opened << url;
        return false;  // no file manager answers
    }
    void copyToClipboard(const QString& text) override { copied << text; }
    FilePicker& filePicker() override { return picker; }
    QList<QUrl> opened;
    QStringList copied;
    FakeFilePicker picker;
};

class SettingsBackupTest : public HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        DesktopServices::setOverride(&desktop);
        log = DiagnosticEventLog::open(folder.path() + QStringLiteral("/diagnostics"), clock);
        eventLog = log.get();
        QWidget* root = open(900, 900);
        page = new SettingsScreen(services(), root);
        root->layout()->addWidget(page);
        settle();
    }
    void TearDown() override {
        DesktopServices::setOverride(nullptr);
        HomeTest::TearDown();
        eventLog = nullptr;
        log.reset();
    }

    // The backup events recorded, oldest first.
    QList<DiagnosticEventCode> backupEvents() const {
        QList<DiagnosticEventCode> out;
        for (const DiagnosticEvent& e : log->entries(DiagnosticCategory::backup)) out.prepend(e.code);
        return out;
    }

    ui::DialogFrame* dialog(const char* key) const { return find<ui::DialogFrame>(QString::fromLatin1(key)); }
    QString snackText() const {
        QWidget* current = snacks().current();
        if (!current) return {};
        return labelTexts(current).join(QLatin1Char('|'));
    }
    void waitIdle(const char* dialogKey) {
        ASSERT_TRUE(waitUntil([&] {
            ui::DialogFrame* d = dialog(dialogKey);
            return !d || !d->isBusy();
        }));
        settle();
    }

    // How the password dialog is answered: its filled button, or Enter typed
    // in the field (twice: the second lands while the export runs).
    enum class Submit { button, enter };

    // Runs the export with `password`; the result (none while unfinished)
    // and the written path, as the result dialog shows it.
    std::optional<bool> exportWith(const QString& password, QString* shownPath = nullptr,
                                   Submit submit = Submit::button) {
        auto result = std::make_shared<std::optional<bool>>();
        SettingsScreen::exportBackup(page, [result](bool saved) { *result = saved; });
        settle();
        ui::DialogFrame* ask = dialog("export-backup-dialog");
        EXPECT_NE(ask, nullptr);
        if (!ask) return std::nullopt;
        auto* field = find<QLineEdit>(QStringLiteral("export-backup-password"));
        if (submit == Submit::enter) {
            QTest::keyClicks(field, password);
            QTest::keyClick(field, Qt::Key_Return);
            QTest::keyClick(field, Qt::Key_Return);
        } else {
            field->setText(password);
            ask->actionButton()->click();
        }
        waitIdle("export-backup-dialog");
        if (ui::DialogFrame* saved = dialog("backup-saved-dialog")) {
            if (shownPath) *shownPath = find<QLabel>(QStringLiteral("backup-saved-text"))->text().section('\n', 0, 0);
            saved->findChild<QPushButton*>(QStringLiteral("backup-copy"))->click();
            settle();
        }
        return *result;
    }

    // An export without a password from the page, up to the "Backup saved"
    // dialog, left open; `path` gets the written file's path. Null when the
    // dialog did not come.
    ui::DialogFrame* exportToSavedDialog(QString& path) {
        SettingsScreen::exportBackup(page, {});
        settle();
        ui::DialogFrame* ask = dialog("export-backup-dialog");
        EXPECT_NE(ask, nullptr);
        if (!ask) return nullptr;
        ask->actionButton()->click();
        waitIdle("export-backup-dialog");
        ui::DialogFrame* saved = dialog("backup-saved-dialog");
        if (saved) path = find<QLabel>(QStringLiteral("backup-saved-text"))->text().section('\n', 0, 0);
        return saved;
    }

    void restoreFrom(const QString& path, const QString& password) {
        SettingsScreen::importBackup(page);
        settle();
        ASSERT_NE(dialog("restore-backup-dialog"), nullptr);
        find<QLineEdit>(QStringLiteral("restore-backup-path"))->setText(path);
        find<QLineEdit>(QStringLiteral("restore-backup-password"))->setText(password);
        dialog("restore-backup-dialog")->actionButton()->click();
        waitIdle("restore-backup-dialog");
        ASSERT_TRUE(waitUntil([&] { return dialog("restore-backup-dialog") == nullptr; }));
    }

    BackupDesktop desktop;
    std::unique_ptr<DiagnosticEventLog> log;
    SettingsScreen* page = nullptr;
};

TEST_F(SettingsBackupTest, PlainExportShowsThePathCopiesOnlyItAndRestoreTakesTheLedgerBack) {
    QString path;
    EXPECT_EQ(exportWith(QString(), &path), true);
    EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    EXPECT_EQ(desktop.copied, QStringList{path});
    EXPECT_TRUE(path.endsWith(QStringLiteral(".zip"))) << path.toStdString();

    const QString added = expense(700);
    settle();
    ASSERT_EQ(repository->entries().size(), 1);
    restoreFrom(QStringLiteral("  ") + path + QStringLiteral("  "), QString());
    EXPECT_EQ(snackText(), QStringLiteral("Backup restored successfully"));
    EXPECT_TRUE(repository->entries().isEmpty()) << added.toStdString();
    EXPECT_EQ(backupEvents(),
              (QList<DiagnosticEventCode>{DiagnosticEventCode::backupCreated, DiagnosticEventCode::restoreStarted,
                                          DiagnosticEventCode::restoreCompleted}));
}

TEST_F(SettingsBackupTest, EncryptedExportNeedsItsPasswordToRestore) {
    EXPECT_EQ(exportWith(QStringLiteral("1234567")), false);  // seven characters
    EXPECT_EQ(snackText(), QStringLiteral("Operation failed"));
    snacks().hideCurrent();
    settle();

    QString path;
    EXPECT_EQ(exportWith(QStringLiteral("        "), &path, Submit::enter), true);  // spaces count
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(backupEvents(), QList<DiagnosticEventCode>{DiagnosticEventCode::backupCreated})
        << "Enter exports once, also pressed again while the export runs";
    expense(300);
    settle();
    // A missing, wrong or too short password keeps the dialog open on the
    // same file, says why, and clears the field for the next try.
    SettingsScreen::importBackup(page);
    settle();
    ui::DialogFrame* restore = dialog("restore-backup-dialog");
    ASSERT_NE(restore, nullptr);
    auto* pathField = find<QLineEdit>(QStringLiteral("restore-backup-path"));
    auto* passwordField = find<QLineEdit>(QStringLiteral("restore-backup-password"));
    pathField->setText(path);
    const QString wrong = AppLocalizations::active().restoreWrongPassword();
    const struct {
        QString password;
        QString message;
    } attempts[] = {{QString(), AppLocalizations::active().restorePasswordNeeded()},
                    {QStringLiteral("not the one"), wrong},
                    {QStringLiteral("short"), wrong}};
    for (const auto& attempt : attempts) {
        SCOPED_TRACE(attempt.password.toStdString());
        passwordField->setText(attempt.password);
        restore->actionButton()->click();
        waitIdle("restore-backup-dialog");
        ASSERT_EQ(dialog("restore-backup-dialog"), restore);
        EXPECT_EQ(restore->error(), attempt.message);
        EXPECT_EQ(pathField->text(), path);
        EXPECT_TRUE(passwordField->text().isEmpty());
        EXPECT_TRUE(passwordField->hasFocus());
        EXPECT_EQ(snackText(), QString());
        EXPECT_EQ(repository->entries().size(), 1);
    }
    passwordField->setText(QStringLiteral("        "));
    restore->actionButton()->click();
    waitIdle("restore-backup-dialog");
    ASSERT_TRUE(waitUntil([&] { return dialog("restore-backup-dialog") == nullptr; }));
    EXPECT_EQ(snackText(), QStringLiteral("Backup restored successfully"));
    EXPECT_TRUE(repository->entries().isEmpty());
}

// The saved dialog's buttons say what they will do: "Copy path" puts only the
// path on the clipboard and closes, "Close" closes and copies nothing.
TEST_F(SettingsBackupTest, TheSavedDialogClosesOrCopiesThePathAsItsButtonsSay) {
    for (const bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copy path" : "close");
        desktop.copied.clear();
        QString path;
        ui::DialogFrame* saved = exportToSavedDialog(path);
        ASSERT_NE(saved, nullptr);
        auto* copyButton = saved->findChild<QPushButton*>(QStringLiteral("backup-copy"));
        ASSERT_NE(copyButton, nullptr);
        EXPECT_EQ(copyButton->text(), AppLocalizations::active().backupCopyPath());
        EXPECT_EQ(saved->cancelButton()->text(), AppLocalizations::active().backupClose());
        (copy ? copyButton : saved->cancelButton())->click();
        settle();
        EXPECT_EQ(dialog("backup-saved-dialog"), nullptr);
        EXPECT_EQ(desktop.copied, copy ? QStringList{path} : QStringList{});
    }
}

// No file manager answers "Share": the path is on the clipboard and the user
// is told where the file is.
TEST_F(SettingsBackupTest, ShareWithoutAFileOpenerSaysWhereTheBackupIs) {
    QString path;
    ui::DialogFrame* saved = exportToSavedDialog(path);
    ASSERT_NE(saved, nullptr);
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    saved->actionButton()->click();
    settle();
    EXPECT_EQ(dialog("backup-saved-dialog"), nullptr);
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(path).absolutePath())});
    EXPECT_EQ(desktop.copied, QStringList{path});
    EXPECT_EQ(snackText(), AppLocalizations::active().sharedFilePathCopied(path));
}

// The disk fills while the backup is written: the message says so, names the
// folder that needs room, and the dialog closes with nothing saved.
TEST_F(SettingsBackupTest, AnExportOnAFullDiskSaysSoWithTheFolder) {
    std::optional<bool> result;
    {
        const FileSizeLimit full(1024);
        result = exportWith(QString());
    }
    EXPECT_EQ(result, false);
    EXPECT_EQ(snackText(), AppLocalizations::active().backupWriteDiskFull(QDir::toNativeSeparators(QDir::tempPath())));
}

TEST_F(SettingsBackupTest, CancelWritesNothingAndAnEmptyPathFails) {
    auto result = std::make_shared<std::optional<bool>>();
    SettingsScreen::exportBackup(page, [result](bool saved) { *result = saved; });
    settle();
    ASSERT_NE(dialog("export-backup-dialog"), nullptr);
    dialog("export-backup-dialog")->cancelButton()->click();
    settle();
    EXPECT_EQ(*result, false);

    restoreFrom(QString(), QString());
    EXPECT_EQ(snackText(), QStringLiteral("Operation failed"));
    // The failed restore stays started without a completion; the cancelled
    // export recorded nothing.
    EXPECT_EQ(backupEvents(), QList<DiagnosticEventCode>{DiagnosticEventCode::restoreStarted});
}

TEST_F(SettingsBackupTest, EnterInTheRestoreDialogRestores) {
    QString path;
    ASSERT_EQ(exportWith(QString(), &path), true);
    SettingsScreen::importBackup(page);
    settle();
    find<QLineEdit>(QStringLiteral("restore-backup-path"))->setText(path);
    auto* password = find<QLineEdit>(QStringLiteral("restore-backup-password"));
    password->setFocus();
    QTest::keyClick(password, Qt::Key_Return);
    waitIdle("restore-backup-dialog");
    ASSERT_TRUE(waitUntil([&] { return dialog("restore-backup-dialog") == nullptr; }));
    EXPECT_EQ(snackText(), QStringLiteral("Backup restored successfully"));
}

// A restore replaces the ledger, and every provider the page reads follows:
// the dialog says what runs meanwhile, and the page rebuilt afterwards shows
// its rows all along, where the user had scrolled to.
TEST_F(SettingsBackupTest, ARestoreSaysItRunsAndThePageKeepsItsRowsAndItsPlace) {
    QString path;
    ASSERT_EQ(exportWith(QString(), &path), true);
    auto* scroll = find<QScrollArea>(QStringLiteral("settings-scroll"));
    ASSERT_NE(scroll, nullptr);
    scroll->ensureWidgetVisible(find(QStringLiteral("settings-restore")));
    settle();
    const int scrolled = scroll->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);

    SettingsScreen::importBackup(page);
    settle();
    find<QLineEdit>(QStringLiteral("restore-backup-path"))->setText(path);
    ui::DialogFrame* restore = dialog("restore-backup-dialog");
    restore->actionButton()->click();
    ASSERT_TRUE(restore->isBusy());
    const QStringList said = labelTexts(restore);
    EXPECT_TRUE(said.contains(QStringLiteral("Restoring the backup…"))) << said.join('|').toStdString();
    const auto* running = restore->findChild<QLabel*>(QStringLiteral("restore-backup-running"));
    EXPECT_TRUE(running && running->isVisibleTo(restore));
    ASSERT_TRUE(waitUntil([&] { return dialog("restore-backup-dialog") == nullptr; }));
    settle();
    EXPECT_EQ(snackText(), QStringLiteral("Backup restored successfully"));
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);

    // Between a rebuild and the event loop's next turn the rows still show.
    const auto shownRows = [this] {
        int rows = 0;
        for (const QWidget* row : page->findChildren<QWidget*>(QStringLiteral("settings-restore"))) {
            if (row->isVisible()) ++rows;
        }
        return rows;
    };
    page->rebuildNow();
    EXPECT_EQ(shownRows(), 1) << "right after the rebuild";
    settle();
    EXPECT_EQ(shownRows(), 1) << "once settled";
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
}

// Right after an export, the first click on "Restore backup" opens the
// restore dialog, whether the result dialog was closed by one of its buttons
// first or is still up (the click beside it closes it and goes on to the
// row). Every click goes through the window at the control's place, as a
// user's does.
TEST_F(SettingsBackupTest, AfterAnExportTheFirstClickOnRestoreOpensIt) {
    const auto clickAt = [this](QWidget* target) {
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isVisible()) << target->objectName().toStdString();
        const QPoint at = target->mapTo(window_.get(), target->rect().center());
        QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    };
    for (const char* leftBy : {"backup-close", "backup-copy", "backup-share", ""}) {
        SCOPED_TRACE(*leftBy ? leftBy : "left open");
        auto* scroll = find<QScrollArea>(QStringLiteral("settings-scroll"));
        ASSERT_NE(scroll, nullptr);
        // Mid-window, clear of the snack bar a share may leave at the bottom.
        scroll->ensureWidgetVisible(find(QStringLiteral("settings-restore")), 0, 300);
        settle();
        clickAt(find(QStringLiteral("tutorial-settings-backup")));
        settle();
        ui::DialogFrame* ask = dialog("export-backup-dialog");
        ASSERT_NE(ask, nullptr);
        clickAt(ask->actionButton());
        waitIdle("export-backup-dialog");
        ASSERT_NE(dialog("backup-saved-dialog"), nullptr);
        if (*leftBy) {
            clickAt(find(QString::fromLatin1(leftBy)));
            settle();
            ASSERT_EQ(dialog("backup-saved-dialog"), nullptr);
        }

        clickAt(find(QStringLiteral("settings-restore")));
        settle();
        EXPECT_EQ(dialog("backup-saved-dialog"), nullptr);
        ui::DialogFrame* restore = dialog("restore-backup-dialog");
        ASSERT_NE(restore, nullptr) << "the first click";
        EXPECT_TRUE(restore->isVisible());
        EXPECT_EQ(desktop.copied.size(), *leftBy && std::string(leftBy) != "backup-close" ? 1 : 0);
        desktop.copied.clear();
        navigator().closeAll();
        settle();
    }
    // A dialog that asks something still keeps a click meant to close it from the page.
    const int before = int(navigator().depth());
    SettingsScreen::exportBackup(page, {});
    settle();
    ASSERT_NE(dialog("export-backup-dialog"), nullptr);
    clickAt(find(QStringLiteral("settings-restore")));
    settle();
    EXPECT_EQ(dialog("export-backup-dialog"), nullptr);
    EXPECT_EQ(dialog("restore-backup-dialog"), nullptr);
    EXPECT_EQ(navigator().depth(), before);
}

TEST_F(SettingsBackupTest, ChooseFileFillsThePathFromThePicker) {
    desktop.picker.answerOpen(QStringList{QStringLiteral("/tmp/picked-backup.enc")});
    SettingsScreen::importBackup(page);
    settle();
    find<QPushButton>(QStringLiteral("restore-choose-file"))->click();
    ASSERT_TRUE(waitUntil([&] { return !find<QLineEdit>(QStringLiteral("restore-backup-path"))->text().isEmpty(); }));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("restore-backup-path"))->text(), QStringLiteral("/tmp/picked-backup.enc"));
    ASSERT_EQ(desktop.picker.requests().size(), 1);
    EXPECT_EQ(desktop.picker.requests()[0].allowedExtensions,
              (QStringList{QStringLiteral("zip"), QStringLiteral("enc"), QStringLiteral("json")}));
    dialog("restore-backup-dialog")->cancelButton()->click();
    settle();
}

}  // namespace
}  // namespace fenmor::testing

namespace fenmor::testing {
namespace {

// Whichever write the disk refuses, early or late in the job, the message
// names the folder that needs room, as a failed save names the ledger: the
// backup's folder for an export; for a restore, the folder of the ledger,
// of its recovery copy or of the attachments, whichever was being written.
TEST_F(SettingsBackupTest, AFullDiskAnywhereInAnExportOrARestoreNamesTheFolder) {
    QString path;
    ASSERT_EQ(exportWith(QString(), &path), true);
    expense(700);
    settle();
    const auto native = [](const QString& folder) { return QDir::toNativeSeparators(QDir(folder).absolutePath()); };
    const QString documents = repository->documentsDir();
    const QStringList folders = {native(QDir::tempPath()), native(QFileInfo(repository->ledgerPath()).absolutePath()),
                                 native(documents), native(documents + QStringLiteral("/recovery")),
                                 native(documents + QStringLiteral("/attachments"))};
    // A file size limit stands in for the full disk, and SQLite tells a write
    // refused at a page's start as a disk error: either message will do, as
    // long as it names the folder.
    const auto namesAFolder = [&](const QString& message) {
        const AppLocalizations& t = AppLocalizations::active();
        return std::any_of(folders.begin(), folders.end(), [&](const QString& folder) {
            return message == t.backupWriteDiskFull(folder) || message == t.backupWriteIoError(folder);
        });
    };
    int failures = 0;
    for (const rlim_t limit : {rlim_t(1024), rlim_t(8192), rlim_t(32768), rlim_t(131072), rlim_t(524288)}) {
        SCOPED_TRACE(limit);
        snacks().hideCurrent();
        settle();
        std::optional<bool> exported;
        {
            const FileSizeLimit full(limit);
            exported = exportWith(QString());
        }
        if (exported == false) {
            ++failures;
            EXPECT_TRUE(namesAFolder(snackText())) << "export: " << snackText().toStdString();
        }
        snacks().hideCurrent();
        settle();
        {
            const FileSizeLimit full(limit);
            restoreFrom(path, QString());
        }
        const QString restored = snackText();
        if (restored != QStringLiteral("Backup restored successfully")) {
            ++failures;
            EXPECT_TRUE(namesAFolder(restored)) << "restore: " << restored.toStdString();
        }
    }
    EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace fenmor::testing
