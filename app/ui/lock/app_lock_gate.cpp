#include "ui/lock/app_lock_gate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFuture>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "core/display_settings.h"
#include "core/money.h"
#include "frame_services/diagnostics/crash_reporter.h"
#include "frame_services/security/secure_store.h"
#include "frame_services/ui_thread/ui_timer.h"
#include "l10n/app_localizations.h"
#include "ui/design.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/pin_field.h"

namespace fenmor {

namespace {

constexpr int kLockColumnWidth = 360;
constexpr int kLockPadding = 24;
constexpr int kLockIconSize = 64;
constexpr std::chrono::milliseconds kLongestSlice = std::chrono::hours(1);

// Minutes as a duration, whatever the stored count (an int's worth of minutes
// fits a 64-bit count of milliseconds).
std::chrono::milliseconds minutesToDuration(int minutes) {
    return std::chrono::milliseconds(std::int64_t(minutes) * 60 * 1000);
}

// A failure of the secure store or of a check: the gate keeps what it shows,
// and the failure is recorded as one nobody handled.
void reportFailure() { captureUnhandled(DiagnosticEventCode::uncaughtAsyncError); }

}  // namespace

AppLockGate::AppLockGate(SecurityService security, ChildFactory child, QWidget* parent)
    : QWidget(parent), security_(std::move(security)), childFactory_(std::move(child)) {
    setObjectName(QStringLiteral("app-lock-gate"));
    buildPages();
    wire();
    // The first state: loading, until the store says whether a PIN is set.
    stack_->setCurrentWidget(loadingPage_);
    load();
}

// The gate's pages on one stack: loading, the lock screen and the page of a
// store that did not answer, with their texts.
void AppLockGate::buildPages() {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);

    loadingPage_ = new ui::FenmorLoadingState(this);
    stack_->addWidget(loadingPage_);
    buildLockPage();
    buildStorePage();
    retranslate();
}

// The lock screen: a centred column at most 360 wide.
void AppLockGate::buildLockPage() {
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
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    title_->setFont(titleFont);
    layout->addWidget(title_);
    timeoutNotice_ = new QLabel(column);
    timeoutNotice_->setObjectName(QStringLiteral("lock-timeout-notice"));
    timeoutNotice_->setAlignment(Qt::AlignCenter);
    timeoutNotice_->setWordWrap(true);
    timeoutNotice_->setContentsMargins(0, 8, 0, 0);
    timeoutNotice_->hide();
    layout->addWidget(timeoutNotice_);
    layout->addSpacing(16);
    // The field's label stays above it while typing.
    pinLabel_ = new QLabel(column);
    pinLabel_->setObjectName(QStringLiteral("lock-pin-label"));
    layout->addWidget(pinLabel_);
    layout->addSpacing(6);
    pinField_ = new ui::PinField(column);
    pinField_->setObjectName(QStringLiteral("lock-pin"));
    pinLabel_->setBuddy(pinField_);
    layout->addWidget(pinField_);
    pinError_ = new QLabel(column);
    pinError_->setObjectName(QStringLiteral("lock-pin-error"));
    QPalette errorPalette = pinError_->palette();
    errorPalette.setColor(QPalette::WindowText, ui::KitTheme::current().error);
    pinError_->setPalette(errorPalette);
    pinError_->setWordWrap(true);
    pinError_->hide();
    layout->addWidget(pinError_);
    layout->addSpacing(12);
    unlockButton_ = new QPushButton(column);
    unlockButton_->setObjectName(QStringLiteral("lock-unlock"));
    unlockButton_->setProperty("fenmorButton", QStringLiteral("filled"));
    unlockButton_->setCursor(Qt::PointingHandCursor);
    layout->addWidget(unlockButton_);
    biometricsButton_ = new QPushButton(column);
    biometricsButton_->setObjectName(QStringLiteral("lock-biometrics"));
    biometricsButton_->setProperty("fenmorButton", QStringLiteral("text"));
    biometricsButton_->setIcon(QIcon(ui::IconFont::pixmap(QStringLiteral("fingerprint"), 20, {}, devicePixelRatioF())));
    biometricsButton_->setCursor(Qt::PointingHandCursor);
    biometricsButton_->hide();
    layout->addWidget(biometricsButton_);
    ui::FenmorLayout::centreColumn(lockPage_, column, kLockColumnWidth, kLockPadding);
    stack_->addWidget(lockPage_);
}

// The store did not answer: what, what to do, and a way to ask again.
void AppLockGate::buildStorePage() {
    storePage_ = new QWidget(this);
    storePage_->setObjectName(QStringLiteral("lock-store-unavailable"));
    auto* storeColumn = new QWidget(storePage_);
    auto* storeLayout = new QVBoxLayout(storeColumn);
    storeLayout->setContentsMargins(0, 0, 0, 0);
    storeLayout->setSpacing(0);
    auto* storeIcon = new QLabel(storeColumn);
    storeIcon->setAlignment(Qt::AlignCenter);
    storeIcon->setPixmap(ui::IconFont::pixmap(QStringLiteral("lock_outline"), kLockIconSize,
                                              ui::KitTheme::current().error, devicePixelRatioF()));
    storeLayout->addWidget(storeIcon);
    storeLayout->addSpacing(20);
    storeTitle_ = new QLabel(storeColumn);
    storeTitle_->setObjectName(QStringLiteral("lock-store-title"));
    storeTitle_->setAlignment(Qt::AlignCenter);
    storeTitle_->setWordWrap(true);
    storeTitle_->setFont(title_->font());  // the lock screen title's size
    storeLayout->addWidget(storeTitle_);
    storeLayout->addSpacing(12);
    storeMessage_ = new QLabel(storeColumn);
    storeMessage_->setObjectName(QStringLiteral("lock-store-message"));
    storeMessage_->setAlignment(Qt::AlignCenter);
    storeMessage_->setWordWrap(true);
    storeMessage_->setTextFormat(Qt::PlainText);
    storeLayout->addWidget(storeMessage_);
    storeLayout->addSpacing(12);
    // What is left to a user whose keyring is gone for good.
    storeLost_ = new QLabel(storeColumn);
    storeLost_->setObjectName(QStringLiteral("lock-store-lost"));
    storeLost_->setAlignment(Qt::AlignCenter);
    storeLost_->setWordWrap(true);
    storeLost_->setTextFormat(Qt::PlainText);
    storeLayout->addWidget(storeLost_);
    storeLayout->addSpacing(20);
    retryButton_ = new QPushButton(storeColumn);
    retryButton_->setObjectName(QStringLiteral("lock-store-retry"));
    retryButton_->setProperty("fenmorButton", QStringLiteral("filled"));
    retryButton_->setCursor(Qt::PointingHandCursor);
    retryButton_->setDefault(true);
    storeLayout->addWidget(retryButton_);
    ui::FenmorLayout::centreColumn(storePage_, storeColumn, kLockColumnWidth, kLockPadding);
    stack_->addWidget(storePage_);
}

// The countdown's timer, the buttons, the lifecycle, the input anywhere in
// the application and every change of the lock settings.
void AppLockGate::wire() {
    timer_ = new ui::UiTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &ui::UiTimer::timeout, this, &AppLockGate::countDown);

    connect(unlockButton_, &QPushButton::clicked, this, &AppLockGate::verify);
    connect(biometricsButton_, &QPushButton::clicked, this, &AppLockGate::tryBiometrics);
    connect(retryButton_, &QPushButton::clicked, this, &AppLockGate::retry);
    auto* lifecycle = new ui::AppLifecycle(nullptr, this);
    connect(lifecycle, &ui::AppLifecycle::stateChanged, this, &AppLockGate::didChangeAppLifecycleState);
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    connect(pinField_, &QLineEdit::returnPressed, this, &AppLockGate::verify);
    connect(&SecurityService::changes(), &SecurityChanges::changed, this, &AppLockGate::load);
}

AppLockGate::~AppLockGate() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    timer_->stop();
}

void AppLockGate::load() {
    const int serial = ++loadSerial_;
    security_.isEnabled()
        .then(this,
              [this, serial](bool enabled) {
                  if (serial != loadSerial_) return;
                  if (!enabled) {
                      enabled_ = false;
                      biometrics_ = false;
                      biometricsButton_->hide();
                      unlock();
                      return;
                  }
                  // A PIN is set: from here on a read that fails still locks.
                  security_.biometricsEnabled()
                      .then(this,
                            [this, serial](bool biometrics) {
                                if (serial != loadSerial_) return;
                                security_.autoLockMinutes()
                                    .then(this,
                                          [this, serial, biometrics](int minutes) {
                                              if (serial == loadSerial_) lockWith(biometrics, minutes);
                                          })
                                    .onFailed(this, [this, serial, biometrics] {
                                        if (serial == loadSerial_)
                                            lockWith(biometrics, settings_defaults::autoLockMinutes);
                                    });
                            })
                      .onFailed(this, [this, serial] {
                          if (serial == loadSerial_) lockWith(false, settings_defaults::autoLockMinutes);
                      });
              })
        .onFailed(this,
                  [this, serial](const SecureStoreUnavailable& error) {
                      if (serial == loadSerial_) storeFailed(secureStoreProblemOf(error));
                  })
        .onFailed(this, [this, serial] {
            // Whatever failed, the gate does not open on it.
            if (serial == loadSerial_) storeFailed(SecureStoreProblem::refused);
            reportFailure();
        });
}

void AppLockGate::lockWith(bool biometrics, int minutes) {
    enabled_ = true;
    biometrics_ = biometrics;
    biometricsButton_->setVisible(biometrics);
    autoLockMinutes_ = minutes;
    autoLockDuration_ = minutesToDuration(minutes);
    // A reload while a PIN is set always locks, also right after the user set
    // the PIN or unlocked.
    lockNow(false);
    tryBiometrics();
}

void AppLockGate::storeFailed(SecureStoreProblem problem) {
    // Locked stays locked; a user already let in stays in, as before the
    // store stopped answering. Only an unanswered start keeps the gate shut.
    if (phase_ != Phase::loading && phase_ != Phase::storeUnavailable) return;
    storeProblem_ = problem;
    // Whether the page can say that a PIN is set, and not that Fenmor cannot
    // tell: the note on this computer says so even when the keyring is silent.
    pinNoted_ = security_.pinNoted();
    retranslate();
    stack_->setCurrentWidget(storePage_);
    setPhase(Phase::storeUnavailable);
    retryButton_->setFocus();
}

void AppLockGate::retry() {
    if (phase_ != Phase::storeUnavailable) return;
    stack_->setCurrentWidget(loadingPage_);
    setPhase(Phase::loading);
    // Start anew: a keyring that replaced the one that failed (a new keyring
    // daemon, a new keyring) is reached afresh, not through what was kept of
    // the old one.
    security_.reconnect();
    load();
}

void AppLockGate::tryBiometrics() {
    if (phase_ != Phase::locked || !biometrics_) return;
    security_.authenticateBiometrically(AppLocalizations::active().biometricUnlockReason())
        .then(this,
              [this](bool verified) {
                  if (verified && phase_ == Phase::locked) unlock();
              })
        .onFailed(this, [] {});  // a failed verification leaves the lock screen
}

bool AppLockGate::isCountingDown() const { return timer_->isActive(); }

void AppLockGate::resetTimer() {
    timer_->stop();
    if (!enabled_ || phase_ != Phase::unlocked) return;
    remaining_ = autoLockDuration_;
    timer_->setInterval(std::min(remaining_, kLongestSlice));
    timer_->start();
}

void AppLockGate::countDown() {
    remaining_ -= timer_->interval();
    if (remaining_ <= std::chrono::milliseconds::zero()) {
        lockAfterTimeout();
        return;
    }
    timer_->setInterval(std::min(remaining_, kLongestSlice));
    timer_->start();
}

void AppLockGate::lockAfterTimeout() {
    if (!enabled_ || !isVisible()) return;
    lockNow(true);
}

void AppLockGate::didChangeAppLifecycleState(ui::AppLifecycleState state) {
    if (!enabled_ || state == ui::AppLifecycleState::detached) return;
    if (state == ui::AppLifecycleState::resumed) {
        const std::int64_t awayMillis =
            backgroundSince_ ? (clock_->now().micros() - backgroundSince_->micros()) / 1000 : 0;
        backgroundSince_.reset();
        security_.autoLockMinutes()
            .then(this,
                  [this, awayMillis](int minutes) {
                      autoLockMinutes_ = minutes;
                      autoLockDuration_ = minutesToDuration(minutes);
                      resumeAfter(awayMillis);
                  })
            // A store that does not answer never stops the lock: the minutes
            // last read count.
            .onFailed(this, [this, awayMillis] { resumeAfter(awayMillis); });
        return;
    }
    // Inactive (the window lost the focus), hidden or paused: the earliest
    // departure counts.
    if (!backgroundSince_) backgroundSince_ = clock_->now();
    timer_->stop();
}

void AppLockGate::resumeAfter(std::int64_t awayMillis) {
    if (!enabled_) return;
    if (phase_ == Phase::unlocked && std::chrono::milliseconds(awayMillis) >= autoLockDuration_) {
        lockAfterTimeout();
    }
    resetTimer();
}

bool AppLockGate::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::HoverMove:
        case QEvent::Wheel:
            if (timer_->isActive()) resetTimer();
            break;
        default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void AppLockGate::verify() {
    if (phase_ != Phase::locked) return;
    const int serial = ++verifySerial_;
    checking_ = true;
    // After a check the store could not answer, Unlock asks again as Try
    // again does: the keyring is reached anew.
    if (pinNotChecked_) security_.reconnect();
    security_.verifyPin(pinField_->text())
        .then(this,
              [this, serial](bool right) {
                  if (serial != verifySerial_) return;
                  checking_ = false;
                  if (phase_ != Phase::locked) return;
                  if (right) {
                      unlock();
                  } else {
                      // Emptied, so that the next try is typed afresh rather
                      // than appended to the wrong digits; the focus stays.
                      wrongPin_ = true;
                      pinNotChecked_ = false;
                      retranslate();
                      pinError_->show();
                      pinField_->clear();
                      pinField_->setFocus();
                  }
              })
        .onFailed(this,
                  [this, serial](const SecureStoreUnavailable&) {
                      if (serial != verifySerial_) return;
                      checking_ = false;
                      if (phase_ != Phase::locked) return;
                      // The PIN stays typed: Unlock asks the store again.
                      wrongPin_ = false;
                      pinNotChecked_ = true;
                      retranslate();
                      pinError_->show();
                      pinField_->setFocus();
                  })
        .onFailed(this, [this, serial] {
            if (serial == verifySerial_) checking_ = false;
            reportFailure();
        });
}

void AppLockGate::unlock() {
    pinField_->clear();
    wrongPin_ = false;
    pinNotChecked_ = false;
    pinError_->hide();
    if (!child_) {
        child_ = childFactory_ ? childFactory_(this) : new QWidget(this);
        stack_->addWidget(child_);
    }
    stack_->setCurrentWidget(child_);
    lockedByTimeout_ = false;
    timeoutNotice_->hide();
    setPhase(Phase::unlocked);
    resetTimer();
}

void AppLockGate::lockNow(bool byTimeout) {
    timer_->stop();
    // Nothing opened above the main frame may stay visible or reachable.
    if (auto* host = ui::OverlayHost::of(this)) host->navigator().closeAll();
    if (child_) {
        stack_->removeWidget(child_);
        child_->hide();
        child_->deleteLater();
        child_ = nullptr;
    }
    wrongPin_ = false;
    pinNotChecked_ = false;
    pinError_->hide();
    lockedByTimeout_ = byTimeout;
    showTimeoutNotice();
    stack_->setCurrentWidget(lockPage_);
    setPhase(Phase::locked);
    pinField_->setFocus();
}

void AppLockGate::setPhase(Phase phase) {
    if (phase_ == phase) return;
    phase_ = phase;
    emit phaseChanged(phase);
}

void AppLockGate::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
}

void AppLockGate::showTimeoutNotice() {
    if (!lockedByTimeout_) {
        timeoutNotice_->hide();
        return;
    }
    const AppLocalizations& texts = AppLocalizations::active();
    // In the digits of the number format, as the app-lock page writes them.
    const QString number = QString::number(autoLockMinutes_);
    const QString count = DisplaySettings::useArabicDigits() ? Money::localizeDigits(number) : number;
    const int lastTwo = autoLockMinutes_ % 100;
    timeoutNotice_->setText(lastTwo >= 3 && lastTwo <= 10 ? texts.autoLockNoticeFew(count)
                                                          : texts.autoLockNoticeMany(count));
    timeoutNotice_->show();
}

void AppLockGate::retranslate() {
    const AppLocalizations& texts = AppLocalizations::active();
    title_->setText(texts.appLocked());
    pinLabel_->setText(texts.pinLabel());
    pinField_->setAccessibleName(texts.pinLabel());
    pinError_->setText(pinNotChecked_ ? texts.secureStorePinNotChecked() : texts.incorrectPin());
    unlockButton_->setText(texts.unlock());
    biometricsButton_->setText(texts.useBiometrics());
    switch (storeProblem_) {
        case SecureStoreProblem::noAnswer:
            storeTitle_->setText(texts.lockStoreNoAnswerTitle());
            storeMessage_->setText(pinNoted_ ? texts.lockStoreNoAnswerPinSetBody() : texts.lockStoreNoAnswerBody());
            break;
        case SecureStoreProblem::awaitingUnlock:
            storeTitle_->setText(texts.lockStoreAwaitingUnlockTitle());
            storeMessage_->setText(texts.lockStoreAwaitingUnlockBody());
            break;
        case SecureStoreProblem::refused:
            storeTitle_->setText(texts.lockStoreRefusedTitle());
            storeMessage_->setText(pinNoted_ ? texts.lockStoreRefusedPinSetBody() : texts.lockStoreRefusedBody());
            break;
        case SecureStoreProblem::absent:
            storeTitle_->setText(texts.lockStoreAbsentTitle());
            storeMessage_->setText(texts.lockStoreAbsentBody());
            break;
        case SecureStoreProblem::pinMissing:
            storeTitle_->setText(texts.lockStorePinMissingTitle());
            storeMessage_->setText(texts.lockStorePinMissingBody());
            break;
    }
    storeLost_->setText(texts.lockStoreLostForGood());
    retryButton_->setText(texts.lockStoreRetry());
    showTimeoutNotice();
}

}  // namespace fenmor
