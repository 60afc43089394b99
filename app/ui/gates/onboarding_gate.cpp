/*
 * Chooses between the first-run welcome and the main frame from one stored setting. The
 * constructor puts a loading state into the stack and calls decide(), which reads the setting and
 * opens one of the two. The welcome's button leads to finish(), which stores the new version
 * before showMainFrame() replaces the welcome. A failed read leaves the loading state in place,
 * and a failed write leaves the welcome.
 */
#include "ui/gates/onboarding_gate.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "frame_services/diagnostics/crash_reporter.h"
#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "ui/design.h"
#include "core/errors.h"

namespace fenmor {

namespace {
constexpr int kColumnWidth = 620;
constexpr int kPadding = 20;
}  // namespace

OnboardingGate::OnboardingGate(const AppServices& services, MainFrameFactory mainFrame, QWidget* parent)
    : QWidget(parent), services_(services), mainFrameFactory_(std::move(mainFrame)) {
    setObjectName(QStringLiteral("onboarding-gate"));
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    // The first widget added to a stacked layout becomes its current page, so this one shows until
    // decide() picks another.
    stack_->addWidget(new ui::FenmorLoadingState(this));
    decide();
}

QWidget* OnboardingGate::current() const { return stack_->currentWidget(); }

void OnboardingGate::decide() {
    try {
        // A missing repository takes the same path as a failed read: recorded below, with no page
        // chosen.
        if (!services_.repository) throw StateError(QStringLiteral("Repository not initialized"));
        // A ledger without the key never had a first run to show.
        version_ = services_.repository->setting(QString::fromLatin1(kVersionKey)).value_or(QStringLiteral("1"));
    } catch (...) {
        // The progress indicator stays; the failure is one nobody handled.
        captureUnhandled(DiagnosticEventCode::uncaughtAsyncError);
        // version_ is still empty here, because the assignment above did not complete.
        return;
    }
    // Just the exact text "0" counts as a first run; a stored "2" leads to the main frame like "1"
    // does.
    if (*version_ == QLatin1String("0")) {
        showOnboarding();
    } else {
        showMainFrame();
    }
}

void OnboardingGate::showOnboarding() {
    onboarding_ = new QWidget(this);
    onboarding_->setObjectName(QStringLiteral("onboarding"));
    auto* column = new QWidget(onboarding_);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* name = new QLabel(QStringLiteral("فنمور"), column);
    name->setAlignment(Qt::AlignCenter);
    QFont nameFont = name->font();
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.4);
    name->setFont(nameFont);
    layout->addWidget(name);
    layout->addSpacing(28);
    welcome_ = new QLabel(column);
    welcome_->setObjectName(QStringLiteral("onboarding-title"));
    welcome_->setAlignment(Qt::AlignCenter);
    welcome_->setWordWrap(true);
    QFont titleFont = welcome_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 2.0);
    welcome_->setFont(titleFont);
    layout->addWidget(welcome_);
    layout->addSpacing(12);
    summary_ = new QLabel(column);
    summary_->setAlignment(Qt::AlignCenter);
    summary_->setWordWrap(true);
    layout->addWidget(summary_);
    layout->addSpacing(24);
    startButton_ = new QPushButton(column);
    startButton_->setObjectName(QStringLiteral("onboarding-start-app"));
    startButton_->setProperty("fenmorButton", QStringLiteral("filled"));
    startButton_->setCursor(Qt::PointingHandCursor);
    layout->addWidget(startButton_);
    ui::FenmorLayout::centreColumn(onboarding_, column, kColumnWidth, kPadding);
    stack_->addWidget(onboarding_);
    stack_->setCurrentWidget(onboarding_);
    // Fills the three texts, so it has to follow the creation of both labels and the button.
    retranslate();
    connect(startButton_, &QPushButton::clicked, this, &OnboardingGate::finish);

    // Recorded once per gate, after the welcome has been shown.
    QTimer::singleShot(0, this, [this] {
        // The timer fires once control is back in the event loop. By then the welcome may have
        // given way to the main frame, and in that case no start is recorded.
        if (startedRecorded_ || !isShowingOnboarding()) return;
        startedRecorded_ = true;
        recordDiagnosticEvent(services_.eventLog, DiagnosticEventCode::onboardingStarted);
    });
}

void OnboardingGate::showMainFrame() {
    if (!mainFrame_) {
        mainFrame_ = mainFrameFactory_ ? mainFrameFactory_(services_, this) : new QWidget(this);
        stack_->addWidget(mainFrame_);
    }
    // The main frame becomes current before the welcome is taken out; otherwise the stack could
    // fall back to the loading page in between.
    stack_->setCurrentWidget(mainFrame_);
    if (onboarding_) {
        stack_->removeWidget(onboarding_);
        // finish() runs inside the clicked signal of a button within this widget, so deleting it
        // directly would destroy the sender during its own signal.
        onboarding_->deleteLater();
        onboarding_ = nullptr;
        // These belonged to the welcome and go with it. Clearing them makes startButton() return
        // null instead of a dangling pointer.
        startButton_ = nullptr;
        welcome_ = nullptr;
        summary_ = nullptr;
    }
}

void OnboardingGate::finish() {
    // Blocks a second run while the first is still writing or switching pages.
    if (busy_) return;
    busy_ = true;
    startButton_->setEnabled(false);
    try {
        // Stored before the switch. If the write throws, the setting keeps its old value and the
        // user stays on the welcome.
        services_.repository->setSetting(QString::fromLatin1(kVersionKey), QStringLiteral("1"));
    } catch (...) {
        // The welcome stays with its button enabled again, so the user can press again.
        busy_ = false;
        startButton_->setEnabled(true);
        captureUnhandled(DiagnosticEventCode::uncaughtAsyncError);
        return;
    }
    version_ = QStringLiteral("1");
    showMainFrame();
    recordDiagnosticEvent(services_.eventLog, DiagnosticEventCode::onboardingCompleted);
    busy_ = false;
}

void OnboardingGate::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
}

void OnboardingGate::retranslate() {
    // A language change can also arrive while loading or after the welcome is gone, when the
    // labels do not exist.
    if (!onboarding_) return;
    const AppLocalizations& texts = AppLocalizations::active();
    welcome_->setText(texts.onboardingWelcome());
    summary_->setText(texts.onboardingSummary());
    startButton_->setText(texts.onboardingStartApp());
}

}  // namespace fenmor
