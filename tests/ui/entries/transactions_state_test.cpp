// The transactions page's state: amount texts, the "To date" day, the query
// each filter makes of a fixture ledger, and the entry actions offered.

#include <algorithm>
#include <functional>
#include <map>

#include "core/timestamp_text.h"
#include "ui/entries/transactions_screen_state.h"
#include "ui/home_fixture.h"

namespace fenmor::testing {
namespace {

// Tests the page's filter state and the choice of entry actions without building the page. Plain
// tests and value tables cover the parsing of amounts, the handling of days, clearing and the
// entry to show in the details. TransactionsQueryTest then turns a state into a repository filter
// and runs it over a real ledger, so that both the translation and the query are checked. The last
// part checks which action codes an entry gets and how its time is written.
struct AmountCase {
    const char* text;
    std::optional<qint64> expected;
};

// GoogleTest finds this by argument lookup and uses it to print the parameter. The quotes make
// blank inputs such as "   " visible.
void PrintTo(const AmountCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

// The leading :: is needed, because inside fenmor::testing a bare testing would name this
// project's own namespace.
class ParsedAmountTest : public ::testing::TestWithParam<AmountCase> {};

TEST_P(ParsedAmountTest, AnythingButAnAmountSetsNoBound) {
    EXPECT_EQ(TransactionsScreenState::parsedAmount(QString::fromUtf8(GetParam().text)), GetParam().expected);
}

// Results are in hundredths, so 12.5 becomes 1250. Zero is a real bound and differs from no bound
// at all. A third decimal, as in 1.234, is refused and not rounded, and the 20-digit number does
// not fit into 64 bits.
INSTANTIATE_TEST_SUITE_P(Texts, ParsedAmountTest,
                         ::testing::Values(AmountCase{"12.5", 1250}, AmountCase{"  12.5  ", 1250},
                                           AmountCase{"١٢٫٥", 1250}, AmountCase{"1,000", 100000}, AmountCase{"0", 0},
                                           AmountCase{"", std::nullopt}, AmountCase{"   ", std::nullopt},
                                           AmountCase{"twelve", std::nullopt}, AmountCase{"1.234", std::nullopt},
                                           AmountCase{"99999999999999999999", std::nullopt}));

TEST(TransactionsStateTest, ToDateKeepsThePickedDayWholeAndShowsItBack) {
    TransactionsScreenState state;
    EXPECT_EQ(state.toDateShown(), std::nullopt);
    state.setToDate(QDate(2025, 3, 3));
    // The exclusive end is the start of the next local day.
    EXPECT_EQ(state.untilDate, LocalCalendar::startOfDay(QDate(2025, 3, 4)));
    EXPECT_EQ(state.toDateShown(), QDate(2025, 3, 3));
    // Across the night without a midnight (Cairo, 28 April 2023) as well.
    state.setToDate(QDate(2023, 4, 27));
    // At the end of 27 April the Cairo clocks jump from 00:00 to 01:00, so the next day starts at
    // 01:00 summer time, which is 22:00Z.
    EXPECT_EQ(state.untilDate, utc("2023-04-27T22:00:00Z"));
    EXPECT_EQ(state.toDateShown(), QDate(2023, 4, 27));
    state.setToDate(QDate(2023, 4, 28));
    EXPECT_EQ(state.untilDate, utc("2023-04-28T21:00:00Z"));
    // 28 April has only 23 hours. Taking 24 hours off its exclusive end, 21:00Z on the 28th, would
    // give 23:00 local time on the 27th and show the wrong day, so the way back has to count
    // calendar days.
    EXPECT_EQ(state.toDateShown(), QDate(2023, 4, 28));
}

TEST(TransactionsStateTest, ClearResetsEveryFilterButKeepsTheSearch) {
    TransactionsScreenState state;
    state.searchText = "rent";
    state.minAmountText = "1";
    // Both limits are valid amounts, so they would appear in the filter if clearing missed them.
    state.maxAmountText = "2";
    state.tagText = "x";
    state.kindFilter = EntryKind::income;
    state.walletFilter = "w";
    state.ownerFilter = "o";
    state.categoryFilter = "c";
    state.setFromDate(QDate(2025, 1, 1));
    state.setToDate(QDate(2025, 1, 2));
    state.showDeleted = true;
    state.clearFilters();
    // Checked through the filter the list is read with, so a field that was cleared but still
    // reached the query would be noticed.
    const FinanceRepository::EntryFilter filter = state.filter();
    EXPECT_EQ(filter.search, "rent");
    EXPECT_FALSE(filter.kind || filter.walletId || filter.ownerId || filter.categoryId || filter.from || filter.until ||
                 filter.minAmount || filter.maxAmount || filter.tag);
    EXPECT_FALSE(filter.deleted);
    // The texts are checked as well, because an unreadable amount left in a field would set no
    // bound and so would not show in the filter.
    EXPECT_TRUE(state.minAmountText.isEmpty() && state.maxAmountText.isEmpty() && state.tagText.isEmpty());
}

TEST(TransactionsStateTest, TheDetailsShowTheSelectedEntryWhileListedElseTheFirst) {
    // Only the id is filled in, since the choice between entries rests on it alone.
    auto entry = [](const char* id) {
        FinanceEntry e;
        e.id = QString::fromLatin1(id);
        return e;
    };
    TransactionsScreenState state;
    EXPECT_EQ(state.detailsEntry({}), std::nullopt);
    EXPECT_EQ(state.detailsEntry({entry("a"), entry("b")})->id, "a");
    state.selectedEntryId = "b";
    EXPECT_EQ(state.detailsEntry({entry("a"), entry("b")})->id, "b");
    // The selected b is no longer listed, so the first entry stands in for it.
    EXPECT_EQ(state.detailsEntry({entry("a"), entry("c")})->id, "a");
}

// ---- the query of each filter ---------------------------------------------

class TransactionsQueryTest : public HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        // Each entry differs from the others in some field that a filter looks at, such as
        // category, tags, notes, wallet, owner or amount, so that a case can single it out.
        EntryDraft d = draft(EntryKind::expense, FinancialRole::standard, 1000, std::nullopt, "2025-03-01T10:00:00Z");
        d.categoryId = category("category.groceries");
        d.description = "Bread";
        d.tags = "food,weekly";
        ids["bread"] = repository->saveEntry(d);
        // 23:59:59 local on 3 March.
        d = draft(EntryKind::income, FinancialRole::standard, 500000, std::nullopt, "2025-03-03T21:59:59Z");
        d.walletId = bank;
        d.notes = "March pay";
        d.tags = "salary";
        ids["salary"] = repository->saveEntry(d);
        ids["move"] = transfer(200000, cash, bank, "2025-03-04T09:00:00Z");
        // The amount of 1250 is exactly the 12.50 used as a limit below, which tests that both
        // limits are inclusive.
        d = draft(EntryKind::expense, FinancialRole::standard, 1250, amal, "2025-03-05T09:00:00Z");
        d.categoryId = category("category.home");
        ids["gift"] = repository->saveEntry(d);
        ids["trip"] = income(30000, "2025-03-06T09:00:00Z", trip);
        // Shares the word "Bread" with a live entry and is then deleted, so the search for it also
        // shows that deleted entries stay out.
        ids["removed"] = expense(777, "2025-03-02T09:00:00Z", std::nullopt, "Bread crumbs");
        repository->deleteEntry(ids["removed"]);
    }

    // Turns entries into their short names in the order given. Each entry must be recorded in ids,
    // because the result of the lookup is used directly.
    QStringList names(const QList<FinanceEntry>& entries) const {
        QStringList out;
        for (const FinanceEntry& e : entries) {
            out << QString::fromStdString(
                std::find_if(ids.begin(), ids.end(), [&](const auto& pair) { return pair.second == e.id; })->first);
        }
        return out;
    }

    std::map<std::string, QString> ids;
};

// One row of the table: set changes a fresh state, and expected lists the names in order. The ids
// of wallets, owners and categories exist only once SetUp has run, so the ledger is handed to set
// as an argument.
struct FilterCase {
    const char* name;
    std::function<void(TransactionsScreenState&, const std::map<std::string, QString>& ids,
                       const TransactionsQueryTest& ledger)>
        set;
    QStringList expected;
};

// Some rows differ on purpose. The wallet filter finds the transfer through its destination, while
// a search for "Bank" finds only salary. Groceries lies under the home category, so that filter
// returns bread as well as gift. Both day filters include salary, which falls on the last second
// of 3 March, and the tag "week" matches part of "weekly".
TEST_F(TransactionsQueryTest, EachFilterNarrowsTheListNewestFirst) {
    using Ids = std::map<std::string, QString>;
    using Ledger = TransactionsQueryTest;
    // clang-format off
    const FilterCase cases[] = {
        {"nothing", [](auto&, const Ids&, const Ledger&) {}, {"trip", "gift", "move", "salary", "bread"}},
        {"search in the description, any case", [](auto& s, const Ids&, const Ledger&) { s.searchText = "bREAD"; },
         {"bread"}},
        {"search in the notes", [](auto& s, const Ids&, const Ledger&) { s.searchText = "pay"; }, {"salary"}},
        {"search in the owner's name", [](auto& s, const Ids&, const Ledger&) { s.searchText = "Amal"; }, {"gift"}},
        {"search in the wallet's name", [](auto& s, const Ids&, const Ledger&) { s.searchText = "Bank"; },
         {"salary"}},
        {"kind", [](auto& s, const Ids&, const Ledger&) { s.kindFilter = EntryKind::income; }, {"trip", "salary"}},
        {"wallet as source or destination", [](auto& s, const Ids&, const Ledger& l) { s.walletFilter = l.bank; },
         {"move", "salary"}},
        {"owner", [](auto& s, const Ids&, const Ledger& l) { s.ownerFilter = l.amal; }, {"gift"}},
        {"category with its sub-categories",
         [](auto& s, const Ids&, const Ledger& l) { s.categoryFilter = l.category("category.home"); },
         {"gift", "bread"}},
        {"from a day on", [](auto& s, const Ids&, const Ledger&) { s.setFromDate(QDate(2025, 3, 3)); },
         {"trip", "gift", "move", "salary"}},
        {"up to a whole day", [](auto& s, const Ids&, const Ledger&) { s.setToDate(QDate(2025, 3, 3)); },
         {"salary", "bread"}},
        {"minimum amount", [](auto& s, const Ids&, const Ledger&) { s.minAmountText = "12.5"; },
         {"trip", "gift", "move", "salary"}},
        {"maximum amount in Arabic-Indic digits",
         [](auto& s, const Ids&, const Ledger&) { s.maxAmountText = QString::fromUtf8("١٢٫٥"); }, {"gift", "bread"}},
        {"an amount that is not one sets no bound", [](auto& s, const Ids&, const Ledger&) { s.minAmountText = "lots"; },
         {"trip", "gift", "move", "salary", "bread"}},
        {"tag, trimmed", [](auto& s, const Ids&, const Ledger&) { s.tagText = "  week "; }, {"bread"}},
        {"recently deleted only", [](auto& s, const Ids&, const Ledger&) { s.showDeleted = true; }, {"removed"}},
        {"filters together",
         [](auto& s, const Ids&, const Ledger& l) {
             // All conditions must hold together: gift is an expense too but lacks the word, and
             // the deleted "Bread crumbs" has the word but stays hidden.
             s.walletFilter = l.cash;
             s.kindFilter = EntryKind::expense;
             s.searchText = "bread";
         },
         {"bread"}},
    };
    // clang-format on
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each case, so that no filter carries over into the next.
        TransactionsScreenState state;
        c.set(state, ids, *this);
        // Lists are compared in order, so every case also checks that the newest entry comes
        // first.
        EXPECT_EQ(names(repository->entries(state.filter())), c.expected);
    }
}

// ---- entry actions ------------------------------------------------------------

struct ActionCase {
    EntryKind kind;
    bool deleted;
    QStringList codes;
};

// Names the kind and whether the entry is deleted, which is what tells the cases apart in a
// failure message.
void PrintTo(const ActionCase& c, std::ostream* os) {
    *os << toString(c.kind).toStdString() << (c.deleted ? " deleted" : "");
}

class EntryActionsTest : public ::testing::TestWithParam<ActionCase> {};

TEST_P(EntryActionsTest, OnlyKindsTheSheetEditsOfferEditAndDuplicate) {
    FinanceEntry entry;
    entry.kind = GetParam().kind;
    // The moment itself does not matter; having one is what marks the entry as deleted.
    if (GetParam().deleted) entry.deletedAt = utc("2025-01-01T00:00:00Z");
    EXPECT_EQ(entryActionCodes(entry), GetParam().codes);
}

// The order counts, since the lists are compared item by item.
const QStringList kAll{"edit", "duplicate", "delete"};

// Being deleted outweighs the kind: an expense loses its three actions and a settlement its one,
// and both get only restore.
INSTANTIATE_TEST_SUITE_P(Kinds, EntryActionsTest,
                         ::testing::Values(ActionCase{EntryKind::income, false, kAll},
                                           ActionCase{EntryKind::expense, false, kAll},
                                           ActionCase{EntryKind::transfer, false, kAll},
                                           ActionCase{EntryKind::allocation, false, {"delete"}},
                                           ActionCase{EntryKind::settlement, false, {"delete"}},
                                           ActionCase{EntryKind::adjustment, false, {"delete"}},
                                           ActionCase{EntryKind::expense, true, {"restore"}},
                                           ActionCase{EntryKind::settlement, true, {"restore"}}));

TEST(EntryActionsTest, TheHeaderWritesTheLocalTimePlainlyWithItsFraction) {
    EXPECT_EQ(localTimestampText(utc("2024-05-01T10:45:00Z")), "2024-05-01 13:45:00.000");  // Cairo, summer
    // Cairo is two hours ahead of UTC in winter and three in summer, so 10:45Z becomes 12:45 here
    // and 13:45 above.
    EXPECT_EQ(localTimestampText(utc("2024-01-01T10:45:07.123Z")), "2024-01-01 12:45:07.123");
    // The fraction has three digits, even when it is zero, and grows to six when there are
    // microseconds to show.
    EXPECT_EQ(localTimestampText(utc("2024-01-01T10:45:07.123456Z")), "2024-01-01 12:45:07.123456");
}

}  // namespace
}  // namespace fenmor::testing
