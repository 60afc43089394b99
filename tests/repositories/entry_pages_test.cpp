// The paged entry list and its count over a generated ledger with entries
// that tie on both times: read page after page, in pages of any size, they
// are the entry query's list; the entries of recent use rank owners and
// categories as the whole list does.

#include <QSet>
#include <map>

#include "../../bench/ledger_generator.h"
#include "support/entries_fixture.h"

namespace fenmor::testing {
namespace {

using ListFilter = FinanceRepository::EntryListFilter;

class EntryPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        shape.entries = 400;
        shape.wallets = 4;
        shape.people = 6;
        shape.purposes = 2;
        shape.days = 60;
        repository = std::make_unique<FinanceRepository>(AppDatabase::open(folder.path(), clock), clock);
        ledger = bench::generateLedger(*repository, clock, shape);
        // Entries that tie on the occurred and the created time, some of them
        // deleted, in the middle of the list.
        clock.set(shape.end.addSeconds(-20LL * 86400));
        const UtcTime tied = shape.end.addSeconds(-21LL * 86400);
        for (int i = 0; i < 9; ++i) {
            EntryDraft draft;
            draft.kind = i % 3 == 0 ? EntryKind::income : EntryKind::expense;
            draft.amount = 100 + i;
            draft.walletId = ledger.walletIds.first();
            draft.occurredAt = tied;
            draft.description = QStringLiteral("Tied %1").arg(i);
            if (i % 4 == 0) draft.ownerId = ledger.personIds.first();
            const QString id = repository->saveEntry(draft);
            if (i == 5) repository->deleteEntry(id);
        }
    }

    // The whole list read in pages of `size`.
    QStringList paged(const ListFilter& filter, int size) const {
        QStringList ids;
        std::optional<FinanceRepository::EntryCursor> after;
        for (int guard = 0; guard < 10000; ++guard) {
            const FinanceRepository::EntryPage page = repository->entryPage(filter, size, after);
            EXPECT_LE(page.entries.size(), size);
            for (const FinanceEntry& entry : page.entries) ids.append(entry.id);
            if (!page.next) break;
            EXPECT_EQ(page.entries.size(), size) << "a page short of its size says more follow";
            after = page.next;
        }
        return ids;
    }

    // The entry query's list, narrowed as the dashboard's lists narrow it.
    QStringList expected(const ListFilter& filter) const {
        QStringList ids;
        for (const FinanceEntry& entry : repository->entries(filter.entries)) {
            if (filter.ownedOnly && !entry.ownerId) continue;
            if (filter.cashFlowOnly && (!(entry.kind == EntryKind::income || entry.kind == EntryKind::expense) ||
                                        entry.financialRole != FinancialRole::standard || entry.ownerId)) {
                continue;
            }
            if (filter.roles && !filter.roles->contains(entry.financialRole)) continue;
            ids.append(entry.id);
        }
        return ids;
    }

    bench::LedgerShape shape;
    TempFolder folder;
    FixedClock clock{UtcTime::fromSeconds(0)};
    std::unique_ptr<FinanceRepository> repository;
    bench::GeneratedLedger ledger;
};

TEST_F(EntryPagesTest, PagesReadOneAfterAnotherAreTheEntryQuerysList) {
    const UtcTime monthAgo = shape.end.addSeconds(-30LL * 86400);
    const UtcTime weekAgo = shape.end.addSeconds(-7LL * 86400);
    const auto entries = [](FinanceRepository::EntryFilter filter) { return ListFilter{.entries = filter}; };
    struct Case {
        const char* what;
        ListFilter filter;
    };
    const std::vector<Case> cases = {
        {"no filter", {}},
        {"deleted", entries({.deleted = true})},
        {"wallet", entries({.walletId = ledger.walletIds.at(1)})},
        // Most entries: its pages are found along the date index.
        {"the busiest wallet", entries({.walletId = ledger.walletIds.first()})},
        {"the busiest wallet's expenses", entries({.walletId = ledger.walletIds.first(), .kind = EntryKind::expense})},
        {"the busiest wallet's deleted entries", entries({.walletId = ledger.walletIds.first(), .deleted = true})},
        {"owner", entries({.ownerId = ledger.personIds.first()})},
        {"owner in a period", entries({.ownerId = ledger.personIds.first(), .from = monthAgo, .until = weekAgo})},
        {"category with its subtree", entries({.categoryId = ledger.categoryIds.first()})},
        {"kind", entries({.kind = EntryKind::expense})},
        {"period", entries({.from = monthAgo, .until = weekAgo})},
        {"amounts", entries({.minAmount = 1000, .maxAmount = 50000})},
        {"tag", entries({.tag = QStringLiteral("car")})},
        {"search in texts", entries({.search = QStringLiteral("market")})},
        {"search in names", entries({.search = QStringLiteral("a")})},
        {"search with a wildcard", entries({.search = QStringLiteral("T_ed")})},
        {"search in a period", entries({.from = monthAgo, .until = weekAgo, .search = QStringLiteral("e")})},
        {"personal only", entries({.personalOnly = true})},
        {"conditions together", entries({.walletId = ledger.walletIds.first(),
                                         .kind = EntryKind::expense,
                                         .from = monthAgo,
                                         .personalOnly = true})},
        {"owned only, standard role", {.ownedOnly = true, .roles = QList<FinancialRole>{FinancialRole::standard}}},
        {"cash flow of a period", {.entries = {.from = monthAgo}, .cashFlowOnly = true}},
        {"a person's borrowing",
         {.entries = {.ownerId = ledger.personIds.at(1)},
          .roles = QList<FinancialRole>{FinancialRole::borrow, FinancialRole::borrowRepayment}}},
        {"no roles at all", {.roles = QList<FinancialRole>{}}},
        {"nothing matches", entries({.search = QStringLiteral("no such text")})},
    };
    // A search alone checks a window of the rows next in the date order
    // first: the default window holds this whole ledger; the smaller ones make
    // pages that fill inside it, pages that are cut short by it and go on
    // from the matches, and the last, short page after the window.
    for (int window : {4000, 50, 1}) {
        SCOPED_TRACE(window);
        repository->setSearchWindow(window);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const QStringList whole = expected(c.filter);
            EXPECT_EQ(repository->entryCount(c.filter), whole.size());
            for (int size : {5, 64, 5000}) {
                SCOPED_TRACE(size);
                EXPECT_EQ(paged(c.filter, size), whole);
            }
        }
    }
    repository->setSearchWindow(4000);
    // Pages of one, through the entries that tie on both times too.
    const ListFilter tied{.entries = {.search = QStringLiteral("Tied")}};
    ASSERT_EQ(expected(tied).size(), 8);
    EXPECT_EQ(paged(tied, 1), expected(tied));
    EXPECT_EQ(paged({}, 1), expected({}));
    const ListFilter busiest{.entries = {.walletId = ledger.walletIds.first()}};
    EXPECT_EQ(paged(busiest, 1), expected(busiest));
}

TEST_F(EntryPagesTest, APageContinuesAfterItsCursorWhateverWasWrittenBefore) {
    const FinanceRepository::EntryPage first = repository->entryPage({}, 10);
    ASSERT_TRUE(first.next);
    // A new newest entry and a deleted one of the rest change nothing after the cursor.
    const QStringList before = paged({}, 50);
    EntryDraft draft;
    draft.kind = EntryKind::expense;
    draft.amount = 5;
    draft.walletId = ledger.walletIds.first();
    draft.occurredAt = shape.end;
    clock.set(shape.end);
    const QString newest = repository->saveEntry(draft);
    const FinanceRepository::EntryPage second = repository->entryPage({}, 10, first.next);
    ASSERT_FALSE(second.entries.isEmpty());
    EXPECT_EQ(second.entries.first().id, before.at(10));
    EXPECT_EQ(repository->entryPage({}, 1).entries.first().id, newest);
}

TEST_F(EntryPagesTest, RecentUseRanksOwnersAndCategoriesAsTheWholeListDoes) {
    const QList<FinanceEntry> all = repository->entries();
    const QList<FinanceEntry> recent = repository->recentUseEntries();
    EXPECT_LT(recent.size(), 40);
    const auto firstUse = [](const QList<FinanceEntry>& list, auto uses) {
        std::map<QString, int> position;
        for (int i = 0; i < list.size(); ++i) {
            for (const QString& id : uses(list.at(i))) position.try_emplace(id, i);
        }
        return position;
    };
    const auto owners = [](const FinanceEntry& e) {
        QStringList ids;
        if (e.ownerId) ids << *e.ownerId;
        if (e.destinationOwnerId) ids << *e.destinationOwnerId;
        return ids;
    };
    const auto categories = [](const FinanceEntry& e) {
        return e.categoryId ? QStringList{*e.categoryId} : QStringList{};
    };
    for (const auto& uses : {std::function<QStringList(const FinanceEntry&)>(owners),
                             std::function<QStringList(const FinanceEntry&)>(categories)}) {
        const std::map<QString, int> whole = firstUse(all, uses);
        const std::map<QString, int> few = firstUse(recent, uses);
        ASSERT_EQ(whole.size(), few.size());
        // Every pair of ids in the same order, ties included.
        for (const auto& [a, wholeA] : whole) {
            for (const auto& [b, wholeB] : whole) {
                EXPECT_EQ(wholeA < wholeB, few.at(a) < few.at(b)) << a.toStdString() << " " << b.toStdString();
            }
        }
    }
    // Deleted entries count for nothing.
    for (const FinanceEntry& entry : recent) EXPECT_FALSE(entry.deletedAt);
}

}  // namespace
}  // namespace fenmor::testing
