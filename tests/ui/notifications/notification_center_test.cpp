// The notification centre (sections, cards, read marks, taps) and the landing
// pages of a tapped recurring or budget alert.

#include <QLabel>
#include <QProgressBar>
#include <QTextLayout>
#include <QToolButton>

#include "core/display_text.h"
#include "database/sql.h"
#include "frame_services/notifications/notification_vocabulary.h"
#include "support/painted_ink.h"
#include "support/refused_setting_writes.h"
#include "support/shown_text.h"
#include "ui/kit/kit_theme.h"
#include "ui/notifications/notification_center_screen.h"
#include "ui/notifications/notification_fixture.h"
#include "ui/notifications/notification_landing_screens.h"
#include "ui/notifications/notification_settings_screen.h"

namespace fenmor::testing {
namespace {

// The body is built from the title, so "Older alert" carries "Older alert body", the text a card's
// body label is checked against. The payload is both what a tapped card answers with and the key
// by which the tests find that card again.
LocalNotification alert(int id, const char* at, const QString& title, const QString& payload) {
    return {id, utc(at), title, title + QStringLiteral(" body"), payload};
}

// Runs the centre over the fixture's own service. Tests fill the inbox first, then call
// openCentre(), which pushes the page and records through its callback how it closes: `closed`
// counts the closings and `answer` keeps the payload of the last one. Cards are reached by
// payload, through idOf() and card().
class NotificationCenterTest : public NotificationPagesTest {
protected:
    // Asked of the service at each call and not kept, since a test may replace service_ halfway;
    // the next call then reads the inbox of the new service.
    NotificationInbox& inbox() { return *service_->inbox(); }

    // Pushes the centre as the frame does and keeps what it closes with.
    NotificationCenterScreen& openCentre(bool withServiceObject = true) {
        // With false the page is opened with a null service, which is a state of its own: it shows
        // the empty text and offers no "Mark all as read".
        QWidget* root = openWith(withService(withServiceObject));
        NotificationCenterScreen::open(root, withServiceObject ? service_.get() : nullptr, eventLog,
                                       [this](std::optional<QString> payload) {
                                           // The count is not reset between openings within a
                                           // test, so it tells whether the page has closed at all;
                                           // a test that opens the centre twice compares `answer`
                                           // instead.
                                           ++closed;
                                           answer = payload;
                                       });
        settle();
        auto* centre = qobject_cast<NotificationCenterScreen*>(topRoute());
        EXPECT_NE(centre, nullptr);
        // The page gets the test's clock only once it is open. Which section a reminder belongs to
        // depends on this time, so a test that moves the clock hands it over again.
        centre->setClock(clock);
        return *centre;
    }
    // The id of the inbox item carrying `payload`.
    QString idOf(const QString& payload) {
        // Cards are named by the inbox's own string id, not by the number given to alert(). The
        // first item with the payload wins, so each item in a test needs a payload of its own.
        for (const InboxNotification& item : inbox().items()) {
            if (item.payload == payload) return item.id;
        }
        ADD_FAILURE() << "no item " << payload.toStdString();
        return {};
    }
    // Found anew at each call. After a change to the list, call this again instead of keeping the
    // pointer, as the card may have been built again.
    QAbstractButton* card(const QString& payload) {
        return find<QAbstractButton>(QStringLiteral("notification-") + idOf(payload));
    }
    // The cards in the order shown, by their titles.
    QStringList cardTitles() const {
        // findChildren walks the object tree in the order children were added, so the titles come
        // out top to bottom as long as the page adds its cards in that order. Labels that are
        // hidden, themselves or through a parent, are left out.
        QStringList titles;
        for (auto* label : window_->findChildren<QLabel*>("notification-title")) {
            if (label->isVisible()) titles << label->text();
        }
        return titles;
    }

    int closed = 0;
    std::optional<QString> answer;
};

// Covers the order within both sections and the move between them. Recent alerts run from the
// newest back, upcoming reminders from the nearest on, so the two lists sort in opposite
// directions.
TEST_F(NotificationCenterTest, RecentAlertsAndUpcomingRemindersInTheirOrder) {
    // Now is 12 March 2025, 10:00 in Cairo.
    inbox().recordShown(alert(1, "2025-03-10T07:00:00Z", "Older alert", "budget:b1"));
    inbox().recordShown(alert(2, "2025-03-11T07:00:00Z", "Newer alert", "wallet:w1"));
    // The time passed as now is 11 March, before all three reminders, so each of them goes in as
    // upcoming, the one of 12 March 09:00 UTC included. It is the clock set further down that
    // passes it.
    inbox().syncUpcoming(QStringLiteral("loan:"),
                         {alert(3, "2025-03-20T07:00:00Z", "Later reminder", "loan:l3"),
                          alert(4, "2025-03-14T07:00:00Z", "Sooner reminder", "loan:l4"),
                          alert(5, "2025-03-12T09:00:00Z", "Passing reminder", "loan:l5")},
                         utc("2025-03-11T00:00:00Z"));
    openCentre();
    // The reminder whose time has passed is listed with the recent alerts.
    clock.set(utc("2025-03-12T10:00:00Z"));
    qobject_cast<NotificationCenterScreen*>(topRoute())->setClock(clock);
    settle();
    // At 10:00 UTC on 12 March the 09:00 reminder is an hour past and leads the recent section,
    // ahead of the alerts of 11 and 10 March. The reminders of 14 and 20 March follow, the nearer
    // one first.
    EXPECT_EQ(cardTitles(),
              (QStringList{"Passing reminder", "Newer alert", "Older alert", "Sooner reminder", "Later reminder"}));
    EXPECT_TRUE(find<QLabel>("notification-recent-heading")->isVisible());
    EXPECT_EQ(find<QLabel>("notification-recent-heading")->text(), "Recent alerts");
    EXPECT_EQ(find<QLabel>("notification-upcoming-heading")->text(), "Upcoming reminders");
    ASSERT_NE(find<QWidget>("notification-center-list"), nullptr);

    struct Look {
        const char* payload;
        const char* icon;
        bool unread;
    };
    // The passed reminder moves to the recent section but keeps its nature: still the "schedule"
    // icon, and neither unread nor dotted. Only what was recorded as shown counts as unread.
    for (const Look& look : {Look{"budget:b1", "notifications_active", true}, Look{"loan:l5", "schedule", false},
                             Look{"loan:l4", "schedule", false}}) {
        SCOPED_TRACE(look.payload);
        QAbstractButton* c = card(look.payload);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->findChild<QLabel*>("notification-icon")->property("iconName").toString(), look.icon);
        EXPECT_EQ(c->property("unread").toBool(), look.unread);
        EXPECT_EQ(c->findChild<QWidget*>("notification-unread-dot") != nullptr, look.unread);
    }
    // 07:00 UTC is 09:00 in Cairo, which is two hours ahead in March.
    EXPECT_EQ(card("budget:b1")->findChild<QLabel*>("notification-time")->text(), shownText("[[2025-03-10 09:00]]"));
    EXPECT_EQ(card("budget:b1")->findChild<QLabel*>("notification-body")->text(), "Older alert body");
}

TEST_F(NotificationCenterTest, OnlyTheSectionsWithItemsAreShown) {
    inbox().recordShown(alert(1, "2025-03-10T07:00:00Z", "Alert", "home"));
    openCentre();
    EXPECT_NE(find<QLabel>("notification-recent-heading"), nullptr);
    // The heading of an empty section must not exist at all; a heading that is merely hidden would
    // still be found here and fail the test.
    EXPECT_EQ(find<QLabel>("notification-upcoming-heading"), nullptr);
}

TEST_F(NotificationCenterTest, TappingACardMarksItReadAndClosesWithItsPayload) {
    inbox().recordShown(alert(1, "2025-03-10T07:00:00Z", "Budget", "budget:b1"));
    inbox().syncUpcoming(QStringLiteral("loan:"), {alert(3, "2025-03-20T07:00:00Z", "Reminder", "loan:l3")},
                         clock.now());
    openCentre();
    // Two items but one unread: the upcoming reminder does not count, so the number can fall to
    // zero by reading the alert alone.
    EXPECT_EQ(inbox().unreadCount(), 1);
    press(card("budget:b1"));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(answer, "budget:b1");
    EXPECT_EQ(inbox().unreadCount(), 0);
    // The tap has to take the page off the navigator as well as call back; the callback alone
    // would leave the centre lying over the page the payload leads to.
    EXPECT_EQ(navigator().depth(), 0);

    // An upcoming reminder closes the page with its payload as well.
    openCentre();
    press(card("loan:l3"));
    EXPECT_EQ(answer, "loan:l3");
}

TEST_F(NotificationCenterTest, ACardWhoseReadMarkCannotBeWrittenStillLeadsOn) {
    inbox().recordShown(alert(1, "2025-03-10T07:00:00Z", "Budget", "budget:b1"));
    openCentre();
    {
        // Refused on the writer thread: the list is read again from the file.
        const RefusedSettingWrites refused(repository->database());
        press(card("budget:b1"));
        // Has to stay inside the block. The read mark is written on the writer thread, so the
        // refusal must still hold when that write is tried; once `refused` is gone, a late write
        // could succeed.
        settle();
    }
    EXPECT_EQ(answer, "budget:b1");
    // The tap's answer does not wait on the mark: the payload is delivered, while the count is
    // back at 1 because the stored list still has the alert as unread. The refused write is logged
    // once.
    EXPECT_EQ(inbox().unreadCount(), 1);
    EXPECT_EQ(failuresLogged(), 1);
}

TEST_F(NotificationCenterTest, MarkAllAsReadUntintsEveryCard) {
    inbox().recordShown(alert(1, "2025-03-10T07:00:00Z", "One", "home"));
    inbox().recordShown(alert(2, "2025-03-11T07:00:00Z", "Two", "wallet:w"));
    openCentre();
    auto* markAll = find<QToolButton>("notifications-mark-all-read");
    ASSERT_NE(markAll, nullptr);
    EXPECT_EQ(markAll->toolTip(), "Mark all as read");
    press(markAll);
    EXPECT_EQ(inbox().unreadCount(), 0);
    // Each card is looked up again after the press, and both signs of an unread alert are checked,
    // the tint property and the dot, as one could be cleared without the other.
    for (const char* payload : {"home", "wallet:w"}) {
        EXPECT_FALSE(card(payload)->property("unread").toBool()) << payload;
        EXPECT_EQ(card(payload)->findChild<QWidget*>("notification-unread-dot"), nullptr) << payload;
    }
    // Marking everything as read is not a choice of an alert, so the page stays open.
    EXPECT_EQ(closed, 0);
}

TEST_F(NotificationCenterTest, EmptyStatesAndTheWayToTheSettings) {
    openCentre();
    EXPECT_NE(find<QWidget>("empty-state-icon"), nullptr);
    EXPECT_EQ(find<QLabel>("empty-state-message")->text(), "No notifications yet");
    press(find<QToolButton>("notifications-settings"));
    EXPECT_EQ(topRouteKey(), "notification-settings-page");
    ASSERT_NE(qobject_cast<NotificationSettingsScreen*>(topRoute()), nullptr);

    // Without a service: the text alone, and no "Mark all as read".
    openCentre(false);
    EXPECT_EQ(find<QWidget>("empty-state-icon"), nullptr);
    EXPECT_EQ(find<QLabel>("empty-state-message")->text(), "No notifications yet");
    EXPECT_EQ(find<QToolButton>("notifications-mark-all-read"), nullptr);
    // The way to the settings remains even without a service, unlike the button that marks all as
    // read.
    EXPECT_NE(find<QToolButton>("notifications-settings"), nullptr);
}

TEST_F(NotificationCenterTest, AnItemLoadedFromTheStoredInboxShowsTheSameTime) {
    inbox().recordShown(alert(1, "2025-03-10T07:05:00.123Z", "Stored", "home"));
    openCentre();
    const QString before = card("home")->findChild<QLabel*>("notification-time")->text();
    // The centre was opened with a plain pointer to the service, so it has to be gone before that
    // service is disposed of and replaced.
    navigator().pop();
    settle();
    // A new service reads the stored list, as after a restart.
    service_->dispose();
    // The repository is the one from before, so the list it stored is all that carries over; the
    // gateway starts empty. Whatever the card shows next therefore comes from the stored form of
    // the alert.
    service_ = std::make_unique<CountingNotificationService>(repository.get(), eventLog,
                                                             std::make_unique<RecordingNotificationGateway>());
    service_->initialize();
    openCentre();
    EXPECT_EQ(card("home")->findChild<QLabel*>("notification-time")->text(), before);
    // 07:05:00.123 UTC shows as 09:05 in Cairo. Checking the text itself as well as its equality
    // keeps two identical but wrong times from passing.
    EXPECT_EQ(before, shownText("[[2025-03-10 09:05]]"));
}

// ---- the landing pages ----

class LandingPagesTest : public NotificationPagesTest {
protected:
    // Leaves the id unset, so each call makes a new template, and tests that need several can call
    // it repeatedly. The due time given becomes the next occurrence, the one that a landing page
    // for the same time can post.
    QString addTemplate(UtcTime due, bool active = true) {
        FinanceRepository::RecurringTemplateFields fields;
        fields.name = QStringLiteral("Rent");
        fields.draft.kind = EntryKind::expense;
        // Amounts are in hundredths of a pound: 150000 is shown as 1,500.00 EGP.
        fields.draft.amount = 150000;
        fields.draft.walletId = cash;
        fields.frequency = RecurrenceFrequency::monthly;
        fields.nextDue = due;
        fields.active = active;
        return repository->saveRecurringTemplate(fields);
    }
    // The due time names the occurrence the alert was about and is passed apart from the template.
    // The two can differ, which is how a test opens the page of an outdated alert.
    RecurringNotificationScreen& showRecurring(const QString& templateId, UtcTime dueAt) {
        QWidget* root = openWith(withService());
        auto* page = new RecurringNotificationScreen(withService(), templateId, dueAt, root);
        root->layout()->addWidget(page);
        settle();
        return *page;
    }
    QString text(const char* key) const {
        auto* label = find<QLabel>(QString::fromLatin1(key));
        return label ? label->text() : QStringLiteral("<none>");
    }
    // Null when the page offers no posting, which the tests use as the sign that an occurrence is
    // closed.
    QAbstractButton* postButton() const { return find<QAbstractButton>("recurring-notification-post"); }
    void confirmPost() {
        press(postButton());
        ui::DialogFrame* ask = dialog("recurring-notification-confirm");
        // A failed ASSERT here leaves only this helper; the calling test goes on, so its own
        // checks must still follow.
        ASSERT_NE(ask, nullptr);
        EXPECT_TRUE(
            labelTexts(ask).contains("This will create a financial transaction for the next occurrence. Continue?"));
        press(ask->actionButton());
    }
};

// Serves in two places: as the status of an occurrence that was outdated when the page opened, and
// as the error when a post comes too late.
const char* const kAlready = "This occurrence was already posted or skipped. Refresh the list.";

TEST_F(LandingPagesTest, ADueOccurrenceIsPostedFromItsPage) {
    const UtcTime due = utc("2025-03-15T07:00:00Z");
    const QString id = addTemplate(due);
    showRecurring(id, due);
    EXPECT_EQ(text("recurring-notification-name"), "Rent");
    EXPECT_EQ(text("recurring-notification-type"), "Type: Expense");
    EXPECT_EQ(text("recurring-notification-amount"), shownText("Amount: [[1,500.00 EGP]]"));
    EXPECT_EQ(text("recurring-notification-status"), "Pending");
    ASSERT_NE(postButton(), nullptr);

    // "Cancel" posts nothing.
    press(postButton());
    press(dialog("recurring-notification-confirm")->cancelButton());
    EXPECT_EQ(repository->recurringHistory(id).size(), 0);

    // The question starts on "Post now": Enter posts.
    press(postButton());
    ASSERT_NE(dialog("recurring-notification-confirm"), nullptr);
    // The key press below goes to whichever widget has the focus, so the focus is checked first;
    // Enter on "Cancel" would close the question without posting.
    ASSERT_TRUE(dialog("recurring-notification-confirm")->actionButton()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(text("recurring-notification-status"), "Posted");
    EXPECT_EQ(postButton(), nullptr);
    EXPECT_EQ(snackText(), "Saved");
    // The question was asked twice, but only the confirmed one leaves a record.
    ASSERT_EQ(repository->recurringHistory(id).size(), 1);
}

TEST_F(LandingPagesTest, WhatTheStatusLineSaysWhenTheOccurrenceCannotBePosted) {
    struct Case {
        const char* name;
        std::function<void(const QString& id, UtcTime due)> meanwhile;
        const char* status;
    };
    const UtcTime due = utc("2025-03-15T07:00:00Z");
    const Case cases[] = {
        {"postedFromPlanning", [&](const QString& id, UtcTime d) { repository->postRecurring(id, d); }, "Posted"},
        {"skipped", [&](const QString& id, UtcTime d) { repository->skipRecurring(id, d); }, "Skipped"},
        {"paused", [&](const QString& id, UtcTime) { repository->setRecurringActive(id, false); }, kAlready},
        {"moved",
         [&](const QString& id, UtcTime) {
             // Saving under the existing id changes that template instead of adding one. Its next
             // occurrence becomes 18 March, so the page opened for 15 March no longer matches it.
             FinanceRepository::RecurringTemplateFields fields;
             fields.id = id;
             fields.name = QStringLiteral("Rent");
             fields.draft.kind = EntryKind::expense;
             fields.draft.amount = 150000;
             fields.draft.walletId = cash;
             fields.nextDue = utc("2025-03-18T07:00:00Z");
             repository->saveRecurringTemplate(fields);
         },
         kAlready},
        {"deleted", [&](const QString& id, UtcTime) { repository->deleteRecurring(id); }, kAlready},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = addTemplate(due);
        // The change comes before the page is opened, so the status is what the page finds on
        // loading. A posted or skipped occurrence has its own word; a paused, moved or deleted
        // template leaves only the general sentence.
        c.meanwhile(id, due);
        showRecurring(id, due);
        EXPECT_EQ(text("recurring-notification-status"), c.status);
        EXPECT_EQ(postButton(), nullptr);
    }
}

TEST_F(LandingPagesTest, AStoredDueTimeWithMicrosecondsCanStillBePosted) {
    // The 417 microseconds are lost in the payload, which arrives as 07:00:00.000. The page has to
    // match the occurrence by whole milliseconds; an exact comparison would treat it as already
    // gone.
    const UtcTime stored = utc("2025-03-15T07:00:00.000417Z");
    const QString id = addTemplate(stored);
    // The payload carries whole milliseconds.
    showRecurring(id, UtcTime::fromMillis(stored.millis()));
    EXPECT_EQ(text("recurring-notification-status"), "Pending");
    confirmPost();
    EXPECT_EQ(text("recurring-notification-status"), "Posted");
    EXPECT_EQ(text("recurring-notification-error"), "<none>");
}

TEST_F(LandingPagesTest, AFailedPostShowsWhyAndTheReloadedStatus) {
    const UtcTime due = utc("2025-03-15T07:00:00Z");
    const QString id = addTemplate(due);
    RecurringNotificationScreen& page = showRecurring(id, due);
    // Another device posts the same occurrence while the page is open.
    repository->postRecurring(id, due);
    // The page loaded the occurrence as pending and still offers the button, so the post is tried
    // and refused by the repository. The page then shows the reason and reads the status again,
    // now "Posted".
    confirmPost();
    EXPECT_EQ(page.errorText(), std::optional<QString>(kAlready));
    EXPECT_EQ(text("recurring-notification-error"), kAlready);
    EXPECT_EQ(text("recurring-notification-status"), "Posted");
    EXPECT_EQ(postButton(), nullptr);
    EXPECT_FALSE(page.isBusy());

    // A template paused meanwhile: the shared error sentence, and the
    // repository records the failure.
    const QString paused = addTemplate(due);
    RecurringNotificationScreen& second = showRecurring(paused, due);
    // Paused after the page was opened, so posting is still offered and fails. Paused beforehand,
    // as in the test of the status line, the same template shows kAlready and no button.
    repository->setRecurringActive(paused, false);
    press(find<QAbstractButton>("recurring-notification-post"));
    press(dialog("recurring-notification-confirm")->actionButton());
    ASSERT_TRUE(second.errorText());
    EXPECT_NE(*second.errorText(), kAlready);
    EXPECT_EQ(text("recurring-notification-status"), "Failed");
}

TEST_F(LandingPagesTest, TheBudgetPageShowsLimitSpendingAndPeriod) {
    const QString groceries = category("category.groceries");
    // March in Cairo: from its first local midnight to the next month's, exclusive.
    const QString budget = repository->saveBudget(10000, groceries, utc("2025-02-28T22:00:00Z"));
    EntryDraft d = draft(EntryKind::expense, FinancialRole::standard, 4000, std::nullopt, "2025-03-05T08:00:00Z");
    d.categoryId = groceries;
    repository->saveEntry(d);
    QWidget* root = openWith(withService());
    auto* page = new BudgetNotificationScreen(withService(), budget, root);
    root->layout()->addWidget(page);
    settle();
    const ui::KitTheme& theme = ui::KitTheme::current();
    // Both lambdas look their widget up at each call, so they can be used again after every change
    // to the ledger. WindowText is the colour of a label's text, Highlight that of the bar's
    // filled part.
    auto remainingColour = [&] {
        return find<QLabel>("budget-notification-remaining")->palette().color(QPalette::WindowText);
    };
    auto barColour = [&] {
        return find<QProgressBar>("budget-notification-progress")->palette().color(QPalette::Highlight);
    };
    EXPECT_EQ(text("budget-notification-limit"), shownText("Amount: [[100.00 EGP]]"));
    EXPECT_EQ(text("budget-notification-spent"), shownText("Expense: [[40.00 EGP]]"));
    EXPECT_EQ(text("budget-notification-remaining"), shownText("Remaining: [[60.00 EGP]]"));
    EXPECT_NE(remainingColour(), theme.error);
    EXPECT_EQ(barColour(), theme.primary);
    // The bar counts in thousandths of the limit: 4000 of 10000 is 400.
    EXPECT_EQ(find<QProgressBar>("budget-notification-progress")->value(), 400);
    // The last day of the period, not the first instant after it.
    EXPECT_EQ(text("budget-notification-period"), QChar(u'\u200E') + shownText("[[2025-03-01]] — [[2025-03-31]]"));

    // Past the limit: by how much, in the error colour, the bar too.
    d.amount = 9000;
    // Saving the draft again adds another entry: 4000 + 9000 = 13000, which is 130.00 spent and
    // 30.00 over the limit of 100.00. The bar would stand at 1300 and is held at its end, 1000.
    repository->saveEntry(d);
    settle();
    EXPECT_EQ(text("budget-notification-spent"), shownText("Expense: [[130.00 EGP]]"));
    EXPECT_EQ(text("budget-notification-remaining"), shownText("Over budget: [[30.00 EGP]]"));
    EXPECT_EQ(remainingColour(), theme.error);
    EXPECT_EQ(barColour(), theme.error);
    EXPECT_EQ(find<QProgressBar>("budget-notification-progress")->value(), 1000);

    // It follows the ledger: more spending, then the budget deleted.
    d.amount = 5000;
    // A third entry brings the sum to 18000. The page is not opened again; it has to pick up the
    // change by itself.
    repository->saveEntry(d);
    settle();
    EXPECT_EQ(text("budget-notification-spent"), shownText("Expense: [[180.00 EGP]]"));
    EXPECT_EQ(text("budget-notification-remaining"), shownText("Over budget: [[80.00 EGP]]"));
    repository->deleteBudget(budget);
    settle();
    EXPECT_EQ(text("budget-notification-missing"), "Budgets");
    EXPECT_EQ(find<QWidget>("budget-notification-card"), nullptr);
}

// Amounts and dates lead with no letter of either script: each line of the
// budget page still stands at the reading start, left in English and right
// in Arabic, as drawn.
TEST_F(LandingPagesTest, TheBudgetPageLinesStandAtTheReadingStartInBothDirections) {
    const QString groceries = category("category.groceries");
    const QString budget = repository->saveBudget(10000, groceries, utc("2025-02-28T22:00:00Z"));
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "ar" : "en");
        // The language and the layout direction are separate application-wide settings, so both
        // are switched before the page is built, and both are put back after the loop for the
        // tests that follow.
        AppLocalizations::setActive(QLocale(arabic ? QStringLiteral("ar") : QStringLiteral("en")));
        QApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        QWidget* root = openWith(withService());
        auto* page = new BudgetNotificationScreen(withService(), budget, root);
        root->layout()->addWidget(page);
        settle();
        for (const char* key : {"budget-notification-limit", "budget-notification-spent",
                                "budget-notification-remaining", "budget-notification-period"}) {
            auto* line = find<QLabel>(QString::fromLatin1(key));
            ASSERT_NE(line, nullptr) << key;
            const auto ink = paintedInk(line);
            ASSERT_TRUE(ink) << key;
            if (arabic) {
                EXPECT_GT(ink->second, line->width() * 3 / 4)
                    << key << " ends at " << ink->second << " of " << line->width();
            } else {
                EXPECT_LT(ink->first, line->width() / 4) << key << " starts at " << ink->first;
            }
        }
        // The period reads from its first day: at the right in Arabic.
        const QString period = find<QLabel>(QStringLiteral("budget-notification-period"))->text();
        // The label does not tell where a single character is drawn, so its text is laid out again
        // here, with the base direction taken from the text itself, to compare the places of the
        // two dates.
        QTextLayout layout(period);
        QTextOption option;
        option.setTextDirection(period.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        layout.setTextOption(option);
        layout.beginLayout();
        layout.createLine().setLineWidth(2000);
        layout.endLayout();
        const QString firstDay = DisplayText::date(QDate(2025, 3, 1));
        const QString lastDay = DisplayText::date(QDate(2025, 3, 31));
        // Two characters into the date, not at its first: at the edge of a run the text direction
        // may change, and a cursor there can belong to either side.
        const qreal firstAt = layout.lineAt(0).cursorToX(int(period.indexOf(firstDay) + 2));
        const qreal lastAt = layout.lineAt(0).cursorToX(int(period.lastIndexOf(lastDay) + 2));
        if (arabic) {
            EXPECT_GT(firstAt, lastAt) << period.toStdString();
        } else {
            EXPECT_LT(firstAt, lastAt) << period.toStdString();
        }
        // Takes the page down before the next language is set, so each round measures a page built
        // entirely in its own language.
        window_.reset();
        settle();
    }
    AppLocalizations::setActive(QLocale(QStringLiteral("en")));
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

}  // namespace
}  // namespace fenmor::testing

namespace fenmor::testing {
namespace {

// The budget alert's page names a built-in category in the language shown.
TEST_F(LandingPagesTest, TheBudgetPageNamesABuiltInCategoryInTheLanguageShown) {
    // One budget serves both languages: the name has to come from the language in use when the
    // page is built, not from a name fixed when the budget was saved.
    const QString budget = repository->saveBudget(10000, category("category.home"), utc("2025-02-28T22:00:00Z"));
    const std::pair<const char*, const char*> cases[] = {{"en", "Home"}, {"ar", "المنزل"}};
    for (const auto& [language, name] : cases) {
        SCOPED_TRACE(language);
        AppLocalizations::setActive(QLocale(QString::fromLatin1(language)));
        QWidget* root = openWith(withService());
        auto* page = new BudgetNotificationScreen(withService(), budget, root);
        root->layout()->addWidget(page);
        settle();
        EXPECT_EQ(text("budget-notification-name"), QString::fromUtf8(name));
    }
}

}  // namespace
}  // namespace fenmor::testing
