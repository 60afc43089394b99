// Posting and skipping occurrences: the derived entry id, the checks that
// make an occurrence impossible to process twice, the failed rows kept as
// audit rows, and the history read.

#include <gtest/gtest.h>

#include <functional>

#include "support/recurring_fixture.h"

namespace fenmor::testing {
namespace {

using Frequency = RecurrenceFrequency;

class RecurringOccurrencesTest : public RecurringFixture {
protected:
    QString processed() const { return QStringLiteral("Bad state: Recurring occurrence was already processed"); }
    QString paused() const { return QStringLiteral("Bad state: Recurring rule is paused"); }
};

TEST(RecurringUuidHelper, MatchesTheKnownVersion5Value) {
    // The DNS namespace example that every UUID library documents.
    EXPECT_EQ(uuidV5("6ba7b810-9dad-11d1-80b4-00c04fd430c8", QStringLiteral("python.org")),
              QStringLiteral("886313e1-3b8a-5372-9b90-0c9aee199e5d"));
}

TEST_F(RecurringOccurrencesTest, PostingRecordsTheEntryUnderTheOccurrenceIdAndMovesTheDueTime) {
    EntryDraft d = expense(1500);
    d.categoryId = category(QStringLiteral("category.groceries"));
    d.notes = QStringLiteral("monthly");
    const UtcTime due = local(2025, 1, 31, 9, 30);
    const QString id = repository->saveRecurringTemplate(fields(QStringLiteral("Rent"), d, Frequency::monthly, due));
    clock.set(utc("2025-03-12T16:45:10.250Z"));
    record();

    const QString entryId = repository->postRecurring(id, due);

    // Cairo is two hours ahead in winter: 09:30 there is 07:30 UTC.
    EXPECT_EQ(entryId, occurrenceEntryId(id, QStringLiteral("2025-01-31T07:30:00.000Z")));
    const std::optional<FinanceEntry> entry = repository->entryById(entryId);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->kind, EntryKind::expense);
    EXPECT_EQ(entry->financialRole, FinancialRole::standard);
    EXPECT_EQ(entry->amount, 1500);
    EXPECT_EQ(entry->walletId, cash);
    EXPECT_EQ(entry->categoryId, d.categoryId);
    EXPECT_EQ(entry->description, QStringLiteral("Rent"));
    EXPECT_EQ(entry->notes, QStringLiteral("monthly"));
    // Dated when it was posted, not when it was due.
    EXPECT_EQ(entry->occurredAt, utc("2025-03-12T16:45:10.250Z"));
    EXPECT_EQ(repository->walletPosition(cash), -1500);
    EXPECT_EQ(lastAuditOf(entryId).value(QStringLiteral("action")).toString(), QStringLiteral("created"));

    EXPECT_EQ(storedNextDue(id), local(2025, 2, 28, 9, 30).toIsoText());
    const auto occurrences = occurrenceRows(id);
    ASSERT_EQ(occurrences.size(), 1u);
    EXPECT_EQ(occurrences[0].action, QStringLiteral("posted"));
    EXPECT_EQ(occurrences[0].entityId, id + QStringLiteral("|2025-01-31T07:30:00.000Z"));
    EXPECT_EQ(occurrences[0].before, std::nullopt);
    EXPECT_EQ(occurrences[0].after,
              QStringLiteral("{\"due_at\":\"2025-01-31T07:30:00.000Z\",\"entry_id\":\"%1\"}").arg(entryId));
    // The nested entry save's change and the post's own, both after the commit.
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(RecurringOccurrencesTest, TheIdHashesTheExactDueTextMicrosecondsIncluded) {
    const UtcTime due = utc("2025-03-10T07:00:00.123456Z");
    const QString id = addTemplate(due, Frequency::daily);
    const QString entryId = repository->postRecurring(id, due);
    EXPECT_EQ(entryId, occurrenceEntryId(id, QStringLiteral("2025-03-10T07:00:00.123456Z")));
    EXPECT_NE(entryId, occurrenceEntryId(id, QStringLiteral("2025-03-10T07:00:00.123Z")));
    EXPECT_EQ(occurrenceRows(id).at(0).entityId, id + QStringLiteral("|2025-03-10T07:00:00.123456Z"));
    ASSERT_EQ(repository->recurringHistory(id).size(), 1);
    EXPECT_EQ(repository->recurringHistory(id)[0].dueAt, due);
}

TEST_F(RecurringOccurrencesTest, APostedTransferKeepsTheTemplatesDestinationOwner) {
    struct Case {
        const char* label;
        bool explicitNone;
        std::optional<QString> expected;
    };
    for (const Case& c : {Case{"owner carried to the destination", false, amal},
                          Case{"explicitly no destination owner", true, std::nullopt}}) {
        SCOPED_TRACE(c.label);
        EntryDraft d = transfer(300, cash, bank);
        d.ownerId = amal;
        d.hasDestinationOwner = c.explicitNone;
        const UtcTime due = local(2025, 3, 10, 9, 0);
        const QString id = repository->saveRecurringTemplate(fields(QStringLiteral("Move"), d, Frequency::weekly, due));
        const std::optional<FinanceEntry> entry = repository->entryById(repository->postRecurring(id, due));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->destinationWalletId, bank);
        EXPECT_EQ(entry->ownerId, amal);
        EXPECT_EQ(entry->destinationOwnerId, c.expected);
    }
}

// Every refusal of a post or a skip, with what each leaves behind: a refused
// post records one "failed" row, a refused skip records nothing, and neither
// moves the due time. A skip posts nothing, so an archived wallet does not
// stand in its way.
TEST_F(RecurringOccurrencesTest, RefusalsOfPostAndSkip) {
    struct Case {
        const char* label;
        std::function<void(const QString& id, const QString& wallet)> prepare;
        std::function<UtcTime(UtcTime due)> asked;
        QString error;
        bool skipSucceeds;
    };
    const std::vector<Case> cases = {
        {"not the next due time", [](const QString&, const QString&) {}, [](UtcTime due) { return due.addSeconds(60); },
         processed(), false},
        {"paused", [&](const QString& id, const QString&) { repository->setRecurringActive(id, false); },
         [](UtcTime due) { return due; }, paused(), false},
        {"the wallet was archived",
         [&](const QString&, const QString& wallet) {
             WalletFields w;
             w.name = QStringLiteral("Closed");
             w.type = QStringLiteral("bank");
             w.active = false;
             w.id = wallet;
             repository->saveWallet(w);
         },
         [](UtcTime due) { return due; }, argumentError("Select an active wallet"), true},
    };
    for (const bool skipping : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (skipping ? " (skip)" : " (post)"));
            const UtcTime due = local(2025, 3, 10, 9, 0);
            const QString wallet = addWallet(QStringLiteral("Own wallet"));
            const QString id = repository->saveRecurringTemplate(
                fields(QStringLiteral("Rent"), draft(EntryKind::expense, FinancialRole::standard, 1500, wallet),
                       Frequency::monthly, due));
            c.prepare(id, wallet);
            const QString nextDue = storedNextDue(id);
            const qint64 entries = rows("entries");
            record();

            const UtcTime asked = c.asked(due);
            const QString failure = failureOf([&] {
                if (skipping) {
                    repository->skipRecurring(id, asked);
                } else {
                    repository->postRecurring(id, asked);
                }
            });
            if (skipping && c.skipSucceeds) {
                EXPECT_EQ(failure, QStringLiteral("<no error>"));
                EXPECT_NE(storedNextDue(id), nextDue);
                ASSERT_EQ(occurrenceRows(id).size(), 1u);
                EXPECT_EQ(occurrenceRows(id)[0].action, QStringLiteral("skipped"));
                continue;
            }
            EXPECT_EQ(failure, c.error);

            EXPECT_EQ(storedNextDue(id), nextDue);
            EXPECT_EQ(rows("entries"), entries);
            const auto occurrences = occurrenceRows(id);
            if (!skipping) {
                ASSERT_EQ(occurrences.size(), 1u);
                EXPECT_EQ(occurrences[0].action, QStringLiteral("failed"));
                EXPECT_EQ(occurrences[0].entityId, id + QLatin1Char('|') + asked.toIsoText());
                EXPECT_EQ(occurrences[0].after, QStringLiteral("{\"due_at\":\"%1\"}").arg(asked.toIsoText()));
                // The failure is recorded, so the lists reload.
                EXPECT_EQ(seen.size(), 1u);
            } else {
                EXPECT_TRUE(occurrences.empty());
                EXPECT_TRUE(seen.empty());
            }
        }
    }
}

TEST_F(RecurringOccurrencesTest, AnUnknownTemplateIsRefusedBeforeAnythingIsRecorded) {
    const QStringList before = footprint();
    record();
    for (const bool skipping : {false, true}) {
        EXPECT_EQ(failureOf([&] {
                      if (skipping) {
                          repository->skipRecurring(QStringLiteral("missing"), local(2025, 3, 10, 9, 0));
                      } else {
                          repository->postRecurring(QStringLiteral("missing"), local(2025, 3, 10, 9, 0));
                      }
                  }),
                  argumentError("Recurring transaction not found"));
    }
    EXPECT_EQ(footprint(), before);
    EXPECT_TRUE(seen.empty());
}

TEST_F(RecurringOccurrencesTest, PostingTheSameOccurrenceTwiceIsRefused) {
    const UtcTime due = local(2025, 3, 10, 9, 0);
    const QString id = addTemplate(due);
    const QString entryId = repository->postRecurring(id, due);
    const QString nextDue = storedNextDue(id);

    // The template has moved on.
    EXPECT_EQ(failureOf([&] { repository->postRecurring(id, due); }), processed());
    EXPECT_EQ(failureOf([&] { repository->skipRecurring(id, due); }), processed());

    // Moved back to the posted due time, it is still refused by the posted row.
    FinanceRepository::RecurringTemplateFields f =
        fields(QStringLiteral("Rent"), expense(1500), Frequency::monthly, due);
    f.id = id;
    repository->saveRecurringTemplate(f);
    EXPECT_EQ(failureOf([&] { repository->postRecurring(id, due); }), processed());
    EXPECT_EQ(storedNextDue(id), due.toIsoText());

    EXPECT_EQ(rows("entries"), 1);
    EXPECT_TRUE(repository->entryById(entryId));
    // An occurrence with an outcome gets no "failed" row on top of it.
    const auto occurrences = occurrenceRows(id);
    ASSERT_EQ(occurrences.size(), 1u);
    EXPECT_EQ(occurrences[0].action, QStringLiteral("posted"));
    EXPECT_NE(nextDue, due.toIsoText());
}

TEST_F(RecurringOccurrencesTest, AnEntryOfTheSameOccurrenceFromAPairedDeviceCollides) {
    // A paired device posted this occurrence: its entry arrived by sync, the
    // audit log (never synced) has no row of it.
    const UtcTime due = local(2025, 3, 10, 9, 0);
    const QString id = addTemplate(due);
    const QString peerEntry = occurrenceEntryId(id, due.toIsoText());
    save(expense(1500), FinanceRepository::SaveEntryOptions{std::nullopt, peerEntry});
    record();

    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const QString error = failureOf([&] { repository->postRecurring(id, due); });
        EXPECT_TRUE(error.contains(QStringLiteral("UNIQUE constraint failed: entries.id"))) << error.toStdString();
    }
    EXPECT_EQ(rows("entries"), 1);
    EXPECT_EQ(storedNextDue(id), due.toIsoText());
    // Recorded as failed once; the second attempt finds that row.
    const auto occurrences = occurrenceRows(id);
    ASSERT_EQ(occurrences.size(), 1u);
    EXPECT_EQ(occurrences[0].action, QStringLiteral("failed"));
    EXPECT_EQ(seen.size(), 1u);
    // The occurrence can still be skipped; written at the same instant as
    // the failed row, the skip still comes first in the history.
    repository->skipRecurring(id, due);
    ASSERT_EQ(repository->recurringHistory(id).size(), 2);
    EXPECT_EQ(repository->recurringHistory(id).at(1).status, RecurringOccurrenceStatus::failed);
    EXPECT_EQ(repository->recurringHistory(id).at(0).status, RecurringOccurrenceStatus::skipped);
}

TEST_F(RecurringOccurrencesTest, APausedPostFailsOnceAndAfterResumingThePostSucceeds) {
    const UtcTime due = local(2025, 3, 10, 9, 0);
    const QString id = addTemplate(due);
    repository->setRecurringActive(id, false);
    EXPECT_EQ(failureOf([&] { repository->postRecurring(id, due); }), paused());
    clock.advanceMillis(1000);
    EXPECT_EQ(failureOf([&] { repository->postRecurring(id, due); }), paused());
    EXPECT_EQ(occurrenceRows(id).size(), 1u);
    // A paused template keeps its due time.
    EXPECT_EQ(templateById(id)->nextDue, due);

    clock.advanceMillis(1000);
    repository->setRecurringActive(id, true);
    repository->postRecurring(id, due);

    const QList<RecurringOccurrenceRecord> history = repository->recurringHistory(id);
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history[0].status, RecurringOccurrenceStatus::posted);
    EXPECT_EQ(history[0].dueAt, due);
    EXPECT_EQ(history[1].status, RecurringOccurrenceStatus::failed);
    EXPECT_EQ(history[1].dueAt, due);
}

TEST_F(RecurringOccurrencesTest, SkippingMovesTheDueTimeAndBlocksAPostOfThatOccurrence) {
    const UtcTime due = local(2025, 3, 10, 9, 0);
    const QString id = addTemplate(due, Frequency::weekly);
    record();
    repository->skipRecurring(id, due);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(rows("entries"), 0);
    EXPECT_EQ(templateById(id)->nextDue, local(2025, 3, 17, 9, 0));
    const auto occurrences = occurrenceRows(id);
    ASSERT_EQ(occurrences.size(), 1u);
    EXPECT_EQ(occurrences[0].action, QStringLiteral("skipped"));
    EXPECT_EQ(occurrences[0].before, std::nullopt);
    EXPECT_EQ(occurrences[0].after, QStringLiteral("{\"due_at\":\"%1\"}").arg(due.toIsoText()));

    FinanceRepository::RecurringTemplateFields f =
        fields(QStringLiteral("Rent"), expense(1500), Frequency::weekly, due);
    f.id = id;
    repository->saveRecurringTemplate(f);
    EXPECT_EQ(failureOf([&] { repository->postRecurring(id, due); }), processed());
    EXPECT_EQ(rows("entries"), 0);
    EXPECT_EQ(occurrenceRows(id).size(), 1u);
}

TEST_F(RecurringOccurrencesTest, HistoryHoldsTheNewest100OfThisTemplateOnly) {
    UtcTime due = local(2025, 1, 1, 9, 0);
    const QString id = addTemplate(due, Frequency::daily);
    std::vector<UtcTime> dues;
    for (int i = 0; i < 101; ++i) {
        dues.push_back(due);
        clock.advanceMillis(1000);
        repository->skipRecurring(id, due);
        due = templateById(id)->nextDue;
    }

    const QList<RecurringOccurrenceRecord> history = repository->recurringHistory(id);
    ASSERT_EQ(history.size(), 100);
    EXPECT_EQ(history.front().dueAt, dues.back());
    EXPECT_EQ(history.back().dueAt, dues[1]);
    for (const RecurringOccurrenceRecord& record : history) {
        EXPECT_EQ(record.status, RecurringOccurrenceStatus::skipped);
    }
}

TEST_F(RecurringOccurrencesTest, HistoryDoesNotMixTemplatesWhoseIdsLookAlike) {
    // "_" and "%" are wildcards to LIKE, and an id may contain "|".
    const QStringList ids = {QStringLiteral("a_b"), QStringLiteral("axb"), QStringLiteral("a%"),
                             QStringLiteral("a_b|c")};
    const UtcTime due = local(2025, 3, 10, 9, 0);
    for (const QString& templateId : ids) {
        FinanceRepository::RecurringTemplateFields f =
            fields(QStringLiteral("Rent"), expense(10), Frequency::monthly, due);
        f.id = templateId;
        repository->saveRecurringTemplate(f);
        repository->skipRecurring(templateId, due);
    }
    for (const QString& templateId : ids) {
        SCOPED_TRACE(templateId.toStdString());
        const QList<RecurringOccurrenceRecord> history = repository->recurringHistory(templateId);
        ASSERT_EQ(history.size(), 1);
        EXPECT_EQ(history[0].dueAt, due);
    }
}

}  // namespace
}  // namespace fenmor::testing
