// The entry sheet as the user meets it: opened through showEntrySheet over a
// real ledger, typed into, saved, closed, and following the ledger's changes.

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>

#include "core/display_text.h"
#include "core/errors/data_exceptions.h"
#include "support/held_write_lock.h"
#include "support/manual_time.h"
#include "support/shown_text.h"
#include "ui/entries/entry_picker_tile.h"
#include "ui/entries/entry_sheet_fixture.h"
#include "ui/entries/entry_sheet_widget.h"
#include "ui/kit/search_picker_sheet.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/top_banner.h"
#include "ui/theme.h"

namespace fenmor::testing {
namespace {

// The text of a label inside a widget found by key.
QString textOf(QWidget* widget) {
    // A null pointer fails both casts and gives an empty string, as does a widget that is neither
    // a label nor a button. A comparison against a widget that was not found therefore fails on
    // its text instead of crashing the run.
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    return {};
}

// The search goes through the whole tree below the widget, not only its direct children, so
// callers test for a text with contains and need not know where it stands. The widget is
// dereferenced, so it must be checked for null first.
QStringList labelsIn(const QWidget* widget) {
    QStringList texts;
    for (const QLabel* label : widget->findChildren<QLabel*>()) texts << label->text();
    return texts;
}

TEST_F(EntrySheetWidgetTest, RecordsAnExpenseAndConfirmsIt) {
    ManualTime time;  // the confirmation stays however slowly the test runs
    open(EntryKind::expense);
    auto* amount = find<QLineEdit>(QStringLiteral("entry-amount"));
    ASSERT_NE(amount, nullptr);
    EXPECT_TRUE(amount->hasFocus()) << "a new entry focuses the amount";
    QTest::keyClicks(amount, QStringLiteral("12.5"));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("entry-quick-note")), QStringLiteral("  lunch "));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("save-entry")), Qt::LeftButton);
    settle();

    const QList<FinanceEntry> entries = repository_->entries();
    ASSERT_EQ(entries.size(), 1);
    // The ledger keeps amounts as whole hundredths: the typed 12.5 is stored as 1250.
    EXPECT_EQ(entries.first().amount, 1250);
    // No wallet was picked in this test; cash is the one the sheet offered by itself.
    EXPECT_EQ(entries.first().walletId, cash);
    // The note was typed with two spaces before it and one after; the save trims both ends.
    EXPECT_EQ(entries.first().description, QStringLiteral("lunch"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.front(), entries.first().id);
    EXPECT_EQ(navigator().depth(), 0) << "the sheet closed";
    QWidget* snack = host_->snackBars().current();
    ASSERT_NE(snack, nullptr);
    EXPECT_EQ(snack->objectName(), QStringLiteral("entry-saved-feedback"));
    EXPECT_TRUE(labelsIn(snack).contains(QStringLiteral("Expense saved")));
}

// Return (or the keypad's Enter) in a field of the sheet saves as "Save"
// does; in the notes it starts a new line.
TEST_F(EntrySheetWidgetTest, EnterInAFieldSavesAsTheSaveButtonDoes) {
    ManualTime time;
    struct Case {
        const char* field;
        bool inDetails;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // Return and the keypad's Enter are different key codes in Qt, and the keypad one also carries
    // a modifier, so a field that handles only one of them fails here. The location and tags
    // fields lie in the details, which start closed and have to be opened before the field can be
    // used.
    const Case cases[] = {
        {"entry-amount", false, Qt::Key_Return, Qt::NoModifier},
        {"entry-amount", false, Qt::Key_Enter, Qt::KeypadModifier},
        {"entry-quick-note", false, Qt::Key_Return, Qt::NoModifier},
        {"entry-location", true, Qt::Key_Return, Qt::NoModifier},
        {"entry-tags", true, Qt::Key_Enter, Qt::KeypadModifier},
    };
    // The ledger is not emptied between cases, so the count grows with them: after the third case
    // there must be exactly three entries. A key that saved twice would show as one too many.
    int saved = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        open(EntryKind::expense);
        QTest::keyClicks(find<QLineEdit>(QStringLiteral("entry-amount")), QStringLiteral("12.5"));
        if (c.inDetails) {
            QTest::mouseClick(find<QPushButton>(QStringLiteral("entry-more-details")), Qt::LeftButton);
            settle();
        }
        auto* field = find<QLineEdit>(QString::fromLatin1(c.field));
        ASSERT_NE(field, nullptr);
        field->setFocus();
        QTest::keyClick(field, c.key, c.modifiers);
        settle();
        ++saved;
        ASSERT_EQ(repository_->entries().size(), saved);
        // Each case saves the same 12.5, so it does not matter which entry the ledger lists first.
        EXPECT_EQ(repository_->entries().first().amount, 1250);
        EXPECT_EQ(navigator().depth(), 0) << "the sheet closed";
    }

    open(EntryKind::expense);
    // The amount is valid on purpose. If Return in the notes saved by mistake, the save would go
    // through and show in the entry count and the navigator's depth below, instead of being
    // stopped by the amount check.
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("entry-amount")), QStringLiteral("3"));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("entry-more-details")), Qt::LeftButton);
    settle();
    auto* notes = find<QPlainTextEdit>(QStringLiteral("entry-notes"));
    ASSERT_NE(notes, nullptr);
    notes->setFocus();
    QTest::keyClicks(notes, QStringLiteral("one"));
    QTest::keyClick(notes, Qt::Key_Return);
    QTest::keyClicks(notes, QStringLiteral("two"));
    settle();
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("one\ntwo"));
    EXPECT_EQ(repository_->entries().size(), saved);
    EXPECT_EQ(navigator().depth(), 1);
}

TEST_F(EntrySheetWidgetTest, ControlsCarryTheirKeys) {
    open(EntryKind::expense);
    // The category picker's key ends with the number of categories it lists. Archived ones are not
    // offered, so only the active ones are counted.
    int categories = 0;
    for (const Category& c : repository_->categories()) categories += c.active ? 1 : 0;
    // Some keys carry the picker's state. In "entry-owner-null-1" the null says that no person is
    // chosen and the 1 that one is listed; the wallet key ends with the id of the chosen wallet.
    // Such a key changes when the choice or the list does.
    for (const QString& key :
         {QStringLiteral("entry-kind-expense"), QStringLiteral("entry-amount-container"),
          QStringLiteral("entry-amount"), QStringLiteral("entry-owner-null-1"),
          QStringLiteral("entry-wallet-expense-") + cash, QStringLiteral("entry-category-null-%1").arg(categories),
          QStringLiteral("entry-create-person"), QStringLiteral("entry-create-wallet"),
          QStringLiteral("entry-create-category"), QStringLiteral("entry-more-details"),
          QStringLiteral("save-entry")}) {
        EXPECT_TRUE(shown(key)) << key.toStdString();
    }
    EXPECT_FALSE(shown(QStringLiteral("entry-role-standard"))) << "inside the closed details";
    EXPECT_EQ(textOf(find(QStringLiteral("save-entry-label"))), QStringLiteral("Save expense"));
    EXPECT_EQ(textOf(find(QStringLiteral("entry-sheet-title"))), QStringLiteral("Expense"));

    QTest::mouseClick(find<QPushButton>(QStringLiteral("entry-more-details")), Qt::LeftButton);
    settle();
    EXPECT_TRUE(shown(QStringLiteral("entry-role-standard")));
    EXPECT_TRUE(shown(QStringLiteral("entry-date")));
    EXPECT_EQ(textOf(find(QStringLiteral("entry-date-value"))), shownText("[[2026-03-05 10:30]]"));
}

TEST_F(EntrySheetWidgetTest, APickerListChoosesAndTheKeyFollows) {
    open(EntryKind::expense);
    // The tile's key contains the chosen wallet's id, so this lookup also proves that cash is
    // chosen. After another choice the tile has to be looked up under the new id.
    auto* tile = find<EntryPickerTile>(QStringLiteral("entry-wallet-expense-") + cash);
    ASSERT_NE(tile, nullptr);
    QTest::mouseClick(tile->tile(), Qt::LeftButton);
    settle();
    auto* list = find<ui::SearchPickerSheet>(QStringLiteral("entry-picker-list"));
    ASSERT_NE(list, nullptr);
    QTest::keyClicks(list->searchField(), QStringLiteral("CASH"));
    // The search ignores case: "CASH" finds the wallet, and its id is the only value left in the
    // list.
    EXPECT_EQ(list->visibleValues(), QStringList{cash}) << "the seeded wallet is listed as Cash";
    list->searchField()->clear();
    // The signal is emitted directly, standing in for a click on the row. The search was cleared
    // first because the filter had left only cash in the list.
    emit list->chosen(bank);
    settle();
    EXPECT_TRUE(shown(QStringLiteral("entry-wallet-expense-") + bank));
    EXPECT_EQ(navigator().depth(), 1) << "only the sheet is left";

    // A list closed without a choice changes nothing.
    QTest::mouseClick(find<EntryPickerTile>(QStringLiteral("entry-wallet-expense-") + bank)->tile(), Qt::LeftButton);
    settle();
    // Only the topmost route is popped, which is the list; the sheet under it stays open, so no
    // result has been reported by the end.
    navigator().pop();
    settle();
    EXPECT_TRUE(shown(QStringLiteral("entry-wallet-expense-") + bank));
    EXPECT_TRUE(results.empty());
}

// The keyboard reaches every choice: Tab lands on a tile, which then shows
// a focus ring (under the application's style sheet, which turns the
// platform's dotted rectangle off), and Space or Enter opens its list as a
// click does.
TEST_F(EntrySheetWidgetTest, TheKeyboardFocusesAndOpensThePickers) {
    // The style sheet belongs to the whole application. Taking it off in a destructor does so even
    // when an ASSERT leaves the test early, so the tests that follow do not run with it.
    struct StyleSheet {
        StyleSheet() {
            qApp->setStyleSheet(ui::buildFenmorTheme(QColor(0xFF177E71u), ui::Brightness::light).styleSheet());
        }
        ~StyleSheet() { qApp->setStyleSheet(QString()); }
    } styleSheet;
    open(EntryKind::expense);
    const QString key = QStringLiteral("entry-wallet-expense-") + cash;
    ASSERT_NE(find<EntryPickerTile>(key), nullptr);
    QPushButton* button = find<EntryPickerTile>(key)->tile();
    // The picture is taken while the amount has the focus, which gives the look without a ring to
    // compare with after tabbing.
    const QImage unfocused = button->grab().toImage();
    // Each Tab goes to the widget that has the focus at that moment, as a real key press would.
    // The limit of 40 ends the loop if the tile is never reached, and the assertion below then
    // reports it.
    for (int i = 0; i < 40 && !button->hasFocus(); ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(button->hasFocus()) << "Tab reaches the tile";
    EXPECT_NE(button->grab().toImage(), unfocused) << "the focus shows";

    // Qt presses a push button on Space by default, but on Return or Enter only when it is a
    // default or auto-default button. Each key therefore needs its own case.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_Space, Qt::NoModifier}, {Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}};
    for (const auto& [pressed, modifiers] : keys) {
        SCOPED_TRACE(pressed);
        ASSERT_NE(find<EntryPickerTile>(key), nullptr);
        // The tile is looked up again in every round, so the loop does not rely on the same button
        // living through a list that was opened and closed.
        button = find<EntryPickerTile>(key)->tile();
        button->setFocus();
        QTest::keyClick(button, pressed, modifiers);
        settle();
        ASSERT_EQ(navigator().depth(), 2) << "the list opened over the sheet";
        EXPECT_NE(find<ui::SearchPickerSheet>(QStringLiteral("entry-picker-list")), nullptr);
        // The list has to be closed before the next key is tried; otherwise the depth would
        // already be above one and the check for 2 would say nothing about that key.
        navigator().pop();
        settle();
    }
    // The entry's day opens its picker on Enter too.
    QTest::mouseClick(find<QPushButton>(QStringLiteral("entry-more-details")), Qt::LeftButton);
    settle();
    auto* date = find<QPushButton>(QStringLiteral("entry-date"));
    ASSERT_NE(date, nullptr);
    date->setFocus();
    QTest::keyClick(date, Qt::Key_Return);
    settle();
    EXPECT_EQ(navigator().depth(), 2);
    EXPECT_NE(find(QStringLiteral("entry-date-picker")), nullptr);
}

TEST_F(EntrySheetWidgetTest, AFailedCheckMarksTheFieldAndShowsTheBanner) {
    open(EntryKind::expense);
    QTest::mouseClick(find<QPushButton>(QStringLiteral("save-entry")), Qt::LeftButton);
    settle();
    // The failed check shows twice with the same words: under the field, where it stays until the
    // amount is typed, and in the banner over the window.
    EXPECT_TRUE(shown(QStringLiteral("entry-amount-error")));
    EXPECT_EQ(textOf(find(QStringLiteral("entry-amount-error"))), QStringLiteral("Enter a valid positive amount"));
    QWidget* banner = host_->banner().current();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->objectName(), QStringLiteral("top-error-notice"));
    EXPECT_TRUE(labelsIn(banner).contains(QStringLiteral("Enter a valid positive amount")));
    // A refused save is not an end of the sheet, so the callback has not been called, not even
    // with an empty result.
    EXPECT_TRUE(results.empty());
    // Typing removes the amount's error.
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("entry-amount")), QStringLiteral("1"));
    EXPECT_FALSE(shown(QStringLiteral("entry-amount-error")));
}

TEST_F(EntrySheetWidgetTest, ARepositoryRefusalIsShownUnderItsField) {
    WalletFields archived;
    archived.name = QStringLiteral("Old");
    archived.type = QStringLiteral("cash");
    archived.active = false;
    // The repository makes the id, so the archived wallet is saved first and its id is then given
    // to the sheet as the preset.
    const QString old = repository_->saveWallet(archived);
    EntrySheetOptions options;
    options.initialWalletId = old;
    open(EntryKind::expense, options);
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("entry-amount")), QStringLiteral("3"));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("save-entry")), Qt::LeftButton);
    settle();
    const QString key = QStringLiteral("entry-wallet-expense-null");
    ASSERT_TRUE(shown(key)) << "an archived preset shows no wallet";
    EXPECT_TRUE(shown(key + QStringLiteral("-error")));
    // The tile shows no wallet, yet the message speaks of an inactive wallet and not of a missing
    // one. The error's key is built from the tile's key, so it also has the null in it.
    EXPECT_EQ(textOf(find(key + QStringLiteral("-error"))), texts().errorWalletInactive());
    EXPECT_TRUE(repository_->entries().isEmpty());
    EXPECT_EQ(navigator().depth(), 1);
}

TEST_F(EntrySheetWidgetTest, ClosingTheSheetDuringTheWriteKeepsTheEntryAndGivesNoResult) {
    open(EntryKind::expense);
    // The change signal arrives inside the write; the lock screen closing
    // every route at that moment is what this stands for.
    bool armed = false;
    repository_->subscribeChanges(window_.get(), [this, &armed](int) {
        if (armed) navigator().closeAll();
    });
    // From here until the flag is cleared, a change signal from the ledger closes every route. The
    // amount and the save fall in this stretch, so the sheet goes away in the middle of its own
    // write.
    armed = true;
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("entry-amount")), QStringLiteral("7"));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("save-entry")), Qt::LeftButton);
    settle();
    armed = false;
    EXPECT_EQ(repository_->entries().size(), 1) << "the write went through";
    // There is exactly one result although two things end the sheet, the closing and the finished
    // write. It is empty because the sheet was closed from outside, even though the entry is in
    // the ledger.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results.front().has_value());
    EXPECT_EQ(host_->snackBars().current(), nullptr) << "no confirmation";
}

// A save that takes longer than a moment (here it waits for another write)
// shows that it saves from then on; before, the button stays as it was, so
// that the usual save, which lands sooner, closes the sheet without a flicker.
TEST_F(EntrySheetWidgetTest, ASaveThatTakesLongerThanAMomentShowsItSavesAndClosesOnceWritten) {
    using namespace std::chrono_literals;
    ManualTime time;
    open(EntryKind::expense);
    // The lock is taken after the sheet is open and before the save, so the write has to queue
    // behind it. It works on the ledger in the fixture's folder, through a connection of its own.
    HeldWriteLock lock(folder_.path());
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("entry-amount")), QStringLiteral("12"));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("save-entry")), Qt::LeftButton);
    settle();
    EXPECT_EQ(navigator().depth(), 1) << "the sheet stays while it saves";
    EXPECT_EQ(textOf(find(QStringLiteral("save-entry-label"))), QStringLiteral("Save expense"));
    // A second press meanwhile saves nothing more.
    QTest::mouseClick(find<QPushButton>(QStringLiteral("save-entry")), Qt::LeftButton);
    // The clock moves only when told to, so the limit can be tested exactly: at 149 ms the label
    // is unchanged, and the next millisecond makes 150, where it turns to the saving text and the
    // button is disabled.
    time.advance(149ms);
    EXPECT_EQ(textOf(find(QStringLiteral("save-entry-label"))), QStringLiteral("Save expense"));
    time.advance(1ms);
    EXPECT_EQ(textOf(find(QStringLiteral("save-entry-label"))), texts().entrySaving());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("save-entry"))->isEnabled());
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(repository_->entries().isEmpty());

    lock.end();
    // The queued write needs real time to get its turn once the lock is gone, and moving the
    // manual clock does not bring it about. The wait therefore ends on the sheet's result.
    ASSERT_TRUE(waitUntil([&] { return !results.empty(); }));
    const QList<FinanceEntry> entries = repository_->entries();
    // One entry, although the button was pressed twice while the lock was held.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().amount, 1200);
    EXPECT_EQ(results.front(), entries.first().id);
    EXPECT_EQ(navigator().depth(), 0);
    ASSERT_NE(host_->snackBars().current(), nullptr);
    EXPECT_EQ(host_->snackBars().current()->objectName(), QStringLiteral("entry-saved-feedback"));
}

TEST_F(EntrySheetWidgetTest, AFailureOfASaveMadeAfterAnotherWriteIsShownAsAnyRefusal) {
    ManualTime time;
    EntrySheetOptions options;
    // The wallet is set beforehand, so the test knows which one the other write has to archive.
    options.initialWalletId = bank;
    open(EntryKind::expense, options);
    HeldWriteLock lock(folder_.path());
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("entry-amount")), QStringLiteral("3"));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("save-entry")), Qt::LeftButton);
    settle();
    // The delay is taken from the model itself, so this test keeps working when that value
    // changes.
    time.advance(EntrySheetModel::savingShownAfter);
    // This must hold before going on: the checks at the end show that the button returned from the
    // saving state, which means something only if it was in it.
    ASSERT_EQ(textOf(find(QStringLiteral("save-entry-label"))), texts().entrySaving());
    // The other write archives the chosen wallet.
    lock.connection().exec("UPDATE wallets SET active = 0 WHERE id = '" + bank.toStdString() + "'");
    // The commit makes the archiving visible to the queued save, which runs after it. The sheet
    // was filled in while the wallet was still active, so it is the write itself that gets
    // refused.
    lock.end("COMMIT");
    // A save that is refused reports no result, so the wait is for the write queue to empty and
    // not for the callback.
    ASSERT_TRUE(waitUntil([&] { return repository_->queuedWrites() == 0; }));
    settle();

    EXPECT_TRUE(repository_->entries().isEmpty());
    EXPECT_EQ(navigator().depth(), 1) << "the sheet stays with the error";
    QWidget* banner = host_->banner().current();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->objectName(), QStringLiteral("top-error-notice"));
    EXPECT_TRUE(labelsIn(banner).contains(texts().errorWalletInactive()));
    EXPECT_EQ(textOf(find(QStringLiteral("save-entry-label"))), QStringLiteral("Save expense"));
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("save-entry"))->isEnabled()) << "it may be saved again";
    EXPECT_TRUE(results.empty());
}

// Another connection keeps the ledger past the limit a save waits for it
// (30 s; shortened here): the sheet says the ledger was busy and that
// nothing was saved, not that something failed, and may be saved again.
TEST_F(EntrySheetWidgetTest, ASaveQueuedBehindALockHeldPastTheLimitSaysTheLedgerWasBusy) {
    ManualTime time;
    // This wait runs in real time, not on the manual clock; 20 ms lets the save give up almost at
    // once. It is set before the save is pressed so that it applies to that save.
    repository_->setWriteLockWait(std::chrono::milliseconds(20));
    open(EntryKind::expense);
    HeldWriteLock lock(folder_.path());
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("entry-amount")), QStringLiteral("4"));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("save-entry")), Qt::LeftButton);
    // The lock is still held here, so the queue can empty only because the save gave up, not
    // because it was written. The lock is let go only after the outcome has been handled.
    ASSERT_TRUE(waitUntil([&] { return repository_->queuedWrites() == 0; }));
    settle();
    lock.end();

    EXPECT_TRUE(repository_->entries().isEmpty());
    EXPECT_EQ(navigator().depth(), 1) << "the sheet stays with the message";
    QWidget* banner = host_->banner().current();
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(labelsIn(banner).contains(texts().errorLedgerBusy())) << labelsIn(banner).join(u'|').toStdString();
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("save-entry"))->isEnabled()) << "it may be saved again";
    EXPECT_TRUE(results.empty());
}

// The ledger's news that comes while a save is written (the save's own
// commit among it, which the sheet that closes does not show) waits for the
// save's outcome: a sheet that stays because the save did not go through
// shows it then.
TEST_F(EntrySheetWidgetTest, WhatTheLedgerBringsWhileASaveIsWrittenIsShownWhenTheSaveDoesNotGoThrough) {
    ManualTime time;
    repository_->setWriteLockWait(std::chrono::milliseconds(20));
    EntrySheetOptions options;
    // The role is preset because it opens the details, where the saved-tags tile would stand.
    // Without this its absence would prove nothing.
    options.initialFinancialRole = FinancialRole::standard;
    open(EntryKind::expense, options);
    ASSERT_EQ(find(QStringLiteral("entry-saved-tags")), nullptr);
    // The setting is a write too, so it has to come before the lock. Events are deliberately not
    // settled after it: the sheet must not have taken up the new tags when the save starts.
    repository_->setSetting(settings_keys::savedTags, QStringLiteral("[\"work\"]"));
    HeldWriteLock lock(folder_.path());
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("entry-amount")), QStringLiteral("4"));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("save-entry")), Qt::LeftButton);
    // If the sheet were not saving at this point, it would be right to render the tags at once and
    // the next check would fail for the wrong reason.
    ASSERT_TRUE(find<EntrySheet>(QStringLiteral("entry-sheet-content"))->model().saving());
    // The news is delivered now instead of at the next turn of the event loop, so it reaches the
    // sheet while the write is certainly still queued.
    AppProviders::of(content_).refreshNow();
    EXPECT_EQ(find(QStringLiteral("entry-saved-tags")), nullptr) << "not rendered while the save is written";

    ASSERT_TRUE(waitUntil([&] { return repository_->queuedWrites() == 0; }));
    settle();
    lock.end();
    EXPECT_EQ(navigator().depth(), 1) << "the sheet stays with the message";
    EXPECT_NE(find(QStringLiteral("entry-saved-tags")), nullptr) << "shown with the outcome";
}

TEST_F(EntrySheetWidgetTest, ADismissedSheetWritesNothing) {
    open(EntryKind::income);
    // A valid amount is entered so that the missing entry is due to the dismissal and not to the
    // amount check.
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("entry-amount")), QStringLiteral("7"));
    navigator().pop();
    settle();
    // Dismissing still calls the callback once, with no id; a caller can rely on hearing about the
    // end of the sheet either way.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results.front().has_value());
    EXPECT_TRUE(repository_->entries().isEmpty());
}

TEST_F(EntrySheetWidgetTest, TransferSidesStandSideBySideFromSevenHundredPixels) {
    // One width on each side of the limit of 700: at 1100 the two sides share a row, at 600 the
    // source stands above the destination.
    for (const int width : {1100, 600}) {
        SCOPED_TRACE(width);
        results.clear();
        show(width);
        open(EntryKind::transfer);
        QWidget* from = find(QStringLiteral("entry-wallet-transfer-") + cash);
        // The null in the destination's key says that the user has not chosen one. The picker
        // still proposes a wallet, and the save below shows that the proposal is what gets
        // written.
        QWidget* to = find(QStringLiteral("entry-destination-null-") + cash);
        ASSERT_TRUE(from && to);
        // Positions inside different parents cannot be compared, so both corners are first brought
        // into the window's coordinates.
        const QPoint a = from->mapTo(window_.get(), QPoint());
        const QPoint b = to->mapTo(window_.get(), QPoint());
        if (width >= 1100) {
            EXPECT_EQ(a.y(), b.y());
            EXPECT_LT(a.x(), b.x());
        } else {
            EXPECT_LT(a.y(), b.y());
        }
        EXPECT_FALSE(shown(QStringLiteral("entry-owner-null-1"))) << "the transfer has its own person pickers";
        EXPECT_EQ(textOf(find(QStringLiteral("save-entry-label"))), QStringLiteral("Transfer money"));
        QTest::keyClicks(find<QLineEdit>(QStringLiteral("entry-amount")), QStringLiteral("5"));
        QTest::mouseClick(find<QPushButton>(QStringLiteral("save-entry")), Qt::LeftButton);
        settle();
        const FinanceEntry saved = repository_->entries().first();
        EXPECT_EQ(saved.destinationWalletId, bank) << "the destination the picker showed";
        // The entry is removed so that the next width starts from an empty ledger; otherwise
        // first() might return the transfer of the pass before.
        repository_->deleteEntry(saved.id);
    }
}

TEST_F(EntrySheetWidgetTest, InlineCreationSavesThePersonAndChoosesIt) {
    open(EntryKind::expense);
    editorAnswer = EntrySheetNewEntity{
        .name = QStringLiteral("Nour"), .color = QStringLiteral("0xFFB07744"), .icon = QStringLiteral("person")};
    QTest::mouseClick(find<QToolButton>(QStringLiteral("entry-create-person")), Qt::LeftButton);
    settle();
    ASSERT_EQ(editorCalls.size(), 1u);
    EXPECT_EQ(editorCalls.front().kind, EntrySheetEntityKind::person);
    QString nour;
    // The new person's id is made by the repository, so it has to be found by name. An empty id
    // below means that the person was never saved.
    for (const Owner& o : repository_->owners()) {
        if (o.name == QStringLiteral("Nour")) nour = o.id;
    }
    ASSERT_FALSE(nour.isEmpty());
    // The key changes from "null-1" to this id and 2: the new person is chosen, and the list now
    // has two people.
    EXPECT_TRUE(shown(QStringLiteral("entry-owner-%1-2").arg(nour))) << "chosen, and listed once reloaded";

    // A cancelled editor changes nothing.
    editorAnswer.reset();
    QTest::mouseClick(find<QToolButton>(QStringLiteral("entry-create-category")), Qt::LeftButton);
    settle();
    EXPECT_EQ(editorCalls.back().kind, EntrySheetEntityKind::category);
    // The editor is told the number of all categories, archived ones included, unlike the picker's
    // key, which counts only the active ones.
    EXPECT_EQ(editorCalls.back().categories, int(repository_->categories().size()));
    EXPECT_TRUE(shown(QStringLiteral("entry-owner-%1-2").arg(nour)));

    // A refused record shows the failure.
    editorAnswer = EntrySheetNewEntity{.name = QStringLiteral("  ")};
    QTest::mouseClick(find<QToolButton>(QStringLiteral("entry-create-wallet")), Qt::LeftButton);
    settle();
    ASSERT_NE(host_->banner().current(), nullptr);
    EXPECT_EQ(host_->banner().current()->objectName(), QStringLiteral("top-error-notice"));
}

TEST_F(EntrySheetWidgetTest, AttachmentIsChosenClearedOrRefused) {
    EntrySheetOptions options;
    options.initialFinancialRole = FinancialRole::standard;  // details open
    open(EntryKind::expense, options);
    attachmentAnswer = QStringLiteral("/documents/attachments/0a1b.pdf");
    QTest::mouseClick(find<QPushButton>(QStringLiteral("entry-attachment")), Qt::LeftButton);
    settle();
    // The sheet shows only the last part of the path, while sharing below passes on the path as a
    // whole.
    EXPECT_EQ(textOf(find(QStringLiteral("entry-attachment-name"))), QStringLiteral("0a1b.pdf"));
    EXPECT_TRUE(shown(QStringLiteral("entry-attachment-clear")));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("entry-attachment-share")), Qt::LeftButton);
    EXPECT_EQ(shared, std::vector<QString>{*attachmentAnswer});
    QTest::mouseClick(find<QToolButton>(QStringLiteral("entry-attachment-clear")), Qt::LeftButton);
    // Clearing brings back the prompt and takes away the share button, so there is no way to share
    // a file that is no longer attached.
    EXPECT_EQ(textOf(find(QStringLiteral("entry-attachment-name"))), QStringLiteral("Choose file"));
    EXPECT_FALSE(shown(QStringLiteral("entry-attachment-share")));

    attachmentFailure = std::make_exception_ptr(AttachmentTooLargeException());
    QTest::mouseClick(find<QPushButton>(QStringLiteral("entry-attachment")), Qt::LeftButton);
    settle();
    ASSERT_NE(host_->banner().current(), nullptr);
    EXPECT_TRUE(labelsIn(host_->banner().current()).contains(shownText("Attachment must be [[20]] MB or smaller")));
    // The earlier answer is still set, but the failure wins: the refused file leaves no name
    // behind and the sheet stays as it was.
    EXPECT_EQ(textOf(find(QStringLiteral("entry-attachment-name"))), QStringLiteral("Choose file"));

    // The open ledger's own file is refused in so many words.
    host_->banner().hide();
    attachmentFailure = std::make_exception_ptr(LedgerFileRefusedException());
    QTest::mouseClick(find<QPushButton>(QStringLiteral("entry-attachment")), Qt::LeftButton);
    settle();
    // The banner of the refusal before was hidden first, so a banner found here can only belong to
    // this one.
    ASSERT_NE(host_->banner().current(), nullptr);
    EXPECT_TRUE(
        labelsIn(host_->banner().current())
            .contains(QStringLiteral("This is Fenmor's own ledger file and cannot be attached. Choose another file.")));
    EXPECT_EQ(textOf(find(QStringLiteral("entry-attachment-name"))), QStringLiteral("Choose file"));
}

TEST_F(EntrySheetWidgetTest, TheSheetFollowsLedgerChangesWhileOpen) {
    EntrySheetOptions options;
    options.initialFinancialRole = FinancialRole::standard;
    open(EntryKind::expense, options);
    // Without saved tags there is no tile at all, not an empty one.
    EXPECT_EQ(find(QStringLiteral("entry-saved-tags")), nullptr);
    repository_->setSetting(settings_keys::savedTags, QStringLiteral("[\"work\",\"food\"]"));
    settle();
    auto* tags = find<EntryPickerTile>(QStringLiteral("entry-saved-tags"));
    ASSERT_NE(tags, nullptr);
    ASSERT_TRUE(tags->view().has_value());
    // The setting holds work before food; the tile lists food first.
    EXPECT_EQ(tags->view()->items.first().value, QStringLiteral("food")) << "sorted";
    find<QLineEdit>(QStringLiteral("entry-tags"))->setText(QStringLiteral("x"));
    // In Qt, setText does not emit textEdited, which is kept for the user's own typing. The signal
    // is sent by hand so that the sheet learns of the text before a tag is added to it.
    emit find<QLineEdit>(QStringLiteral("entry-tags"))->textEdited(QStringLiteral("x"));
    QTest::mouseClick(tags->tile(), Qt::LeftButton);
    settle();
    emit find<ui::SearchPickerSheet>(QStringLiteral("entry-picker-list"))->chosen(QStringLiteral("work"));
    settle();
    // A chosen tag is added after what was typed, with a comma and a space between them; it does
    // not replace the text.
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("entry-tags"))->text(), QStringLiteral("x, work"));
}

TEST_F(EntrySheetWidgetTest, ARepaymentOverTheOutstandingTotalIsRefusedBeforeTheWrite) {
    EntryDraft lent;
    lent.kind = EntryKind::expense;
    lent.financialRole = FinancialRole::lend;
    // 50000 is 500.00 lent. The 600 typed below comes to 60000 and is therefore over what is still
    // owed.
    lent.amount = 50000;
    lent.walletId = cash;
    lent.ownerId = amal;
    repository_->saveEntry(lent);
    EntrySheetOptions options;
    options.initialFinancialRole = FinancialRole::lendRepayment;
    options.initialOwnerId = amal;
    open(EntryKind::income, options);
    EXPECT_EQ(textOf(find(QStringLiteral("entry-sheet-title"))), QStringLiteral("Receive loan repayment"));
    // The loan picker's key holds the person, the role and the chosen loan; null means that no
    // single loan was picked, so the limit is the person's outstanding total.
    EXPECT_TRUE(shown(QStringLiteral("entry-loan-%1-lendRepayment-null").arg(amal)));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("entry-amount")), QStringLiteral("600"));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("save-entry")), Qt::LeftButton);
    settle();
    EXPECT_EQ(textOf(find(QStringLiteral("entry-amount-error"))),
              QStringLiteral("Repayment exceeds the outstanding balance."));
    // The one entry is the lending itself; the repayment was not written.
    EXPECT_EQ(repository_->entries().size(), 1);
}


TEST_F(EntrySheetWidgetTest, TheSharedEntityEditorAddsAWalletFromTheSheet) {
    // This test calls showEntrySheet itself, because one of the dependencies has to be changed, so
    // it must also make sure that there is a window to open the sheet over.
    if (!window_) show();
    EntrySheetDependencies dependencies = fakes();
    dependencies.editEntity = nullptr;  // the application's own editor dialog
    showEntrySheet(
        content_, services(), EntryKind::transfer, {}, [this](std::optional<QString> id) { results.push_back(id); },
        dependencies);
    settle();
    QTest::mouseClick(find<QToolButton>(QStringLiteral("entry-create-wallet")), Qt::LeftButton);
    settle();
    auto* name = find<QLineEdit>(QStringLiteral("entity-editor-name"));
    ASSERT_NE(name, nullptr);
    QTest::keyClicks(name, QStringLiteral("Savings box"));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("entity-editor-save")), Qt::LeftButton);
    settle();
    std::optional<Wallet> created;
    for (const Wallet& w : repository_->wallets()) {
        if (w.name == QStringLiteral("Savings box")) created = w;
    }
    ASSERT_TRUE(created.has_value());
    // Only the name was typed, so the type and the colour are the editor's own defaults.
    EXPECT_EQ(created->type, QStringLiteral("cash"));
    EXPECT_EQ(created->color, QStringLiteral("0xFF177E71"));
    EXPECT_TRUE(shown(QStringLiteral("entry-wallet-transfer-") + created->id)) << "the new wallet is the source";
    EXPECT_EQ(navigator().depth(), 1) << "the dialog closed, the sheet stays";
}

// Opening the details makes the form longer and the sheet scrolls: no field
// gives up height, the one-line fields keep a whole line of text inside the
// style sheet's frame and the two-line notes have no scroll bar squeezed in.
TEST_F(EntrySheetWidgetTest, OpenDetailsScrollTheFormAndEveryFieldKeepsItsHeight) {
    const ui::FenmorTheme theme = ui::buildFenmorTheme(QColor(0xFF177E71u), ui::Brightness::light);
    // The frame and padding of the style sheet take room away from the text, so the heights mean
    // something only with it applied.
    qApp->setStyleSheet(theme.styleSheet());
    for (const char* language : {"en", "ar"}) {
        SCOPED_TRACE(language);
        const bool arabic = QString::fromLatin1(language) == QStringLiteral("ar");
        AppLocalizations::setActive(QLocale(QString::fromLatin1(language)));
        QApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        // A window 600 high is too low for the form with its details open, which forces the choice
        // between scrolling and squeezing.
        show(600, 600);
        open(EntryKind::expense, {.initialFinancialRole = FinancialRole::lend, .initialOwnerId = amal});
        ASSERT_TRUE(shown(QStringLiteral("entry-details")));
        QWidget* form = find(QStringLiteral("entry-form"));
        ASSERT_NE(form, nullptr);
        EXPECT_GE(form->height(), form->sizeHint().height()) << "the form is squeezed instead of scrolled";
        for (const char* key : {"entry-quick-note", "entry-location", "entry-tags"}) {
            auto* field = find<QLineEdit>(QString::fromLatin1(key));
            ASSERT_NE(field, nullptr) << key;
            QStyleOptionFrame option;
            option.initFrom(field);
            // This rectangle is what the style leaves for the text inside the frame. The field's
            // own height would not do, since a tall frame could still cut the letters off.
            const QRect room = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
            EXPECT_GE(room.height(), field->fontMetrics().height()) << key << " " << field->height() << " high";
            EXPECT_GE(field->height(), field->sizeHint().height()) << key;
        }
        auto* notes = find<QPlainTextEdit>(QStringLiteral("entry-notes"));
        ASSERT_NE(notes, nullptr);
        EXPECT_FALSE(notes->verticalScrollBar()->isVisible());
        EXPECT_GE(notes->viewport()->height(), 2 * notes->fontMetrics().lineSpacing());

        // A date made only of digits stands under its title at the reading start.
        auto* date = find<QLabel>(QStringLiteral("entry-date-value"));
        ASSERT_NE(date, nullptr);
        EXPECT_TRUE(date->alignment() & Qt::AlignAbsolute);
        // With AlignAbsolute, Qt does not mirror left and right in a right-to-left layout, so
        // Arabic must name the right side outright. The flag lies within the horizontal mask and
        // is removed before the comparison.
        EXPECT_EQ(date->alignment() & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute,
                  arabic ? Qt::AlignRight : Qt::AlignLeft);
        // The sheet is closed before the language and direction change, so the next pass builds a
        // new one under the new settings.
        navigator().closeAll();
        settle();
    }
    qApp->setStyleSheet(QString());
}

}  // namespace
}  // namespace fenmor::testing

namespace fenmor::testing {
namespace {

// A loan's due date is kept on the loan, not on the entry that opened it:
// the sheet that edits that entry shows the date saved, and a save that
// leaves it alone keeps it.
TEST_F(EntrySheetWidgetTest, EditingTheEntryThatOpenedALoanShowsItsSavedDueDate) {
    EntryDraft borrowed;
    borrowed.kind = EntryKind::income;
    borrowed.financialRole = FinancialRole::borrow;
    borrowed.amount = 50000;
    borrowed.walletId = cash;
    borrowed.ownerId = amal;
    borrowed.description = QStringLiteral("Car repair");
    borrowed.occurredAt = utc("2026-03-01T09:00:00.000Z");
    borrowed.dueAt = utc("2026-06-14T21:00:00.000Z");  // 15 June, local midnight in Cairo
    // The id of the entry that opens a loan is also the loan's id, which is how the loan is found
    // at the end.
    const QString id = repository_->saveEntry(borrowed);
    const QList<FinanceEntry> entries = repository_->entries();
    ASSERT_EQ(entries.size(), 1);

    open(EntryKind::income, {.entry = entries.first()});
    auto* due = find<QPushButton>(QStringLiteral("entry-due-date"));
    ASSERT_NE(due, nullptr);
    EXPECT_TRUE(due->isVisible());
    // The expected text is made by the same date formatting from the due date that was saved, so
    // the check does not depend on how a date is written.
    EXPECT_EQ(due->text(), texts().entryDueDateValue(DisplayText::date(*borrowed.dueAt)));

    QTest::mouseClick(find<QPushButton>(QStringLiteral("save-entry")), Qt::LeftButton);
    settle();
    ASSERT_EQ(results.size(), 1u);
    const std::optional<LoanRecord> loan = repository_->loanById(id);
    ASSERT_TRUE(loan.has_value());
    // The exact moment is compared and not only the day, so a due date that was cut to a day or
    // moved by the time zone on its way through the form would be noticed.
    EXPECT_EQ(loan->dueAt, borrowed.dueAt);
}

}  // namespace
}  // namespace fenmor::testing
