/*
 * Shows the stored notification switches and alert limits and carries the user's changes to
 * storage. A change sets busy_, starts a write or a service call, and leaves it to a completion
 * callback to set the message and clear busy_; setBusy() redraws the page through refresh() each
 * time. Switch positions come from the settings providers and not from the click, so a refused or
 * failed change falls back to what is stored. The master switch goes through the notification
 * service, while categories and limits are written to the repository first and then ask the
 * service for a refresh. The limits are read once after construction, and their form stays hidden
 * until that read has succeeded.
 */
#include "ui/notifications/notification_settings_screen.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "frame_services/notifications/notification_service.h"
#include "frame_services/notifications/notification_vocabulary.h"
#include "frame_services/ui_thread/when_done.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/still_shown.h"
#include "ui/kit/toggle_switch.h"
#include "ui/notifications/notification_pages_model.h"
#include "ui/providers/app_providers.h"
#include "ui/widgets/page_components.h"

namespace fenmor {

namespace {

constexpr int kFormMaxWidth = 560;

const AppLocalizations& texts() { return AppLocalizations::active(); }

QLabel* wrapped(const QString& key, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(key);
    label->setWordWrap(true);
    return label;
}

// Works on a copy of the label's palette so that its other roles stay as they are. Without a
// colour group given, the colour applies to the disabled state as well.
void colour(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QLineEdit* amountField(const QString& key, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(key);
    // This is a hint for on-screen keyboards and not a validator, so other text can still be
    // entered and is checked when saving.
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return field;
}

// Shows the field's error under it, or hides it.
bool checkField(QLineEdit* field, QLabel* error) {
    const bool valid = isValidAlertLimit(field->text());
    error->setText(valid ? QString() : texts().notifySettingsLimitError());
    error->setVisible(!valid);
    return valid;
}

}  // namespace

// This list drives the creation of the switches, their provider connections and their redrawing,
// so a new category is added here. The labels are member function pointers rather than texts,
// which lets refresh() call them on the language active at that moment.
const std::vector<std::pair<QString, NotificationSettingsScreen::Label>>& NotificationSettingsScreen::categories() {
    static const std::vector<std::pair<QString, Label>> list{
        {notification_keys::debt, &AppLocalizations::notifySettingsDebt},
        {notification_keys::recurring, &AppLocalizations::notifySettingsRecurring},
        {notification_keys::budget, &AppLocalizations::notifySettingsBudget},
        {notification_keys::balance, &AppLocalizations::notifySettingsBalance},
        {notification_keys::spending, &AppLocalizations::notifySettingsSpending},
        {notification_keys::syncConflicts, &AppLocalizations::notifySettingsSyncConflicts},
        {notification_keys::syncErrors, &AppLocalizations::notifySettingsSyncErrors},
        {notification_keys::security, &AppLocalizations::notifySettingsSecurity},
    };
    return list;
}

NotificationSettingsScreen::NotificationSettingsScreen(const AppServices& services, QWidget* parent)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("notification-settings-screen"));
    providers_ = AppProviders::findOrOwn(this, services_, ownProviders_);
    QVBoxLayout* column = scrollingPageColumn(this, QStringLiteral("notification-settings-list"), 8);
    QWidget* content = column->parentWidget();
    column->setContentsMargins(0, 8, 0, 24);
    column->setSpacing(4);

    // A row: the words at the reading start, the switch at the end.
    auto switchRow = [&](ui::ToggleSwitch* toggle, QLabel* title, QLabel* subtitle) {
        // `subtitle` may be null, as it is for the category rows.
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 6, 0, 6);
        row->setSpacing(16);
        auto* words = new QVBoxLayout;
        words->setSpacing(2);
        words->addWidget(title);
        if (subtitle) words->addWidget(subtitle);
        row->addLayout(words, 1);
        row->addWidget(toggle, 0, Qt::AlignVCenter);
        column->addLayout(row);
    };
    master_ = new ui::ToggleSwitch(content);
    master_->setObjectName(QStringLiteral("notifications-enabled"));
    masterTitle_ = wrapped(QStringLiteral("notifications-enabled-title"), content);
    setPixelFont(masterTitle_, 16, true);
    masterSubtitle_ = wrapped(QStringLiteral("notifications-enabled-subtitle"), content);
    colour(masterSubtitle_, ui::KitTheme::current().onSurfaceVariant);
    switchRow(master_, masterTitle_, masterSubtitle_);
    messageLabel_ = wrapped(QStringLiteral("notification-settings-message"), content);
    colour(messageLabel_, ui::KitTheme::current().error);
    messageLabel_->hide();
    column->addWidget(messageLabel_);
    // `clicked` comes from the user's action and, unlike `toggled`, not from setChecked(), so a
    // redraw by refresh() does not start a change.
    connect(master_, &QAbstractButton::clicked, this, [this](bool on) { setMaster(on); });

    // One pixel of the theme's light outline, as the frame's own dividers:
    // the platform's sunken line drew a near-black rule.
    auto* divider = new QWidget(content);
    divider->setObjectName(QStringLiteral("notification-settings-divider"));
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, ui::KitTheme::current().outline.lighter(160));
    divider->setPalette(dividerPalette);
    column->addSpacing(8);
    column->addWidget(divider);
    column->addSpacing(8);

    for (const auto& [key, label] : categories()) {
        auto* toggle = new ui::ToggleSwitch(content);
        toggle->setObjectName(key);
        auto* title = wrapped(key + QStringLiteral("-label"), content);
        switchRow(toggle, title, nullptr);
        // labels_ has to gain one title per category in list order, because refresh() pairs
        // labels_[i] with categories()[i]. The switches are found by key instead.
        switches_.emplace_back(key, toggle);
        labels_.push_back(title);
        // The init capture gives the lambda its own copy of the key.
        connect(toggle, &QAbstractButton::clicked, this, [this, key = key](bool on) { setCategory(key, on); });
    }

    form_ = new QWidget(content);
    form_->setObjectName(QStringLiteral("alert-limits-form"));
    form_->setMaximumWidth(kFormMaxWidth);
    auto* fields = new QVBoxLayout(form_);
    fields->setContentsMargins(0, 16, 0, 0);
    fields->setSpacing(6);
    // The pointers are taken by reference so that one helper can fill the members of both fields.
    // The error sits between the field and its hint, and takes no room while hidden.
    auto addField = [&](QLabel*& label, QLineEdit*& field, QLabel*& hint, QLabel*& error, const QString& key) {
        label = wrapped(key + QStringLiteral("-label"), form_);
        fields->addWidget(label);
        field = amountField(key, form_);
        fields->addWidget(field);
        error = wrapped(key + QStringLiteral("-error"), form_);
        colour(error, ui::KitTheme::current().error);
        error->hide();
        fields->addWidget(error);
        hint = wrapped(key + QStringLiteral("-hint"), form_);
        colour(hint, ui::KitTheme::current().onSurfaceVariant);
        fields->addWidget(hint);
        fields->addSpacing(8);
    };
    addField(minimumLabel_, minimum_, minimumHint_, minimumError_, QStringLiteral("personal-minimum-field"));
    addField(dailyCapLabel_, dailyCap_, dailyCapHint_, dailyCapError_, QStringLiteral("daily-spending-cap-field"));
    save_ = new QPushButton(form_);
    save_->setObjectName(QStringLiteral("save-alert-limits"));
    save_->setProperty("fenmorButton", QStringLiteral("filled"));
    fields->addWidget(save_);
    form_->hide();
    // Centred, at most 560 wide, as wide as the page allows below that.
    auto* centred = new QHBoxLayout;
    centred->addStretch(0);
    centred->addWidget(form_, 1);
    centred->addStretch(0);
    column->addLayout(centred);
    column->addStretch(1);
    connect(save_, &QPushButton::clicked, this, &NotificationSettingsScreen::saveLimits);

    // A stored value that changes, from this page or elsewhere, redraws the switches. The
    // connections come after the controls are built, since refresh() uses all of them without null
    // checks.
    connect(&providers_->setting(notification_keys::enabled), &ProviderBase::valueChanged, this,
            &NotificationSettingsScreen::refresh);
    for (const auto& [key, label] : categories()) {
        connect(&providers_->setting(key), &ProviderBase::valueChanged, this, &NotificationSettingsScreen::refresh);
    }
    // Gives the controls their first texts and states. The form stays hidden, as limitsLoaded_ is
    // still false.
    refresh();
    // The limits are read once the page has been laid out.
    QTimer::singleShot(0, this, &NotificationSettingsScreen::loadLimits);
}

NotificationSettingsScreen::~NotificationSettingsScreen() = default;

QString NotificationSettingsScreen::pageTitle(const AppLocalizations& t) { return t.notifySettingsTitle(); }

void NotificationSettingsScreen::open(QWidget* from, const AppServices& services) {
    ui::OverlayHost* host = ui::OverlayHost::of(from);
    // Without an overlay host around `from` there is no navigator to push onto, and the call does
    // nothing.
    if (!host) return;
    const AppProviders* scope = AppProviders::find(from);
    host->navigator().pushPage<bool>(new NotificationSettingsScreen(scope ? scope->services() : services),
                                     {.title = pageTitle(texts()),
                                      .backTooltip = texts().pageBackTooltip(),
                                      .objectName = QStringLiteral("notification-settings-page")});
}

// Returns null for a key without a switch. refresh() uses the result unchecked, relying on the
// constructor having made a switch for each entry of categories().
ui::ToggleSwitch* NotificationSettingsScreen::categorySwitch(const QString& key) const {
    for (const auto& [name, toggle] : switches_) {
        if (name == key) return toggle;
    }
    return nullptr;
}

bool NotificationSettingsScreen::storedOn(const QString& key) const {
    const auto& value = providers_->setting(key).value();
    // There are two levels here: a null pointer means no value has arrived yet, while an empty
    // optional behind it is a value that has been read. Until the first value arrives the master
    // switch counts as off.
    const std::optional<QString>* stored = value.latest();
    if (key == notification_keys::enabled) return stored && masterEnabled(*stored);
    // A category is on while its value is still loading.
    return !stored || categoryEnabled(*stored);
}

void NotificationSettingsScreen::loadLimits() {
    // Without a repository the limits count as not loaded, so the form stays hidden and
    // saveLimits() does nothing.
    if (!ui::StillShown(this) || !services_.repository) return;
    try {
        // Both settings are read before either field is filled, so a failure on the second leaves
        // both fields untouched.
        const QString minimum = alertLimitFieldText(services_.repository->setting(notification_keys::personalMinimum));
        const QString cap = alertLimitFieldText(services_.repository->setting(notification_keys::dailySpendingCap));
        minimum_->setText(minimum);
        dailyCap_->setText(cap);
    } catch (const std::exception&) {
        // The form stays hidden: limits that could not be read are not offered for overwriting.
        recordDiagnosticEvent(services_.eventLog, DiagnosticEventCode::notificationFailed);
        return;
    }
    // This flag both reveals the form and lets saveLimits() run, so it is set only after both
    // reads have succeeded.
    limitsLoaded_ = true;
    refresh();
}

void NotificationSettingsScreen::setMaster(bool on) {
    if (busy_) return;
    // Turning off needs no confirmation. Turning on goes through the dialog below, and
    // applyMaster() runs from its answer.
    if (!on) {
        applyMaster(false);
        return;
    }
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    // The question cannot be asked without a host, so the request is dropped and the clicked
    // switch returns to its stored position.
    if (!host) {
        refresh();
        return;
    }
    // Until the answer comes the switch shows what is stored.
    refresh();
    const AppLocalizations& t = texts();
    // The answer may come after the page has gone, so the callback tests this guard before it
    // touches `this`.
    const ui::StillShown shown(this);
    ui::showConfirmDialog(host->navigator(),
                          {.dialog = {.title = t.notifySettingsAllowTitle(),
                                      .cancelLabel = t.notifySettingsCancel(),
                                      .actionLabel = t.notifySettingsContinue(),
                                      .objectName = QStringLiteral("notifications-allow-dialog")},
                           .message = t.notifySettingsAllowBody(),
                           // What the user just asked for: Enter goes on.
                           .keyboardOnAction = true},
                          [this, shown](bool confirmed) {
                              // A refusal needs no further step, because the switch was put back
                              // before the dialog opened.
                              if (confirmed && shown) applyMaster(true);
                          });
}

void NotificationSettingsScreen::applyMaster(bool on) {
    // Checked again because another change may have started while the dialog was open.
    if (busy_) return;
    // Cleared before setBusy(), whose redraw then removes the previous message.
    message_.reset();
    setBusy(true);
    // Taken before the service is called, so that the code after the call can tell whether the
    // page is still there.
    const ui::StillShown shown(this);
    NotificationService* service = services_.notifications;
    if (!service) {
        message_ = texts().notifySettingsNoService();
        setBusy(false);
        return;
    }
    try {
        if (on) {
            // On true the page stays busy and the callback ends that state. On false no callback
            // is awaited: the request counts as denied and the busy state ends below.
            if (service->enableNotifications(this, whenRefreshed(false))) return;
            if (shown) message_ = texts().notifySettingsDenied();
        } else {
            service->setEnabled(this, whenRefreshed(false));
            return;
        }
    } catch (const std::exception&) {
        fail();
    }
    // Reached after a denial or an exception; the paths that wait for the callback have returned
    // already.
    if (shown) setBusy(false);
}

// Builds the callback that ends a change. Success is announced only for saved limits, since a
// switch shows its own result. The message is set before setBusy(false), because the redraw in
// there is what displays it.
std::function<void(bool)> NotificationSettingsScreen::whenRefreshed(bool limitsSaved) {
    return [this, shown = ui::StillShown(this), limitsSaved](bool refreshed) {
        if (!shown) return;
        // A failed refresh in the background is already recorded by the service.
        if (!refreshed) {
            message_ = texts().notifySettingsFailed();
        } else if (limitsSaved) {
            message_ = texts().notifySettingsLimitsSaved();
        }
        setBusy(false);
    };
}

// The refresh is requested only after the write has finished, so that the service computes its
// alerts from the new settings. `write` runs on another thread and therefore must not touch
// widgets; the callers capture plain values.
void NotificationSettingsScreen::writeAndRefresh(const std::function<void(FinanceRepository&)>& write,
                                                 bool limitsSaved) {
    // Through the writer thread, which commits off this one; the
    // page stays busy until then.
    ui::whenWritten(this, services_.repository.write(write), [this, limitsSaved](QFuture<void> written) {
        const ui::StillShown shown(this);
        try {
            // Rethrows an exception that the write ended with, which takes a failed write to the
            // catch below instead of on to the refresh.
            written.waitForFinished();
            // The page stays busy until the reminders the change leads to are in.
            if (NotificationService* service = services_.notifications) {
                service->requestRefresh(this, whenRefreshed(limitsSaved));
                // Leaves the page busy: from here the callback of whenRefreshed() ends the change.
                return;
            }
            // Without a service there is nothing to recompute, but the limits are written, so the
            // success is still reported.
            if (shown && limitsSaved) message_ = texts().notifySettingsLimitsSaved();
        } catch (const std::exception&) {
            fail();
        }
        if (shown) setBusy(false);
    });
}

void NotificationSettingsScreen::setCategory(const QString& key, bool on) {
    // The click has already flipped the switch, so an ignored change has to be redrawn from the
    // stored value.
    if (busy_) {
        refresh();
        return;
    }
    // The redraw in here shows the stored value again, so the switch takes its new position when
    // the provider reports the written setting.
    setBusy(true);
    writeAndRefresh(
        [key, on](FinanceRepository& ledger) {
            ledger.setSetting(key, on ? QStringLiteral("true") : QStringLiteral("false"));
        },
        false);
}

void NotificationSettingsScreen::saveLimits() {
    if (busy_ || !limitsLoaded_) return;
    // Both checks run before either result is tested, so two wrong fields show their errors
    // together. A failed check leaves before the conversion below, whose parse would throw on
    // malformed text.
    const bool minimumValid = checkField(minimum_, minimumError_);
    const bool capValid = checkField(dailyCap_, dailyCapError_);
    if (!minimumValid || !capValid) return;
    message_.reset();
    setBusy(true);
    // The texts are converted here on the calling thread and captured as strings, so the write
    // does not read the fields. The setBusy() above does not disturb them, as refresh() leaves the
    // fields' text alone.
    writeAndRefresh(
        [minimum = storedAlertLimit(minimum_->text()),
         cap = storedAlertLimit(dailyCap_->text())](FinanceRepository& ledger) {
            ledger.setSetting(notification_keys::personalMinimum, minimum);
            ledger.setSetting(notification_keys::dailySpendingCap, cap);
        },
        true);
}

// Records the failure even when the page is gone. It does not redraw, so callers follow it with
// setBusy(false) to bring the message up.
void NotificationSettingsScreen::fail() {
    recordDiagnosticEvent(services_.eventLog, DiagnosticEventCode::notificationFailed);
    if (ui::StillShown(this)) message_ = texts().notifySettingsFailed();
}

// The one place that changes busy_, which keeps the enabled state of the controls in step with it.
void NotificationSettingsScreen::setBusy(bool busy) {
    busy_ = busy;
    refresh();
}

// Brings the page in line with the stored settings, busy_, message_ and the active language, and
// may be called at any time after construction. It does not touch the text of the limit fields or
// their error labels, so typing in progress survives a redraw.
void NotificationSettingsScreen::refresh() {
    const AppLocalizations& t = texts();
    masterTitle_->setText(t.notifySettingsEnable());
    master_->setAccessibleName(t.notifySettingsEnable());
    masterSubtitle_->setText(t.notifySettingsEnableSubtitle());
    {
        // Holds back the signals setChecked() would emit, so that showing a stored value is not
        // announced as a change.
        const QSignalBlocker blocker(master_);
        master_->setChecked(storedOn(notification_keys::enabled));
    }
    master_->setEnabled(!busy_);
    messageLabel_->setText(message_.value_or(QString()));
    messageLabel_->setVisible(message_.has_value());
    // With notifications off the categories keep their stored choice but
    // cannot be changed, and look it: they show off, since a switch that
    // seems on while nothing is ever sent would mislead.
    const bool masterOn = storedOn(notification_keys::enabled);
    const bool categoriesOpen = !busy_ && masterOn;
    for (std::size_t i = 0; i < categories().size(); ++i) {
        const auto& [key, label] = categories()[i];
        ui::ToggleSwitch* toggle = categorySwitch(key);
        labels_[i]->setText((t.*label)());
        labels_[i]->setEnabled(categoriesOpen);
        toggle->setAccessibleName((t.*label)());
        const QSignalBlocker blocker(toggle);
        // The stored choice is set even while the master switch is off; setHeldOff() covers it
        // only in appearance, so the choice shows again once the master switch is on.
        toggle->setChecked(storedOn(key));
        toggle->setHeldOff(!masterOn);
        toggle->setEnabled(categoriesOpen);
    }
    minimumLabel_->setText(t.notifySettingsMinimum());
    minimum_->setAccessibleName(t.notifySettingsMinimum());
    minimumHint_->setText(t.notifySettingsMinimumHint());
    dailyCapLabel_->setText(t.notifySettingsDailyCap());
    dailyCap_->setAccessibleName(t.notifySettingsDailyCap());
    dailyCapHint_->setText(t.notifySettingsDailyCapHint());
    save_->setText(t.notifySettingsSaveLimits());
    // Unlike the categories, the limits can be saved while the master switch is off.
    save_->setEnabled(!busy_);
    form_->setVisible(limitsLoaded_);
}

void NotificationSettingsScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // refresh() does not translate the errors, so they are checked again here. Only an error
        // on display is redone, so that a language change does not raise one on a field the user
        // has not tried to save.
        if (minimumError_->isVisible()) checkField(minimum_, minimumError_);
        if (dailyCapError_->isVisible()) checkField(dailyCap_, dailyCapError_);
        refresh();
    }
}

}  // namespace fenmor
