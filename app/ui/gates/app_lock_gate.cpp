/*
 * Keeps the guarded part of the window behind a PIN. Three pages share one stacked layout: a
 * loading state, the lock screen and the child. load() asks whether a PIN is set and ends in
 * lockNow() or unlock(); verify() checks the typed text and ends in unlock() when it is right.
 * Both wait for asynchronous answers, so a serial number taken at the start tells an answer
 * whether a newer request has replaced it. setPhase() announces the result once the stack already
 * shows the matching page.
 */
#include "ui/gates/app_lock_gate.h"

#include <QEvent>
#include <QFuture>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "frame_services/diagnostics/crash_reporter.h"
#include "ui/design.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"

namespace fenmor {

namespace {

constexpr int kLockColumnWidth = 360;
constexpr int kLockPadding = 24;
constexpr int kLockIconSize = 64;

// A failure of the secure store or of a check: the gate keeps what it shows,
// and the failure is recorded as one nobody handled.
void reportFailure() { captureUnhandled(DiagnosticEventCode::uncaughtAsyncError); }

}  // namespace

AppLockGate::AppLockGate(SecurityService security, ChildFactory child, QWidget* parent)
    : QWidget(parent), security_(std::move(security)), childFactory_(std::move(child)) {
    setObjectName(QStringLiteral("app-lock-gate"));
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);

    loadingPage_ = new ui::FenmorLoadingState(this);
    stack_->addWidget(loadingPage_);

    // The lock screen: a centred column at most 360 wide.
    lockPage_ = new QWidget(this);
    lockPage_->setObjectName(QStringLiteral("lock-screen"));
    auto* column = new QWidget(lockPage_);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* icon = new QLabel(column);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(ui::IconFont::pixmap(QStringLiteral("lock_outline"), kLockIconSize, {}, devicePixelRatioF()));
    layout->addWidget(icon);
    layout->addSpacing(20);
    title_ = new QLabel(column);
    title_->setObjectName(QStringLiteral("lock-title"));
    title_->setAlignment(Qt::AlignCenter);
    QFont titleFont = title_->font();
    // Scaled from the widget's own font, so the title follows the base size: 10 points become 16.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    title_->setFont(titleFont);
    layout->addWidget(title_);
    layout->addSpacing(16);
    pinField_ = new QLineEdit(column);
    pinField_->setObjectName(QStringLiteral("lock-pin"));
    pinField_->setEchoMode(QLineEdit::Password);
    pinField_->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhHiddenText | Qt::ImhSensitiveData);
    // The hidden characters show as "•".
    pinField_->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    layout->addWidget(pinField_);
    pinError_ = new QLabel(column);
    pinError_->setObjectName(QStringLiteral("lock-pin-error"));
    QPalette errorPalette = pinError_->palette();
    errorPalette.setColor(QPalette::WindowText, ui::KitTheme::current().error);
    pinError_->setPalette(errorPalette);
    pinError_->hide();
    layout->addWidget(pinError_);
    layout->addSpacing(12);
    unlockButton_ = new QPushButton(column);
    unlockButton_->setObjectName(QStringLiteral("lock-unlock"));
    unlockButton_->setProperty("fenmorButton", QStringLiteral("filled"));
    unlockButton_->setCursor(Qt::PointingHandCursor);
    layout->addWidget(unlockButton_);
    ui::FenmorLayout::centreColumn(lockPage_, column, kLockColumnWidth, kLockPadding);
    stack_->addWidget(lockPage_);
    // The texts are set here and not where the widgets are made, so that a language change runs
    // the same code. It needs the title, field, error and button to exist.
    retranslate();

    connect(unlockButton_, &QPushButton::clicked, this, &AppLockGate::verify);
    connect(pinField_, &QLineEdit::returnPressed, this, &AppLockGate::verify);
    connect(&SecurityService::changes(), &SecurityChanges::changed, this, &AppLockGate::load);

    stack_->setCurrentWidget(loadingPage_);
    // Comes last, because its answer may switch to pages and touch widgets made above.
    load();
}

AppLockGate::~AppLockGate() = default;

void AppLockGate::load() {
    // With two reloads in quick succession the first holds serial 1 and the second 2. The answer
    // to the first then finds loadSerial_ at 2 and returns without touching the gate.
    const int serial = ++loadSerial_;
    security_.isEnabled()
        .then(this,
              [this, serial](bool enabled) {
                  if (serial != loadSerial_) return;
                  enabled_ = enabled;
                  // A reload while a PIN is set always locks, also right after
                  // the user set the PIN or unlocked.
                  if (enabled) {
                      lockNow();
                  } else {
                      unlock();
                  }
              })
        .onFailed(this, [] { reportFailure(); });
}

void AppLockGate::verify() {
    // Enter and the button both lead here; outside the lock screen there is nothing to check.
    if (phase_ != Phase::locked) return;
    // A second press during a check starts another one, and the answer to the earlier check is
    // then ignored.
    const int serial = ++verifySerial_;
    checking_ = true;
    security_.verifyPin(pinField_->text())
        .then(this,
              [this, serial](bool right) {
                  if (serial != verifySerial_) return;
                  checking_ = false;
                  // A reload may have opened the gate while the check ran; its answer then changes
                  // nothing more.
                  if (phase_ != Phase::locked) return;
                  if (right) {
                      unlock();
                  } else {
                      // The field keeps what was typed.
                      wrongPin_ = true;
                      pinError_->show();
                  }
              })
        .onFailed(this, [this, serial] {
            // The failure of an older check leaves the flag set, since the newer check is still
            // running. The failure is recorded in either case.
            if (serial == verifySerial_) checking_ = false;
            reportFailure();
        });
}

// Reached with the right PIN and also from load() when no PIN is set. A child that already exists
// is kept, so a reload without a PIN does not reset what the user has open.
void AppLockGate::unlock() {
    pinField_->clear();
    wrongPin_ = false;
    pinError_->hide();
    if (!child_) {
        // Without a factory an empty widget stands in, so the stack has a page to switch to.
        child_ = childFactory_ ? childFactory_(this) : new QWidget(this);
        stack_->addWidget(child_);
    }
    stack_->setCurrentWidget(child_);
    setPhase(Phase::unlocked);
}

void AppLockGate::lockNow() {
    // Nothing opened above the main frame may stay visible or reachable.
    if (auto* host = ui::OverlayHost::of(this)) host->navigator().closeAll();
    if (child_) {
        stack_->removeWidget(child_);
        child_->hide();
        // Deletion waits for the event loop, because a settings change made from within the child
        // may be what led here. The pointer is cleared at once, so the next unlock() builds a new
        // child.
        child_->deleteLater();
        child_ = nullptr;
    }
    wrongPin_ = false;
    pinError_->hide();
    stack_->setCurrentWidget(lockPage_);
    setPhase(Phase::locked);
    pinField_->setFocus();
}

void AppLockGate::setPhase(Phase phase) {
    // Locking a gate that is already locked emits nothing, though lockNow() has still reset the
    // page.
    if (phase_ == phase) return;
    phase_ = phase;
    emit phaseChanged(phase);
}

void AppLockGate::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
}

void AppLockGate::retranslate() {
    const AppLocalizations& texts = AppLocalizations::active();
    title_->setText(texts.appLocked());
    pinField_->setPlaceholderText(texts.pinLabel());
    pinField_->setAccessibleName(texts.pinLabel());
    pinError_->setText(texts.incorrectPin());
    unlockButton_->setText(texts.unlock());
}

}  // namespace fenmor
