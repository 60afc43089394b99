/*
 * Drives dialogs through the fixture's navigator with simulated clicks and key presses, then
 * checks which answer comes back, where the keyboard focus sits and how the buttons are placed.
 * Confirm questions go through showConfirmDialog, which hands a plain bool to a callback; the
 * editor tests build a DialogFrame, give it a body and pass it to navigator().showDialog, whose
 * callback takes an optional. Callbacks write into locals of the test, so each loop round finishes
 * its dialog and calls flush() before the next one opens.
 */
#include "ui/kit/dialog_frame.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/kit/kit_fixture.h"
#include "ui/kit/progress_ring.h"

namespace fenmor::ui {
namespace {

using testing::KitTest;

class DialogFrameTest : public KitTest {
protected:
    // Leaves dismissible and keyboardOnAction at their defaults; a test that needs another value
    // changes its own copy. The object names matter: openDialog() searches for "delete-dialog",
    // and the first test expects "delete-confirm" on the filled button.
    ConfirmQuestion deleteQuestion() const {
        return {.dialog = {.title = "Delete wallet?",
                           .cancelLabel = "Cancel",
                           .actionLabel = "Delete",
                           .objectName = "delete-dialog",
                           .actionObjectName = "delete-confirm"},
                .message = "This cannot be undone."};
    }
    // Finds the dialog by type and object name, so it gives null when no "delete-dialog" is under
    // the window. The "wallet-editor" dialogs below are not found this way; their tests keep the
    // pointer.
    DialogFrame* openDialog() const { return window_->findChild<DialogFrame*>("delete-dialog"); }
};

TEST_F(DialogFrameTest, OnlyTheFilledButtonConfirms) {
    enum class Close { action, cancel, escape, scrim };
    for (const Close how : {Close::action, Close::cancel, Close::escape, Close::scrim}) {
        // Stays empty until the callback runs, which separates "never answered" from "answered
        // false". Cancel, Escape and the scrim must all deliver false, not silence.
        std::optional<bool> answer;
        showConfirmDialog(navigator(), deleteQuestion(), [&](bool confirmed) { answer = confirmed; });
        DialogFrame* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->findChild<QLabel*>("dialog-message")->text(), "This cannot be undone.");
        // The keyboard starts on "Cancel", so Enter or Space never deletes by accident.
        EXPECT_TRUE(dialog->cancelButton()->hasFocus());
        EXPECT_EQ(dialog->actionButton()->objectName(), "delete-confirm");
        switch (how) {
            case Close::action: QTest::mouseClick(dialog->actionButton(), Qt::LeftButton); break;
            case Close::cancel: QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton); break;
            case Close::escape: pressEscape(); break;
            // The click goes to the layer itself, 3 pixels in from its top-left corner, where the
            // dialog does not reach.
            case Close::scrim: QTest::mouseClick(host().topModalLayer(), Qt::LeftButton, {}, QPoint(3, 3)); break;
        }
        // Must be an ASSERT, because the next line dereferences the optional. The number names the
        // failing round, from 0 for the action to 3 for the scrim.
        ASSERT_TRUE(answer.has_value()) << int(how);
        EXPECT_EQ(*answer, how == Close::action) << int(how);
        // Each of the four ways must also take the dialog off the navigator, not just report an
        // answer.
        EXPECT_EQ(navigator().depth(), 0);
        flush();
    }
}

TEST_F(DialogFrameTest, ADialogThatMayNotBeDismissedWaitsForAButton) {
    auto config = deleteQuestion();
    config.dismissible = false;
    std::optional<bool> answer;
    showConfirmDialog(navigator(), config, [&](bool confirmed) { answer = confirmed; });
    QTest::mouseClick(host().topModalLayer(), Qt::LeftButton, {}, QPoint(3, 3));
    pressEscape();
    // One check covers both attempts above: had either the scrim or Escape closed the dialog, the
    // callback would have filled the answer.
    EXPECT_FALSE(answer.has_value());
    QTest::mouseClick(openDialog()->cancelButton(), Qt::LeftButton);
    // An empty optional does not equal false, so this also proves that the callback ran.
    EXPECT_EQ(answer, false);
}

TEST_F(DialogFrameTest, AnEditorDialogStaysOpenAndBusyWhileItSavesAndShowsItsFailure) {
    auto* dialog = new DialogFrame({.title = "Edit wallet",
                                    .cancelLabel = "Cancel",
                                    .actionLabel = "Save",
                                    .objectName = "wallet-editor",
                                    .actionObjectName = "wallet-save"});
    auto* name = new QLineEdit;
    dialog->setBody(name);
    std::optional<QString> saved;
    // Counted apart from the saved value, since an empty value could mean either a dismissal or no
    // callback yet.
    int results = 0;
    // The route is kept because pressing the action only emits actionTriggered and leaves the
    // dialog open; the test ends it later through finish().
    auto route = navigator().showDialog<QString>(dialog, [&](std::optional<QString> r) {
        ++results;
        saved = r;
    });
    int attempts = 0;
    QObject::connect(dialog, &DialogFrame::actionTriggered, dialog, [&] {
        ++attempts;
        // Set inside the handler, so the dialog is already busy when the simulated click returns
        // and a second press cannot slip in between.
        dialog->setBusy(true);
    });
    QTest::keyClicks(name, "Bank");
    QTest::mouseClick(dialog->actionButton(), Qt::LeftButton);
    ASSERT_EQ(attempts, 1);

    // While the save runs: both buttons disabled, a ring in place of "Save", no dismissing.
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());
    EXPECT_FALSE(dialog->actionButton()->isEnabled());
    EXPECT_TRUE(dialog->actionButton()->text().isEmpty());
    EXPECT_TRUE(dialog->actionButton()->findChild<ProgressRing*>()->isVisible());
    pressEscape();
    QTest::mouseClick(host().topModalLayer(), Qt::LeftButton, {}, QPoint(3, 3));
    // A disabled button emits no click, so attempts stays at 1 below.
    QTest::mouseClick(dialog->actionButton(), Qt::LeftButton);
    EXPECT_EQ(results, 0);
    EXPECT_EQ(attempts, 1);

    // The save fails: the error shows at the top of the form, the text stays.
    dialog->setBusy(false);
    dialog->setError("Name already exists");
    EXPECT_TRUE(dialog->errorLabel()->isVisible());
    EXPECT_LT(dialog->errorLabel()->y(), name->y());
    EXPECT_EQ(dialog->actionButton()->text(), "Save");
    EXPECT_TRUE(dialog->cancelButton()->isEnabled());
    EXPECT_EQ(name->text(), "Bank");

    // Dismissing works again once it is no longer busy; here the next save succeeds.
    QTest::mouseClick(dialog->actionButton(), Qt::LeftButton);
    // The click above ran the handler again and made the dialog busy a second time, so that state
    // is cleared before the route finishes.
    dialog->setBusy(false);
    route.finish(name->text());
    // The failed save delivered nothing; the only result is the one passed to finish().
    EXPECT_EQ(results, 1);
    EXPECT_EQ(saved, "Bank");
}

TEST_F(DialogFrameTest, ButtonsMirrorInRightToLeft) {
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        // Set on the application before the dialog is built, so the dialog takes the direction
        // from its surroundings; the check near the end of the round confirms that it did.
        QApplication::setLayoutDirection(direction);
        showConfirmDialog(navigator(),
                          {.dialog = {.title = "حذف المحفظة؟",
                                      .cancelLabel = "إلغاء",
                                      .actionLabel = "حذف",
                                      .objectName = "delete-dialog"}},
                          {});
        DialogFrame* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        // Layout work is posted as events, so the geometry is read only after they have run.
        QCoreApplication::processEvents();
        const QRect cancel = dialog->cancelButton()->geometry();
        const QRect action = dialog->actionButton()->geometry();
        const int middle = dialog->width() / 2;
        if (direction == Qt::LeftToRight) {
            // QRect::right() is left plus width minus 1, so the strict comparison also holds for
            // buttons that touch: one at 200 with width 80 ends at 279, and its neighbour may
            // start at 280.
            EXPECT_LT(cancel.right(), action.left());
            EXPECT_GT(action.left(), middle);
        } else {
            // The mirrored case: the action comes first from the left and its whole width lies in
            // the left half.
            EXPECT_LT(action.right(), cancel.left());
            EXPECT_LT(action.right(), middle);
        }
        EXPECT_EQ(dialog->layoutDirection(), direction);
        navigator().closeAll();
        flush();
    }
}

// Enter answers every dialog as a desktop dialog's default button does,
// whatever its body holds; a field's own Enter handler does not act twice.
TEST_F(DialogFrameTest, EnterPressesTheFocusedButtonElseTheFilledOne) {
    enum class Body { field, fieldWithOwnHandler, dropDown, choice, text, notes, none };
    enum class Focus { body, cancel, action, extra };
    enum class Result { action, cancelled, extra, nothing };
    // One row sets up a dialog, sends one key and names the single effect expected. With
    // Result::nothing, neither button counter may move and no result may arrive.
    struct Case {
        const char* what;
        Body body;
        Focus focus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool busy;
        bool enabled;
        Result result;
    };
    // clang-format off
    const Case cases[] = {
        {"a field", Body::field, Focus::body, Qt::Key_Return, Qt::NoModifier, false, true, Result::action},
        {"the keypad's Enter", Body::field, Focus::body, Qt::Key_Enter, Qt::KeypadModifier, false, true, Result::action},
        {"a field with its own handler", Body::fieldWithOwnHandler, Focus::body, Qt::Key_Return, Qt::NoModifier, false, true, Result::action},
        {"a drop-down", Body::dropDown, Focus::body, Qt::Key_Return, Qt::NoModifier, false, true, Result::action},
        {"a segment of a choice", Body::choice, Focus::body, Qt::Key_Return, Qt::NoModifier, false, true, Result::action},
        {"a message", Body::text, Focus::action, Qt::Key_Return, Qt::NoModifier, false, true, Result::action},
        {"no body", Body::none, Focus::action, Qt::Key_Enter, Qt::KeypadModifier, false, true, Result::action},
        {"on Cancel", Body::field, Focus::cancel, Qt::Key_Return, Qt::NoModifier, false, true, Result::cancelled},
        {"on a third button", Body::field, Focus::extra, Qt::Key_Return, Qt::NoModifier, false, true, Result::extra},
        {"busy", Body::field, Focus::body, Qt::Key_Return, Qt::NoModifier, true, true, Result::nothing},
        {"the action disabled", Body::field, Focus::body, Qt::Key_Return, Qt::NoModifier, false, false, Result::nothing},
        {"notes take a new line", Body::notes, Focus::body, Qt::Key_Return, Qt::NoModifier, false, true, Result::nothing},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* dialog = new DialogFrame(
            {.title = "Edit wallet", .cancelLabel = "Cancel", .actionLabel = "Save", .objectName = "wallet-editor"});
        QWidget* focus = nullptr;
        int ownHandler = 0;
        QPlainTextEdit* notes = nullptr;
        switch (c.body) {
            case Body::field:
            case Body::fieldWithOwnHandler: {
                auto* field = new QLineEdit;
                if (c.body == Body::fieldWithOwnHandler) {
                    // Counts the field's own reaction to Enter, which the check below expects
                    // never to happen.
                    QObject::connect(field, &QLineEdit::returnPressed, field, [&] { ++ownHandler; });
                }
                dialog->setBody(field);
                focus = field;
                break;
            }
            case Body::dropDown: {
                auto* box = new QComboBox;
                box->addItems({"Cash", "Bank"});
                box->setFocusPolicy(Qt::StrongFocus);
                dialog->setBody(box);
                focus = box;
                break;
            }
            // A button in the body does not count as one of the dialog's own: Enter on it triggers
            // the action, whereas Enter on "Later", added through addTextButton, presses "Later".
            case Body::choice: {
                // The chosen one of two segments: pressing it again would change nothing.
                auto* segment = new QPushButton("Purpose");
                segment->setCheckable(true);
                segment->setChecked(true);
                dialog->setBody(segment);
                focus = segment;
                break;
            }
            // A label gives no focus target, so the pointer stays null here and the row names the
            // action button instead.
            case Body::text: dialog->setBody(new QLabel("All financial records verified.")); break;
            case Body::notes:
                notes = new QPlainTextEdit;
                dialog->setBody(notes);
                focus = notes;
                break;
            case Body::none: break;
        }
        QPushButton* extra = dialog->addTextButton("Later", "dialog-later");
        int extraPresses = 0;
        QObject::connect(extra, &QPushButton::clicked, extra, [&] { ++extraPresses; });
        int actions = 0;
        QObject::connect(dialog, &DialogFrame::actionTriggered, dialog, [&] { ++actions; });
        // The outer optional tells whether the callback ran, the inner one what it was given. With
        // a single optional, a callback given no value would look like no callback at all.
        std::optional<std::optional<bool>> result;
        navigator().showDialog<bool>(dialog, [&](std::optional<bool> r) { result = r; });
        dialog->setBusy(c.busy);
        dialog->setActionEnabled(c.enabled);
        switch (c.focus) {
            case Focus::body: break;
            case Focus::cancel: focus = dialog->cancelButton(); break;
            case Focus::action: focus = dialog->actionButton(); break;
            case Focus::extra: focus = extra; break;
        }
        // Reached with null when a row pairs Focus::body with a body that sets no target, such as
        // text or none.
        if (!focus) focus = dialog->actionButton();
        focus->setFocus();
        // Without the focus in place, the key press would test some other case than the row
        // describes.
        ASSERT_TRUE(focus->hasFocus());
        QTest::keyClick(focus, c.key, c.modifiers);
        // For the "on a third button" row, for example, actions stays 0, extraPresses becomes 1
        // and result stays empty.
        EXPECT_EQ(actions, c.result == Result::action ? 1 : 0);
        // Zero even in the row that connects returnPressed: the dialog takes the key before the
        // field reports it, so a form that also submits from its field does not submit twice.
        EXPECT_EQ(ownHandler, 0);
        EXPECT_EQ(extraPresses, c.result == Result::extra ? 1 : 0);
        EXPECT_EQ(result.has_value(), c.result == Result::cancelled);
        if (notes) {
            // The notes start empty, so exactly one line break shows that the key reached the
            // editor, while the count above shows that it did not press the action.
            EXPECT_EQ(notes->toPlainText(), "\n");
        }
        dialog->setBusy(false);
        // Closing happens inside the round because the callbacks hold references to this round's
        // locals, result among them.
        navigator().closeAll();
        flush();
    }
}

TEST_F(DialogFrameTest, AQuestionStartsOnCancelUnlessItsActionIsWhatWasAskedFor) {
    for (const bool onAction : {false, true}) {
        SCOPED_TRACE(onAction);
        ConfirmQuestion question = deleteQuestion();
        question.keyboardOnAction = onAction;
        std::optional<bool> answer;
        showConfirmDialog(navigator(), question, [&](bool confirmed) { answer = confirmed; });
        DialogFrame* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        // Comparing with onAction checks both directions: the action has the focus when asked for
        // and lacks it otherwise.
        EXPECT_EQ(dialog->actionButton()->hasFocus(), onAction);
        // Sent to whatever widget really has the focus, not to a chosen button, so the answer
        // depends on where the question placed it: false from Cancel, true from the action.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(answer, onAction);
        flush();
    }
}

}  // namespace
}  // namespace fenmor::ui
