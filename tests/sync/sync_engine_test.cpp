/*
 * Tests one device's engine at three jobs: keeping its own name, keeping the list of paired peers,
 * and seeding the journal with rows that have no head. Names and peers are checked through the
 * engine's getters and a direct read of sync_peers. Seeding is checked by noting the latest
 * sequence, running the seeding, and reading what the journal gained after that number. The last
 * test ends by pulling the seeded journal into a second device and comparing the two ledgers.
 */
#include <gtest/gtest.h>

#include "core/errors.h"
#include "database/sync_bookkeeping.h"
#include "sync_fixture.h"

namespace fenmor {
namespace {

using testing::SyncDevice;

// GoogleTest builds this fixture anew for each test, so no test sees another's peers or journal.
// The clock stands still at 10:00 until a test advances it, which is why exact timestamps can be
// expected.
class SyncEngineTest : public ::testing::Test {
protected:
    SyncEngineTest() : device("2024-03-15T10:00:00.000Z") {}

    // Lists the records after the sequence, oldest first, by entity type, with " grouped" added
    // when the record has a group id. It also expects every record read to be a create, so it only
    // suits journals written by seeding.
    QStringList journalAfter(qint64 sequence) {
        QStringList rows;
        auto query = sql::query(device.db(),
                                "SELECT entity_type, operation, group_id IS NOT NULL FROM sync_changes"
                                " WHERE sequence > ? ORDER BY sequence",
                                sequence);
        while (query.executeStep()) {
            rows << sql::text(query, 0) + (sql::integer(query, 2) ? QStringLiteral(" grouped") : QString());
            EXPECT_EQ(sql::text(query, 1), QStringLiteral("create"));
        }
        return rows;
    }

    SyncDevice device;
};

TEST_F(SyncEngineTest, TheDeviceNameIsTrimmedAndBounded) {
    SyncEngine& engine = *device.engine;
    EXPECT_EQ(engine.deviceId().size(), 32);
    EXPECT_EQ(engine.deviceName(), QString());
    const QString eighty(80, QLatin1Char('n'));
    // The input is 83 characters long, yet it passes: the limit of 80 applies to what is left
    // after trimming the two spaces and the tab.
    engine.setDeviceName(QStringLiteral("  ") + eighty + QStringLiteral("\t"));
    EXPECT_EQ(engine.deviceName(), eighty);
    // One character too many, nothing left after trimming, and a null string all fail with the
    // same error. The check after the loop shows that a refused name leaves the old one in place.
    for (const QString& name : {QString(81, QLatin1Char('n')), QStringLiteral("   "), QString()}) {
        try {
            engine.setDeviceName(name);
            ADD_FAILURE() << name.size();
        } catch (const FormatError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Invalid device name"));
        }
    }
    EXPECT_EQ(engine.deviceName(), eighty);

    EXPECT_EQ(SyncEngine::defaultDeviceName(QStringLiteral("office-pc")), QStringLiteral("Fenmor Desktop (office-pc)"));
    // A host name of any length gives a name the engine accepts.
    const QString longName = SyncEngine::defaultDeviceName(QString(200, QLatin1Char('h')));
    // The fixed parts take 17 characters, "Fenmor Desktop (" and the closing bracket, so 63 of the
    // 200 letters remain. The host name is what gets cut, not the bracket.
    EXPECT_EQ(longName.size(), 80);
    EXPECT_TRUE(longName.startsWith(QStringLiteral("Fenmor Desktop (hhh")));
    EXPECT_TRUE(longName.endsWith(QLatin1Char(')')));
    engine.setDeviceName(longName);
    EXPECT_EQ(engine.deviceName(), longName);
}

TEST_F(SyncEngineTest, PairingAgainRevivesAPeerWithItsHistory) {
    SyncEngine& engine = *device.engine;
    const QString peer = QStringLiteral("0123456789abcdef0123456789abcdef");
    engine.markTrusted(peer, QStringLiteral("Phone"), QStringLiteral("android"));
    // Gives the peer's row as one line of seven columns in the order selected, with "-" for null,
    // so that each step below can compare the whole row at once.
    const auto row = [&] {
        auto query = sql::query(device.db(),
                                "SELECT device_name, platform, endpoint, paired_at, revoked_at, incoming_cursor,"
                                " send_counter FROM sync_peers WHERE device_id = ?",
                                peer);
        EXPECT_TRUE(query.executeStep());
        QStringList values;
        for (int i = 0; i < 7; ++i) values << (query.isColumnNull(i) ? QStringLiteral("-") : sql::text(query, i));
        return values.join(QLatin1Char(' '));
    };
    EXPECT_EQ(row(), QStringLiteral("Phone android - 2024-03-15T10:00:00.000Z - 0 0"));
    // Sets values that differ from a new peer's, so that a reset of any of them would show in the
    // comparisons below. Without a WHERE clause it touches every peer, and here there is just one.
    sql::exec(device.db(), "UPDATE sync_peers SET incoming_cursor = 42, send_counter = 7, endpoint = 'x'");
    device.clock.advanceMillis(60000);
    engine.revoke(peer);
    EXPECT_EQ(row(), QStringLiteral("Phone android x 2024-03-15T10:00:00.000Z 2024-03-15T10:01:00.000Z 42 7"));
    // Pairing again takes the new name and platform and clears the endpoint and the revocation.
    // The first pairing time stays, although the clock is now a minute on, and so do the cursor 42
    // and the counter 7.
    engine.markTrusted(peer, QStringLiteral("New phone"), QStringLiteral("ios"));
    EXPECT_EQ(row(), QStringLiteral("New phone ios - 2024-03-15T10:00:00.000Z - 42 7"));
}

TEST_F(SyncEngineTest, ReseedingJournalsOnlyRowsWithoutAHead) {
    FinanceRepository& repository = *device.repository;
    const QString person = testing::addOwner(repository, QStringLiteral("Amal"), OwnerKind::person);
    EntryDraft lend = device.expense(1000, device.cash);
    // The expense draft comes with a category. A loan is saved here without one and with an owner
    // instead, and the repayment copied from it below keeps both choices.
    lend.financialRole = FinancialRole::lend;
    lend.categoryId.reset();
    lend.ownerId = person;
    const QString loan = repository.saveEntry(lend);
    device.clock.advanceMillis(1000);  // entries are seeded in the order they were made
    EntryDraft repay = lend;
    repay.kind = EntryKind::income;
    repay.financialRole = FinancialRole::lendRepayment;
    repay.amount = 400;
    repay.loanId = loan;
    repository.saveEntry(repay);
    repository.setSetting(notification_keys::enabled, QStringLiteral("1"));

    // Every row is journaled already: nothing to seed.
    qint64 start = device.engine->latestSequence();
    device.engine->seedUntrackedCurrentRows();
    EXPECT_EQ(device.engine->latestSequence(), start);

    // After a reset's clean-up only the financial rows lost their heads.
    clearSyncJournal(device.db(), {QStringLiteral("entries"), QStringLiteral("postings"), QStringLiteral("loans"),
                                   QStringLiteral("loan_repayment_links")});
    start = device.engine->latestSequence();
    device.engine->seedUntrackedCurrentRows();
    // Wallets, categories, owners and settings kept their heads, so they are absent. The loan
    // comes first with its posting and loan row, then the repayment, one second younger, with its
    // posting and link.
    EXPECT_EQ(journalAfter(start),
              (QStringList{"entries grouped", "postings grouped", "loans grouped", "entries grouped",
                           "postings grouped", "loan_repayment_links grouped"}));

    // After a restore's clean-up everything is journaled afresh, synced
    // settings only, each entry followed by its children.
    clearSyncJournal(device.db());
    start = device.engine->latestSequence();
    device.engine->seedUntrackedCurrentRows();
    const QStringList all = journalAfter(start);
    EXPECT_EQ(all.count(QStringLiteral("wallets")), device.count("wallets"));
    EXPECT_EQ(all.count(QStringLiteral("categories")), device.count("categories"));
    EXPECT_EQ(all.count(QStringLiteral("settings")),
              sql::scalarInt(device.db(),
                             "SELECT COUNT(*) FROM settings WHERE key IN ('currency', 'default_wallet',"
                             " 'default_expense_category', 'saved_tags', 'first_day_week', 'theme',"
                             " 'language', 'number_format', 'date_format', 'accent_color',"
                             " 'dashboard_card_order', 'dashboard_hidden_cards', 'dashboard_card_colors',"
                             " 'report_chart_order', 'report_hidden_charts')"));
    // One owner at position p is followed by the categories and then the first entry. With three
    // categories and the owner at 2, the entry stands at 2 + 3 + 1 = 6.
    EXPECT_EQ(all.indexOf(QStringLiteral("entries grouped")),
              all.indexOf(QStringLiteral("owners")) + device.count("categories") + 1);
    // The clean-up left no heads, and each seeded record made one, so the two counts agree. That
    // is also why the next seeding finds nothing to add.
    EXPECT_EQ(sql::scalarInt(device.db(), "SELECT COUNT(*) FROM sync_entity_heads"), all.size());
    start = device.engine->latestSequence();
    device.engine->seedUntrackedCurrentRows();
    EXPECT_EQ(device.engine->latestSequence(), start);

    // The seeded journal is what a peer needs: a new device converges on it.
    SyncDevice peer("2024-03-15T10:00:00.000Z");
    // Records flow one way only, so just the receiving side marks the other as trusted.
    peer.engine->markTrusted(device.id, QStringLiteral("Desktop"), QStringLiteral("windows"));
    testing::pull(device, peer);
    EXPECT_EQ(peer.fingerprint(), device.fingerprint());
}

}  // namespace
}  // namespace fenmor
