// The settings page's short maintenance flows: editing the saved tags, the
// integrity check's report and the cleanup of attachment files no entry
// refers to. Each checks that the page is still shown before it reports. The
// integrity check and the cleanup's file work run on the thread pool over a
// connection of their own, and report back through the event loop.

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

#include "core/display_text.h"
#include "frame_services/diagnostics/crash_reporter.h"
#include "frame_services/preferences/display_preferences.h"
#include "frame_services/ui_thread/when_done.h"
#include "repositories/finance_repository.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/still_shown.h"
#include "ui/providers/app_providers.h"
#include "ui/settings/settings_screen.h"
#include "ui/settings/settings_screen_model.h"

namespace fenmor {

namespace {

const AppLocalizations& texts() { return AppLocalizations::active(); }

constexpr const char* kIntegrityRunning = "fenmorIntegrityRunning";
constexpr const char* kCleanupRunning = "fenmorCleanupRunning";

// One run of a flow per page at a time: a second tap while the work is on the
// thread pool starts nothing. The mark lives on the page, so it goes with it.
bool startFlow(QWidget* context, const char* name) {
    if (context->property(name).toBool()) return false;
    context->setProperty(name, true);
    return true;
}
void endFlow(QWidget* context, const char* name) { context->setProperty(name, false); }

// The result of finished work; a failure is recorded as unhandled and gives
// nothing, so the flow ends without a dialog or message.
template <class T>
std::optional<T> resultOf(QFuture<T> done) {
    try {
        return done.result();
    } catch (...) {
        captureUnhandled(DiagnosticEventCode::uncaughtAsyncError);
        return std::nullopt;
    }
}

// A removable record the report names: a button that removes it through the
// ledger writer, and the word of how that went beside it.
void addRemoveAction(QVBoxLayout* column, UiLedger repository, const UnreadableRecord& record) {
    const AppLocalizations& t = texts();
    QWidget* body = column->parentWidget();
    auto* row = new QWidget(body);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* button = new QPushButton(t.integrityRemoveRecord(record.table, record.id), row);
    button->setObjectName(QStringLiteral("integrity-remove-") + record.table + QLatin1Char('-') + record.id);
    auto* outcome = new QLabel(row);
    outcome->setObjectName(button->objectName() + QStringLiteral("-outcome"));
    outcome->setWordWrap(true);
    layout->addWidget(button);
    layout->addWidget(outcome, 1);
    column->addWidget(row);
    QObject::connect(button, &QPushButton::clicked, button, [button, outcome, repository, record] {
        button->setEnabled(false);
        QFuture<bool> removal =
            repository.write([record](FinanceRepository& ledger) { return ledger.removeUnreadableRecord(record); });
        ui::whenWritten(button, std::move(removal), [button, outcome](QFuture<bool> done) {
            // A false result is a row gone before this write, or readable
            // again: either way the report's line no longer stands.
            bool removed = false;
            try {
                static_cast<void>(done.result());
                removed = true;
            } catch (const std::exception&) {
            }
            const AppLocalizations& t = texts();
            outcome->setText(removed ? t.integrityRecordRemoved() : t.integrityRemoveFailed());
            button->setEnabled(!removed);
        });
    });
}

void showIntegrityReport(ui::OverlayHost& host, UiLedger repository, const IntegrityReport& report) {
    const AppLocalizations& t = texts();
    auto* dialog = new ui::DialogFrame({.title = t.settingsCheckIntegrity(),
                                        .actionLabel = t.integrityDone(),
                                        .objectName = QStringLiteral("integrity-dialog")},
                                       host.hostWidget());
    QVBoxLayout* column = dialog->setBodyColumn();
    QWidget* body = column->parentWidget();
    auto* icon = new QLabel(body);
    icon->setObjectName(report.isHealthy() ? QStringLiteral("integrity-healthy-icon")
                                           : QStringLiteral("integrity-warning-icon"));
    icon->setPixmap(
        ui::IconFont::pixmap(report.isHealthy() ? QStringLiteral("verified_user") : QStringLiteral("warning"), 32, {},
                             body->devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* text = new QLabel(integrityReportText(t, report), body);
    text->setObjectName(QStringLiteral("integrity-text"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(text);
    for (const UnreadableRecord& record : report.unreadableRecords) {
        if (record.removable) addRemoveAction(column, repository, record);
    }
    auto route = host.navigator().showDialog<bool>(dialog, {});
    QObject::connect(dialog, &ui::DialogFrame::actionTriggered, dialog, [route] { route.finish(true); });
}

}  // namespace

void SettingsScreen::manageTags(QWidget* context) {
    AppProviders* providers = AppProviders::find(context);
    ui::OverlayHost* host = ui::OverlayHost::of(context);
    UiLedger repository = providers ? providers->findRepository() : UiLedger();
    if (!host || !repository) return;
    const AppLocalizations& t = texts();
    std::optional<QString> stored;
    if (const auto* data = providers->setting(settings_keys::savedTags).value().data()) stored = *data;

    auto* dialog = new ui::DialogFrame({.title = t.settingsManageTags(),
                                        .cancelLabel = t.backupCancel(),
                                        .actionLabel = t.tagsSave(),
                                        .objectName = QStringLiteral("manage-tags-dialog")},
                                       host->hostWidget());
    QVBoxLayout* column = dialog->setBodyColumn();
    QWidget* body = column->parentWidget();
    column->addWidget(new QLabel(t.tagsField(), body));
    auto* field = new QPlainTextEdit(body);
    field->setObjectName(QStringLiteral("manage-tags-field"));
    field->setAccessibleName(t.tagsField());
    field->setPlainText(savedTagsText(DisplayPreferences::savedTags(stored)));
    const int line = QFontMetrics(field->font()).lineSpacing();
    field->setMinimumHeight(2 * line + 16);
    field->setMaximumHeight(5 * line + 16);
    column->addWidget(field);
    auto* hint = new QLabel(t.tagsHint(), body);
    hint->setWordWrap(true);
    column->addWidget(hint);

    auto route = host->navigator().showDialog<bool>(dialog, {});
    QObject::connect(dialog, &ui::DialogFrame::actionTriggered, dialog, [route, field, repository] {
        const QStringList tags = savedTagsFrom(field->toPlainText());
        // A failed write keeps the old list; nothing is shown. Through the
        // writer thread, which commits off this one.
        repository.write([stored = DisplayPreferences::encode(tags)](FinanceRepository& ledger) {
            ledger.setSetting(settings_keys::savedTags, stored);
        });
        route.finish(true);
    });
    field->setFocus();
}

void SettingsScreen::checkIntegrity(QWidget* context) {
    AppProviders* providers = AppProviders::find(context);
    UiLedger repository = providers ? providers->findRepository() : UiLedger();
    if (!repository || !startFlow(context, kIntegrityRunning)) return;
    const ui::StillShown shown(context);
    // The check reads the whole ledger: it runs on the thread pool while the
    // page stays responsive, with no indicator.
    ui::whenDone(context, repository->checkIntegrityAsync(),
                 [context, shown, repository](QFuture<IntegrityReport> done) {
                     endFlow(context, kIntegrityRunning);
                     const std::optional<IntegrityReport> report = resultOf(done);
                     if (!report) return;
                     ui::OverlayHost* host = ui::OverlayHost::of(context);
                     if (!shown || !host) return;
                     showIntegrityReport(*host, repository, *report);
                 });
}

void SettingsScreen::cleanAttachments(QWidget* context) {
    AppProviders* providers = AppProviders::find(context);
    UiLedger repository = providers ? providers->findRepository() : UiLedger();
    if (!repository || !startFlow(context, kCleanupRunning)) return;
    const ui::StillShown shown(context);
    ui::whenDone(context, repository->previewUnusedAttachmentsAsync(),
                 [context, shown, repository](QFuture<AttachmentCleanupResult> done) {
                     const std::optional<AttachmentCleanupResult> found = resultOf(done);
                     ui::OverlayHost* host = ui::OverlayHost::of(context);
                     if (!found || !shown || !host) {
                         endFlow(context, kCleanupRunning);
                         return;
                     }
                     const AppLocalizations& t = texts();
                     if (found->count == 0) {
                         endFlow(context, kCleanupRunning);
                         host->snackBars().show({.message = t.cleanupNone()});
                         return;
                     }
                     ui::showConfirmDialog(
                         host->navigator(),
                         {.dialog = {.title = t.settingsCleanAttachments(),
                                     .cancelLabel = t.backupCancel(),
                                     .actionLabel = t.cleanupAction(),
                                     .objectName = QStringLiteral("clean-attachments-dialog")},
                          .message = t.settingsCleanAttachmentsSubtitle() + QStringLiteral("\n\n") +
                                     unusedAttachmentsLine(t, *found)},
                         [context, shown, repository](bool confirmed) {
                             if (!confirmed) {
                                 endFlow(context, kCleanupRunning);
                                 return;
                             }
                             // The files are found again now, on the thread pool; the
                             // count is of the files this run deleted.
                             ui::whenDone(context, repository.cleanUnusedAttachmentsAsync(),
                                          [context, shown](QFuture<AttachmentCleanupResult> cleaned) {
                                              endFlow(context, kCleanupRunning);
                                              const std::optional<AttachmentCleanupResult> removed = resultOf(cleaned);
                                              if (!removed || !shown) return;
                                              if (ui::OverlayHost* h = ui::OverlayHost::of(context)) {
                                                  h->snackBars().show({.message = texts().cleanupDeleted() +
                                                                                  QStringLiteral(": ") +
                                                                                  DisplayText::count(removed->count)});
                                              }
                                          });
                         });
                 });
}

}  // namespace fenmor
