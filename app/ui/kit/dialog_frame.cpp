/*
 * Builds a dialog whose column holds a title, an error line, one replaceable body and a row of
 * buttons, and adds a yes/no question on top of it. Clicks become signals, and Enter is routed by
 * what has the focus, ending in a click on the same buttons. Two flags, busy_ and actionEnabled_,
 * decide the state of the buttons, and refreshButtons applies them after a change. The frame never
 * closes itself: whoever shows it reacts to its signals and finishes the route.
 */
#include "ui/kit/dialog_frame.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextEdit>
#include <QVBoxLayout>

#include "ui/kit/kit_style.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/progress_ring.h"

namespace fenmor::ui {

DialogFrame::DialogFrame(const DialogContent& config, QWidget* parent)
    : QFrame(parent), actionLabel_(config.actionLabel) {
    detail::setKey(this, config.objectName, "dialog");
    const KitTheme& theme = KitTheme::current();

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(24, 24, 24, 20);
    layout_->setSpacing(16);

    title_ = new QLabel(config.title, this);
    title_->setObjectName(QStringLiteral("dialog-title"));
    title_->setTextFormat(Qt::PlainText);  // a name the user typed is never markup
    // At the reading start whatever the title's script (a Latin name in an
    // Arabic dialog would otherwise follow its own direction to the left).
    title_->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter |
                         (QGuiApplication::layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    title_->setWordWrap(true);
    QFont titleFont = title_->font();
    titleFont.setPixelSize(22);
    title_->setFont(titleFont);
    title_->setVisible(!config.title.isEmpty());
    layout_->addWidget(title_);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("dialog-error"));
    error_->setWordWrap(true);
    QPalette errorPalette = error_->palette();
    errorPalette.setColor(QPalette::WindowText, theme.error);
    error_->setPalette(errorPalette);
    error_->hide();
    layout_->addWidget(error_);

    auto* buttons = new QHBoxLayout();
    buttons_ = buttons;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    cancel_ = new QPushButton(config.cancelLabel, this);
    detail::setKey(cancel_, config.cancelObjectName, "dialog-cancel");
    detail::styleTextButton(cancel_);
    cancel_->setVisible(!config.cancelLabel.isEmpty());
    action_ = new QPushButton(config.actionLabel, this);
    detail::setKey(action_, config.actionObjectName, "dialog-action");
    detail::styleFilledButton(action_);
    buttons->addWidget(cancel_);
    buttons->addWidget(action_);
    layout_->addLayout(buttons);

    // The ring is a child of the action button, centred by a layout of its own, so it appears in
    // place of the label without moving the row.
    ring_ = new ProgressRing(18, 2.0, action_);
    ring_->setColor(theme.onSurface);
    ring_->hide();
    auto* ringPlace = new QHBoxLayout(action_);
    ringPlace->setContentsMargins(0, 0, 0, 0);
    ringPlace->addWidget(ring_, 0, Qt::AlignCenter);

    connect(cancel_, &QPushButton::clicked, this, [this] {
        // The flags are tested here as well as through the enabled state, because the accessors
        // hand out the buttons and a caller could enable one during a save.
        if (!busy_) emit cancelTriggered();
    });
    connect(action_, &QPushButton::clicked, this, [this] {
        if (!busy_ && actionEnabled_) emit actionTriggered();
    });

    // A shortcut of the dialog and what it holds sees Enter before the
    // focused field does, so a field with a handler of its own does not act
    // a second time.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        enter->setContext(Qt::WidgetWithChildrenShortcut);
        connect(enter, &QShortcut::activated, this, [this, key] { answerEnter(key); });
    }
}

// Decides by focus, in this order: outside the dialog, nothing; a multi-line text or item view
// gets the key; a plain button is clicked; everything else, including no focus at all, goes to the
// action button.
void DialogFrame::answerEnter(int key) {
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus != this && !isAncestorOf(focus)) return;
    if (focus && (qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
                  qobject_cast<QAbstractItemView*>(focus))) {
        // A new line, or the list's own choice.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QStringLiteral("\r"));
        // The shortcut has already consumed the real key press, so the widget gets a made-up one.
        // An event sent directly does not pass through shortcut matching, so it cannot come back
        // here.
        QCoreApplication::sendEvent(focus, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(focus, &release);
        return;
    }
    // A button that stays pressed is one of a choice (a segment of the
    // form), a field like any other: pressing it again would change the
    // choice, or do nothing to a chosen one.
    if (auto* button = qobject_cast<QPushButton*>(focus); button && button != action_ && !button->isCheckable()) {
        if (button->isEnabled() && button->isVisible()) button->click();
        return;
    }
    // QPushButton::click does nothing on a disabled button, so Enter has no effect while busy or
    // while the action is disabled.
    if (action_->isVisible()) action_->click();
}

void DialogFrame::setBody(QWidget* body) {
    // Without this return, setting the current body again would schedule it for deletion and then
    // put it back.
    if (body_ == body) return;
    if (body_) {
        layout_->removeWidget(body_);
        body_->hide();
        // Deletion waits for the event loop, so a handler running inside the old body may replace
        // it.
        body_->deleteLater();
    }
    body_ = body;
    // The place is found from the error line, so the body sits between it and the buttons. Stretch
    // 1 gives it the spare height. A null body just leaves the place empty.
    if (body) layout_->insertWidget(layout_->indexOf(error_) + 1, body, 1);
}

QVBoxLayout* DialogFrame::setBodyColumn(int spacing) {
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    if (spacing >= 0) column->setSpacing(spacing);
    setBody(body);
    return column;
}

QPushButton* DialogFrame::addTextButton(const QString& label, const QString& objectName) {
    auto* button = new QPushButton(label, this);
    button->setObjectName(objectName);
    detail::styleTextButton(button);
    // Each new button goes directly before "Cancel", so several keep the order in which they were
    // added.
    buttons_->insertWidget(buttons_->indexOf(cancel_), button);
    // refreshButtons goes through these plain pointers, so an added button must live as long as
    // the dialog.
    extraButtons_.append(button);
    button->setEnabled(!busy_);
    return button;
}

void DialogFrame::setError(const QString& message) {
    error_->setText(message);
    error_->setVisible(!message.isEmpty());
}

QString DialogFrame::error() const { return error_->text(); }

void DialogFrame::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    // The buttons are brought up to date before the signal, so a listener finds them in their new
    // state. Setting the same value twice emits nothing.
    refreshButtons();
    emit busyChanged(busy_);
}

void DialogFrame::setActionEnabled(bool enabled) {
    // Kept even while busy: after setBusy(true), setActionEnabled(false) and setBusy(false), the
    // action stays disabled.
    actionEnabled_ = enabled;
    refreshButtons();
}

void DialogFrame::refreshButtons() {
    cancel_->setEnabled(!busy_);
    for (QPushButton* extra : extraButtons_) extra->setEnabled(!busy_);
    action_->setEnabled(!busy_ && actionEnabled_);
    if (busy_) {
        // Keep the button's width while the ring stands in for the label.
        action_->setMinimumWidth(action_->sizeHint().width());
        action_->setText(QString());
        ring_->show();
    } else {
        ring_->hide();
        // The label comes from actionLabel_, since the button's own text was emptied while busy.
        action_->setText(actionLabel_);
        action_->setMinimumWidth(0);
    }
}

void DialogFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitTheme::current().surfaceContainerLow);
    painter.drawRoundedRect(QRectF(rect()), 24, 24);
}

Route<bool> showConfirmDialog(Navigator& navigator, const ConfirmQuestion& config,
                              std::function<void(bool confirmed)> onResult) {
    auto* dialog = new DialogFrame(config.dialog);
    if (!config.message.isEmpty()) {
        auto* message = new QLabel(config.message);
        message->setObjectName(QStringLiteral("dialog-message"));
        message->setWordWrap(true);
        dialog->setBody(message);
    }
    auto route = navigator.showDialog<bool>(
        dialog,
        [callback = std::move(onResult)](std::optional<bool> result) {
            // Closing without a result arrives as an empty optional and is reported as false, so
            // the callback cannot tell "Cancel" from a dismissal.
            if (callback) callback(result.value_or(false));
        },
        DialogOptions{.dismissible = config.dismissible});
    // The lambda holds its own copy of the route, and with the dialog as context the connection
    // ends when the dialog is destroyed.
    QObject::connect(dialog, &DialogFrame::actionTriggered, dialog, [route] { route.finish(true); });
    if (config.keyboardOnAction) dialog->actionButton()->setFocus(Qt::OtherFocusReason);
    return route;
}

}  // namespace fenmor::ui
