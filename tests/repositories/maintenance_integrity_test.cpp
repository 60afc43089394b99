/*
 * Checks the report of the integrity check, which keeps problems of the ledger in one list and
 * attachment files that are not on disk in another. Each test builds a ledger through the fixture
 * or, for damage that the foreign keys would refuse, through raw SQL with the keys switched off.
 * It then compares the lists word for word, so the texts and their order are part of what is fixed
 * here. A report is healthy only when both lists are empty.
 */
#include <gtest/gtest.h>

#include "support/maintenance_fixture.h"

namespace fenmor {
namespace {

using K = EntryKind;

class IntegrityTest : public testing::MaintenanceTest {
protected:
    // Gives the tests a valid wallet and person, so that a damaged row is broken only in the
    // reference the test is about.
    void SetUp() override {
        rows().wallet(QStringLiteral("cash"), QStringLiteral("Cash"));
        rows().owner(QStringLiteral("amal"), QStringLiteral("Amal"));
    }
};

TEST_F(IntegrityTest, HealthyLedgerWithAttachmentsGivesTwoEmptyLists) {
    const QString id = entry({.kind = K::income, .amount = 100, .wallet = QStringLiteral("cash")});
    attach(id, attachmentFile(QStringLiteral("a.pdf")));
    const QString linked = entry({.kind = K::expense, .amount = 10, .wallet = QStringLiteral("cash")});
    const QString target = attachmentFile(QStringLiteral("b.pdf"));
    ASSERT_TRUE(QFile::link(target, attachmentsDir() + QStringLiteral("/link.pdf")));
    attach(linked, attachmentsDir() + QStringLiteral("/link.pdf"));  // a link to an existing file is present

    const IntegrityReport report = repository->checkIntegrity();
    EXPECT_TRUE(report.issues.isEmpty()) << report.issues.join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(report.missingAttachments.isEmpty());
    EXPECT_TRUE(report.isHealthy());
}

TEST_F(IntegrityTest, MissingAttachmentsAreListedApartFromTheIssues) {
    const QString live = entry({.kind = K::income, .amount = 100, .wallet = QStringLiteral("cash")});
    // Soft-deleted entries are checked for their files too, which is why this one appears in the
    // expected list.
    const QString gone = entry({.kind = K::expense,
                                .amount = 10,
                                .wallet = QStringLiteral("cash"),
                                .deletedAt = testing::utc("2024-03-01T00:00:00.000Z")});
    const QString folderOnly = entry({.kind = K::expense, .amount = 20, .wallet = QStringLiteral("cash")});
    const QString present = entry({.kind = K::expense, .amount = 30, .wallet = QStringLiteral("cash")});
    attach(live, attachmentFile(QStringLiteral("deleted-by-hand.pdf")));
    // The file is created and then removed, so the entry refers to something that did exist. The
    // next entry points to a file that never did.
    QFile::remove(attachmentsDir() + QStringLiteral("/deleted-by-hand.pdf"));
    attach(gone, attachmentsDir() + QStringLiteral("/never-there.jpg"));
    attach(folderOnly, attachmentsDir());  // a folder is no attachment file
    attach(present, attachmentFile(QStringLiteral("here.png")));

    const IntegrityReport report = repository->checkIntegrity();
    EXPECT_TRUE(report.issues.isEmpty());
    // One line for each affected entry, in the order the entries were made here. The entry with
    // here.png is absent.
    EXPECT_EQ(report.missingAttachments, (QStringList{QStringLiteral("Missing attachment for entry ") + live,
                                                      QStringLiteral("Missing attachment for entry ") + gone,
                                                      QStringLiteral("Missing attachment for entry ") + folderOnly}));
    // A missing file alone makes the report unhealthy, even with no issue in the ledger.
    EXPECT_FALSE(report.isHealthy());
}

TEST_F(IntegrityTest, MixedCurrenciesCountInactiveWalletsToo) {
    // A second active wallet in the same currency as the first is fine, so the later finding comes
    // from the currency and not from the number of wallets.
    rows().wallet(QStringLiteral("second"), QStringLiteral("Second"), 1, true, QStringLiteral("EGP"));
    EXPECT_TRUE(repository->checkIntegrity().isHealthy());

    rows().wallet(QStringLiteral("dollars"), QStringLiteral("Dollars"), 2, /*active=*/false, QStringLiteral("USD"));
    EXPECT_EQ(repository->checkIntegrity().issues, QStringList{QStringLiteral("Wallets contain mixed currencies")});
}

TEST_F(IntegrityTest, BrokenReferencesAreCounted) {
    // The foreign keys would reject both rows, so they are switched off while the rows are
    // written. Each has one bad reference, the missing entry, as the wallet and the person exist:
    // 1 + 1 = 2.
    withoutForeignKeys([&] {
        sql::exec(db(),
                  "INSERT INTO postings (id, entry_id, wallet_id, owner_id, delta)"
                  " VALUES ('p1', 'no-such-entry', 'cash', NULL, 5)");
        sql::exec(db(),
                  "INSERT INTO loans (id, principal_entry_id, person_id, direction, created_at, updated_at)"
                  " VALUES ('l1', 'no-such-entry', 'amal', 'borrow', 't', 't')");
    });
    // The dangling loan names no stored principal, so the ledger rules do not see it.
    EXPECT_EQ(repository->checkIntegrity().issues, QStringList{QStringLiteral("2 broken database reference(s)")});
}

TEST_F(IntegrityTest, IssuesComeInTheirFixedOrder) {
    rows().wallet(QStringLiteral("dollars"), QStringLiteral("Dollars"), 1, true, QStringLiteral("USD"));
    // An income of 100 has to raise its wallet, but its posting is -100. That breaks the ledger
    // rules while all its references are valid.
    const QString broken = entry({.kind = K::income,
                                  .amount = 100,
                                  .wallet = QStringLiteral("cash"),
                                  .postings = {{Posting{QStringLiteral("cash"), std::nullopt, -100}}}});
    // The orphan supplies the reference problem: its wallet does not exist. Together with the
    // wrong posting and the dollar wallet, each kind of issue occurs in one ledger.
    withoutForeignKeys([&] {
        sql::exec(db(),
                  "INSERT INTO entries (id, kind, amount, occurred_at, wallet_id, created_at, updated_at)"
                  " VALUES ('orphan', 'income', 5, '2024-01-01T00:00:00.000Z', 'no-such-wallet',"
                  " '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z')");
    });
    attach(broken, attachmentsDir() + QStringLiteral("/missing.pdf"));

    const IntegrityReport report = repository->checkIntegrity();
    // References come first, then the ledger rules, then the currencies, regardless of the order
    // in which the damage was done.
    EXPECT_EQ(report.issues,
              (QStringList{QStringLiteral("1 broken database reference(s)"),
                           QStringLiteral("Invalid financial ledger: FormatException: Invalid financial postings for "
                                          "entry ") +
                               broken,
                           QStringLiteral("Wallets contain mixed currencies")}));
    // The missing file of the same entry stays out of the issues and appears only in its own list.
    EXPECT_EQ(report.missingAttachments, QStringList{QStringLiteral("Missing attachment for entry ") + broken});
}

TEST_F(IntegrityTest, InsideATransactionItSeesTheUncommittedRows) {
    // The check runs on the connection that holds the open transaction and therefore sees the new
    // wallet. The throw then undoes the insert, and the last check finds a single currency again.
    EXPECT_THROW(db().transaction([&] {
        rows().wallet(QStringLiteral("dollars"), QStringLiteral("Dollars"), 1, true, QStringLiteral("USD"));
        EXPECT_EQ(repository->checkIntegrity().issues, QStringList{QStringLiteral("Wallets contain mixed currencies")});
        throw std::runtime_error("roll back");
    }),
                 std::runtime_error);
    EXPECT_TRUE(repository->checkIntegrity().isHealthy());
}

}  // namespace
}  // namespace fenmor
