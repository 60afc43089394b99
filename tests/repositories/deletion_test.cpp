/*
 * Checks the permanent deletion of wallets and people: what is removed with them, what blocks the
 * delete, and that a refused one leaves the data as it was. Tests build a small ledger on three
 * wallets and three owners, call deleteWallet or deletePerson, and then read tables, settings,
 * files and signals. A refusal arrives as an exception, which failure() turns into text for the
 * tables of cases. The returned bool is about files: false means that the delete was carried out
 * but a released attachment could not be removed.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/errors.h"
#include "core/errors/data_exceptions.h"
#include "support/maintenance_fixture.h"

namespace fenmor {
namespace {

using K = EntryKind;
using R = FinancialRole;
using testing::UndeletableFile;
using testing::utc;

// Some SQL and JSON in the tests spells these ids out, such as 'spare' for the default wallet and
// "bassem" among the favourites, so a changed value must be changed there too.
const QString kSpare = QStringLiteral("spare");
const QString kBassem = QStringLiteral("bassem");
const QString kTrip = QStringLiteral("trip");

// The members are public because the lambdas in the case tables reach them through a
// DeletionTest&, which protected access from a test's own class would not allow.
class DeletionTest : public testing::MaintenanceTest {
public:
    static inline const UtcTime kDeletedAt = utc("2024-03-01T00:00:00.000Z");

    // The orders matter: after Cash is deleted, Bank at 1 is the next active wallet and so becomes
    // the default. Trip is a purpose, which deletePerson refuses.
    void SetUp() override {
        rows().wallet(kCash, QStringLiteral("Cash"), 0);
        rows().wallet(kBank, QStringLiteral("Bank"), 1);
        rows().wallet(kSpare, QStringLiteral("Spare"), 2);
        rows().owner(kAmal, QStringLiteral("Amal"), OwnerKind::person, 0);
        rows().owner(kBassem, QStringLiteral("Bassem"), OwnerKind::person, 1);
        rows().owner(kTrip, QStringLiteral("Trip"), OwnerKind::purpose, 2);
    }

    // With a destination wallet the same owner is put on both sides, so a transfer moves money
    // between wallets without changing what is held for anyone. A transfer between owners has to
    // use entry() directly.
    QString add(K kind, qint64 amount, const QString& wallet, std::optional<QString> owner = std::nullopt,
                std::optional<QString> destinationWallet = std::nullopt,
                std::optional<UtcTime> deleted = std::nullopt) {
        return entry({.kind = kind,
                      .amount = amount,
                      .wallet = wallet,
                      .owner = owner,
                      .destinationWallet = destinationWallet,
                      .destinationOwner = destinationWallet ? owner : std::nullopt,
                      .deletedAt = deleted});
    }

    // What the delete failed with: the carried balance, or the error text.
    template <class F>
    std::string failure(F&& call) {
        // The balance exception is tried first so that its number is reported instead of its
        // message. A call that succeeds gives an empty string, which equals none of the expected
        // failures.
        try {
            call();
        } catch (const EntityBalanceException& error) {
            return "balance " + std::to_string(error.balance);
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    }
};

TEST_F(DeletionTest, WalletGoesWithEveryEntryTemplateAndAuditRowThatTouchesIt) {
    // Cash ends at 0 and may be deleted: 100 in, 100 out to Bank, 20 back from Bank, 20 spent. The
    // soft-deleted 30 does not count towards the balance but has to go as well.
    const QString income = add(K::income, 100, kCash);
    const QString transfer = add(K::transfer, 100, kCash, std::nullopt, kBank);
    const QString softDeleted = add(K::expense, 30, kCash, std::nullopt, std::nullopt, kDeletedAt);
    add(K::transfer, 20, kBank, std::nullopt, kCash);
    add(K::expense, 20, kCash);
    const QString kept = add(K::income, 500, kBank);
    const QString cashTemplate = recurringTemplate(kCash);
    // Belongs to Bank but pays into Cash, so it must go too: being the destination is enough.
    recurringTemplate(kBank, std::nullopt, kCash);
    const QString bankTemplate = recurringTemplate(kBank);
    const QString receipt = attachmentFile(QStringLiteral("receipt.pdf"));
    const QString shared = attachmentFile(QStringLiteral("shared.pdf"));
    attach(income, receipt);
    // The shared file hangs on a doomed entry and on a kept one, so it must outlive the delete,
    // whereas the receipt loses its only user.
    attach(softDeleted, shared);
    attach(kept, shared);

    auditRow(QStringLiteral("created"), QStringLiteral("wallet"), kCash);
    auditRow(QStringLiteral("created"), QStringLiteral("entry"), income);
    auditRow(QStringLiteral("reordered"), QStringLiteral("wallets"), QStringLiteral("wallets"), std::nullopt,
             QStringLiteral(R"(["bank","cash"])"));
    // The template in the entity id survives, so this row is doomed only by the transfer's id,
    // nested two levels deep in the JSON.
    auditRow(QStringLiteral("posted"), QStringLiteral("recurring_occurrence"), bankTemplate + QStringLiteral("|t"),
             std::nullopt, QStringLiteral(R"({"entry":{"ids":[")") + transfer + QStringLiteral(R"("]}})"));
    auditRow(QStringLiteral("edited"), QStringLiteral("recurring_template"), cashTemplate);
    // Has to stay: the "before" text is no JSON and so names nothing, and "cash-like" merely
    // begins with the id. Only whole values are compared.
    auditRow(QStringLiteral("created"), QStringLiteral("entry"), kept, QStringLiteral("not json cash"),
             QStringLiteral(R"({"wallet_id":"bank","name":"cash-like"})"));
    // Any text value equal to a doomed id counts, whatever its key.
    auditRow(QStringLiteral("edited"), QStringLiteral("entry"), kept, QStringLiteral(R"({"note":"cash"})"));
    ASSERT_EQ(repository->walletPosition(kCash), 0);
    record();

    EXPECT_TRUE(repository->deleteWallet(kCash));

    EXPECT_EQ(count("wallets"), 2);
    EXPECT_EQ(sql::scalarText(db(), "SELECT group_concat(id) FROM entries"), kept);
    EXPECT_EQ(sql::scalarInt(db(), "SELECT COUNT(*) FROM postings WHERE entry_id != ?", kept), 0);
    EXPECT_EQ(sql::scalarText(db(), "SELECT group_concat(id) FROM recurring_templates"), bankTemplate);
    // Bank stood at 100 - 20 + 500 = 580 before; without the two transfers only the income of 500
    // is left.
    EXPECT_EQ(repository->walletPosition(kBank), 500) << "the transfers' effect on the bank went with them";
    // Of the audit log only the rows that name none of the doomed ids stay, and the delete's own row.
    EXPECT_EQ(auditEntityIds(),
              (QStringList{QStringLiteral("created:") + kept, QStringLiteral("wallet_deleted:cash")}));
    EXPECT_EQ(auditRows().back().entity, QStringLiteral("wallet"));
    // The delete's own audit row keeps just the id, with no copy of the removed wallet.
    EXPECT_EQ(auditRows().back().before, std::nullopt);
    EXPECT_EQ(auditRows().back().after, std::nullopt);
    // Set by the wallet delete itself, as initialize() was not called here. It later keeps a cash
    // wallet from being seeded again.
    EXPECT_EQ(repository->setting(settings_keys::walletsInitialized), QStringLiteral("true"));
    EXPECT_EQ(sql::scalarInt(db(),
                             "SELECT COUNT(*) FROM sync_changes WHERE entity_type = 'wallets'"
                             " AND entity_id = 'cash' AND operation = 'delete'"),
              1);
    EXPECT_FALSE(exists(receipt));
    EXPECT_TRUE(exists(shared)) << "still used by an entry of the bank";
    // The whole delete, with all its entries and templates, counts as one revision.
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
}

TEST_F(DeletionTest, NonZeroBalanceBlocksAndChangesNothing) {
    // clang-format off
    const struct {
        // The person flag picks the delete to call and also decides whether the additional entries
        // of each round belong to Amal.
        const char* what;
        std::function<void(DeletionTest&)> build;
        bool person;
        const char* failure;
    } cases[] = {
        {"wallet holding 250", [](DeletionTest& t) { t.add(K::income, 250, kCash); }, false, "balance 250"},
        {"wallet overdrawn", [](DeletionTest& t) { t.add(K::expense, 75, kCash); }, false, "balance -75"},
        {"person whose money the user holds",
         [](DeletionTest& t) { t.add(K::income, 40, kBank, kAmal); }, true, "balance 40"},
        {"person who still lent the user 100", [](DeletionTest& t) {
             t.openLoan(R::borrow, 100, kBank, kAmal);
             t.add(K::expense, 100, kBank);
         }, true, "balance 100"},
        {"person still owing 300 of a loan", [](DeletionTest& t) {
             // 500 lent less 200 paid back leaves 300 owed to the user, reported as -300. The sign
             // is positive when the user holds or owes the person's money.
             const QString loan = t.openLoan(R::lend, 500, kBank, kAmal);
             t.repay(loan, R::lend, 200, kBank, kAmal);
         }, true, "balance -300"},
        {"custody is looked at before loans", [](DeletionTest& t) {
             // Both the loan and the custody are open here. The custody's -9 is reported, neither
             // the loan's -500 nor a sum of the two.
             t.openLoan(R::lend, 500, kBank, kAmal);
             t.add(K::expense, 9, kBank, kAmal);
         }, true, "balance -9"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.build(*this);
        // This income of 1 and the expense of 1 after it cancel out, so the expected balance stays
        // the same while there are further entries and a file that a refused delete must leave
        // alone.
        attach(add(K::income, 1, kSpare, c.person ? std::optional(kAmal) : std::nullopt),
               attachmentFile(QStringLiteral("kept.pdf")));
        add(K::expense, 1, kSpare, c.person ? std::optional(kAmal) : std::nullopt);
        const auto before = fingerprint();
        // Cleared before recording starts again, so the list holds this round's signals only and
        // begins with the current revision.
        seen.clear();
        record();

        EXPECT_EQ(failure([&] { c.person ? repository->deletePerson(kAmal) : repository->deleteWallet(kCash); }),
                  c.failure);
        EXPECT_EQ(fingerprint(), before);
        EXPECT_EQ(seen, std::vector<int>{repository->revision()}) << "no change signal";

        // Empties the ledger for the next case, whose balance would otherwise include this one.
        // Links go before loans and postings before entries, so that no row is left pointing at a
        // deleted one.
        for (const char* table : {"loan_repayment_links", "loans", "postings", "entries"}) {
            sql::exec(db(), std::string("DELETE FROM ") + table);
        }
    }
}

// Both loans are settled: 300 borrowed was repaid as 100 + 200, and 50 lent came back in full.
// Some repayments went through another wallet, which blocks a wallet's delete but not a person's.
TEST_F(DeletionTest, RepaidPersonGoesWithLoansLinksAndFavourite) {
    const QString loan = openLoan(R::borrow, 300, kCash, kAmal);
    repay(loan, R::borrow, 100, kCash, kAmal);
    repay(loan, R::borrow, 200, kBank, kAmal);
    const QString lent = openLoan(R::lend, 50, kBank, kAmal);
    repay(lent, R::lend, 50, kCash, kAmal);
    // Moves 10 from no owner to Amal within one wallet, so Amal takes part only as the
    // destination.
    entry({.kind = K::transfer, .amount = 10, .wallet = kCash, .destinationWallet = kCash, .destinationOwner = kAmal});
    add(K::expense, 10, kCash, kAmal);  // brings the custody back to 0
    const QString bassems = add(K::income, 80, kCash, kBassem);
    recurringTemplate(kCash, kAmal);
    // The list holds the id twice and a number among the texts. Both copies must go, while
    // "bassem" and 7 keep their order.
    sql::exec(db(), "INSERT INTO settings (key, value) VALUES ('favorite_owner_ids', ?)",
              QStringLiteral(R"(["bassem","amal",7,"amal"])"));
    ASSERT_EQ(repository->ownerPosition(kAmal), 0);

    EXPECT_TRUE(repository->deletePerson(kAmal));

    EXPECT_EQ(sql::scalarText(db(), "SELECT group_concat(id) FROM entries"), bassems);
    EXPECT_EQ(count("loans"), 0);
    EXPECT_EQ(count("loan_repayment_links"), 0);
    EXPECT_EQ(count("recurring_templates"), 0);
    EXPECT_EQ(sql::scalarText(db(), "SELECT group_concat(id) FROM (SELECT id FROM owners ORDER BY sort_order)"),
              kBassem + QStringLiteral(",") + kTrip);
    EXPECT_EQ(repository->setting(settings_keys::favoriteOwnerIds), QStringLiteral(R"(["bassem",7])"));
    EXPECT_EQ(auditEntityIds(), QStringList{QStringLiteral("person_deleted:amal")});
    EXPECT_EQ(auditRows().back().entity, QStringLiteral("owner"));
    // Only a wallet's delete sets this flag; a person's leaves it unset.
    EXPECT_EQ(repository->setting(settings_keys::walletsInitialized), std::nullopt);
    EXPECT_TRUE(repository->checkIntegrity().isHealthy());
}

TEST_F(DeletionTest, FavouritesThatAreNotAListOfIds) {
    // Text that is no JSON is replaced by an empty list. Valid JSON that is not a list is left as
    // it is, even where it contains the id.
    const struct {
        const char* stored;
        const char* after;
    } cases[] = {
        {"not json", "[]"},  // reads as no favourites
        {R"({"amal":1})", R"({"amal":1})"},
        {R"("amal")", R"("amal")"},
        {"[]", "[]"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Each round needs a new person, since the one before was deleted. The "amal" in the
        // stored and expected texts is replaced by this id.
        const QString id = QStringLiteral("person-%1").arg(index++);
        rows().owner(id, id);
        // The setting outlives each round, so from the second round on the insert meets an
        // existing key and has to overwrite it.
        sql::exec(db(),
                  "INSERT INTO settings (key, value) VALUES ('favorite_owner_ids', ?)"
                  " ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                  QString::fromUtf8(c.stored).replace(QStringLiteral("amal"), id));
        EXPECT_TRUE(repository->deletePerson(id));
        EXPECT_EQ(repository->setting(settings_keys::favoriteOwnerIds),
                  QString::fromUtf8(c.after).replace(QStringLiteral("amal"), id));
    }
}

TEST_F(DeletionTest, RefusedDeletesRollBack) {
    // clang-format off
    const struct {
        const char* what;
        std::function<void(DeletionTest&)> build;
        bool person;
        QString id;
        const char* failure;
    } cases[] = {
        {"an id removed a moment ago", [](DeletionTest&) {}, false, QStringLiteral("gone"),
         "Bad state: Entity no longer exists"},
        {"a person id that is none", [](DeletionTest&) {}, true, QStringLiteral("gone"),
         "Bad state: Entity no longer exists"},
        {"a wallet id given as a person", [](DeletionTest&) {}, true, kCash, "Bad state: Entity no longer exists"},
        {"a purpose", [](DeletionTest&) {}, true, kTrip, "Bad state: Only people can be deleted with this action"},
        {"a principal in this wallet repaid from another", [](DeletionTest& t) {
             // Both wallets end at 0: Cash has 100 borrowed and 100 spent, Bank has 100 repaid and
             // 100 earned. The balance check therefore passes, and only the loan that spans the
             // two wallets is left to refuse the delete.
             const QString loan = t.openLoan(R::borrow, 100, kCash, kAmal);
             t.add(K::expense, 100, kCash);
             t.repay(loan, R::borrow, 100, kBank, kAmal);
             t.add(K::income, 100, kBank);
         }, false, kCash, "Bad state: Loan repayments in another wallet prevent deletion"},
        {"a repayment in this wallet of a loan opened in another", [](DeletionTest& t) {
             // The same ledger as in the case before, but now the wallet holding the repayment is
             // deleted, which gives the other message.
             const QString loan = t.openLoan(R::borrow, 100, kCash, kAmal);
             t.add(K::expense, 100, kCash);
             t.repay(loan, R::borrow, 100, kBank, kAmal);
             t.add(K::income, 100, kBank);
         }, false, kBank, "Bad state: A loan in another wallet prevents deletion"},
        {"a ledger that is not sound afterwards", [](DeletionTest& t) {
             // The empty Spare wallet could go by itself. The ledger is checked as a whole after
             // the removal, and the USD wallet makes that check fail, so the finished removal is
             // rolled back.
             t.rows().wallet(QStringLiteral("dollars"), QStringLiteral("Dollars"), 3, true, QStringLiteral("USD"));
         }, false, kSpare, "Bad state: Entity deletion integrity verification failed"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.build(*this);
        // Income and expense of 5 cancel out, so Cash stays at 0 and the refusal still comes from
        // the case's own reason, not from a balance.
        attach(add(K::income, 5, kCash), attachmentFile(QStringLiteral("kept.pdf")));
        add(K::expense, 5, kCash);
        const auto before = fingerprint();
        seen.clear();
        record();

        EXPECT_EQ(failure([&] { c.person ? repository->deletePerson(c.id) : repository->deleteWallet(c.id); }),
                  c.failure);
        EXPECT_EQ(fingerprint(), before);
        EXPECT_EQ(seen, std::vector<int>{repository->revision()});

        for (const char* table : {"loan_repayment_links", "loans", "postings", "entries"}) {
            sql::exec(db(), std::string("DELETE FROM ") + table);
        }
        // The clean-up above leaves wallets alone, so this one is removed separately; otherwise
        // the ledger check would fail for any case that came after it.
        sql::exec(db(), "DELETE FROM wallets WHERE id = 'dollars'");
    }
}

TEST_F(DeletionTest, MissingAttachmentAloneDoesNotStopTheDelete) {
    // The path has no file behind it and belongs to an entry of Bank, which stays when Cash is
    // deleted.
    attach(add(K::income, 5, kBank), attachmentsDir() + QStringLiteral("/lost.pdf"));
    EXPECT_TRUE(repository->deleteWallet(kCash));
    EXPECT_EQ(count("wallets"), 2);
}

TEST_F(DeletionTest, DefaultWalletMovesToTheFirstRemainingActiveWallet) {
    // At -1 it sorts before the other wallets but is inactive, so the default skips it and goes to
    // Bank at 1.
    rows().wallet(QStringLiteral("archived"), QStringLiteral("Archived"), -1, /*active=*/false);
    sql::exec(db(), "INSERT INTO settings (key, value) VALUES ('default_wallet', 'cash')");
    EXPECT_TRUE(repository->deleteWallet(kCash));
    EXPECT_EQ(repository->setting(settings_keys::defaultWallet), kBank);

    EXPECT_TRUE(repository->deleteWallet(kSpare));
    EXPECT_EQ(repository->setting(settings_keys::defaultWallet), kBank) << "another wallet's delete keeps it";
}

TEST_F(DeletionTest, DeletingTheLastWalletRemovesTheDefaultAndNoCashWalletIsSeededAgain) {
    sql::exec(db(), "INSERT INTO settings (key, value) VALUES ('default_wallet', 'spare')");
    // Spare is the default and goes last, when no wallet is left to take over, so the setting is
    // removed instead of moved.
    for (const QString& id : {kCash, kBank, kSpare}) EXPECT_TRUE(repository->deleteWallet(id));
    EXPECT_EQ(count("wallets"), 0);
    EXPECT_EQ(repository->setting(settings_keys::defaultWallet), std::nullopt);
    EXPECT_EQ(repository->setting(settings_keys::walletsInitialized), QStringLiteral("true"));

    // Closes the database before it is opened again from the same folder, as a restart would.
    // Without the stored flag, initialize() would seed a cash wallet into the empty table.
    repository.reset();
    repository = std::make_unique<FinanceRepository>(AppDatabase::open(folder.path()), clock);
    repository->initialize();
    EXPECT_EQ(count("wallets"), 0);
}

TEST_F(DeletionTest, SoftDeletedEntriesGoForGood) {
    // Being soft-deleted, the 30 is not part of the balance, so Cash counts as empty and the
    // delete is allowed.
    const QString gone = add(K::expense, 30, kCash, std::nullopt, std::nullopt, kDeletedAt);
    EXPECT_TRUE(repository->deleteWallet(kCash));
    EXPECT_EQ(sql::scalarInt(db(), "SELECT COUNT(*) FROM entries WHERE id = ?", gone), 0);
}

TEST_F(DeletionTest, ReleasedFileThatCannotBeRemovedGivesFalseButTheDeleteStands) {
    const QString locked = attachmentFile(QStringLiteral("locked.pdf"));
    attach(add(K::income, 5, kCash), locked);
    // Brings Cash back to 0; otherwise the delete would be refused for its balance before the file
    // mattered.
    add(K::expense, 5, kCash);
    const UndeletableFile guard(locked);
    // Where the lock has no effect the file would be removed and the delete would return true, so
    // there would be nothing to check.
    if (!guard.active()) GTEST_SKIP() << "this file system cannot make a file undeletable";
    EXPECT_FALSE(repository->deleteWallet(kCash));
    // The rows are gone although the call returned false, so a caller must not take false for a
    // refused delete and try it again.
    EXPECT_EQ(count("entries"), 0);
    EXPECT_EQ(count("wallets"), 2);
}

}  // namespace
}  // namespace fenmor
