#include "ui/sync/sync_screen.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/display_text.h"
#include "frame_services/diagnostics/crash_reporter.h"
#include "frame_services/sync/lan_sync_hub.h"
#include "frame_services/sync/sync_controller.h"
#include "frame_services/ui_thread/when_done.h"
#include "l10n/app_localizations.h"
#include "sync/pairing_session.h"
#include "sync/sync_engine.h"
#include "sync/sync_service.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/still_shown.h"
#include "ui/kit/toggle_switch.h"
#include "ui/sync/conflict_screen.h"
#include "ui/sync/hub_pair_screen.h"
#include "ui/sync/sync_diagnostics_screen.h"
#include "ui/sync/sync_page_parts.h"
#include "ui/sync/sync_page_rules.h"
#include "ui/widgets/page_components.h"

namespace fenmor {

namespace {

const AppLocalizations& texts() { return AppLocalizations::active(); }

QString chevron(const QWidget* widget) {
    return widget->layoutDirection() == Qt::RightToLeft ? QStringLiteral("chevron_left")
                                                        : QStringLiteral("chevron_right");
}

void pushPage(QWidget* from, QWidget* page, const QString& title, const QString& key, std::function<void()> onClose,
              QList<QWidget*> actions = {}) {
    ui::OverlayHost* host = ui::OverlayHost::of(from);
    if (!host) {
        delete page;
        return;
    }
    host->navigator().pushPage<bool>(
        page, {.title = title, .backTooltip = texts().pageBackTooltip(), .objectName = key, .actions = actions},
        ui::StillShown(from).bind([onClose = std::move(onClose)](std::optional<bool>) {
            if (onClose) onClose();
        }));
}

}  // namespace

SyncScreen::SyncScreen(const AppServices& services, QWidget* parent)
    : QWidget(parent), services_(services), sync_(services.syncController) {
    setObjectName(QStringLiteral("sync-screen"));
    build();
    if (sync_) {
        connect(sync_, &SyncController::changed, this, &SyncScreen::refresh);
        if (LanSyncHub* hub = sync_->hub()) {
            connect(hub, &LanSyncHub::pendingApprovalChanged, this, &SyncScreen::checkPending);
            connect(hub, &LanSyncHub::peerSecretNotStored, this,
                    [this] { syncparts::showMessage(this, texts().secureStorePairingNotSaved()); });
        }
    }
    refresh();
    if (sync_) {
        try {
            sync_->refreshReconciliation();
        } catch (const std::exception&) {
            // The mark stays as last read; the next notification reads it again.
        }
        // A device may already be waiting when the page opens: ask at once.
        checkPending();
    }
}

SyncScreen::~SyncScreen() {
    if (sync_) sync_->stopDiscovery();
}

QString SyncScreen::pageTitle(const AppLocalizations& t) { return t.sync(); }

void SyncScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

void SyncScreen::build() {
    QVBoxLayout* column = scrollingPageColumn(this, QStringLiteral("sync-scroll"), 16);
    column->setSpacing(12);
    QWidget* content = column->parentWidget();

    QFrame* first = syncparts::card(QStringLiteral("sync-card"), content);
    auto* firstColumn = new QVBoxLayout(first);
    firstColumn->setContentsMargins(16, 12, 16, 16);
    enable_ = new ui::ToggleSwitch(first);
    enable_->setObjectName(QStringLiteral("sync-enable"));
    // The whole row: the text at the reading start, the track at the end.
    enable_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(enable_, &QCheckBox::toggled, this, [this](bool on) { setEnabledSwitch(on); });
    firstColumn->addWidget(enable_);
    auto_ = new ui::ToggleSwitch(first);
    auto_->setObjectName(QStringLiteral("sync-auto"));
    auto_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(auto_, &QCheckBox::toggled, this, [this](bool on) {
        if (!sync_) return;
        try {
            sync_->setAutoSyncEnabled(on);
        } catch (const std::exception&) {
            captureUnhandled(DiagnosticEventCode::uncaughtAsyncError);
        }
        refresh();
    });
    firstColumn->addWidget(auto_);
    description_ = syncparts::plainLabel(QString(), first, QStringLiteral("sync-description"));
    firstColumn->addWidget(description_);
    lastError_ = errorLabel(first, QStringLiteral("sync-last-error"));
    firstColumn->addWidget(lastError_);
    column->addWidget(first);

    sections_ = new QWidget(content);
    sections_->setObjectName(QStringLiteral("sync-sections"));
    auto* sections = new QVBoxLayout(sections_);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(8);

    QFrame* mergeCard = syncparts::card(QStringLiteral("sync-merge-card"), sections_);
    mergeCard_ = mergeCard;
    auto* mergeColumn = new QVBoxLayout(mergeCard);
    mergeColumn->setContentsMargins(16, 12, 16, 16);
    mergeText_ = syncparts::plainLabel(QString(), mergeCard);
    mergeColumn->addWidget(mergeText_);
    merge_ = syncparts::button(QString(), QString(), "filled", QStringLiteral("sync-merge"), mergeCard);
    connect(merge_, &QPushButton::clicked, this, &SyncScreen::resumeAfterReset);
    mergeColumn->addWidget(merge_, 0, Qt::AlignLeading);
    sections->addWidget(mergeCard);

    thisDevice_ = new syncparts::Row(QStringLiteral("sync-this-device"), QStringLiteral("devices"), sections_);
    thisDevice_->setTrailingIcon(QStringLiteral("edit"));
    connect(thisDevice_, &QAbstractButton::clicked, this, &SyncScreen::rename);
    sections->addWidget(thisDevice_);

    hubAddress_ = new syncparts::Row(QStringLiteral("sync-hub-address"), QStringLiteral("wifi_tethering"), sections_);
    hubAddress_->setSubtitleSelectable(true);
    sections->addWidget(hubAddress_);

    auto* chooser = new QHBoxLayout;
    chooser->setContentsMargins(16, 0, 16, 0);
    auto* interfaceColumn = new QVBoxLayout;
    interfaceLabel_ = syncparts::plainLabel(QString(), sections_, QStringLiteral("sync-interface-label"));
    interfaceColumn->addWidget(interfaceLabel_);
    interfaces_ = new QComboBox(sections_);
    interfaces_->setObjectName(QStringLiteral("sync-interface"));
    interfaces_->setMaximumWidth(380);
    interfaces_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    interfaces_->setMinimumContentsLength(12);
    connect(interfaces_, &QComboBox::activated, this, &SyncScreen::chooseInterface);
    interfaceColumn->addWidget(interfaces_);
    chooser->addLayout(interfaceColumn);
    pair_ = syncparts::button(QString(), QStringLiteral("link"), "filled", QStringLiteral("sync-pair"), sections_);
    pair_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(pair_, &QPushButton::clicked, this, &SyncScreen::pair);
    chooser->addWidget(pair_, 0, Qt::AlignBottom);
    chooser->addStretch(1);
    sections->addLayout(chooser);

    devicesHeading_ = syncparts::plainLabel(QString(), sections_, QStringLiteral("sync-devices-heading"));
    setPixelFont(devicesHeading_, 16, true);
    devicesHeading_->setContentsMargins(16, 12, 16, 0);
    sections->addWidget(devicesHeading_);
    devicesLoading_ = new QProgressBar(sections_);
    devicesLoading_->setObjectName(QStringLiteral("sync-devices-loading"));
    devicesLoading_->setRange(0, 0);
    devicesLoading_->setMaximumHeight(4);
    devicesLoading_->setTextVisible(false);
    sections->addWidget(devicesLoading_);
    auto* devicesBox = new QWidget(sections_);
    devicesBox->setObjectName(QStringLiteral("sync-devices"));
    devices_ = new QVBoxLayout(devicesBox);
    devices_->setContentsMargins(0, 0, 0, 0);
    devices_->setSpacing(8);
    sections->addWidget(devicesBox);

    conflicts_ = new syncparts::Row(QStringLiteral("sync-conflicts"), QStringLiteral("warning_amber"), sections_);
    conflicts_->setTrailingIcon(chevron(this));
    connect(conflicts_, &QAbstractButton::clicked, this, &SyncScreen::openConflicts);
    sections->addWidget(conflicts_);
    diagnostics_ = new syncparts::Row(QStringLiteral("sync-diagnostics"), QStringLiteral("troubleshoot"), sections_);
    diagnostics_->setTrailingIcon(chevron(this));
    connect(diagnostics_, &QAbstractButton::clicked, this, &SyncScreen::openDiagnostics);
    sections->addWidget(diagnostics_);

    column->addWidget(sections_);
    column->addStretch(1);
    retranslate();
}

void SyncScreen::retranslate() {
    const AppLocalizations& t = texts();
    enable_->setText(t.syncEnableLocal());
    auto_->setText(t.syncAutoSync());
    description_->setText(t.syncDescription());
    mergeText_->setText(t.syncMergeCardText());
    merge_->setText(t.syncMergeFromTrusted());
    thisDevice_->setTitle(t.syncThisDevice());
    hubAddress_->setTitle(t.syncHubAddress());
    interfaceLabel_->setText(t.syncInterfaceLabel());
    pair_->setText(t.syncPairNewDevice());
    devicesHeading_->setText(t.syncTrustedDevices());
    diagnostics_->setTitle(t.syncDiagnostics());
    refresh();
}

void SyncScreen::refresh() {
    const AppLocalizations& t = texts();
    const bool on = sync_ && sync_->isEnabled();
    {
        const QSignalBlocker block(enable_);
        enable_->setChecked(on);
        enable_->setEnabled(sync_ != nullptr);
    }
    {
        const QSignalBlocker block(auto_);
        auto_->setChecked(sync_ && sync_->isAutoSyncEnabled());
    }
    auto_->setVisible(on);
    const std::optional<SyncRefusal> error = sync_ ? sync_->lastErrorReason() : std::nullopt;
    lastError_->setText(error ? syncErrorMessage(t, *error, sync_->lastErrorRecord()) : QString());
    lastError_->setVisible(error.has_value());
    sections_->setVisible(on);
    if (!on) return;

    mergeCard_->setVisible(sync_->needsReconciliation());
    try {
        thisDevice_->setSubtitle(sync_->service()->deviceName());
    } catch (const std::exception&) {
        if (thisDevice_->subtitleLabel()->text().isEmpty()) thisDevice_->setSubtitle(QStringLiteral("…"));
    }

    LanSyncHub* hub = sync_->hub();
    const std::optional<QString> endpoint = hub ? hub->endpoint() : std::nullopt;
    const std::optional<QString> interfaceName = hub ? hub->interfaceName() : std::nullopt;
    hubAddress_->setVisible(endpoint.has_value());
    if (endpoint) {
        hubAddress_->setSubtitle(t.syncNetwork() + QStringLiteral(": ") +
                                 interfaceName.value_or(t.syncUnknownNetwork()) + QLatin1Char('\n') +
                                 t.syncHubAddress() + QStringLiteral(": ") + *endpoint + QLatin1Char('\n') +
                                 t.syncListening());
    }

    const QList<HubInterface> candidates = sync_->localInterfaces();
    const QList<SyncInterfaceItem> items = syncInterfaceItems(candidates);
    {
        const QSignalBlocker block(interfaces_);
        interfaces_->clear();
        int selected = -1;
        for (const SyncInterfaceItem& item : items) {
            if (interfaceName && item.name == *interfaceName) selected = interfaces_->count();
            interfaces_->addItem(item.text, item.name);
        }
        interfaces_->setCurrentIndex(selected);
    }
    interfaces_->setVisible(candidates.size() >= 2);
    interfaceLabel_->setVisible(candidates.size() >= 2);

    fillDevices();

    int conflictCount = 0;
    try {
        conflictCount = sync_->service()->engine().unresolvedConflictCount();
    } catch (const std::exception&) {
        // Shown as 0 until a read succeeds.
    }
    conflicts_->setTitle(t.syncConflictsLine() + QStringLiteral(" (") + DisplayText::count(conflictCount) +
                         QLatin1Char(')'));
    conflicts_->setSubtitle(t.syncConflictsHint());
}

void SyncScreen::fillDevices() {
    const AppLocalizations& t = texts();
    std::vector<SyncPeer> peers;
    bool read = false;
    try {
        if (SyncService* service = sync_->service()) {
            peers = service->trustedPeersNewestFirst();
            read = true;
        }
    } catch (const std::exception&) {
        // The previous list stays.
    }
    if (!read) {
        devicesLoading_->setVisible(!firstDevicesRead_);
        return;
    }
    firstDevicesRead_ = true;
    devicesLoading_->hide();
    // The old cards may hold the button being pressed now, so they go later.
    clearLayoutLater(devices_);
    QWidget* box = devices_->parentWidget();
    if (peers.empty()) {
        auto* none = new syncparts::Row(QStringLiteral("sync-no-devices"), QStringLiteral("devices_other"), box);
        none->setTitle(t.syncNoTrustedDevicesYet());
        none->setCursor(Qt::ArrowCursor);
        devices_->addWidget(none);
        return;
    }
    const QHash<QString, SyncPeerState>& states = sync_->peerStates();
    for (const SyncPeer& peer : peers) {
        QFrame* cardFrame = syncparts::card(QStringLiteral("sync-device"), box);
        cardFrame->setProperty("deviceId", peer.deviceId);
        auto* cardColumn = new QVBoxLayout(cardFrame);
        cardColumn->setContentsMargins(16, 12, 8, 4);
        QLabel* title = syncparts::plainLabel(peer.deviceName, cardFrame, QStringLiteral("sync-device-name"));
        setPixelFont(title, 15, true);
        cardColumn->addWidget(title);
        const auto state = states.constFind(peer.deviceId);
        const std::optional<SyncPeerState> peerState =
            state == states.constEnd() ? std::nullopt : std::optional<SyncPeerState>(*state);
        cardColumn->addWidget(syncparts::plainLabel(
            syncparts::isolated(peer.platform) + QStringLiteral(" • ") + t.syncLastSync() + QStringLiteral(": ") +
                syncparts::isolated(peer.lastSyncAt.value_or(t.syncNeverSynced())) + QLatin1Char('\n') +
                syncPeerStateLabel(t, peerState),
            cardFrame, QStringLiteral("sync-device-details")));
        auto* actions = new QHBoxLayout;
        QPushButton* now = syncparts::button(t.syncNow(), QStringLiteral("sync"), "text",
                                             QStringLiteral("sync-device-sync"), cardFrame);
        now->setEnabled(!sync_->isSyncing());
        connect(now, &QPushButton::clicked, this, [this] { syncparts::showMessage(this, texts().syncNowNotice()); });
        actions->addWidget(now);
        actions->addStretch(1);
        auto* remove = new QToolButton(cardFrame);
        remove->setObjectName(QStringLiteral("sync-device-remove"));
        remove->setIcon(ui::icon(QStringLiteral("link_off")));
        remove->setToolTip(t.syncRemoveDevice());
        remove->setAutoRaise(true);
        const QString id = peer.deviceId;
        connect(remove, &QToolButton::clicked, this, [this, id] { revoke(id); });
        actions->addWidget(remove);
        cardColumn->addLayout(actions);
        devices_->addWidget(cardFrame);
    }
}

void SyncScreen::setEnabledSwitch(bool value) {
    if (!sync_) return;
    const ui::StillShown shown(this);
    try {
        if (value) {
            const QString permission = sync_->localNetworkPermission();
            if (permission != QLatin1String("notNeeded") && permission != QLatin1String("granted")) {
                refresh();
                return;
            }
        }
        sync_->setEnabled(value);
    } catch (const std::exception& failure) {
        if (shown) syncparts::showMessage(this, syncErrorMessage(texts(), failure));
    }
    if (shown) refresh();
}

void SyncScreen::rename() {
    if (!sync_) return;
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host) return;
    const AppLocalizations& t = texts();
    QString current;
    try {
        current = sync_->service()->deviceName();
    } catch (const std::exception&) {
    }
    auto* dialog = new ui::DialogFrame({.title = t.syncDeviceName(),
                                        .cancelLabel = t.syncCancel(),
                                        .actionLabel = t.syncSave(),
                                        .objectName = QStringLiteral("sync-rename-dialog")});
    QVBoxLayout* bodyColumn = dialog->setBodyColumn();
    QWidget* body = bodyColumn->parentWidget();
    bodyColumn->addWidget(syncparts::plainLabel(t.syncDeviceName(), body));
    auto* field = new QLineEdit(body);
    field->setObjectName(QStringLiteral("sync-rename-field"));
    field->setMaxLength(SyncEngine::kMaximumDeviceNameLength);
    field->setText(current);
    bodyColumn->addWidget(field);
    QLabel* counter = syncparts::plainLabel(QString(), body, QStringLiteral("sync-rename-counter"));
    counter->setAlignment(Qt::AlignTrailing);
    const auto count = [counter, field] {
        counter->setText(DisplayText::leftToRight(DisplayText::count(field->text().size()) + QLatin1Char('/') +
                                                  DisplayText::count(SyncEngine::kMaximumDeviceNameLength)));
    };
    count();
    connect(field, &QLineEdit::textChanged, counter, count);
    bodyColumn->addWidget(counter);
    auto route =
        host->navigator().showDialog<QString>(dialog, ui::StillShown(this).bind([this](std::optional<QString> name) {
            if (!name || !sync_) return;
            try {
                // Shown at once; written behind any batch being applied.
                sync_->service()->setDeviceNameAsync(*name).onFailed(this, [this](const std::exception& failure) {
                    syncparts::showMessage(this, syncErrorMessage(texts(), failure));
                    refresh();
                });
                refresh();
            } catch (const std::exception& failure) {
                syncparts::showMessage(this, syncErrorMessage(texts(), failure));
            }
        }));
    connect(dialog, &ui::DialogFrame::actionTriggered, field, [route, field] { route.finish(field->text()); });
    field->setFocus();
}

void SyncScreen::pair() {
    if (!sync_) return;
    pushPage(this, new HubPairScreen(sync_), HubPairScreen::pageTitle(texts()), QStringLiteral("sync-pair-page"),
             [this] { refresh(); });
}

void SyncScreen::revoke(const QString& deviceId) {
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host || !sync_) return;
    const AppLocalizations& t = texts();
    ui::showConfirmDialog(host->navigator(),
                          {.dialog = {.title = t.syncRemoveDevice(),
                                      .cancelLabel = t.syncCancel(),
                                      .actionLabel = t.syncRemoveDevice(),
                                      .objectName = QStringLiteral("sync-remove-dialog")},
                           .message = t.syncRemoveQuestion()},
                          [self = QPointer<SyncScreen>(this), deviceId](bool yes) {
                              if (!yes || !self || !self->sync_) return;
                              try {
                                  self->sync_->revoke(deviceId);
                              } catch (const std::exception&) {
                                  captureUnhandled(DiagnosticEventCode::uncaughtAsyncError);
                                  return;
                              }
                              if (!self || !ui::StillShown(self)) return;
                              syncparts::showMessage(self, texts().syncDeviceRemoved());
                              self->refresh();
                          });
}

void SyncScreen::resumeAfterReset() {
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host || !sync_) return;
    const AppLocalizations& t = texts();
    ui::showConfirmDialog(host->navigator(),
                          {.dialog = {.title = t.syncMergeFromTrusted(),
                                      .cancelLabel = t.syncCancel(),
                                      .actionLabel = t.syncContinue(),
                                      .objectName = QStringLiteral("sync-merge-dialog")},
                           .message = t.syncMergeQuestion()},
                          [sync = sync_](bool yes) {
                              if (!yes || !sync) return;
                              ui::whenDone(sync.data(), sync->resumeAfterReset(), [](QFuture<void> done) {
                                  try {
                                      done.waitForFinished();
                                  } catch (const std::exception&) {
                                      captureUnhandled(DiagnosticEventCode::uncaughtAsyncError);
                                  }
                              });
                          });
}

void SyncScreen::checkPending() {
    if (!sync_ || !sync_->hub()) return;
    PendingPairing* pending = sync_->hub()->pendingApproval();
    if (!ui::StillShown(this) || !pending || approvalOpen_) return;
    approvalOpen_ = true;
    QPointer<PendingPairing> held(pending);
    QTimer::singleShot(0, this, [this, held] {
        ui::OverlayHost* host = ui::OverlayHost::of(this);
        if (!ui::StillShown(this) || !host) {
            approvalOpen_ = false;
            return;
        }
        const AppLocalizations& t = texts();
        auto* dialog = new ui::DialogFrame({.title = t.syncPairQuestion(),
                                            .cancelLabel = t.syncCancel(),
                                            .actionLabel = t.syncConfirmPairing(),
                                            .objectName = QStringLiteral("sync-approval-dialog")});
        // What the device calls itself, shown as plain text.
        dialog->setBody(
            syncparts::plainLabel(held ? held->deviceName() + QLatin1Char('\n') + held->platform() : QString(), nullptr,
                                  QStringLiteral("sync-approval-device")));
        auto route = host->navigator().showDialog<bool>(
            dialog,
            [self = QPointer<SyncScreen>(this), held](std::optional<bool> yes) {
                if (held) {
                    if (yes.value_or(false)) {
                        held->approve();
                    } else {
                        held->reject();
                    }
                }
                if (!self) return;
                self->approvalOpen_ = false;
                if (ui::StillShown(self)) self->refresh();
            },
            ui::DialogOptions{.dismissible = false});
        connect(dialog, &ui::DialogFrame::actionTriggered, dialog, [route] { route.finish(true); });
    });
}

void SyncScreen::chooseInterface(int index) {
    if (!sync_ || !sync_->hub() || index < 0) return;
    const QString name = interfaces_->itemData(index).toString();
    try {
        // The hub moves at once; the choice is kept once the writer stored it.
        ui::whenWritten(this, sync_->hub()->selectInterface(name), [this](QFuture<void> stored) {
            try {
                stored.waitForFinished();
            } catch (const std::exception& failure) {
                if (ui::StillShown(this)) syncparts::showMessage(this, syncErrorMessage(texts(), failure));
            }
        });
    } catch (const std::exception& failure) {
        syncparts::showMessage(this, syncErrorMessage(texts(), failure));
    }
    refresh();
}

void SyncScreen::openConflicts() {
    if (!sync_) return;
    pushPage(this, new ConflictScreen(sync_), ConflictScreen::pageTitle(texts()), QStringLiteral("conflict-page"),
             [this] { refresh(); });
}

void SyncScreen::openDiagnostics() {
    if (!sync_) return;
    auto* page = new SyncDiagnosticsScreen(sync_);
    pushPage(this, page, SyncDiagnosticsScreen::pageTitle(texts()), QStringLiteral("sync-diagnostics-page"), {},
             {page->refreshButton()});
}

}  // namespace fenmor
