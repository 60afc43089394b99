// The notification service: its start, the refresh and its passes over a small
// ledger on a fixed clock in Cairo's zone, the tap path and the switches.

#include <gtest/gtest.h>

#include <QDir>
#include <QThreadPool>
#include <QTimeZone>
#include <algorithm>
#include <map>
#include <set>

#include "database/sql.h"
#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "frame_services/notifications/notification_service.h"
#include "frame_services/sync/sync_controller.h"
#include "support/entries_fixture.h"
#include "support/event_loop.h"
#include "support/held_write_lock.h"
#include "support/in_memory_secure_store.h"
#include "support/ledger_rows.h"
#include "support/manual_time.h"
#include "support/recording_notification_gateway.h"
#include "support/shown_text.h"
#include "sync/sync_service.h"

namespace fenmor::testing {
namespace {

// Runs the notification service over a temporary ledger with a settable clock, a manual timer
// source and a gateway that records what it is asked to show. A test writes settings and entries,
// moves the clock and starts a refresh; the service compares the ledger with its stored markers
// and snapshots, shows what is due and files later reminders in its inbox. Direct refreshes finish
// before they return, while background ones read on a worker and run their passes when the event
// loop turns. The service does nothing before its initialize, and the calendar's zone is shared by
// the process, so TearDown puts it back.
class NotificationServiceTest : public EntriesFixture {
public:
    void SetUp() override {
        LocalCalendar::setZone(QTimeZone("Africa/Cairo"));
        EntriesFixture::SetUp();
        auto recording = std::make_unique<RecordingNotificationGateway>();
        // The service takes ownership of the gateway, so this plain pointer is good only while the
        // service lives. A test that replaces the service must replace the pointer too.
        gateway = recording.get();
        service = std::make_unique<NotificationService>(repository.get(), nullptr, std::move(recording));
    }
    void TearDown() override {
        // The service holds a pointer to the repository, so it is disposed and destroyed here,
        // while the fixture's repository still exists.
        service->dispose();
        service.reset();
        LocalCalendar::resetZone();
    }
    void enable() { repository->setSetting(notification_keys::enabled, QStringLiteral("true")); }
    void at(int year, int month, int day, int hour, int minute = 0) {
        clock.set(local(year, month, day, hour, minute));
    }
    // Runs a refresh in the direct form and returns the ids it showed, in order. Alerts from
    // earlier calls are left out by the remembered count, so an empty result means that this
    // refresh showed nothing new. It shows nothing on a service that was not started.
    std::vector<int> refresh() {
        const std::size_t before = gateway->shown.size();
        service->refreshDebtReminders();
        std::vector<int> ids;
        for (std::size_t i = before; i < gateway->shown.size(); ++i) ids.push_back(gateway->shown[i].id);
        return ids;
    }
    // A loan of 500 from Amal due at noon on the local day given.
    QString loanDue(int year, int month, int day, FinancialRole role = FinancialRole::borrow) {
        // Amounts are in minor units, so 500 reads as 5.00 EGP in the alert texts. The entry is
        // dated 1 March 2025 at 10:00, before the earliest due time used here, noon on that same
        // day.
        EntryDraft d = role == FinancialRole::borrow ? borrow(500, amal) : lend(500, amal);
        d.dueAt = local(year, month, day, 12);
        d.occurredAt = local(2025, 3, 1, 10);
        return save(d);
    }

    // A groceries budget of 1000 with 900 spent, at 10:00 on 10 May, and the
    // recurring pass (second of a cycle, before the budget pass) unable to
    // read its table until mendRecurringPass(): each cycle fails before the
    // budget's 80% alert. Returns the budget.
    QString budgetBehindABrokenPass() {
        enable();
        const QString groceries = category(QStringLiteral("category.groceries"));
        const QString budget = repository->saveBudget(1000, groceries, local(2025, 5, 1, 0));
        // 900 of 1000 is 90%, past the 80% alert and short of the 100% one, so a cycle that
        // reaches the budget pass shows exactly one alert.
        EntryDraft d = expense(900);
        d.categoryId = groceries;
        d.occurredAt = local(2025, 5, 9, 12);
        save(d);
        at(2025, 5, 10, 10);
        breakRecurringPass();
        return budget;
    }
    // Renaming the table makes each read of it fail while its rows stay as they are, so renaming
    // it back restores the pass in full.
    void breakRecurringPass() { sql::exec(db(), "ALTER TABLE recurring_templates RENAME TO recurring_away"); }
    void mendRecurringPass() { sql::exec(db(), "ALTER TABLE recurring_away RENAME TO recurring_templates"); }

    ManualTime time;
    RecordingNotificationGateway* gateway = nullptr;
    std::unique_ptr<NotificationService> service;
};

TEST_F(NotificationServiceTest, NothingRunsBeforeTheStartAndAFailedStartCanBeRetried) {
    enable();
    service->refreshDebtReminders();
    // Notifications are enabled, so it is the missing start alone that makes the refresh do
    // nothing.
    EXPECT_EQ(gateway->initializeCalls, 0);
    gateway->failInitialize = true;
    EXPECT_ANY_THROW(service->initialize());
    EXPECT_FALSE(service->isInitialized());
    gateway->failInitialize = false;
    service->initialize();
    EXPECT_TRUE(service->isInitialized());
    service->initialize();
    // Two calls: the one that failed and the retry. The third initialize() finds the service
    // started and does not reach the gateway.
    EXPECT_EQ(gateway->initializeCalls, 2);
}

TEST_F(NotificationServiceTest, ATapPublishesOnlyPayloadsTheFrameCanRoute) {
    service->initialize();
    const std::pair<const char*, bool> cases[] = {
        {"recurring:t1:1736064000000", true}, {"home", true}, {"conflicts", true}, {"settings", false}, {"", false}};
    for (const auto& [payload, published] : cases) {
        // Cleared for each case, since a payload left over from the round before would make a
        // refused one look published.
        service->setTappedPayload(std::nullopt);
        gateway->tap(QString::fromLatin1(payload));
        EXPECT_EQ(service->tappedPayload().has_value(), published) << payload;
    }
}

TEST_F(NotificationServiceTest, SwitchingOnAsksForPermissionFirst) {
    gateway->grantPermission = false;
    // A refusal leaves the service started but the setting unwritten, so a later attempt can ask
    // again without a new start.
    EXPECT_FALSE(service->enableNotifications());
    EXPECT_TRUE(service->isInitialized());
    EXPECT_EQ(repository->setting(notification_keys::enabled), std::nullopt);
    gateway->grantPermission = true;
    EXPECT_TRUE(service->enableNotifications());
    EXPECT_EQ(repository->setting(notification_keys::enabled), QStringLiteral("true"));
    // Called without arguments, this writes the text "false" rather than removing the setting, so
    // switched off and never switched on stay distinct in the ledger.
    service->setEnabled();
    EXPECT_EQ(repository->setting(notification_keys::enabled), QStringLiteral("false"));
}

TEST_F(NotificationServiceTest, LeadDaysReadStrictly) {
    // clang-format off
    const std::pair<std::optional<QString>, std::optional<int>> cases[] = {
        {std::nullopt, std::nullopt}, {QStringLiteral("none"), std::nullopt}, {QStringLiteral("366"), std::nullopt},
        {QStringLiteral("-1"), std::nullopt}, {QStringLiteral("abc"), std::nullopt}, {QStringLiteral(" 3"), std::nullopt},
        {QStringLiteral("0"), 0}, {QStringLiteral("365"), 365}, {QStringLiteral("+3"), 3},
    };
    // clang-format on
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(reminderLeadDays(text), expected) << text.value_or("-").toStdString();
}

TEST_F(NotificationServiceTest, ALoanReminderComesAtNineOnTheLeadDayOnce) {
    enable();
    const QString loan = loanDue(2025, 5, 10);
    // Due at noon on 10 May with three days of lead: the reminder belongs to 09:00 on 7 May. The
    // hour of the due time plays no part.
    repository->setSetting(loanReminderKey(loan), QStringLiteral("3"));
    at(2025, 5, 7, 8, 59);
    service->initialize();
    EXPECT_TRUE(gateway->shown.empty());
    // Planned for later: an upcoming item in the inbox.
    ASSERT_EQ(service->inbox()->items().size(), 1u);
    const InboxNotification upcoming = service->inbox()->items()[0];
    EXPECT_TRUE(upcoming.upcoming);
    EXPECT_EQ(upcoming.at, local(2025, 5, 7, 9));
    EXPECT_EQ(upcoming.payload, "loan:" + loan);
    EXPECT_EQ(upcoming.title, "Debt due reminder");
    EXPECT_EQ(upcoming.body, shownText("[[5.00 EGP]] owed to {{Amal}} is due on [[2025-05-10]]."));

    at(2025, 5, 7, 9);
    EXPECT_EQ(refresh(), std::vector<int>{debtNotificationId(loan)});
    // The first refresh left a marker for this reminder, so a second one at the same minute finds
    // it done.
    EXPECT_TRUE(refresh().empty());
    // Still one item: the shown alert took the place of the upcoming one, and it is unread where
    // upcoming items count as read.
    EXPECT_EQ(service->inbox()->items().size(), 1u);
    EXPECT_FALSE(service->inbox()->items()[0].upcoming);
    EXPECT_EQ(service->inbox()->unreadCount(), 1);
}

// Another connection holds the write lock (device sync's apply): the passes
// go on without waiting for it, their markers queue, and a pass before they
// land does not show again what they marked.
TEST_F(NotificationServiceTest, APassWhileItsMarkersWaitForTheLockShowsNothingTwice) {
    enable();
    const QString loan = loanDue(2025, 5, 10);
    repository->setSetting(loanReminderKey(loan), QStringLiteral("3"));
    at(2025, 5, 7, 8, 59);
    service->initialize();
    at(2025, 5, 7, 9);
    // The marker's key joins the alert's id with the instant it was due, so the same loan with
    // another reminder time would have a marker of its own.
    const QString marker = notification_keys::shown(debtNotificationId(loan), local(2025, 5, 7, 9).millis());
    HeldWriteLock lock(repository->documentsDir());
    // Reads over the connection that holds the lock, which sees what is in the file. A write still
    // waiting in the repository's queue is not visible here, though the service already counts it.
    const auto stored = [&](const QString& key) {
        return sql::scalarText(lock.connection(), "SELECT value FROM settings WHERE key = ?", key);
    };

    EXPECT_EQ(refresh(), std::vector<int>{debtNotificationId(loan)});
    EXPECT_GT(repository->queuedWrites(), 0) << "the pass did not wait for the lock";
    EXPECT_EQ(stored(marker), std::nullopt);
    EXPECT_TRUE(refresh().empty()) << "the queued marker counts";
    ASSERT_EQ(service->inbox()->items().size(), 1u);
    EXPECT_FALSE(service->inbox()->items()[0].upcoming);

    lock.end();
    // The queue empties only after the lock has ended and the event loop has turned, so the marker
    // is looked for after this wait.
    ASSERT_TRUE(waitUntil([&] { return repository->queuedWrites() == 0; }));
    EXPECT_EQ(stored(marker), QStringLiteral("true"));
    EXPECT_TRUE(refresh().empty());
    // The inbox in the file is the one shown: a later start reads it.
    NotificationInbox reread(repository.get());
    ASSERT_EQ(reread.load().size(), 1u);
    EXPECT_FALSE(reread.load()[0].upcoming);
}

TEST_F(NotificationServiceTest, LoanRemindersThatNeverCome) {
    enable();
    struct Case {
        const char* name;
        std::optional<QString> lead;
        bool repaid;
    };
    const Case cases[] = {{"no lead", std::nullopt, false},
                          {"none", QStringLiteral("none"), false},
                          {"out of range", QStringLiteral("366"), false},
                          {"settled", QStringLiteral("0"), true}};
    // The loans pile up from round to round, and the start comes after the loop, so one cycle
    // meets them together; a single alert from any of them would fail the test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString loan = loanDue(2025, 5, 10);
        // Without a lead nothing is written, which is a different case from the stored text
        // "none".
        if (c.lead) repository->setSetting(loanReminderKey(loan), *c.lead);
        // This loan has lead 0 and is due on the day the clock is set to, so it would be shown at
        // 10:00 if the repayment had not settled it.
        if (c.repaid) save(borrowRepayment(500, amal, loan));
    }
    // More than 30 days late: never shown.
    const QString old = loanDue(2025, 3, 1);
    // The reminder was due on 1 March and the clock is set to 10 May, 70 days later, well past the
    // 30.
    repository->setSetting(loanReminderKey(old), QStringLiteral("0"));
    at(2025, 5, 10, 10);
    service->initialize();
    EXPECT_TRUE(gateway->shown.empty());
    EXPECT_TRUE(service->inbox()->items().empty());
}

TEST_F(NotificationServiceTest, RemindersStayAtNineAcrossCairosClockChanges) {
    enable();
    // Cairo moved its clocks forward at midnight into 25 April 2025 and back at
    // midnight into 31 October 2025.
    const std::pair<int, int> dueDays[] = {{4, 27}, {11, 2}};
    for (const auto& [month, day] : dueDays) {
        const QString loan = loanDue(2025, month, day);
        repository->setSetting(loanReminderKey(loan), QStringLiteral("5"));
    }
    at(2025, 4, 1, 10);
    service->initialize();
    const auto items = service->inbox()->items();
    ASSERT_EQ(items.size(), 2u);
    // The later time stands first in the inbox, so the October reminder comes before the April
    // one.
    EXPECT_EQ(items[0].at, local(2025, 10, 28, 9));
    EXPECT_EQ(items[1].at, local(2025, 4, 22, 9));
    EXPECT_EQ(LocalCalendar::toLocal(items[0].at).hour, 9);
    EXPECT_EQ(LocalCalendar::toLocal(items[1].at).hour, 9);
}

TEST_F(NotificationServiceTest, RecurringRemindersTheDayBeforeAndOnTheDay) {
    enable();
    FinanceRepository::RecurringTemplateFields fields;
    fields.name = QStringLiteral("Rent");
    fields.draft = expense(1000);
    // Half past midnight on 10 May in Cairo is still 9 May in UTC. Both reminders come out a day
    // early if the day is taken from the UTC date instead of the local one.
    fields.nextDue = local(2025, 5, 10, 0, 30);
    const QString rent = repository->saveRecurringTemplate(fields);
    at(2025, 5, 8, 10);
    service->initialize();
    auto items = service->inbox()->items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].sourceId, recurringDueNotificationId(rent));
    EXPECT_EQ(items[0].at, local(2025, 5, 10, 9));
    EXPECT_EQ(items[0].body, shownText("Review and post {{Rent}} in Fenmor."));
    EXPECT_EQ(items[1].sourceId, recurringTomorrowNotificationId(rent));
    EXPECT_EQ(items[1].at, local(2025, 5, 9, 9));
    // The payload carries the template's due instant, 00:30 on 10 May, and not the reminder's own
    // time, so a tap can tell which occurrence was meant.
    EXPECT_EQ(items[1].payload, "recurring:" + rent + ":" + QString::number(local(2025, 5, 10, 0, 30).millis()));

    at(2025, 5, 9, 9);
    // At 09:00 on 9 May the day-before reminder is due and the one for 10 May is still a day off,
    // so one id comes back.
    EXPECT_EQ(refresh(), std::vector<int>{recurringTomorrowNotificationId(rent)});
    // Turns off recurring reminders alone. The next refresh then plans none, which withdraws the
    // future item but keeps the one that was already shown.
    repository->setSetting(notification_keys::recurring, QStringLiteral("false"));
    refresh();
    items = service->inbox()->items();
    ASSERT_EQ(items.size(), 1u);  // the future item left, the shown one stayed
    EXPECT_FALSE(items[0].upcoming);
}

TEST_F(NotificationServiceTest, BudgetAlertsAtEightyAndAHundredPercentOncePerPeriod) {
    enable();
    const QString groceries = category(QStringLiteral("category.groceries"));
    const QString budget = repository->saveBudget(1000, groceries, local(2025, 5, 1, 0));
    at(2025, 5, 10, 10);
    service->initialize();
    // clang-format off
    const std::pair<qint64, std::vector<int>> steps[] = {
        {799, {}},
        {1, {budgetNotificationId(budget, 80)}},
        {0, {}},
        {200, {budgetNotificationId(budget, 100)}},
        {5, {}},
    };
    // clang-format on
    for (const auto& [spend, expected] : steps) {
        if (spend > 0) {
            EntryDraft d = expense(spend);
            d.categoryId = groceries;
            d.occurredAt = local(2025, 5, 9, 12);
            save(d);
        }
        // A refresh can return several ids, so the whole list is compared; at 1000 this also
        // checks that the 80% alert does not come back with the 100% one.
        EXPECT_EQ(refresh(), expected) << spend;
    }
    EXPECT_EQ(gateway->shown.back().body, shownText("{{Groceries}} has reached [[100]]% of its budget."));
    EXPECT_EQ(gateway->shown.back().payload, "budget:" + budget);
}

// The cycle reads every loan, template and budget in one pass: a row the
// readers cannot read (stored by an older build, or another program) is
// left out, and every other reminder and alert still comes.
TEST_F(NotificationServiceTest, ARowThatCannotBeReadLeavesEveryOtherReminderAndAlertStanding) {
    enable();
    const QString loan = loanDue(2025, 5, 10);
    const QString damagedLoan = loanDue(2025, 5, 10);
    repository->setSetting(loanReminderKey(loan), QStringLiteral("3"));
    repository->setSetting(loanReminderKey(damagedLoan), QStringLiteral("3"));
    FinanceRepository::RecurringTemplateFields fields;
    fields.name = QStringLiteral("Rent");
    fields.draft = expense(1000);
    fields.nextDue = local(2025, 5, 10, 0, 30);
    const QString rent = repository->saveRecurringTemplate(fields);
    fields.name = QStringLiteral("Gym");
    const QString gym = repository->saveRecurringTemplate(fields);
    const QString groceries = category(QStringLiteral("category.groceries"));
    const QString budget = repository->saveBudget(1000, groceries, local(2025, 5, 1, 0));
    // Both budgets watch the same category from the same day and so have the same spending. The
    // unreadable start is then the one thing that can keep the second from alerting.
    const QString damagedBudget = repository->saveBudget(1000, groceries, local(2025, 5, 1, 0));
    EntryDraft spent = expense(800);
    spent.categoryId = groceries;
    spent.occurredAt = local(2025, 5, 6, 12);
    save(spent);
    AppDatabase& db = repository->database();
    // The broken dates are written by SQL straight into the rows. Each of the three tables gets
    // one unreadable row beside a good one, so each reader has something to leave out and
    // something to keep.
    sql::exec(db, "UPDATE loans SET due_at = 'never' WHERE id = ?", damagedLoan);
    sql::exec(db, "UPDATE recurring_templates SET next_due = 'whenever' WHERE id = ?", gym);
    sql::exec(db, "UPDATE budgets SET starts_at = 'later' WHERE id = ?", damagedBudget);

    at(2025, 5, 7, 8, 59);
    service->initialize();
    at(2025, 5, 7, 9);
    refresh();
    std::set<int> shown;
    // Collects the alerts of both cycles, since they fall due at different times: the budget
    // stands at 80% from the start, while the loan's reminder comes at 09:00.
    for (const auto& notification : gateway->shown) shown.insert(notification.id);
    EXPECT_TRUE(shown.contains(debtNotificationId(loan)));
    EXPECT_TRUE(shown.contains(budgetNotificationId(budget, 80)));
    EXPECT_FALSE(shown.contains(debtNotificationId(damagedLoan)));
    EXPECT_FALSE(shown.contains(budgetNotificationId(damagedBudget, 80)));
    std::set<int> planned;
    for (const InboxNotification& item : service->inbox()->items()) planned.insert(item.sourceId);
    // Rent falls due on 10 May, so on 7 May its day-before reminder is still to come and is looked
    // for in the inbox rather than among the shown alerts.
    EXPECT_TRUE(planned.contains(recurringTomorrowNotificationId(rent)));
    EXPECT_FALSE(planned.contains(recurringTomorrowNotificationId(gym)));
}

TEST_F(NotificationServiceTest, BalanceAlertsCompareWithTheLastSnapshot) {
    const QString wallet = addWallet(QStringLiteral("Pocket"));
    at(2025, 5, 10, 10);
    EntryDraft fill = income(100);
    fill.walletId = wallet;
    fill.occurredAt = local(2025, 5, 10, 9);
    save(fill);
    enable();
    service->initialize();  // the first snapshot alerts nothing
    EXPECT_TRUE(gateway->shown.empty());
    EntryDraft spend = expense(100);
    spend.walletId = wallet;
    spend.occurredAt = local(2025, 5, 10, 9, 30);
    save(spend);
    // The snapshot from the start holds 100 for this wallet and the balance is now 0; the alert is
    // for the crossing, not for being at zero.
    EXPECT_EQ(refresh(), std::vector<int>{walletDepletedNotificationId(wallet)});
    EXPECT_EQ(gateway->shown.back().body, shownText("{{Pocket}} has reached zero or below."));
    // The refresh stored a new snapshot with the wallet at 0, so there is no longer a change to
    // report.
    EXPECT_TRUE(refresh().empty());

    // A new loan is an increase of the whole amount; repaying it fully is its own alert.
    const QString loan = loanDue(2025, 6, 1);
    EXPECT_EQ(refresh(), std::vector<int>{debtIncreasedNotificationId(loan)});
    // Repaid from the bank, which was at zero already: only the loan alerts.
    EntryDraft repay = borrowRepayment(500, amal, loan);
    repay.walletId = bank;
    save(repay);
    EXPECT_EQ(refresh(), std::vector<int>{loanRepaidNotificationId(loan)});
}

TEST_F(NotificationServiceTest, TheBalanceSnapshotHoldsEveryBalanceInOrder) {
    // An id JSON must escape: a wallet nothing refers to yet can take one.
    const QString odd = QStringLiteral("pocket \"1\" \\ \n");
    // addWallet() returns the id it made, and the update swaps it for one with quotes, a backslash
    // and a line break, characters that a JSON key must carry escaped.
    sql::exec(db(), "UPDATE wallets SET id = ? WHERE id = ?", odd, addWallet(QStringLiteral("Pocket")));
    at(2025, 5, 10, 10);
    save(income(900));
    const QString repaid = loanDue(2025, 6, 1);
    save(borrowRepayment(500, amal, repaid));
    const QString partly = loanDue(2025, 6, 2, FinancialRole::lend);
    save(lendRepayment(120, amal, partly));
    // Saves a repayment of 80 and deletes it at once. A snapshot that treats the deleted entry
    // differently from loans() would hold another figure for this loan.
    repository->deleteEntry(save(lendRepayment(80, amal, partly)));
    loanDue(2025, 6, 3);
    enable();
    service->initialize();

    // What the full reads give, written by the JSON library.
    Json expected = Json::object();
    for (const WalletBalance& wallet : repository->walletBalances()) {
        expected[toStd(QStringLiteral("wallet:") + wallet.wallet.id)] = wallet.balance;
    }
    for (const OwnerBalance& owner : repository->ownerBalances()) {
        // Purposes are owners too but have no entry in the snapshot; adding them here would make
        // the texts differ.
        if (owner.owner.kind == OwnerKind::person)
            expected[toStd(QStringLiteral("person:") + owner.owner.id)] = owner.balance;
    }
    for (const LoanRecord& loan : repository->loans())
        expected[toStd(QStringLiteral("loan:") + loan.id)] = loan.outstanding;
    expected["personal_available"] = repository->dashboard(clock.now()).personal;
    ASSERT_TRUE(expected.contains(toStd(QStringLiteral("wallet:") + odd)));
    EXPECT_EQ(repository->setting(notification_keys::balanceSnapshot), jsonText(expected));
}

TEST_F(NotificationServiceTest, TheStoredSnapshotReadsOnlyTopLevelWholeNumbers) {
    at(2025, 5, 10, 10);
    const QString loan = loanDue(2025, 6, 1);  // 500 outstanding
    enable();
    service->initialize();
    // The key keeps its JSON quotes, so the cases below can drop it into an object as it is; arg()
    // fills each %1, also where a case names the key twice.
    const QString key = QStringLiteral("\"loan:") + loan + QStringLiteral("\"");
    struct Case {
        const char* name;
        QString stored;
        bool increase;  // whether the loan reads as grown since the snapshot
    };
    // The loan stands at 500. A stored 500 means no change and 499 means growth; a figure that
    // cannot be read counts as absent, and a loan without an earlier figure alerts as an increase
    // of its whole amount. That is why the malformed cases expect an alert.
    const Case cases[] = {
        {"the same figure", QStringLiteral("{%1:500}").arg(key), false},
        {"a lower figure", QStringLiteral("{%1:499}").arg(key), true},
        {"a key given twice keeps its last value", QStringLiteral("{%1:1,%1:500}").arg(key), false},
        {"a last value that is no figure", QStringLiteral("{%1:500,%1:\"500\"}").arg(key), true},
        {"a fraction", QStringLiteral("{%1:500.0}").arg(key), true},
        {"inside a nested object", QStringLiteral("{\"x\":{%1:500}}").arg(key), true},
        {"inside an array", QStringLiteral("[{%1:500}]").arg(key), true},
        {"text after the object", QStringLiteral("{%1:500} x").arg(key), true},
        {"no JSON at all", QStringLiteral("snapshot"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The snapshot the last round's pass stored is in the file first.
        testing::settle();
        // Each refresh stores a fresh snapshot of its own, so the text under test has to be put in
        // again before each round.
        repository->setSetting(notification_keys::balanceSnapshot, c.stored);
        const std::vector<int> shown = refresh();
        // Other alerts may come in the same refresh, as the stored text lacks the other balances,
        // so only this loan's id is counted.
        const bool increase = std::count(shown.begin(), shown.end(), debtIncreasedNotificationId(loan)) == 1;
        EXPECT_EQ(increase, c.increase);
    }
}

TEST_F(NotificationServiceTest, RatingTable) {
    // Against an average of 100, up to 80% is excellent, up to 120% moderate, and anything above
    // that high; both limits belong to the lower rating.
    const std::pair<qint64, SpendingRating> cases[] = {{0, SpendingRating::excellent},
                                                       {80, SpendingRating::excellent},
                                                       {81, SpendingRating::moderate},
                                                       {120, SpendingRating::moderate},
                                                       {121, SpendingRating::high}};
    for (const auto& [current, rating] : cases) EXPECT_EQ(rateSpending(current, {100, 100, 100}), rating) << current;
    // The history must be exactly three totals, none of them negative; two values, or a -2 among
    // three, are refused with an error instead of being averaged.
    EXPECT_THROW(rateSpending(1, {1, 2}), ArgumentError);
    EXPECT_THROW(rateSpending(1, {1, -2, 3}), ArgumentError);
}

TEST_F(NotificationServiceTest, PeriodStartsAreLocalMidnights) {
    // Friday 25 April 2025 began at 01:00 in Cairo: the clocks jumped from 00:00.
    const UtcTime fridayNoon = local(2025, 4, 25, 12);
    // 22:00 UTC on 24 April is the moment of the jump, midnight by the old offset of two hours and
    // 01:00 by the new one of three. The day starts there, since 00:00 does not exist on that
    // date.
    EXPECT_EQ(NotificationService::spendingPeriodStart(SpendingPeriod::day, fridayNoon, 1),
              utc("2025-04-24T22:00:00.000Z"));
    // Week from Saturday (6); on Monday 28 April it began two days before.
    EXPECT_EQ(NotificationService::spendingPeriodStart(SpendingPeriod::week, local(2025, 4, 28, 12), 6),
              local(2025, 4, 26, 0));
    // Default Monday on a Sunday: six days before, across the clock change.
    EXPECT_EQ(NotificationService::spendingPeriodStart(SpendingPeriod::week, local(2025, 4, 27, 12), 1),
              local(2025, 4, 21, 0));
    // Month steps must carry the year in both directions: January 2025 goes back to December 2024,
    // and December 2025 goes on to January 2026.
    EXPECT_EQ(NotificationService::previousSpendingPeriod(SpendingPeriod::month, local(2025, 1, 1, 0)),
              local(2024, 12, 1, 0));
    EXPECT_EQ(NotificationService::nextSpendingPeriod(SpendingPeriod::month, local(2025, 12, 1, 0)),
              local(2026, 1, 1, 0));
}

TEST_F(NotificationServiceTest, TheMidnightTimerFiresAtOneMinutePastMidnightLocal) {
    at(2025, 4, 24, 23, 0);
    service->initialize();
    // The night the clocks jump: 00:01 on 25 April is 01:01 wall time after the gap,
    // which is still exactly one hour and one minute of real time away.
    ASSERT_TRUE(service->midnightTimerDue().has_value());
    // Asking the calendar for 00:01 on a day that lacks that time gives the instant one minute
    // after the gap, and the timer has to agree with it.
    EXPECT_EQ(*service->midnightTimerDue(), LocalCalendar::at(QDate(2025, 4, 25), 0, 1));
    // The clock and the timers are moved apart from each other. The clock has to stand at the due
    // time first, or the refresh run by the timer would still see 24 April and arm for the same
    // night again.
    clock.set(*service->midnightTimerDue());
    // From 23:00 to the due instant is 61 minutes, 3,660,000 ms. Advancing by exactly that shows
    // that the timer was not set an hour too long for the missing hour.
    time.advance(std::chrono::milliseconds(service->midnightTimerDue()->millis() - local(2025, 4, 24, 23).millis()));
    // The refresh it started armed the timer for the next night.
    EXPECT_EQ(*service->midnightTimerDue(), local(2025, 4, 26, 0, 1));
}

TEST_F(NotificationServiceTest, DailyReviewAndCap) {
    enable();
    // Three earlier days of 100 each, then 150 on 4 January.
    for (int day = 1; day <= 3; ++day) {
        EntryDraft d = expense(100);
        d.occurredAt = local(2025, 1, day, 12);
        save(d);
    }
    EntryDraft d = expense(150);
    d.occurredAt = local(2025, 1, 4, 12);
    save(d);
    repository->setSetting(notification_keys::dailySpendingCap, QStringLiteral("5000"));
    at(2025, 1, 5, 8);
    service->initialize();
    ASSERT_FALSE(gateway->shown.empty());
    // The review is the first alert shown at the start. 150 against an average of 100 is 150%,
    // over the 120% limit, hence "high".
    const LocalNotification review = gateway->shown.front();
    EXPECT_EQ(review.id, spendingReviewNotificationId(SpendingPeriod::day));
    EXPECT_EQ(review.title, "Daily spending: high");
    EXPECT_EQ(review.body,
              shownText("You spent [[1.50 EGP]]; the average of the previous three periods was [[1.00 EGP]]."));
    // The alert carries the end of the reviewed day, not the 08:00 at which the refresh found it.
    EXPECT_EQ(review.at, local(2025, 1, 4, 23, 59));
    // What is remembered is the local start of the reviewed day, so the next refresh on 5 January
    // sees that 4 January is done.
    EXPECT_EQ(repository->setting(QStringLiteral("notification_spending_review_day")), "2025-01-04T00:00:00.000");
    EXPECT_TRUE(refresh().empty());

    // The cap is 5000: 4999 stays one below it and shows nothing, and the single unit that follows
    // reaches it exactly and alerts. The 150 of the day before is not part of the sum.
    EntryDraft big = expense(4999);
    big.occurredAt = local(2025, 1, 5, 7);
    save(big);
    EXPECT_TRUE(refresh().empty());
    EntryDraft one = expense(1);
    one.occurredAt = local(2025, 1, 5, 7, 30);
    save(one);
    EXPECT_EQ(refresh(), std::vector<int>{dailyCapNotificationId});
    // The cap's marker is the day without padding, "2025-1-5", unlike the review's key. It is
    // compared as text, so writing the month as "01" would let the same day alert again.
    EXPECT_EQ(repository->setting(notification_keys::spendingCapLast), "2025-1-5");
    EXPECT_TRUE(refresh().empty());
}

TEST_F(NotificationServiceTest, SyncFailureRule) {
    const UtcTime t0 = utc("2025-05-10T10:00:00.000Z");
    // The rule needs at least three failures in a row of attempts, and either no earlier alert or
    // six hours since the last one; five hours is too soon and exactly six is enough.
    EXPECT_FALSE(shouldNotifySyncFailure(2, t0, std::nullopt));
    EXPECT_TRUE(shouldNotifySyncFailure(3, t0, std::nullopt));
    EXPECT_FALSE(shouldNotifySyncFailure(3, t0.addSeconds(5 * 3600), t0));
    EXPECT_TRUE(shouldNotifySyncFailure(3, t0.addSeconds(6 * 3600), t0));
}

TEST_F(NotificationServiceTest, SyncFailureAlertsOnlyWithALastError) {
    enable();
    at(2025, 5, 10, 10);
    service->initialize();
    // Five failures are above the limit of three, so it is the absent error text that keeps this
    // one silent.
    service->refreshSyncAlertsFrom({0, 5, std::nullopt, std::nullopt});
    EXPECT_TRUE(gateway->shown.empty());
    service->refreshSyncAlertsFrom({0, 3, QStringLiteral("timeout"), std::nullopt});
    EXPECT_EQ(gateway->shownIds(), std::vector<int>{syncFailuresNotificationId});
    // The hours count from the alert at 10:00. Five hours later a fourth failure stays silent; one
    // hour more makes six, and the same figures alert again.
    clock.advanceMillis(5LL * 3600 * 1000);
    service->refreshSyncAlertsFrom({0, 4, QStringLiteral("timeout"), std::nullopt});
    EXPECT_EQ(gateway->shown.size(), 1u);
    clock.advanceMillis(1LL * 3600 * 1000);
    service->refreshSyncAlertsFrom({0, 4, QStringLiteral("timeout"), std::nullopt});
    EXPECT_EQ(gateway->shown.size(), 2u);
    EXPECT_EQ(gateway->shown.back().payload, "sync");
}

TEST_F(NotificationServiceTest, RequestsDuringARefreshRunExactlyOneMoreCycle) {
    enable();
    const QString first = loanDue(2025, 5, 10);
    const QString second = loanDue(2025, 5, 10);
    const QString third = loanDue(2025, 5, 10);
    repository->setSetting(loanReminderKey(first), QStringLiteral("0"));
    at(2025, 5, 10, 10);
    int shows = 0;
    // Runs inside the gateway's show, in the middle of a cycle, which is how the test makes
    // requests while a refresh is under way.
    gateway->onShow = [&](const LocalNotification&) {
        ++shows;
        if (shows == 1) {
            // Three requests while the first cycle runs: each returns at once.
            for (int i = 0; i < 3; ++i) service->refreshDebtReminders();
            // If a request started a cycle of its own here, it would show alerts from within this
            // call and the count would be above one.
            EXPECT_EQ(gateway->shown.size(), 1u);
            // Set after the first cycle has begun, so its alert shows that the further cycle reads
            // the ledger again and does not reuse what the first one read.
            repository->setSetting(loanReminderKey(second), QStringLiteral("0"));
        } else if (shows == 2) {
            // Nobody asks again during the second cycle, so a third must not run.
            repository->setSetting(loanReminderKey(third), QStringLiteral("0"));
        }
    };
    service->initialize();
    EXPECT_EQ(gateway->shownIds(), (std::vector<int>{debtNotificationId(first), debtNotificationId(second)}));
    // The third loan was ready during the second cycle and is shown only now, which proves that
    // the three requests together made a single extra cycle.
    EXPECT_EQ(refresh(), std::vector<int>{debtNotificationId(third)});
}

TEST_F(NotificationServiceTest, APassThatThrowsEndsItsCycleAndTheNextRequestRunsAgain) {
    const QString budget = budgetBehindABrokenPass();
    // The error of the first refresh reaches the caller, but the start itself has succeeded, so
    // the service counts as initialized and need not be started again.
    EXPECT_ANY_THROW(service->initialize());
    EXPECT_TRUE(service->isInitialized());
    EXPECT_TRUE(gateway->shown.empty());  // the budget pass after it never ran
    // Not left marked as running: the next request runs a cycle and fails again.
    EXPECT_ANY_THROW(service->refreshDebtReminders());
    mendRecurringPass();
    EXPECT_EQ(refresh(), std::vector<int>{budgetNotificationId(budget, 80)});
}

// The start-up's form: the ledger read on a worker with a connection of its
// own, the passes back on this thread when the read reports.
TEST_F(NotificationServiceTest, InTheBackgroundTheReadComesFirstThenEveryPassOnce) {
    enable();
    const QString loan = loanDue(2025, 5, 10);
    repository->setSetting(loanReminderKey(loan), QStringLiteral("3"));
    const QString groceries = category(QStringLiteral("category.groceries"));
    const QString budget = repository->saveBudget(1000, groceries, local(2025, 5, 1, 0));
    EntryDraft d = expense(900);
    d.categoryId = groceries;
    d.occurredAt = local(2025, 5, 6, 12);
    save(d);
    // At 09:00 on 7 May the loan's reminder is just due, and 900 of 1000 puts the budget past 80%,
    // so one cycle has two alerts from two different passes to show.
    at(2025, 5, 7, 9);
    int finished = 0;
    QObject::connect(service.get(), &NotificationService::refreshFinished, [&] { ++finished; });

    service->initializeInBackground();
    // The start and the worker's read begin before this call returns, but the passes need the
    // event loop, which has not turned yet. The three checks below therefore do not depend on how
    // fast the worker is.
    EXPECT_TRUE(service->isInitialized());
    EXPECT_TRUE(service->isRefreshing());
    EXPECT_TRUE(gateway->shown.empty()) << "nothing is shown before the read is back";
    ASSERT_TRUE(waitUntil([&] { return !service->isRefreshing(); }));
    EXPECT_EQ(finished, 1);
    // The order is part of the check: the loan pass runs before the budget pass, in the background
    // as in the direct form.
    EXPECT_EQ(gateway->shownIds(), (std::vector<int>{debtNotificationId(loan), budgetNotificationId(budget, 80)}));

    service->refreshInBackground();
    ASSERT_TRUE(waitUntil([&] { return !service->isRefreshing(); }));
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(gateway->shown.size(), 2u) << "what was shown is not shown again";
    EXPECT_TRUE(refresh().empty()) << "nor by a direct refresh";

    // The midnight timer of a service started this way refreshes in the background too.
    ASSERT_TRUE(service->midnightTimerDue().has_value());
    const UtcTime midnight = *service->midnightTimerDue();
    // From 09:00 on 7 May to 00:01 on 8 May is 15 hours and one minute; the clock is set before
    // the timers advance, so the refresh sees the new day.
    const std::int64_t wait = midnight.millis() - clock.now().millis();
    clock.set(midnight);
    time.advance(std::chrono::milliseconds(wait));
    EXPECT_TRUE(service->isRefreshing());
    ASSERT_TRUE(waitUntil([&] { return !service->isRefreshing(); }));
    // The timer is armed for the next night by the refresh itself, so it is checked after the
    // cycle has ended.
    EXPECT_EQ(*service->midnightTimerDue(), local(2025, 5, 9, 0, 1));
}

TEST_F(NotificationServiceTest, RequestsWhileTheBackgroundReadRunsGetOneMoreCycleWithTheirChange) {
    enable();
    const QString first = loanDue(2025, 5, 10);
    const QString second = loanDue(2025, 5, 10);
    repository->setSetting(loanReminderKey(first), QStringLiteral("0"));
    at(2025, 5, 10, 10);
    int finished = 0;
    QObject::connect(service.get(), &NotificationService::refreshFinished, [&] { ++finished; });
    service->initializeInBackground();
    // Written while the first cycle's read may already be past it.
    repository->setSetting(loanReminderKey(second), QStringLiteral("0"));
    // These three and the direct request after them fall into the cycle already under way.
    // Together they ask for one more cycle, and none of them shows anything before the event loop
    // turns.
    for (int i = 0; i < 3; ++i) service->refreshInBackground();
    service->refreshDebtReminders();  // a direct request meanwhile returns at once too
    EXPECT_TRUE(gateway->shown.empty());
    ASSERT_TRUE(waitUntil([&] { return !service->isRefreshing(); }));
    EXPECT_EQ(finished, 1) << "the cycles of one refresh end once";
    std::vector<int> shown = gateway->shownIds();
    // The worker may or may not have seen the second loan in its first read, so the two alerts can
    // come from one cycle or from two. Sorting takes that order out of the comparison.
    std::sort(shown.begin(), shown.end());
    std::vector<int> expected{debtNotificationId(first), debtNotificationId(second)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
}

TEST_F(NotificationServiceTest, AFailedBackgroundReadIsRecordedAndTheNextRequestRunsAgain) {
    TempFolder logFolder;
    const std::unique_ptr<DiagnosticEventLog> log = DiagnosticEventLog::open(logFolder.path(), clock);
    auto recording = std::make_unique<RecordingNotificationGateway>();
    RecordingNotificationGateway* shown = recording.get();
    // A second service over the same repository, with a log and a gateway of its own. The
    // fixture's service is never started here, so it neither shows these alerts nor leaves markers
    // for them.
    NotificationService logged(repository.get(), log.get(), std::move(recording));
    const QString budget = budgetBehindABrokenPass();
    logged.initializeInBackground();
    // In the background there is no caller to throw to: the failure ends the refresh and goes into
    // the log, where the direct form would have thrown.
    ASSERT_TRUE(waitUntil([&] { return !logged.isRefreshing(); }));
    EXPECT_TRUE(shown->shown.empty());
    const auto codes = [&] {
        QList<DiagnosticEventCode> recorded;
        for (const DiagnosticEvent& event : log->entries()) recorded << event.code;
        return recorded;
    };
    EXPECT_EQ(codes(), QList<DiagnosticEventCode>{DiagnosticEventCode::notificationFailed});

    mendRecurringPass();
    logged.refreshInBackground();
    ASSERT_TRUE(waitUntil([&] { return !logged.isRefreshing(); }));
    // The same service recovers without a new start, and the failed read left no marker that would
    // hold the budget's alert back.
    EXPECT_EQ(shown->shownIds(), std::vector<int>{budgetNotificationId(budget, 80)});
    EXPECT_EQ(codes().size(), 2) << "and the alert it showed";
    logged.dispose();
}

// A change the user makes asks for the refresh in the service's own form and
// hears once a cycle that read after it has run its passes: a request made
// before a cycle's read is told after that cycle, one made during it after
// the one more cycle that it asks for.
TEST_F(NotificationServiceTest, ARequestInTheBackgroundIsToldOnceTheCycleThatReadItsChangeIsIn) {
    enable();
    const QString first = loanDue(2025, 5, 10);
    const QString second = loanDue(2025, 5, 10);
    at(2025, 5, 10, 10);
    // The first refresh is finished before the signal is connected, so the counter below starts
    // with the requests under test.
    service->initializeInBackground();
    ASSERT_TRUE(waitUntil([&] { return !service->isRefreshing(); }));
    int finished = 0;
    QObject::connect(service.get(), &NotificationService::refreshFinished, [&] { ++finished; });
    std::vector<std::pair<QString, std::vector<int>>> told;  // who, and what was shown by then
    const auto hear = [&](const QString& who) {
        // The name is copied into the callback because it outlives this call; the other captures
        // are references to locals that outlive the refresh.
        return [&, who](bool refreshed) {
            EXPECT_TRUE(refreshed) << who.toStdString();
            told.emplace_back(who, gateway->shownIds());
        };
    };

    repository->setSetting(loanReminderKey(first), QStringLiteral("0"));
    service->requestRefresh(nullptr, hear(QStringLiteral("first")));
    EXPECT_TRUE(service->isRefreshing());
    EXPECT_TRUE(told.empty()) << "not before the read is back";
    // Waits for the worker without turning the event loop: the read has ended but its result is
    // not yet handled here, so the cycle still counts as running. The second loan's setting is
    // then certainly too late for that read.
    QThreadPool::globalInstance()->waitForDone();  // that cycle's read is over
    repository->setSetting(loanReminderKey(second), QStringLiteral("0"));
    service->requestRefresh(nullptr, hear(QStringLiteral("second")));
    service->requestRefresh(nullptr, hear(QStringLiteral("third")));
    EXPECT_TRUE(gateway->shown.empty());
    ASSERT_TRUE(waitUntil([&] { return !service->isRefreshing(); }));

    const std::vector<int> afterFirst{debtNotificationId(first)};
    const std::vector<int> afterSecond{debtNotificationId(first), debtNotificationId(second)};
    // The first request is told when one alert has been shown, the other two when both have.
    // Telling everyone at the first cycle's end would give the later callers a result that lacks
    // their change.
    EXPECT_EQ(told, (std::vector<std::pair<QString, std::vector<int>>>{
                        {"first", afterFirst}, {"second", afterSecond}, {"third", afterSecond}}));
    // Two cycles ran, but they belong to one refresh, so the signal comes once.
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(refresh().empty()) << "the direct refresh finds nothing left to schedule";
}

// Switching on and off asks for the same refresh: in the background once the
// service was started there, even when that start failed and this retries it.
TEST_F(NotificationServiceTest, TheSwitchesOfAServiceStartedInTheBackgroundRefreshThere) {
    const QString loan = loanDue(2025, 5, 10);
    repository->setSetting(loanReminderKey(loan), QStringLiteral("0"));
    at(2025, 5, 10, 10);
    gateway->failInitialize = true;
    // The failed start is still the point at which the service learns its form, so the retry
    // through the switch below refreshes in the background as well.
    EXPECT_ANY_THROW(service->initializeInBackground());
    gateway->failInitialize = false;

    std::vector<bool> told;
    const auto hear = [&](bool refreshed) { told.push_back(refreshed); };
    EXPECT_TRUE(service->enableNotifications(nullptr, hear));
    EXPECT_TRUE(service->isInitialized());
    // The loan is due today with lead 0, so a refresh in the direct form would already have shown
    // its alert by now.
    EXPECT_TRUE(service->isRefreshing()) << "the reads are on a worker";
    EXPECT_TRUE(gateway->shown.empty());
    ASSERT_TRUE(waitUntil([&] { return !service->isRefreshing(); }));
    EXPECT_EQ(told, std::vector<bool>{true});
    EXPECT_EQ(gateway->shownIds(), std::vector<int>{debtNotificationId(loan)});

    // A reminder still to come leaves the inbox when notifications go off.
    repository->setSetting(loanReminderKey(loan), QStringLiteral("none"));
    const QString later = loanDue(2025, 5, 20);
    // Due on 20 May with one day of lead, the reminder belongs to 19 May and waits in the inbox as
    // upcoming; the first loan is set to "none", so one item is expected.
    repository->setSetting(loanReminderKey(later), QStringLiteral("1"));
    service->requestRefresh();
    ASSERT_TRUE(waitUntil([&] { return !service->isRefreshing(); }));
    const auto upcoming = [&] {
        int count = 0;
        for (const InboxNotification& item : service->inbox()->items()) count += item.upcoming ? 1 : 0;
        return count;
    };
    EXPECT_EQ(upcoming(), 1);
    service->setEnabled(nullptr, hear);
    // Switching off needs a refresh too, as it is the refresh that withdraws the plans. Until its
    // read is back the inbox still lists the reminder.
    EXPECT_TRUE(service->isRefreshing());
    EXPECT_EQ(upcoming(), 1) << "withdrawn only once the read is back";
    ASSERT_TRUE(waitUntil([&] { return !service->isRefreshing(); }));
    EXPECT_EQ(told, (std::vector<bool>{true, true}));
    EXPECT_EQ(upcoming(), 0);
    EXPECT_EQ(repository->setting(notification_keys::enabled), "false");
}

TEST_F(NotificationServiceTest, ARequestHearsOfAFailedBackgroundRefreshUnlessItsContextIsGone) {
    TempFolder logFolder;
    const std::unique_ptr<DiagnosticEventLog> log = DiagnosticEventLog::open(logFolder.path(), clock);
    NotificationService logged(repository.get(), log.get(), std::make_unique<RecordingNotificationGateway>());
    enable();
    std::vector<bool> told;
    // Not started: nothing to refresh, and it says so at once.
    logged.requestRefresh(nullptr, [&](bool refreshed) { told.push_back(refreshed); });
    EXPECT_EQ(told, std::vector<bool>{true});
    logged.initializeInBackground();
    ASSERT_TRUE(waitUntil([&] { return !logged.isRefreshing(); }));

    breakRecurringPass();
    // The context ties a callback to an object's life. It is destroyed before the event loop
    // turns, so the result arrives when the second requester is already gone and its callback must
    // not be called.
    auto context = std::make_unique<QObject>();
    int toldGone = 0;
    logged.requestRefresh(nullptr, [&](bool refreshed) { told.push_back(refreshed); });
    logged.requestRefresh(context.get(), [&](bool) { ++toldGone; });
    context.reset();
    ASSERT_TRUE(waitUntil([&] { return !logged.isRefreshing(); }));
    // The first true came from the service that was not started; the false is the failed refresh.
    // A callback thus hears whether the refresh worked, not merely that it ended.
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    EXPECT_EQ(toldGone, 0);
    int failures = 0;
    for (const DiagnosticEvent& event : log->entries()) {
        failures += event.code == DiagnosticEventCode::notificationFailed ? 1 : 0;
    }
    // Two requests waited on the one refresh, and its failure is recorded once, not once for each
    // of them.
    EXPECT_EQ(failures, 1);
    mendRecurringPass();
    logged.dispose();
    logged.requestRefresh(nullptr, [&](bool refreshed) { told.push_back(refreshed); });
    EXPECT_EQ(told, (std::vector<bool>{true, false, true})) << "a disposed service has nothing to refresh";
}

TEST_F(NotificationServiceTest, DisposingDuringTheBackgroundReadDropsItsCycle) {
    enable();
    const QString loan = loanDue(2025, 5, 10);
    repository->setSetting(loanReminderKey(loan), QStringLiteral("0"));
    at(2025, 5, 10, 10);
    service->initializeInBackground();
    service->dispose();  // waits for the read: it uses the ledger file the repository holds
    // Turns the event loop so that a result posted before the disposal would be delivered now. The
    // loan is due today, so a cycle that was not dropped would show an alert and add an item.
    settle();
    EXPECT_TRUE(gateway->shown.empty());
    EXPECT_TRUE(service->inbox()->items().empty());
}

TEST_F(NotificationServiceTest, PersonSettledAlerts) {
    const QString sami = addOwner(QStringLiteral("Sami"), OwnerKind::person);
    at(2025, 5, 10, 10);
    enable();
    service->initialize();
    struct Step {
        const char* name;
        EntryDraft draft;
        std::optional<QString> settled;  // whose balance reached zero
    };
    // clang-format off
    const Step steps[] = {
        {"Amal's money held", income(300, amal), std::nullopt},
        {"held money paid out", expense(300, amal), amal},
        {"spent for Sami", expense(300, sami), std::nullopt},
        {"Sami pays it back", income(300, sami), sami},
        {"a purpose filled", income(200, trip), std::nullopt},
        {"a purpose emptied", expense(200, trip), std::nullopt},
    };
    // clang-format on
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        save(step.draft);
        std::vector<int> settledIds;
        // The same steps can set off other alerts too, such as those for wallets, so just the
        // settled ids of the three owners are picked out.
        for (const int id : refresh()) {
            for (const QString& owner : {amal, sami, trip}) {
                if (id == personSettledNotificationId(owner)) settledIds.push_back(id);
            }
        }
        EXPECT_EQ(settledIds,
                  step.settled ? std::vector<int>{personSettledNotificationId(*step.settled)} : std::vector<int>{});
    }
    // The latest alert may belong to another step, so Sami's is searched for by its id before its
    // text is checked.
    const auto settled = std::find_if(gateway->shown.begin(), gateway->shown.end(), [&](const LocalNotification& n) {
        return n.id == personSettledNotificationId(sami);
    });
    ASSERT_NE(settled, gateway->shown.end());
    EXPECT_EQ(settled->title, "Person balance settled");
    EXPECT_EQ(settled->body, shownText("{{Sami}}'s balance is now zero."));
    EXPECT_EQ(settled->payload, "person:" + sami);
}

TEST_F(NotificationServiceTest, PersonalMinimumAlertsOnlyWhenCrossedFromAbove) {
    at(2025, 5, 10, 10);
    save(income(1200));
    enable();
    repository->setSetting(notification_keys::personalMinimum, QStringLiteral("1000"));
    // The start stores the snapshot with 1200 available; the steps compare with it and then with
    // the snapshot each refresh leaves behind.
    service->initialize();
    const std::pair<EntryDraft, bool> steps[] = {
        {expense(200), true},   // 1200 -> 1000: to the minimum counts
        {expense(100), false},  // 1000 -> 900: was not above it
        {income(600), false},   // 900 -> 1500
        {expense(700), true},   // 1500 -> 800: crossed again
    };
    for (const auto& [draft, alerts] : steps) {
        save(draft);
        EXPECT_EQ(refresh(), alerts ? std::vector<int>{personalMinimumNotificationId} : std::vector<int>{})
            << draft.amount;
    }
    EXPECT_EQ(gateway->shown.back().body,
              shownText("Your available personal money is [[8.00 EGP]]; your minimum is [[10.00 EGP]]."));
    EXPECT_EQ(gateway->shown.back().payload, "home");
    // No minimum (empty, zero or not a number): nothing, however far it falls.
    for (const char* minimum : {"", "0", "10.00"}) {
        repository->setSetting(notification_keys::personalMinimum, QString::fromLatin1(minimum));
        save(income(1000));
        // Refreshing after the income puts the higher amount, 1800, into the snapshot. The fall
        // back to 800 then passes 1000, where the earlier minimum would have alerted, so the
        // silence comes from the setting.
        refresh();
        save(expense(1000));
        EXPECT_TRUE(refresh().empty()) << minimum;
    }
}

// One finished period and what its review must say. The amounts are in minor units, and the key is
// the period's local start as stored after the review.
struct ReviewCase {
    const char* name;
    SpendingPeriod period;
    const char* firstWeekday;  // none: the default Monday
    QDate today;
    std::vector<std::pair<QDate, qint64>> spends;  // each at noon
    const char* title;
    const char* body;
    QDate alertDay;  // the alert comes at 23:59 of this day
    const char* key;
};

class SpendingReviewTest : public NotificationServiceTest, public ::testing::WithParamInterface<ReviewCase> {};

TEST_P(SpendingReviewTest, TheFinishedPeriodIsReviewedOnce) {
    const ReviewCase& c = GetParam();
    enable();
    // A null weekday leaves the setting unwritten, which is not the same as writing the default:
    // the month cases run as on a ledger where it was never chosen.
    if (c.firstWeekday) repository->setSetting(settings_keys::firstDayWeek, QString::fromLatin1(c.firstWeekday));
    for (const auto& [day, amount] : c.spends) {
        EntryDraft d = expense(amount);
        d.occurredAt = LocalCalendar::at(day, 12, 0);
        save(d);
    }
    // Eight in the morning of the day under test is after the finished period's last minute, so
    // the review is due at the first refresh.
    clock.set(LocalCalendar::at(c.today, 8, 0));
    service->initialize();
    const int id = spendingReviewNotificationId(c.period);
    // The start may show reviews of other periods as well, so this one is looked up by its id.
    const auto review = std::find_if(gateway->shown.begin(), gateway->shown.end(),
                                     [&](const LocalNotification& n) { return n.id == id; });
    ASSERT_NE(review, gateway->shown.end());
    EXPECT_EQ(review->title, QString::fromUtf8(c.title));
    EXPECT_EQ(review->body, shownText(c.body));
    EXPECT_EQ(review->at, LocalCalendar::at(c.alertDay, 23, 59));
    EXPECT_EQ(review->payload, "spending:" + spendingPeriodName(c.period));
    EXPECT_EQ(repository->setting(notification_keys::spendingReview(spendingPeriodName(c.period))),
              QString::fromLatin1(c.key));
    // A later refresh in the same period does not show it again.
    const std::vector<int> again = refresh();
    EXPECT_EQ(std::count(again.begin(), again.end(), id), 0);
}

// The week of 130 is measured against 100, 100 and 100, which is over 120% and so high. January's
// 90 meets (200 + 100 + 0) / 3 = 100 and is moderate; the empty month of October counts as a zero.
// In the last case 2 / 3 drops to 0, and nothing spent against an average of 0 is still excellent.
INSTANTIATE_TEST_SUITE_P(
    Periods, SpendingReviewTest,
    ::testing::Values(
        // Weeks from Saturday: on Monday 3 February the finished week is 25 to 31 January.
        ReviewCase{
            "WeekFromSaturday",
            SpendingPeriod::week,
            "6",
            QDate(2025, 2, 3),
            {{QDate(2025, 1, 8), 100}, {QDate(2025, 1, 15), 100}, {QDate(2025, 1, 22), 100}, {QDate(2025, 1, 31), 130}},
            "Weekly spending: high",
            "You spent [[1.30 EGP]]; the average of the previous three periods was [[1.00 EGP]].",
            QDate(2025, 1, 31),
            "2025-01-25T00:00:00.000"},
        // January against December, November and October of the year before.
        ReviewCase{"MonthOverTheNewYear",
                   SpendingPeriod::month,
                   nullptr,
                   QDate(2025, 2, 1),
                   {{QDate(2024, 11, 15), 100}, {QDate(2024, 12, 15), 200}, {QDate(2025, 1, 15), 90}},
                   "Monthly spending: moderate",
                   "You spent [[0.90 EGP]]; the average of the previous three periods was [[1.00 EGP]].",
                   QDate(2025, 1, 31),
                   "2025-01-01T00:00:00.000"},
        // Totals 1, 1 and 0 before an empty April: the average drops its fraction.
        ReviewCase{"MonthAverageRoundedDown",
                   SpendingPeriod::month,
                   nullptr,
                   QDate(2025, 5, 1),
                   {{QDate(2025, 2, 10), 1}, {QDate(2025, 3, 10), 1}},
                   "Monthly spending: excellent",
                   "You spent [[0.00 EGP]]; the average of the previous three periods was [[0.00 EGP]].",
                   QDate(2025, 4, 30),
                   "2025-04-01T00:00:00.000"}),
    [](const ::testing::TestParamInfo<ReviewCase>& info) { return std::string(info.param.name); });

TEST_F(NotificationServiceTest, TheRunningMonthIsUpcomingAndLeavesWhenSpendingAlertsGoOff) {
    enable();
    // Spending 100 in each month from January to April gives the running April the same total as
    // its average of 100, which rates as moderate.
    for (int month = 1; month <= 4; ++month) {
        EntryDraft d = expense(100);
        d.occurredAt = local(2025, month, 10, 12);
        save(d);
    }
    at(2025, 4, 20, 10);
    service->initialize();
    const auto upcomingReview = [&] {
        for (const InboxNotification& item : service->inbox()->items()) {
            if (item.upcoming && item.sourceId == spendingReviewNotificationId(SpendingPeriod::month)) return true;
        }
        return false;
    };
    ASSERT_TRUE(upcomingReview());
    const auto items = service->inbox()->items();
    const auto month = std::find_if(items.begin(), items.end(), [](const InboxNotification& item) {
        return item.sourceId == spendingReviewNotificationId(SpendingPeriod::month);
    });
    // The review of a month still running is planned for its last minute, 23:59 on 30 April, and
    // its title already uses the spending so far.
    EXPECT_EQ(month->at, local(2025, 4, 30, 23, 59));
    EXPECT_EQ(month->title, "Monthly spending: moderate");
    repository->setSetting(notification_keys::spending, QStringLiteral("false"));
    refresh();
    EXPECT_FALSE(upcomingReview());
    // Turning off the spending alerts takes away the plan, not the timer: the refresh still arms
    // for the next local midnight.
    EXPECT_EQ(service->midnightTimerDue(), local(2025, 4, 21, 0, 1));
}

struct LanguageCase {
    const char* name;
    const char* language;
    const char* budgetBody;
    const char* walletBody;
    const char* repaidBody;
    const char* capTitle;
    const char* capBody;
};

class AlertLanguageTest : public NotificationServiceTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(AlertLanguageTest, AlertTextsFollowTheLanguageSetting) {
    const LanguageCase& c = GetParam();
    repository->setSetting(settings_keys::language, QString::fromLatin1(c.language));
    // A cap of 500 is lower than the one expense of 800 made below, so that expense also sets off
    // the cap's alert.
    repository->setSetting(notification_keys::dailySpendingCap, QStringLiteral("500"));
    CategoryFields food;
    food.name = QStringLiteral("Food");
    const QString category = repository->saveCategory(food);
    const QString budget = repository->saveBudget(1000, category, local(2025, 5, 1, 0));
    const QString pocket = addWallet(QStringLiteral("Pocket"));
    EntryDraft fill = income(800);
    fill.walletId = pocket;
    fill.occurredAt = local(2025, 5, 10, 8);
    save(fill);
    const QString loan = loanDue(2025, 6, 1);
    at(2025, 5, 10, 10);
    enable();
    // The start takes the snapshot with the pocket at 800 and the loan at 500. The alerts for the
    // emptied wallet and the repaid loan need those earlier figures to compare with.
    service->initialize();
    // One expense has three effects: 800 of the budget's 1000 is 80%, the pocket falls from 800 to
    // 0, and the day's spending passes the cap. The repayment below adds the fourth alert checked.
    EntryDraft spend = expense(800);
    spend.walletId = pocket;
    spend.categoryId = category;
    spend.occurredAt = local(2025, 5, 10, 9);
    save(spend);
    EntryDraft repay = borrowRepayment(500, amal, loan);
    // Paid from the bank so that the pocket's balance comes from the expense alone.
    repay.walletId = bank;
    save(repay);
    refresh();
    std::map<int, LocalNotification> byId;
    // emplace() keeps the first alert of an id, so a later one with the same id would not replace
    // the text that is checked.
    for (const LocalNotification& n : gateway->shown) byId.emplace(n.id, n);
    const std::pair<int, const char*> bodies[] = {{budgetNotificationId(budget, 80), c.budgetBody},
                                                  {walletDepletedNotificationId(pocket), c.walletBody},
                                                  {loanRepaidNotificationId(loan), c.repaidBody},
                                                  {dailyCapNotificationId, c.capBody}};
    for (const auto& [id, text] : bodies) {
        ASSERT_EQ(byId.count(id), 1u) << text;
        EXPECT_EQ(byId.at(id).body, shownText(text));
    }
    EXPECT_EQ(byId.at(dailyCapNotificationId).title, QString::fromUtf8(c.capTitle));
}

// Arabic only for exactly "ar"; "system" and anything else is English.
INSTANTIATE_TEST_SUITE_P(
    Languages, AlertLanguageTest,
    ::testing::Values(LanguageCase{"Arabic", "ar", "وصلت ميزانية {{Food}} إلى [[80]]%.",
                                   "وصل رصيد {{Pocket}} إلى الصفر أو أقل.", "سُدّد {{القروض}} بالكامل.",
                                   "وصلت إلى سقف المصروف اليومي",
                                   "صرفت اليوم [[8.00 EGP]]، وسقفك المحدد [[5.00 EGP]]."},
                      LanguageCase{"System", "system", "{{Food}} has reached [[80]]% of its budget.",
                                   "{{Pocket}} has reached zero or below.", "{{Loans}} has been fully repaid.",
                                   "Daily spending cap reached",
                                   "You spent [[8.00 EGP]] today; your cap is [[5.00 EGP]]."}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.name); });

// The sync alerts read the real controller: its service's open conflicts, its
// automatic failures and its last error.
class NotificationSyncAlertsTest : public NotificationServiceTest {
public:
    void SetUp() override {
        NotificationServiceTest::SetUp();
        // The environment stands in for the machine: secrets stay in memory, no network interfaces
        // are reported, and the host name is fixed. The results thus do not depend on where the
        // test runs.
        SyncController::Environment environment;
        environment.secureStore = std::make_shared<InMemorySecureStore>();
        environment.network.interfaces = [] { return QList<HubInterface>(); };
        environment.interfaces = [] { return QList<HubInterface>(); };
        environment.clock = &clock;
        environment.hostName = [] { return QStringLiteral("desk"); };
        controller = std::make_unique<SyncController>(
            repository.get(), std::make_unique<SyncService>(repository->database(), *repository, clock), nullptr,
            environment);
    }
    void TearDown() override {
        // The controller holds a pointer to the repository and its environment points at the
        // fixture's clock, so it goes first, before the base class takes down the service.
        controller.reset();
        NotificationServiceTest::TearDown();
    }
    // Writes the row straight into the ledger with no resolution time, which makes it an open
    // conflict. The detection time is given by the test because it decides which conflict is the
    // newest.
    void conflict(const char* id, const char* detectedAt) {
        sql::exec(db(),
                  "INSERT INTO sync_conflicts (id, peer_device_id, entity_type, entity_id, incoming_change_json,"
                  " detected_at) VALUES (?, 'peer', 'wallets', 'w1', '{}', ?)",
                  QString::fromLatin1(id), QString::fromLatin1(detectedAt));
    }
    void resolve(const char* id) {
        sql::exec(db(), "UPDATE sync_conflicts SET resolved_at = '2025-05-10T08:00:00.000Z' WHERE id = ?",
                  QString::fromLatin1(id));
    }
    // Runs the sync pass by itself and returns the ids it showed, without those of earlier calls.
    std::vector<int> syncRefresh() {
        const std::size_t before = gateway->shown.size();
        service->refreshSyncAlerts(controller.get());
        std::vector<int> ids;
        for (std::size_t i = before; i < gateway->shown.size(); ++i) ids.push_back(gateway->shown[i].id);
        return ids;
    }

    std::unique_ptr<SyncController> controller;
};

TEST_F(NotificationSyncAlertsTest, AConflictAlertComesForEachNewerNewestOpenConflict) {
    enable();
    at(2025, 5, 10, 10);
    service->initialize();
    // Two with the same detection time: the greater id is the newer.
    conflict("a", "2025-05-10T07:00:00.000Z");
    conflict("b", "2025-05-10T07:00:00.000Z");
    conflict("c", "2025-05-10T06:00:00.000Z");
    // Before the controller has started, the ledger's own count is read.
    EXPECT_EQ(syncRefresh(), std::vector<int>{syncConflictsNotificationId});
    EXPECT_EQ(gateway->shown.back().title, "Sync conflicts need review");
    EXPECT_EQ(gateway->shown.back().body, shownText("Fenmor found [[3]] conflicts. Review them in Sync Center."));
    EXPECT_EQ(gateway->shown.back().payload, "conflicts");
    // b is remembered: it ties with a at 07:00 and has the greater id, while c, though greater
    // still, was detected at 06:00. The time is compared first and the id only on a tie.
    EXPECT_EQ(repository->setting(notification_keys::conflictLast), "b");

    controller->initialize();
    EXPECT_TRUE(syncRefresh().empty());  // the newest was alerted
    resolve("c");
    EXPECT_TRUE(syncRefresh().empty());  // resolving an older one changes nothing
    conflict("d", "2025-05-10T09:00:00.000Z");
    EXPECT_EQ(syncRefresh(), std::vector<int>{syncConflictsNotificationId});
    // Three again, but other ones: a and b are left after c was resolved, and d is new. The count
    // alone would not show that something had happened, which is why the newest id is what is
    // compared.
    EXPECT_EQ(gateway->shown.back().body, shownText("Fenmor found [[3]] conflicts. Review them in Sync Center."));

    // With the switch off a newer conflict waits; switched on again, it alerts.
    repository->setSetting(notification_keys::syncConflicts, QStringLiteral("false"));
    conflict("e", "2025-05-10T09:30:00.000Z");
    // The pass must not move the remembered id on to e while the switch is off, or the alert would
    // be lost when it is switched on again.
    EXPECT_TRUE(syncRefresh().empty());
    repository->setSetting(notification_keys::syncConflicts, QStringLiteral("true"));
    EXPECT_EQ(syncRefresh(), std::vector<int>{syncConflictsNotificationId});
    EXPECT_EQ(gateway->shown.back().body, shownText("Fenmor found [[4]] conflicts. Review them in Sync Center."));
}

TEST_F(NotificationSyncAlertsTest, ACallWhileThePassRunsIsDroppedWithoutARerun) {
    enable();
    at(2025, 5, 10, 10);
    service->initialize();
    controller->initialize();
    conflict("a", "2025-05-10T07:00:00.000Z");
    // Called from inside the pass, at the moment its alert is shown: a newer conflict appears and
    // the pass is asked for again before it has ended.
    gateway->onShow = [&](const LocalNotification&) {
        conflict("b", "2025-05-10T08:00:00.000Z");
        service->refreshSyncAlerts(controller.get());
    };
    // One alert, so the inner call did nothing, and no second pass followed either. This differs
    // from the reminder refresh, which runs one more cycle for requests made meanwhile.
    EXPECT_EQ(syncRefresh(), std::vector<int>{syncConflictsNotificationId});
    // Left in place, the callback would insert conflict b a second time when the next alert is
    // shown.
    gateway->onShow = nullptr;
    // The dropped call loses nothing for good: b is newer than the remembered a, so the next call
    // finds it and counts both.
    EXPECT_EQ(syncRefresh(), std::vector<int>{syncConflictsNotificationId});
    EXPECT_EQ(gateway->shown.back().body, shownText("Fenmor found [[2]] conflicts. Review them in Sync Center."));
}

TEST_F(NotificationSyncAlertsTest, NothingWithTheMasterSwitchOffOrNoController) {
    at(2025, 5, 10, 10);
    service->initialize();
    controller->initialize();
    conflict("a", "2025-05-10T07:00:00.000Z");
    // With the master switch off the conflict is not remembered as alerted, so the last line of
    // the test still gets its alert once notifications are on.
    EXPECT_TRUE(syncRefresh().empty());
    enable();
    // A null controller is accepted and means that there is nothing to read, even with
    // notifications on and a conflict open.
    service->refreshSyncAlerts(nullptr);
    EXPECT_TRUE(gateway->shown.empty());
    EXPECT_EQ(syncRefresh(), std::vector<int>{syncConflictsNotificationId});
}

}  // namespace
}  // namespace fenmor::testing

namespace fenmor::testing {
namespace {

// The seeded records are stored under their English names; an alert names
// them as the pages do, in the language of the alerts.
TEST_F(NotificationServiceTest, AlertsNameBuiltInRecordsInTheLanguageOfTheAlerts) {
    const std::pair<const char*, std::pair<const char*, const char*>> cases[] = {
        {"ar", {"وصلت ميزانية {{المنزل}} إلى [[80]]%.", "وصل رصيد {{نقدي}} إلى الصفر أو أقل."}},
        {"en", {"{{Home}} has reached [[80]]% of its budget.", "{{Cash}} has reached zero or below."}},
    };
    for (const auto& [language, bodies] : cases) {
        SCOPED_TRACE(language);
        // A new ledger for each language: an alert is shown once per period.
        service->dispose();
        // The old service points at the old repository, so it has to be gone before the repository
        // is replaced below.
        service.reset();
        const QString ledgerFolder = folder.path() + QStringLiteral("/") + QString::fromLatin1(language);
        ASSERT_TRUE(QDir().mkpath(ledgerFolder));
        repository = std::make_unique<FinanceRepository>(AppDatabase::open(ledgerFolder, clock), clock);
        repository->initialize();
        // The new ledger has a default wallet with an id of its own; the fixture's value still
        // names the one in the previous ledger, and the entries and the checks below need the new
        // one.
        cash = *repository->setting(settings_keys::defaultWallet);
        auto recording = std::make_unique<RecordingNotificationGateway>();
        // The old gateway went with its service, so the pointer is set anew before anything reads
        // it.
        gateway = recording.get();
        service = std::make_unique<NotificationService>(repository.get(), nullptr, std::move(recording));
        repository->setSetting(settings_keys::language, QString::fromLatin1(language));
        const QString home = category(QStringLiteral("category.home"));
        const QString budget = repository->saveBudget(1000, home, local(2025, 5, 1, 0));
        // Filling the wallet with 800 and spending the same 800 in the home category brings it to
        // zero and the budget of 1000 to 80%, so one expense gives both texts to compare.
        EntryDraft fill = income(800);
        fill.occurredAt = local(2025, 5, 10, 8);
        save(fill);
        at(2025, 5, 10, 10);
        enable();
        // The start records the wallet at 800; without that snapshot the later zero would not
        // count as a fall.
        service->initialize();
        EntryDraft spend = expense(800);
        spend.categoryId = home;
        spend.occurredAt = local(2025, 5, 10, 9);
        save(spend);
        refresh();
        std::map<int, QString> byId;
        for (const LocalNotification& n : gateway->shown) byId.emplace(n.id, n.body);
        ASSERT_EQ(byId.count(budgetNotificationId(budget, 80)), 1u);
        // The category was seeded, not typed in by the user, so the name inside the braces must
        // change with the language, while the Food category of the language test above keeps its
        // name in both.
        EXPECT_EQ(byId.at(budgetNotificationId(budget, 80)), shownText(bodies.first));
        ASSERT_EQ(byId.count(walletDepletedNotificationId(cash)), 1u);
        EXPECT_EQ(byId.at(walletDepletedNotificationId(cash)), shownText(bodies.second));
    }
}

}  // namespace
}  // namespace fenmor::testing
