// Recurring templates: the save with its checks and stored columns, the
// list order, pause and resume, and delete.

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "support/recurring_fixture.h"

namespace fenmor::testing {
namespace {

using Frequency = RecurrenceFrequency;

class RecurringTemplatesTest : public RecurringFixture {};

TEST_F(RecurringTemplatesTest, ANewTemplateStoresEveryColumnAndItsCreationRow) {
    record();
    EntryDraft d = expense(1500);
    d.categoryId = category(QStringLiteral("category.groceries"));
    d.notes = QStringLiteral("first of the month");
    // What a template does not keep.
    d.description = QStringLiteral("ignored");
    d.location = QStringLiteral("ignored");
    d.tags = QStringLiteral("ignored");
    const UtcTime due = local(2025, 4, 1, 9, 0, 0, 123456);

    const QString id =
        repository->saveRecurringTemplate(fields(QStringLiteral("  Groceries  "), d, Frequency::weekly, due));

    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
            .match(id)
            .hasMatch())
        << id.toStdString();
    EXPECT_EQ(storedRowJson(id),
              QStringLiteral("{\"id\":\"%1\",\"name\":\"Groceries\",\"kind\":\"expense\",\"amount\":1500,"
                             "\"wallet_id\":\"%2\",\"destination_wallet_id\":null,\"owner_id\":null,"
                             "\"category_id\":\"%3\",\"frequency\":\"weekly\","
                             "\"next_due\":\"2025-04-01T07:00:00.123456Z\",\"notes\":\"first of the month\","
                             "\"automatic\":0,\"active\":1,\"created_at\":\"2025-03-10T08:00:00.000Z\","
                             "\"updated_at\":\"2025-03-10T08:00:00.000Z\",\"destination_owner_id\":null}")
                  .arg(id, cash, *d.categoryId));

    const auto audit = templateRows(id);
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].action, QStringLiteral("created"));
    EXPECT_EQ(audit[0].before, std::nullopt);
    // The name as it was given, and the due time as a local wall time.
    EXPECT_EQ(audit[0].after, QStringLiteral("{\"name\":\"  Groceries  \",\"frequency\":\"weekly\","
                                             "\"next_due\":\"2025-04-01 09:00:00.123456\"}"));
    EXPECT_EQ(seen.size(), 1u);

    const std::optional<RecurringTemplate> read = templateById(id);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name, QStringLiteral("Groceries"));
    EXPECT_EQ(read->kind, EntryKind::expense);
    EXPECT_EQ(read->amount, 1500);
    EXPECT_EQ(read->walletId, cash);
    EXPECT_EQ(read->categoryId, d.categoryId);
    EXPECT_EQ(read->notes, QStringLiteral("first of the month"));
    EXPECT_EQ(read->frequency, Frequency::weekly);
    EXPECT_EQ(read->nextDue, due);
    EXPECT_TRUE(read->active);
}

TEST_F(RecurringTemplatesTest, DestinationOwnerIsStoredOnlyForTransfersByTheEffectiveOwnerRule) {
    struct Case {
        const char* label;
        std::function<EntryDraft()> draft;
        std::function<std::optional<QString>()> expected;
    };
    const std::vector<Case> cases = {
        {"transfer without a choice takes its owner",
         [&] {
             EntryDraft d = transfer(100, cash, bank);
             d.ownerId = amal;
             return d;
         },
         [&] { return std::optional<QString>(amal); }},
        {"transfer with a destination owner keeps it",
         [&] {
             EntryDraft d = transfer(100, cash, bank);
             d.ownerId = amal;
             d.destinationOwnerId = trip;
             return d;
         },
         [&] { return std::optional<QString>(trip); }},
        {"transfer that explicitly names no destination owner",
         [&] {
             EntryDraft d = transfer(100, cash, bank);
             d.ownerId = amal;
             d.hasDestinationOwner = true;
             return d;
         },
         [] { return std::optional<QString>(); }},
        {"income never has one",
         [&] {
             EntryDraft d = income(100, amal);
             d.destinationOwnerId = trip;
             return d;
         },
         [] { return std::optional<QString>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString id = repository->saveRecurringTemplate(
            fields(QStringLiteral("Move"), c.draft(), Frequency::monthly, local(2025, 4, 1, 9, 0)));
        const std::optional<QString> stored =
            sql::scalarText(db(), "SELECT destination_owner_id FROM recurring_templates WHERE id = ?", id);
        EXPECT_EQ(stored, c.expected());
        EXPECT_EQ(templateById(id)->destinationOwnerId, c.expected());
    }
}

TEST_F(RecurringTemplatesTest, RefusedSavesWriteNothingAndRaiseNoChange) {
    struct Case {
        const char* label;
        QString name;
        std::function<EntryDraft()> draft;
        QString error;
    };
    const QString invalid = argumentError("Invalid recurring transaction");
    const std::vector<Case> cases = {
        {"blank name", QStringLiteral(" \t "), [&] { return expense(100); }, invalid},
        {"empty name", QString(), [&] { return expense(100); }, invalid},
        {"allocation", QStringLiteral("Aside"),
         [&] { return draft(EntryKind::allocation, FinancialRole::standard, 100, cash, amal); }, invalid},
        {"settlement", QStringLiteral("Settle"),
         [&] { return draft(EntryKind::settlement, FinancialRole::standard, 100, cash, amal); }, invalid},
        {"zero amount", QStringLiteral("Rent"), [&] { return expense(0); },
         QStringLiteral("Invalid argument (amount): 0")},
        {"transfer without destination", QStringLiteral("Move"),
         [&] { return draft(EntryKind::transfer, FinancialRole::standard, 100, cash); },
         argumentError("Choose a destination wallet")},
        {"archived wallet", QStringLiteral("Rent"),
         [&] {
             return draft(EntryKind::expense, FinancialRole::standard, 100, addWallet(QStringLiteral("Old"), false));
         },
         argumentError("Select an active wallet")},
        {"unknown category", QStringLiteral("Rent"),
         [&] {
             EntryDraft d = expense(100);
             d.categoryId = QStringLiteral("no-such-category");
             return d;
         },
         argumentError("Unknown category")},
        {"unknown owner", QStringLiteral("Rent"), [&] { return expense(100, QStringLiteral("nobody")); },
         argumentError("Unknown person or purpose")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const EntryDraft d = c.draft();
        const QStringList before = footprint();
        record();
        EXPECT_EQ(failureOf([&] {
                      repository->saveRecurringTemplate(fields(c.name, d, Frequency::monthly, local(2025, 4, 1, 9, 0)));
                  }),
                  c.error);
        EXPECT_EQ(rows("recurring_templates"), 0);
        EXPECT_EQ(footprint(), before);
        EXPECT_TRUE(seen.empty());
    }
}

TEST_F(RecurringTemplatesTest, EditingRewritesTheRowKeepsItsCreationAndAuditsTheOldRow) {
    const QString id = addTemplate(local(2025, 4, 1, 9, 0));
    const QString oldRow = storedRowJson(id);
    clock.set(utc("2025-03-11T12:00:00.000Z"));

    EntryDraft d = transfer(700, cash, bank);
    d.notes = QStringLiteral("moved");
    FinanceRepository::RecurringTemplateFields f =
        fields(QStringLiteral("Savings"), d, Frequency::yearly, local(2025, 5, 2, 8, 15), false);
    f.id = id;
    EXPECT_EQ(repository->saveRecurringTemplate(f), id);

    EXPECT_EQ(rows("recurring_templates"), 1);
    EXPECT_EQ(storedRowJson(id),
              QStringLiteral("{\"id\":\"%1\",\"name\":\"Savings\",\"kind\":\"transfer\",\"amount\":700,"
                             "\"wallet_id\":\"%2\",\"destination_wallet_id\":\"%3\",\"owner_id\":null,"
                             "\"category_id\":null,\"frequency\":\"yearly\","
                             "\"next_due\":\"2025-05-02T05:15:00.000Z\",\"notes\":\"moved\","
                             "\"automatic\":0,\"active\":0,\"created_at\":\"2025-03-10T08:00:00.000Z\","
                             "\"updated_at\":\"2025-03-11T12:00:00.000Z\",\"destination_owner_id\":null}")
                  .arg(id, cash, bank));
    const auto audit = templateRows(id);
    ASSERT_EQ(audit.size(), 2u);
    EXPECT_EQ(audit[1].action, QStringLiteral("edited"));
    EXPECT_EQ(audit[1].before, oldRow);
    // Cairo is on summer time in May: 05:15 UTC is 08:15 there.
    EXPECT_EQ(audit[1].after, QStringLiteral("{\"name\":\"Savings\",\"frequency\":\"yearly\","
                                             "\"next_due\":\"2025-05-02 08:15:00.000\"}"));
}

TEST_F(RecurringTemplatesTest, AGivenIdThatNamesNoRowCreatesTheTemplateUnderIt) {
    FinanceRepository::RecurringTemplateFields f =
        fields(QStringLiteral("Rent"), expense(100), Frequency::monthly, local(2025, 4, 1, 9, 0));
    f.id = QStringLiteral("template-from-elsewhere");
    EXPECT_EQ(repository->saveRecurringTemplate(f), QStringLiteral("template-from-elsewhere"));
    const auto audit = templateRows(QStringLiteral("template-from-elsewhere"));
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].action, QStringLiteral("created"));
    EXPECT_EQ(audit[0].before, std::nullopt);
}

TEST_F(RecurringTemplatesTest, ListIsActiveFirstThenByDueInstantThenByName) {
    const UtcTime due = local(2025, 4, 1, 9, 0);
    const QString paused = repository->saveRecurringTemplate(
        fields(QStringLiteral("A paused"), expense(100), Frequency::monthly, due.addSeconds(-86400), false));
    const QString later = addTemplate(due.addMicros(1), Frequency::monthly, QStringLiteral("A later by a microsecond"));
    const QString beta = addTemplate(due, Frequency::monthly, QStringLiteral("Beta"));
    const QString alpha = addTemplate(due, Frequency::monthly, QStringLiteral("Alpha"));
    const QString earliest = addTemplate(due.addSeconds(-60), Frequency::monthly, QStringLiteral("Zulu"));

    QStringList order;
    for (const RecurringTemplate& t : repository->recurringTemplates()) order << t.id;
    // ".000001Z" sorts before ".000Z" as text; the list goes by the instant.
    EXPECT_EQ(order, QStringList({earliest, alpha, beta, later, paused}));
}

TEST_F(RecurringTemplatesTest, PauseAndResumeAuditTheStoredAndTheNewFlag) {
    const QString id = addTemplate(local(2025, 4, 1, 9, 0));
    record();
    repository->setRecurringActive(id, false);
    EXPECT_FALSE(templateById(id)->active);
    repository->setRecurringActive(id, true);
    // Nothing checks that the state really changes.
    repository->setRecurringActive(id, true);
    EXPECT_TRUE(templateById(id)->active);

    const auto audit = templateRows(id);
    ASSERT_EQ(audit.size(), 4u);
    const std::vector<std::tuple<QString, QString, QString>> expected = {
        {QStringLiteral("paused"), QStringLiteral("{\"active\":1}"), QStringLiteral("{\"active\":false}")},
        {QStringLiteral("resumed"), QStringLiteral("{\"active\":0}"), QStringLiteral("{\"active\":true}")},
        {QStringLiteral("resumed"), QStringLiteral("{\"active\":1}"), QStringLiteral("{\"active\":true}")},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(audit[i + 1].action, std::get<0>(expected[i]));
        EXPECT_EQ(audit[i + 1].before, std::get<1>(expected[i]));
        EXPECT_EQ(audit[i + 1].after, std::get<2>(expected[i]));
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(storedNextDue(id), QStringLiteral("2025-04-01T07:00:00.000Z"));

    const QStringList before = footprint();
    EXPECT_EQ(failureOf([&] { repository->setRecurringActive(QStringLiteral("missing"), false); }),
              argumentError("Recurring transaction not found"));
    EXPECT_EQ(footprint(), before);
}

TEST_F(RecurringTemplatesTest, DeleteRemovesTheTemplateButKeepsWhatItPostedAndItsHistory) {
    const UtcTime due = local(2025, 3, 10, 9, 0);
    const QString id = addTemplate(due);
    const QString entryId = repository->postRecurring(id, due);
    const QString oldRow = storedRowJson(id);
    record();

    repository->deleteRecurring(id);

    EXPECT_EQ(rows("recurring_templates"), 0);
    EXPECT_TRUE(repository->entryById(entryId).has_value());
    EXPECT_EQ(occurrenceRows(id).size(), 1u);
    ASSERT_EQ(repository->recurringHistory(id).size(), 1);
    const auto audit = templateRows(id);
    ASSERT_EQ(audit.size(), 2u);
    EXPECT_EQ(audit[1].action, QStringLiteral("deleted"));
    EXPECT_EQ(audit[1].before, oldRow);
    EXPECT_EQ(audit[1].after, std::nullopt);
    EXPECT_EQ(seen.size(), 1u);

    // A template that is not there: no error and no audit row.
    const qint64 auditRows = rows("audit_log");
    repository->deleteRecurring(id);
    EXPECT_EQ(rows("audit_log"), auditRows);
}

}  // namespace
}  // namespace fenmor::testing
