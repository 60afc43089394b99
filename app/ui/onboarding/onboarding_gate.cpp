/*
 * Holds a stack that starts on a loading state and then switches to the onboarding column or the
 * main frame, depending on one stored setting. The column's controls are built once, while the
 * scrolled page inside it is thrown away and rebuilt by render whenever the page, a setting, the
 * language or the look changes. A tap on a choice only writes the setting; the repository's change
 * signal then brings the redraw. Finishing sets the busy flag, writes the version, shows the main
 * frame and drops the column, setting its pointers to null. Work that runs later therefore has to
 * check that the onboarding still exists before touching its controls.
 */
#include "ui/onboarding/onboarding_gate.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/display_text.h"
#include "core/errors.h"
#include "frame_services/diagnostics/crash_reporter.h"
#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "frame_services/ui_thread/when_done.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "ui/design.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/tappable_card.h"
#include "ui/tour/tutorial_controller.h"
#include "ui/tour/tutorial_steps.h"
#include "ui/widgets/page_components.h"
#include "ui/widgets/setting_write_feedback.h"

namespace fenmor {

namespace {

constexpr int kColumnWidth = 620;
constexpr int kPadding = 20;
constexpr int kLogoSize = 120;

const AppLocalizations& texts() { return AppLocalizations::active(); }

// The parent may be null: the last page passes none, and choicePage then takes the label over.
QLabel* wrapped(const QString& text, int pixels, bool bold, QWidget* parent, Qt::Alignment align = Qt::AlignCenter) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(align);
    setPixelFont(label, pixels, bold);
    return label;
}

// The parent must exist here, since its pixel ratio decides how finely the icon is drawn. The
// colour is read once, so a change of look shows only after the page is rebuilt.
QLabel* iconLabel(const QString& name, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(ui::IconFont::pixmap(name, size, ui::KitTheme::current().primary, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

// A card holding one choice; the whole row takes the tap. Selected, it takes
// the primary container colour and shows a check mark at the end.
class ChoiceCard : public ui::TappableCard {
public:
    // Fixes the card's look for its whole life: nothing here reacts to a later change of the
    // choice. When another value is stored, the page is rebuilt with new cards.
    ChoiceCard(const QString& key, const QString& label, bool selected, QWidget* parent) : ui::TappableCard(parent) {
        setObjectName(key);
        setText(label);
        // A tap must not toggle the card by itself. The mark moves only once the setting has been
        // stored, so a failed write leaves the old card marked.
        setCheckable(false);
        setProperty("selected", selected);
        setAccessibleName(label);
        setChosen(selected);
        setOutlined(true);
        const ui::KitTheme& theme = ui::KitTheme::current();
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 14, 16, 14);
        auto* title = new QLabel(label, this);
        title->setObjectName(QStringLiteral("onboarding-choice-title"));
        // "English" on an Arabic page stands where "العربية" does, not at the
        // edge its own script would pick.
        ui::alignToReadingStart(title);
        setPixelFont(title, 16, selected);
        // A widget's palette cannot be edited in place, so a copy is changed and set back.
        // WindowText is the role a label draws its text with.
        QPalette palette = title->palette();
        if (selected) palette.setColor(QPalette::WindowText, theme.onPrimaryContainer);
        title->setPalette(palette);
        row->addWidget(title, 1);
        if (selected) {
            auto* check = new QLabel(this);
            check->setObjectName(QStringLiteral("onboarding-choice-check"));
            check->setPixmap(ui::IconFont::pixmap(QStringLiteral("check_circle"), 22, theme.onPrimaryContainer,
                                                  devicePixelRatioF()));
            row->addWidget(check);
        }
    }
    // Raises the layout's height to at least 52 and leaves its width alone: a hint of 300 by 47
    // becomes 300 by 52, while 300 by 70 stays as it is.
    QSize sizeHint() const override { return layout()->sizeHint().expandedTo(QSize(0, 52)); }
};

}  // namespace

// The first widget added to a stacked layout becomes the current one, so the loading state shows
// until decide replaces it. decide runs inside the constructor, so the main frame factory may be
// called with this gate before the constructor has returned.
OnboardingGate::OnboardingGate(const AppServices& services, MainFrameFactory mainFrame, QWidget* parent)
    : QWidget(parent), services_(services), mainFrameFactory_(std::move(mainFrame)) {
    setObjectName(QStringLiteral("onboarding-gate"));
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(new ui::FenmorLoadingState(this));
    decide();
}

QWidget* OnboardingGate::current() const { return stack_->currentWidget(); }

// Throwing for a missing repository sends that case down the same path as a failed read. Code
// after the catch block is reached only with version_ set, which is why it can be dereferenced
// there.
void OnboardingGate::decide() {
    try {
        if (!services_.repository) throw StateError(QStringLiteral("Repository not initialized"));
        const std::optional<QString> stored = services_.repository->setting(settings_keys::onboardingVersion);
        version_ = stored.value_or(settings_defaults::onboardingVersion);
    } catch (...) {
        // The progress indicator stays; the failure is one nobody handled.
        captureUnhandled(DiagnosticEventCode::uncaughtAsyncError);
        return;
    }
    // The text is compared, not a number: "00" would lead to the main frame.
    if (*version_ == QLatin1String("0")) {
        showOnboarding();
    } else {
        showMainFrame();
    }
}

// Builds the column with all its controls, puts it on the stack and draws the current page. Every
// control has to exist before render is called, because refreshControls uses them all without
// checking each one.
void OnboardingGate::showOnboarding() {
    onboarding_ = new QWidget(this);
    onboarding_->setObjectName(QStringLiteral("onboarding"));
    auto* outer = new QHBoxLayout(onboarding_);
    outer->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    auto* column = new QWidget(onboarding_);
    column->setMaximumWidth(kColumnWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The column takes nearly all the width until it reaches its maximum, and the two outer
    // stretches share what is left, which centres it. In a gate 1000 wide, the margins leave 960,
    // the column takes 620 and about 170 stays free on each side.
    outer->addStretch(1);
    outer->addWidget(column, 1000);
    outer->addStretch(1);

    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setSpacing(0);
    back_ = new QToolButton(column);
    back_->setObjectName(QStringLiteral("onboarding-back"));
    back_->setAutoRaise(true);
    back_->setIconSize(QSize(24, 24));
    back_->setMinimumSize(40, 40);
    // page_ is read when the button is pressed, not when it is connected, so one connection serves
    // all pages.
    connect(back_, &QToolButton::clicked, this, [this] { goTo(page_ - 1); });
    top->addWidget(back_);
    top->addStretch(1);
    counter_ = new QLabel(column);
    counter_->setObjectName(QStringLiteral("onboarding-counter"));
    // "2 / 5" reads left to right in both languages.
    counter_->setLayoutDirection(Qt::LeftToRight);
    top->addWidget(counter_);
    top->addSpacing(12);
    skip_ = new QPushButton(column);
    skip_->setObjectName(QStringLiteral("onboarding-skip"));
    skip_->setProperty("fenmorButton", QStringLiteral("text"));
    skip_->setCursor(Qt::PointingHandCursor);
    setPixelFont(skip_, 14, false);
    // Skipping takes the same path as the plain start button on the last page: the same write, and
    // no tour.
    connect(skip_, &QPushButton::clicked, this, [this] { finishFromButton(false); });
    top->addWidget(skip_);
    layout->addLayout(top);

    progress_ = new QProgressBar(column);
    progress_->setObjectName(QStringLiteral("onboarding-progress"));
    // The value set later is the page number counted from 1, so the bar is never empty, even on
    // the first page.
    progress_->setRange(0, kPageCount);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(4);
    layout->addWidget(progress_);
    layout->addSpacing(24);

    // The only item in the column with a stretch factor, so spare height goes to the page, and a
    // page that is too tall scrolls instead of pushing the buttons out.
    content_ = verticalScrollArea(column, QStringLiteral("onboarding-content"));
    layout->addWidget(content_, 1);
    layout->addSpacing(16);

    // This button and the two start buttons share the bottom of the column. refreshControls shows
    // either this one or the other two, never all three.
    next_ = new QPushButton(column);
    next_->setObjectName(QStringLiteral("onboarding-next"));
    next_->setProperty("fenmorButton", QStringLiteral("filled"));
    next_->setCursor(Qt::PointingHandCursor);
    next_->setMinimumHeight(44);
    // The pages' own text is 16 px: their buttons read at 15, not at the small default.
    setPixelFont(next_, 15, false);
    connect(next_, &QPushButton::clicked, this, [this] { goTo(page_ + 1); });
    layout->addWidget(next_);
    startTour_ = new QPushButton(column);
    startTour_->setObjectName(QStringLiteral("onboarding-start-tour"));
    startTour_->setProperty("fenmorButton", QStringLiteral("filled"));
    startTour_->setCursor(Qt::PointingHandCursor);
    startTour_->setMinimumHeight(44);
    setPixelFont(startTour_, 15, false);
    connect(startTour_, &QPushButton::clicked, this, [this] { finishFromButton(true); });
    layout->addWidget(startTour_);
    startApp_ = new QPushButton(column);
    startApp_->setObjectName(QStringLiteral("onboarding-start-app"));
    startApp_->setProperty("fenmorButton", QStringLiteral("text"));
    startApp_->setCursor(Qt::PointingHandCursor);
    setPixelFont(startApp_, 15, false);
    connect(startApp_, &QPushButton::clicked, this, [this] { finishFromButton(false); });
    layout->addWidget(startApp_);

    stack_->addWidget(onboarding_);
    stack_->setCurrentWidget(onboarding_);
    render(false);

    // The cards follow the stored language and look.
    if (services_.repository) {
        // Queued: the write comes from a card's tap, and the card is rebuilt.
        connect(
            services_.repository.get(), &FinanceRepository::changed, onboarding_,
            [this] {
                if (isShowingOnboarding()) render(false);
            },
            Qt::QueuedConnection);
    }

    // Recorded once per gate, after the first page has been drawn.
    QTimer::singleShot(0, this, [this] {
        // This runs on a later turn of the event loop, when the onboarding may already have been
        // left; then no start is recorded.
        if (startedRecorded_ || !isShowingOnboarding()) return;
        startedRecorded_ = true;
        recordDiagnosticEvent(services_.eventLog, DiagnosticEventCode::onboardingStarted);
    });
}

// Builds the main frame on the first call only and makes it current before the onboarding column
// is taken off the stack. Also called directly by decide, when there is no column to remove.
void OnboardingGate::showMainFrame() {
    if (!mainFrame_) {
        // Without a factory an empty widget takes the main frame's place, so the stack has
        // something to show.
        mainFrame_ = mainFrameFactory_ ? mainFrameFactory_(services_, this) : new QWidget(this);
        stack_->addWidget(mainFrame_);
    }
    stack_->setCurrentWidget(mainFrame_);
    if (onboarding_) {
        stack_->removeWidget(onboarding_);
        // Deleted later, not at once: a write that is already finished leads here from inside the
        // click of a button that belongs to this column.
        onboarding_->deleteLater();
        onboarding_ = nullptr;
        // The controls are children of the column and go with it, so their pointers are cleared in
        // the same step. The rest of the class then tests onboarding_ alone before using them.
        back_ = nullptr;
        counter_ = nullptr;
        skip_ = nullptr;
        progress_ = nullptr;
        content_ = nullptr;
        next_ = nullptr;
        startTour_ = nullptr;
        startApp_ = nullptr;
    }
}

// Keeps page_ between 0 and 4, whatever the buttons ask for: from page 4, a step forward asks for
// 5 and is refused. While the finishing write is under way no page change is accepted either.
void OnboardingGate::goTo(int page) {
    if (busy_ || page < 0 || page >= kPageCount || page == page_) return;
    page_ = page;
    render(true);
}

// Swaps in a freshly built page and then brings the controls in line. It does nothing without a
// column, so it may be called after the onboarding has ended.
void OnboardingGate::render(bool fade) {
    if (!onboarding_) return;
    QWidget* page = buildPage(page_);
    // takeWidget hands the old page to the caller, who has to delete it; with no page yet it
    // returns null, which delete ignores. The page goes at once, so a card's own click handler
    // must not call render directly.
    delete content_->takeWidget();
    content_->setWidget(page);
    // With a duration of 0 the page appears at once, with neither effect nor animation.
    const int duration = fade ? ui::FenmorMotion::of(kCrossFadeMs) : 0;
    if (duration > 0) {
        auto* effect = new QGraphicsOpacityEffect(page);
        // Set before the effect is attached, so the page is not painted fully opaque for a moment
        // before the fade begins.
        effect->setOpacity(0.0);
        page->setGraphicsEffect(effect);
        // Owned by the page, so a fade still running when the page is replaced ends with it and
        // never reaches a deleted widget.
        auto* animation = new QPropertyAnimation(effect, "opacity", page);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setDuration(duration);
        // The effect goes once the page is fully shown, so text stays crisp.
        connect(animation, &QPropertyAnimation::finished, page, [page] { page->setGraphicsEffect(nullptr); });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    refreshControls();
}

// Sets every text, icon, visibility and enabled state again from page_, busy_ and the active
// language, so one call is enough after any of them changes. It needs the column to exist; callers
// check that first.
void OnboardingGate::refreshControls() {
    const AppLocalizations& t = texts();
    const bool last = page_ == kPageCount - 1;
    // Back lies towards the start of reading, which is the right side in Arabic, so the arrow is
    // swapped.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    back_->setVisible(page_ > 0);
    back_->setIcon(ui::IconFont::icon(rtl ? QStringLiteral("arrow_forward") : QStringLiteral("arrow_back")));
    back_->setToolTip(t.onboardingBack());
    back_->setAccessibleName(t.onboardingBack());
    counter_->setText(DisplayText::count(page_ + 1) + QStringLiteral(" / ") + DisplayText::count(kPageCount));
    skip_->setText(t.onboardingSkip());
    // page_ counts from 0: on page 1 the value is 2 of 5 and the bar is 40 percent full, and page
    // 4 fills it.
    progress_->setValue(page_ + 1);
    next_->setVisible(!last);
    next_->setText(page_ == 0 ? t.onboardingGetStarted() : t.onboardingNext());
    startTour_->setVisible(last);
    startTour_->setText(t.onboardingStartTour());
    startApp_->setVisible(last);
    startApp_->setText(t.onboardingStartApp());
    // The casts give the list a single element type, which could not be deduced from a mix of tool
    // button and push buttons.
    for (QWidget* control : {static_cast<QWidget*>(back_), static_cast<QWidget*>(skip_), static_cast<QWidget*>(next_),
                             static_cast<QWidget*>(startTour_), static_cast<QWidget*>(startApp_)}) {
        control->setEnabled(!busy_);
    }
}

// Returns a page without a parent; the scroll area takes ownership when render sets it. Page 0
// lays itself out, the others pass a body to choicePage. Texts and colours are read while
// building, so a rebuild is all it takes to follow a new language or look.
QWidget* OnboardingGate::buildPage(int page) {
    const AppLocalizations& t = texts();
    switch (page) {
        case 0: {
            auto* welcome = new QWidget;
            welcome->setObjectName(QStringLiteral("onboarding-page-0"));
            auto* column = new QVBoxLayout(welcome);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            column->addStretch(1);
            auto* logo = new QLabel(welcome);
            logo->setObjectName(QStringLiteral("onboarding-logo"));
            const qreal ratio = devicePixelRatioF();
            QPixmap image(QStringLiteral(":/assets/branding/fenmor_icon_1024.png"));
            if (!image.isNull()) {
                // Scaled to the screen's real pixels and then marked with the ratio, so it stays
                // sharp. At a ratio of 1.5 the image fits into 180 by 180 pixels and is drawn 120
                // wide.
                image =
                    image.scaled(QSize(kLogoSize, kLogoSize) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                image.setDevicePixelRatio(ratio);
                logo->setPixmap(image);
            }
            // Set even if the image could not be loaded: the label is then blank but keeps its
            // place, and the texts below do not move up.
            logo->setFixedSize(kLogoSize, kLogoSize);
            column->addWidget(logo, 0, Qt::AlignHCenter);
            column->addSpacing(10);
            // The product's Arabic name, in both languages.
            static const AppLocalizationsAr arabicTexts;
            column->addWidget(wrapped(arabicTexts.appTitle(), 20, true, welcome));
            column->addSpacing(28);
            QLabel* title = wrapped(t.onboardingWelcome(), 28, false, welcome);
            title->setObjectName(QStringLiteral("onboarding-title"));
            column->addWidget(title);
            column->addSpacing(12);
            column->addWidget(wrapped(t.onboardingSummary(), 16, false, welcome));
            column->addStretch(1);
            return welcome;
        }
        case 1:
            return choicePage(QStringLiteral("language"), t.onboardingLanguageTitle(), {},
                              choices(settings_keys::language,
                                      {{QStringLiteral("en"), AppLocalizations::ownLanguageName(QStringLiteral("en"))},
                                       {QStringLiteral("ar"), AppLocalizations::ownLanguageName(QStringLiteral("ar"))}},
                                      selectedLanguage()));
        case 2:
            return choicePage(QStringLiteral("palette"), t.onboardingLookTitle(), t.onboardingLookSubtitle(),
                              choices(settings_keys::theme,
                                      {{QStringLiteral("system"), t.onboardingThemeSystem()},
                                       {QStringLiteral("light"), t.onboardingThemeLight()},
                                       {QStringLiteral("dark"), t.onboardingThemeDark()}},
                                      selectedTheme()));
        case 3: {
            auto* body = new QWidget;
            auto* column = new QVBoxLayout(body);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(8);
            const QList<std::pair<QString, QString>> facts = {
                {QStringLiteral("account_balance_wallet"), t.onboardingMoneyTotal()},
                {QStringLiteral("person"), t.onboardingMoneyMine()},
                {QStringLiteral("people"), t.onboardingMoneyOthers()},
                {QStringLiteral("handshake"), t.onboardingMoneyLoans()},
            };
            const ui::KitTheme& theme = ui::KitTheme::current();
            for (const auto& [icon, sentence] : facts) {
                auto* card = new QFrame(body);
                card->setObjectName(QStringLiteral("onboarding-fact"));
                // The rule names the card by its object name because a label is a QFrame too; a
                // plain QFrame rule would also give the icon and the sentence this background and
                // rounding.
                card->setStyleSheet(QStringLiteral("QFrame#onboarding-fact { background: %1; border-radius: 12px; }")
                                        .arg(theme.surfaceContainerLow.name()));
                auto* row = new QHBoxLayout(card);
                row->setContentsMargins(16, 12, 16, 12);
                row->setSpacing(14);
                row->addWidget(iconLabel(icon, 24, card), 0, Qt::AlignTop);
                row->addWidget(wrapped(sentence, 15, false, card, Qt::AlignLeading | Qt::AlignVCenter), 1);
                column->addWidget(card);
            }
            column->addSpacing(8);
            // The first amount is the sum of the other two, 6000 + 4000 = 10000. Changing one of
            // them means changing another, or the example no longer adds up.
            QLabel* example = wrapped(
                t.onboardingMoneyExample(DisplayText::count(10000), DisplayText::count(6000), DisplayText::count(4000)),
                16, false, body, Qt::AlignLeading | Qt::AlignVCenter);
            example->setObjectName(QStringLiteral("onboarding-example"));
            column->addWidget(example);
            return choicePage(QStringLiteral("account_balance_wallet"), t.onboardingMoneyTitle(), {}, body);
        }
        default: {
            auto* body = wrapped(t.onboardingSummary(), 16, false, nullptr);
            return choicePage(QStringLiteral("check_circle"), t.onboardingReadyTitle(), {}, body);
        }
    }
}

// Stacks icon, heading, optional subtitle and body, with the spare height below them. It takes
// over the body, which may arrive without a parent.
QWidget* OnboardingGate::choicePage(const QString& icon, const QString& title, const QString& subtitle, QWidget* body) {
    auto* page = new QWidget;
    // Named after page_, not after the argument buildPage was given. The two agree because render
    // passes page_ itself.
    page->setObjectName(QStringLiteral("onboarding-page-%1").arg(page_));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(iconLabel(icon, 42, page), 0, Qt::AlignHCenter);
    column->addSpacing(18);
    QLabel* heading = wrapped(title, 24, false, page);
    heading->setObjectName(QStringLiteral("onboarding-title"));
    column->addWidget(heading);
    // Without a subtitle both the label and its gap are left out, so the body moves up.
    if (!subtitle.isEmpty()) {
        column->addSpacing(8);
        column->addWidget(wrapped(subtitle, 14, false, page));
    }
    column->addSpacing(20);
    body->setParent(page);
    column->addWidget(body);
    column->addStretch(1);
    return page;
}

// Builds one card per pair, in the order given. The first half of a pair is what gets stored and
// what names the card; the second is only shown. If the selected value matches none of them, no
// card is marked.
QWidget* OnboardingGate::choices(const QString& key, const QList<std::pair<QString, QString>>& valuesAndLabels,
                                 const QString& selected) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The key and the value are copied into the click handler, since the list is gone by the time
    // a card is tapped.
    for (const auto& [value, label] : valuesAndLabels) {
        auto* card = new ChoiceCard(QStringLiteral("onboarding-choice-") + value, label, value == selected, box);
        // The choice cards stay active while finishing.
        connect(card, &QAbstractButton::clicked, this, [this, key, value = value] { choose(key, value); });
        column->addWidget(card);
    }
    return box;
}

// Returns before the write is done and changes nothing on the page itself. The marked card moves
// when the repository signals the change and the page is drawn again. Without a repository a tap
// has no effect.
void OnboardingGate::choose(const QString& key, const QString& value) {
    if (!services_.repository) return;
    // Not awaited: the application re-themes or turns its texts when the
    // write lands; a failed write leaves the old choice selected and says so.
    // Through the writer thread, which commits off this one.
    ui::whenWritten(
        this, services_.repository.write([key, value](FinanceRepository& ledger) { ledger.setSetting(key, value); }),
        [this](QFuture<void> written) {
            try {
                // Waiting on the future rethrows the exception the write ended with, if there was
                // one; that is how a failure reaches the catch block.
                written.waitForFinished();
            } catch (...) {
                showSettingNotSaved(this, std::current_exception());
            }
        });
}

// A failed read is treated like a missing value, so the page can still be drawn. The language in
// use is then marked: with nothing stored and Arabic texts active, the result is "ar".
QString OnboardingGate::selectedLanguage() const {
    std::optional<QString> stored;
    try {
        if (services_.repository) stored = services_.repository->setting(settings_keys::language);
    } catch (...) {
    }
    if (stored) return *stored;
    return AppLocalizations::active().isArabic() ? QStringLiteral("ar") : QStringLiteral("en");
}

// Falls back to the default theme if the setting is missing, the read fails or there is no
// repository.
QString OnboardingGate::selectedTheme() const {
    std::optional<QString> stored;
    try {
        if (services_.repository) stored = services_.repository->setting(settings_keys::theme);
    } catch (...) {
    }
    return stored.value_or(settings_defaults::theme);
}

void OnboardingGate::finish(bool withTour) {
    if (busy_ || !isShowingOnboarding()) return;
    // Set before the write begins, so a second press, or a call from elsewhere, returns at the
    // check above and does not write twice.
    busy_ = true;
    refreshControls();
    QFuture<void> written;
    try {
        if (!services_.repository) throw StateError(QStringLiteral("Repository not initialized"));
        written = services_.repository.setSettingAsync(settings_keys::onboardingVersion, QStringLiteral("1"));
    } catch (...) {
        // finishWritten is not reached on this path, so the flag has to be cleared here, or the
        // buttons would stay disabled.
        busy_ = false;
        if (onboarding_) refreshControls();
        throw;
    }
    // A write that has already ended is dealt with in this same call, so its failure reaches the
    // caller as an exception. One that ends later has no caller left to throw to, so the failure
    // is shown as a message.
    if (written.isFinished()) {
        finishWritten(written, withTour);
        return;
    }
    // The last page stays busy until the version is in the ledger (behind
    // another connection's write, when device sync's apply or a restore
    // holds it), as a sheet stays until its save is.
    ui::whenDone(this, written, [this, withTour](const QFuture<void>& done) {
        try {
            finishWritten(done, withTour);
        } catch (...) {
            showSettingNotSaved(this, std::current_exception());
        }
    });
}

// Everything that must wait for the stored version happens here in order: the wait, which rethrows
// a failed write, then the switch to the main frame, the record of completion and the tour. A
// failed write thus leaves version_ and the shown page as they were.
void OnboardingGate::finishWritten(QFuture<void> written, bool withTour) {
    TutorialController* tutorial = services_.tutorial;
    // Lets the catch block find out whether the gate still exists before it touches any member.
    QPointer<OnboardingGate> self(this);
    try {
        written.waitForFinished();
        version_ = QStringLiteral("1");
        showMainFrame();
        recordDiagnosticEvent(services_.eventLog, DiagnosticEventCode::onboardingCompleted);
        if (withTour && tutorial) {
            // The controller may be gone by the time the timer fires, so it is held weakly and
            // checked again. With the gate as the timer's context, no tour starts if the gate has
            // been destroyed.
            QPointer<TutorialController> controller(tutorial);
            // After the main frame's first frame, so it is there to take the request up.
            QTimer::singleShot(0, this, [controller] {
                if (controller) controller->start(TutorialSection::full.toString());
            });
        }
    } catch (...) {
        // The last page stays with its controls enabled again; the user can press again.
        if (self) {
            busy_ = false;
            // The column is already gone if the exception came after the switch to the main frame;
            // then there are no controls to refresh.
            if (onboarding_) refreshControls();
        }
        throw;
    }
    busy_ = false;
}

// Stops exceptions here, since Qt does not support one leaving a slot. It sees only what finish
// throws within the call; a write that fails later is reported by finish's own callback.
void OnboardingGate::finishFromButton(bool withTour) {
    try {
        finish(withTour);
    } catch (...) {
        captureUnhandled(DiagnosticEventCode::uncaughtAsyncError);
        showSettingNotSaved(this, std::current_exception());
    }
}

// The rebuild waits for the next turn of the event loop, so the page is not deleted while the
// change is still being delivered to the widgets. The onboarding may end in between, so it is
// checked again then. One switch can send several of these events, and each asks for its own
// rebuild.
void OnboardingGate::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if ((event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange ||
         event->type() == QEvent::PaletteChange) &&
        onboarding_) {
        // Rebuilt in the new language, direction or look.
        QTimer::singleShot(0, this, [this] {
            if (isShowingOnboarding()) render(false);
        });
    }
}

}  // namespace fenmor
