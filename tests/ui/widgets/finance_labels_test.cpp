/*
 * Checks the functions that turn finance records into the words a user reads, in English and
 * Arabic. The tests go from the plain lookups (kind, role, wallet type) to the ones that choose
 * between a stored text and a built-in one: wallet names, category names and entry labels.
 * Expected texts are written out as literals, so a change of wording fails here. The tests share
 * nothing but the two constant language objects, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "support/english_texts.h"
#include "ui/widgets/finance_labels.h"

namespace fenmor {
namespace {

using testing::en;
const AppLocalizationsAr ar;

// The Arabic literals are UTF-8 bytes in the source. Decoding them explicitly keeps the comparison
// independent of how QString would convert a plain char pointer.
QString u8(const char* text) { return QString::fromUtf8(text); }

TEST(FinanceLabelsTest, KindTitlesAndRoleLabelsInBothLanguages) {
    // One row holds both languages, so a kind cannot be added here with only one of its titles.
    struct KindCase {
        EntryKind kind;
        const char* english;
        const char* arabic;
    };
    const KindCase kinds[] = {
        {EntryKind::income, "Income", "دخل"},           {EntryKind::expense, "Expense", "مصروف"},
        {EntryKind::transfer, "Transfer", "تحويل"},     {EntryKind::allocation, "Allocation", "تخصيص"},
        {EntryKind::settlement, "Settlement", "تسوية"}, {EntryKind::adjustment, "Adjustment", "تعديل رصيد"},
    };
    for (const KindCase& c : kinds) {
        EXPECT_EQ(entryTitle(en, c.kind), u8(c.english));
        EXPECT_EQ(entryTitle(ar, c.kind), u8(c.arabic));
    }
    // The role texts describe an action, unlike the kind titles: a transfer is "Transfer" as a
    // kind, but "Receive transfer" or "Send transfer" as a role.
    struct RoleCase {
        FinancialRole role;
        const char* english;
        const char* arabic;
    };
    const RoleCase roles[] = {
        {FinancialRole::transferIn, "Receive transfer", "استلام تحويل"},
        {FinancialRole::transferOut, "Send transfer", "إرسال تحويل"},
        {FinancialRole::borrow, "Borrow money", "اقتراض مال"},
        {FinancialRole::borrowRepayment, "Repay borrowed money", "سداد الاقتراض"},
        {FinancialRole::lend, "Lend money", "إقراض مال"},
        {FinancialRole::lendRepayment, "Receive loan repayment", "استلام سداد الإقراض"},
    };
    for (const RoleCase& c : roles) {
        EXPECT_EQ(roleLabel(en, c.role), u8(c.english));
        EXPECT_EQ(roleLabel(ar, c.role), u8(c.arabic));
    }
    // The standard role has no label of its own. The empty optional tells a caller to use another
    // text, which an empty string would not say as clearly.
    EXPECT_EQ(roleLabel(en, FinancialRole::standard), std::nullopt);
}

TEST(FinanceLabelsTest, WalletTypesCompareExactly) {
    // clang-format off
    const std::vector<std::tuple<const char*, const char*, const char*>> cases{
        {"cash", "Cash", "نقدي"},       {"bank", "Bank", "بنك"},       {"card", "Card", "بطاقة"},
        {"mobile", "Mobile wallet", "محفظة إلكترونية"}, {"savings", "Savings", "ادخار"},
        {"Cash", "Other", "أخرى"},       {"cash ", "Other", "أخرى"},    {"", "Other", "أخرى"},
        {"crypto", "Other", "أخرى"},
    };
    // clang-format on
    for (const auto& [type, english, arabic] : cases) {
        // The match is on the whole key, with no trimming or case folding: "cash" gives "Cash",
        // while "Cash", "cash " and the empty key give "Other". The streamed type names the
        // failing row.
        EXPECT_EQ(walletTypeLabel(en, u8(type)), u8(english)) << type;
        EXPECT_EQ(walletTypeLabel(ar, u8(type)), u8(arabic)) << type;
    }
}

// The system key decides, not the stored name: "My cash box" is shown as "Cash" because its key is
// exactly "wallet.cash". A wallet without that key keeps the user's own text in both languages.
TEST(FinanceLabelsTest, OnlyTheSeededCashWalletIsRenamedByLanguage) {
    Wallet cash;
    cash.name = QStringLiteral("My cash box");
    cash.systemKey = QStringLiteral("wallet.cash");
    EXPECT_EQ(localizedWalletName(en, cash), "Cash");
    EXPECT_EQ(localizedWalletName(ar, cash), u8("نقدي"));

    Wallet bank;
    bank.name = QStringLiteral("Bank Misr");
    EXPECT_EQ(localizedWalletName(ar, bank), "Bank Misr");
    // A key that only starts with the seeded one must not match, so a prefix test in the lookup
    // would fail here.
    bank.systemKey = QStringLiteral("wallet.cash.old");
    EXPECT_EQ(localizedWalletName(en, bank), "Bank Misr");
}

TEST(FinanceLabelsTest, SeededCategoriesShowTheirBuiltInNameWhateverIsStored) {
    // The key is an optional so that a category with no key (nullopt) can be told from one whose
    // key is unknown. Both end at the stored name, by different routes.
    auto category = [](const char* stored, std::optional<QString> key) {
        Category c;
        c.name = QString::fromUtf8(stored);
        c.systemKey = std::move(key);
        return c;
    };
    const Category groceries = category("Renamed in another version", QStringLiteral("category.groceries"));
    EXPECT_EQ(localizedCategoryName(en, groceries), "Groceries");
    EXPECT_EQ(localizedCategoryName(ar, groceries), u8("بقالة"));
    // A key outside the table, or none, shows the stored name.
    EXPECT_EQ(localizedCategoryName(ar, category("Pets", QStringLiteral("category.pets"))), "Pets");
    EXPECT_EQ(localizedCategoryName(ar, category("Food court", std::nullopt)), "Food court");
    // The first "category." goes wherever it stands; what is left must be a built-in name.
    EXPECT_EQ(localizedCategoryName(en, category("Stored", QStringLiteral("xcategory.food"))), "Stored");
    // Taking "category." out of "foodcategory." leaves "food", which is in the table. In the row
    // above, "xcategory.food" leaves "xfood", which is not.
    EXPECT_EQ(localizedCategoryName(en, category("Stored", QStringLiteral("foodcategory."))), "Food");
    // Just one occurrence is removed: "category.category.food" becomes "category.food", which is
    // no built-in name. Removing them all would wrongly give "Food".
    EXPECT_EQ(localizedCategoryName(en, category("Stored", QStringLiteral("category.category.food"))), "Stored");

    // clang-format off
    const std::vector<std::tuple<const char*, const char*, const char*>> builtIn{
        {"home", "Home", "المنزل"},          {"personal", "Personal", "شخصي"},
        {"car", "Car", "السيارة"},           {"work", "Work", "العمل"},
        {"groceries", "Groceries", "بقالة"}, {"electricity", "Electricity", "كهرباء"},
        {"internet", "Internet", "إنترنت"},  {"maintenance", "Maintenance", "صيانة"},
        {"food", "Food", "طعام"},            {"clothes", "Clothes", "ملابس"},
        {"entertainment", "Entertainment", "ترفيه"}, {"health", "Health", "صحة"},
        {"fuel", "Fuel", "وقود"},            {"parking", "Parking", "مواقف"},
        {"equipment", "Equipment", "معدات"}, {"transportation", "Transportation", "مواصلات"},
        {"purchases", "Purchases", "مشتريات"},
    };
    // clang-format on
    for (const auto& [name, english, arabic] : builtIn) {
        // The stored name "x" matches no expected text, so a lookup that fell back to it would
        // fail for any row.
        const Category seeded = category("x", QStringLiteral("category.") + QString::fromLatin1(name));
        EXPECT_EQ(localizedCategoryName(en, seeded), u8(english)) << name;
        EXPECT_EQ(localizedCategoryName(ar, seeded), u8(arabic)) << name;
    }
}

TEST(FinanceLabelsTest, EntryLabelsPreferTheRoleThenTheAllocationThenTheDescription) {
    // Sets just the three fields that the label choice is tested on; the rest of the entry keeps
    // its defaults.
    auto entry = [](EntryKind kind, FinancialRole role, const char* description) {
        FinanceEntry e;
        e.kind = kind;
        e.financialRole = role;
        e.description = QString::fromLatin1(description);
        return e;
    };
    // The label and the type differ when a standard entry has a description of its own: "Salary"
    // on an income is the label, while its type stays "Income". With a role or an allocation
    // marker, both give the same text.
    struct Case {
        FinanceEntry entry;
        const char* label;
        const char* type;
    };
    const Case cases[] = {
        {entry(EntryKind::income, FinancialRole::borrow, "From Sara"), "Borrow money", "Borrow money"},
        {entry(EntryKind::expense, FinancialRole::standard, ""), "Expense", "Expense"},
        {entry(EntryKind::income, FinancialRole::standard, "Salary"), "Salary", "Income"},
        {entry(EntryKind::allocation, FinancialRole::standard, "__allocate__"), "Allocate money", "Allocate money"},
        {entry(EntryKind::allocation, FinancialRole::standard, "__release__"), "Release allocation",
         "Release allocation"},
        {entry(EntryKind::allocation, FinancialRole::standard, "Trip fund"), "Trip fund", "Allocation"},
        // The markers only mean something on an allocation.
        {entry(EntryKind::expense, FinancialRole::standard, "__release__"), "__release__", "Expense"},
        {entry(EntryKind::transfer, FinancialRole::transferOut, "__allocate__"), "Send transfer", "Send transfer"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(entryLabel(en, c.entry), c.label) << c.label;
        EXPECT_EQ(entryTypeLabel(en, c.entry), c.type) << c.label;
    }
    // With no role and an empty description, the kind's title is the last resort, in Arabic as
    // well.
    const FinanceEntry settlement = entry(EntryKind::settlement, FinancialRole::standard, "");
    EXPECT_EQ(entryLabel(ar, settlement), u8("تسوية"));
    EXPECT_EQ(entryTypeLabel(ar, entry(EntryKind::allocation, FinancialRole::standard, "__release__")),
              u8("إلغاء تخصيص مال"));
}

}  // namespace
}  // namespace fenmor
