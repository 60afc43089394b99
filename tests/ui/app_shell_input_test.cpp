/*
 * Sends real key presses and clicks to the application frame and checks which page, sheet or snack
 * bar answers. Most tests follow one path: show() builds the frame, a shortcut or quickAdd() asks
 * for an entry sheet, sheetCalls records the request, and close() on that record plays the user's
 * answer. An id stands for a saved entry and leads to the snack bar with Undo; nullopt stands for
 * leaving without saving. An undo then shows up in `deleted`, and deleteFailure makes it fail.
 * settle() comes between an action and the checks on its result.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <set>
#include <string>

#include "core/errors.h"
#include "shell_fixture.h"
#include "support/manual_time.h"
#include "ui/all_pages.h"
#include "ui/kit/kit_theme.h"
#include "ui/theme.h"
#include "ui/widgets/localized_ui_error.h"

namespace fenmor::testing {
namespace {

using namespace std::chrono_literals;

class ShellInputTest : public ShellTest {
protected:
    // The keys go to the widget that has the focus, as from a keyboard, so a text field can take
    // them before the frame does. With no focus anywhere they go to the shell.
    void press(QKeySequence keys) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : shell_;
        QTest::keySequence(target, keys);
        settle();
    }
    // A null string stands for both no snack bar and one without a message label, so a comparison
    // with the expected text fails instead of crashing.
    QString snackText() const {
        QWidget* current = snacks().current();
        const auto* label = current ? current->findChild<QLabel*>("snack-bar-message") : nullptr;
        return label ? label->text() : QString();
    }
    QPushButton* undoButton() const {
        QWidget* current = snacks().current();
        return current ? current->findChild<QPushButton*>("quick-add-undo") : nullptr;
    }
    // Null until the transactions page has been visited, because pages are built on first visit.
    TransactionsScreen* transactions() const {
        return qobject_cast<TransactionsScreen*>(shell_->builtPage(ShellPage::transactions));
    }
};

// Under the application's look, each of home's first Tab stops (the top bar,
// the rail, the add button and the page's first controls) draws that it
// has the keyboard focus: its picture with the focus differs from its picture
// without.
TEST_F(ShellInputTest, HomesFirstTabStopsShowTheFocus) {
    // Style sheet, palette and kit theme belong to the whole process, so the destructor puts them
    // back even when a failed ASSERT leaves the test early. The old palette and kit are copied in
    // the initialiser list, before the body replaces them.
    struct Look {
        Look() : palette(QApplication::palette()), kit(ui::KitTheme::current()) {
            const ui::FenmorTheme theme = ui::buildFenmorTheme(QColor(0xFF177E71u), ui::Brightness::light);
            ui::KitTheme::setCurrent(theme.kitTheme());
            QApplication::setPalette(theme.palette());
            qApp->setStyleSheet(theme.styleSheet());
        }
        ~Look() {
            qApp->setStyleSheet(QString());
            QApplication::setPalette(palette);
            ui::KitTheme::setCurrent(kit);
        }
        QPalette palette;
        ui::KitTheme kit;
    } look;
    AppShell& shell = show(1100);
    ASSERT_EQ(shell.currentPage(), ShellPage::home);
    ASSERT_TRUE(shell.hasFocus());
    for (int stop = 1; stop <= 12; ++stop) {
        press(QKeySequence(Qt::Key_Tab));
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        SCOPED_TRACE(std::to_string(stop) + ": " + focused->metaObject()->className() + " " +
                     focused->objectName().toStdString());
        const QImage withFocus = focused->grab().toImage();
        // The focus moves to the shell, so the second picture shows the same widget differing only
        // in its focus.
        shell.setFocus(Qt::OtherFocusReason);
        settle();
        const QImage without = focused->grab().toImage();
        EXPECT_NE(withFocus, without) << "the focus shows";
        // Hands the focus back so that the next Tab goes on from this stop; otherwise each round
        // would start again at the shell and reach the first stop.
        focused->setFocus(Qt::TabFocusReason);
        settle();
    }
}

TEST_F(ShellInputTest, ControlOrMetaNOpensQuickAddOnEveryPageButSettings) {
    AppShell& shell = show(1100);
    ASSERT_TRUE(shell.hasFocus());  // claimed when first shown
    press(QKeySequence(Qt::CTRL | Qt::Key_N));
    ASSERT_EQ(sheetCalls.size(), 1u);
    EXPECT_EQ(sheetCalls[0].kind, EntryKind::expense);
    EXPECT_EQ(sheetCalls[0].role, std::nullopt);
    shell.selectPage(ShellPage::people);
    press(QKeySequence(Qt::META | Qt::Key_N));
    EXPECT_EQ(sheetCalls.size(), 2u);

    // Two sheets were asked for so far, and the count has to stay at 2 after both shortcuts here.
    shell.selectPage(ShellPage::settings);
    press(QKeySequence(Qt::CTRL | Qt::Key_N));
    press(QKeySequence(Qt::META | Qt::Key_N));
    EXPECT_EQ(sheetCalls.size(), 2u);
}

TEST_F(ShellInputTest, ControlFShowsTransactionsWithTheFocusInItsSearch) {
    AppShell& shell = show(1100);
    shell.selectPage(ShellPage::reports);
    press(QKeySequence(Qt::CTRL | Qt::Key_F));
    EXPECT_EQ(shell.currentPage(), ShellPage::transactions);
    ASSERT_NE(transactions(), nullptr);
    EXPECT_TRUE(transactions()->searchField()->hasFocus());

    // From settings too, and with Meta.
    shell.selectPage(ShellPage::settings);
    press(QKeySequence(Qt::META | Qt::Key_F));
    EXPECT_EQ(shell.currentPage(), ShellPage::transactions);
}

TEST_F(ShellInputTest, ShortcutsDoNothingWhileATextFieldHasTheFocus) {
    AppShell& shell = show(1100);
    shell.selectPage(ShellPage::transactions);
    QLineEdit* search = transactions()->searchField();
    search->setFocus();
    ASSERT_TRUE(shell.editingText());
    // Selecting a page would hide this snack bar: it shows that none was selected.
    snacks().show({.message = "Still here", .duration = 60s});
    press(QKeySequence(Qt::CTRL | Qt::Key_N));
    press(QKeySequence(Qt::CTRL | Qt::Key_F));
    press(QKeySequence(Qt::META | Qt::Key_F));
    EXPECT_TRUE(sheetCalls.empty());
    EXPECT_EQ(snackText(), "Still here");
    EXPECT_TRUE(search->hasFocus());
    // The shortcuts must not end up as typed text either.
    EXPECT_EQ(search->text(), "");

    // A read-only field is not being edited.
    search->setReadOnly(true);
    EXPECT_FALSE(shell.editingText());
    press(QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_EQ(sheetCalls.size(), 1u);
}

TEST_F(ShellInputTest, ShortcutsDoNotReachTheFrameFromPagesPushedOverIt) {
    AppShell& shell = show(1100);
    QTest::mouseClick(find<QToolButton>("customize-home"), Qt::LeftButton);
    ASSERT_EQ(topRouteKey(), "display-settings-page");
    press(QKeySequence(Qt::CTRL | Qt::Key_N));
    press(QKeySequence(Qt::CTRL | Qt::Key_F));
    EXPECT_TRUE(sheetCalls.empty());
    // Control+F would have selected transactions, so home still being current shows that the key
    // did not arrive.
    EXPECT_EQ(shell.currentPage(), ShellPage::home);
}

TEST_F(ShellInputTest, ASavedQuickAddOffersUndoForFiveSecondsAndUndoDeletesTheEntry) {
    AppShell& shell = show(1100);
    // With 60 seconds to run, this message would still be showing if the confirmation queued up
    // behind it.
    snacks().show({.message = "Earlier message", .duration = 60s});
    shell.quickAdd(EntryKind::income);
    ASSERT_EQ(sheetCalls.size(), 1u);
    EXPECT_EQ(sheetCalls[0].kind, EntryKind::income);
    sheetCalls[0].close(QStringLiteral("entry-1"));
    settle();
    // The earlier message is hidden at once for the confirmation.
    EXPECT_EQ(snackText(), "Saved");
    ASSERT_NE(undoButton(), nullptr);
    EXPECT_EQ(undoButton()->text(), "Undo");
    EXPECT_EQ(snacks().waiting(), 0);

    QTest::mouseClick(undoButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(deleted, std::vector<QString>{"entry-1"});
    EXPECT_EQ(snacks().current(), nullptr);
}

TEST_F(ShellInputTest, TheSavedMessageGoesAfterFiveSecondsAlthoughItHasAnAction) {
    ManualTime time;
    AppShell& shell = show(1100);
    shell.quickAdd();
    sheetCalls[0].close(QStringLiteral("entry-1"));
    settle();
    ASSERT_EQ(snackText(), "Saved");
    // 4999 ms is just short of the limit and 4999 + 1 = 5000 ms reaches it, so the two checks pin
    // the five seconds to the millisecond.
    time.advance(4999ms);
    EXPECT_EQ(snackText(), "Saved");
    time.advance(1ms);
    EXPECT_EQ(snacks().current(), nullptr);
    // Running out of time is not an undo: the entry is kept.
    EXPECT_TRUE(deleted.empty());
}

TEST_F(ShellInputTest, AFailedUndoShowsTheMappedErrorAndTheEntryStays) {
    AppShell& shell = show(1100);
    deleteFailure = std::make_exception_ptr(StateError(QStringLiteral("Entry not found")));
    shell.quickAdd();
    sheetCalls[0].close(QStringLiteral("entry-7"));
    settle();
    QTest::mouseClick(undoButton(), Qt::LeftButton);
    settle();
    // The attempt is recorded although it fails, which shows that the right id was passed on.
    EXPECT_EQ(deleted, std::vector<QString>{"entry-7"});
    EXPECT_EQ(snackText(), localizedUiError(AppLocalizations::active(), deleteFailure));
    // The error message takes the place of the confirmation and offers no second undo.
    EXPECT_EQ(undoButton(), nullptr);
}

TEST_F(ShellInputTest, ASheetClosedWithoutSavingOrAfterTheFrameWentShowsNothing) {
    AppShell& shell = show(1100);
    shell.quickAdd();
    sheetCalls[0].close(std::nullopt);
    settle();
    EXPECT_EQ(snacks().current(), nullptr);

    shell.quickAdd();
    delete shell_;
    // The fixture's helpers read shell_, so it must not keep pointing at the deleted frame. The
    // second sheet is answered only after this, when nobody is left to confirm the save.
    shell_ = nullptr;
    sheetCalls[1].close(QStringLiteral("entry-2"));
    settle();
    EXPECT_EQ(snacks().current(), nullptr);
}

TEST_F(ShellInputTest, WithoutFakesQuickAddOpensTheEntrySheetOverTheFrame) {
    AppShell& shell = show(1100, true, false);
    shell.quickAdd(EntryKind::income, FinancialRole::borrow);
    settle();
    EXPECT_EQ(topRouteKey(), "entry-sheet-route");
    // Kind and role travel together: borrowing is an income entry, and the role gives the sheet
    // its title.
    EXPECT_EQ(topRoute()->findChild<QLabel*>("entry-sheet-title")->text(), "Borrow money");
    // Leaving the sheet without saving (Escape, the scrim, dragging it down).
    navigator().pop();
    settle();
    EXPECT_EQ(navigator().depth(), 0);
    EXPECT_EQ(snacks().current(), nullptr);
}

}  // namespace
}  // namespace fenmor::testing
