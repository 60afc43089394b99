/*
 * Shows the settings tile that starts a reset and answers the flow's questions with real dialogs.
 * A tap creates a fresh DialogPrompts and hands it to the flow, which then calls it step by step;
 * each dialog is shown through the window's navigator, and the route returned is what its buttons
 * finish. The flow belongs to the page rather than to the tile, so a tile built again during a run
 * finds the same flow and its busy state. The dialog callbacks outlive the functions that set them
 * up, so they share state through shared pointers and guard the dialog with QPointer.
 */
#include "ui/settings/financial_reset_tile.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/display_text.h"
#include "frame_services/sync/sync_controller.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "ui/kit/date_picker_sheet.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/focus_marks.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/pin_field.h"
#include "ui/kit/progress_ring.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/still_shown.h"
#include "ui/lock/security_settings_screen.h"
#include "ui/providers/app_providers.h"
#include "ui/settings/financial_reset_flow.h"
#include "ui/widgets/page_components.h"

namespace fenmor {

namespace {

const AppLocalizations& texts() { return AppLocalizations::active(); }

// The object name under which flowOf() finds a page's flow again; a flow without it would not be
// found and a second one would be made.
const char* const kFlowName = "financial-reset-flow";
// The "From date to date" dialog's width on a window wide enough for it.
constexpr int kRangeDialogWidth = 440;

// The filled button of a destructive answer: the error colour with its
// on-error text.
void styleDangerButton(QPushButton* button) {
    // The colours are written into the sheet when the button is made and do not follow a later
    // theme change.
    const ui::KitTheme& theme = ui::KitTheme::current();
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: none;"
                                         " border-radius: 14px; min-height: 48px; padding: 0px 24px; }"
                                         "QPushButton:disabled { background-color: %3; }")
                              .arg(theme.error.name(), theme.onError.name(), theme.errorContainer.name()));
}

QLabel* wrapped(const QString& text, const QString& objectName, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    // Plain text keeps characters such as "<" in a message from being read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A text that scrolls when the window is too low for it.
QScrollArea* scrolling(QWidget* content, QWidget* parent) {
    QScrollArea* area = scrollingBody(content, QString(), ScrollBackground::none, parent);
    // Tall enough for the whole text at the narrowest content width a dialog
    // gets; a longer text (or a low window) scrolls.
    constexpr int kNarrowestText = 250;
    // Polishing applies the style sheet's fonts and paddings now. Measured before that, the text
    // could get a height that no longer fits once it is shown.
    content->ensurePolished();
    for (QWidget* child : content->findChildren<QWidget*>()) child->ensurePolished();
    const int needed = content->layout() ? content->layout()->heightForWidth(kNarrowestText) : -1;
    // A measured height of 180 gives a minimum of 184, and 500 gives 320, where scrolling takes
    // over. Without a usable height for the width, the size hint is used under the same limit.
    area->setMinimumHeight(std::min(needed > 0 ? needed + 4 : content->sizeHint().height(), 320));
    return area;
}

QWidget* scrollingText(const QString& text, QWidget* parent) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    QLabel* message = wrapped(text, QStringLiteral("dialog-message"), box);
    // A letter's ink may stand out of its line (an Arabic alif with hamza
    // ending the line at the left): a few pixels each side keep it from the
    // label's edge, where it was cut.
    message->setContentsMargins(3, 0, 3, 0);
    column->addWidget(message);
    // Takes up the spare height, so a short message stays at the top of the area.
    column->addStretch(1);
    return scrolling(box, parent);
}

// The PIN (or biometric) check before anything is deleted; it names what
// is about to go, everything or one period.
void showVerification(ui::Navigator& navigator, const SecurityService& security, FinancialDeletion work,
                      FinancialResetPrompts::Answer<bool> answer) {
    const AppLocalizations& t = texts();
    // One dialog serves both deletions; this flag selects the title, the button label and the
    // explanation, while the check itself is the same.
    const bool all = work == FinancialDeletion::all;
    const QString action = all ? t.resetDeleteAction() : t.rangeDeleteAction();
    auto* dialog = new ui::DialogFrame({.title = action,
                                        .cancelLabel = t.resetCancel(),
                                        .actionLabel = action,
                                        .objectName = QStringLiteral("reset-verification-dialog"),
                                        .actionObjectName = QStringLiteral("reset-verification-delete")});
    styleDangerButton(dialog->actionButton());
    // The model takes its own copy of the service, so the reference passed in need not outlive
    // this call. As a child of the dialog it goes with it, and a check still pending then has no
    // receiver.
    auto* model = new ResetVerificationModel(security, dialog);
    QVBoxLayout* column = dialog->setBodyColumn(8);
    QWidget* body = column->parentWidget();
    column->addWidget(
        wrapped(all ? t.resetVerifyText() : t.rangeVerifyText(), QStringLiteral("reset-verification-text"), body));
    QLabel* label = wrapped(t.resetPin(), QStringLiteral("reset-verification-label"), body);
    column->addWidget(label);
    auto* field = new ui::PinField(body);
    field->setObjectName(QStringLiteral("reset-verification"));
    field->setAccessibleName(t.resetPin());
    // Digits read left to right in both languages.
    field->setLayoutDirection(Qt::LeftToRight);
    // Ties the label to the field, so the label names it for assistive tools and a mnemonic in the
    // label would focus it.
    label->setBuddy(field);
    column->addWidget(field);
    auto* error = wrapped(QString(), QStringLiteral("reset-verification-error"), body);
    QPalette errorPalette = error->palette();
    errorPalette.setColor(QPalette::WindowText, ui::KitTheme::current().error);
    error->setPalette(errorPalette);
    error->hide();
    column->addWidget(error);
    auto* biometrics =
        new QPushButton(ui::IconFont::icon(QStringLiteral("fingerprint")), t.resetConfirmBiometrics(), body);
    biometrics->setObjectName(QStringLiteral("reset-biometrics"));
    biometrics->setProperty("fenmorButton", QStringLiteral("outlined"));
    // Hidden until load() reports that biometrics are on; refresh then shows it.
    biometrics->hide();
    column->addWidget(biometrics);

    // The answer belongs to the route from here on: the handlers below finish it with true or
    // false, and a dismissal reaches the flow as an empty answer.
    auto route = navigator.showDialog<bool>(dialog, std::move(answer));
    QPointer<ui::DialogFrame> frame(dialog);
    // Redraws the whole state from the model on each changed(), so the model's signals need not
    // say what changed. The guard covers a dialog that has already gone.
    auto refresh = [frame, model, field, error, biometrics] {
        if (!frame) return;
        const bool busy = model->isVerifying();
        frame->setBusy(busy);  // also keeps the dialog from being dismissed
        field->setEnabled(!busy);
        biometrics->setVisible(model->biometrics());
        biometrics->setEnabled(!busy);
        error->setText(model->error());
        error->setVisible(!model->error().isEmpty());
        // Disabling the field during a check takes its focus away. Giving it back lets the user
        // type again at once after a wrong PIN.
        if (!busy && field->isVisible()) field->setFocus();
    };
    QObject::connect(model, &ResetVerificationModel::changed, dialog, refresh);
    // Route is captured by value because the local variable is gone by the time the signal comes.
    QObject::connect(model, &ResetVerificationModel::verified, dialog, [route] { route.finish(true); });
    QObject::connect(dialog, &ui::DialogFrame::cancelTriggered, dialog, [route] { route.finish(false); });
    QObject::connect(dialog, &ui::DialogFrame::actionTriggered, dialog,
                     [model, field] { model->checkPin(field->text()); });
    // Enter does the same as the delete button. If both arrive for one entry, the model ignores
    // the second while the first check runs.
    QObject::connect(field, &QLineEdit::returnPressed, dialog, [model, field] { model->checkPin(field->text()); });
    QObject::connect(biometrics, &QPushButton::clicked, dialog, [model] { model->checkBiometrics(); });
    // Called after the connections, so the changed() that carries the biometric switch reaches
    // refresh.
    model->load();
    field->setFocus();
}

// The date dialog: the first and the last day of the period. "Continue"
// hands the period on at once and leaves the dialog up and busy (its button a
// progress ring, nothing dismisses it) until the returned route is finished;
// "Cancel" or a dismissal answers none.
ui::Route<ui::DayRange> showRangePicker(ui::Navigator& navigator, const Clock& clock,
                                        FinancialResetPrompts::Answer<ui::DayRange> answer) {
    const AppLocalizations& t = texts();
    auto* dialog = new ui::DialogFrame({.title = t.resetFromDateToDate(),
                                        .cancelLabel = t.resetCancel(),
                                        .actionLabel = t.resetContinue(),
                                        .objectName = QStringLiteral("range-date-dialog"),
                                        .actionObjectName = QStringLiteral("range-continue")});
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(wrapped(t.rangeIntro(), QStringLiteral("range-intro"), box));
    // The buttons start without text; the first refresh() writes their labels along with the
    // chosen day.
    auto dayButton = [box, column](const QString& objectName, const QString& icon) {
        auto* button = new QPushButton(ui::IconFont::icon(icon), QString(), box);
        button->setObjectName(objectName);
        button->setProperty("fenmorButton", QStringLiteral("outlined"));
        column->addWidget(button);
        return button;
    };
    QPushButton* fromButton = dayButton(QStringLiteral("range-from-date"), QStringLiteral("calendar_today"));
    QPushButton* toButton = dayButton(QStringLiteral("range-to-date"), QStringLiteral("event_available"));
    // Said once under both buttons while a day is missing, rather than on each.
    QLabel* missing = wrapped(t.rangeSelectDates(), QStringLiteral("range-select-dates"), box);
    column->addWidget(missing);
    column->addStretch(1);
    // Asks for the dialog's full width; a narrow window still narrows it.
    column->addSpacerItem(new QSpacerItem(kRangeDialogWidth, 0, QSizePolicy::Preferred, QSizePolicy::Fixed));
    dialog->setBody(scrolling(box, dialog));

    // Shared by the handlers below, which read and change the chosen days long after this function
    // has returned.
    auto state = std::make_shared<RangePickerState>();
    QPointer<ui::DialogFrame> frame(dialog);
    auto refresh = [frame, state, fromButton, toButton, missing] {
        if (!frame) return;
        const AppLocalizations& t = texts();
        // Captures the texts by reference, which is fine because it is called only within this
        // refresh.
        auto dayText = [&t](const std::optional<QDate>& day) {
            return day ? DisplayText::date(LocalCalendar::startOfDay(*day)) : t.rangeDayNotChosen();
        };
        fromButton->setText(t.rangeFromDate() + QStringLiteral(": ") + dayText(state->first));
        toButton->setText(t.rangeToDate() + QStringLiteral(": ") + dayText(state->last));
        // This hint concerns missing days only. With the 10th as first day and the 5th as last, it
        // is hidden while the button below stays disabled.
        missing->setVisible(!state->first || !state->last);
        frame->setActionEnabled(state->canContinue());
    };
    // Sets the labels and disables "Continue" before the dialog is first shown.
    refresh();
    // Records that the period has been handed on. Both the button handler and the closing callback
    // need it, hence the shared pointer.
    auto chosen = std::make_shared<bool>(false);
    // The answer can be given from two places, the button or the closing of the dialog, so both
    // hold the same function and the flag decides which one calls it.
    auto answered = std::make_shared<FinancialResetPrompts::Answer<ui::DayRange>>(std::move(answer));
    // A chosen period was answered already: its dialog closing then says nothing.
    auto closed = [chosen, answered](std::optional<ui::DayRange>) {
        if (!*chosen) (*answered)(std::nullopt);
    };
    auto route = navigator.showDialog<ui::DayRange>(dialog, closed, {.maxWidth = kRangeDialogWidth});
    // The navigator and the clock are captured by reference, so both must outlive the dialog.
    auto pick = [&navigator, &clock, frame, state, refresh](bool last) {
        const AppLocalizations& t = texts();
        const QDate today = LocalCalendar::dateOf(clock.now());
        // With 3 May as the first day and no last day yet, the second calendar opens on 3 May;
        // with neither chosen, both open on today.
        const QDate start = last ? state->lastStart(today) : state->firstStart(today);
        ui::showDatePicker(navigator, clock,
                           {.title = last ? t.rangeToDate() : t.rangeFromDate(),
                            .cancelLabel = t.resetCancel(),
                            .confirmLabel = t.rangePickDay(),
                            .initial = LocalCalendar::startOfDay(start),
                            .dayText = [](QDate day) { return DisplayText::date(LocalCalendar::startOfDay(day)); },
                            .objectName = QStringLiteral("range-day-picker")},
                           [frame, state, refresh, last](std::optional<UtcTime> picked) {
                               // A cancelled calendar keeps the earlier day, and a closed dialog
                               // has nothing left to update. The conditional below yields the
                               // member itself, so the assignment writes to the day that was asked
                               // for.
                               if (!frame || !picked) return;
                               (last ? state->last : state->first) = LocalCalendar::dateOf(*picked);
                               refresh();
                           });
    };
    QObject::connect(fromButton, &QPushButton::clicked, dialog, [pick] { pick(false); });
    QObject::connect(toButton, &QPushButton::clicked, dialog, [pick] { pick(true); });
    QObject::connect(dialog, &ui::DialogFrame::actionTriggered, dialog,
                     [frame, state, chosen, answered, fromButton, toButton] {
                         const std::optional<ui::DayRange> range = state->range();
                         // Accepts a complete period once. The flag is set before the answer is
                         // given, because the answer may lead to this dialog being closed, and
                         // that closing must not send a second, empty answer.
                         if (!range || *chosen || !frame) return;
                         *chosen = true;
                         frame->setBusy(true);
                         // setBusy() acts on the frame; the day buttons sit in the body and are
                         // disabled here, so the period cannot change while it is being read.
                         fromButton->setEnabled(false);
                         toButton->setEnabled(false);
                         (*answered)(*range);
                     });
    // The caller keeps the route, since closing the dialog after a chosen period is the caller's
    // task.
    return route;
}

// The dialogs of one run, over the window that holds the page.
class DialogPrompts final : public FinancialResetPrompts {
public:
    // The clock is kept by reference, so its owner has to outlive these prompts.
    DialogPrompts(QWidget* page, FinancialResetTile::OnBackup onBackup, const Clock& clock)
        : page_(page), shown_(page), onBackup_(std::move(onBackup)), clock_(clock) {}

    // Both parts are needed: the page must still count as shown, and its window must have an
    // overlay, because navigator() uses the host without checking it.
    bool stillShown() const override { return bool(shown_) && host() != nullptr; }

    void askToSetPin(Answer<bool> answer) override {
        const AppLocalizations& t = texts();
        ui::showConfirmDialog(navigator(),
                              {.dialog = {.title = t.resetTitle(),
                                          .cancelLabel = t.resetCancel(),
                                          .actionLabel = t.resetSetPin(),
                                          .objectName = QStringLiteral("reset-needs-pin-dialog")},
                               .message = t.resetNeedsPin()},
                              [answer](bool setPin) { answer(setPin); });
    }

    void openSecuritySettings(std::function<void()> left) override {
        // The page's result is ignored; leaving it in whatever way runs the callback.
        navigator().pushPage<int>(new SecuritySettingsScreen(),
                                  {.title = texts().security(), .objectName = QStringLiteral("security-settings-page")},
                                  [left](std::optional<int>) { left(); });
    }

    void chooseScope(Answer<QString> answer) override {
        const AppLocalizations& t = texts();
        auto* dialog =
            new ui::DialogFrame({.title = t.resetChooseTitle(), .objectName = QStringLiteral("reset-scope-dialog")});
        // The two options are the answers here, so the frame's own action button has no role.
        dialog->actionButton()->hide();
        QVBoxLayout* column = dialog->setBodyColumn(4);
        QWidget* body = column->parentWidget();
        auto option = [body, column](const QString& label, const QString& objectName) {
            auto* button = new QPushButton(label, body);
            button->setObjectName(objectName);
            button->setProperty("fenmorButton", QStringLiteral("text"));
            column->addWidget(button);
            return button;
        };
        QPushButton* all = option(t.resetAllHistory(), QStringLiteral("delete-entire-period"));
        QPushButton* range = option(t.resetFromDateToDate(), QStringLiteral("delete-date-range"));
        // The dialog is shown first because the click handlers need the route it returns.
        auto route = navigator().showDialog<QString>(dialog, std::move(answer));
        QObject::connect(all, &QPushButton::clicked, dialog, [route] { route.finish(kResetScopeAll); });
        QObject::connect(range, &QPushButton::clicked, dialog, [route] { route.finish(kResetScopeRange); });
    }

    void warn(const QString& text, Answer<bool> answer) override {
        const AppLocalizations& t = texts();
        auto* dialog = new ui::DialogFrame({.title = t.resetTitle(),
                                            .cancelLabel = t.resetCancel(),
                                            .actionLabel = t.resetContinue(),
                                            .objectName = QStringLiteral("reset-warning-dialog")});
        QVBoxLayout* column = dialog->setBodyColumn();
        QWidget* body = column->parentWidget();
        auto* icon = new QLabel(body);
        icon->setObjectName(QStringLiteral("reset-warning-icon"));
        // Drawn at the dialog's pixel ratio, so the icon is sharp on a scaled display.
        icon->setPixmap(ui::IconFont::pixmap(QStringLiteral("warning"), 32, ui::KitTheme::current().error,
                                             dialog->devicePixelRatioF()));
        column->addWidget(icon, 0, Qt::AlignHCenter);
        column->addWidget(scrollingText(text, body));
        auto route = navigator().showDialog<bool>(dialog, std::move(answer));
        QObject::connect(dialog, &ui::DialogFrame::actionTriggered, dialog, [route] { route.finish(true); });
        QObject::connect(dialog, &ui::DialogFrame::cancelTriggered, dialog, [route] { route.finish(false); });
    }

    void confirmReset(Answer<QString> answer) override {
        const AppLocalizations& t = texts();
        auto* dialog = new ui::DialogFrame({.title = t.resetTitle(),
                                            .cancelLabel = t.resetCancel(),
                                            .actionLabel = t.resetDeleteAction(),
                                            .objectName = QStringLiteral("reset-confirm-dialog"),
                                            .actionObjectName = QStringLiteral("reset-confirm-delete")});
        styleDangerButton(dialog->actionButton());
        QPushButton* backup = dialog->addTextButton(t.resetBackupFirst(), QStringLiteral("reset-confirm-backup"));
        dialog->setBody(scrollingText(t.resetAreYouSure(), dialog));
        auto route = navigator().showDialog<QString>(dialog, std::move(answer));
        // Backup and delete are the two endings that carry a value; the flow treats an empty
        // answer as a cancelled reset.
        QObject::connect(backup, &QPushButton::clicked, dialog, [route] { route.finish(kResetChoiceBackup); });
        QObject::connect(dialog, &ui::DialogFrame::actionTriggered, dialog,
                         [route] { route.finish(kResetChoiceDelete); });
    }

    void backUp(std::function<void(bool)> done) override {
        // Without a backup handler the answer is false, the same as a backup that was not saved,
        // and the flow ends the run.
        if (!onBackup_) {
            done(false);
            return;
        }
        onBackup_(std::move(done));
    }

    void verify(const SecurityService& security, FinancialDeletion work, Answer<bool> answer) override {
        showVerification(navigator(), security, work, std::move(answer));
    }

    void showProgress(FinancialDeletion work, std::function<void()> painted) override {
        const AppLocalizations& t = texts();
        auto* dialog = new ui::DialogFrame(
            {.title = work == FinancialDeletion::all ? t.resetTitle() : t.resetFromDateToDate(),
             .objectName = work == FinancialDeletion::all ? QStringLiteral("reset-progress-dialog")
                                                          : QStringLiteral("range-progress-dialog")});
        // While the work runs there is nothing to press, so the dialog offers no button.
        dialog->actionButton()->hide();
        auto* body = new QWidget(dialog);
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 8, 0, 8);
        column->setSpacing(16);
        auto* ring = new ui::ProgressRing(36, 3.0, body);
        ring->setObjectName(QStringLiteral("reset-progress-ring"));
        column->addWidget(ring, 0, Qt::AlignHCenter);
        // A period deletion shows the ring under its title alone; the line of text belongs to the
        // full erase.
        if (work == FinancialDeletion::all) {
            auto* label = wrapped(t.resetDeleting(), QStringLiteral("reset-progress-text"), body);
            label->setAlignment(Qt::AlignCenter);
            column->addWidget(label);
        }
        dialog->setBody(body);
        // No answer function is given, since the flow learns of the end from the work itself. The
        // route is kept for closeProgress().
        progress_ = navigator().showDialog<bool>(dialog, {}, {.dismissible = false});
        // The dialog is painted before the work starts; the work then runs on
        // a worker and the window keeps painting meanwhile.
        QPointer<ui::DialogFrame> frame(dialog);
        // The zero timer lets the event loop show the dialog first. With the dialog as context,
        // the callback is dropped if the dialog is destroyed before it fires, and the deletion is
        // then not started.
        QTimer::singleShot(0, dialog, [frame, painted = std::move(painted)] {
            // repaint() draws at once, whereas update() would only queue a paint that might come
            // after the work has begun.
            if (frame && frame->isVisible()) frame->repaint();
            painted();
        });
    }

    // The value has no meaning, as showProgress() passed no answer function to receive it.
    void closeProgress() override { progress_.finish(true); }

    void snack(const QString& message) override {
        // Looks the host up again and drops the message if the page or its overlay has gone.
        if (ui::OverlayHost* h = host()) h->snackBars().show({.message = message});
    }

    void pickRange(Answer<ui::DayRange> answer) override {
        // The route is stored before a period can be chosen, since the choice comes from a later
        // click; closeRangePicker() relies on that.
        picker_ = showRangePicker(navigator(), clock_, std::move(answer));
    }

    // Needs no page: the dialog lives on the window's overlay.
    void closeRangePicker() override { picker_.dismiss(); }

    void confirmRange(const QString& text, Answer<bool> answer) override {
        const AppLocalizations& t = texts();
        auto* dialog = new ui::DialogFrame({.title = t.resetFromDateToDate(),
                                            .cancelLabel = t.resetCancel(),
                                            .actionLabel = t.resetContinue(),
                                            .objectName = QStringLiteral("range-confirm-dialog")});
        dialog->setBody(scrollingText(text, dialog));
        auto route = navigator().showDialog<bool>(dialog, std::move(answer));
        QObject::connect(dialog, &ui::DialogFrame::actionTriggered, dialog, [route] { route.finish(true); });
        QObject::connect(dialog, &ui::DialogFrame::cancelTriggered, dialog, [route] { route.finish(false); });
    }

    void message(const QString& text, std::function<void()> closed) override {
        const AppLocalizations& t = texts();
        auto* dialog = new ui::DialogFrame({.title = t.resetFromDateToDate(),
                                            .actionLabel = t.rangeDone(),
                                            .objectName = QStringLiteral("range-message-dialog"),
                                            .actionObjectName = QStringLiteral("range-message-done")});
        dialog->setBody(scrollingText(text, dialog));
        // The callback ignores the value, so pressing "Done" and dismissing the message both let
        // the flow go on to its end.
        auto route = navigator().showDialog<bool>(dialog, [closed](std::optional<bool>) { closed(); });
        QObject::connect(dialog, &ui::DialogFrame::actionTriggered, dialog, [route] { route.finish(true); });
    }

private:
    // The guarded page pointer turns null when the page is destroyed, which makes the host null
    // too.
    ui::OverlayHost* host() const { return page_ ? ui::OverlayHost::of(page_) : nullptr; }
    // Only called while still shown, so the host exists.
    ui::Navigator& navigator() const { return host()->navigator(); }

    QPointer<QWidget> page_;
    ui::StillShown shown_;
    FinancialResetTile::OnBackup onBackup_;
    // Sets the day the calendars open on when none is chosen yet.
    const Clock& clock_;
    // Filled by showProgress() and finished by closeProgress(), so the flow has to call them in
    // that order.
    ui::Route<bool> progress_;
    ui::Route<ui::DayRange> picker_;
};

}  // namespace

FinancialResetTile::FinancialResetTile(QWidget* page, OnBackup onBackup, QWidget* parent,
                                       std::function<SecurityService()> security)
    : QAbstractButton(parent), page_(page), onBackup_(std::move(onBackup)) {
    // The texts and colours are read once, here; a change of language or theme needs a new tile to
    // show.
    const AppLocalizations& t = texts();
    setObjectName(QStringLiteral("reset-financial-data"));
    setText(t.resetTitle());
    setAccessibleName(t.resetTitle());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    const QColor error = ui::KitTheme::current().error;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(16);
    auto* icon = new QLabel(this);
    icon->setPixmap(ui::IconFont::pixmap(QStringLiteral("delete_forever"), 24, error, devicePixelRatioF()));
    icon->setFixedSize(24, 24);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* title = new QLabel(t.resetTitle(), this);
    title->setObjectName(QStringLiteral("settings-tile-title"));
    // The style sheet, not the palette: the application's sheet sets label colours.
    QColor faded = error;
    faded.setAlphaF(0.38);
    // The faded colour is written with its alpha: the plain name() leaves alpha out, and the
    // disabled title would look the same as the enabled one.
    title->setStyleSheet(QStringLiteral("QLabel { color: %1; } QLabel:disabled { color: %2; }")
                             .arg(error.name(), faded.name(QColor::HexArgb)));
    row->addWidget(title, 1);

    flow_ = flowOf(page, std::move(security));
    if (flow_) {
        // The flow found may be in the middle of a run started from an earlier tile, so its
        // present state is read before its changes are followed.
        setEnabled(!flow_->isBusy());
        // The tile is the receiver, so the connection ends with it although the flow lives on with
        // the page.
        connect(flow_, &FinancialResetFlow::busyChanged, this, [this](bool busy) { setEnabled(!busy); });
    } else {
        // With no page or no repository there is nothing to erase, and the tile stays disabled.
        setEnabled(false);
    }
    connect(this, &QAbstractButton::clicked, this, &FinancialResetTile::begin);
}

FinancialResetFlow* FinancialResetTile::flowOf(QWidget* page, std::function<SecurityService()> security) {
    if (!page) return nullptr;
    // The search covers direct children only, so a flow that belongs to a page nested inside this
    // one is not picked up. When a flow is found, the factory passed in is not used.
    if (auto* existing = page->findChild<FinancialResetFlow*>(QLatin1String(kFlowName), Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    AppProviders* providers = AppProviders::find(page);
    // A missing provider gives an empty ledger, so the one check below covers both cases.
    UiLedger repository = providers ? providers->findRepository() : UiLedger();
    if (!repository) return nullptr;
    // The page is the parent, so the flow survives a rebuilt tile and ends with the page.
    auto* flow = new FinancialResetFlow(repository, providers->eventLog(), std::move(security), page);
    flow->setObjectName(QLatin1String(kFlowName));
    // Without a sync controller the flow keeps its null service and counts no trusted devices.
    if (SyncController* sync = providers->findSyncController()) flow->setSyncService(sync->service());
    return flow;
}

void FinancialResetTile::begin() {
    // Checked again at the tap itself, although the tile is disabled while busy.
    if (!flow_ || flow_->isBusy() || !page_) return;
    AppProviders* providers = AppProviders::find(page_);
    // Looked up anew for each run instead of kept, because the run needs the repository's clock;
    // if the repository is no longer there, no run is started.
    UiLedger repository = providers ? providers->findRepository() : UiLedger();
    if (!repository) return;
    flow_->start(std::make_shared<DialogPrompts>(page_, onBackup_, repository->clock()));
}

// A row hint of 40 pixels is raised to 56, while one of 70 stays. The width is left as the layout
// gives it.
QSize FinancialResetTile::sizeHint() const { return layout()->sizeHint().expandedTo(QSize(0, 56)); }

void FinancialResetTile::paintEvent(QPaintEvent*) {
    // Only the wash is painted here, as the icon and title are child labels that draw themselves
    // on top. A disabled tile gets none, and neither does one without hover or a visible focus
    // mark.
    if (!isEnabled() || (!underMouse() && !ui::FocusMarks::shown(this))) return;
    QPainter painter(this);
    QColor wash = palette().color(QPalette::WindowText);
    // Focus wins over hover: a tile with both gets the stronger 0.12, not the sum of the two.
    wash.setAlphaF(ui::FocusMarks::shown(this) ? 0.12 : 0.08);
    painter.fillRect(rect(), wash);
}

void FinancialResetTile::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    // The wash depends on underMouse(), so entering has to ask for a repaint; leaving does the
    // same to remove it.
    update();
}

void FinancialResetTile::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    update();
}

}  // namespace fenmor
