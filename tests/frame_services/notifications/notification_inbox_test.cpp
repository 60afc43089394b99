// The inbox: its stored form, the serialized changes and the upcoming items.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/clock.h"
#include "database/app_database.h"
#include "database/settings_table.h"
#include "database/sql.h"
#include "frame_services/notifications/notification_inbox.h"
#include "repositories/finance_repository.h"
#include "support/event_loop.h"
#include "support/refused_setting_writes.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::utc;

// Drives the notification inbox over a real ledger in a temporary folder and compares its items
// with the JSON text kept under one settings key. Tests either change the list through the inbox
// and read the stored text back, or put text under the key first and let a new inbox load it.
// Items come from alerts that were shown and from plans synced by payload prefix. Writes finish on
// another thread, so a test that depends on what the file holds settles the event loop first,
// while the list in memory changes at once.
const QString& inboxKey = notification_keys::inbox;

LocalNotification alert(int id, const char* at, const char* payload = "home") {
    return {id, utc(at), QStringLiteral("Title %1").arg(id), QStringLiteral("Body"), QString::fromLatin1(payload)};
}

// The inbox holds a plain pointer to the repository, so it is declared after it and destroyed
// before it.
class NotificationInboxTest : public ::testing::Test {
protected:
    NotificationInboxTest() : clock(utc("2025-01-05T10:00:00.000Z")) {
        repository = std::make_unique<FinanceRepository>(AppDatabase::open(folder.path(), clock), clock);
        repository->initialize();
        inbox = std::make_unique<NotificationInbox>(repository.get());
    }
    std::optional<QString> stored() const { return repository->setting(inboxKey); }
    // Writes the setting past the inbox, which does not notice: an inbox that has loaded already
    // keeps its own list. Text stored here therefore counts only for an inbox that has not loaded
    // yet.
    void store(const QString& text) { writeSetting(repository->database(), inboxKey, text); }
    QStringList ids() const {
        QStringList out;
        for (const InboxNotification& item : inbox->items()) out << item.id;
        return out;
    }

    testing::TempFolder folder;
    FixedClock clock;
    std::unique_ptr<FinanceRepository> repository;
    std::unique_ptr<NotificationInbox> inbox;
};

TEST_F(NotificationInboxTest, TheStoredFormKeepsItsMemberOrder) {
    LocalNotification n = alert(42, "2025-01-05T10:00:00.000Z", "loan:l1");
    n.title = QStringLiteral("تذكير");
    // The item's id joins the source id and the alert's time in microseconds: 42 at 10:00 UTC on 5
    // January 2025 gives 42_1736071200000000. The same source at another time is thus another
    // item.
    inbox->recordShown(n);
    EXPECT_EQ(*stored(),
              "[{\"id\":\"42_1736071200000000\",\"sourceId\":42,\"title\":\"تذكير\",\"body\":\"Body\","
              "\"payload\":\"loan:l1\",\"at\":\"2025-01-05T10:00:00.000Z\",\"upcoming\":false,\"read\":false}]");
    // Microseconds appear only when they are not zero.
    inbox->recordShown({7, UtcTime::fromMicros(utc("2025-01-05T10:00:00.000Z").micros() + 123456), "t", "b", "home"});
    EXPECT_TRUE(stored()->contains("\"at\":\"2025-01-05T10:00:00.123456Z\""));
}

TEST_F(NotificationInboxTest, ItemsThatBreakTheRulesAreDroppedAtLoad) {
    store(QStringLiteral(
        "[{\"id\":\"1_0\",\"sourceId\":1,\"title\":\"a\",\"body\":\"b\",\"payload\":\"home\","
        "\"at\":\"2025-01-01T00:00:00.000Z\",\"upcoming\":1,\"read\":\"true\"},"
        "{\"id\":2,\"sourceId\":2,\"title\":\"a\",\"body\":\"b\",\"payload\":\"home\",\"at\":\"2025-01-01T00:00:00Z\"},"
        "{\"id\":\"3\",\"sourceId\":3.5,\"title\":\"a\",\"body\":\"b\",\"payload\":\"home\",\"at\":\"2025-01-01T00:00:00Z\"},"
        "{\"id\":\"4\",\"sourceId\":4,\"title\":\"a\",\"body\":\"b\",\"payload\":\"home\",\"at\":\"yesterday\"},"
        "{\"id\":\"5\",\"sourceId\":5,\"title\":\"a\",\"body\":\"b\",\"at\":\"2025-01-01T00:00:00Z\"},"
        "{\"id\":\"6\",\"sourceId\":6,\"title\":\"a\",\"body\":\"b\",\"payload\":\"home\","
        "\"at\":\"2025-01-01T00:00:00Z\",\"upcoming\":true,\"read\":true},"
        "\"not an object\"]"));
    QSignalSpy changed(inbox.get(), &NotificationInbox::changed);
    const auto items = inbox->load();
    EXPECT_EQ(changed.count(), 1);
    // Of the seven elements, the first and the sixth stay. The others fall for an id that is a
    // number, a fractional sourceId, an unreadable time, an absent payload and an element that is
    // no object; one bad element does not cost its neighbours.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, "1_0");
    // Only JSON true counts as true.
    EXPECT_FALSE(items[0].upcoming);
    EXPECT_FALSE(items[0].read);
    EXPECT_TRUE(items[1].upcoming && items[1].read);
    inbox->load();
    EXPECT_EQ(changed.count(), 1);  // loaded once
}

TEST_F(NotificationInboxTest, CorruptStoredTextLoadsAsAnEmptyInboxThatTheNextChangeOverwrites) {
    for (const char* text : {"{\"id\":\"1\"}", "not json", "42", "null"}) {
        SCOPED_TRACE(text);
        // An inbox reads its stored text once, so each round needs a new one, made before the text
        // is stored and loaded after it.
        inbox = std::make_unique<NotificationInbox>(repository.get());
        store(QString::fromLatin1(text));
        EXPECT_TRUE(inbox->load().empty());
        inbox->recordShown(alert(1, "2025-01-05T09:00:00.000Z"));
        EXPECT_TRUE(stored()->startsWith("[{\"id\":\"1_"));
        // In the file before the next round stores its text there.
        testing::settle();
    }
}

TEST_F(NotificationInboxTest, AShownAlertReplacesItsUpcomingTwinAtTheTop) {
    const UtcTime now = utc("2025-01-05T08:00:00.000Z");
    inbox->syncUpcoming(
        "loan:", {alert(5, "2025-01-05T09:00:00.000Z", "loan:a"), alert(6, "2025-01-07T09:00:00.000Z", "loan:b")}, now);
    // Upcoming items stand with the latest time first: the plan for 7 January comes before the one
    // for 5 January.
    EXPECT_EQ(ids(), QStringList({"upcoming_6", "upcoming_5"}));
    EXPECT_EQ(inbox->unreadCount(), 0);  // upcoming items are read

    // The twin is found by its source id: upcoming_5 goes, and the shown item takes an id with its
    // time, 09:00 UTC, and counts as unread.
    inbox->recordShown(alert(5, "2025-01-05T09:00:00.000Z", "loan:a"));
    EXPECT_EQ(ids(), QStringList({"5_1736067600000000", "upcoming_6"}));
    EXPECT_EQ(inbox->unreadCount(), 1);
    // The same alert shown again later is a second item.
    inbox->recordShown(alert(5, "2025-01-06T09:00:00.000Z", "loan:a"));
    EXPECT_EQ(ids(), QStringList({"5_1736154000000000", "5_1736067600000000", "upcoming_6"}));
}

TEST_F(NotificationInboxTest, SyncUpcomingWithdrawsOnlyFuturePlansOfItsPrefix) {
    const UtcTime now = utc("2025-01-05T08:00:00.000Z");
    // With now at 08:00, the plan for 07:00 the same day is not taken in, so only alert 1 becomes
    // an item.
    inbox->syncUpcoming(
        "loan:", {alert(1, "2025-01-06T09:00:00.000Z", "loan:a"), alert(2, "2025-01-05T07:00:00.000Z", "loan:b")}, now);
    // The second call passes no loan plans, yet upcoming_1 stays, because a sync only compares the
    // items whose payload starts with its own prefix.
    inbox->syncUpcoming("recurring:", {alert(3, "2025-01-08T09:00:00.000Z", "recurring:t:1")}, now);
    // Due now or earlier: not an upcoming item.
    EXPECT_EQ(ids(), QStringList({"upcoming_3", "upcoming_1"}));

    // Same plan again: nothing is written.
    const QString before = *stored();
    QSignalSpy changed(inbox.get(), &NotificationInbox::changed);
    inbox->syncUpcoming("loan:", {alert(1, "2025-01-06T09:00:00.000Z", "loan:a")}, now);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(*stored(), before);

    // A changed text replaces the item in place.
    LocalNotification changedText = alert(1, "2025-01-06T09:00:00.000Z", "loan:a");
    changedText.body = QStringLiteral("Now 50");
    inbox->syncUpcoming("loan:", {changedText}, now);
    // Index 1 is the loan's item, since upcoming_3 has the later time and stands first.
    EXPECT_EQ(inbox->items()[1].body, "Now 50");

    // An empty plan withdraws the prefix's items that are still in the future; alert 1 is due on 6
    // January, after the 5 January given as now.
    inbox->syncUpcoming("loan:", {}, now);
    EXPECT_EQ(ids(), QStringList({"upcoming_3"}));

    // An upcoming item whose time passed stays until its alert is shown.
    inbox->syncUpcoming("recurring:", {}, utc("2025-01-09T00:00:00.000Z"));
    EXPECT_EQ(ids(), QStringList({"upcoming_3"}));
}

TEST_F(NotificationInboxTest, TheListKeepsTheNewestHundred) {
    // Fills the list to exactly its limit with sources 1 to 100, each a second later than the one
    // before; source 500 then pushes out source 1.
    for (int i = 0; i < 100; ++i) inbox->recordShown({i + 1, UtcTime::fromSeconds(1736000000 + i), "t", "b", "home"});
    EXPECT_EQ(inbox->items().size(), 100u);
    inbox->recordShown({500, UtcTime::fromSeconds(1736100000), "t", "b", "home"});
    const auto items = inbox->items();
    ASSERT_EQ(items.size(), 100u);
    EXPECT_EQ(items.front().sourceId, 500);
    EXPECT_EQ(items.back().sourceId, 2);  // the oldest fell out
    NotificationInbox reread(repository.get());
    EXPECT_EQ(reread.load().size(), 100u);
}

TEST_F(NotificationInboxTest, APlanLongerThanTheListIsWrittenOnceNotOnEveryRefresh) {
    const UtcTime now = utc("2025-01-05T08:00:00.000Z");
    std::vector<LocalNotification> planned;
    for (int i = 0; i < 150; ++i) {
        planned.push_back({i + 1, UtcTime::fromSeconds(1736200000 + i), "t", "b", "loan:x"});
    }
    inbox->syncUpcoming("loan:", planned, now);
    ASSERT_EQ(inbox->items().size(), 100u);
    const QString before = *stored();
    QSignalSpy changed(inbox.get(), &NotificationInbox::changed);
    // The plan has 150 entries and the list holds 100. Comparing the untrimmed plan with the
    // trimmed list would find a difference each time and write again, so the comparison has to be
    // made after the cut.
    inbox->syncUpcoming("loan:", planned, now);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(*stored(), before);
}

TEST_F(NotificationInboxTest, MarkingRead) {
    inbox->recordShown(alert(1, "2025-01-05T09:00:00.000Z", "wallet:w"));
    inbox->recordShown(alert(2, "2025-01-05T09:30:00.000Z", "budget:b"));
    inbox->syncUpcoming("loan:", {alert(3, "2025-01-09T09:00:00.000Z", "loan:a")}, utc("2025-01-05T10:00:00.000Z"));
    EXPECT_EQ(inbox->unreadCount(), 2);

    QSignalSpy changed(inbox.get(), &NotificationInbox::changed);
    inbox->markRead("missing");
    EXPECT_EQ(changed.count(), 0);
    // The id is that of alert 2 at 09:30 UTC. Of the two unread items one is left; the upcoming
    // item was not counted to begin with.
    inbox->markRead("2_1736069400000000");
    EXPECT_EQ(inbox->unreadCount(), 1);

    // A tap on a payload whose upcoming item comes first makes that item shown and read.
    inbox->markTappedPayload("loan:a");
    EXPECT_FALSE(inbox->items()[0].upcoming);
    EXPECT_TRUE(inbox->items()[0].read);
    inbox->markTappedPayload("nothing");
    // Two signals so far, from the known id and the matching tap; the unknown id and the unknown
    // payload raised none. The two markAllRead() calls below bring the count to four.
    EXPECT_EQ(changed.count(), 2);

    inbox->markAllRead();
    EXPECT_EQ(inbox->unreadCount(), 0);
    inbox->markAllRead();  // counts as a change even when nothing was unread
    EXPECT_EQ(changed.count(), 4);
}

// The write is made on the writer thread: one that fails there leaves the
// file as it was, and the list is read again from it; the next change goes on.
TEST_F(NotificationInboxTest, AFailedWriteKeepsTheListAndTheNextChangeGoesOn) {
    inbox->recordShown(alert(1, "2025-01-05T09:00:00.000Z"));
    // The first alert has to be in the file before writes are refused; otherwise its own queued
    // write would be refused as well and the reread list would be empty.
    testing::settle();
    QSignalSpy failed(inbox.get(), &NotificationInbox::writeFailed);
    {
        const testing::RefusedSettingWrites refused(repository->database());
        EXPECT_NO_THROW(inbox->recordShown(alert(2, "2025-01-05T09:30:00.000Z")));
        testing::settle();
    }
    EXPECT_EQ(failed.count(), 1);
    // Alert 2 was in memory until its write failed; the list was then read again from the file,
    // which holds alert 1 alone.
    EXPECT_EQ(inbox->items().size(), 1u);
    inbox->recordShown(alert(3, "2025-01-05T09:45:00.000Z"));
    EXPECT_EQ(inbox->items().size(), 2u);
    testing::settle();
    NotificationInbox reread(repository.get());
    EXPECT_EQ(reread.load().size(), 2u);
}

TEST_F(NotificationInboxTest, WritesRaiseNoChangeSignal) {
    // The revision counts the repository's change signals. Inbox writes must leave it alone, or
    // showing an alert would make the pages read the ledger again.
    const int revision = repository->revision();
    inbox->recordShown(alert(1, "2025-01-05T09:00:00.000Z"));
    inbox->markAllRead();
    EXPECT_EQ(repository->revision(), revision);
}

}  // namespace
}  // namespace fenmor
