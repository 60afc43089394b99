// The event log page's rules without widgets: the query behind each filter,
// a label for every event code, and the line under an event (local time to
// the millisecond in the digits of the settings, kept left to right; the
// device line).

#include <QSet>
#include <QTimeZone>
#include <gtest/gtest.h>

#include "core/display_settings_scope.h"
#include "l10n/app_localizations.h"
#include "ui/settings/event_log_model.h"

namespace fenmor {
namespace {

class EventLogModelTest : public ::testing::Test {
protected:
    void SetUp() override { LocalCalendar::setZone(QTimeZone("Africa/Cairo")); }
    void TearDown() override { LocalCalendar::resetZone(); }
    const AppLocalizations& en = AppLocalizations::setActive(QLocale(QStringLiteral("en")));
};

TEST_F(EventLogModelTest, EachFilterAsksForOneLevelOrOneCategory) {
    struct Case {
        EventFilter filter;
        const char* label;
        EventQuery query;
    };
    const Case cases[] = {
        {EventFilter::all, "All", {}},
        {EventFilter::info, "Info", {.level = EventSeverity::info}},
        {EventFilter::warnings, "Warnings", {.level = EventSeverity::warning}},
        {EventFilter::errors, "Errors", {.level = EventSeverity::error}},
        {EventFilter::sync, "Sync", {.category = DiagnosticCategory::sync}},
        {EventFilter::database, "Database", {.category = DiagnosticCategory::database}},
        {EventFilter::backup, "Backup", {.category = DiagnosticCategory::backup}},
        {EventFilter::notifications, "Notifications", {.category = DiagnosticCategory::notifications}},
    };
    ASSERT_EQ(eventFilters().size(), 8);
    for (int i = 0; i < 8; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(eventFilters().at(i), c.filter) << c.label;
        EXPECT_EQ(eventFilterLabel(en, c.filter), c.label);
        EXPECT_EQ(eventQuery(c.filter), c.query) << c.label;
    }
}

TEST_F(EventLogModelTest, EveryCodeHasItsOwnLabelInBothLanguages) {
    const AppLocalizations& ar = AppLocalizations::setActive(QLocale(QStringLiteral("ar")));
    QSet<QString> english;
    QSet<QString> arabic;
    for (int i = 0; i < kDiagnosticEventCodeCount; ++i) {
        const auto code = DiagnosticEventCode(i);
        english.insert(eventLabel(en, code));
        arabic.insert(eventLabel(ar, code));
        EXPECT_NE(eventLabel(en, code), toString(code)) << toString(code).toStdString();
    }
    EXPECT_EQ(english.size(), kDiagnosticEventCodeCount);
    EXPECT_EQ(arabic.size(), kDiagnosticEventCodeCount);
    EXPECT_EQ(eventLabel(en, DiagnosticEventCode::recoveryPointCreated),
              "Recovery point created before conflict resolution");
    EXPECT_EQ(eventLabel(en, DiagnosticEventCode::tutorialReplayed), "Tutorial opened");
    AppLocalizations::setActive(QLocale(QStringLiteral("en")));
}

TEST_F(EventLogModelTest, TheSubtitleIsTheLocalTimeAndLevelWithTheDeviceOnALineOfItsOwn) {
    struct Case {
        const char* name;
        const char* at;
        EventSeverity level;
        std::optional<QString> device;
        bool arabic;  // Arabic texts and Arabic-Indic digits
        const char* dateStyle;
        const char* expected;
    };
    // Year-month-day, the seconds, a point and three digits of milliseconds,
    // three more when the microseconds are not zero, whatever the date style;
    // every digit in the digits of the settings, the fraction's too.
    const Case cases[] = {
        // Cairo is UTC+2 in March 2026.
        {"milliseconds", "2026-03-01T12:05:09.120Z", EventSeverity::info, std::nullopt, false, "iso",
         "\u20662026-03-01 14:05:09.120\u2069 • Info"},
        {"microseconds add three digits", "2026-03-01T12:05:09.120045Z", EventSeverity::warning, std::nullopt, false,
         "iso", "\u20662026-03-01 14:05:09.120045\u2069 • Warnings"},
        {"the local day differs from the UTC day", "2026-03-01T23:00:00.000Z", EventSeverity::error, std::nullopt,
         false, "iso", "\u20662026-03-02 01:00:00.000\u2069 • Errors"},
        {"a device adds its line", "2026-03-01T12:05:09.000Z", EventSeverity::error, QStringLiteral("phone-7"), false,
         "iso", "\u20662026-03-01 14:05:09.000\u2069 • Errors\nDevice name: phone-7"},
        {"the date style of the settings does not apply", "2026-03-01T12:05:09.000Z", EventSeverity::info, std::nullopt,
         false, "dmy", "\u20662026-03-01 14:05:09.000\u2069 • Info"},
        // Each blank and dash is followed by a left-to-right mark, so the
        // pieces keep their order beside Arabic text.
        {"Arabic digits throughout, the fraction too", "2026-12-17T06:22:32.797307Z", EventSeverity::info, std::nullopt,
         true, "iso", "\u2066٢٠٢٦-\u200e١٢-\u200e١٧ \u200e٠٨:٢٢:٣٢.٧٩٧٣٠٧\u2069 • معلومات"},
        {"Arabic digits with whole milliseconds", "2026-12-17T06:22:32.790Z", EventSeverity::info, std::nullopt, true,
         "dmy", "\u2066٢٠٢٦-\u200e١٢-\u200e١٧ \u200e٠٨:٢٢:٣٢.٧٩٠\u2069 • معلومات"},
    };
    for (const Case& c : cases) {
        const testing::DisplaySettingsScope settings(c.arabic, QString::fromLatin1(c.dateStyle));
        const AppLocalizations& texts = c.arabic ? AppLocalizations::setActive(QLocale(QStringLiteral("ar"))) : en;
        DiagnosticEvent event;
        event.at = UtcTime::parse(QString::fromLatin1(c.at));
        event.level = c.level;
        event.deviceId = c.device;
        EXPECT_EQ(eventSubtitle(texts, event), QString::fromUtf8(c.expected)) << c.name;
        AppLocalizations::setActive(QLocale(QStringLiteral("en")));
    }
}

}  // namespace
}  // namespace fenmor
