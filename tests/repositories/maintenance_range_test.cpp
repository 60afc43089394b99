/*
 * Covers removing all entries of a time range for good, which is allowed only if the balances,
 * positions and loans that remain do not change. The preview counts the entries and names what
 * stands in the way; the delete applies the same tests, checks the remaining ledger and only then
 * lets go of the attachment files. Two tests run tables of cases: each case builds a ledger, is
 * judged and is cleared away, so the cases share the wallets and the owner but no entries. The
 * others follow one delete through its rows, audit log, sync journal, change signals and files.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/errors.h"
#include "core/errors/data_exceptions.h"
#include "database/sync_bookkeeping.h"
#include "support/maintenance_fixture.h"

namespace fenmor {
namespace {

using K = EntryKind;
using R = FinancialRole;
using testing::UndeletableFile;
using testing::utc;

// Turns a reason into text so that a failed comparison prints names; "none" stands for a range
// that may be deleted.
std::string reasonText(const std::optional<FinancialRangeBlockReason>& reason) {
    return reason ? toString(*reason).toStdString() : "none";
}

// The members are public because the case tables call them on a RangeDeleteTest reference from
// inside a test's own derived class, where protected access through the base type is not allowed.
class RangeDeleteTest : public testing::MaintenanceTest {
public:
    static inline const UtcTime kDeletedAt = utc("2024-03-20T00:00:00.000Z");

    void SetUp() override {
        rows().wallet(kCash, QStringLiteral("Cash"));
        rows().wallet(kBank, QStringLiteral("Bank"), 1);
        rows().owner(kAmal, QStringLiteral("Amal"));
    }

    // By default books an entry on cash without an owner and not deleted. The occurrence time
    // decides whether it belongs to the range.
    QString add(K kind, qint64 amount, UtcTime at, const QString& wallet = kCash,
                std::optional<QString> owner = std::nullopt, std::optional<UtcTime> deleted = std::nullopt) {
        return entry(
            {.kind = kind, .amount = amount, .wallet = wallet, .owner = owner, .occurredAt = at, .deletedAt = deleted});
    }
    void clearLedger() {
        // Goes from dependent rows to the rows they refer to: links before loans, and postings and
        // loans before entries. The reverse order would run into the foreign keys. Wallets and
        // owners stay for the next case.
        for (const char* table : {"loan_repayment_links", "loans", "postings", "entries"}) {
            sql::exec(db(), std::string("DELETE FROM ") + table);
        }
    }
    // Runs the delete and gives back its failure as text, or an empty string if it went through. A
    // blocked range is caught first, so that its reason is returned and not a general message.
    std::string deleteFailure() {
        try {
            repository->deleteFinancialRange(kFrom, kUntil);
        } catch (const FinancialRangeDeleteException& error) {
            return "blocked: " + toString(error.reason).toStdString();
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    }
};

TEST_F(RangeDeleteTest, PreviewCountsTheRangeAndTellsWhyItCannotGo) {
    // clang-format off
    const struct {
        const char* what;
        std::function<void(RangeDeleteTest&)> build;
        // Counts the entries in the range whether or not they are soft-deleted, since the delete
        // removes both.
        int count;
        std::optional<FinancialRangeBlockReason> reason;
    } cases[] = {
        {"no entries", [](RangeDeleteTest&) {}, 0, std::nullopt},
        {"entries outside only", [](RangeDeleteTest& t) {
             // Neither income is balanced by anything, yet nothing blocks, because both lie
             // outside the range.
             t.add(K::income, 100, kBefore);
             t.add(K::income, 100, kAfter);
         }, 0, std::nullopt},
        {"only soft-deleted entries", [](RangeDeleteTest& t) {
             // 100 and 30 do not cancel out, but soft-deleted entries no longer move a balance, so
             // removing them changes nothing.
             t.add(K::income, 100, kInside, kCash, std::nullopt, kDeletedAt);
             t.add(K::expense, 30, kInside, kBank, kAmal, kDeletedAt);
         }, 2, std::nullopt},
        {"income and expense that cancel out", [](RangeDeleteTest& t) {
             // 100 - 100 = 0 for the cash wallet and for Amal alike, so both stand as before
             // without the two entries.
             t.add(K::income, 100, kInside, kCash, kAmal);
             t.add(K::expense, 100, kInside, kCash, kAmal);
         }, 2, std::nullopt},
        {"only the income", [](RangeDeleteTest& t) { t.add(K::income, 100, kInside); }, 1,
         FinancialRangeBlockReason::linkedBalance},
        {"cancelling out across two wallets", [](RangeDeleteTest& t) {
             // The sum over all wallets is 0, but without the entries cash would fall by 100 and
             // bank rise by 100. Each wallet has to come out even by itself.
             t.add(K::income, 100, kInside, kCash);
             t.add(K::expense, 100, kInside, kBank);
         }, 2, FinancialRangeBlockReason::linkedBalance},
        {"cancelling out across two owners", [](RangeDeleteTest& t) {
             // Cash comes out even, but the income belongs to Amal and the expense to no owner, so
             // Amal's share would move by 100.
             t.add(K::income, 100, kInside, kCash, kAmal);
             t.add(K::expense, 100, kInside, kCash);
         }, 2, FinancialRangeBlockReason::linkedBalance},
        {"a loan and all its repayments, fully repaid", [](RangeDeleteTest& t) {
             // 100 - 60 - 40 = 0 and all three entries are inside, so the loan can disappear as a
             // whole.
             const QString loan = t.openLoan(R::borrow, 100, kCash, kAmal, kInside);
             t.repay(loan, R::borrow, 60, kCash, kAmal, kInside);
             t.repay(loan, R::borrow, 40, kCash, kAmal, kInside);
         }, 3, std::nullopt},
        {"a repayment without its principal", [](RangeDeleteTest& t) {
             // Removing only the repayment would open the settled loan of 100 again.
             const QString loan = t.openLoan(R::borrow, 100, kCash, kAmal, kBefore);
             t.repay(loan, R::borrow, 100, kCash, kAmal, kInside);
         }, 1, FinancialRangeBlockReason::linkedLoan},
        {"a principal without its later repayment", [](RangeDeleteTest& t) {
             // The other way round: the repayment after the range would be left without the loan
             // it pays.
             const QString loan = t.openLoan(R::lend, 100, kCash, kAmal, kInside);
             t.repay(loan, R::lend, 100, kCash, kAmal, kAfter);
         }, 1, FinancialRangeBlockReason::linkedLoan},
        {"a loan still outstanding", [](RangeDeleteTest& t) {
             // 100 - 60 leaves 40 outstanding, so lying wholly inside the range is not enough for
             // a loan.
             const QString loan = t.openLoan(R::lend, 100, kCash, kAmal, kInside);
             t.repay(loan, R::lend, 60, kCash, kAmal, kInside);
             t.add(K::expense, 40, kInside, kCash, kAmal);  // the balances alone would pass
         }, 3, FinancialRangeBlockReason::linkedLoan},
        {"a soft-deleted principal counts as settled", [](RangeDeleteTest& t) {
             const QString loan = t.openLoan(R::borrow, 100, kCash, kAmal, kInside, kDeletedAt);
             t.repay(loan, R::borrow, 100, kCash, kAmal, kInside, kDeletedAt);
         }, 2, std::nullopt},
        {"loans are checked before balances", [](RangeDeleteTest& t) {
             // Both reasons apply here, as the range cuts a loan in two and holds an unbalanced
             // 999. The preview reports one reason, and the loan comes first.
             const QString loan = t.openLoan(R::borrow, 100, kCash, kAmal, kBefore);
             t.repay(loan, R::borrow, 100, kCash, kAmal, kInside);
             t.add(K::income, 999, kInside);
         }, 2, FinancialRangeBlockReason::linkedLoan},
        {"a loan wholly outside is no concern", [](RangeDeleteTest& t) {
             // This loan is still open with 100, but none of its entries are in the range. Only
             // the two entries of 5 are judged, and they cancel out.
             t.openLoan(R::borrow, 100, kCash, kAmal, kBefore);
             t.add(K::income, 5, kInside);
             t.add(K::expense, 5, kInside);
         }, 2, std::nullopt},
        {"from is inside, until is outside", [](RangeDeleteTest& t) {
             // The entry at the end time is not counted, which leaves the income of 100 alone and
             // unbalanced.
             t.add(K::income, 100, kFrom);
             t.add(K::expense, 100, kUntil);
         }, 1, FinancialRangeBlockReason::linkedBalance},
        {"the last millisecond is inside", [](RangeDeleteTest& t) {
             // One millisecond before the end is still inside, so both entries count and 100 - 100
             // = 0.
             t.add(K::income, 100, kFrom);
             t.add(K::expense, 100, kUntil.addMillis(-1));
         }, 2, std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.build(*this);
        const FinancialRangeDeletePreview preview = repository->previewFinancialRange(kFrom, kUntil);
        EXPECT_EQ(preview.entryCount, c.count);
        EXPECT_EQ(reasonText(preview.blockReason), reasonText(c.reason));
        // The loop uses expectations that do not stop the test, so this line is reached after a
        // mismatch too and the next case starts without entries.
        clearLedger();
    }
}

TEST_F(RangeDeleteTest, EmptyOrReversedRangeIsAnArgumentError) {
    // A range of zero length is refused with the same message as a reversed one, by the preview
    // and by the delete.
    const std::string expected = "Invalid argument(s): The end date must be after the start date";
    EXPECT_EQ(failureOf([&] { repository->previewFinancialRange(kFrom, kFrom); }), expected);
    EXPECT_EQ(failureOf([&] { repository->previewFinancialRange(kUntil, kFrom); }), expected);
    EXPECT_EQ(failureOf([&] { repository->deleteFinancialRange(kFrom, kFrom); }), expected);
    EXPECT_EQ(failureOf([&] { repository->deleteFinancialRange(kUntil, kFrom); }), expected);
}

TEST_F(RangeDeleteTest, DeletesTheRangeWithItsLoansAndAuditRowsJournaledForSync) {
    // Attached to an entry inside and to one before the range, so it has to survive. The other two
    // files are used only inside the range and must go.
    const QString shared = attachmentFile(QStringLiteral("shared.pdf"));
    const QString own = attachmentFile(QStringLiteral("own.pdf"));
    const QString ofDeleted = attachmentFile(QStringLiteral("of-deleted.jpg"));
    const QString income = add(K::income, 100, kInside);
    const QString expense = add(K::expense, 100, kInside);
    // On bank and for 999, so counting it by mistake would show as an unbalanced wallet. It is
    // removed along with the live entries.
    const QString softDeleted = add(K::expense, 999, kInside, kBank, std::nullopt, kDeletedAt);
    const QString loan = openLoan(R::borrow, 50, kCash, kAmal, kInside);
    repay(loan, R::borrow, 50, kCash, kAmal, kInside);
    const QString before = add(K::income, 500, kBefore);
    const QString after = add(K::income, 70, kAfter, kBank);
    attach(income, shared);
    attach(before, shared);
    attach(expense, own);
    attach(softDeleted, ofDeleted);
    auditRow(QStringLiteral("created"), QStringLiteral("entry"), income);
    auditRow(QStringLiteral("deleted"), QStringLiteral("entry"), softDeleted);
    auditRow(QStringLiteral("created"), QStringLiteral("entry"), before);
    // Taken before the delete, to be compared wallet by wallet with the balances afterwards.
    const QList<WalletBalance> balances = repository->walletBalances();
    record();

    const FinancialRangeDeleteResult result = repository->deleteFinancialRange(kFrom, kUntil);

    // Income, expense, the soft-deleted expense, the loan and its repayment make five.
    EXPECT_EQ(result.deletedCount, 5);
    EXPECT_TRUE(result.attachmentsCleaned);
    EXPECT_TRUE(result.report.isHealthy()) << result.report.issues.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(sql::scalarText(db(), "SELECT group_concat(id) FROM (SELECT id FROM entries ORDER BY occurred_at)"),
              before + QLatin1Char(',') + after);
    // One posting for each of the two entries outside the range.
    EXPECT_EQ(count("postings"), 2);
    EXPECT_EQ(count("loans"), 0);
    EXPECT_EQ(count("loan_repayment_links"), 0);
    // Audit rows about deleted entries go with them, and the row of the earlier entry stays. The
    // delete then adds one row of its own for the whole range.
    EXPECT_EQ(auditEntityIds(), (QStringList{QStringLiteral("created:") + before,
                                             QStringLiteral("financial_range_deleted:financial_data")}));
    const testing::AuditRow row = auditRows().back();
    EXPECT_EQ(row.entity, QStringLiteral("database"));
    EXPECT_EQ(row.before, std::nullopt);
    // The audit row keeps the bounds as given, with the end not included, and the count that the
    // result reports.
    EXPECT_EQ(row.after,
              QStringLiteral(R"({"from":"2024-03-01T00:00:00.000Z","until":"2024-04-01T00:00:00.000Z","count":5})"));
    for (int i = 0; i < balances.size(); ++i) {
        EXPECT_EQ(repository->walletBalances().at(i).balance, balances.at(i).balance);
    }

    // Capture stayed on: paired devices learn of every deleted row.
    EXPECT_EQ(sql::scalarInt(db(),
                             "SELECT COUNT(*) FROM sync_changes WHERE operation = 'delete'"
                             " AND entity_type = 'entries'"),
              5);
    EXPECT_EQ(sql::scalarInt(db(),
                             "SELECT COUNT(*) FROM sync_changes WHERE operation = 'delete'"
                             " AND entity_type IN ('postings', 'loans', 'loan_repayment_links')"),
              5 + 1 + 1);  // five postings, one loan, one link
    // The journal covers the deletes row by row, so no full comparison with paired devices is
    // asked for.
    EXPECT_FALSE(needsReconciliation(db()));

    EXPECT_TRUE(exists(shared)) << "still used by an entry outside the range";
    EXPECT_FALSE(exists(own));
    EXPECT_FALSE(exists(ofDeleted));
    // The 0 arrives on subscribing and the 1 after the delete: one signal for the whole operation,
    // not one for each row.
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
}

TEST_F(RangeDeleteTest, RangeWithoutEntriesDeletesNothing) {
    add(K::income, 100, kBefore);
    const FinancialRangeDeleteResult result = repository->deleteFinancialRange(kFrom, kUntil);
    EXPECT_EQ(result.deletedCount, 0);
    EXPECT_TRUE(result.attachmentsCleaned);
    EXPECT_TRUE(result.report.isHealthy());
    EXPECT_EQ(count("entries"), 1);
    // With nothing deleted there is no audit row either.
    EXPECT_EQ(count("audit_log"), 0);
}

TEST_F(RangeDeleteTest, BlockedOrUnprovenDeleteLeavesLedgerAndFilesUntouched) {
    // clang-format off
    const struct {
        const char* what;
        std::function<void(RangeDeleteTest&)> build;
        std::string failure;
    } cases[] = {
        {"blocked by a balance", [](RangeDeleteTest& t) { t.add(K::income, 100, kInside); }, "blocked: linkedBalance"},
        {"blocked by a loan", [](RangeDeleteTest& t) {
             const QString loan = t.openLoan(R::borrow, 100, kCash, kAmal, kBefore);
             t.repay(loan, R::borrow, 100, kCash, kAmal, kInside);
         }, "blocked: linkedLoan"},
        // The assessment lets this through (the soft-deleted principal counts as settled and the
        // range's postings cancel out), but Amal's custody and borrowed amounts would move.
        {"positions that move although the postings cancel out", [](RangeDeleteTest& t) {
             const QString loan = t.openLoan(R::borrow, 40, kCash, kAmal, kInside, kDeletedAt);
             t.repay(loan, R::borrow, 40, kCash, kAmal, kInside);
             t.add(K::income, 40, kInside, kCash, kAmal);
             EXPECT_EQ(t.repository->previewFinancialRange(kFrom, kUntil).blockReason, std::nullopt);
         }, "blocked: linkedBalance"},
        {"a ledger that is not sound afterwards", [](RangeDeleteTest& t) {
             // The range itself balances, 100 - 100 = 0, and passes the assessment. The second
             // currency is found only by the integrity check after the rows are gone, and that
             // failure has to bring them back.
             t.rows().wallet(QStringLiteral("dollars"), QStringLiteral("Dollars"), 2, true, QStringLiteral("USD"));
             t.add(K::income, 100, kInside);
             t.add(K::expense, 100, kInside);
         }, "Bad state: Financial range deletion failed integrity check"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.build(*this);
        // Gives each entry of the case an existing file, so a delete that fails too late would
        // have something to release. It must run before the fingerprint is taken, as it changes
        // the entries.
        sql::exec(db(), "UPDATE entries SET attachment_path = ?", attachmentFile(QStringLiteral("kept.pdf")));
        const auto before = fingerprint();
        seen.clear();
        record();

        EXPECT_EQ(deleteFailure(), c.failure);
        EXPECT_EQ(fingerprint(), before);
        // Recording starts afresh for each case. Only the revision delivered on subscribing is
        // seen, so a failed delete announces nothing.
        EXPECT_EQ(seen, std::vector<int>{repository->revision()});
        // The running flag is clear again: the next try fails the same way.
        EXPECT_EQ(deleteFailure(), c.failure);

        clearLedger();
        // clearLedger keeps the wallets, so the one added by the last case is removed here, after
        // the entries are gone.
        sql::exec(db(), "DELETE FROM wallets WHERE id = 'dollars'");
    }
}

// The lost file belongs to an entry before the range. Missing files are reported in the result
// but, unlike ledger issues, do not undo the delete.
TEST_F(RangeDeleteTest, MissingAttachmentElsewhereDoesNotStopTheDelete) {
    attach(add(K::income, 100, kBefore), attachmentsDir() + QStringLiteral("/lost.pdf"));
    add(K::income, 100, kInside);
    add(K::expense, 100, kInside);
    const FinancialRangeDeleteResult result = repository->deleteFinancialRange(kFrom, kUntil);
    EXPECT_EQ(result.deletedCount, 2);
    EXPECT_TRUE(result.report.issues.isEmpty());
    EXPECT_EQ(result.report.missingAttachments.size(), 1);
}

TEST_F(RangeDeleteTest, SecondDeleteOrResetWhileOneRunsIsRefused) {
    add(K::income, 100, kInside);
    add(K::expense, 100, kInside);
    std::vector<std::string> refusals;
    // The change signal arrives while the delete is still marked as running, which lets the
    // callback try a second one without threads.
    repository->subscribeChanges(&receiver, [&](int revision) {
        // Subscribing calls back at once with revision 0, when nothing is running. Without this
        // line that call would start a real delete and empty the range.
        if (revision == 0) return;
        refusals.push_back(failureOf([&] { repository->deleteFinancialRange(kFrom, kUntil); }));
        refusals.push_back(failureOf([&] { repository->resetFinancialData(); }));
    });
    EXPECT_EQ(repository->deleteFinancialRange(kFrom, kUntil).deletedCount, 2);
    // Both operations are refused while one runs, each with its own wording.
    EXPECT_EQ(refusals, (std::vector<std::string>{"Bad state: Financial deletion already running",
                                                  "Bad state: Financial reset already running"}));
    EXPECT_EQ(repository->deleteFinancialRange(kFrom, kUntil).deletedCount, 0) << "the flag is clear afterwards";
}

TEST_F(RangeDeleteTest, FreedFileThatCannotBeDeletedLeavesTheDeleteDone) {
    const QString locked = attachmentFile(QStringLiteral("locked.pdf"));
    attach(add(K::income, 100, kInside), locked);
    add(K::expense, 100, kInside);
    const UndeletableFile guard(locked);
    if (!guard.active()) GTEST_SKIP() << "this file system cannot make a file undeletable";

    // The rows are already gone for good when the files are removed. A file that stays behind
    // therefore only sets attachmentsCleaned to false, and the two entries do not come back.
    const FinancialRangeDeleteResult result = repository->deleteFinancialRange(kFrom, kUntil);
    EXPECT_EQ(result.deletedCount, 2);
    EXPECT_FALSE(result.attachmentsCleaned);
    EXPECT_EQ(count("entries"), 0);
}

}  // namespace
}  // namespace fenmor
