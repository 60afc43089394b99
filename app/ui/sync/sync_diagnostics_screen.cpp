/*
 * Shows the controller's sync diagnostics as lines of text and a row per device, and runs two
 * maintenance steps on request. refresh() takes a new snapshot and ends in render(), which redraws
 * the page from the stored fields; the controller's changed signal, the refresh and clear buttons
 * and a reported step all go through it. maintain() asks for confirmation, starts the step and
 * takes its result from a future without blocking the page. While a step runs, running_ keeps both
 * maintenance buttons disabled, and outcomes are told through notice_.
 */
#include "ui/sync/sync_diagnostics_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/display_text.h"
#include "frame_services/ui_thread/when_done.h"
#include "l10n/app_localizations.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/still_shown.h"
#include "ui/sync/sync_page_parts.h"
#include "ui/sync/sync_page_rules.h"
#include "ui/widgets/page_components.h"

namespace fenmor {

namespace {

const AppLocalizations& texts() { return AppLocalizations::active(); }

}  // namespace

SyncDiagnosticsScreen::SyncDiagnosticsScreen(SyncController* controller, QWidget* parent)
    : QWidget(parent), sync_(controller) {
    setObjectName(QStringLiteral("sync-diagnostics-screen"));
    // A child of the page but in no layout here, since its place is in the page bar.
    refreshButton_ = new QToolButton(this);
    refreshButton_->setObjectName(QStringLiteral("sync-diagnostics-refresh"));
    refreshButton_->setIcon(ui::icon(QStringLiteral("refresh")));
    refreshButton_->setAutoRaise(true);
    connect(refreshButton_, &QToolButton::clicked, this, &SyncDiagnosticsScreen::refresh);

    QVBoxLayout* column = scrollingPageColumn(this, QStringLiteral("sync-diagnostics-scroll"), 16);
    column->setSpacing(12);
    QWidget* content = column->parentWidget();
    failure_ = syncparts::plainLabel(QString(), content, QStringLiteral("sync-diagnostics-failure"));
    failure_->setAlignment(Qt::AlignCenter);
    // Placed beside list_, not inside it, so that the text can still be seen when render() hides
    // the whole list.
    column->addWidget(failure_);
    list_ = new QWidget(content);
    auto* list = new QVBoxLayout(list_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(12);
    lines_ = syncparts::plainLabel(QString(), list_, QStringLiteral("sync-diagnostics-lines"));
    lines_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    list->addWidget(lines_);
    devicesHeading_ = syncparts::plainLabel(QString(), list_, QStringLiteral("sync-diagnostics-devices-heading"));
    setPixelFont(devicesHeading_, 16, true);
    list->addWidget(devicesHeading_);
    // The rows get a box and layout of their own, so that render() can empty it without touching
    // the heading above or the buttons below.
    auto* devicesBox = new QWidget(list_);
    devicesBox->setObjectName(QStringLiteral("sync-diagnostics-devices"));
    devices_ = new QVBoxLayout(devicesBox);
    devices_->setContentsMargins(0, 0, 0, 0);
    devices_->setSpacing(8);
    list->addWidget(devicesBox);
    clear_ = syncparts::button(QString(), QString(), "outlined", QStringLiteral("sync-clear-errors"), list_);
    connect(clear_, &QPushButton::clicked, this, [this] {
        if (!sync_) return;
        sync_->clearSyncErrors();
        // Said below the button: the figures alone may not change (no error was kept).
        notice_ = texts().syncErrorsCleared();
        refresh();
    });
    list->addWidget(clear_, 0, Qt::AlignLeading);
    noticeLabel_ = syncparts::plainLabel(QString(), list_, QStringLiteral("sync-maintenance-notice"));
    list->addWidget(noticeLabel_);
    rebuild_ = syncparts::button(QString(), QString(), "outlined", QStringLiteral("sync-rebuild-index"), list_);
    connect(rebuild_, &QPushButton::clicked, this, [this] { maintain(Step::rebuild); });
    list->addWidget(rebuild_, 0, Qt::AlignLeading);
    repair_ = syncparts::button(QString(), QString(), "outlined", QStringLiteral("sync-repair-state"), list_);
    connect(repair_, &QPushButton::clicked, this, [this] { maintain(Step::repair); });
    list->addWidget(repair_, 0, Qt::AlignLeading);
    column->addWidget(list_);
    column->addStretch(1);

    // A missing controller still gives a complete page: refresh() then fails in its own way and
    // shows the failure text.
    if (sync_) connect(sync_, &SyncController::changed, this, &SyncDiagnosticsScreen::refresh);
    refresh();
}

QString SyncDiagnosticsScreen::pageTitle(const AppLocalizations& t) { return t.syncDiagnostics(); }

void SyncDiagnosticsScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) render();
}

void SyncDiagnosticsScreen::refresh() {
    if (!ui::StillShown(this)) return;
    try {
        // Thrown only to send a missing controller down the same path as a failed read, in the
        // catch below.
        if (!sync_) throw std::runtime_error("no controller");
        snapshot_ = sync_->diagnostics();
        failed_ = false;
    } catch (const std::exception&) {
        // The previous snapshot stays shown; without one only the failure text shows.
        failed_ = !snapshot_.has_value();
    }
    render();
}

void SyncDiagnosticsScreen::render() {
    const AppLocalizations& t = texts();
    refreshButton_->setToolTip(t.syncRefreshDiagnostics());
    failure_->setText(t.syncOperationFailed());
    failure_->setVisible(failed_);
    list_->setVisible(snapshot_.has_value() && !failed_);
    clear_->setText(t.syncClearErrors());
    rebuild_->setText(t.syncRebuildIndex());
    repair_->setText(t.syncRepairState());
    // One flag disables both buttons, so while either step runs the other cannot be started from
    // this page.
    rebuild_->setEnabled(!running_);
    repair_->setEnabled(!running_);
    noticeLabel_->setText(notice_.value_or(QString()));
    noticeLabel_->setVisible(notice_.has_value());
    devicesHeading_->setText(t.syncTrustedDevices());
    // Everything above is set even without figures, so that the failure text and the buttons have
    // their words in the current language. Everything below needs the snapshot.
    if (!snapshot_) return;
    lines_->setText(syncparts::directed(syncDiagnosticsLines(t, *snapshot_).join(QLatin1Char('\n'))));
    // The rows are made anew at each render, so the old ones must leave the layout first, or the
    // list would grow with every refresh.
    clearLayoutLater(devices_);
    QWidget* box = devices_->parentWidget();
    if (snapshot_->devices.isEmpty()) {
        auto* none =
            new syncparts::Row(QStringLiteral("sync-diagnostics-no-devices"), QStringLiteral("devices_other"), box);
        none->setTitle(t.syncNoTrustedDevicesYet());
        none->setCursor(Qt::ArrowCursor);
        devices_->addWidget(none);
        return;
    }
    for (const SyncDeviceDiagnostic& device : snapshot_->devices) {
        auto* row = new syncparts::Row(QStringLiteral("sync-diagnostics-device"),
                                       device.revoked ? QStringLiteral("link_off") : QStringLiteral("devices"), box);
        row->setProperty("iconName", device.revoked ? QStringLiteral("link_off") : QStringLiteral("devices"));
        row->setTitle(device.name);
        row->setSubtitle(syncDeviceDiagnosticLines(t, device).join(QLatin1Char('\n')));
        row->setSubtitleSelectable(true);
        devices_->addWidget(row);
    }
}

void SyncDiagnosticsScreen::maintain(Step step) {
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    // Without an overlay host there is nowhere to ask the question, so the step is not started at
    // all.
    if (!host || !sync_) return;
    const AppLocalizations& t = texts();
    // The dialog carries the same words as the button that opened it, because both steps share one
    // question.
    const QString title = step == Step::rebuild ? t.syncRebuildIndex() : t.syncRepairState();
    ui::showConfirmDialog(
        host->navigator(),
        {.dialog = {.title = title,
                    .cancelLabel = t.syncCancel(),
                    .actionLabel = t.syncContinue(),
                    .objectName = QStringLiteral("sync-maintenance-dialog")},
         .message = t.syncMaintenanceQuestion()},
        [self = QPointer<SyncDiagnosticsScreen>(this), step](bool yes) {
            // The answer comes later, when the page may already be gone. self has to be tested
            // before StillShown, which is given the pointer; the controller is held weakly and can
            // vanish by itself, hence the separate test.
            if (!yes || !self || !ui::StillShown(self)) return;
            if (!self->sync_) return;
            // Set and rendered before the step starts, so the buttons are already disabled when
            // the work begins and the notice of an earlier step no longer stands beside it.
            self->running_ = true;
            self->notice_.reset();
            self->render();
            QFuture<SyncRepairResult> work =
                step == Step::rebuild ? self->sync_->rebuildSyncIndex() : self->sync_->repairSyncState();
            // The future finishes later as well, so the page is looked up again through self
            // before anything in it is touched.
            ui::whenDone(self.data(), work, [self, step](QFuture<SyncRepairResult> done) {
                if (!self || !ui::StillShown(self)) return;
                std::optional<QString> outcome;
                try {
                    // The error comes back through the future; cancelled
                    // without one (the worker closed), nothing is reported.
                    done.waitForFinished();
                    if (done.isCanceled()) return;
                    const SyncRepairResult result = done.result();
                    // texts() is asked again instead of being captured, since the language may
                    // have changed while the step ran. The figure depends on the step: a rebuild
                    // that reports 12 rebuilt heads ends its line in ": 12", while a repair gives
                    // the number of repaired cursors.
                    outcome = texts().syncMaintenanceDone() + QStringLiteral(": ") +
                              DisplayText::count(step == Step::rebuild ? result.rebuiltHeads : result.repairedCursors);
                } catch (const std::exception&) {
                    // The error's own text is not shown: these steps fail only on
                    // a running sync or a ledger that needs repair first.
                    outcome = texts().syncOperationFailed();
                }
                // Both fields must be set before refresh(), because the render() at its end reads
                // them to show the notice and enable the buttons again.
                self->notice_ = outcome;
                self->running_ = false;
                self->refresh();
            });
        });
}

}  // namespace fenmor
