#pragma once
// The one dialog of the application: a title, an error line at the top of the
// form, the caller's body, a text button "Cancel" and a filled button naming
// the action. Only the filled button goes on; "Cancel" and dismissing (scrim,
// Escape) close the dialog without a result. Every text comes from the caller.
//
// Show it with Navigator::showDialog<T>, which closes the dialog without a
// result on "Cancel" and keeps it open while it is busy. The filled button only
// emits actionTriggered: the caller validates, may call setBusy(true) while a
// save runs, shows a failure with setError (the dialog stays open with what was
// typed) and finishes the route with a value on success. For a plain yes/no
// question use showConfirmDialog.
//
// Enter (Return or the keypad's Enter) answers the dialog as a desktop
// dialog's default button does, whatever its body holds: on a focused button
// of the dialog it presses that button; in a multi-line text or a list it
// stays theirs; anywhere else (a field, a drop-down, a switch, a segment of a
// choice, the text) it presses the filled button, which does nothing while
// busy or disabled. A field's own Enter handler is therefore never needed.

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>

#include "ui/kit/navigator.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace fenmor::ui {

class ProgressRing;

struct DialogContent {
    QString title{};
    QString cancelLabel{};  // empty: no cancel button
    QString actionLabel{};
    QString objectName{};        // the dialog's key; "dialog" when empty
    QString cancelObjectName{};  // "dialog-cancel" when empty
    QString actionObjectName{};  // "dialog-action" when empty
};

class DialogFrame : public QFrame {
    Q_OBJECT
public:
    explicit DialogFrame(const DialogContent& config, QWidget* parent = nullptr);

    // The form or message between the error line and the buttons; the frame
    // takes ownership and replaces any earlier body.
    void setBody(QWidget* body);
    QWidget* body() const { return body_; }
    // A new empty body laid out as one column, without margins and with
    // `spacing` between its rows (-1: the style's), in place of any earlier
    // body; the column's parentWidget() is the parent of what it holds.
    QVBoxLayout* setBodyColumn(int spacing = -1);

    // The error line at the top of the form; an empty message hides it.
    void setError(const QString& message);
    QString error() const;

    // While busy both buttons are disabled, the action shows a small progress
    // circle instead of its label, and the dialog cannot be dismissed.
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }

    // The filled button's own enabled state (it is disabled while busy anyway).
    void setActionEnabled(bool enabled);

    // Another text button, placed before "Cancel" (a dialog with a third
    // answer); it is disabled while busy like the others and its clicks are
    // the caller's.
    QPushButton* addTextButton(const QString& label, const QString& objectName);

    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* actionButton() const { return action_; }
    QLabel* errorLabel() const { return error_; }

signals:
    void actionTriggered();
    void cancelTriggered();
    void busyChanged(bool busy);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshButtons();
    void answerEnter(int key);

    QVBoxLayout* layout_;
    QLabel* title_;
    QLabel* error_;
    QPointer<QWidget> body_;
    QPushButton* cancel_;
    QPushButton* action_;
    ProgressRing* ring_;
    QHBoxLayout* buttons_ = nullptr;
    QList<QPushButton*> extraButtons_;
    QString actionLabel_;
    bool busy_ = false;
    bool actionEnabled_ = true;
};

struct ConfirmQuestion {
    DialogContent dialog{};
    QString message{};
    bool dismissible = true;
    // The keyboard starts on "Cancel", so that Enter or Space never deletes
    // by accident; a question whose action is what the user just asked for
    // (post this occurrence now) starts on the action, so Enter answers it.
    bool keyboardOnAction = false;
};

// A question with "Cancel" and a filled action: true when the action was
// pressed, false on "Cancel" or when dismissed.
Route<bool> showConfirmDialog(Navigator& navigator, const ConfirmQuestion& config,
                              std::function<void(bool confirmed)> onResult);

}  // namespace fenmor::ui
