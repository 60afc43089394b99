/*
 * Supplies the planning pages with cards that tell a tap from a hold, with form rows, and with the
 * steps of an editor dialog. editorForm creates the dialog and an empty form, fieldBlock fills it,
 * scrollingForm wraps it, and showEditor opens it. saveAndClose then writes and finishes the route
 * with true, which makes showEditor's callback show the saved message. Fields have to be added
 * before scrollingForm is called, because it measures the form.
 */
#include "ui/planning/planning_page_parts.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <algorithm>

#include "frame_services/ui_thread/ui_timer.h"
#include "frame_services/ui_thread/when_done.h"
#include "ui/design.h"
#include "ui/kit/date_picker_sheet.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/focus_marks.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/still_shown.h"
#include "ui/widgets/finance_style.h"
#include "ui/widgets/page_components.h"
#include "ui/widgets/top_feedback.h"

namespace fenmor::planningparts {

namespace {

constexpr int kFormWidth = 440;

const AppLocalizations& texts() { return AppLocalizations::active(); }

}  // namespace

// Visibility depends on whether there is a message, not on its text, so the label takes up no room
// while all is well.
void showError(QLabel* label, const std::optional<QString>& message) {
    label->setText(message.value_or(QString()));
    label->setVisible(message.has_value());
}

QProgressBar* thinLoadingBar(const QString& key, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(key);
    // An empty range makes Qt show a moving busy bar instead of a share of progress.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    return bar;
}

// The timer decides between the two gestures. If it runs out while the button is still down,
// onLongPress is called right then; if the release comes first, the base class reports a click and
// onTap is called. Either callback may be left unset.
PlanningCard::PlanningCard(QWidget* parent) : QAbstractButton(parent), hold_(new ui::UiTimer(this)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    hold_->setInterval(kHold);
    connect(hold_, &ui::UiTimer::timeout, this, [this] {
        held_ = true;
        setDown(false);
        if (onLongPress) onLongPress();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onTap) onTap();
    });
}

// The fixed size is used only while the card has no layout yet.
QSize PlanningCard::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(200, 64); }

QSize PlanningCard::minimumSizeHint() const { return layout() ? layout()->minimumSize() : QSize(0, 64); }

void PlanningCard::mousePressEvent(QMouseEvent* event) {
    // A hold may open something that receives the release instead of this card, leaving the flag
    // set. Clearing it on each press keeps the next tap from being swallowed.
    held_ = false;
    if (event->button() == Qt::LeftButton) hold_->start();
    QAbstractButton::mousePressEvent(event);
}

void PlanningCard::mouseReleaseEvent(QMouseEvent* event) {
    hold_->stop();
    // The release that ends a hold is kept from the base class, which could otherwise count it as
    // a click and call onTap after onLongPress.
    if (held_) {
        held_ = false;
        setDown(false);
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void PlanningCard::contextMenuEvent(QContextMenuEvent* event) {
    // Stopped first, so a hold still being timed cannot call onLongPress a second time for the
    // same gesture.
    hold_->stop();
    event->accept();
    if (onLongPress) onLongPress();
}

void PlanningCard::paintEvent(QPaintEvent*) { paintCard(this, underMouse(), isDown(), ui::FocusMarks::shown(this)); }

void BudgetCard::paintEvent(QPaintEvent*) { paintCard(this, false, false); }

QComboBox* choiceBox(const QString& key, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(key);
    // The width follows a fixed count of characters, so a long choice does not widen the form.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(12);
    return box;
}

// Signals are blocked while the box is refilled, so listeners do not take the clearing and the new
// index for a choice by the user. Items are added in list order, so an index into the list is also
// one into the box.
void fillChoices(QComboBox* box, const QList<EditorChoice>& choices, const std::optional<QString>& value) {
    const QSignalBlocker block(box);
    box->clear();
    for (const EditorChoice& choice : choices) box->addItem(choice.label);
    box->setCurrentIndex(choiceIndex(choices, value));
}

// Stacks caption, field and error in a holder of their own and returns the inner column, so a
// caller can add more below the field. Through block the caller gets the holder, for instance to
// hide the row as a whole. Both error and block may be null.
QVBoxLayout* fieldBlock(QVBoxLayout* form, const QString& caption, QWidget* field, QLabel* error, QWidget* parent,
                        QWidget** block) {
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* label = new QLabel(caption, holder);
    label->setBuddy(field);
    column->addWidget(label);
    field->setParent(holder);
    column->addWidget(field);
    if (error) {
        error->setParent(holder);
        error->hide();
        column->addWidget(error);
    }
    form->addWidget(holder);
    if (block) *block = holder;
    return column;
}

QPushButton* pickerRow(const QString& key, QWidget* parent) {
    auto* row = new QPushButton(parent);
    row->setObjectName(key);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setStyleSheet(QStringLiteral("text-align: left; padding: 6px 0px;"));
    return row;
}

QWidget* scrollingForm(QWidget* form) {
    // The form lies on the dialog's own surface.
    form->setObjectName(QStringLiteral("planning-form-content"));
    QScrollArea* scroll = scrollingBody(form, QStringLiteral("planning-form"), ScrollBackground::own);
    // Named so that the style rule below can pick out just these three widgets; the fields inside
    // keep their own backgrounds.
    scroll->viewport()->setObjectName(QStringLiteral("planning-form-viewport"));
    scroll->setStyleSheet(
        QStringLiteral("#planning-form, #planning-form-viewport, #planning-form-content { background: transparent; }"));
    scroll->setFixedWidth(kFormWidth);
    // A form 380 high gets a minimum of 380 and needs no scrolling at that size; one 900 high gets
    // 520 and scrolls.
    scroll->setMinimumHeight(std::min(form->sizeHint().height(), 520));
    return scroll;
}

QLabel* emptyLine(const QString& key, const QString& text, QWidget* parent) {
    QLabel* line = mutedLabel(text, parent, key);
    line->setWordWrap(true);
    line->setContentsMargins(0, 8, 0, 16);
    ui::alignToReadingStart(line);
    return line;
}

// Both buttons are named after the key: "x" gives "x-cancel" and "x-save". The form is not yet
// placed in the dialog.
EditorForm editorForm(const QString& title, const QString& key) {
    const AppLocalizations& t = texts();
    EditorForm editor;
    editor.dialog = new ui::DialogFrame({.title = title,
                                         .cancelLabel = t.planningCancel(),
                                         .actionLabel = t.save(),
                                         .objectName = key,
                                         .cancelObjectName = key + QStringLiteral("-cancel"),
                                         .actionObjectName = key + QStringLiteral("-save")});
    editor.form = new QWidget;
    editor.fields = new QVBoxLayout(editor.form);
    editor.fields->setContentsMargins(0, 0, 8, 0);
    editor.fields->setSpacing(12);
    return editor;
}

ui::Route<bool> showEditor(ui::OverlayHost* host, ui::DialogFrame* dialog, QWidget* page) {
    const ui::StillShown shown(page);
    return host->navigator().showDialog<bool>(dialog, [page, shown](std::optional<bool> saved) {
        // A dialog closed without a result gives no value, so nothing is shown. The page is used
        // only after the check that it is still there.
        if (saved && *saved && shown) showSavedFeedback(page, texts());
    });
}

// The frame must exist on entry. It is checked again afterwards, since the dialog can disappear
// while the write is under way. A failure leaves it open with the message, so the input is not
// lost.
void saveAndClose(const ui::Route<bool>& route, const QPointer<ui::DialogFrame>& frame, UiLedger repository,
                  std::function<void(FinanceRepository&)> save) {
    frame->setError({});
    frame->setBusy(true);
    // Through the writer thread, which commits off this one; the
    // dialog stays busy until then.
    ui::whenWritten(frame.data(), repository.write(std::move(save)), [route, frame](QFuture<void> written) {
        try {
            written.waitForFinished();
        } catch (...) {
            const auto failure = std::current_exception();
            if (frame) {
                frame->setBusy(false);
                frame->setError(localizedUiError(texts(), failure));
            }
            return;
        }
        if (frame) frame->setBusy(false);
        // Finished even if the frame is gone; true is the value showEditor's callback takes as
        // saved.
        route.finish(true);
    });
}

ui::Route<UtcTime> pickDay(ui::OverlayHost& host, const Clock& clock, const QString& title, UtcTime initial,
                           const QString& key, QWidget* opener, std::function<void(UtcTime)> onPicked) {
    const AppLocalizations& t = texts();
    return ui::showDatePicker(
        host.navigator(), clock,
        {.title = title,
         .cancelLabel = t.planningCancel(),
         .confirmLabel = t.planningPickConfirm(),
         .initial = initial,
         .objectName = key},
        [onPicked = std::move(onPicked), opener = QPointer<QWidget>(opener)](std::optional<UtcTime> day) {
            // No day means the picker was dismissed, and onPicked is not called.
            if (!day) return;
            onPicked(*day);
            // Climbs from the opener to the nearest enclosing dialog and moves the focus to its
            // action button, but only if the opener still has it. If onPicked has moved the focus
            // or destroyed the opener, nothing happens.
            for (QWidget* w = opener; w; w = w->parentWidget()) {
                if (auto* dialog = qobject_cast<ui::DialogFrame*>(w)) {
                    if (opener->hasFocus()) dialog->actionButton()->setFocus(Qt::OtherFocusReason);
                    break;
                }
            }
        });
}

}  // namespace fenmor::planningparts
