// The ledger validator as the integrity check reports it: one broken rule per
// fixture, each with its exact issue text.
#include <gtest/gtest.h>

#include <functional>

#include "support/maintenance_fixture.h"

namespace fenmor {
namespace {

using testing::EntryRow;
using testing::none;
using testing::utc;
using K = EntryKind;
using R = FinancialRole;

// Ids shared by all the tests below. SetUp writes a wallet or owner row for each of the four, so
// an entry that uses them breaks no rule merely by naming them.
const QString W = QStringLiteral("wallet");
const QString W2 = QStringLiteral("second");
const QString P = QStringLiteral("person");
const QString P2 = QStringLiteral("other");

// Builds one signed leg of an entry: a negative delta takes money out of the wallet, a positive
// one puts it in. The owner says whose money moves; none stands for the user's own.
Posting posting(const QString& wallet, std::optional<QString> owner, qint64 delta) {
    return Posting{wallet, std::move(owner), delta};
}

// Each test starts from two wallets, two owners and no entries, writes rows through the
// maintenance fixture, and compares the integrity check's text exactly. Rows are written directly,
// so a test can store an entry that the validator must refuse.
class ValidationTest : public testing::MaintenanceTest {
protected:
    void SetUp() override {
        rows().wallet(W, QStringLiteral("Wallet"));
        rows().wallet(W2, QStringLiteral("Second"), 1);
        rows().owner(P, QStringLiteral("Person"));
        rows().owner(P2, QStringLiteral("Other"), OwnerKind::person, 1);
    }

    // The one invalid-ledger issue, or "" when the ledger passes.
    QString ledgerIssue() {
        // Validation runs afresh on every call, so a test can change rows between two calls and
        // compare the results.
        const IntegrityReport report = repository->checkIntegrity();
        EXPECT_TRUE(report.missingAttachments.isEmpty());
        // At most one issue is expected because validation stops at the first broken rule. If more
        // turn up, the joined list is printed, since the return value shows just the first.
        EXPECT_LE(report.issues.size(), 1) << report.issues.join(QStringLiteral("; ")).toStdString();
        // value(0) gives a null QString on an empty list instead of asserting as at(0) would, and
        // a null QString compares equal to an empty one.
        return report.issues.value(0);
    }

    // The id closes the message, so a comparison also proves which entry was blamed, not just
    // which rule.
    QString postingsIssue(const QString& id) {
        return QStringLiteral("Invalid financial ledger: FormatException: Invalid financial postings for entry ") + id;
    }
    QString roleIssue(const QString& id) {
        return QStringLiteral("Invalid financial ledger: FormatException: Invalid financial role for entry ") + id;
    }
};

// The entries pile up in one ledger and are checked together at the end. The check before the
// first insert shows that wallets and owners alone are valid, so a later issue must come from an
// entry. Where .postings is left out, entry() supplies legs that suit the kind.
TEST_F(ValidationTest, EmptyLedgerAndEveryWellFormedKindPass) {
    EXPECT_EQ(ledgerIssue(), QString());
    entry({.kind = K::income, .amount = 500, .wallet = W});
    entry({.kind = K::expense, .amount = 200, .wallet = W, .owner = P});
    entry({.kind = K::transfer, .amount = 100, .wallet = W, .destinationWallet = W2});
    // Source and destination wallet may be the same as long as the owner changes: here 50 goes
    // from the person to own money inside one wallet. The same shape with one owner on both legs
    // is refused in the next test.
    entry({.kind = K::transfer,
           .amount = 50,
           .wallet = W,
           .owner = P,
           .destinationWallet = W,  // to own money
           .postings = {{posting(W, P, -50), posting(W, none, 50)}}});
    entry({.kind = K::allocation, .amount = 70, .wallet = W, .owner = P});
    // A settlement may run either way, so -500 and 500 both pass for an amount of 500. What must
    // match is the size: a leg of -2 for an amount of 3 is refused below.
    entry({.kind = K::settlement, .amount = 500, .wallet = W, .owner = P, .postings = {{posting(W, P, -500)}}});
    entry({.kind = K::settlement, .amount = 500, .wallet = W, .owner = P, .postings = {{posting(W, P, 500)}}});
    // The amount stays positive even when an adjustment lowers the balance; the sign lives in the
    // posting alone.
    entry({.kind = K::adjustment, .amount = 30, .wallet = W, .postings = {{posting(W, none, -30)}}});
    entry({.kind = K::income, .role = R::transferIn, .amount = 10, .wallet = W});
    entry({.kind = K::expense, .role = R::transferOut, .amount = 10, .wallet = W});
    // The limit is inclusive: 1,000,000,000,000 passes here, and one more is refused in
    // ExcessiveAmountIsReportedBeforeItsPostings.
    entry({.kind = K::expense, .amount = 1000000000000LL, .wallet = W2});  // the largest amount
    entry({.kind = K::income, .amount = 9, .wallet = W, .deletedAt = utc("2024-03-01T00:00:00.000Z")});
    EXPECT_EQ(ledgerIssue(), QString());
}

// The cases share one database but run one at a time: insert, check, remove. Every case expects
// the same message, so the trace label is what tells them apart on failure.
TEST_F(ValidationTest, PostingsThatDoNotFitTheirKind) {
    // clang-format off
    const struct {
        const char* what;
        EntryRow row;
    } cases[] = {
        {"income posted negative", {.kind = K::income, .amount = 500, .wallet = W, .postings = {{posting(W, none, -500)}}}},
        {"expense posted positive", {.kind = K::expense, .amount = 500, .wallet = W, .postings = {{posting(W, none, 500)}}}},
        {"income of the wrong size", {.kind = K::income, .amount = 500, .wallet = W, .postings = {{posting(W, none, 499)}}}},
        {"income on another wallet", {.kind = K::income, .amount = 500, .wallet = W, .postings = {{posting(W2, none, 500)}}}},
        {"expense for another owner", {.kind = K::expense, .amount = 5, .wallet = W, .owner = P, .postings = {{posting(W, P2, -5)}}}},
        {"expense posting without the owner", {.kind = K::expense, .amount = 5, .wallet = W, .owner = P, .postings = {{posting(W, none, -5)}}}},
        {"income with two postings", {.kind = K::income, .amount = 4, .wallet = W, .postings = {{posting(W, none, 2), posting(W, none, 2)}}}},
        {"expense without postings", {.kind = K::expense, .amount = 4, .wallet = W, .postings = std::vector<Posting>{}}},
        {"adjustment on another wallet", {.kind = K::adjustment, .amount = 3, .wallet = W, .postings = {{posting(W2, none, 3)}}}},
        {"settlement of the wrong size", {.kind = K::settlement, .amount = 3, .wallet = W, .owner = P, .postings = {{posting(W, P, -2)}}}},
        {"transfer to itself for the same owner",
         {.kind = K::transfer, .amount = 100, .wallet = W, .destinationWallet = W,
          .postings = {{posting(W, none, -100), posting(W, none, 100)}}}},
        {"transfer without a destination wallet",
         {.kind = K::transfer, .amount = 100, .wallet = W, .postings = {{posting(W, none, -100), posting(W2, none, 100)}}}},
        {"transfer whose destination posting has the wrong owner",
         {.kind = K::transfer, .amount = 100, .wallet = W, .destinationWallet = W2, .destinationOwner = P,
          .postings = {{posting(W, none, -100), posting(W2, none, 100)}}}},
        {"transfer with one leg",
         {.kind = K::transfer, .amount = 100, .wallet = W, .destinationWallet = W2, .postings = {{posting(W, none, -100)}}}},
        {"transfer moving the wrong way",
         {.kind = K::transfer, .amount = 100, .wallet = W, .destinationWallet = W2,
          .postings = {{posting(W, none, 100), posting(W2, none, -100)}}}},
        {"allocation for the same owner twice",
         {.kind = K::allocation, .amount = 70, .wallet = W, .owner = P, .postings = {{posting(W, P, -70), posting(W, P, 70)}}}},
        {"allocation without an owner",
         {.kind = K::allocation, .amount = 70, .wallet = W, .postings = {{posting(W, none, -70), posting(W, none, 70)}}}},
        {"allocation across wallets",
         {.kind = K::allocation, .amount = 70, .wallet = W, .owner = P, .postings = {{posting(W, none, -70), posting(W2, P, 70)}}}},
        {"allocation that does not balance",
         {.kind = K::allocation, .amount = 70, .wallet = W, .owner = P, .postings = {{posting(W, none, -70), posting(W, P, 60)}}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is const and shared, so the deletion time is set on a copy.
        EntryRow row = c.row;
        row.deletedAt = utc("2024-03-01T00:00:00.000Z");  // soft-deleted entries are checked like live ones
        // The id is needed twice: in the expected text and to remove the rows afterwards.
        const QString id = entry(row);
        EXPECT_EQ(ledgerIssue(), postingsIssue(id));
        // Postings go before the entry they refer to through entry_id, so no posting is left
        // pointing at a missing entry.
        sql::exec(db(), "DELETE FROM postings WHERE entry_id = ?", id);
        sql::exec(db(), "DELETE FROM entries WHERE id = ?", id);
        // An assertion, not an expectation: if the ledger is not valid again, every later case
        // would report a leftover problem, so the test stops here.
        ASSERT_EQ(ledgerIssue(), QString());
    }
}

// Fixes the pairing of role, kind and owner. Borrow and lendRepayment bring money in, so they need
// an income; lend and borrowRepayment need an expense; all four need a person. The transfer roles
// follow the same direction, and transferIn refuses an owner. The borrow and lend entries here
// have no loan row either, yet the role is what gets reported, so roles are checked before loan
// records.
TEST_F(ValidationTest, RolesThatDoNotFitTheirKindOrOwner) {
    // clang-format off
    const struct {
        const char* what;
        EntryRow row;
    } cases[] = {
        {"transferIn as an expense", {.kind = K::expense, .role = R::transferIn, .amount = 5, .wallet = W}},
        {"transferIn with an owner", {.kind = K::income, .role = R::transferIn, .amount = 5, .wallet = W, .owner = P}},
        {"transferOut as an income", {.kind = K::income, .role = R::transferOut, .amount = 5, .wallet = W}},
        {"borrow without a person", {.kind = K::income, .role = R::borrow, .amount = 5, .wallet = W}},
        {"borrow as an expense", {.kind = K::expense, .role = R::borrow, .amount = 5, .wallet = W, .owner = P}},
        {"lendRepayment as an expense", {.kind = K::expense, .role = R::lendRepayment, .amount = 5, .wallet = W, .owner = P}},
        {"lend as an income", {.kind = K::income, .role = R::lend, .amount = 5, .wallet = W, .owner = P}},
        {"borrowRepayment without a person", {.kind = K::expense, .role = R::borrowRepayment, .amount = 5, .wallet = W}},
        {"lend as a transfer",
         {.kind = K::transfer, .role = R::lend, .amount = 5, .wallet = W, .owner = P, .destinationWallet = W2,
          .destinationOwner = P}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No case gives postings of its own, so the role is the only thing meant to be wrong.
        const QString id = entry(c.row);
        EXPECT_EQ(ledgerIssue(), roleIssue(id));
        sql::exec(db(), "DELETE FROM postings WHERE entry_id = ?", id);
        sql::exec(db(), "DELETE FROM entries WHERE id = ?", id);
    }
}

TEST_F(ValidationTest, ExcessiveAmountIsReportedBeforeItsPostings) {
    // Breaks two rules at once: the amount is one above the limit, and the posting of -1 has the
    // wrong sign and size for an income. Only the amount may be reported, and its message carries
    // no entry id.
    entry({.kind = K::income, .amount = 1000000000001LL, .wallet = W, .postings = {{posting(W, none, -1)}}});
    EXPECT_EQ(ledgerIssue(),
              QStringLiteral("Invalid financial ledger: FormatException: Backup contains an excessive amount"));
}

TEST_F(ValidationTest, UnreadableEntryRowFailsWithTheReadersOwnError) {
    // A fixed id lets the raw UPDATE below find the row.
    entry({.kind = K::income, .amount = 5, .wallet = W, .id = QStringLiteral("odd")});
    // EntryKind has no value for this text, so it can be stored only by SQL after a valid insert.
    // The reader then fails on the row before any posting or role rule applies.
    sql::exec(db(), "UPDATE entries SET kind = 'gift' WHERE id = 'odd'");
    EXPECT_EQ(ledgerIssue(),
              QStringLiteral("Invalid financial ledger: FormatException: Unknown EntryKind name: \"gift\""));
}

// The times of an entry must read as times: the ledger's own form is checked
// without the full reader, every other text by it.
TEST_F(ValidationTest, StoredTimesThatDoNotReadFailAsTheReaderFailsThem) {
    // One message serves all four time columns and names neither the column nor the entry, which
    // is why the trace below carries both column and text.
    const QString invalid = QStringLiteral("Invalid financial ledger: FormatException: Invalid date format");
    const struct {
        const char* column;
        const char* text;
        // True means the whole ledger must pass with this text stored. Among the leap days, 2000
        // is divisible by 400 and so has a 29 February, while 1900 is divisible by 100 but not by
        // 400 and has none.
        bool reads;
    } cases[] = {
        {"occurred_at", "2024-02-29T23:59:59.999999Z", true},
        {"occurred_at", "2000-02-29T00:00:00Z", true},
        {"occurred_at", "2024-03-01T10:00:00.1234567Z", true},
        {"occurred_at", "2024-03-01 10:00:00+02:00", true},  // not the ledger's form, still a time
        {"occurred_at", "2024-03-01", true},
        {"occurred_at", "2023-02-29T00:00:00Z", false},
        {"occurred_at", "1900-02-29T00:00:00Z", false},
        {"occurred_at", "2024-04-31T00:00:00Z", false},
        {"occurred_at", "2024-13-01T00:00:00Z", false},
        {"occurred_at", "2024-00-01T00:00:00Z", false},
        {"occurred_at", "2024-03-01T24:00:00Z", false},
        {"occurred_at", "2024-03-01T10:60:00Z", false},
        {"occurred_at", "2024-03-01T10:00:60Z", false},
        {"occurred_at", "2024-03-01T10:00:00.Z", false},
        {"occurred_at", "2024-03-01T10:00:0xZ", false},
        {"occurred_at", "", false},
        {"created_at", "yesterday", false},
        {"updated_at", "2024-03-01T10:00:00ZZ", false},
        {"deleted_at", "2024-02-30T00:00:00Z", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.text);
        entry({.kind = K::income, .amount = 5, .wallet = W, .id = QStringLiteral("timed")});
        // A column name cannot be bound as a parameter, so it is joined into the statement from
        // the fixed table above; the time text is bound. Writing it by SQL keeps it exactly as
        // spelled.
        sql::exec(db(), "UPDATE entries SET " + std::string(c.column) + " = ? WHERE id = 'timed'", std::string(c.text));
        EXPECT_EQ(ledgerIssue(), c.reads ? QString() : invalid);
        // The next case inserts under the same id, so both rows must be gone first.
        sql::exec(db(), "DELETE FROM postings WHERE entry_id = 'timed'");
        sql::exec(db(), "DELETE FROM entries WHERE id = 'timed'");
    }
}

// Loans: each fixture is sound up to the one rule it breaks.
TEST_F(ValidationTest, LoanRulesInTheirOrder) {
    const QString deleted = QStringLiteral("2024-03-01T00:00:00.000Z");
    // clang-format off
    const struct {
        const char* what;
        // The table is built before any case runs, so each builder gets the fixture as an argument
        // and writes its rows only when called.
        std::function<void(ValidationTest&)> build;
        // An empty message means the ledger must pass.
        const char* message;
    } cases[] = {
        {"fully repaid loans pass", [](ValidationTest& t) {
             // 60 + 40 repays the 100 exactly, so the limit is inclusive, and the second part
             // comes from another wallet than the loan's.
             const QString borrow = t.openLoan(R::borrow, 100, W, P);
             t.repay(borrow, R::borrow, 60, W, P);
             t.repay(borrow, R::borrow, 40, W2, P);
             const QString lend = t.openLoan(R::lend, 300, W, P2);
             t.repay(lend, R::lend, 300, W, P2);
         }, ""},
        {"repayments above the principals", [](ValidationTest& t) {
             // 150 repaid against 100 is too much both for the person and for this loan. The
             // message is the one about totals, so the person's totals are compared before the
             // single loans.
             const QString borrow = t.openLoan(R::borrow, 100, W, P);
             t.repay(borrow, R::borrow, 150, W, P);
         }, "Loan repayments exceed their principals"},
        {"loan direction differs from its principal", [](ValidationTest& t) {
             // The entry and its loan row are written separately so that they can disagree; here
             // the entry borrows while the row says lend.
             const QString id = t.entry({.kind = K::income, .role = R::borrow, .amount = 100, .wallet = W, .owner = P});
             t.loanRow(id, P, R::lend);
         }, "Loan records do not match the ledger"},
        {"loan person differs from its principal", [](ValidationTest& t) {
             const QString id = t.entry({.kind = K::income, .role = R::borrow, .amount = 100, .wallet = W, .owner = P});
             t.loanRow(id, P2, R::borrow);
         }, "Loan records do not match the ledger"},
        {"one loan over-repaid while the person's total is fine", [](ValidationTest& t) {
             // The person borrowed 200 and repaid 150, so the totals pass, but the first loan of
             // 100 carries all 150 of it.
             const QString first = t.openLoan(R::borrow, 100, W, P);
             t.openLoan(R::borrow, 100, W, P);
             t.repay(first, R::borrow, 150, W, P);
         }, "Loan records do not match the ledger"},
        {"soft-deleted principal whose live repayments still count", [deleted](ValidationTest& t) {
             // With the second loan the person's live total is 100 against 40 repaid, so the
             // totals rule passes and the check reaches the deleted principal, which no longer
             // covers its own 40.
             const QString gone = t.openLoan(R::borrow, 100, W, P, utc("2024-02-01T00:00:00.000Z"), UtcTime::parse(deleted));
             t.openLoan(R::borrow, 100, W, P);  // keeps the person's borrowed total positive
             t.repay(gone, R::borrow, 40, W, P);
         }, "Loan records do not match the ledger"},
        {"borrow entry without its loan row", [](ValidationTest& t) {
             t.entry({.kind = K::income, .role = R::borrow, .amount = 100, .wallet = W, .owner = P});
         }, "Loan principal is missing its record"},
        {"soft-deleted lend entry without its loan row", [deleted](ValidationTest& t) {
             // Soft deletion does not excuse a principal from having its loan row.
             t.entry({.kind = K::expense, .role = R::lend, .amount = 100, .wallet = W, .owner = P,
                      .deletedAt = UtcTime::parse(deleted)});
         }, "Loan principal is missing its record"},
        {"lend repayment linked to a borrow loan", [](ValidationTest& t) {
             const QString borrow = t.openLoan(R::borrow, 100, W, P);
             // Gives the lend repayment of 50 a lend principal of 100, so the totals rule passes
             // and only the link's direction is wrong.
             t.openLoan(R::lend, 100, W, P);
             const QString id = t.entry({.kind = K::income, .role = R::lendRepayment, .amount = 50, .wallet = W, .owner = P});
             t.link(id, borrow, 50);
         }, "Repayment is linked to the wrong loan"},
        {"repayment of another person", [](ValidationTest& t) {
             const QString borrow = t.openLoan(R::borrow, 100, W, P);
             // The second person needs a loan too: without it, a repayment of 50 would exceed that
             // person's borrowed total and the earlier rule would answer first.
             t.openLoan(R::borrow, 100, W, P2);
             const QString id =
                 t.entry({.kind = K::expense, .role = R::borrowRepayment, .amount = 50, .wallet = W, .owner = P2});
             t.link(id, borrow, 50);
         }, "Repayment is linked to the wrong loan"},
        {"repayment without any link", [](ValidationTest& t) {
             t.openLoan(R::borrow, 100, W, P);
             // Uses entry() and adds no link, so 30 is repaid but 0 is allocated. The amount stays
             // within the principal of 100, which leaves the allocation as the one broken rule.
             t.entry({.kind = K::expense, .role = R::borrowRepayment, .amount = 30, .wallet = W, .owner = P});
         }, "Repayment allocation differs from its entry"},
        {"soft-deleted repayment linked for less than its amount", [deleted](ValidationTest& t) {
             const QString borrow = t.openLoan(R::borrow, 100, W, P);
             const QString id = t.entry({.kind = K::expense, .role = R::borrowRepayment, .amount = 30, .wallet = W,
                                         .owner = P, .deletedAt = UtcTime::parse(deleted)});
             // The link covers 20 of the 30, and the shortfall is reported although the repayment
             // is soft-deleted.
             t.link(id, borrow, 20);
         }, "Repayment allocation differs from its entry"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.build(*this);
        const QString expected = QString::fromUtf8(c.message);
        EXPECT_EQ(ledgerIssue(), expected.isEmpty()
                                     ? QString()
                                     : QStringLiteral("Invalid financial ledger: FormatException: ") + expected);
        // A builder may write several entries and loans, so whole tables are emptied, the
        // dependent ones first. Wallets and owners stay, because SetUp runs once per test and not
        // once per case.
        for (const char* table : {"loan_repayment_links", "loans", "postings", "entries"}) {
            sql::exec(db(), std::string("DELETE FROM ") + table);
        }
    }
}

TEST_F(ValidationTest, FirstBrokenEntryInReadOrderDecides) {
    // Each entry breaks a different rule: this one its postings, the next its role. Naming the
    // first entry shows that an entry goes through its checks before the next one is looked at;
    // one pass per rule could have reported the role first.
    const QString first = entry({.kind = K::income, .amount = 5, .wallet = W, .postings = {{posting(W, none, -5)}}});
    entry({.kind = K::expense, .role = R::transferIn, .amount = 5, .wallet = W});
    EXPECT_EQ(ledgerIssue(), postingsIssue(first));
}

}  // namespace
}  // namespace fenmor
