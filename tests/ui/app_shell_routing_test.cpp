/*
 * Checks where a notification payload leads: the page it selects, the page or sheet it opens over
 * the frame, and when the completion callback runs. A table of payloads goes through
 * openNotification from one fixed start page. The detail tests then look at what the opened
 * screens were given, and at payloads that arrive through the notification service's tapped slot
 * or as the result of the notification centre. Page and route stack are separate results, so a
 * payload may change one, both or neither. A test that opens several routes pops one before it
 * opens the next, because the stack depth is part of what is checked.
 */
#include <QLabel>
#include <QToolButton>

#include "core/errors.h"
#include "shell_fixture.h"
#include "support/entries_fixture.h"
#include "support/shown_text.h"
#include "ui/all_pages.h"

namespace fenmor::testing {
namespace {

constexpr ShellPage kStartPage = ShellPage::transactions;  // a page no payload selects, so "nothing" is visible

// One payload and what it must do, from the transactions page: the page then
// selected and the key of the page or sheet opened over the frame (empty:
// nothing opened).
struct RouteCase {
    // Matching is exact: "Home", "home:" and "conflicts " with its trailing space select nothing
    // and leave the start page showing.
    const char* payload;
    ShellPage page;
    // Also gives the expected stack depth, 0 for an empty key and 1 otherwise, and whether the
    // callback has to wait for a close.
    const char* opened;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RouteCase. Without it a failing row would be named by its raw bytes.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << '"' << c.payload << '"'; }

class RoutingTest : public ShellTest, public ::testing::WithParamInterface<RouteCase> {
protected:
    // Puts one loan in the fixture's list, so that "loan:loan-1" has something to open while
    // "loan:gone" has not. The base set-up runs first.
    void SetUp() override {
        ShellTest::SetUp();
        LoanRecord loan;
        loan.id = QStringLiteral("loan-1");
        loan.title = QStringLiteral("Car loan");
        loans.push_back(loan);
    }
};

TEST_P(RoutingTest, APayloadOpensItsPageOrScreen) {
    const RouteCase expected = GetParam();
    AppShell& shell = show(1100);
    shell.selectPage(kStartPage);
    bool done = false;
    // The callback writes to a local by reference, so the route has to be closed before the test
    // body ends. The pop below does that for rows that open something.
    shell.openNotification(QString::fromUtf8(expected.payload), [&] { done = true; });
    settle();
    EXPECT_EQ(shell.currentPage(), expected.page);
    const QString opened = QString::fromLatin1(expected.opened);
    EXPECT_EQ(topRouteKey(), opened);
    EXPECT_EQ(navigator().depth(), opened.isEmpty() ? 0 : 1);
    // Routing ends when what it opened closes, at once when it opened nothing.
    EXPECT_EQ(done, opened.isEmpty());
    // For rows that opened something, done was still false above; the pop is what must turn it
    // true.
    if (!opened.isEmpty()) {
        navigator().pop();
        settle();
        EXPECT_TRUE(done);
    }
}

// The recurring rows show how strict the parsing is. "t-1:-5" has an id and a whole number, so
// even a negative time opens the landing page. "soon", an empty id, an empty time and the extra
// colon in "a:b:1710496800000" fall back to the planning page. For loans, an unknown id still
// selects the people page, while an empty id changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Payloads, RoutingTest,
    ::testing::Values(
        RouteCase{"home", ShellPage::home, ""}, RouteCase{"spending:2024-03", ShellPage::reports, ""},
        RouteCase{"spending:", ShellPage::reports, ""}, RouteCase{"wallet:w-1", ShellPage::wallets, ""},
        RouteCase{"wallet:", ShellPage::wallets, ""}, RouteCase{"person:p-1:extra", ShellPage::people, ""},
        RouteCase{"conflicts", kStartPage, "conflict-page"}, RouteCase{"sync", kStartPage, "sync-page"},
        RouteCase{"recurring:t-1:1710496800000", kStartPage, "recurring-notification-page"},
        RouteCase{"recurring:t-1:-5", kStartPage, "recurring-notification-page"},
        RouteCase{"recurring:t-1:soon", kStartPage, "planning-page"},
        RouteCase{"recurring::1710496800000", kStartPage, "planning-page"},
        RouteCase{"recurring:a:b:1710496800000", kStartPage, "planning-page"},
        RouteCase{"recurring:t-1", kStartPage, "planning-page"},
        RouteCase{"recurring:t-1:", kStartPage, "planning-page"}, RouteCase{"budget:", kStartPage, "planning-page"},
        RouteCase{"budget:b-1", kStartPage, "budget-notification-page"}, RouteCase{"loan:", kStartPage, ""},
        RouteCase{"loan:loan-1", ShellPage::people, "loan-details"}, RouteCase{"loan:gone", ShellPage::people, ""},
        RouteCase{"Home", kStartPage, ""}, RouteCase{"home:", kStartPage, ""}, RouteCase{"sync:now", kStartPage, ""},
        RouteCase{"conflicts ", kStartPage, ""}, RouteCase{"", kStartPage, ""}, RouteCase{"reports", kStartPage, ""}));

using RoutingDetailTest = ShellTest;

// There is no settle() between openNotification and topRoute(), so these routes must be on the
// stack as soon as the call returns.
TEST_F(RoutingDetailTest, LandingPagesReceiveWhatThePayloadNames) {
    AppShell& shell = show(1100);
    shell.openNotification(QStringLiteral("recurring:tmpl-9:1710496800000"));
    auto* recurring = qobject_cast<RecurringNotificationScreen*>(topRoute());
    ASSERT_NE(recurring, nullptr);
    EXPECT_EQ(recurring->templateId(), "tmpl-9");
    // The payload carries milliseconds since the epoch in UTC: 1710496800000 is 10:00 on 15 March
    // 2024.
    EXPECT_EQ(recurring->dueAt(), utc("2024-03-15T10:00:00.000Z"));
    navigator().pop();

    // A budget id is everything after the first colon, so "b:7" arrives whole. A recurring payload
    // with an extra colon is rejected instead.
    shell.openNotification(QStringLiteral("budget:b:7"));
    auto* budget = qobject_cast<BudgetNotificationScreen*>(topRoute());
    ASSERT_NE(budget, nullptr);
    EXPECT_EQ(budget->budgetId(), "b:7");
    navigator().pop();

    shell.openNotification(QStringLiteral("conflicts"));
    auto* conflicts = qobject_cast<ConflictScreen*>(topRoute());
    ASSERT_NE(conflicts, nullptr);
    EXPECT_EQ(conflicts->controller(), sync_.get());
}

TEST_F(RoutingDetailTest, ALoanPayloadOpensTheLoanWithTheLedgerCurrency) {
    // Set before the shell is shown. The loan itself names no currency, so "USD" on the opened
    // sheet can only come from the ledger.
    repository_->setCurrency(QStringLiteral("USD"));
    LoanRecord loan;
    loan.id = QStringLiteral("loan-2");
    loans.push_back(loan);
    AppShell& shell = show(1100);
    shell.openNotification(QStringLiteral("loan:loan-2"));
    settle();
    EXPECT_EQ(shell.currentPage(), ShellPage::people);
    ASSERT_EQ(topRouteKey(), "loan-details");
    EXPECT_EQ(topRoute()->property("loanId").toString(), "loan-2");
    EXPECT_EQ(topRoute()->property("currency").toString(), "USD");
}

// Runs without the fakes, so the loan is looked up in the real repository. The borrow entry's id
// serves as the loan's id, which is why deleting that entry makes the same payload open nothing.
TEST_F(RoutingDetailTest, TheLedgersOwnLoanOpensAndAMissingOrDeletedOneOpensNothing) {
    const QString amal = addOwner(*repository_, QStringLiteral("Amal"), OwnerKind::person);
    EntryDraft borrow;
    borrow.kind = EntryKind::income;
    borrow.financialRole = FinancialRole::borrow;
    borrow.amount = 500;
    borrow.walletId = repository_->wallets().first().id;
    borrow.ownerId = amal;
    const QString loan = repository_->saveEntry(borrow);
    AppShell& shell = show(1100, true, /*withFakes=*/false);

    // Returns the key of what was opened, empty for nothing. It goes back to the start page first,
    // so that finding the people page proves this call selected it, and it leaves the stack empty
    // for the next call.
    const auto open = [&](const QString& payload) {
        shell.selectPage(kStartPage);
        bool done = false;
        shell.openNotification(payload, [&] { done = true; });
        settle();
        EXPECT_EQ(shell.currentPage(), ShellPage::people);
        const QString opened = topRouteKey();
        if (!opened.isEmpty()) {
            EXPECT_EQ(topRoute()->property("loanId").toString(), loan);
            navigator().pop();
            settle();
        }
        // Holds on both paths: after the pop when a sheet opened, and straight away when there was
        // no loan to show.
        EXPECT_TRUE(done);
        return opened;
    };
    EXPECT_EQ(open(QStringLiteral("loan:") + loan), QStringLiteral("loan-details"));
    EXPECT_EQ(open(QStringLiteral("loan:missing")), QString());
    repository_->deleteEntry(loan);
    EXPECT_EQ(open(QStringLiteral("loan:") + loan), QString()) << "a loan whose principal is deleted is gone";
    EXPECT_EQ(navigator().depth(), 0);
}

TEST_F(RoutingDetailTest, ALoanListThatFailsOpensNothing) {
    AppShellDependencies dependencies = fakes();
    bool done = false;
    AppShell& shell = show(1100);
    // A frame of its own whose loan list fails.
    dependencies.loan = [](const QString&) -> std::optional<LoanRecord> {
        throw StateError(QStringLiteral("Database is closed"));
    };
    // Owned by the central widget it is parented to. The first shell stays on home, which shows
    // that the payload acted on this frame only.
    auto* failing = new AppShell(services(), dependencies, window_->centralWidget());
    failing->openNotification(QStringLiteral("loan:loan-1"), [&] { done = true; });
    // Checked without settle(): the exception from the loan lookup must not escape, and the
    // callback must have run before openNotification returns.
    EXPECT_TRUE(done);
    EXPECT_EQ(failing->currentPage(), ShellPage::people);
    EXPECT_EQ(navigator().depth(), 0);
    EXPECT_EQ(shell.currentPage(), ShellPage::home);
}

// The shell empties the slot when it takes a payload. The second tap shows that it goes on
// listening after the first.
TEST_F(RoutingDetailTest, ATappedPayloadIsTakenResetAndRouted) {
    AppShell& shell = show(1100);
    notifications_->setTappedPayload(QStringLiteral("wallet:w-1"));
    settle();
    EXPECT_EQ(shell.currentPage(), ShellPage::wallets);
    EXPECT_EQ(notifications_->tappedPayload(), std::nullopt);

    notifications_->setTappedPayload(QStringLiteral("sync"));
    settle();
    EXPECT_EQ(topRouteKey(), "sync-page");
}

TEST_F(RoutingDetailTest, APayloadTappedBeforeTheFrameExistedIsRoutedAfterItsFirstFrame) {
    // Set before any shell exists, so no change signal can reach it; the new shell has to look at
    // the slot itself.
    notifications_->setTappedPayload(QStringLiteral("person:p-1"));
    AppShell& shell = show(1100);
    EXPECT_EQ(shell.currentPage(), ShellPage::people);
    EXPECT_EQ(notifications_->tappedPayload(), std::nullopt);
}

TEST_F(RoutingDetailTest, TheBellOpensTheCentreAndRoutesThePayloadItClosesWith) {
    AppShell& shell = show(1100);
    QTest::mouseClick(find<QToolButton>("notification-bell"), Qt::LeftButton);
    ASSERT_EQ(topRouteKey(), "notification-center-page");
    auto* centre = qobject_cast<NotificationCenterScreen*>(topRoute());
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(centre->service(), notifications_.get());
    // Closing the centre with a string hands that string to the router, as if the payload had been
    // tapped.
    navigator().topRoute()->complete(QStringLiteral("spending:2024-03"));
    settle();
    EXPECT_EQ(shell.currentPage(), ShellPage::reports);
    EXPECT_EQ(navigator().depth(), 0);

    // Closed without a payload: nothing more happens.
    QTest::mouseClick(find<QToolButton>("notification-bell"), Qt::LeftButton);
    navigator().pop();
    settle();
    EXPECT_EQ(shell.currentPage(), ShellPage::reports);
    EXPECT_EQ(navigator().depth(), 0);
}

// The second argument of show() leaves the service out. The bell still opens the centre, which
// then has to cope with a null service.
TEST_F(RoutingDetailTest, WithoutANotificationServiceTheCentreSaysThereAreNone) {
    show(1100, false);
    EXPECT_FALSE(shown("notification-badge"));
    QTest::mouseClick(find<QToolButton>("notification-bell"), Qt::LeftButton);
    auto* centre = qobject_cast<NotificationCenterScreen*>(topRoute());
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(centre->service(), nullptr);
    EXPECT_EQ(centre->findChild<QLabel*>("empty-state-message")->text(), "No notifications yet");
}

TEST_F(RoutingDetailTest, TheBellCountsUnreadItemsUpTo99) {
    show(1100);
    // The edge lies between 99, shown as is, and 100, shown as "99+". Zero comes again at the end
    // to show that a visible badge is hidden once the count drops.
    const std::vector<std::pair<int, const char*>> counts{{0, nullptr}, {1, "1"},     {42, "42"},  {99, "99"},
                                                          {100, "99+"}, {250, "99+"}, {0, nullptr}};
    for (const auto& [unread, text] : counts) {
        setUnreadNotifications(unread);
        SCOPED_TRACE(unread);
        EXPECT_EQ(shown("notification-badge"), text != nullptr);
        if (text) {
            // A count is one left-to-right piece; "99+" is a text of its own.
            const QString expected =
                unread < 100 ? shownText(("[[" + std::string(text) + "]]").c_str()) : QString::fromLatin1(text);
            EXPECT_EQ(find<QLabel>("notification-badge")->text(), expected);
        }
    }
}

}  // namespace
}  // namespace fenmor::testing
