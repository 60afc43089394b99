/*
 * Checks how LedgerRules turns an entry draft into postings, which are signed changes to a wallet
 * and an optional owner, without a database. The tables build drafts with draft() and compare the
 * result as text through describe(). Refusals are compared by their exact message. Settlements
 * have a call of their own because their sign depends on the current position.
 */
#include "services/ledger_rules.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::id;
using testing::none;
using Opt = std::optional<QString>;

// hasDestinationOwner tells a destination owner left out from one set to none. With no owner and
// false, a transfer from P stays with P; with true it goes to the user's own money. An owner that
// is given counts even when the flag is false, as the case with Q shows.
EntryDraft draft(EntryKind kind, qint64 amount, const char* wallet, Opt owner = none, Opt destinationWallet = none,
                 Opt destinationOwner = none, bool hasDestinationOwner = false) {
    EntryDraft d;
    d.kind = kind;
    d.financialRole = FinancialRole::standard;
    d.amount = amount;
    d.walletId = QString::fromLatin1(wallet);
    d.ownerId = owner;
    d.destinationWalletId = destinationWallet;
    d.destinationOwnerId = destinationOwner;
    d.hasDestinationOwner = hasDestinationOwner;
    return d;
}

// Writes each posting as (wallet,owner,delta) in list order, with - for no owner. The order is
// therefore part of what is checked: a transfer has its source first.
std::string describe(const QList<Posting>& postings) {
    std::string text;
    for (const auto& p : postings) {
        text += "(" + p.walletId.toStdString() + "," + (p.ownerId ? p.ownerId->toStdString() : "-") + "," +
                std::to_string(p.delta) + ")";
    }
    return text;
}

TEST(LedgerRulesTest, PostingsByKind) {
    struct Case {
        const char* name;
        EntryDraft draft;
        const char* postings;
    };
    // The amounts 1 and 1000000000000 are the two ends of the accepted range; RefusedDrafts tries
    // the values just outside. The two postings of a transfer or an allocation add up to zero,
    // since money only moves.
    const Case cases[] = {
        {"income for a person", draft(EntryKind::income, 500, "W", id("P")), "(W,P,500)"},
        {"own expense", draft(EntryKind::expense, 500, "W"), "(W,-,-500)"},
        {"smallest amount", draft(EntryKind::expense, 1, "W"), "(W,-,-1)"},
        {"largest amount", draft(EntryKind::income, 1000000000000LL, "W"), "(W,-,1000000000000)"},
        {"transfer keeps the owner", draft(EntryKind::transfer, 300, "W1", id("P"), id("W2")), "(W1,P,-300)(W2,P,300)"},
        {"transfer to a given owner", draft(EntryKind::transfer, 300, "W1", id("P"), id("W2"), id("Q")),
         "(W1,P,-300)(W2,Q,300)"},
        {"transfer explicitly to own money", draft(EntryKind::transfer, 300, "W1", id("P"), id("W2"), none, true),
         "(W1,P,-300)(W2,-,300)"},
        {"own money to a person in one wallet", draft(EntryKind::transfer, 300, "W", none, id("W"), id("P"), true),
         "(W,-,-300)(W,P,300)"},
        {"allocation", draft(EntryKind::allocation, 200, "W", id("P")), "(W,-,-200)(W,P,200)"},
        {"adjustment", draft(EntryKind::adjustment, 75, "W", id("P")), "(W,P,75)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(LedgerRules::postings(c.draft)), c.postings) << c.name;
    }
}

TEST(LedgerRulesTest, RefusedDrafts) {
    struct Case {
        EntryDraft draft;
        const char* text;
    };
    const Case cases[] = {
        {draft(EntryKind::expense, 0, "W"), "Invalid argument (amount): 0"},
        {draft(EntryKind::expense, -1, "W"), "Invalid argument (amount): -1"},
        {draft(EntryKind::income, 1000000000001LL, "W"), "Invalid argument (amount): 1000000000001"},
        {draft(EntryKind::transfer, 300, "W"), "Invalid argument(s): Choose a destination wallet"},
        {draft(EntryKind::transfer, 300, "W", none, id("W"), none, true),
         "Invalid argument(s): Transfer must change wallet or person"},
        // Without an explicit destination owner the source owner carries over: nothing would move.
        {draft(EntryKind::transfer, 300, "W", id("P"), id("W")),
         "Invalid argument(s): Transfer must change wallet or person"},
        {draft(EntryKind::allocation, 200, "W"), "Invalid argument(s): Allocation requires a person or purpose"},
        {draft(EntryKind::settlement, 200, "W"), "Invalid argument(s): Settlement requires a person"},
        {draft(EntryKind::settlement, 200, "W", id("P")),
         "Invalid argument(s): Settlement direction must be resolved from the current position"},
    };
    for (const auto& c : cases) {
        try {
            LedgerRules::postings(c.draft);
            // Reached only if nothing was thrown; without it an accepted draft would pass
            // unnoticed.
            ADD_FAILURE() << c.text;
        } catch (const ArgumentError& error) {
            // Another exception type is not caught here; GoogleTest then reports it and the
            // remaining cases do not run.
            EXPECT_STREQ(error.what(), c.text);
        }
    }
}

TEST(LedgerRulesTest, SettlementMovesThePositionTowardZero) {
    // The last argument is the current position. From 1000, settling 400 posts -400 and leaves
    // 600; from -1000 it posts +400 and leaves -600.
    EXPECT_EQ(describe(LedgerRules::settlement("W", id("P"), 400, 1000)), "(W,P,-400)");
    EXPECT_EQ(describe(LedgerRules::settlement("W", id("P"), 400, -1000)), "(W,P,400)");
    EXPECT_EQ(describe(LedgerRules::settlement("W", id("P"), 1000, -1000)), "(W,P,1000)");
    // The lowest qint64 has no positive counterpart, so a limit check that simply negates the
    // position would overflow. 5 is well within it and must be accepted.
    EXPECT_EQ(describe(LedgerRules::settlement("W", id("P"), 5, std::numeric_limits<qint64>::min())), "(W,P,5)");
    // One unit more than the position on either side, nothing to settle, and amounts of zero or
    // less. Settling exactly 1000 is accepted above, so 1001 marks the limit.
    for (const auto& [amount, position] :
         {std::pair<qint64, qint64>{1001, 1000}, {1001, -1000}, {400, 0}, {0, 1000}, {-5, 1000}}) {
        EXPECT_THROW(LedgerRules::settlement("W", id("P"), amount, position), ArgumentError)
            << amount << " " << position;
    }
}

}  // namespace
}  // namespace fenmor
