/*
 * Shows and changes one loan's reminder setting. load reads it into value_; a choice then goes
 * through choose, by way of askCustom's dialog for a custom number, to store, which writes it,
 * asks the notification service to recompute and ends in finish. Two states steer this: an empty
 * value_ means the setting is unread and blocks changes, and busy_ lets one change run at a time.
 * The methods only set these fields and then call refresh, which redraws all the widgets from
 * them. Answers that arrive later check StillShown before they touch the control.
 */
#include "ui/widgets/loan_reminder_control.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/display_text.h"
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
#include "ui/providers/app_providers.h"
#include "ui/widgets/loan_reminder_choices.h"

namespace fenmor {

namespace {

// Asked anew at each use, so texts follow a change of the active language.
const AppLocalizations& texts() { return AppLocalizations::active(); }

QString choiceLabel(const AppLocalizations& t, const QString& value, const std::optional<QString>& stored) {
    if (value == QStringLiteral("none")) return t.loanReminderNone();
    if (value == QStringLiteral("0")) return t.loanReminderOnDue();
    if (value == QStringLiteral("1")) return t.loanReminderOneDay();
    if (value == QStringLiteral("3")) return t.loanReminderThreeDays(DisplayText::count(3));
    if (value == QStringLiteral("7")) return t.loanReminderOneWeek();
    // Only the custom item gets this far. With "14" stored it reads as the custom label, ": " and
    // 14; with "3" stored, a fixed choice, it stays the plain label.
    if (stored && reminderSelection(*stored) == reminderCustomValue) {
        return t.loanReminderCustom() + QStringLiteral(": ") + DisplayText::digits(*stored);
    }
    return t.loanReminderCustom();
}

void colour(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

LoanReminderControl::LoanReminderControl(const AppServices& services, const QString& loanId, QWidget* parent)
    : QWidget(parent), services_(services), loanId_(loanId) {
    setObjectName(QStringLiteral("loan-reminder-control"));
    setProperty("loanId", loanId);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // ownProviders_ is handed over by reference to hold providers made for this control;
    // providers_ is the plain pointer used either way.
    providers_ = AppProviders::findOrOwn(this, services_, ownProviders_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);
    // The label beside the drop-down: the loan sheet is a tight column.
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("loan-reminder-label"));
    row->addWidget(label_);
    box_ = new QComboBox(this);
    box_->setObjectName(QStringLiteral("loan-reminder"));
    // Items are made without text and carry their value as data; refresh writes the texts, and
    // choices are read back from the data, so neither depends on the language.
    for (const QString& value : reminderChoiceValues()) box_->addItem(QString(), value);
    label_->setBuddy(box_);
    row->addWidget(box_, 1);
    column->addLayout(row);
    errorLabel_ = new QLabel(this);
    errorLabel_->setObjectName(QStringLiteral("loan-reminder-error"));
    errorLabel_->setWordWrap(true);
    colour(errorLabel_, ui::KitTheme::current().error);
    column->addWidget(errorLabel_);
    hint_ = new QLabel(this);
    hint_->setObjectName(QStringLiteral("loan-reminder-hint"));
    hint_->setWordWrap(true);
    colour(hint_, ui::KitTheme::current().onSurfaceVariant);
    column->addWidget(hint_);

    // `activated` comes only from the user's choice, not from setCurrentIndex, so refresh cannot
    // start a write.
    connect(box_, &QComboBox::activated, this, [this](int index) { choose(box_->itemData(index).toString()); });
    // The hint depends on the notification switch, so a change of that setting redraws the
    // control.
    connect(&providers_->setting(notification_keys::enabled), &ProviderBase::valueChanged, this,
            &LoanReminderControl::refresh);
    load();
}

// Defined here, where AppProviders is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
LoanReminderControl::~LoanReminderControl() = default;

void LoanReminderControl::load() {
    // Taken before the repository is read and tested after it, before the result is put in a
    // member.
    const ui::StillShown shown(this);
    std::optional<QString> stored;
    try {
        stored = services_.repository->setting(loanReminderKey(loanId_));
    } catch (const std::exception&) {
        // Unread, the drop-down stays disabled: nothing is offered over a value not known.
        refresh();
        return;
    }
    if (!shown) return;
    // A setting never written counts as "none". value_ now holds something, which is what enables
    // the drop-down.
    value_ = stored.value_or(QStringLiteral("none"));
    refresh();
}

void LoanReminderControl::choose(const QString& choice) {
    // The disabled drop-down keeps users out, but choose is public and so tests the state itself.
    if (!value_ || busy_) return;
    if (choice == reminderCustomValue) {
        askCustom();
        return;
    }
    store(choice);
}

void LoanReminderControl::askCustom() {
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    // The drop-down shows the stored choice until the dialog answers.
    refresh();
    // Tested after the refresh, so the drop-down has left "custom" again even when there is no
    // host to show a dialog.
    if (!host) return;
    const AppLocalizations& t = texts();
    auto* dialog = new ui::DialogFrame({.title = t.loanReminderCustom(),
                                        .cancelLabel = t.loanReminderCancel(),
                                        .actionLabel = t.loanReminderSave(),
                                        .objectName = QStringLiteral("loan-reminder-custom")});
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("loan-reminder-days"));
    field->setPlaceholderText(t.loanReminderDaysField());
    field->setAccessibleName(t.loanReminderDaysField());
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    dialog->setBody(field);
    const ui::StillShown shown(this);
    ui::Route<QString> route =
        host->navigator().showDialog<QString>(dialog, [this, shown](std::optional<QString> text) {
            // No text means the dialog closed without an answer: the setting and any message stay
            // as they are.
            if (!text || !shown) return;
            const std::optional<QString> value = customReminderValue(*text);
            // A number out of range, such as 400, writes nothing; the message appears under the
            // drop-down once the dialog has closed.
            if (!value) {
                error_ = texts().loanReminderRangeError(DisplayText::count(kReminderFewestDays),
                                                        DisplayText::count(kReminderMostDays));
                refresh();
                return;
            }
            store(*value);
        });
    // The pointer turns null when the field is deleted, and `done` then does nothing.
    QPointer<QLineEdit> guard(field);
    auto done = [route, guard] {
        if (guard) route.finish(guard->text().trimmed());
    };
    // The action button and the Return key give the same answer. The field is the context of both
    // connections, so they end with it.
    connect(dialog, &ui::DialogFrame::actionTriggered, field, done);
    connect(field, &QLineEdit::returnPressed, field, done);
    field->setFocus();
}

void LoanReminderControl::store(const QString& value) {
    // Tested here as well as in choose, because a dialog's answer arrives later, when another
    // change may be running.
    if (busy_) return;
    busy_ = true;
    // The choice is kept apart from value_ until it succeeds, so after a failure the control still
    // has the former value to show.
    pending_ = value;
    error_.reset();
    refresh();
    // Stored first: a refresh that fails afterwards leaves the choice
    // written. Through the writer thread, which commits off this one (the
    // repository answers with the choice meanwhile); the control stays busy
    // until then.
    ui::whenWritten(this, services_.repository.setSettingAsync(loanReminderKey(loanId_), value),
                    [this, value](QFuture<void> written) {
                        const ui::StillShown shown(this);
                        try {
                            // Called for its exception: a failed write is rethrown here and ends
                            // the change in the catch below.
                            written.waitForFinished();
                            if (NotificationService* service = services_.notifications) {
                                service->requestRefresh(this, [this, shown, value](bool refreshed) {
                                    if (shown) finish(refreshed ? std::optional<QString>(value) : std::nullopt);
                                });
                                // The callback ends the change. Going on to the finish below would
                                // clear busy_ before the reminders are recomputed.
                                return;
                            }
                        } catch (const std::exception&) {
                            if (shown) finish(std::nullopt);
                            return;
                        }
                        // Reached only without a notification service: the write alone completes
                        // the change.
                        if (shown) finish(value);
                    });
}

// Each started change must end here while the control is shown, or busy_ would keep it disabled.
// With none, value_ stays and the drop-down returns to it beside the failure message.
void LoanReminderControl::finish(const std::optional<QString>& stored) {
    if (stored) {
        value_ = *stored;
    } else {
        error_ = texts().loanReminderFailed();
    }
    busy_ = false;
    pending_.reset();
    refresh();
}

// Sets every text and state anew from the fields, so it can be called at any time after the
// widgets are made, also for a change of language.
void LoanReminderControl::refresh() {
    const AppLocalizations& t = texts();
    label_->setText(t.loanReminderLabel());
    box_->setAccessibleName(t.loanReminderLabel());
    const std::optional<QString>& shown = pending_ ? pending_ : value_;
    for (int i = 0; i < box_->count(); ++i) {
        // The texts are set again on each call because the custom item's text holds the stored
        // number.
        box_->setItemText(i, choiceLabel(t, box_->itemData(i).toString(), shown));
    }
    {
        // dropDown() hands the box out; with its signals blocked, listeners do not take this
        // redraw for a change.
        const QSignalBlocker blocker(box_);
        // While nothing has been read, -1 leaves the drop-down without a selection rather than
        // claiming "none".
        box_->setCurrentIndex(shown ? box_->findData(reminderSelection(*shown)) : -1);
    }
    box_->setEnabled(value_.has_value() && !busy_);
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
    const auto& enabled = providers_->setting(notification_keys::enabled).value();
    const std::optional<QString>* stored = enabled.latest();
    // No value of the switch yet counts as off, so the hint shows until one says otherwise.
    const bool on = stored && masterEnabled(*stored);
    hint_->setText(t.loanReminderOffHint());
    hint_->setVisible(!on);
}

void LoanReminderControl::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The texts were set by hand and do not follow a new language by themselves.
    if (event->type() == QEvent::LanguageChange) refresh();
}

}  // namespace fenmor
