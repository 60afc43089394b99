// The settings page's two backup flows: export (an optional password, the
// repository's backup on its worker, the result with copy and share) and
// restore (a path typed or picked, an optional password, the confirmation,
// then the repository replaces the ledger after saving a recovery copy).
// Both keep the dialog busy while the work runs off the UI thread, and check
// that the page is still shown before reporting anything.

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "core/display_text.h"
#include "core/errors.h"
#include "core/errors/data_exceptions.h"
#include "core/errors/file_system_error.h"
#include "database/storage_failure.h"
#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "frame_services/ui_thread/when_done.h"
#include "repositories/finance_repository.h"
#include "services/encrypted_backup_codec.h"
#include "ui/file_dialogs/file_picker.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/still_shown.h"
#include "ui/providers/app_providers.h"
#include "ui/settings/settings_screen.h"
#include "ui/widgets/attachment_actions.h"
#include "ui/widgets/localized_ui_error.h"

namespace fenmor {

namespace {

const AppLocalizations& texts() { return AppLocalizations::active(); }

void snack(QWidget* context, const QString& message) {
    if (ui::OverlayHost* host = ui::OverlayHost::of(context)) host->snackBars().show({.message = message});
}

QLineEdit* passwordField(const QString& objectName, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setEchoMode(QLineEdit::Password);
    field->setAccessibleName(texts().backupPassword());
    field->setPlaceholderText(texts().backupPassword());
    return field;
}

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

using ui::whenDone;

// A backup, a recovery copy, restored attachments or the restored ledger
// that could not be written: what stood in the way and the folder it
// concerns. Any other failure as the error mapping words it.
QString backupFailureText(const std::exception_ptr& failure, const QString& ledgerPath) {
    try {
        std::rethrow_exception(failure);
    } catch (const SQLite::Exception& error) {
        // Only the ledger is written through SQLite here: a restore replaces
        // its rows. A write refused without a reason is a full disk when the
        // ledger's disk has next to no room left.
        const QString folder = QDir::toNativeSeparators(QFileInfo(ledgerPath).absolutePath());
        switch (classifyStorageFailure(error.getExtendedErrorCode(), FileWriteError::errnoOf(0, ledgerPath))) {
            case StorageFailure::diskFull: return texts().backupWriteDiskFull(folder);
            case StorageFailure::readOnly: return texts().backupWriteReadOnly(folder);
            case StorageFailure::noPermission: return texts().backupWriteNoPermission(folder);
            case StorageFailure::ioError: return texts().backupWriteIoError(folder);
            default: break;
        }
    } catch (const FileWriteError& error) {
        const QFileInfo at(error.path());
        const QString folder = QDir::toNativeSeparators(at.isDir() ? at.absoluteFilePath() : at.absolutePath());
        switch (error.systemError()) {
            case ENOSPC:
            case EDQUOT:
            case EFBIG: return texts().backupWriteDiskFull(folder);
            case EROFS: return texts().backupWriteReadOnly(folder);
            case EACCES:
            case EPERM: return texts().backupWriteNoPermission(folder);
            case EIO: return texts().backupWriteIoError(folder);
            default: return texts().backupWriteFailed(folder);
        }
    } catch (const LedgerFileRefusedException&) {
        return texts().restoreLedgerFile();
    } catch (...) {
    }
    return localizedUiError(texts(), failure);
}

// The restore failures that another password may mend, told by the archive's
// own words: a sealed archive whose tag does not verify (a wrong password; a
// damaged file looks the same), a password too short to be any backup's, or
// none given.
std::optional<QString> passwordRetryText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const FormatError& error) {
        const QString text = QString::fromUtf8(error.what());
        if (text.endsWith(QLatin1String("Wrong password or corrupted backup")) ||
            text.endsWith(QLatin1String("Backup password must have at least 8 characters"))) {
            return texts().restoreWrongPassword();
        }
        if (text.endsWith(QLatin1String("Backup password is required"))) return texts().restorePasswordNeeded();
    } catch (...) {
    }
    return std::nullopt;
}

void showBackupResult(QWidget* context, const BackupResult& result, std::function<void(bool)> onDone) {
    ui::OverlayHost* host = ui::OverlayHost::of(context);
    if (!host) {
        if (onDone) onDone(false);
        return;
    }
    const AppLocalizations& t = texts();
    auto* dialog = new ui::DialogFrame({.title = t.backupSaved(),
                                        .cancelLabel = t.backupClose(),
                                        .actionLabel = t.backupShare(),
                                        .objectName = QStringLiteral("backup-saved-dialog"),
                                        .cancelObjectName = QStringLiteral("backup-close"),
                                        .actionObjectName = QStringLiteral("backup-share")},
                                       host->hostWidget());
    auto* body = new QLabel(
        QStringList{result.path}.join(QString()) +
            (result.warnings.isEmpty() ? QString() : QStringLiteral("\n") + result.warnings.join(QLatin1Char('\n'))),
        dialog);
    body->setObjectName(QStringLiteral("backup-saved-text"));
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    dialog->setBody(body);
    // The button says what it will do, not what it did: a label reading
    // "Copied" before any click tells the user something untrue.
    QPushButton* copy = dialog->addTextButton(t.backupCopyPath(), QStringLiteral("backup-copy"));
    copy->setIcon(ui::IconFont::icon(QStringLiteral("content_copy")));
    dialog->actionButton()->setIcon(ui::IconFont::icon(QStringLiteral("share")));
    const QString path = result.path;
    // The export is done: a click beside the dialog closes it and does what
    // it was aimed at (the restore row next to it, say), rather than only
    // closing it.
    auto route = host->navigator().showDialog<bool>(dialog,
                                                    [onDone](std::optional<bool>) {
                                                        if (onDone) onDone(true);
                                                    },
                                                    {.passesClosingClick = true});
    // Only the path goes on the clipboard; the dialog has done its work then.
    QObject::connect(copy, &QPushButton::clicked, dialog, [route, path] {
        DesktopServices::current().copyToClipboard(path);
        route.finish(true);
    });
    const ui::StillShown shown(context);
    QObject::connect(dialog, &ui::DialogFrame::actionTriggered, dialog, [route, path, context, shown] {
        const QString file = path;
        route.finish(true);
        // Without a share sheet on the desktop, the path goes to the
        // clipboard and the folder holding the file is opened; when nothing
        // answers, the user is told where the file is.
        if (!DesktopServices::current().shareFile(file) && shown) {
            snack(context, texts().sharedFilePathCopied(file));
        }
    });
}

}  // namespace

void SettingsScreen::exportBackup(QWidget* context, std::function<void(bool)> onDone) {
    auto finish = [onDone](bool saved) {
        if (onDone) onDone(saved);
    };
    AppProviders* providers = AppProviders::find(context);
    ui::OverlayHost* host = ui::OverlayHost::of(context);
    UiLedger repository = providers ? providers->findRepository() : UiLedger();
    if (!host || !repository) {
        finish(false);
        return;
    }
    DiagnosticEventLog* log = providers->eventLog();
    const AppLocalizations& t = texts();
    auto* dialog = new ui::DialogFrame({.title = t.settingsExportBackup(),
                                        .cancelLabel = t.backupCancel(),
                                        .actionLabel = t.settingsExportBackup(),
                                        .objectName = QStringLiteral("export-backup-dialog")},
                                       host->hostWidget());
    QVBoxLayout* column = dialog->setBodyColumn();
    QWidget* body = column->parentWidget();
    column->addWidget(caption(t.backupPassword(), body));
    QLineEdit* password = passwordField(QStringLiteral("export-backup-password"), body);
    column->addWidget(password);
    column->addWidget(
        caption(t.backupPasswordHint(DisplayText::count(EncryptedBackupCodec::minimumPasswordLength)), body));

    const ui::StillShown shown(context);
    auto outcome = std::make_shared<std::optional<BackupResult>>();
    auto failed = std::make_shared<bool>(false);
    auto route = host->navigator().showDialog<bool>(
        dialog, [context, shown, outcome, failed, finish](std::optional<bool> exported) {
            if (!exported || !*exported || !*outcome) {
                finish(false);
                return;
            }
            if (!shown) {
                finish(false);
                return;
            }
            showBackupResult(context, **outcome, finish);
        });
    QPointer<ui::DialogFrame> frame(dialog);
    QObject::connect(dialog, &ui::DialogFrame::actionTriggered, dialog,
                     [route, frame, password, repository, log, outcome, context, shown] {
                         // As typed, not trimmed; the empty text means none. The
                         // text leaves the field at once and is kept nowhere else.
                         std::optional<QString> secret;
                         if (!password->text().isEmpty()) secret = password->text();
                         password->clear();
                         frame->setBusy(true);
                         QFuture<BackupResult> work = repository.exportBackupAsync(secret);
                         secret.reset();
                         whenDone(frame.data(), work,
                                  [route, frame, log, outcome, context, shown,
                                   ledger = repository->ledgerPath()](QFuture<BackupResult> done) {
                                      try {
                                          *outcome = done.result();
                                      } catch (...) {
                                          const QString message = backupFailureText(std::current_exception(), ledger);
                                          const ui::StillShown page = shown;
                                          QWidget* const target = context;
                                          if (frame) frame->setBusy(false);
                                          route.finish(false);
                                          if (page) snack(target, message);
                                          return;
                                      }
                                      recordDiagnosticEvent(log, DiagnosticEventCode::backupCreated);
                                      if (frame) frame->setBusy(false);
                                      route.finish(true);
                                  });
                     });
    // Enter in the field is the filled button, which does nothing while busy.
    QObject::connect(password, &QLineEdit::returnPressed, dialog, [frame] {
        if (frame) frame->actionButton()->click();
    });
    password->setFocus();
}

void SettingsScreen::importBackup(QWidget* context) {
    AppProviders* providers = AppProviders::find(context);
    ui::OverlayHost* host = ui::OverlayHost::of(context);
    UiLedger repository = providers ? providers->findRepository() : UiLedger();
    if (!host || !repository) return;
    DiagnosticEventLog* log = providers->eventLog();
    const AppLocalizations& t = texts();
    auto* dialog = new ui::DialogFrame({.title = t.settingsRestoreBackup(),
                                        .cancelLabel = t.backupCancel(),
                                        .actionLabel = t.restoreAction(),
                                        .objectName = QStringLiteral("restore-backup-dialog")},
                                       host->hostWidget());
    QVBoxLayout* column = dialog->setBodyColumn();
    QWidget* body = column->parentWidget();
    column->addWidget(caption(t.restoreQuestion(), body));
    column->addWidget(caption(t.restorePath(), body));
    auto* path = new QLineEdit(body);
    path->setObjectName(QStringLiteral("restore-backup-path"));
    path->setAccessibleName(t.restorePath());
    column->addWidget(path);
    auto* choose = new QPushButton(ui::IconFont::icon(QStringLiteral("folder_open")), t.restoreChooseFile(), body);
    choose->setObjectName(QStringLiteral("restore-choose-file"));
    choose->setFlat(true);
    column->addWidget(choose, 0, Qt::AlignLeading);
    column->addWidget(caption(t.backupPassword(), body));
    QLineEdit* password = passwordField(QStringLiteral("restore-backup-password"), body);
    column->addWidget(password);
    column->addWidget(caption(t.restorePasswordHint(), body));
    // While the restore runs the busy button alone would say little: the
    // ledger is being replaced, which can take a while on a large one.
    QLabel* running = caption(t.restoreRunning(), body);
    running->setObjectName(QStringLiteral("restore-backup-running"));
    running->hide();
    QObject::connect(dialog, &ui::DialogFrame::busyChanged, running, &QLabel::setVisible);
    column->addWidget(running);

    QPointer<QLineEdit> pathGuard(path);
    QObject::connect(choose, &QPushButton::clicked, choose, [pathGuard] {
        QFuture<std::optional<PlatformFile>> picked = DesktopServices::current().filePicker().pickFile(
            FileType::custom, {QStringLiteral("zip"), QStringLiteral("enc"), QStringLiteral("json")});
        whenDone(pathGuard.data(), picked, [pathGuard](QFuture<std::optional<PlatformFile>> done) {
            try {
                const std::optional<PlatformFile> file = done.result();
                if (!file || !pathGuard) return;
                if (const auto local = file->path()) pathGuard->setText(*local);
            } catch (...) {
                // A picker that failed changes nothing, as a cancel does.
            }
        });
    });

    const ui::StillShown shown(context);
    auto route = host->navigator().showDialog<bool>(dialog, {});
    QPointer<ui::DialogFrame> frame(dialog);
    QPointer<QLineEdit> passwordGuard(password);
    QObject::connect(dialog, &ui::DialogFrame::actionTriggered, dialog,
                     [route, frame, path, password, passwordGuard, repository, log, context, shown] {
                         const QString file = path->text().trimmed();
                         std::optional<QString> secret;
                         if (!password->text().isEmpty()) secret = password->text();
                         password->clear();
                         recordDiagnosticEvent(log, DiagnosticEventCode::restoreStarted);
                         frame->setError(QString());
                         frame->setBusy(true);
                         auto report = [route, frame, passwordGuard, log, context, shown,
                                        ledger = repository->ledgerPath()](const std::exception_ptr& failure) {
                             if (failure && frame) {
                                 if (const std::optional<QString> retry = passwordRetryText(failure)) {
                                     // The dialog stays with the same file, for another password.
                                     frame->setBusy(false);
                                     frame->setError(*retry);
                                     if (passwordGuard) {
                                         passwordGuard->clear();
                                         passwordGuard->setFocus();
                                     }
                                     return;
                                 }
                             }
                             if (!failure) recordDiagnosticEvent(log, DiagnosticEventCode::restoreCompleted);
                             const QString message =
                                 failure ? backupFailureText(failure, ledger) : texts().restoreDone();
                             const ui::StillShown page = shown;
                             QWidget* const target = context;
                             if (frame) frame->setBusy(false);
                             route.finish(!failure);
                             if (page) snack(target, message);
                         };
                         if (file.toLower().endsWith(QStringLiteral(".json"))) {
                             whenDone(frame.data(), repository.importJsonAsync(file), [report](QFuture<void> done) {
                                 try {
                                     done.waitForFinished();
                                 } catch (...) {
                                     report(std::current_exception());
                                     return;
                                 }
                                 report(nullptr);
                             });
                         } else {
                             whenDone(frame.data(), repository.importBackupAsync(file, secret),
                                      [report](QFuture<BackupResult> done) {
                                          try {
                                              done.result();
                                          } catch (...) {
                                              report(std::current_exception());
                                              return;
                                          }
                                          report(nullptr);
                                      });
                         }
                         secret.reset();
                     });
    path->setFocus();
}

}  // namespace fenmor
