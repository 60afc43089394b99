/*
 * Drives the searchable picker, the action sheet and the tappable card by mouse and keyboard as a
 * user would. The two sheets are opened through the navigator and answer through a callback: a
 * taken row gives its value or code, and any other way of closing gives std::nullopt. An empty
 * string is a real value here and must not be confused with that. Tests that open a sheet
 * repeatedly flush the deferred deletions in between, so a lookup by object name finds the new
 * sheet. The last tests compare rendered images instead of state.
 */
#include <QLineEdit>
#include <QListWidget>

#include "ui/kit/action_sheet.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/search_picker_sheet.h"
#include "ui/kit/tappable_card.h"

namespace fenmor::ui {
namespace {

using testing::KitTest;

class PickersTest : public KitTest {
protected:
    // The first item has an empty value on purpose, to tell a choice of it from no choice. The
    // selected value w2 is the third row, so a test can see whether the selection or the first row
    // is used.
    SearchPickerOptions walletPicker() const {
        return {.label = "Wallet",
                .items = {{"", "Personal funds"},
                          {"w1", "Cash"},
                          {"w2", "Bank account"},
                          {"w3", "نقدي"},
                          {"c1", "Home › Rent"},
                          {"c2", "Home › Electricity"}},
                .selected = QStringLiteral("w2"),
                .objectName = "wallet-picker"};
    }
};

TEST_F(PickersTest, TheSearchListsLabelsContainingTheTextInAnyCase) {
    struct Case {
        const char* query;
        QStringList values;
    };
    const Case cases[] = {
        {"", {"", "w1", "w2", "w3", "c1", "c2"}},
        {"CASH", {"w1"}},
        {"a", {"", "w1", "w2"}},
        {"home", {"c1", "c2"}},  // a parent's name also finds its sub-categories
        {"نقد", {"w3"}},
        {"zzz", {}},
    };
    // One sheet serves all cases, so each query has to filter the full list again and not narrow
    // what the last one left: after \"CASH\" with one row, \"a\" must bring back three.
    SearchPickerSheet sheet(walletPicker());
    for (const Case& c : cases) {
        sheet.searchField()->setText(QString::fromUtf8(c.query));
        EXPECT_EQ(sheet.visibleValues(), c.values) << c.query;
    }
}

TEST_F(PickersTest, AClickedRowClosesTheSheetWithItsValue) {
    std::optional<QString> chosen;
    showSearchPicker(navigator(), walletPicker(), [&](std::optional<QString> v) { chosen = v; });
    auto* sheet = window_->findChild<SearchPickerSheet*>("wallet-picker");
    ASSERT_NE(sheet, nullptr);
    // The search takes the focus at once; the selected value is highlighted.
    EXPECT_TRUE(sheet->searchField()->hasFocus());
    EXPECT_EQ(sheet->list()->currentItem()->text(), "Bank account");
    EXPECT_EQ(host().topModalLayer()->card()->height(), qRound(central()->height() * 0.65));

    QTest::keyClicks(sheet->searchField(), "home");
    QListWidget* list = sheet->list();
    // The index counts the rows the search has hidden as well. With \"home\" typed only two rows
    // show, yet Electricity is still item 5, because filtering does not take rows out of the list.
    QListWidgetItem* electricity = list->item(5);
    // visualItemRect() is in the viewport's coordinates, so the click has to go to the viewport
    // and not to the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(electricity).center());
    EXPECT_EQ(chosen, "c2");
    EXPECT_EQ(navigator().depth(), 0);
}

TEST_F(PickersTest, TheEmptyValueIsAChoiceAndClosingOtherwiseIsNone) {
    std::optional<QString> chosen = QStringLiteral("unset");
    showSearchPicker(navigator(), walletPicker(), [&](std::optional<QString> v) { chosen = v; });
    auto* sheet = window_->findChild<SearchPickerSheet*>("wallet-picker");
    // Down moves into the list, Enter takes the row.
    QTest::keyClick(sheet->searchField(), Qt::Key_Down);
    // The row taken is the first one, with the empty value, although w2 was the selected row when
    // the sheet opened.
    QTest::keyClick(sheet->list(), Qt::Key_Return);
    // has_value() is checked first, since an empty string inside the optional is an answer and an
    // empty optional is none.
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, "");
    flush();

    showSearchPicker(navigator(), walletPicker(), [&](std::optional<QString> v) { chosen = v; });
    pressEscape();
    EXPECT_EQ(chosen, std::nullopt);
}

TEST_F(PickersTest, EnterInTheSearchTakesTheOnlyMatchAndNothingWhenMoreOrNoneAreLeft) {
    struct Case {
        const char* query;
        std::optional<QString> chosen;
    };
    const Case cases[] = {
        {"cash", QStringLiteral("w1")},
        {"نقد", QStringLiteral("w3")},
        {"home", std::nullopt},  // two rows left
        {"zzz", std::nullopt},   // none left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        std::optional<QString> chosen;
        bool answered = false;
        showSearchPicker(navigator(), walletPicker(), [&](std::optional<QString> v) {
            chosen = v;
            answered = true;
        });
        auto* sheet = window_->findChild<SearchPickerSheet*>("wallet-picker");
        ASSERT_NE(sheet, nullptr);
        sheet->searchField()->setText(QString::fromUtf8(c.query));
        QTest::keyClick(sheet->searchField(), Qt::Key_Return);
        // An answer is expected exactly when the case names a value. With two rows or none left,
        // Enter must leave the sheet open and the callback uncalled.
        EXPECT_EQ(answered, c.chosen.has_value());
        EXPECT_EQ(chosen, c.chosen);
        // A sheet still open holds references to this round's locals, so it is closed before they
        // go out of scope. Its empty answer comes after the checks and does not disturb them.
        if (!answered) pressEscape();
        flush();
        EXPECT_EQ(navigator().depth(), 0);
    }
}

TEST_F(PickersTest, TheActionSheetClosesWithTheRowsCode) {
    // The fourth entry of an action is the object name of its row. Where it is left out the name
    // is made from the code, so \"skip\" is found as \"action-skip\".
    const ActionSheetOptions config{.title = "Rent",
                                    .actions = {{"post", "Post now", "check"},
                                                {"skip", "Skip", "skip_next"},
                                                {"delete", "Delete", "delete", "recurring-delete"}}};
    std::optional<QString> code;
    showActionSheet(navigator(), config, [&](std::optional<QString> c) { code = c; });
    auto* remove = window_->findChild<ActionRow*>("recurring-delete");
    ASSERT_NE(remove, nullptr);
    EXPECT_NE(window_->findChild<ActionRow*>("action-skip"), nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(code, "delete");
    flush();

    showActionSheet(navigator(), config, [&](std::optional<QString> c) { code = c; });
    QTest::mouseClick(host().topModalLayer(), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(code, std::nullopt);
    flush();

    // Keyboard: the first row has the focus, Enter takes it.
    showActionSheet(navigator(), config, [&](std::optional<QString> c) { code = c; });
    ASSERT_NE(qobject_cast<ActionRow*>(QApplication::focusWidget()), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(code, "post");
}

TEST_F(PickersTest, ActionRowsStartFromTheRightInRightToLeft) {
    // The direction is set before the row is built. It holds for the whole application, and the
    // fixture's TearDown() puts it back.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    ActionRow row({"delete", "حذف", "delete"});
    row.resize(400, 56);
    QImage image(row.size(), QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it is filled with white for the blank part to read as
    // blank.
    image.fill(Qt::white);
    row.render(&image);
    // The icon and the label are drawn at the right end; the left end stays blank.
    auto inked = [&image](int from, int to) {
        // Scans the columns from `from` up to but not including `to`. A pixel counts as ink when
        // its lightness is below 200 of 255, so white and very light tints do not.
        for (int x = from; x < to; ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixelColor(x, y).lightness() < 200) return true;
        return false;
    };
    EXPECT_TRUE(inked(300, 400));
    EXPECT_FALSE(inked(0, 200));
}

// A card's face is drawn once and copied after: choosing it, outlining it or
// taking the choice back shows at once, as on a card built that way.
TEST_F(PickersTest, AChoiceCardShowsEachChangeOfItsLook) {
    struct Look {
        bool chosen;
        bool outlined;
    };
    // The size is the same on each call, so two grabs differ only by the look.
    const auto show = [](TappableCard& card, Look look) {
        card.setChosen(look.chosen);
        card.setOutlined(look.outlined);
        card.resize(120, 48);
        return card.grab().toImage();
    };
    const Look looks[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    // Four looks in both loops give 16 changes, among them a look set again unchanged. The reused
    // card is drawn before the change, so a stale copy of its face would differ from the fresh
    // card.
    for (const Look from : looks) {
        for (const Look to : looks) {
            SCOPED_TRACE(::testing::Message() << from.chosen << from.outlined << " to " << to.chosen << to.outlined);
            TappableCard card, fresh;
            const QImage before = show(card, from);
            const QImage after = show(card, to);
            EXPECT_TRUE(after == show(fresh, to));
            // An outline shows only on a card that is not chosen.
            const bool sameLook = from.chosen == to.chosen && (from.chosen || from.outlined == to.outlined);
            // The comparison runs both ways: from chosen to chosen with an outline the image must
            // stay the same, while from plain to outlined it must change.
            EXPECT_EQ(after == before, sameLook);
        }
    }
}

}  // namespace
}  // namespace fenmor::ui
