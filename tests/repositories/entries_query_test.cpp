// The filtered entry query and its amount total over one small ledger, the
// single-entry read and the audit history read.

#include <QMap>

#include "support/entries_fixture.h"

namespace fenmor::testing {
namespace {

// Each test starts from the same small ledger, built in SetUp. Saved ids are random unless one is
// given, so the tests name entries by label and translate through the two maps.
class EntryQueryTest : public EntriesFixture {
protected:
    void SetUp() override {
        EntriesFixture::SetUp();
        home = category(QStringLiteral("category.home"));
        groceries = category(QStringLiteral("category.groceries"));
        food = category(QStringLiteral("category.food"));
        quux = addWallet(QStringLiteral("My QUUX account"));
        // Two categories that are each other's parent, as a peer or a restore
        // could leave them.
        loopA = QStringLiteral("loop-a");
        // The first category goes in without a parent, since the second does not exist yet. The
        // update after it closes the cycle, which a subtree search must survive without running
        // forever.
        sql::exec(db(),
                  "INSERT INTO categories (id, name, parent_id, color, icon, notes, sort_order, active, created_at,"
                  " updated_at) VALUES ('loop-a', 'Loop A', NULL, '0x0', 'c', '', 9, 1, 't', 't'),"
                  " ('loop-b', 'Loop B', 'loop-a', '0x0', 'c', '', 9, 1, 't', 't')");
        sql::exec(db(), "UPDATE categories SET parent_id = 'loop-b' WHERE id = 'loop-a'");

        // Cairo is two hours ahead of UTC in March: local midnight of the 1st
        // is 2025-02-28T22:00:00Z.
        EntryDraft d = expense(1500);
        d.categoryId = groceries;
        d.description = QStringLiteral("Weekly market");
        d.tags = QStringLiteral("food,weekly");
        add("market", d, "2025-02-28T21:59:59.000Z");

        d = draft(EntryKind::expense, FinancialRole::standard, 300, bank);
        d.categoryId = home;
        d.notes = QStringLiteral("bulb");
        // This entry lies exactly on the bound that the tests use, and the one before it a second
        // earlier. Together they show that from includes its bound and until excludes it.
        add("bulb", d, "2025-02-28T22:00:00.000Z");

        d = draft(EntryKind::income, FinancialRole::standard, 50000, bank);
        d.description = QStringLiteral("Salary");
        add("salary", d, "2025-03-01T08:00:00.000Z");

        // The tag contains car but is not equal to it, and the category's name matches fo_d, where
        // the underscore stands for one character. Both serve the search and tag cases below.
        d = expense(800, amal);
        d.categoryId = food;
        d.tags = QStringLiteral("carpool");
        add("amalFood", d, "2025-03-02T10:00:00.000Z");

        d = transfer(2000, cash, bank);
        d.ownerId = trip;
        add("tripMove", d, "2025-03-03T10:00:00.000Z");

        // The wallet is the same on both sides and only the owner changes, from none to Amal. The
        // entry is therefore found under Amal, and also by the personal filter, which goes by the
        // source owner.
        d = transfer(700, bank, bank);
        d.destinationOwnerId = amal;
        add("toAmal", d, "2025-03-04T10:00:00.000Z");

        d = expense(100);
        d.description = QStringLiteral("Coffee");
        add("coffee", d, "2025-03-05T10:00:00.000Z");
        // The deletion has to come before the clock moves below, because later tests expect it to
        // be stamped 08:00.
        repository->deleteEntry(ids["coffee"]);

        add("loan", borrow(5000, amal), "2025-03-06T10:00:00.000Z");

        // The description avoids the word quux, so a search for it can match only through the
        // wallet's name, which is in capitals.
        d = draft(EntryKind::expense, FinancialRole::standard, 42, quux);
        d.description = QStringLiteral("misc");
        add("quux", d, "2025-03-07T09:00:00.000Z");

        d = expense(10);
        d.categoryId = loopA;
        add("loop", d, "2025-03-07T09:30:00.000Z");

        // Same occurrence, created one after the other: the later one first.
        clock.set(utc("2025-03-10T09:00:00.000Z"));
        add("early", expense(11), "2025-03-08T10:00:00.000Z");
        // The clock moves five minutes so that the two creation times differ. That difference
        // decides the order of the last two entries, whose occurrence is equal.
        clock.set(utc("2025-03-10T09:05:00.000Z"));
        add("late", expense(12), "2025-03-08T10:00:00.000Z");
    }

    // The id is stored in both directions: ids lets a test address an entry by label, labels turns
    // a query result back into readable names.
    void add(const char* label, EntryDraft d, const char* occurred) {
        d.occurredAt = utc(occurred);
        const QString id = save(d);
        ids.insert(label, id);
        labels.insert(id, QString::fromLatin1(label));
    }

    QStringList labelsOf(const QList<FinanceEntry>& list) const {
        QStringList out;
        // An entry without a label appears as its raw id, so an unexpected row shows in the
        // failure instead of vanishing.
        for (const FinanceEntry& entry : list) out.append(labels.value(entry.id, entry.id));
        return out;
    }

    QString home, groceries, food, quux, loopA;
    QMap<QString, QString> ids;
    QMap<QString, QString> labels;
};

// Skipping empty parts makes an empty text give an empty list, not a list with one empty label.
QStringList split(const char* text) { return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts); }

TEST_F(EntryQueryTest, FiltersAndSearch) {
    const QString all = QStringLiteral("late early loop quux loan toAmal tripMove amalFood salary bulb market");
    const UtcTime march = utc("2025-02-28T22:00:00.000Z");
    // A field that a case leaves out of its filter keeps its default and sets no condition. The
    // expected labels are in result order, so each case checks the sorting as well.
    struct Case {
        const char* what;
        FinanceRepository::EntryFilter filter;
        QString expected;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"no filter: every live entry, newest first", {}, all},
        {"wallet, either side", {.walletId = bank}, QStringLiteral("toAmal tripMove salary bulb")},
        {"owner, either side", {.ownerId = amal}, QStringLiteral("loan toAmal amalFood")},
        {"destination owner only", {.ownerId = trip}, QStringLiteral("tripMove")},
        {"category with its subtree", {.categoryId = home}, QStringLiteral("bulb market")},
        {"leaf category", {.categoryId = groceries}, QStringLiteral("market")},
        {"category on a parent cycle", {.categoryId = loopA}, QStringLiteral("loop")},
        {"kind", {.kind = EntryKind::transfer}, QStringLiteral("toAmal tripMove")},
        {"from: an entry exactly at the bound is in", {.from = march},
         QStringLiteral("late early loop quux loan toAmal tripMove amalFood salary bulb")},
        {"until: an entry exactly at the bound is out, one a second earlier in", {.until = march},
         QStringLiteral("market")},
        {"period", {.from = march, .until = utc("2025-03-02T22:00:00.000Z")},
         QStringLiteral("amalFood salary bulb")},
        {"minimum amount", {.minAmount = 2000}, QStringLiteral("loan tripMove salary")},
        {"maximum amount", {.maxAmount = 42}, QStringLiteral("late early loop quux")},
        {"amount range", {.minAmount = 800, .maxAmount = 800}, QStringLiteral("amalFood")},
        {"tag as a substring", {.tag = QStringLiteral("car")}, QStringLiteral("amalFood")},
        {"empty tag: no condition", {.tag = QString()}, all},
        {"search in a wallet's name", {.search = QStringLiteral("quux")}, QStringLiteral("quux")},
        {"search ignores ASCII case", {.search = QStringLiteral("WEEKLY")}, QStringLiteral("market")},
        {"search in the notes", {.search = QStringLiteral("bulb")}, QStringLiteral("bulb")},
        {"search in owner names, either side", {.search = QStringLiteral("amal")},
         QStringLiteral("loan toAmal amalFood")},
        {"search in a category's name", {.search = QStringLiteral("grocer")}, QStringLiteral("market")},
        {"search wildcards act as such", {.search = QStringLiteral("fo_d")}, QStringLiteral("amalFood market")},
        {"search is not trimmed", {.search = QStringLiteral(" market")}, QStringLiteral("market")},
        {"search is not trimmed, no match", {.search = QStringLiteral("market ")}, QString()},
        {"personal only", {.personalOnly = true}, QStringLiteral("late early loop quux toAmal salary bulb market")},
        {"deleted only", {.deleted = true}, QStringLiteral("coffee")},
        {"deleted and searched", {.search = QStringLiteral("coffee"), .deleted = true}, QStringLiteral("coffee")},
        {"a search that finds only a deleted entry", {.search = QStringLiteral("coffee")}, QString()},
        {"conditions together",
         {.walletId = cash, .kind = EntryKind::expense, .from = march, .personalOnly = true},
         QStringLiteral("late early loop")},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(labelsOf(repository->entries(c.filter)), c.expected.split(QLatin1Char(' '), Qt::SkipEmptyParts));
        // The aggregate agrees with the list on every filter, 0 when none match.
        qint64 listed = 0;
        // Amounts are added without a sign, whatever the kind. For a minimum of 2000 the sum is
        // 5000 for the loan, 2000 for the trip transfer and 50000 for the salary, so 57000.
        for (const FinanceEntry& entry : repository->entries(c.filter)) listed += entry.amount;
        EXPECT_EQ(repository->entryAmountTotal(c.filter), listed);
    }
    // Calling without an argument must give the same as the empty filter in the first case.
    EXPECT_EQ(labelsOf(repository->entries()), split(all.toLatin1().constData()));
}

// Unlike the list, this read does not filter on deletion; callers have to look at deletedAt
// themselves. An unknown id gives an empty optional, not an error.
TEST_F(EntryQueryTest, EntryByIdReadsDeletedEntriesToo) {
    const std::optional<FinanceEntry> coffee = repository->entryById(ids["coffee"]);
    ASSERT_TRUE(coffee);
    EXPECT_EQ(coffee->description, QStringLiteral("Coffee"));
    EXPECT_EQ(coffee->amount, 100);
    EXPECT_EQ(coffee->occurredAt, utc("2025-03-05T10:00:00.000Z"));
    EXPECT_EQ(coffee->deletedAt, utc("2025-03-10T08:00:00.000Z"));
    EXPECT_FALSE(repository->entryById(QStringLiteral("missing")));
}

// The row's reader fails it, never returning it half-read; a list leaves
// it out and shows the others (the integrity check names it).
TEST_F(EntryQueryTest, AStoredRowThatDoesNotReadFailsItsReadAndIsLeftOutOfTheList) {
    // The count is taken before the damage, so the list must shrink by exactly one: from the
    // eleven live entries to ten.
    const qsizetype listed = repository->entries().size();
    sql::exec(db(), "UPDATE entries SET kind = 'gift' WHERE id = ?", ids["salary"]);
    EXPECT_THROW(repository->entryById(ids["salary"]), FormatError);
    const QList<FinanceEntry> entries = repository->entries();
    EXPECT_EQ(entries.size(), listed - 1);
    for (const FinanceEntry& entry : entries) EXPECT_NE(entry.id, ids["salary"]);
}

TEST_F(EntryQueryTest, TheAuditHistoryNewestFirstWithEveryColumn) {
    const QList<QVariantMap> log = repository->auditLog();
    ASSERT_FALSE(log.isEmpty());
    const QVariantMap newest = log.first();
    // QVariantMap returns its keys sorted, so the expected names are in alphabetical order and say
    // nothing about the column order of the table.
    EXPECT_EQ(newest.keys(), QStringList({"action", "after_json", "at", "before_json", "entity", "entity_id", "id"}));
    EXPECT_EQ(newest.value("entity_id").toString(), ids["late"]);
    EXPECT_EQ(newest.value("at").toString(), QStringLiteral("2025-03-10T09:05:00.000Z"));
    // Rows of the same time: the later written first.
    EXPECT_EQ(log.at(1).value("entity_id").toString(), ids["early"]);
    // This was the last entry saved before the clock moved to 09:00. It shares its time with
    // earlier rows and leads them because it was written last.
    EXPECT_EQ(log.at(2).value("entity_id").toString(), ids["loop"]);
    for (int i = 1; i < log.size(); ++i) {
        // Comparing the times as text works because they are all UTC in the same fixed-width form,
        // where text order equals time order.
        EXPECT_GE(log.at(i - 1).value("at").toString(), log.at(i).value("at").toString());
    }
    // The deletion row keeps its texts as stored.
    for (const QVariantMap& row : log) {
        if (row.value("action").toString() == QStringLiteral("deleted")) {
            EXPECT_EQ(row.value("after_json").toString(),
                      QStringLiteral("{\"deleted_at\":\"2025-03-10T08:00:00.000Z\"}"));
        }
    }
}

}  // namespace
}  // namespace fenmor::testing
