// The category manager's rules without widgets: the depth walk behind the
// indents (chains, a parent that is not listed, cycles), the favourite set a
// star press stores, and what the editor starts with and saves.

#include <gtest/gtest.h>

#include "ui/accounts/category_manager_model.h"
#include "ui/widgets/favorite_ids.h"

namespace fenmor {
namespace {

Category category(const char* id, const char* parent = nullptr) {
    Category c;
    c.id = QString::fromLatin1(id);
    c.name = c.id;
    if (parent) c.parentId = QString::fromLatin1(parent);
    return c;
}

TEST(CategoryManagerModelTest, DepthFollowsParentLinksAndIndentsClampAtTheThirdLevel) {
    // root > a > b > c > d, a parent that is not listed, a two-category
    // cycle, a category that names itself, and an empty parent id.
    const QList<Category> listed = {
        category("root"),         category("a", "root"),      category("b", "a"), category("c", "b"),
        category("d", "c"),       category("orphan", "gone"), category("x", "y"), category("y", "x"),
        category("self", "self"), category("blank", ""),
    };
    const auto parents = parentLinks(listed);
    struct Case {
        int index;
        int depth;
        int indent;
    };
    const Case cases[] = {
        {0, 0, 16},
        {1, 1, 40},
        {2, 2, 64},
        {3, 3, 88},
        {4, 3, 88},
        // Not listed: one level, and the walk ends there.
        {5, 1, 40},
        // x -> y -> x: two distinct ids before one repeats.
        {6, 2, 64},
        {7, 2, 64},
        {8, 1, 40},
        {9, 0, 16},
    };
    for (const Case& c : cases) {
        const Category& row = listed.at(c.index);
        const int depth = categoryDepth(parents, row);
        EXPECT_EQ(depth, c.depth) << row.id.toStdString();
        EXPECT_EQ(categoryIndent(depth), c.indent) << row.id.toStdString();
    }
}

TEST(CategoryManagerModelTest, AStarPressTogglesTheIdAndKeepsTheOrderOfAdding) {
    struct Case {
        const char* name;
        std::optional<QString> stored;
        const char* id;
        const char* expected;
    };
    const Case cases[] = {
        {"first favourite", std::nullopt, "food", R"(["food"])"},
        {"added at the end", QStringLiteral(R"(["rent","food"])"), "bills", R"(["rent","food","bills"])"},
        {"pressed again removes it", QStringLiteral(R"(["rent","food"])"), "rent", R"(["food"])"},
        {"a stored duplicate is written once", QStringLiteral(R"(["food","rent","food"])"), "bills",
         R"(["food","rent","bills"])"},
        {"malformed text reads as none", QStringLiteral("[\"food\""), "food", R"(["food"])"},
        {"the last one removed leaves an empty array", QStringLiteral(R"(["food"])"), "food", "[]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(favoritesAfterToggle(c.stored, QString::fromLatin1(c.id)), QString::fromLatin1(c.expected)) << c.name;
    }
}

TEST(CategoryManagerModelTest, TheEditorOffersEveryOtherCategoryAsParentAndSavesTheResult) {
    const QList<Category> listed = {category("food"), category("snacks", "food"), category("bills")};
    const EntityEditorOptions fresh = categoryEditorOptions(std::nullopt, listed);
    EXPECT_EQ(fresh.kind, EntityEditorKind::category);
    EXPECT_TRUE(fresh.active);
    EXPECT_EQ(fresh.color, "0xFF597888");
    EXPECT_EQ(fresh.icon, "category");
    EXPECT_TRUE(fresh.name.isEmpty());
    EXPECT_FALSE(fresh.parentId);
    EXPECT_FALSE(fresh.editing);
    EXPECT_EQ(fresh.categories.size(), 3);

    Category snacks = listed.at(1);
    snacks.active = false;
    snacks.color = QStringLiteral("0xFF777777");
    snacks.icon = QStringLiteral("fastfood");
    snacks.notes = QStringLiteral("kiosk");
    const EntityEditorOptions editing = categoryEditorOptions(snacks, listed);
    EXPECT_TRUE(editing.editing);
    EXPECT_FALSE(editing.active);
    EXPECT_EQ(editing.parentId, QStringLiteral("food"));
    EXPECT_EQ(editing.notes, "kiosk");
    // Only the category itself is left out; its descendants stay offered and
    // the repository refuses a cycle.
    QStringList offered;
    for (const Category& c : editing.categories) offered.append(c.id);
    EXPECT_EQ(offered, (QStringList{QStringLiteral("food"), QStringLiteral("bills")}));

    EntityEditorResult result;
    result.name = QStringLiteral("Snacks");
    result.color = QStringLiteral("0xFF3E6FA8");
    result.icon = QStringLiteral("fastfood");
    result.active = true;
    result.parentId = QStringLiteral("bills");
    const CategoryFields saved = categoryFields(result, snacks);
    EXPECT_EQ(saved.id, QStringLiteral("snacks"));
    EXPECT_EQ(saved.parentId, QStringLiteral("bills"));
    EXPECT_EQ(saved.name, "Snacks");
    EXPECT_TRUE(saved.active);
    EXPECT_FALSE(categoryFields(result, std::nullopt).id);
}

}  // namespace
}  // namespace fenmor
