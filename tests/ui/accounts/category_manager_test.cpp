// The category manager over the seeded ledger: the indented tree, the star,
// a dragged row, the editor's add and edit with the refused cycle, and an
// archived category.

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "ui/accounts/category_manager.h"
#include "ui/accounts/category_manager_model.h"
#include "ui/home_fixture.h"
#include "ui/widgets/entity_card.h"
#include "ui/widgets/page_components.h"

namespace fenmor::testing {
namespace {

// Exercises a category manager page built on live services and checks both what it shows and what
// it stores. A test opens the page through showPage, then finds cards and stars by category id,
// presses or drags them, and compares the screen with the repository and the favourites setting.
// The helpers read through page_, so showPage has to run before them. After an action, settle lets
// the page catch up before anything is read again.
class CategoryManagerTest : public HomeTest {
protected:
    // The page is a child of root, so Qt deletes it together with root. A second call in the same
    // test points page_ at the new page, and cards fetched before that belong to the earlier one.
    CategoryManager& showPage(int width = 900) {
        QWidget* root = open(width, 900);
        page_ = new CategoryManager(services(), root);
        root->layout()->addWidget(page_);
        settle();
        return *page_;
    }

    // Collected afresh on each call, so the result follows the list after a star press, a drop or
    // a save. A page without the list gives an empty result, which fails a size check instead of
    // crashing.
    QList<EntityCard*> rows() const {
        auto* list = page_->findChild<CardColumn*>("category-list");
        return list ? list->cards() : QList<EntityCard*>();
    }
    // Cards carry their category id as object name, which keeps the lookup independent of the
    // displayed language. Null means the category is not listed.
    EntityCard* row(const QString& id) const {
        for (EntityCard* card : rows()) {
            if (card->objectName() == id) return card;
        }
        return nullptr;
    }
    QStringList rowNames() const {
        QStringList names;
        for (EntityCard* card : rows()) names.append(card->titleLabel()->text());
        return names;
    }
    QToolButton* star(const QString& id) const {
        EntityCard* card = row(id);
        return card ? card->findChild<QToolButton*>("category-star") : nullptr;
    }
    // Searches the whole window and not just the page, so it also reaches buttons in the editor
    // dialog. The assertion leaves only this helper when the button is missing; the calling test
    // carries on.
    void click(const char* key) {
        auto* button = window_->findChild<QAbstractButton*>(QString::fromLatin1(key));
        ASSERT_NE(button, nullptr) << key;
        button->click();
        settle();
    }

    CategoryManager* page_ = nullptr;
};

TEST_F(CategoryManagerTest, TheSeededTreeShowsParentsAt16AndChildrenAt40InTreeOrder) {
    showPage();
    const QList<EntityCard*> cards = rows();
    ASSERT_EQ(cards.size(), 17);
    // Parent first, then its children: Home, its four children, and only then the next root,
    // Personal.
    EXPECT_EQ(rowNames().mid(0, 6),
              (QStringList{"Home", "Groceries", "Electricity", "Internet", "Maintenance", "Personal"}));
    int parents = 0;
    for (EntityCard* card : cards) {
        const bool root = card->property("depth").toInt() == 0;
        parents += root ? 1 : 0;
        // With 17 cards and 4 of them roots, the other 13 must all sit exactly one step in, at 16
        // + 24 = 40.
        EXPECT_EQ(card->layout()->contentsMargins().left(), root ? 16 : 40) << card->titleLabel()->text().toStdString();
        EXPECT_EQ(card->layout()->contentsMargins().right(), 16);
        EXPECT_EQ(card->layout()->itemAt(0)->widget()->geometry().left(), root ? 16 : 40);
        // isVisibleTo asks whether the label would show if its card did, so the answer does not
        // depend on the window being on screen.
        EXPECT_FALSE(card->subtitleLabel()->isVisibleTo(card));
    }
    EXPECT_EQ(parents, 4);
}

TEST_F(CategoryManagerTest, DeepChainsIndentUpToTheThirdLevelInBothDirections) {
    const QString food = category(QStringLiteral("category.food"));
    // Saved without an id, so a new category is created; the returned id becomes the parent of the
    // next one, which builds the chain food > snacks > sweets > candy.
    const QString snacks = repository->saveCategory({.name = QStringLiteral("Snacks"),
                                                     .parentId = food,
                                                     .color = QStringLiteral("0xFF597888"),
                                                     .icon = QStringLiteral("category")});
    const QString sweets = repository->saveCategory({.name = QStringLiteral("Sweets"),
                                                     .parentId = snacks,
                                                     .color = QStringLiteral("0xFF597888"),
                                                     .icon = QStringLiteral("category")});
    const QString candy = repository->saveCategory({.name = QStringLiteral("Candy"),
                                                    .parentId = sweets,
                                                    .color = QStringLiteral("0xFF597888"),
                                                    .icon = QStringLiteral("category")});
    for (const char* language : {"en", "ar"}) {
        // Language and direction are set before the page is built, so each pass lays out a new
        // page under them.
        AppLocalizations::setActive(QLocale(QString::fromLatin1(language)));
        QApplication::setLayoutDirection(QString::fromLatin1(language) == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
        showPage();
        struct Case {
            QString id;
            int indent;
        };
        // Food is itself a child, at depth 1, so the indents run 16 + 24 = 40, then 64, then 88.
        // Candy, a level deeper, stays at 88 because the indent stops growing at the third level.
        for (const Case& c : {Case{food, 40}, Case{snacks, 64}, Case{sweets, 88}, Case{candy, 88}}) {
            EntityCard* card = row(c.id);
            ASSERT_NE(card, nullptr);
            // The avatar is the first child laid out: its distance from the
            // leading edge is the indent, mirrored in right-to-left.
            QWidget* avatar = card->layout()->itemAt(0)->widget();
            ASSERT_NE(avatar, nullptr);
            // QRect::right() is left + width - 1, hence the extra 1. For a card 600 wide with a 40
            // wide avatar at x = 520, right() is 559 and the distance is 600 - 559 - 1 = 40.
            const int fromLeading = card->layoutDirection() == Qt::RightToLeft
                                        ? card->width() - avatar->geometry().right() - 1
                                        : avatar->geometry().left();
            EXPECT_EQ(fromLeading, c.indent) << language << " " << card->titleLabel()->text().toStdString();
        }
    }
}

TEST_F(CategoryManagerTest, TheStarAddsAndRemovesFavouritesInTheOrderTheyWereAdded) {
    const QString food = category(QStringLiteral("category.food"));
    const QString fuel = category(QStringLiteral("category.fuel"));
    showPage();
    EXPECT_EQ(star(food)->toolTip(), "Add to favorites");
    star(food)->click();
    settle();
    star(fuel)->click();
    settle();
    // Compared as text, so both the order of the ids and the compact JSON form matter.
    EXPECT_EQ(repository->setting(settings_keys::favoriteCategoryIds),
              QStringLiteral(R"(["%1","%2"])").arg(food, fuel));
    EXPECT_TRUE(star(food)->property("favorite").toBool());
    EXPECT_EQ(star(food)->toolTip(), "Remove from favorites");
    star(food)->click();
    settle();
    EXPECT_EQ(repository->setting(settings_keys::favoriteCategoryIds), QStringLiteral(R"(["%1"])").arg(fuel));
    EXPECT_FALSE(star(food)->property("favorite").toBool());
}

TEST_F(CategoryManagerTest, ADraggedChildStaysUnderItsParentAndOnlyMovesAmongItsSiblings) {
    showPage();
    const QStringList before = rowNames();
    // "Groceries" (row 1, under Home) dropped after "Fuel" (under Car).
    const int groceries = int(before.indexOf("Groceries"));
    const int fuel = int(before.indexOf("Fuel"));
    // The second argument is a gap between rows, not a row: fuel + 1 is the gap just below Fuel.
    // That lies outside Home's children, so Groceries lands at the nearest end of its own group,
    // as Home's last child.
    page_->dropRow(groceries, fuel + 1);
    settle();
    const QStringList after = rowNames();
    EXPECT_EQ(after.mid(0, 5), (QStringList{"Home", "Electricity", "Internet", "Maintenance", "Groceries"}));
    EXPECT_EQ(row(category(QStringLiteral("category.groceries")))->property("depth").toInt(), 1);
    for (const Category& c : repository->categories()) {
        if (c.name == QLatin1String("Groceries")) {
            EXPECT_EQ(c.parentId, category(QStringLiteral("category.home")));
        }
    }
    // Dropped where it was: nothing is written.
    const int revision = providers().revision().value();
    // Gaps 0 and 1 are the ones directly above and below row 0, so both drops leave it in place.
    page_->dropRow(0, 0);
    page_->dropRow(0, 1);
    settle();
    EXPECT_EQ(providers().revision().value(), revision);
}

TEST_F(CategoryManagerTest, TheEditorAddsAndEditsAndAChildAsParentIsRefusedWithoutChange) {
    showPage();
    // A parent given one of its own children: refused, reported once.
    const QString home = category(QStringLiteral("category.home"));
    const QString groceries = category(QStringLiteral("category.groceries"));
    QTest::mouseClick(row(home), Qt::LeftButton);
    settle();
    ASSERT_EQ(topRouteKey(), "entity-editor-dialog");
    auto* parent = window_->findChild<QComboBox*>("entity-editor-parent");
    ASSERT_NE(parent, nullptr);
    const int index = parent->findData(groceries);
    ASSERT_GE(index, 0);
    // A category is not offered as its own parent, while its child Groceries is, so the refusal
    // has to come on saving.
    EXPECT_EQ(parent->findData(home), -1);
    parent->setCurrentIndex(index);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the signal
    // is sent by hand.
    emit parent->activated(index);
    click("entity-editor-save");
    EXPECT_EQ(snackText(), "Operation failed");
    for (const Category& c : repository->categories()) {
        if (c.id == home) {
            EXPECT_FALSE(c.parentId);
        }
    }
    EXPECT_EQ(row(home)->property("depth").toInt(), 0);
    navigator().closeAll();
    // Clears the failure message so that the later check for "Saved" cannot read the old one.
    snacks().hideCurrent();
    settle();

    // Add: "Saved", and the new root is listed.
    page_->addButton()->click();
    settle();
    ASSERT_EQ(topRouteKey(), "entity-editor-dialog");
    window_->findChild<QLineEdit*>("entity-editor-name")->setText(QStringLiteral("Gifts"));
    click("entity-editor-save");
    ASSERT_TRUE(rowNames().contains("Gifts"));
    // Nothing here closes the editor, so a depth of 0 shows that a successful save did.
    EXPECT_EQ(navigator().depth(), 0);

    EXPECT_EQ(snackText(), "Saved");
}

TEST_F(CategoryManagerTest, AnArchivedCategoryIsMarkedAndCanStillBeStarredAndMoved) {
    const QString parking = category(QStringLiteral("category.parking"));
    Category stored;
    for (const Category& c : repository->categories()) {
        if (c.id == parking) stored = c;
    }
    // Passing the existing id updates that category instead of adding one. The other fields are
    // copied from the stored record so that only the active flag changes.
    repository->saveCategory({.name = stored.name,
                              .parentId = stored.parentId,
                              .color = stored.color,
                              .icon = stored.icon,
                              .notes = stored.notes,
                              .active = false,
                              .id = parking});
    showPage();
    ASSERT_NE(row(parking), nullptr);
    EXPECT_TRUE(row(parking)->subtitleLabel()->isVisibleTo(row(parking)));
    EXPECT_EQ(row(parking)->subtitleLabel()->text(), "Archive");
    star(parking)->click();
    settle();
    EXPECT_EQ(repository->setting(settings_keys::favoriteCategoryIds), QStringLiteral(R"(["%1"])").arg(parking));
    // Above its sibling "Fuel".
    const QStringList names = rowNames();
    // Fuel's own index is the gap above it, so Parking goes directly before Fuel.
    page_->dropRow(int(names.indexOf("Parking")), int(names.indexOf("Fuel")));
    settle();
    EXPECT_LT(rowNames().indexOf("Parking"), rowNames().indexOf("Fuel"));
}

}  // namespace
}  // namespace fenmor::testing
