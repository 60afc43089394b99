// Saving entries: the refusals in their order, what a save writes (entry,
// postings, loan row, repayment link, audit row), the choice of the loan a
// repayment applies to, and the locks on loans that have repayments.

#include <QUuid>
#include <SQLiteCpp/Exception.h>

#include "support/entries_fixture.h"

namespace fenmor::testing {
namespace {

// The members are public because the refusal table below is built by free functions, whose lambdas
// reach into the fixture for drafts, wallets and ids.
class EntrySaveTest : public EntriesFixture {
public:
    // A soft-deleted expense, a lend of 100 to Amal repaid by 40, two open
    // borrow loans from Badr (50 and 30), and Carla's repayment of 70 split by
    // the old-loan conversion over her two loans of 50.
    void buildLedger() {
        // The second argument makes this wallet inactive. Many refusal cases use it as their
        // later, unreported fault.
        old = addWallet(QStringLiteral("Old"), false);
        dollars = addWallet(QStringLiteral("Dollars"));
        // The currency is set directly in the table, so that this wallet is active and differs
        // from the others only in currency.
        sql::exec(db(), "UPDATE wallets SET currency = 'USD' WHERE id = ?", dollars);
        badr = addOwner(QStringLiteral("Badr"), OwnerKind::person);
        carla = addOwner(QStringLiteral("Carla"), OwnerKind::person);

        spent = save(expense(1000));
        gone = save(expense(500));
        repository->deleteEntry(gone);
        lent = saveAt(lend(100, amal), "2025-03-01T10:00:00.000Z");
        // This leaves 60 of Amal's 100 open, which is why the refusal table tries a repayment of
        // 61.
        save(lendRepayment(40, amal));
        badrLoan50 = save(borrow(50, badr));
        // With this loan Badr is owed 80 in all. A repayment of 60 thus fits his total but not the
        // loan of 50, which keeps the two balance rules apart.
        badrLoan30 = save(borrow(30, badr));
        carlaLoanA = save(borrow(50, carla));
        carlaLoanB = save(borrow(50, carla));
        // A save links a repayment to one loan, so the split is made by hand. The repayment of 50
        // is saved against the first loan, then raised to 70, and a second link carries the
        // remaining 20.
        carlaSplit = save(borrowRepayment(50, carla, carlaLoanA));
        sql::exec(db(), "UPDATE entries SET amount = 70 WHERE id = ?", carlaSplit);
        // The posting has to follow the new amount. It is negative because paying back borrowed
        // money takes it out of the wallet.
        sql::exec(db(), "UPDATE postings SET delta = -70 WHERE entry_id = ?", carlaSplit);
        sql::exec(db(), "INSERT INTO loan_repayment_links (entry_id, loan_id, amount) VALUES (?, ?, 20)", carlaSplit,
                  carlaLoanB);
    }

    QString old, dollars, badr, carla;
    QString spent, gone, lent, badrLoan50, badrLoan30, carlaLoanA, carlaLoanB, carlaSplit;
};

// Draft and options are functions, not values, because the ids they need exist only after
// buildLedger has run on the test's own fixture.
struct RefusalCase {
    const char* what;
    const char* expected;  // the full error text
    std::function<EntryDraft(EntrySaveTest&)> draft;
    std::function<FinanceRepository::SaveEntryOptions(EntrySaveTest&)> options;
};

// Without an id to edit or an id to create, the save makes a new entry under a random id.
FinanceRepository::SaveEntryOptions none(EntrySaveTest&) { return {}; }

// Each case also breaks a rule checked after the one it names, so the table
// shows the order of the checks as well as their messages.
std::vector<RefusalCase> refusalCases() {
    using T = EntrySaveTest;
    // The expected texts are complete, including the prefix that each kind of argument error puts
    // before its message.
    return {
        {"edit and create together", "Invalid argument(s): Cannot edit and create a transaction together",
         [](T& t) { return t.draft(EntryKind::settlement, FinancialRole::standard, 0, t.cash); },
         [](T& t) {
             // The first field is the entry to edit, the second the id for a new entry. The draft
             // also has a refused kind and an amount of 0, yet the clash of the two ids is
             // reported first.
             return FinanceRepository::SaveEntryOptions{t.spent, QStringLiteral("fresh")};
         }},
        {"settlement kind", "Invalid argument(s): Use the dedicated settlement or adjustment operation",
         [](T& t) { return t.draft(EntryKind::settlement, FinancialRole::standard, 0, t.cash); }, none},
        {"adjustment kind", "Invalid argument(s): Use the dedicated settlement or adjustment operation",
         [](T& t) { return t.draft(EntryKind::adjustment, FinancialRole::standard, 10, t.cash); }, none},
        {"amount 0 before the edited entry is read", "Invalid argument (amount): 0", [](T& t) { return t.expense(0); },
         [](T&) {
             // The id is unknown as well, so a save that read the entry first would answer that
             // the transaction was not found.
             return FinanceRepository::SaveEntryOptions{QStringLiteral("missing"), {}};
         }},
        {"amount above the range", "Invalid argument (amount): 1000000000001",
         [](T& t) { return t.expense(1000000000001LL); }, none},
        {"transfer without destination", "Invalid argument(s): Choose a destination wallet",
         [](T& t) {
             // The source wallet is inactive too; the missing destination is reported before any
             // wallet is looked up.
             EntryDraft d = t.transfer(10, t.cash, t.bank);
             d.destinationWalletId.reset();
             d.walletId = t.old;
             return d;
         },
         none},
        {"transfer that moves nothing", "Invalid argument(s): Transfer must change wallet or person",
         [](T& t) { return t.transfer(10, t.old, t.old); }, none},
        {"edit of an unknown entry", "Invalid argument(s): Transaction not found",
         [](T& t) {
             // The inactive wallet would be refused next, so this shows that the edited entry is
             // looked up before the wallets.
             EntryDraft d = t.expense(10);
             d.walletId = t.old;
             return d;
         },
         [](T&) {
             return FinanceRepository::SaveEntryOptions{QStringLiteral("missing"), {}};
         }},
        {"edit of a soft-deleted entry", "Invalid argument(s): Transaction not found",
         [](T& t) { return t.expense(10); },
         [](T& t) {
             // A deleted entry gives the same answer as one that never existed; it has to be
             // restored before it can be edited.
             return FinanceRepository::SaveEntryOptions{t.gone, {}};
         }},
        {"inactive wallet", "Invalid argument(s): Select an active wallet",
         [](T& t) {
             // The owner does not exist either, which shows that the wallet is checked before the
             // owner.
             EntryDraft d = t.expense(10, QStringLiteral("nobody"));
             d.walletId = t.old;
             return d;
         },
         none},
        {"unknown wallet", "Invalid argument(s): Select an active wallet",
         [](T& t) {
             EntryDraft d = t.expense(10);
             d.walletId = QStringLiteral("nowhere");
             return d;
         },
         none},
        {"destination of another currency", "Invalid argument(s): Transfer wallets must use the same currency",
         [](T& t) {
             // Both wallets are active, so only the currency is at fault here. The next case gets
             // the same message for an inactive destination.
             EntryDraft d = t.transfer(10, t.cash, t.dollars);
             d.ownerId = QStringLiteral("nobody");
             return d;
         },
         none},
        {"inactive destination", "Invalid argument(s): Transfer wallets must use the same currency",
         [](T& t) { return t.transfer(10, t.cash, t.old); }, none},
        {"unknown owner", "Invalid argument(s): Unknown person or purpose",
         [](T& t) {
             EntryDraft d = t.expense(10, QStringLiteral("nobody"));
             d.categoryId = QStringLiteral("nothing");
             return d;
         },
         none},
        {"unknown destination owner", "Invalid argument(s): Unknown destination person or purpose",
         [](T& t) {
             // The unknown category would be refused as well, but owners on both sides are checked
             // before it.
             EntryDraft d = t.transfer(10, t.cash, t.bank);
             d.destinationOwnerId = QStringLiteral("nobody");
             d.categoryId = QStringLiteral("nothing");
             return d;
         },
         none},
        {"unknown category", "Invalid argument(s): Unknown category",
         [](T& t) {
             // An external transfer with this kind and an owner breaks its own rules too; the
             // category is looked up before those are applied.
             EntryDraft d = t.draft(EntryKind::expense, FinancialRole::transferIn, 10, t.cash, t.amal);
             d.categoryId = QStringLiteral("nothing");
             return d;
         },
         none},
        {"structural edit of a repaid loan", "Invalid argument(s): Loan structural edit locked after repayment",
         [](T& t) {
             // The loan was 100 and has a repayment. The changed kind would also be an invalid
             // movement for a lend, but the lock on repaid loans answers first.
             EntryDraft d = t.lend(120, t.amal);
             d.kind = EntryKind::income;
             return d;
         },
         [](T& t) {
             return FinanceRepository::SaveEntryOptions{t.lent, {}};
         }},
        {"transferIn of kind expense", "Invalid argument(s): Invalid external transfer",
         [](T& t) { return t.draft(EntryKind::expense, FinancialRole::transferIn, 10, t.cash); }, none},
        {"transferOut with an owner", "Invalid argument(s): Invalid external transfer",
         [](T& t) { return t.draft(EntryKind::expense, FinancialRole::transferOut, 10, t.cash, t.amal); }, none},
        {"transferIn with a destination wallet", "Invalid argument(s): Invalid external transfer",
         [](T& t) {
             // The kind is right for a transferIn and no owner is set, so the destination wallet
             // alone causes the refusal.
             EntryDraft d = t.draft(EntryKind::income, FinancialRole::transferIn, 10, t.cash);
             d.destinationWalletId = t.bank;
             return d;
         },
         none},
        {"borrow from a purpose", "Invalid argument(s): Borrowing and lending require a person",
         [](T& t) {
             // The owner is a purpose and the kind is wrong for a borrow; the rule about persons
             // comes before the one about the wallet movement.
             EntryDraft d = t.borrow(10, t.trip);
             d.kind = EntryKind::expense;
             return d;
         },
         none},
        {"lend without a person", "Invalid argument(s): Borrowing and lending require a person",
         [](T& t) { return t.draft(EntryKind::expense, FinancialRole::lend, 10, t.cash); }, none},
        {"lend of kind income", "Invalid argument(s): Invalid wallet movement for this loan operation",
         [](T& t) {
             // Lending takes money out of the wallet, so it has to be an expense. The person is
             // valid here, which leaves the kind as the only fault.
             EntryDraft d = t.lend(10, t.amal);
             d.kind = EntryKind::income;
             return d;
         },
         none},
        {"repayment with a destination wallet", "Invalid argument(s): Invalid wallet movement for this loan operation",
         [](T& t) {
             EntryDraft d = t.lendRepayment(10, t.amal);
             d.destinationWalletId = t.bank;
             return d;
         },
         none},
        {"repayment above the person's position", "Invalid argument(s): Repayment exceeds the outstanding balance",
         [](T& t) { return t.lendRepayment(61, t.amal, QStringLiteral("no-such-loan")); }, none},
        {"several loans and none chosen", "Invalid argument(s): Select a loan for this repayment",
         [](T& t) { return t.borrowRepayment(10, t.badr); }, none},
        {"chosen loan smaller than the repayment", "Invalid argument(s): Repayment exceeds the selected loan balance",
         [](T& t) { return t.borrowRepayment(60, t.badr, t.badrLoan50); }, none},
        {"chosen loan of the other direction", "Invalid argument(s): Repayment exceeds the selected loan balance",
         [](T& t) { return t.lendRepayment(10, t.amal, t.badrLoan30); }, none},
        {"new loan for a split repayment", "Invalid argument(s): Legacy repayment allocation cannot be changed",
         [](T& t) { return t.borrowRepayment(70, t.carla, t.carlaLoanA); },
         [](T& t) {
             // The amount is unchanged at 70. Naming a loan is enough for the refusal, even though
             // the repayment is already linked to that one.
             return FinanceRepository::SaveEntryOptions{t.carlaSplit, {}};
         }},
        {"new amount for a split repayment", "Invalid argument(s): Legacy repayment allocation cannot be changed",
         [](T& t) { return t.borrowRepayment(60, t.carla); },
         [](T& t) {
             // No loan is named here, so the change from 70 to 60 is what is refused: nothing
             // tells which of the two links should shrink.
             return FinanceRepository::SaveEntryOptions{t.carlaSplit, {}};
         }},
        {"split repayment turned into an expense", "Invalid argument(s): Legacy repayment allocation cannot be changed",
         [](T& t) { return t.expense(70); },
         [](T& t) {
             // The amount stays at 70, but as an expense the entry would lose both of its links.
             return FinanceRepository::SaveEntryOptions{t.carlaSplit, {}};
         }},
    };
}

TEST_F(EntrySaveTest, RefusesEachFaultWithItsMessageInOrderAndWritesNothing) {
    buildLedger();
    for (const RefusalCase& c : refusalCases()) {
        SCOPED_TRACE(c.what);
        // All cases share one ledger. Comparing the footprint after each refusal proves that
        // nothing was written, and also that the next case starts from the same state.
        const QStringList before = footprint();
        const int revision = repository->revision();
        const EntryDraft d = c.draft(*this);
        const FinanceRepository::SaveEntryOptions options = c.options(*this);
        EXPECT_EQ(failureOf([&] { repository->saveEntry(d, options); }), QString::fromUtf8(c.expected));
        EXPECT_EQ(footprint(), before);
        EXPECT_EQ(repository->revision(), revision);
    }
}

TEST_F(EntrySaveTest, ALoanPrincipalSmallerThanWhatIsRepaidIsRefused) {
    // Repayments that no longer have their principal (brought in from a peer)
    // leave the person's borrowed amount negative.
    const QString loan = save(borrow(500, amal));
    // The loan is now fully repaid. Turning its principal into a plain income leaves the repayment
    // alone, so the borrowed amount becomes 0 - 500 = -500.
    save(borrowRepayment(500, amal));
    sql::exec(db(), "UPDATE entries SET financial_role = 'standard', kind = 'income' WHERE id = ?", loan);
    // A new loan of 400 would only bring the amount to -100, which is refused.
    EXPECT_EQ(failureOf([&] { save(borrow(400, amal)); }),
              argumentError("Loan amount cannot be less than its repayments"));
    // A loan of 500 brings the amount to exactly 0, and 0 is allowed.
    EXPECT_NO_THROW(save(borrow(500, amal)));
}

TEST_F(EntrySaveTest, ANewIdThatExistsFailsOnTheKeyAndWritesNothing) {
    const QString id = save(expense(100), {.newId = QStringLiteral("fixed-id")});
    EXPECT_EQ(id, QStringLiteral("fixed-id"));
    const QStringList before = footprint();
    // A taken id is not among the checked argument errors. It surfaces as the database's own key
    // violation, so callers that pass an id must expect this type of exception.
    EXPECT_THROW(save(expense(200), {.newId = QStringLiteral("fixed-id")}), SQLite::Exception);
    EXPECT_EQ(footprint(), before);
}

TEST_F(EntrySaveTest, AFailureAfterTheFirstWriteRollsEverythingBack) {
    // A statement that fails once the entry row is already written.
    db().exec("CREATE TEMP TRIGGER fail_posting BEFORE INSERT ON postings BEGIN SELECT RAISE(ABORT, 'disk'); END");
    // The footprint is taken after the trigger is in place, so that creating it cannot count as a
    // change.
    const QStringList before = footprint();
    const int revision = repository->revision();
    // RAISE(ABORT) undoes only the statement that failed. The entry row written before it
    // disappears only because the whole save runs in one transaction.
    EXPECT_THROW(save(borrow(100, amal)), SQLite::Exception);
    EXPECT_EQ(footprint(), before);
    EXPECT_EQ(repository->revision(), revision);
}

TEST_F(EntrySaveTest, TheAuditAfterImageOfANewExpense) {
    const QString groceries = category(QStringLiteral("category.groceries"));
    EntryDraft d = expense(1250);
    d.categoryId = groceries;
    d.description = QStringLiteral("Vegetables");
    const QString id = save(d);

    const QVariantMap row = lastAuditOf(id);
    EXPECT_EQ(row.value("action").toString(), QStringLiteral("created"));
    EXPECT_EQ(row.value("entity").toString(), QStringLiteral("entry"));
    EXPECT_EQ(row.value("at").toString(), QStringLiteral("2025-03-10T08:00:00.000Z"));
    // A new entry has no earlier state, and this is stored as NULL, not as an empty object.
    EXPECT_TRUE(row.value("before_json").isNull());
    // The text is compared as a whole, which fixes the order of the keys and the absence of
    // spaces. Values that are not set appear as null, and the expense's posting carries -1250.
    EXPECT_EQ(row.value("after_json").toString(),
              QStringLiteral("{\"kind\":\"expense\",\"financial_role\":\"standard\",\"amount\":1250,\"wallet_id\":\"") +
                  cash +
                  QStringLiteral("\",\"destination_wallet_id\":null,\"owner_id\":null,\"destination_owner_id\":null,"
                                 "\"category_id\":\"") +
                  groceries + QStringLiteral("\",\"postings\":[{\"wallet_id\":\"") + cash +
                  QStringLiteral("\",\"owner_id\":null,\"delta\":-1250}]}"));
}

TEST_F(EntrySaveTest, ANewEntryIsStoredWithItsPostingsAndANewRandomId) {
    // A time with microseconds shows whether any step between the clock and the stored text rounds
    // to milliseconds.
    clock.set(utc("2025-03-10T08:00:00.123456Z"));
    EntryDraft d = transfer(300, cash, bank);
    d.ownerId = amal;
    d.notes = QStringLiteral("n");
    d.location = QStringLiteral("l");
    d.tags = QStringLiteral("a,b");
    d.attachmentPath = QStringLiteral("/tmp/receipt.png");
    const int revision = repository->revision();
    const QString id = save(d);
    // Version 4 of a UUID is the random one; an id given through newId, such as fixed-id, need not
    // be a UUID at all.
    EXPECT_EQ(QUuid::fromString(id).version(), QUuid::Random);
    EXPECT_EQ(repository->revision(), revision + 1);

    const FinanceEntry entry = *repository->entryById(id);
    EXPECT_EQ(entry.kind, EntryKind::transfer);
    EXPECT_EQ(entry.walletId, cash);
    EXPECT_EQ(entry.destinationWalletId, bank);
    EXPECT_EQ(entry.ownerId, amal);
    // The draft names only the source owner. For a transfer the destination owner then follows it,
    // so the money moves between wallets and stays Amal's.
    EXPECT_EQ(entry.destinationOwnerId, amal);
    EXPECT_EQ(entry.attachmentPath, QStringLiteral("/tmp/receipt.png"));
    EXPECT_EQ(entry.tags, QStringLiteral("a,b"));
    EXPECT_FALSE(entry.deletedAt);
    // Without an occurrence time a new entry happens now; the microseconds are kept.
    EXPECT_EQ(text("SELECT occurred_at || ' ' || created_at || ' ' || updated_at FROM entries WHERE id = ?", id),
              QStringLiteral("2025-03-10T08:00:00.123456Z 2025-03-10T08:00:00.123456Z 2025-03-10T08:00:00.123456Z"));

    // Ordering by rowid shows the order of writing: first the wallet that gives, then the one that
    // receives. The two deltas, -300 and 300, add up to 0.
    SQLite::Statement postings(db(),
                               "SELECT wallet_id, owner_id, delta FROM postings WHERE entry_id = ? ORDER BY rowid");
    postings.bind(1, id.toStdString());
    ASSERT_TRUE(postings.executeStep());
    EXPECT_EQ(sql::text(postings, 0), cash);
    EXPECT_EQ(sql::text(postings, 1), amal);
    EXPECT_EQ(sql::integer(postings, 2), -300);
    ASSERT_TRUE(postings.executeStep());
    EXPECT_EQ(sql::text(postings, 0), bank);
    EXPECT_EQ(sql::integer(postings, 2), 300);
    // A transfer has exactly two postings, so a third row would be an error.
    EXPECT_FALSE(postings.executeStep());
}

TEST_F(EntrySaveTest, TheDestinationOwnerThatIsStored) {
    // An empty destinationOwnerId can mean not chosen or deliberately none. The
    // hasDestinationOwner flag separates the two, and it is not needed once an owner is given.
    struct Case {
        const char* what;
        EntryKind kind;
        bool hasDestinationOwner;
        bool destinationGiven;
        const char* expected;  // "owner", "destination" or "null"
    } cases[] = {
        {"transfer, nothing chosen: the owner", EntryKind::transfer, false, false, "owner"},
        {"transfer, explicitly none", EntryKind::transfer, true, false, "null"},
        {"transfer, one chosen", EntryKind::transfer, false, true, "destination"},
        {"expense with a destination owner: none", EntryKind::expense, true, true, "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntryDraft d = transfer(10, cash, bank);
        // The draft is always built as a transfer and only then given its kind, so the expense
        // case still carries a destination wallet when it is saved.
        d.kind = c.kind;
        d.ownerId = amal;
        d.hasDestinationOwner = c.hasDestinationOwner;
        if (c.destinationGiven) d.destinationOwnerId = trip;
        const QString id = save(d);
        const QString expected = QString::fromLatin1(c.expected) == QStringLiteral("owner") ? amal
                                 : QString::fromLatin1(c.expected) == QStringLiteral("destination")
                                     ? trip
                                     : QStringLiteral("<null>");
        EXPECT_EQ(text("SELECT destination_owner_id FROM entries WHERE id = ?", id), expected);
    }
}

TEST_F(EntrySaveTest, AnEditRewritesThePostingsAndAuditsTheOldRows) {
    EntryDraft d = expense(700);
    d.occurredAt = utc("2025-03-05T12:00:00.000Z");
    const QString id = save(d);
    const QString oldPosting = text("SELECT id FROM postings WHERE entry_id = ?", id);
    // The journal is counted after the first save, so that only the rows of the edit enter the
    // difference below.
    const qint64 journal = rows("sync_changes");

    clock.set(utc("2025-03-11T09:30:00.000Z"));
    d.description = QStringLiteral("Lunch");
    d.occurredAt.reset();  // an edit without a time keeps the stored one
    // Passing the id of an existing entry makes this an edit, and the save returns that same id.
    EXPECT_EQ(save(d, {.id = id}), id);

    EXPECT_EQ(text("SELECT occurred_at || ' ' || created_at || ' ' || updated_at FROM entries WHERE id = ?", id),
              QStringLiteral("2025-03-05T12:00:00.000Z 2025-03-10T08:00:00.000Z 2025-03-11T09:30:00.000Z"));
    const QString newPosting = text("SELECT id FROM postings WHERE entry_id = ?", id);
    // An edit deletes the old posting and inserts a new one instead of updating it, so a posting's
    // id does not outlast an edit of its entry.
    EXPECT_NE(newPosting, oldPosting);
    EXPECT_EQ(rows("postings"), 1);
    // The entry update, the old posting's delete and the new posting's insert.
    EXPECT_EQ(rows("sync_changes") - journal, 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_changes WHERE entity_type = 'postings' AND operation = 'delete'"), 1);

    const QVariantMap row = lastAuditOf(id);
    EXPECT_EQ(row.value("action").toString(), QStringLiteral("edited"));
    const Json before = Json::parse(row.value("before_json").toString().toStdString());
    // The keys are collected in the order in which they stand in the audit text. They are not
    // alphabetical, so the comparison needs a Json type that keeps that order.
    std::vector<std::string> keys;
    for (auto it = before["entry"].begin(); it != before["entry"].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "amount", "occurred_at", "wallet_id",
                                              "destination_wallet_id", "owner_id", "category_id", "description",
                                              "notes", "location", "tags", "attachment_path", "created_at",
                                              "updated_at", "deleted_at", "financial_role", "destination_owner_id"}));
    EXPECT_EQ(before["entry"]["description"], "");
    EXPECT_EQ(before["entry"]["amount"], 700);
    // The image of an edit lists each old posting with its own id and entry id, which the image of
    // a new entry leaves out.
    EXPECT_EQ(before["postings"].dump(), "[{\"id\":\"" + oldPosting.toStdString() + "\",\"entry_id\":\"" +
                                             id.toStdString() + "\",\"wallet_id\":\"" + cash.toStdString() +
                                             "\",\"owner_id\":null,\"delta\":-700}]");
}

TEST_F(EntrySaveTest, TheLoanRowOfABorrowOrLend) {
    EntryDraft d = borrow(1000, amal);
    d.description = QStringLiteral("Car repair");
    d.notes = QStringLiteral("until summer");
    d.dueAt = utc("2025-06-30T21:00:00.000Z");
    const QString id = save(d);
    // The loan takes the id of its principal entry, so the first two columns are equal. This is
    // why the queries further down can look up the loan by the entry's id.
    EXPECT_EQ(text("SELECT id || '|' || principal_entry_id || '|' || person_id || '|' || direction || '|' || title"
                   " || '|' || notes || '|' || due_at || '|' || created_at || '|' || updated_at FROM loans"
                   " WHERE principal_entry_id = ?",
                   id),
              id + QLatin1Char('|') + id + QLatin1Char('|') + amal +
                  QStringLiteral("|borrow|Car repair|until summer|2025-06-30T21:00:00.000Z|2025-03-10T08:00:00.000Z|"
                                 "2025-03-10T08:00:00.000Z"));

    // An edit without a due date keeps the stored one; title, notes and
    // person follow the entry.
    const QString badr = addOwner(QStringLiteral("Badr"), OwnerKind::person);
    // One second passes so that updated_at shows the edit: 08:00:01 afterwards, while the due date
    // stays as it was.
    clock.advanceMillis(1000);
    d.dueAt.reset();
    d.ownerId = badr;
    d.description = QStringLiteral("Roof");
    save(d, {.id = id});
    EXPECT_EQ(
        text("SELECT person_id || '|' || title || '|' || due_at || '|' || updated_at FROM loans WHERE id = ?", id),
        badr + QStringLiteral("|Roof|2025-06-30T21:00:00.000Z|2025-03-10T08:00:01.000Z"));
    // A due date given with an edit replaces the stored one; an edit that leaves it empty does not
    // clear it.
    d.dueAt = utc("2025-09-30T21:00:00.000Z");
    save(d, {.id = id});
    EXPECT_EQ(text("SELECT due_at FROM loans WHERE id = ?", id), QStringLiteral("2025-09-30T21:00:00.000Z"));

    // Turned into a lend the loan changes direction; into a plain expense it goes.
    EntryDraft asLend = lend(1000, badr);
    // The loan has no repayments, so kind, role and person may still change. The edit keeps the
    // entry's id and with it the loan row.
    save(asLend, {.id = id});
    EXPECT_EQ(text("SELECT direction FROM loans WHERE id = ?", id), QStringLiteral("lend"));
    save(expense(1000), {.id = id});
    // As a plain expense the entry is no longer a principal, and the save removes its loan row.
    EXPECT_EQ(rows("loans"), 0);
}

TEST_F(EntrySaveTest, TheLoanARepaymentIsLinkedTo) {
    // Fifty is the full size of this loan, and the later amounts are measured against it.
    const QString only = save(borrow(50, amal));
    // One loan of the direction: no choice needed.
    const QString first = save(borrowRepayment(20, amal));
    EXPECT_EQ(text("SELECT loan_id || ':' || amount FROM loan_repayment_links WHERE entry_id = ?", first),
              only + QStringLiteral(":20"));

    // A second loan: the choice is needed, and an edit keeps its link.
    const QString second = save(borrow(30, amal));
    // A repayment of 5 would fit either loan, since 30 is open on each. The refusal therefore
    // comes only from the missing choice.
    EXPECT_EQ(failureOf([&] { save(borrowRepayment(5, amal)); }), argumentError("Select a loan for this repayment"));
    // The edit names no loan although two are open; the link that the repayment already has
    // settles it. The link's amount follows the entry, from 20 to 25.
    save(borrowRepayment(25, amal), {.id = first});
    EXPECT_EQ(text("SELECT loan_id || ':' || amount FROM loan_repayment_links WHERE entry_id = ?", first),
              only + QStringLiteral(":25"));
    // The loan's whole amount is available to its own repayment's edit.
    save(borrowRepayment(50, amal), {.id = first});
    // The person owes 80, but this loan only 50.
    EXPECT_EQ(failureOf([&] { save(borrowRepayment(51, amal), {.id = first}); }),
              argumentError("Repayment exceeds the selected loan balance"));

    // Moved to the other loan by naming it.
    save(borrowRepayment(30, amal, second), {.id = first});
    // Naming another loan moves the link instead of adding one, so a single row remains. The 30
    // fills the second loan exactly.
    EXPECT_EQ(count("SELECT COUNT(*) FROM loan_repayment_links"), 1);
    EXPECT_EQ(text("SELECT loan_id || ':' || amount FROM loan_repayment_links WHERE entry_id = ?", first),
              second + QStringLiteral(":30"));

    // A repayment edited into a plain expense loses its link.
    save(expense(30), {.id = first});
    // The link has to go with the role, or the loan would still count as having a repayment.
    EXPECT_EQ(rows("loan_repayment_links"), 0);

    // A soft-deleted principal is no candidate, so the other loan is the only one.
    const QString third = save(borrowRepayment(10, amal, only));
    repository->deleteEntry(third);
    // This principal may be deleted because its only link went away with the edit into an expense.
    // A link from a repayment, even a deleted one, would have blocked it.
    repository->deleteEntry(second);
    const QString fourth = save(borrowRepayment(10, amal));
    EXPECT_EQ(text("SELECT loan_id FROM loan_repayment_links WHERE entry_id = ?", fourth), only);
}

TEST_F(EntrySaveTest, ALoanWithRepaymentsKeepsItsStructure) {
    // The draft is kept as the baseline: saving it again unchanged would alter nothing that the
    // lock protects.
    EntryDraft principal = lend(100, amal);
    principal.occurredAt = utc("2025-03-01T10:00:00.000Z");
    const QString loan = save(principal);
    const QString repayment = save(lendRepayment(40, amal));
    // A soft-deleted repayment still locks its loan.
    repository->deleteEntry(repayment);

    struct Case {
        const char* what;
        // Each function changes one field of a fresh copy, so a refusal can be traced to that
        // field. The new owner is a valid person and 120 is above the 40 repaid, so no other rule
        // is at work.
        std::function<void(EntryDraft&)> change;
    } locked[] = {
        {"role", [](EntryDraft& d) { d.financialRole = FinancialRole::standard; }},
        {"kind", [](EntryDraft& d) { d.kind = EntryKind::income; }},
        {"owner", [this](EntryDraft& d) { d.ownerId = addOwner(QStringLiteral("Other"), OwnerKind::person); }},
        {"amount", [](EntryDraft& d) { d.amount = 120; }},
        {"wallet", [this](EntryDraft& d) { d.walletId = bank; }},
        {"occurrence", [](EntryDraft& d) { d.occurredAt = utc("2025-03-01T10:00:00.001Z"); }},
    };
    // The occurrence case moves the time by one millisecond, which is already enough for the
    // refusal.
    for (const Case& c : locked) {
        SCOPED_TRACE(c.what);
        EntryDraft d = principal;
        c.change(d);
        EXPECT_EQ(failureOf([&] { save(d, {.id = loan}); }),
                  argumentError("Loan structural edit locked after repayment"));
    }

    // Notes, description, category and due date are not part of the structure and stay editable
    // after a repayment.
    EntryDraft d = principal;
    d.notes = QStringLiteral("paid half");
    d.description = QStringLiteral("Books");
    d.categoryId = category(QStringLiteral("category.work"));
    d.dueAt = utc("2025-12-31T22:00:00.000Z");
    EXPECT_NO_THROW(save(d, {.id = loan}));
    // The loan row follows the entry in this state too: its title is taken from the description.
    EXPECT_EQ(text("SELECT title || '|' || notes FROM loans WHERE id = ?", loan), QStringLiteral("Books|paid half"));
}

TEST_F(EntrySaveTest, TheSameInstantStoredInAnotherFormIsNoStructuralChange) {
    EntryDraft principal = lend(100, amal);
    const QString loan = save(principal);
    save(lendRepayment(40, amal));
    // All three texts mean 10:00 UTC; the second says 12:00 at an offset of two hours. They differ
    // from the form the repository writes, so a comparison of the texts would report a change.
    for (const char* stored : {"2025-03-01T10:00:00Z", "2025-03-01T12:00:00+02:00", "2025-03-01T10:00:00.000000Z"}) {
        SCOPED_TRACE(stored);
        // As a peer might have written it.
        sql::exec(db(), "UPDATE entries SET occurred_at = ? WHERE id = ?", stored, loan);
        EntryDraft d = principal;
        // The draft names the same instant, which must not trigger the lock on a repaid loan.
        d.occurredAt = utc("2025-03-01T10:00:00.000Z");
        // The notes differ in each round, so every save has a real change to store.
        d.notes = QString::fromLatin1(stored);
        EXPECT_NO_THROW(save(d, {.id = loan}));
    }
}

TEST_F(EntrySaveTest, ASplitRepaymentKeepsItsLinksThroughAnEditOfItsNotes) {
    const QString loanA = save(borrow(50, amal));
    const QString loanB = save(borrow(50, amal));
    // The repayment starts with one link of 50. The statements below raise it to 70 and add a
    // second link of 20, because a save by itself links one loan.
    EntryDraft d = borrowRepayment(50, amal, loanA);
    d.occurredAt = utc("2025-03-02T10:00:00.000Z");
    const QString split = save(d);
    sql::exec(db(), "UPDATE entries SET amount = 70 WHERE id = ?", split);
    sql::exec(db(), "UPDATE postings SET delta = -70 WHERE entry_id = ?", split);
    sql::exec(db(), "INSERT INTO loan_repayment_links (entry_id, loan_id, amount) VALUES (?, ?, 20)", split, loanB);

    // The draft has to state the stored total of 70, as another amount would be refused for a
    // split repayment.
    d.amount = 70;
    // The loan is cleared because naming one, even one already linked, counts as changing the
    // allocation.
    d.loanId.reset();
    d.notes = QStringLiteral("old loans");
    save(d, {.id = split});
    // Both links survive. Writing the link anew would have left a single one for the whole amount.
    EXPECT_EQ(text("SELECT COUNT(*) FROM loan_repayment_links WHERE entry_id = ?", split), QStringLiteral("2"));
    EXPECT_EQ(text("SELECT notes FROM entries WHERE id = ?", split), QStringLiteral("old loans"));
}

TEST_F(EntrySaveTest, InsideACallersTransactionTheChangeWaitsForTheCommit) {
    const int revision = repository->revision();
    int seen = 0;
    QObject context;
    repository->subscribeChanges(&context, [&](int) { ++seen; });
    // The counter is reset in case subscribing already calls the function, so that only later
    // changes are counted.
    seen = 0;

    // The save succeeds inside the caller's transaction, and then the caller fails. The entry must
    // disappear with the rest of that transaction.
    EXPECT_THROW(repository->database().transaction([&] {
        save(expense(10));
        // No subscriber may hear of the entry yet, because it can still be rolled back.
        EXPECT_EQ(seen, 0);
        throw StateError(QStringLiteral("caller failed"));
    }),
                 StateError);
    EXPECT_EQ(rows("entries"), 0);
    // The revision is unchanged as well, so anything that watches it does not reload for a change
    // that never took place.
    EXPECT_EQ(repository->revision(), revision);

    repository->database().transaction([&] {
        save(expense(10));
        save(expense(20));
        EXPECT_EQ(seen, 0);
    });
    // Each save sends its own notice once the transaction commits; the two are not merged into
    // one.
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(rows("entries"), 2);
}

}  // namespace
}  // namespace fenmor::testing
