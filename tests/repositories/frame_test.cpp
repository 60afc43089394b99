/*
 * Pins down the ledger-wide behaviour of FinanceRepository: the first-run seed, settings and
 * currency, read snapshots, and the stream of change revisions. The revision ties the tests
 * together: a committed change steps it by one, and a subscriber first gets the current value and
 * then the new ones. record() collects these in `seen`, so where a test calls it decides the first
 * number expected. Rows written through sql:: or rows() bypass the repository and leave the
 * revision alone. The clock moves only when told to, which lets timestamps be compared as exact
 * text.
 */
#include <QRegularExpression>
#include <SQLiteCpp/Exception.h>
#include <gtest/gtest.h>

#include "core/errors.h"
#include "repositories/repository_test.h"

namespace fenmor {
namespace {

using testing::RepositoryTest;
using testing::utc;

// Lowercase only; the third group must start with the version digit 4 and the fourth with a
// variant digit 8, 9, a or b.
const QRegularExpression uuidV4(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

class FrameTest : public RepositoryTest {};

// ---- first-run seed -------------------------------------------------------

TEST_F(FrameTest, SeedsANewLedgerOnceExactlyAsListed) {
    // Subscribed before the seed, so `seen` shows that the wallet, the settings and all categories
    // together raise a single revision, from 0 to 1.
    record();
    repository->initialize();

    // The indexes read below follow this column order, so a column added in the middle shifts the
    // ones after it.
    auto wallet = sql::query(db(),
                             "SELECT id, name, currency, type, color, icon, notes, sort_order, active,"
                             " created_at, updated_at, system_key FROM wallets");
    ASSERT_TRUE(wallet.executeStep());
    const QString cashId = sql::text(wallet, 0);
    EXPECT_TRUE(uuidV4.match(cashId).hasMatch()) << cashId.toStdString();
    EXPECT_EQ(sql::text(wallet, 1), "Cash");
    EXPECT_EQ(sql::text(wallet, 2), "EGP");
    EXPECT_EQ(sql::text(wallet, 3), "cash");
    EXPECT_EQ(sql::text(wallet, 4), "0xFF177E71");
    EXPECT_EQ(sql::text(wallet, 5), "wallet");
    EXPECT_EQ(sql::text(wallet, 6), "");
    EXPECT_EQ(sql::integer(wallet, 7), 0);
    EXPECT_EQ(sql::integer(wallet, 8), 1);
    EXPECT_EQ(sql::text(wallet, 9), "2024-03-15T10:00:00.000Z");
    EXPECT_EQ(sql::text(wallet, 10), "2024-03-15T10:00:00.000Z");
    EXPECT_EQ(sql::text(wallet, 11), "wallet.cash");
    // No second row: the seed creates exactly one wallet.
    EXPECT_FALSE(wallet.executeStep());

    EXPECT_EQ(repository->setting(settings_keys::defaultWallet), cashId);
    EXPECT_EQ(repository->setting(settings_keys::currency), "EGP");
    // The seed does not set this marker itself. What stops the second initialize() further down is
    // the wallet that now exists.
    EXPECT_EQ(repository->setting(settings_keys::walletsInitialized), std::nullopt);

    // In insertion order: each root, then its children.
    QStringList seeded;
    // Filled while the rows are read, so a parent is known only if it came earlier. A child
    // inserted before its parent would show up as "Groceries<?>0:category.groceries" and fail the
    // comparison.
    QHash<QString, QString> nameOf;
    auto categories = sql::query(db(),
                                 "SELECT id, name, parent_id, sort_order, system_key, color, icon, notes,"
                                 " active, created_at, updated_at FROM categories ORDER BY rowid");
    while (categories.executeStep()) {
        const QString id = sql::text(categories, 0);
        nameOf[id] = sql::text(categories, 1);
        const std::optional<QString> parent = sql::optionalText(categories, 2);
        // One line per category, as name<parent>sort_order:system_key. A root has nothing between
        // the brackets, and the sort order restarts at 0 under each parent, as in
        // "Fuel<Car>0:category.fuel".
        seeded << QStringLiteral("%1<%2>%3:%4")
                      .arg(sql::text(categories, 1), parent ? nameOf.value(*parent, QStringLiteral("?")) : QString())
                      .arg(sql::integer(categories, 3))
                      .arg(sql::text(categories, 4));
        EXPECT_TRUE(uuidV4.match(id).hasMatch());
        EXPECT_EQ(sql::text(categories, 5), "0xFF597888");
        EXPECT_EQ(sql::text(categories, 6), "category");
        EXPECT_EQ(sql::text(categories, 7), "");
        EXPECT_EQ(sql::integer(categories, 8), 1);
        EXPECT_EQ(sql::text(categories, 9), "2024-03-15T10:00:00.000Z");
        EXPECT_EQ(sql::text(categories, 10), "2024-03-15T10:00:00.000Z");
    }
    EXPECT_EQ(seeded, (QStringList{
                          "Home<>0:category.home",
                          "Groceries<Home>0:category.groceries",
                          "Electricity<Home>1:category.electricity",
                          "Internet<Home>2:category.internet",
                          "Maintenance<Home>3:category.maintenance",
                          "Personal<>1:category.personal",
                          "Food<Personal>0:category.food",
                          "Clothes<Personal>1:category.clothes",
                          "Entertainment<Personal>2:category.entertainment",
                          "Health<Personal>3:category.health",
                          "Car<>2:category.car",
                          "Fuel<Car>0:category.fuel",
                          "Parking<Car>1:category.parking",
                          "Work<>3:category.work",
                          "Equipment<Work>0:category.equipment",
                          "Transportation<Work>1:category.transportation",
                          "Purchases<Work>2:category.purchases",
                      }));

    // Seeding is not a user's edit and leaves no audit rows.
    EXPECT_TRUE(auditRows().empty());
    EXPECT_EQ(repository->revision(), 1);
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));

    // The next start finds the wallet and seeds nothing.
    repository->initialize();
    EXPECT_EQ(count("wallets"), 1);
    // Four roots and thirteen children; a second seed would have doubled them.
    EXPECT_EQ(count("categories"), 17);
    EXPECT_EQ(repository->revision(), 1);
}

TEST_F(FrameTest, SeedIsSkippedOnceAWalletExistsOrTheUserDeletedOne) {
    // `prepare` sets up the ledger before initialize() runs; the two numbers are the row counts
    // expected afterwards.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        qint64 wallets;
        qint64 categories;
    };
    // Each case on a ledger file of its own.
    const std::vector<Case> cases = {
        {"a wallet but no categories", [&] { rows().wallet("w", "Bank"); }, 1, 0},
        {"the last wallet was deleted",
         [&] { sql::exec(db(), "INSERT INTO settings (key, value) VALUES ('wallets_initialized', 'true')"); }, 0, 0},
        {"the marker is anything but true",
         [&] { sql::exec(db(), "INSERT INTO settings (key, value) VALUES ('wallets_initialized', 'TRUE')"); }, 1, 17},
    };
    for (const Case& c : cases) {
        testing::TempFolder own;
        // Replaces the fixture's repository. prepare() has to come after this, because its lambdas
        // look up db() and rows() only when they are called.
        repository = std::make_unique<FinanceRepository>(AppDatabase::open(own.path()), clock);
        c.prepare();
        repository->initialize();
        EXPECT_EQ(count("wallets"), c.wallets) << c.name;
        EXPECT_EQ(count("categories"), c.categories) << c.name;
        // The prepared rows are written by plain SQL and raise nothing, so the revision is 1 only
        // where the seed ran. That is the 'TRUE' case, since the marker is compared with its
        // letter case.
        EXPECT_EQ(repository->revision(), c.categories > 0 ? 1 : 0) << c.name;
        // Ends the repository while its folder still exists; `own` is destroyed at the end of this
        // pass of the loop.
        repository.reset();
    }
}

TEST_F(FrameTest, SeedKeepsStoredSettingsAndGivesTheCashWalletTheLedgerCurrency) {
    struct Case {
        const char* stored;
        const char* walletCurrency;
    };
    // A stored currency the ledger does not accept gives the wallet EGP instead. "usd" counts as
    // unaccepted too, because the codes are matched with their letter case.
    const Case cases[] = {{"USD", "USD"}, {"SAR", "SAR"}, {"GBP", "EGP"}, {"usd", "EGP"}};
    for (const Case& c : cases) {
        testing::TempFolder own;
        repository = std::make_unique<FinanceRepository>(AppDatabase::open(own.path()), clock);
        // The placeholder binds the currency only; 'w-old' names a wallet that does not exist in
        // this ledger.
        sql::exec(db(), "INSERT INTO settings (key, value) VALUES ('currency', ?), ('default_wallet', 'w-old')",
                  c.stored);
        repository->initialize();
        EXPECT_EQ(sql::scalarText(db(), "SELECT currency FROM wallets"), c.walletCurrency) << c.stored;
        // The stored text stays even where the wallet fell back: after "GBP" the setting reads GBP
        // and the wallet EGP. The default wallet likewise stays 'w-old' and is not pointed at the
        // new one.
        EXPECT_EQ(repository->setting(settings_keys::currency), c.stored);
        EXPECT_EQ(repository->setting(settings_keys::defaultWallet), "w-old");
        repository.reset();
    }
}

TEST_F(FrameTest, AFailedSeedLeavesNothingAndTheNextStartSeedsAgain) {
    record();
    // 'Purchases' is the last category of the seed, so the failure strikes when the other sixteen
    // are already inserted and the rollback has real work to undo. A TEMP trigger belongs to one
    // connection, which is enough because the seed runs on this one.
    sql::exec(db(),
              "CREATE TEMP TRIGGER fail_seed BEFORE INSERT ON categories WHEN NEW.name = 'Purchases'"
              " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_THROW(repository->initialize(), SQLite::Exception);
    EXPECT_EQ(count("wallets"), 0);
    EXPECT_EQ(count("categories"), 0);
    EXPECT_EQ(count("settings"), 0);
    EXPECT_EQ(repository->revision(), 0);
    EXPECT_EQ(seen, std::vector<int>{0});

    sql::exec(db(), "DROP TRIGGER fail_seed");
    repository->initialize();
    EXPECT_EQ(count("wallets"), 1);
    EXPECT_EQ(count("categories"), 17);
    // The failed attempt used up no revision, so the successful one is the first.
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
}

// ---- settings and currency ------------------------------------------------

TEST_F(FrameTest, SettingsAreUpsertedAndEveryWriteSignalsAChange) {
    record();
    EXPECT_EQ(repository->setting(settings_keys::theme), std::nullopt);
    repository->setSetting(settings_keys::theme, "dark");
    repository->setSetting(settings_keys::theme, "light");
    // The same value again on purpose: a write signals even when it changes nothing, which is why
    // `seen` reaches 3.
    repository->setSetting(settings_keys::theme, "light");
    EXPECT_EQ(repository->setting(settings_keys::theme), "light");
    EXPECT_EQ(count("settings"), 1);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(auditRows().empty());

    // An update, never a delete and insert: the journal sees the user's edit.
    repository->setSetting(settings_keys::firstDayWeek, "6");
    repository->setSetting(settings_keys::firstDayWeek, "7");
    EXPECT_EQ(sql::scalarText(db(),
                              "SELECT group_concat(operation, ',') FROM sync_changes"
                              " WHERE entity_type = 'settings' AND entity_id = 'first_day_week'"),
              "create,update");

    // Caught by hand rather than with EXPECT_THROW so that the message can be checked. The
    // currency has its own setter because changing it must also update the wallets and write an
    // audit row.
    try {
        repository->setSetting(settings_keys::currency, "USD");
        FAIL() << "currency was written";
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.text(), "Invalid argument(s): Use setCurrency");
    }
    EXPECT_EQ(repository->setting(settings_keys::currency), std::nullopt);
    // Three theme writes and two of the first weekday; the refused currency adds none.
    EXPECT_EQ(repository->revision(), 5);
}

// What the application keeps for itself: stored as any setting, without a
// change for the screens.
TEST_F(FrameTest, AQuietSettingIsStoredButMovesNoRevision) {
    record();
    repository->setSettingQuietly(notification_keys::balanceSnapshot, "{}");
    repository->setSettingQuietly(notification_keys::balanceSnapshot, "{\"a\":1}");
    EXPECT_EQ(repository->setting(notification_keys::balanceSnapshot), "{\"a\":1}");
    EXPECT_EQ(count("settings"), 1);
    EXPECT_EQ(seen, (std::vector<int>{0}));
    // The quiet path refuses the currency as well, so it is no way around setCurrency.
    EXPECT_THROW(repository->setSettingQuietly(settings_keys::currency, "USD"), ArgumentError);
    EXPECT_EQ(repository->setting(settings_keys::currency), std::nullopt);
}

TEST_F(FrameTest, SettingsWithAPrefixAreReadByTheRestOfTheirKey) {
    // "^" sorts just before "_", "`" just after it.
    for (const char* key : {"p_", "p_a", "p_b", "p_a_long", "p^x", "p`", "p", "q_a"}) {
        repository->setSetting(QString::fromLatin1(key), QStringLiteral("v:") + QString::fromLatin1(key));
    }
    // A key equal to the prefix is returned under the empty string, and the prefix is cut only
    // once, so "p_a_long" becomes "a_long".
    const QHash<QString, QString> expected{{"", "v:p_"}, {"a", "v:p_a"}, {"b", "v:p_b"}, {"a_long", "v:p_a_long"}};
    EXPECT_EQ(repository->settingsWithPrefix("p_"), expected);
    EXPECT_TRUE(repository->settingsWithPrefix("none_").isEmpty());
}

// A pool job's own read: one committed state from its opening on, whatever
// this connection writes meanwhile.
TEST_F(FrameTest, AReadSnapshotKeepsTheStateItOpenedOn) {
    repository->initialize();
    // `before` is not read until after saveWallet has committed. The state must therefore be fixed
    // when the snapshot opens; fixed at the first read, it would show two wallets.
    const FinanceRepository::ReadSnapshot before = repository->snapshotSource().open(clock);
    repository->saveWallet({.name = "Bank", .type = "bank"});
    EXPECT_EQ(repository->wallets().size(), 2);
    EXPECT_EQ(before.ledger().wallets().size(), 1);
    EXPECT_EQ(repository->snapshotSource().open(clock).ledger().wallets().size(), 2);
}

TEST_F(FrameTest, CurrencyChangesEveryWalletAndIsAudited) {
    repository->initialize();
    rows().wallet("w-bank", "Bank", 1);
    // Later than the seed and with microseconds, so a leftover timestamp or one cut to
    // milliseconds would show in the wallets or the audit row.
    clock.set(utc("2024-03-16T08:30:00.123456Z"));
    record();

    repository->setCurrency("USD");
    EXPECT_EQ(repository->setting(settings_keys::currency), "USD");
    // Both wallets are changed, including the one added past the repository, and they carry the
    // same instant as the audit row.
    EXPECT_EQ(sql::scalarText(db(), "SELECT group_concat(currency || ' ' || updated_at, ', ') FROM wallets"),
              "USD 2024-03-16T08:30:00.123456Z, USD 2024-03-16T08:30:00.123456Z");
    const auto audit = auditRows();
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_TRUE(uuidV4.match(audit[0].id).hasMatch());
    EXPECT_EQ(audit[0].at, "2024-03-16T08:30:00.123456Z");
    EXPECT_EQ(audit[0].action, "edited");
    EXPECT_EQ(audit[0].entity, "currency");
    EXPECT_EQ(audit[0].entityId, "default");
    EXPECT_EQ(audit[0].before, R"({"currency":"EGP"})");
    EXPECT_EQ(audit[0].after, R"({"currency":"USD"})");
    // Two wallets, a setting and an audit row make one change, not four.
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));

    // New wallets follow the ledger's currency.
    const QString id = repository->saveWallet({.name = "Savings", .type = "bank"});
    EXPECT_EQ(sql::scalarText(db(), "SELECT currency FROM wallets WHERE id = ?", id), "USD");
}

TEST_F(FrameTest, CurrencyWithoutAStoredValueIsAuditedFromNull) {
    // There was no initialize(), so no currency is stored. The audit must say null here and not
    // the EGP the ledger would otherwise fall back on.
    repository->setCurrency("SAR");
    const auto audit = auditRows();
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].before, R"({"currency":null})");
    EXPECT_EQ(audit[0].after, R"({"currency":"SAR"})");
    EXPECT_EQ(repository->setting(settings_keys::currency), "SAR");
}

TEST_F(FrameTest, CurrencyRefusalsWriteAndSignalNothing) {
    repository->initialize();
    record();
    try {
        repository->setCurrency("usd");
        FAIL();
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.text(), "Invalid argument(s): Unsupported currency");
    }

    // One entry, even a deleted one, fixes the currency for good.
    const QString cash = *sql::scalarText(db(), "SELECT id FROM wallets");
    // Inserted directly, so it raises no revision and `seen` can stay at {1} through both
    // refusals.
    rows().entry({.kind = EntryKind::expense, .amount = 100, .wallet = cash, .deletedAt = utc("2024-03-01T00:00:00Z")});
    try {
        repository->setCurrency("EUR");
        FAIL();
    } catch (const StateError& error) {
        EXPECT_EQ(error.text(), "Bad state: Currency can only change before recording transactions");
    }
    EXPECT_EQ(repository->setting(settings_keys::currency), "EGP");
    EXPECT_EQ(sql::scalarText(db(), "SELECT currency FROM wallets"), "EGP");
    EXPECT_TRUE(auditRows().empty());
    EXPECT_EQ(seen, std::vector<int>{1});
}

// ---- change stream --------------------------------------------------------

TEST_F(FrameTest, ALateSubscriberGetsTheCurrentRevisionFirst) {
    record();
    repository->setSetting("a", "1");
    repository->setSetting("b", "2");
    repository->setSetting("c", "3");

    std::vector<int> late;
    // Declared after `late`, so it is destroyed first and the subscription ends before the vector
    // its callback writes to.
    QObject lateReceiver;
    repository->subscribeChanges(&lateReceiver, [&](int revision) { late.push_back(revision); });
    // Delivered before subscribeChanges returns, and only the current revision: 1 and 2 are not
    // replayed.
    EXPECT_EQ(late, std::vector<int>{3});
    repository->setSetting("d", "4");
    EXPECT_EQ(late, (std::vector<int>{3, 4}));
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));

    // External writes count like the repository's own.
    repository->notifyExternalChange();
    EXPECT_EQ(repository->revision(), 5);
    EXPECT_EQ(late.back(), 5);
}

TEST_F(FrameTest, ChangesAreEmittedOnlyAfterTheOutermostCommitAndNeverForARollback) {
    repository->initialize();
    record();

    // Inside the outer transaction neither the stream nor revision() moves. The three signals are
    // held until the commit and then delivered one by one as 2, 3 and 4, not merged into one.
    db().transaction([&] {
        repository->setSetting(settings_keys::theme, "dark");
        repository->saveWallet({.name = "Bank", .type = "bank"});
        repository->notifyExternalChange();
        EXPECT_EQ(seen, std::vector<int>{1});
        EXPECT_EQ(repository->revision(), 1);
    });
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));

    // The exception undoes both writes and drops their two signals, so the revision stays 4 and
    // the next committed change gets 5 without a gap.
    EXPECT_THROW(db().transaction([&] {
        repository->setSetting(settings_keys::theme, "light");
        repository->saveOwner({.name = "Alice"});
        throw StateError("later step failed");
    }),
                 StateError);
    EXPECT_EQ(repository->setting(settings_keys::theme), "dark");
    EXPECT_EQ(count("owners"), 0);
    EXPECT_EQ(repository->revision(), 4);

    // A nested write whose own level rolls back takes only its signal along.
    db().transaction([&] {
        repository->setSetting(settings_keys::language, "ar");
        // Caught inside the outer transaction, so only the inner level is undone. The language
        // setting commits and raises 5; the owner's signal disappears with its row.
        try {
            db().transaction([&] {
                repository->saveOwner({.name = "Bob"});
                throw StateError("inner");
            });
        } catch (const StateError&) {
        }
    });
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(FrameTest, ASubscriptionEndsWithItsContext) {
    auto context = std::make_unique<QObject>();
    std::vector<int> got;
    const QMetaObject::Connection connection =
        repository->subscribeChanges(context.get(), [&](int revision) { got.push_back(revision); });
    EXPECT_TRUE(connection);
    repository->setSetting("a", "1");
    // Qt drops a connection when its context object is destroyed, so the second write no longer
    // reaches `got`.
    context.reset();
    repository->setSetting("a", "2");
    EXPECT_EQ(got, (std::vector<int>{0, 1}));
}

TEST_F(FrameTest, CloseEndsTheStreamThenClosesTheDatabase) {
    record();
    repository->setSetting("a", "1");
    repository->close();
    EXPECT_TRUE(repository->isClosed());
    // The database object outlives close() and can still be asked about its state; only the
    // connection is gone.
    EXPECT_FALSE(db().isOpen());

    repository->notifyExternalChange();  // never fails
    std::vector<int> late;
    // After close a subscriber gets an invalid connection and not even the current revision,
    // whereas reading a setting throws StateError.
    EXPECT_FALSE(repository->subscribeChanges(&receiver, [&](int revision) { late.push_back(revision); }));
    EXPECT_TRUE(late.empty());
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
    EXPECT_THROW(repository->setting("a"), StateError);
    repository->close();  // a second close does nothing
}

}  // namespace
}  // namespace fenmor
