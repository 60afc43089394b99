/*
 * Checks how wallets, owners and categories are saved, listed and reordered through the
 * repository, and compares the results with the stored rows, the audit log and the revision
 * counter. Names are read through the repository's own lists, while sort orders, system keys and
 * whole tables are read with SQL, so the tests see what was really written. Tests that need the
 * seeded cash wallet or category tree call initialize() first; the others start without it and add
 * their own rows. The clock moves only when a test sets it, which is why exact timestamps can be
 * expected in the audit JSON.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/errors.h"
#include "repositories/repository_test.h"

namespace fenmor {
namespace {

using testing::AuditRow;
using testing::RepositoryTest;
using testing::utc;

class CatalogueTest : public RepositoryTest {
protected:
    QStringList walletNames() {
        QStringList names;
        for (const Wallet& wallet : repository->wallets()) {
            names << wallet.name;
        }
        return names;
    }
    QStringList categoryNames() {
        QStringList names;
        for (const Category& category : repository->categories()) {
            names << category.name;
        }
        return names;
    }
    // Gives -1 when no row has the id, so a row that was never written cannot pass for one at
    // position 0. The table name is joined into the SQL because a placeholder can stand for a
    // value but not for a table.
    qint64 sortOrder(const char* table, const QString& id) {
        return sql::scalarInt(db(), std::string("SELECT sort_order FROM ") + table + " WHERE id = ?", id).value_or(-1);
    }
    // A row whose key was dropped gives nullopt, which is what the rename checks compare against.
    std::optional<QString> systemKey(const char* table, const QString& id) {
        return sql::scalarText(db(), std::string("SELECT system_key FROM ") + table + " WHERE id = ?", id);
    }
    // Every row of the table as text.
    QString dump(const char* table) {
        // NULL is written as <null> so that a column changing between NULL and an empty string
        // shows up as a difference. Ordering by rowid gives two dumps of unchanged rows the same
        // text.
        QString text;
        auto all = sql::query(db(), std::string("SELECT * FROM ") + table + " ORDER BY rowid");
        while (all.executeStep()) {
            for (int column = 0; column < all.getColumnCount(); ++column) {
                text += sql::optionalText(all, column).value_or(QStringLiteral("<null>")) + QLatin1Char('|');
            }
            text += QLatin1Char('\n');
        }
        return text;
    }
    // The result is dereferenced without a check, so the key must exist: call initialize() first,
    // and take the id before any save that renames the row, since a rename drops the key.
    QString seededId(const char* table, const char* key) {
        return *sql::scalarText(db(), std::string("SELECT id FROM ") + table + " WHERE system_key = ?", key);
    }
};

TEST_F(CatalogueTest, EveryRefusedSaveNamesItsReasonAndWritesNothing) {
    repository->initialize();
    // Stored in USD because the wallet case below leaves the currency out, which means EGP, and so
    // asks for a change of currency.
    rows().wallet("w-usd", "Dollars", 5, true, "USD");
    rows().category("x", "X", std::nullopt, 0);
    rows().category("y", "Y", QStringLiteral("x"), 0);
    // Written with plain SQL because saveCategory refuses to build a loop. X had to be inserted as
    // a root first, as Y needs an existing parent.
    sql::exec(db(), "UPDATE categories SET parent_id = 'y' WHERE id = 'x'");  // a stored cycle
    const QString home = seededId("categories", "category.home");
    const QString groceries = seededId("categories", "category.groceries");

    struct Case {
        const char* message;
        std::function<void()> call;
    };
    // The cases pair each call with its exact text. Blank names are judged after trimming, so
    // spaces, tabs and newlines count as empty. Home below Groceries is a cycle because Groceries
    // already lies below Home. A new category below X is refused as well: going up from X leads to
    // Y and back to X, never to a root. Table names are matched by case, so "Wallets" fails even
    // with an empty list.
    const Case cases[] = {
        {"Invalid argument(s): Wallet name is required", [&] { repository->saveWallet({.name = " \t\n "}); }},
        {"Invalid argument(s): A wallet currency cannot change after creation",
         [&] { repository->saveWallet({.name = "Dollars", .id = "w-usd"}); }},
        {"Invalid argument(s): Name is required", [&] { repository->saveOwner({.name = ""}); }},
        {"Invalid argument(s): Category name is required", [&] { repository->saveCategory({.name = "   "}); }},
        {"Invalid argument(s): Category cannot be its own parent",
         [&] { repository->saveCategory({.name = "Home", .parentId = home, .id = home}); }},
        {"Invalid argument(s): Category hierarchy would contain a cycle",
         [&] { repository->saveCategory({.name = "Home", .parentId = groceries, .id = home}); }},
        {"Invalid argument(s): Category hierarchy would contain a cycle",
         [&] { repository->saveCategory({.name = "Below a loop", .parentId = "x"}); }},
        {"Invalid argument(s): Parent category not found",
         [&] { repository->saveCategory({.name = "Lost", .parentId = "no-such-category"}); }},
        {"Invalid argument(s): Parent category not found",
         [&] { repository->saveCategory({.name = "Lost", .parentId = "no-such-category", .id = home}); }},
        {"Invalid argument(s): Invalid list", [&] { repository->reorder("budgets", {"a"}); }},
        {"Invalid argument(s): Invalid list", [&] { repository->reorder("Wallets", {}); }},
    };
    // Taken after the direct inserts and the stored loop, so that only the refused calls could
    // make the later dump differ.
    const QString before = dump("wallets") + dump("categories");
    for (const Case& c : cases) {
        try {
            c.call();
            // Records the failure and goes on, so one accepted call does not hide the cases after
            // it. An exception of another type leaves the loop and fails the test.
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.text(), c.message);
        }
    }
    EXPECT_EQ(dump("wallets") + dump("categories"), before);
    EXPECT_EQ(count("owners"), 0);
    EXPECT_TRUE(auditRows().empty());
    // The 1 comes from initialize() alone; neither the direct SQL nor a refused save raises the
    // revision.
    EXPECT_EQ(repository->revision(), 1);
}

// Follows two new wallets and two edits of the seeded one. Each of the four saves adds one audit
// row and one revision, so the revision ends at 1 + 4 = 5.
TEST_F(CatalogueTest, WalletsAreCreatedAndEditedWithTheirAuditRows) {
    repository->initialize();
    const QString cash = seededId("wallets", "wallet.cash");

    // Moved on from the time of seeding, so the new wallet's timestamp cannot be confused with
    // that of the seeded Cash row.
    clock.set(utc("2024-03-16T09:00:00Z"));
    const QString bank = repository->saveWallet({.name = "  بنك مصر  ",
                                                 .type = "bank",
                                                 .color = "0xFF112233",
                                                 .icon = "account_balance",
                                                 .notes = "salary",
                                                 .active = true});
    auto stored = sql::query(db(), "SELECT * FROM wallets WHERE id = ?", bank);
    ASSERT_TRUE(stored.executeStep());
    EXPECT_EQ(sql::text(stored.getColumn("name")), "بنك مصر");
    EXPECT_EQ(sql::text(stored.getColumn("currency")), "EGP");
    // The seeded cash wallet holds 0, so the new one is put after it.
    EXPECT_EQ(sql::integer(stored.getColumn("sort_order")), 1);
    EXPECT_TRUE(stored.getColumn("system_key").isNull());
    // Ends the open read before the saves below write to the same database.
    stored.reset();

    // An id that names no row creates the wallet under that id.
    const QString given = repository->saveWallet({.name = "Card", .type = "card", .active = false, .id = "w-card"});
    EXPECT_EQ(given, "w-card");
    EXPECT_EQ(sortOrder("wallets", given), 2);

    // The 250 microseconds check the time format: a time with them is written with six decimals,
    // while one in whole milliseconds gets three, as in 09:00:00.000Z.
    clock.set(utc("2024-03-17T09:00:00.000250Z"));
    // The name equals the stored one, so the system key survives even though colour and time
    // change.
    repository->saveWallet({.name = "Cash", .type = "cash", .color = "0xFF000000", .icon = "wallet", .id = cash});
    EXPECT_EQ(systemKey("wallets", cash), "wallet.cash");
    // Only the case of the first letter differs, yet this counts as a rename and clears the key.
    // Colour and icon are left out here, which matters for the last checks of this test.
    repository->saveWallet({.name = "cash", .type = "cash", .id = cash});
    EXPECT_EQ(systemKey("wallets", cash), std::nullopt);

    const std::vector<AuditRow> audit = auditRows();
    // Two creations and two edits; the seeding in initialize() leaves no audit row.
    ASSERT_EQ(audit.size(), 4u);
    EXPECT_EQ(audit[0].action, "created");
    EXPECT_EQ(audit[0].entity, "wallet");
    EXPECT_EQ(audit[0].entityId, bank);
    EXPECT_EQ(audit[0].at, "2024-03-16T09:00:00.000Z");
    EXPECT_EQ(audit[0].before, std::nullopt);
    // The history names the wallet as the row does, trimmed.
    EXPECT_EQ(audit[0].after, R"({"name":"بنك مصر","type":"bank","currency":"EGP","notes":"salary","active":true})");
    EXPECT_EQ(audit[1].action, "created");
    EXPECT_EQ(audit[1].entityId, "w-card");
    EXPECT_EQ(audit[1].after, R"({"name":"Card","type":"card","currency":"EGP","notes":"","active":false})");

    EXPECT_EQ(audit[2].action, "edited");
    EXPECT_EQ(audit[2].at, "2024-03-17T09:00:00.000250Z");
    // The "before" side is the whole stored row in database form, with id, timestamps, key and
    // active as 1. The "after" side has only the name, type, currency, notes and a true or false
    // for active, so the two cannot be compared as text.
    EXPECT_EQ(audit[2].before, QStringLiteral(R"({"id":"%1","name":"Cash","currency":"EGP","type":"cash",)"
                                              R"("color":"0xFF177E71","icon":"wallet","notes":"","sort_order":0,)"
                                              R"("active":1,"created_at":"2024-03-15T10:00:00.000Z",)"
                                              R"("updated_at":"2024-03-15T10:00:00.000Z","system_key":"wallet.cash"})")
                                   .arg(cash));
    EXPECT_EQ(audit[2].after, R"({"name":"Cash","type":"cash","currency":"EGP","notes":"","active":true})");
    // Shows the state between the edits: the colour and update time of the first edit, with the
    // key still present because only the second edit dropped it.
    EXPECT_EQ(audit[3].before,
              QStringLiteral(R"({"id":"%1","name":"Cash","currency":"EGP","type":"cash",)"
                             R"("color":"0xFF000000","icon":"wallet","notes":"","sort_order":0,)"
                             R"("active":1,"created_at":"2024-03-15T10:00:00.000Z",)"
                             R"("updated_at":"2024-03-17T09:00:00.000250Z","system_key":"wallet.cash"})")
                  .arg(cash));

    // The edit kept currency, order and creation time.
    auto cashRow = sql::query(db(),
                              "SELECT currency, sort_order, created_at, updated_at, color FROM wallets"
                              " WHERE id = ?",
                              cash);
    ASSERT_TRUE(cashRow.executeStep());
    EXPECT_EQ(sql::text(cashRow, 0), "EGP");
    EXPECT_EQ(sql::integer(cashRow, 1), 0);
    EXPECT_EQ(sql::text(cashRow, 2), "2024-03-15T10:00:00.000Z");
    EXPECT_EQ(sql::text(cashRow, 3), "2024-03-17T09:00:00.000250Z");
    // An edit replaces the row's editable fields instead of merging them: the second save gave no
    // colour, so 0xFF000000 became empty.
    EXPECT_EQ(sql::text(cashRow, 4), "");
    EXPECT_EQ(repository->revision(), 5);
}

// Runs without initialize(), as no owner is seeded; the first owner therefore gets order 0 and the
// second 1.
TEST_F(CatalogueTest, OwnersAreCreatedAndEditedWithTheirAuditRows) {
    const QString alice = repository->saveOwner({.name = " Alice ", .kind = OwnerKind::person, .notes = "sister"});
    const QString trip = repository->saveOwner({.name = "Trip", .kind = OwnerKind::purpose, .active = false});
    EXPECT_EQ(sortOrder("owners", alice), 0);
    EXPECT_EQ(sortOrder("owners", trip), 1);
    // Changes the kind and clears the notes under the same id. Active is not given and falls back
    // to true, as the list below shows.
    repository->saveOwner({.name = "Alice", .kind = OwnerKind::purpose, .notes = "", .id = alice});

    const QList<Owner> owners = repository->owners();
    ASSERT_EQ(owners.size(), 2);
    EXPECT_EQ(owners[0].name, "Alice");
    EXPECT_EQ(owners[0].kind, OwnerKind::purpose);
    EXPECT_TRUE(owners[0].active);
    EXPECT_EQ(owners[1].name, "Trip");
    EXPECT_FALSE(owners[1].active);

    const std::vector<AuditRow> audit = auditRows();
    ASSERT_EQ(audit.size(), 3u);
    EXPECT_EQ(audit[0].entity, "owner");
    EXPECT_EQ(audit[0].after, R"({"name":"Alice","kind":"person","notes":"sister","active":true})");
    EXPECT_EQ(audit[1].after, R"({"name":"Trip","kind":"purpose","notes":"","active":false})");
    EXPECT_EQ(audit[2].action, "edited");
    // An owner's colour and icon were never given and are stored as empty strings, not NULL, so
    // they appear as "" in the JSON.
    EXPECT_EQ(audit[2].before, QStringLiteral(R"({"id":"%1","name":"Alice","kind":"person","color":"","icon":"",)"
                                              R"("notes":"sister","sort_order":0,"active":1,)"
                                              R"("created_at":"2024-03-15T10:00:00.000Z",)"
                                              R"("updated_at":"2024-03-15T10:00:00.000Z"})")
                                   .arg(alice));
    EXPECT_EQ(audit[2].after, R"({"name":"Alice","kind":"purpose","notes":"","active":true})");
}

// Every parent has its own numbering, and the roots share one. Rent and Travel therefore both get
// 4, one below Home and one among the roots, while Router gets 0 as the first child of Internet.
TEST_F(CatalogueTest, CategoriesAreNumberedAmongTheirSiblings) {
    repository->initialize();
    const QString home = seededId("categories", "category.home");
    const QString internet = seededId("categories", "category.internet");
    const QString car = seededId("categories", "category.car");

    const QString rent = repository->saveCategory({.name = " Rent ", .parentId = home});
    const QString travel = repository->saveCategory({.name = "Travel"});
    const QString router = repository->saveCategory({.name = "Router", .parentId = internet});
    EXPECT_EQ(sortOrder("categories", rent), 4);
    EXPECT_EQ(sortOrder("categories", travel), 4);
    EXPECT_EQ(sortOrder("categories", router), 0);

    // Moving keeps the old order; a name kept keeps the key, a changed one drops it.
    repository->saveCategory({.name = "Home", .parentId = car, .color = "0xFF000000", .id = home});
    EXPECT_EQ(sortOrder("categories", home), 0);
    EXPECT_EQ(systemKey("categories", home), "category.home");
    repository->saveCategory({.name = "Internet & TV", .parentId = home, .id = internet});
    EXPECT_EQ(systemKey("categories", internet), std::nullopt);

    const std::vector<AuditRow> audit = auditRows();
    ASSERT_EQ(audit.size(), 5u);
    EXPECT_EQ(audit[0].entity, "category");
    EXPECT_EQ(audit[0].after, QStringLiteral(R"({"name":"Rent","parent_id":"%1","notes":"","active":true})").arg(home));
    // A root is logged with parent_id as JSON null, so the field is there for roots and children
    // alike.
    EXPECT_EQ(audit[1].after, R"({"name":"Travel","parent_id":null,"notes":"","active":true})");
    EXPECT_EQ(audit[3].action, "edited");
    EXPECT_EQ(audit[3].before,
              QStringLiteral(R"({"id":"%1","name":"Home","parent_id":null,"color":"0xFF597888","icon":"category",)"
                             R"("notes":"","sort_order":0,"active":1,"created_at":"2024-03-15T10:00:00.000Z",)"
                             R"("updated_at":"2024-03-15T10:00:00.000Z","system_key":"category.home"})")
                  .arg(home));
    EXPECT_EQ(audit[3].after, QStringLiteral(R"({"name":"Home","parent_id":"%1","notes":"","active":true})").arg(car));

    // A new root on a ledger without categories starts at 0.
    testing::TempFolder own;
    // The repository is replaced by one on an empty folder, and initialize() is not called, so
    // there is no seeded root to count from.
    repository = std::make_unique<FinanceRepository>(AppDatabase::open(own.path()), clock);
    EXPECT_EQ(sortOrder("categories", repository->saveCategory({.name = "First"})), 0);
    // The local folder goes out of scope before the fixture's repository would, so the database in
    // it is closed here first.
    repository.reset();
}

// Z comes first through its order 0; the rest tie at 1 and are sorted by the bytes of the name: B
// (0x42), a (0x61), b (0x62), then Ä, whose UTF-8 form starts with 0xC3. Inactive wallets are
// listed too, as "a" at index 2 shows.
TEST_F(CatalogueTest, ListsAreOrderedBySortOrderThenBinaryName) {
    rows().wallet("w1", "b", 1);
    rows().wallet("w2", "B", 1);
    rows().wallet("w3", "a", 1, false);
    rows().wallet("w4", "z", 0);
    rows().wallet("w5", "Ä", 1);
    EXPECT_EQ(walletNames(), (QStringList{"z", "B", "a", "b", "Ä"}));
    EXPECT_FALSE(repository->wallets()[2].active);
}

TEST_F(CatalogueTest, CategoriesComeInTreeOrderWithUnreachedRowsLast) {
    // Needed because some rows below name a parent that does not exist or is inserted later.
    // Switching the check on again does not test rows already stored.
    sql::exec(db(), "PRAGMA foreign_keys = OFF");
    rows().category("r1", "R1", std::nullopt, 0);
    rows().category("r2", "R2", std::nullopt, 1);
    rows().category("c12", "C12", QStringLiteral("r1"), 1);
    rows().category("c11", "C11b", QStringLiteral("r1"), 0);
    rows().category("c10", "C10a", QStringLiteral("r1"), 0);
    rows().category("g1", "G1", QStringLiteral("c10"), 0);
    rows().category("c21", "C21", QStringLiteral("r2"), 0);
    rows().category("o1", "Orphan", QStringLiteral("gone"), 3);
    rows().category("o1a", "Orphan child", QStringLiteral("o1"), 0);
    rows().category("x", "Loop X", QStringLiteral("y"), 5);
    rows().category("y", "Loop Y", QStringLiteral("x"), 2);
    rows().category("self", "Self", QStringLiteral("self"), 4);
    // The parent is set but empty, which is not the same as having none: the row is not treated as
    // a root and lands in the last group.
    rows().category("e", "Empty parent", QString(), 1);
    sql::exec(db(), "PRAGMA foreign_keys = ON");

    // Each category is followed at once by its children. C10a and C11b tie at order 0 and are
    // sorted by name, although C11b was inserted first. The last group ignores parents, so the
    // orphan's child (0) comes before the orphan itself (3), and each row of a loop appears once.
    EXPECT_EQ(categoryNames(), (QStringList{"R1", "C10a", "G1", "C11b", "C12", "R2", "C21",
                                            // not reached from a root, in sort order and name
                                            "Orphan child", "Empty parent", "Loop Y", "Orphan", "Self", "Loop X"}));
    const QList<Category> all = repository->categories();
    EXPECT_EQ(all[2].parentId, "c10");
    EXPECT_EQ(all[0].parentId, std::nullopt);
}

// The four wallets are saved without seeding, so they get the orders 0 to 3 and bring the revision
// to 4.
TEST_F(CatalogueTest, ReorderNumbersTheListedRowsOnly) {
    for (const char* id : {"a", "b", "c", "d"}) {
        repository->saveWallet(
            {.name = QString::fromLatin1(id).toUpper(), .type = "bank", .id = QString::fromLatin1(id)});
    }
    EXPECT_EQ(walletNames(), (QStringList{"A", "B", "C", "D"}));
    clock.set(utc("2024-04-01T12:00:00Z"));
    record();

    // Each id gets its position in the list. "missing" would take 3 but matches no row, and D is
    // not listed, so D keeps its old 3 and its old update time.
    repository->reorder("wallets", {"c", "a", "b", "missing"});
    EXPECT_EQ(sortOrder("wallets", "c"), 0);
    EXPECT_EQ(sortOrder("wallets", "a"), 1);
    EXPECT_EQ(sortOrder("wallets", "b"), 2);
    EXPECT_EQ(sortOrder("wallets", "d"), 3);
    EXPECT_EQ(walletNames(), (QStringList{"C", "A", "B", "D"}));
    EXPECT_EQ(sql::scalarInt(db(), "SELECT COUNT(*) FROM wallets WHERE updated_at = '2024-04-01T12:00:00.000Z'"), 3);
    // Recording begins with the current revision, 4, and the whole reorder adds a single signal,
    // 5, not one for each row.
    EXPECT_EQ(seen, (std::vector<int>{4, 5}));

    const AuditRow audit = auditRows().back();
    EXPECT_EQ(audit.action, "reordered");
    EXPECT_EQ(audit.entity, "wallets");
    EXPECT_EQ(audit.entityId, "wallets");
    EXPECT_EQ(audit.before, std::nullopt);
    // The list is logged as it was passed, including the id that matched nothing.
    EXPECT_EQ(audit.after, R"(["c","a","b","missing"])");

    repository->saveOwner({.name = "P", .id = "p"});
    repository->reorder("owners", {"p"});
    // An empty list changes no row but is still accepted and logged.
    repository->reorder("categories", {});
    EXPECT_EQ(auditRows().back().after, "[]");
    EXPECT_EQ(auditRows().back().entity, "categories");
}

TEST_F(CatalogueTest, AFailingStatementRollsBackTheRowAndItsAuditRow) {
    repository->initialize();
    record();
    // Makes each later insert into the audit log fail. As a save and its audit row share one
    // transaction, the save must vanish too. The trigger is temporary and lives only as long as
    // this connection.
    sql::exec(db(),
              "CREATE TEMP TRIGGER fail_audit BEFORE INSERT ON audit_log"
              " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_ANY_THROW(repository->saveWallet({.name = "Bank", .type = "bank"}));
    EXPECT_ANY_THROW(repository->saveCategory({.name = "Rent"}));
    EXPECT_ANY_THROW(repository->reorder("wallets", {seededId("wallets", "wallet.cash")}));
    EXPECT_EQ(count("wallets"), 1);
    // The 17 are the seeded categories; a Rent row that survived the failure would make 18.
    EXPECT_EQ(count("categories"), 17);
    EXPECT_EQ(sortOrder("wallets", seededId("wallets", "wallet.cash")), 0);
    EXPECT_EQ(sql::scalarText(db(), "SELECT updated_at FROM wallets"), "2024-03-15T10:00:00.000Z");
    // Only the value delivered when recording began: a rolled back write sends no change signal.
    EXPECT_EQ(seen, std::vector<int>{1});
}

}  // namespace
}  // namespace fenmor
