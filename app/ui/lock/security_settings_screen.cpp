/*
 * Shows the lock settings as one of three stacked pages: loading, the rows, or a notice that the
 * store cannot be read. Clicks and choices go to the model, and its changed() signal leads back to
 * refresh(), which sets texts, switch, list and visible page from the model's values. The model in
 * turn calls askPin() and tell() when a flow needs a prompt or a message. The constructor creates
 * the widgets without their texts, so refresh() has to run after they exist and again when the
 * language changes.
 */
#include "ui/lock/security_settings_screen.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "core/display_settings.h"
#include "core/money.h"
#include "l10n/app_localizations.h"
#include "ui/design.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/pin_field.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/toggle_switch.h"
#include "ui/widgets/page_components.h"
#include "ui/widgets/settings_rows.h"

namespace fenmor {

namespace {

// The number in the digits of the number format, as the rest of the page.
QString minutesText(int minutes) {
    const AppLocalizations& texts = AppLocalizations::active();
    const QString number = QString::number(minutes);
    const QString count = DisplaySettings::useArabicDigits() ? Money::localizeDigits(number) : number;
    // The last two digits choose the wording: 5 and 105 both give 5 and take the "few" text, while
    // 15 and 30 take the "many" text.
    const int lastTwo = minutes % 100;
    return lastTwo >= 3 && lastTwo <= 10 ? texts.securityMinutesFew(count) : texts.securityMinutesMany(count);
}

}  // namespace

SecuritySettingsScreen::SecuritySettingsScreen(SecurityService security, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("security-settings"));
    // Created before the connections and refresh() below, which use it. It is a child of this
    // widget, so it does not outlive the screen its two callbacks point to.
    model_ = new SecuritySettingsModel(
        std::move(security),
        [this](const QString& title, std::function<void(std::optional<QString>)> answer) {
            askPin(title, std::move(answer));
        },
        [this](const QString& message) { tell(message); }, this);

    stack_ = new QStackedLayout(this);
    // The first widget added to a stacked layout becomes the current one, so this page shows from
    // the start.
    loadingPage_ = new ui::FenmorLoadingState(this);
    stack_->addWidget(loadingPage_);

    // The same list rows, padding and page frame as the settings page.
    rowsPage_ = new QWidget(this);
    QVBoxLayout* rows = scrollingPageColumn(rowsPage_, QStringLiteral("security-scroll"), 8);
    // The rows are created as children of the widget that the column lies in, not of rowsPage_
    // itself.
    QWidget* list = rows->parentWidget();

    // Title and subtitle stay empty here, as for the other rows; refresh() fills them in.
    pinRow_ =
        new SettingsTile(QStringLiteral("security-pin"), QStringLiteral("pin"), QString(), QString(), false, list);
    rows->addWidget(pinRow_);
    disableRow_ = new SettingsTile(QStringLiteral("security-disable-pin"), QStringLiteral("lock_open"), QString(),
                                   QString(), false, list);
    rows->addWidget(disableRow_);
    biometricsRow_ = new SettingsSwitchRow(QStringLiteral("security-biometrics"), QStringLiteral("fingerprint"), list);
    biometricsRow_->subtitleLabel()->setObjectName(QStringLiteral("security-biometrics-subtitle"));
    rows->addWidget(biometricsRow_);
    minutesRow_ = new SettingsDropDownRow(QStringLiteral("security-auto-lock"), QStringLiteral("timer"), list);
    // The minutes travel as item data and the visible text is set later, so a choice is read back
    // as a number whatever the language. minutesBox() reaches through minutesRow_, which must
    // exist by now.
    for (int minutes : SecuritySettingsModel::kMinuteChoices) minutesBox()->addItem(QString(), minutes);
    rows->addWidget(minutesRow_);
    rows->addStretch(1);
    stack_->addWidget(rowsPage_);

    // The store cannot say whether a PIN is set: what happened, what to do,
    // what is left for good, and a way to ask again; no PIN row at all.
    storePage_ = new QWidget(this);
    storePage_->setObjectName(QStringLiteral("security-store-unknown"));
    QVBoxLayout* notice = scrollingPageColumn(storePage_, QStringLiteral("security-store-scroll"), 12);
    QWidget* noticeColumn = notice->parentWidget();
    notice->setSpacing(12);
    const auto paragraph = [noticeColumn, notice](const QString& name) {
        auto* label = new QLabel(noticeColumn);
        label->setObjectName(name);
        label->setWordWrap(true);
        // Keeps the label from guessing at rich text, so a message appears letter for letter.
        label->setTextFormat(Qt::PlainText);
        notice->addWidget(label);
        return label;
    };
    storeTitle_ = paragraph(QStringLiteral("security-store-title"));
    setPixelFont(storeTitle_, 18, true);
    storeMessage_ = paragraph(QStringLiteral("security-store-message"));
    storeLost_ = paragraph(QStringLiteral("security-store-lost"));
    retryButton_ = new QPushButton(noticeColumn);
    retryButton_->setObjectName(QStringLiteral("security-store-retry"));
    retryButton_->setProperty("fenmorButton", QStringLiteral("filled"));
    retryButton_->setCursor(Qt::PointingHandCursor);
    // The alignment keeps the button at its natural width instead of stretching it, at the side
    // where reading starts: left, or right in a right-to-left layout.
    notice->addWidget(retryButton_, 0, Qt::AlignLeading);
    notice->addStretch(1);
    stack_->addWidget(storePage_);
    connect(retryButton_, &QPushButton::clicked, model_, &SecuritySettingsModel::retry);

    connect(pinRow_, &QAbstractButton::clicked, model_, &SecuritySettingsModel::setOrChangePin);
    connect(disableRow_, &QAbstractButton::clicked, model_, &SecuritySettingsModel::disablePin);
    // toggled is also emitted when refresh() sets the switch. Without the refreshing_ test,
    // showing a stored value would write it again, and that write would start another load.
    connect(biometricsSwitch(), &QCheckBox::toggled, this, [this](bool on) {
        if (!refreshing_) model_->setBiometrics(on);
    });
    // activated comes only from the user's choice, not from setCurrentIndex(), so it needs no such
    // test. It also comes when the same entry is picked again, which the model ignores.
    connect(minutesBox(), &QComboBox::activated, this,
            [this](int index) { model_->chooseMinutes(minutesBox()->itemData(index).toInt()); });
    connect(model_, &SecuritySettingsModel::changed, this, &SecuritySettingsScreen::refresh);

    // Runs before the load so that the texts are in place while the store is read. The connection
    // to changed() is made earlier still, so the result of the load reaches the page.
    refresh();
    model_->load();
}

ui::ToggleSwitch* SecuritySettingsScreen::biometricsSwitch() const { return biometricsRow_->toggle(); }

QLabel* SecuritySettingsScreen::biometricsSubtitle() const { return biometricsRow_->subtitleLabel(); }

QComboBox* SecuritySettingsScreen::minutesBox() const { return minutesRow_->box(); }

bool SecuritySettingsScreen::showsRows() const { return stack_->currentWidget() == rowsPage_; }

void SecuritySettingsScreen::open(QWidget* from, SecurityService security) {
    ui::OverlayHost* host = ui::OverlayHost::of(from);
    // Tested before the screen is built, because building one already starts reading the settings.
    if (!host) return;
    host->navigator().pushPage<int>(
        new SecuritySettingsScreen(std::move(security)),
        {.title = AppLocalizations::active().security(), .objectName = QStringLiteral("security-settings-page")});
}

// Reads only what the model holds and never asks the store, so it can be called at will. Hidden
// pages are updated too and are current when they come to the front.
void SecuritySettingsScreen::refresh() {
    const AppLocalizations& texts = AppLocalizations::active();
    const SecuritySettingsModel& model = *model_;
    // Loading goes before a store problem, and the rows show only when neither applies.
    stack_->setCurrentWidget(model.isLoading() ? loadingPage_ : model.storeProblem() ? storePage_ : rowsPage_);
    storeTitle_->setText(texts.securityStoreUnknownTitle());
    // Without a problem the fallback merely picks some text for a page that is not on show.
    switch (model.storeProblem().value_or(SecureStoreProblem::refused)) {
        case SecureStoreProblem::noAnswer: storeMessage_->setText(texts.securityStoreNoAnswer()); break;
        case SecureStoreProblem::awaitingUnlock: storeMessage_->setText(texts.securityStoreAwaitingUnlock()); break;
        case SecureStoreProblem::refused: storeMessage_->setText(texts.securityStoreRefused()); break;
        case SecureStoreProblem::absent: storeMessage_->setText(texts.securityStoreAbsent()); break;
        case SecureStoreProblem::pinMissing: storeMessage_->setText(texts.securityStorePinMissing()); break;
    }
    storeLost_->setText(texts.securityStoreLostForGood());
    retryButton_->setText(texts.lockStoreRetry());
    // Must be set back at the end: a return added in between would leave the switch deaf to the
    // user.
    refreshing_ = true;
    pinRow_->setTitle(model.pinEnabled() ? texts.securityChangePin() : texts.securityEnablePin());
    pinRow_->setSubtitle(SecuritySettingsModel::pinRuleText());
    disableRow_->setTitle(texts.securityDisablePin());
    disableRow_->setVisible(model.pinEnabled());
    biometricsRow_->setTitle(texts.useBiometrics());
    biometricsSwitch()->setAccessibleName(texts.useBiometrics());
    // With no PIN the switch shows off even if it is stored on. After a failed write this puts a
    // switch the user has moved back to the loaded value.
    biometricsSwitch()->setChecked(model.biometricsShownOn());
    biometricsRow_->setEnabled(model.biometricsToggleable());
    // The subtitle gives a reason only when biometrics are unavailable; a row disabled just for
    // want of a PIN has none.
    biometricsRow_->setSubtitle(model.biometricsAvailable() ? QString() : texts.securityBiometricsUnavailable());
    minutesRow_->setTitle(texts.securityLockAutomatically());
    minutesBox()->setAccessibleName(texts.securityLockAutomatically());
    for (int i = 0; i < minutesBox()->count(); ++i) {
        // Only the wording is renewed, from the number kept in the item: 5, 15 or 30.
        minutesBox()->setItemText(i, minutesText(minutesBox()->itemData(i).toInt()));
    }
    // A stored value outside the list shows no item and is left as stored.
    minutesBox()->setCurrentIndex(model.minutesChoiceIndex().value_or(-1));
    minutesRow_->setEnabled(model.pinEnabled());
    refreshing_ = false;
}

void SecuritySettingsScreen::askPin(const QString& title, std::function<void(std::optional<QString>)> answer) {
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host) {
        // Answering as if cancelled lets the waiting flow end; otherwise its callback would never
        // be called.
        answer(std::nullopt);
        return;
    }
    const AppLocalizations& texts = AppLocalizations::active();
    auto* dialog = new ui::DialogFrame({.title = title,
                                        .cancelLabel = texts.securityCancel(),
                                        .actionLabel = texts.securityDone(),
                                        .objectName = QStringLiteral("pin-prompt")});
    QVBoxLayout* column = dialog->setBodyColumn(6);
    QWidget* body = column->parentWidget();
    // A label that stays while typing, above the field.
    auto* label = new QLabel(texts.pinLabel(), body);
    label->setObjectName(QStringLiteral("pin-prompt-label"));
    column->addWidget(label);
    auto* field = new ui::PinField(body);
    field->setObjectName(QStringLiteral("pin-prompt-field"));
    field->setAccessibleName(texts.pinLabel());
    // Longer input is cut at 12 characters, so when a new PIN typed here is refused for its
    // length, it was too short.
    field->setMaxLength(SecuritySettingsModel::kLongestPin);
    label->setBuddy(field);
    column->addWidget(field);
    // The typed text goes to the model unchecked; an answer of none is what the flows treat as
    // cancelled.
    ui::Route<QString> route = host->navigator().showDialog<QString>(
        dialog, [answer = std::move(answer)](std::optional<QString> text) { answer(std::move(text)); });
    // Becomes null when the field is destroyed, so done never reads a field that is gone.
    QPointer<QLineEdit> guard(field);
    auto done = [route, guard] {
        if (guard) route.finish(guard->text());
    };
    // The button and the Enter key finish the prompt in the same way. The field is the context of
    // both connections, so they end with it.
    QObject::connect(dialog, &ui::DialogFrame::actionTriggered, field, done);
    QObject::connect(field, &QLineEdit::returnPressed, field, done);
    field->setFocus();
}

void SecuritySettingsScreen::tell(const QString& message) {
    // Without a host the message is dropped; the flow that sent it goes on regardless.
    if (ui::OverlayHost* host = ui::OverlayHost::of(this)) host->snackBars().show({.message = message});
}

void SecuritySettingsScreen::changeEvent(QEvent* event) {
    // Renews the texts from the values already loaded, without a new read, and then passes the
    // event on to the base class.
    if (event->type() == QEvent::LanguageChange) refresh();
    QWidget::changeEvent(event);
}

}  // namespace fenmor
