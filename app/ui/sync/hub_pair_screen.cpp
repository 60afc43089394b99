/*
 * Shows a pairing code and its QR image, and keeps both tied to the session the hub holds at the
 * moment. refreshSession() asks the hub for a session and copies what is shown into session_ and
 * payload_, or stores an error instead; render() turns those fields into what is visible. A
 * one-second ticker calls tick(), which redraws while the hub still holds the shown session and
 * otherwise drops it and asks for another. session_ and payload_ are set and cleared together, and
 * a render() has to follow for the page to show the change.
 */
#include "ui/sync/hub_pair_screen.h"

#include <qrencode.h>

#include <QEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/errors.h"
#include "frame_services/sync/lan_sync_hub.h"
#include "frame_services/sync/sync_controller.h"
#include "frame_services/ui_thread/ui_timer.h"
#include "l10n/app_localizations.h"
#include "sync/sync_service.h"
#include "ui/kit/still_shown.h"
#include "ui/sync/sync_page_parts.h"
#include "ui/sync/sync_page_rules.h"
#include "ui/widgets/page_components.h"

namespace fenmor {

namespace {

const AppLocalizations& texts() { return AppLocalizations::active(); }

}  // namespace

QList<QList<bool>> qrModules(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // The returned code belongs to the caller and must reach QRcode_free() below. The library
    // reads up to the first zero byte, so a text containing one would be cut there.
    QRcode* code = QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M);
    if (!code) return {};
    QList<QList<bool>> rows;
    rows.reserve(code->width);
    for (int y = 0; y < code->width; ++y) {
        QList<bool> row;
        row.reserve(code->width);
        // One byte per module, row after row: with a width of 21, x = 3 in row y = 2 is byte 45.
        // Only the lowest bit says dark or light; the others describe the module's role, so they
        // are masked off.
        for (int x = 0; x < code->width; ++x) row.append((code->data[y * code->width + x] & 1) != 0);
        rows.append(row);
    }
    QRcode_free(code);
    return rows;
}

QrCodeView::QrCodeView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sync-pair-qr"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void QrCodeView::setModules(QList<QList<bool>> modules) {
    modules_ = std::move(modules);
    // sizeHint() depends on the number of modules, and with a fixed size policy the layout gives
    // the view a new size only when told that the hint changed.
    updateGeometry();
    update();
}

// A code of 25 modules asks for 25 * 4 + 2 * 14 = 128 pixels a side; without modules only the
// margins are left, 28 pixels.
QSize QrCodeView::sizeHint() const {
    // Four pixels a module reads well on a phone camera held at arm's length.
    const int side = int(modules_.size()) * 4 + 2 * kMargin;
    return {side, side};
}

void QrCodeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // The number of rows also serves as the number of columns, so the matrix must be square, as
    // qrModules() returns it.
    const int count = int(modules_.size());
    if (count == 0) return;
    const int inner = std::min(width(), height()) - 2 * kMargin;
    // Modules get whole pixels and the remainder is split around them: at 130 pixels and 25
    // modules, inner is 102, module 4 and origin 14 + 2 / 2 = 15. In a view too small for the code
    // a module still gets one pixel, and the drawing then reaches into the margin.
    const int module = std::max(1, inner / count);
    const int origin = kMargin + (inner - module * count) / 2;
    for (int y = 0; y < count; ++y) {
        for (int x = 0; x < count; ++x) {
            if (modules_[y][x]) painter.fillRect(origin + x * module, origin + y * module, module, module, Qt::black);
        }
    }
}

HubPairScreen::HubPairScreen(SyncController* controller, QWidget* parent)
    : QWidget(parent), sync_(controller), ticker_(std::make_unique<ui::UiTimer>()) {
    setObjectName(QStringLiteral("hub-pair-screen"));
    QVBoxLayout* column = scrollingPageColumn(this, QStringLiteral("hub-pair-scroll"), 24);
    column->setSpacing(14);
    QWidget* content = column->parentWidget();
    intro_ = syncparts::plainLabel(QString(), content, QStringLiteral("sync-pair-intro"));
    intro_->setAlignment(Qt::AlignCenter);
    column->addWidget(intro_);
    errorLabel_ = errorLabel(content, QStringLiteral("sync-pair-error"));
    errorLabel_->setAlignment(Qt::AlignCenter);
    column->addWidget(errorLabel_);
    qr_ = new QrCodeView(content);
    column->addWidget(qr_, 0, Qt::AlignHCenter);
    codeHeading_ = syncparts::plainLabel(QString(), content, QStringLiteral("sync-pair-code-heading"));
    codeHeading_->setAlignment(Qt::AlignCenter);
    column->addWidget(codeHeading_);
    code_ = syncparts::plainLabel(QString(), content, QStringLiteral("sync-pair-code"));
    code_->setAlignment(Qt::AlignCenter);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setPixelFont(code_, 32, true);
    column->addWidget(code_);
    countdown_ = syncparts::plainLabel(QString(), content, QStringLiteral("sync-pair-countdown"));
    countdown_->setAlignment(Qt::AlignCenter);
    column->addWidget(countdown_);
    refresh_ = syncparts::button(QString(), QStringLiteral("refresh"), "outlined", QStringLiteral("sync-pair-refresh"),
                                 content);
    connect(refresh_, &QPushButton::clicked, this, &HubPairScreen::refreshSession);
    column->addWidget(refresh_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // Has to come after all the widgets are made, because render() at its end touches every one of
    // them.
    refreshSession();
    ticker_->setSingleShot(false);
    ticker_->setInterval(std::chrono::seconds(1));
    connect(ticker_.get(), &ui::UiTimer::timeout, this, &HubPairScreen::tick);
    ticker_->start();
}

HubPairScreen::~HubPairScreen() = default;

QString HubPairScreen::pageTitle(const AppLocalizations& t) { return t.syncPairNewDevice(); }

void HubPairScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The labels and the button are created without words and get them in render(), so this is
    // enough to change the language; the session stays the same.
    if (event->type() == QEvent::LanguageChange) render();
}

void HubPairScreen::refreshSession() {
    // Made before the calls into the controller and the hub and tested after them, so that no
    // field is written once the page is gone from view.
    const ui::StillShown shown(this);
    try {
        if (!sync_ || !sync_->hub() || !sync_->service())
            throw StateError(QStringLiteral("Start the local sync hub first"));
        LanSyncHub& hub = *sync_->hub();
        // Sync is on, but there was no network to start the hub on: now perhaps.
        if (sync_->isEnabled() && !hub.isStarted() && !sync_->startHubIfStopped()) {
            const std::optional<SyncRefusal> why = sync_->lastErrorReason();
            // Any other reason, or none, falls through: beginPairing() and the endpoint check
            // below then decide whether an error is shown.
            if (why == SyncRefusal::noNetwork) {
                if (!shown) return;
                session_.reset();
                payload_.reset();
                error_ = syncErrorMessage(texts(), *why);
                noNetwork_ = true;
                render();
                return;
            }
        }
        const PairingSession& started = hub.beginPairing();
        // started is only a reference to the hub's session, so the page copies the three values it
        // needs and does not rely on that object staying alive.
        ShownPairingSession shownSession{started.sessionId(), started.code(), started.expiresAt()};
        const QString hostId = sync_->service()->engine().deviceId();
        const QString hostName = sync_->service()->deviceName();
        if (!hub.endpoint()) throw StateError(QStringLiteral("Start the local sync hub first"));
        const QString payload = started.qrPayload(*hub.endpoint(), hostId, hostName);
        if (!shown) return;
        // The fields change only after every call that can throw has returned, so render() never
        // sees a code without its QR text.
        session_ = std::move(shownSession);
        payload_ = payload;
        error_.reset();
        noNetwork_ = false;
    } catch (const std::exception& failure) {
        if (!shown) return;
        session_.reset();
        payload_.reset();
        error_ = syncErrorMessage(texts(), failure);
        noNetwork_ = syncRefusalOf(failure) == SyncRefusal::noNetwork;
    }
    render();
}

// Compares ids, since the hub may by now hold another session than the one copied here. Expiry and
// use are not looked at; render() deals with those.
bool HubPairScreen::sessionIsActive() const {
    if (!session_ || !sync_ || !sync_->hub()) return false;
    const PairingSession* active = sync_->hub()->activeSession();
    return active && active->sessionId() == session_->sessionId;
}

void HubPairScreen::tick() {
    if (!ui::StillShown(this)) return;
    if (sessionIsActive()) {
        render();
        return;
    }
    // The hub dropped the shown session (a phone paired, the hub rebound or
    // stopped), or there was none: show a new one.
    session_.reset();
    // With both gone render() hides the QR image and puts an ellipsis for the code, and
    // refreshSession() then brings a new session or an error. As long as there is no session this
    // branch runs every second, which is how a failed start is tried again.
    payload_.reset();
    render();
    refreshSession();
}

void HubPairScreen::render() {
    const AppLocalizations& t = texts();
    intro_->setText(t.syncPairIntro());
    // Someone spent the session's tries with wrong codes: the code shown can
    // no longer pair anything, so it goes, and the page offers a new one.
    const PairingSession* active = sessionIsActive() ? sync_->hub()->activeSession() : nullptr;
    const bool spent = active && active->attempts() >= PairingSession::kMaxAttempts;
    // The message about spent tries goes before error_ without overwriting it.
    const std::optional<QString> error = spent ? std::optional(t.syncPairTriesSpent()) : error_;
    errorLabel_->setText(error.value_or(QString()));
    errorLabel_->setVisible(error.has_value());
    const int left = sync_ && session_ ? pairingSecondsLeft(sync_->clock().now(), session_->expiresAt) : 0;
    const bool used = active && active->used();
    // A used or expired session loses only its QR image here; the code in letters stays visible
    // until the session is replaced. A spent one hides both.
    const bool showCode = payload_ && session_ && !used && !spent && left > 0;
    // render() runs every second for the countdown; remembering the text already drawn avoids
    // encoding the same QR code again each time.
    if (showCode && qr_->property("payload").toString() != *payload_) {
        qr_->setModules(qrModules(*payload_));
        qr_->setProperty("payload", *payload_);
    }
    qr_->setVisible(showCode);
    codeHeading_->setText(t.syncPairingCode());
    code_->setText(session_ ? groupedPairingCode(session_->code) : QStringLiteral("…"));
    countdown_->setText(t.syncExpiresIn() + QStringLiteral(": ") + countdownText(left));
    refresh_->setText(spent ? t.syncPairNewCode() : t.syncRefreshCode());
    // Without a network there is no code to show, and nothing to refresh.
    for (QWidget* part :
         {static_cast<QWidget*>(codeHeading_), static_cast<QWidget*>(code_), static_cast<QWidget*>(countdown_)}) {
        part->setVisible(!noNetwork_ && !spent);
    }
    refresh_->setVisible(!noNetwork_);
}

}  // namespace fenmor
