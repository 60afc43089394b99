// The rules of the notification pages without a window: the alert limits,
// the centre's sections, the loan reminder's choices and the landing pages'
// status, post time and budget bar.

#include <gtest/gtest.h>

#include <QTimeZone>

#include "core/display_settings.h"
#include "core/display_settings_scope.h"
#include "core/errors.h"
#include "l10n/app_localizations.h"
#include "support/test_support.h"
#include "ui/notifications/notification_pages_model.h"
#include "ui/widgets/loan_reminder_choices.h"
#include "ui/widgets/localized_ui_error.h"

namespace fenmor::testing {
namespace {

// Table-driven checks of the plain functions behind the pages: literal texts, times and records go
// in, and the returned value is compared. A limit is checked and stored by one pair of functions
// and read back into its field by a third. A landing is found once from a template list and a
// history, and that one result then gives the status text, the permission to post and the time to
// post at. The time tests also change the calendar zone and the display settings, state outside
// the test that has to be put back before the next one runs.
struct LimitCase {
    const char* typed;
    bool valid;
    const char* stored;  // what a valid text stores
};

TEST(AlertLimitTest, TypedLimitsAreCheckedAndStoredInMinorUnits) {
    // A number without a point is in major units: 1250 stores 125000, while 12.50 stores 1250.
    // Blank text, even three spaces, is valid and stores empty text, but zero is refused in both
    // spellings.
    const LimitCase cases[] = {
        {"12.50", true, "1250"}, {"1250", true, "125000"},  {"", true, ""},           {"   ", true, ""},
        {"0.01", true, "1"},     {"0", false, nullptr},     {"0.00", false, nullptr}, {"-5", false, nullptr},
        {"abc", false, nullptr}, {"12abc", false, nullptr},
    };
    // A refused row has no stored text to compare, so these cases fix nothing about what
    // storedAlertLimit returns for it.
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(isValidAlertLimit(QString::fromUtf8(c.typed)), c.valid);
        if (c.valid) {
            EXPECT_EQ(storedAlertLimit(QString::fromUtf8(c.typed)), QString::fromUtf8(c.stored));
        }
    }
}

TEST(AlertLimitTest, StoredLimitsLoadAsTheirAmountOrAsAnEmptyField) {
    // Reading back is strict: a leading space or an exponent gives an empty field, the same as no
    // value at all. 150000 minor units come back grouped and with two decimals.
    const std::pair<std::optional<QString>, QString> cases[] = {
        {std::nullopt, ""},         {QString("150000"), "1,500.00"},
        {QString("1250"), "12.50"}, {QString("abc"), ""},
        {QString(" 12"), ""},       {QString(""), ""},
        {QString("1e3"), ""},
    };
    for (const auto& [stored, shown] : cases) {
        SCOPED_TRACE(stored.value_or("<absent>").toStdString());
        EXPECT_EQ(alertLimitFieldText(stored), shown);
    }
}

// Sets the fields these tests vary and leaves the others at their defaults; `at` is a UTC time in
// ISO form.
InboxNotification item(const char* id, const char* at, bool upcoming, bool read = false) {
    InboxNotification n;
    n.id = QString::fromLatin1(id);
    n.at = utc(at);
    n.upcoming = upcoming;
    n.read = read;
    return n;
}

TEST(NotificationSectionsTest, DueUpcomingItemsJoinTheRecentAlertsLatestFirst) {
    const UtcTime now = utc("2025-03-12T08:00:00Z");
    // The items are passed out of order, so the sorting has to come from the function. The due
    // reminder is still flagged upcoming, but its 07:00 is before the 08:00 of now.
    const NotificationSections sections = notificationSections(
        {item("old-alert", "2025-03-10T08:00:00Z", false), item("later", "2025-03-20T07:00:00Z", true),
         item("due-reminder", "2025-03-12T07:00:00Z", true), item("new-alert", "2025-03-11T08:00:00Z", false),
         item("soon", "2025-03-13T07:00:00Z", true), item("exactly-now", "2025-03-12T08:00:00Z", true)},
        now);
    std::vector<QString> recent, upcoming;
    for (const auto& n : sections.recent) recent.push_back(n.id);
    for (const auto& n : sections.upcoming) upcoming.push_back(n.id);
    // An item due exactly now counts as due. The two lists run in opposite directions: recent
    // starts with the latest, upcoming with the soonest.
    EXPECT_EQ(recent, (std::vector<QString>{"exactly-now", "due-reminder", "new-alert", "old-alert"}));
    EXPECT_EQ(upcoming, (std::vector<QString>{"soon", "later"}));

    // Only a shown alert not read yet is tinted.
    EXPECT_TRUE(isUnreadAlert(item("a", "2025-03-10T08:00:00Z", false)));
    EXPECT_FALSE(isUnreadAlert(item("b", "2025-03-10T08:00:00Z", false, true)));
    // The time is the same past one as in the first check, so it is the upcoming flag that keeps
    // the tint away.
    EXPECT_FALSE(isUnreadAlert(item("c", "2025-03-10T08:00:00Z", true)));
}

TEST(NotificationSectionsTest, TimesAreLocalInTheDateStyleOfTheSettings) {
    // Cairo is two hours ahead of UTC in March and three in July, which makes the expected texts
    // below independent of the machine's own zone.
    LocalCalendar::setZone(QTimeZone("Africa/Cairo"));
    // Isolated left to right, so the date and the time keep their order on an Arabic page.
    const auto shown = [](const char* text) { return QChar(u'\u2066') + QString::fromUtf8(text) + QChar(u'\u2069'); };
    {
        DisplaySettingsScope scope(false, QStringLiteral("iso"));
        EXPECT_EQ(notificationTimeText(utc("2025-03-12T07:05:00Z")), shown("2025-03-12 09:05"));
        // 22:30 plus two hours passes midnight, so the date has to be taken after the conversion
        // to local time.
        EXPECT_EQ(notificationTimeText(utc("2025-03-12T22:30:00Z")), shown("2025-03-13 00:30"));
        EXPECT_EQ(notificationTimeText(utc("2025-07-01T12:00:00Z")), shown("2025-07-01 15:00"));  // summer time
    }
    {
        DisplaySettingsScope scope(false, QStringLiteral("mdy"));
        EXPECT_EQ(notificationTimeText(utc("2025-03-12T07:05:00Z")), shown("03/12/2025 09:05"));
    }
    {
        // With Arabic-Indic digits a left-to-right mark also stands before the time, inside the
        // isolate.
        DisplaySettingsScope scope(true, QStringLiteral("dmy"));
        EXPECT_EQ(notificationTimeText(utc("2025-03-12T07:05:00Z")), shown("١٢/٠٣/٢٠٢٥ \u200E٠٩:٠٥"));
    }
    // The zone outlives the test. A failed EXPECT does not return early, so this line still runs
    // after one.
    LocalCalendar::resetZone();
}

// 14, 014 and +2 are readable day counts that match no fixed item, so they select custom. The word
// custom is not itself a readable stored value and falls back to none.
TEST(LoanReminderChoiceTest, AStoredValueSelectsItsItem) {
    // clang-format off
    const std::pair<const char*, const char*> cases[] = {
        {"none", "none"}, {"0", "0"},     {"1", "1"},         {"3", "3"},       {"7", "7"},
        {"14", "custom"}, {"014", "custom"}, {"365", "custom"}, {"+2", "custom"},
        // What the reminders cannot read shows the default and writes nothing.
        {"abc", "none"}, {"366", "none"}, {"-1", "none"}, {"", "none"}, {"custom", "none"}, {" 5", "none"},
    };
    // clang-format on
    for (const auto& [stored, selected] : cases) {
        SCOPED_TRACE(stored);
        EXPECT_EQ(reminderSelection(QString::fromLatin1(stored)), QString::fromLatin1(selected));
    }
}

TEST(LoanReminderChoiceTest, ACustomEntryIsTrimmedAndHeldToAYear) {
    // Both ends, 0 and 365, are accepted. Trimming is the one change made to the text: 014 keeps
    // its leading zero.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"365", QString("365")}, {" 5 ", QString("5")}, {"014", QString("014")}, {"0", QString("0")},
        {"3", QString("3")},     {"366", std::nullopt}, {"-1", std::nullopt},    {"none", std::nullopt},
        {"", std::nullopt},      {"   ", std::nullopt}, {"1.5", std::nullopt},   {"7 days", std::nullopt},
    };
    for (const auto& [typed, stored] : cases) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(customReminderValue(QString::fromLatin1(typed)), stored);
    }
}

// One row of the landing table: the template and record to build, then the status text and post
// permission expected. The active flag and the offset have no effect when templateExists is false.
struct LandingCase {
    const char* name;
    bool templateExists;
    bool active;
    std::int64_t nextDueOffsetMicros;  // from the payload's due time
    std::optional<RecurringOccurrenceStatus> record;
    const char* status;
    bool canPost;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct; failures then print the row's name instead of its bytes.
void PrintTo(const LandingCase& c, std::ostream* os) { *os << c.name; }

class LandingStatusTest : public ::testing::TestWithParam<LandingCase> {};

TEST_P(LandingStatusTest, TheStatusLineAndThePostButtonFollowTheTemplateAndItsRecord) {
    const LandingCase c = GetParam();
    const UtcTime dueAt = utc("2025-03-15T08:00:00.000Z");
    QList<RecurringTemplate> templates;
    RecurringTemplate other;
    // Another template due at the very same moment, so a search by due time alone would pick the
    // wrong one.
    other.id = "other";
    other.nextDue = dueAt;
    templates.append(other);
    if (c.templateExists) {
        RecurringTemplate t;
        t.id = "rent";
        t.active = c.active;
        t.nextDue = dueAt.addMicros(c.nextDueOffsetMicros);
        templates.append(t);
    }
    QList<RecurringOccurrenceRecord> history;
    // An occurrence posted 28 days earlier. If it were taken for this one, the due row would read
    // Posted.
    history.append({dueAt.addSeconds(-86400 * 28), RecurringOccurrenceStatus::posted});
    // The record lies 250 microseconds after the time asked for, so a search by exact equality
    // would miss it.
    if (c.record) history.prepend({dueAt.addMicros(250), *c.record});
    const RecurringLanding landing = findRecurringLanding(templates, history, "rent", dueAt);
    const auto texts = lookupAppLocalizations(QStringLiteral("en"));
    EXPECT_EQ(landingStatusText(*texts, landing, dueAt), QString::fromUtf8(c.status));
    EXPECT_EQ(canPostLanding(landing, dueAt), c.canPost);
}

constexpr const char* kAlreadyProcessed = "This occurrence was already posted or skipped. Refresh the list.";

// A record decides the status and rules out posting, even when it is failed or pending. Without
// one, the template must be active and due in the same millisecond: 417 microseconds late still
// counts as due, 1000 counts as moved.
INSTANTIATE_TEST_SUITE_P(
    Cases, LandingStatusTest,
    ::testing::Values(LandingCase{"posted", true, true, 0, RecurringOccurrenceStatus::posted, "Posted", false},
                      LandingCase{"skipped", true, true, 0, RecurringOccurrenceStatus::skipped, "Skipped", false},
                      LandingCase{"failed", true, true, 0, RecurringOccurrenceStatus::failed, "Failed", false},
                      LandingCase{"recordedPending", true, true, 0, RecurringOccurrenceStatus::pending, "Pending",
                                  false},
                      LandingCase{"due", true, true, 0, std::nullopt, "Pending", true},
                      LandingCase{"dueWithMicroseconds", true, true, 417, std::nullopt, "Pending", true},
                      LandingCase{"paused", true, false, 0, std::nullopt, kAlreadyProcessed, false},
                      LandingCase{"moved", true, true, 1000, std::nullopt, kAlreadyProcessed, false},
                      LandingCase{"movedADay", true, true, 86400000000, std::nullopt, kAlreadyProcessed, false},
                      LandingCase{"deleted", false, true, 0, std::nullopt, kAlreadyProcessed, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LandingPostTest, APostUsesTheTemplatesOwnStoredDueTime) {
    const UtcTime dueAt = utc("2025-03-15T08:00:00.000Z");
    RecurringLanding landing;
    landing.recurring = RecurringTemplate{};
    // The template's time is returned with its 417 microseconds, not the rounded one passed in.
    // One millisecond off is another occurrence, and the passed time comes back unchanged, as it
    // does for a landing without a template.
    landing.recurring->nextDue = dueAt.addMicros(417);
    EXPECT_EQ(landingPostTime(landing, dueAt), dueAt.addMicros(417));
    landing.recurring->nextDue = dueAt.addMillis(1);
    EXPECT_EQ(landingPostTime(landing, dueAt), dueAt);
    EXPECT_EQ(landingPostTime(RecurringLanding{}, dueAt), dueAt);
}

TEST(LandingPostTest, ARepeatedPostReadsAsAlreadyProcessed) {
    const auto texts = lookupAppLocalizations(QStringLiteral("en"));
    // The auto parameter keeps the concrete error type, so the exception pointer holds a
    // StateError or an ArgumentError and not a sliced base.
    auto failure = [&](auto error) { return landingPostFailureText(*texts, std::make_exception_ptr(error)); };
    EXPECT_EQ(failure(StateError("Recurring occurrence was already processed")), kAlreadyProcessed);
    EXPECT_EQ(failure(StateError("Recurring rule is paused")),
              localizedUiError(*texts, StateError("Recurring rule is paused")));
    EXPECT_EQ(failure(ArgumentError("Recurring transaction not found")),
              localizedUiError(*texts, ArgumentError("Recurring transaction not found")));
    // Keeps the special text to the repeated post: another StateError must not be given it.
    EXPECT_NE(failure(StateError("Recurring rule is paused")), kAlreadyProcessed);
}

TEST(BudgetProgressTest, TheBarIsHeldBetweenEmptyAndFull) {
    // 13000 of 10000 would be 1.3 and is cut to 1.0; a negative amount spent gives 0. A limit of
    // zero or less also gives 0, so there is no division by it.
    const std::tuple<qint64, qint64, double> cases[] = {
        {13000, 10000, 1.0}, {10000, 10000, 1.0}, {5000, 10000, 0.5}, {0, 10000, 0.0},
        {-100, 1000, 0.0},   {100, 0, 0.0},       {100, -5, 0.0},
    };
    for (const auto& [spent, limit, progress] : cases) {
        SCOPED_TRACE(::testing::Message() << spent << " of " << limit);
        EXPECT_DOUBLE_EQ(budgetProgress(spent, limit), progress);
    }
}

}  // namespace
}  // namespace fenmor::testing
