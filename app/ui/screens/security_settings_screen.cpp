/*
 * Shows the security settings and turns user input into calls on SecuritySettingsModel. The
 * constructor wires the widgets, draws once while the model is loading and then starts the load;
 * each changed() signal redraws the rows through refresh(). The model reaches back through two
 * callbacks, askPin for a password dialog and tell for a snack bar, so it needs no widgets of its
 * own. A language change goes through refresh() as well, which sets texts and states together.
 */
#include "ui/screens/security_settings_screen.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "ui/design.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/toggle_switch.h"

namespace fenmor {

namespace {

constexpr int kIconSize = 22;
// Matches the upper limit in SecuritySettingsModel::isValidPin; a smaller value here would keep
// longer valid PINs from being typed.
constexpr int kMaxPinLength = 12;

QPushButton* rowButton(const QString& objectName, const QString& icon, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setProperty("fenmorButton", QStringLiteral("text"));
    button->setIcon(QIcon(ui::IconFont::pixmap(icon, kIconSize)));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("text-align: left;"));
    return button;
}

// Picks the wording by the last two digits: 3 to 10 take the few form, everything else the many
// form. So 5 and 105 use few, as 105 % 100 is 5, while 1, 15 and 30 use many.
QString minutesText(int minutes) {
    const AppLocalizations& texts = AppLocalizations::active();
    const QString count = QLocale().toString(minutes);
    const int lastTwo = minutes % 100;
    return lastTwo >= 3 && lastTwo <= 10 ? texts.securityMinutesFew(count) : texts.securityMinutesMany(count);
}

}  // namespace

SecuritySettingsScreen::SecuritySettingsScreen(SecurityService security, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("security-settings"));
    // The model is a child of the screen, which owns it; the callbacks it holds can therefore
    // capture this.
    model_ = new SecuritySettingsModel(
        std::move(security),
        [this](const QString& title, std::function<void(std::optional<QString>)> answer) {
            askPin(title, std::move(answer));
        },
        [this](const QString& message) { tell(message); }, this);

    stack_ = new QStackedLayout(this);
    loadingPage_ = new ui::FenmorLoadingState(this);
    stack_->addWidget(loadingPage_);

    rowsPage_ = new QWidget(this);
    auto* rows = new QVBoxLayout(rowsPage_);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(8);

    pinRow_ = rowButton(QStringLiteral("security-pin"), QStringLiteral("pin"), rowsPage_);
    rows->addWidget(pinRow_);
    pinSubtitle_ = new QLabel(rowsPage_);
    pinSubtitle_->setObjectName(QStringLiteral("security-pin-subtitle"));
    rows->addWidget(pinSubtitle_);

    disableRow_ = rowButton(QStringLiteral("security-disable-pin"), QStringLiteral("lock_open"), rowsPage_);
    rows->addWidget(disableRow_);

    biometricsSwitch_ = new ui::ToggleSwitch(rowsPage_);
    biometricsSwitch_->setObjectName(QStringLiteral("security-biometrics"));
    biometricsSwitch_->setIcon(QIcon(ui::IconFont::pixmap(QStringLiteral("fingerprint"), kIconSize)));
    rows->addWidget(biometricsSwitch_);
    biometricsSubtitle_ = new QLabel(rowsPage_);
    biometricsSubtitle_->setObjectName(QStringLiteral("security-biometrics-subtitle"));
    biometricsSubtitle_->setWordWrap(true);
    rows->addWidget(biometricsSubtitle_);

    auto* minutesRow = new QHBoxLayout;
    auto* timerIcon = new QLabel(rowsPage_);
    timerIcon->setPixmap(ui::IconFont::pixmap(QStringLiteral("timer"), kIconSize));
    minutesRow->addWidget(timerIcon);
    minutesLabel_ = new QLabel(rowsPage_);
    minutesRow->addWidget(minutesLabel_, 1);
    minutesBox_ = new QComboBox(rowsPage_);
    minutesBox_->setObjectName(QStringLiteral("security-auto-lock"));
    // The minutes are kept as item data and the text is left empty, as refresh() writes it in the
    // current language.
    for (int minutes : SecuritySettingsModel::kMinuteChoices) minutesBox_->addItem(QString(), minutes);
    minutesRow->addWidget(minutesBox_);
    rows->addLayout(minutesRow);
    rows->addStretch(1);
    stack_->addWidget(rowsPage_);

    connect(pinRow_, &QPushButton::clicked, model_, &SecuritySettingsModel::setOrChangePin);
    connect(disableRow_, &QPushButton::clicked, model_, &SecuritySettingsModel::disablePin);
    // toggled also fires when refresh() sets the switch from the model. Without the flag that
    // would be taken for a user's choice and could start a write, a reload and another refresh.
    connect(biometricsSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        if (!refreshing_) model_->setBiometrics(on);
    });
    // activated fires on a user's choice and not on setCurrentIndex, so this connection needs no
    // flag.
    connect(minutesBox_, &QComboBox::activated, this, [this](int index) {
        model_->chooseMinutes(minutesBox_->itemData(index).toInt());
    });
    connect(model_, &SecuritySettingsModel::changed, this, &SecuritySettingsScreen::refresh);

    // Run before load() so the loading page and the texts are in place while the reads are
    // pending.
    refresh();
    model_->load();
}

// Does nothing when from has no overlay host, as there is then no navigator to push on.
void SecuritySettingsScreen::open(QWidget* from, SecurityService security) {
    ui::OverlayHost* host = ui::OverlayHost::of(from);
    if (!host) return;
    host->navigator().pushPage<int>(new SecuritySettingsScreen(std::move(security)),
                                    {.title = AppLocalizations::active().security(),
                                     .objectName = QStringLiteral("security-settings-page")});
}

void SecuritySettingsScreen::refresh() {
    const AppLocalizations& texts = AppLocalizations::active();
    const SecuritySettingsModel& model = *model_;
    stack_->setCurrentWidget(model.isLoading() ? loadingPage_ : rowsPage_);
    refreshing_ = true;
    // With a PIN set the same row changes it, matching the branch in setOrChangePin.
    pinRow_->setText(model.pinEnabled() ? texts.securityChangePin() : texts.securityEnablePin());
    pinSubtitle_->setText(texts.securityPinRule());
    disableRow_->setText(texts.securityDisablePin());
    disableRow_->setVisible(model.pinEnabled());
    biometricsSwitch_->setText(texts.useBiometrics());
    biometricsSwitch_->setChecked(model.biometricsShownOn());
    biometricsSwitch_->setEnabled(model.biometricsToggleable());
    biometricsSubtitle_->setText(texts.securityBiometricsUnavailable());
    biometricsSubtitle_->setVisible(!model.biometricsAvailable());
    minutesLabel_->setText(texts.securityLockAutomatically());
    for (int i = 0; i < minutesBox_->count(); ++i) {
        minutesBox_->setItemText(i, minutesText(minutesBox_->itemData(i).toInt()));
    }
    // A stored value outside the list shows no item and is left as stored.
    minutesBox_->setCurrentIndex(model.minutesChoiceIndex().value_or(-1));
    // Follows the model, where chooseMinutes refuses a choice without a PIN.
    minutesBox_->setEnabled(model.pinEnabled());
    minutesLabel_->setEnabled(model.pinEnabled());
    refreshing_ = false;
}

// Shows the prompt and gives the typed text to answer. Without an overlay host it answers with an
// empty optional, which the model treats as a cancelled prompt. The text is handed on unchecked;
// the model applies the PIN rule.
void SecuritySettingsScreen::askPin(const QString& title, std::function<void(std::optional<QString>)> answer) {
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host) {
        answer(std::nullopt);
        return;
    }
    const AppLocalizations& texts = AppLocalizations::active();
    auto* dialog = new ui::DialogFrame({.title = title,
                                        .cancelLabel = texts.securityCancel(),
                                        .actionLabel = texts.securityDone(),
                                        .objectName = QStringLiteral("pin-prompt")});
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("pin-prompt-field"));
    field->setPlaceholderText(texts.pinLabel());
    field->setAccessibleName(texts.pinLabel());
    field->setEchoMode(QLineEdit::Password);
    field->setMaxLength(kMaxPinLength);
    // Hints steer input methods such as on-screen keyboards; letters can still be typed, so the
    // digit check in the model is still needed.
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhHiddenText | Qt::ImhSensitiveData);
    field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    dialog->setBody(field);
    ui::Route<QString> route = host->navigator().showDialog<QString>(
        dialog, [answer = std::move(answer)](std::optional<QString> text) { answer(std::move(text)); });
    QPointer<QLineEdit> guard(field);
    // Reached from both the action button and Return. The guard skips finishing once the field is
    // gone, and using the field as context below ends the connections with it.
    auto done = [route, guard] {
        if (guard) route.finish(guard->text());
    };
    QObject::connect(dialog, &ui::DialogFrame::actionTriggered, field, done);
    QObject::connect(field, &QLineEdit::returnPressed, field, done);
    field->setFocus();
}

void SecuritySettingsScreen::tell(const QString& message) {
    if (ui::OverlayHost* host = ui::OverlayHost::of(this)) host->snackBars().show({.message = message});
}

void SecuritySettingsScreen::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) refresh();
    QWidget::changeEvent(event);
}

}  // namespace fenmor
