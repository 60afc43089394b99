/*
 * Pins down the exact text DateText writes for dates and times in each style, in Western and
 * Arabic digits, and for local, UTC-instant and QDateTime input. Each test holds a
 * DisplaySettingsScope, because the formatter takes its style and digits from process-wide
 * settings. The instant tests expect Cairo as the local time zone.
 */
#include "core/date_text.h"

#include <gtest/gtest.h>

#include <string>

#include "display_settings_scope.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::DisplaySettingsScope;
using testing::str;
using testing::utc;


// Day and month differ, so "dmy" and "mdy" cannot be mistaken for each other, and month, day, hour
// and minute are single digits, so missing padding would show.
const LocalDateTime kMarchFifth = LocalDateTime::of(QDate(2026, 3, 5), 9, 7);

TEST(DateTextTest, WritesEachStyleInBothDigitStyles) {
    struct Case {
        const char* style;
        bool arabic;
        const char* date;
        const char* dateAndTime;
    };
    const Case cases[] = {
        {"iso", false, "2026-03-05", "2026-03-05 09:07"},
        {"dmy", false, "05/03/2026", "05/03/2026 09:07"},
        {"mdy", false, "03/05/2026", "03/05/2026 09:07"},
        {"iso", true, "٢٠٢٦-٠٣-٠٥", "٢٠٢٦-٠٣-٠٥ ٠٩:٠٧"},
        {"dmy", true, "٠٥/٠٣/٢٠٢٦", "٠٥/٠٣/٢٠٢٦ ٠٩:٠٧"},
        {"mdy", true, "٠٣/٠٥/٢٠٢٦", "٠٣/٠٥/٢٠٢٦ ٠٩:٠٧"},
        // Unknown and empty styles count as "iso".
        {"ymd", false, "2026-03-05", "2026-03-05 09:07"},
        {"", false, "2026-03-05", "2026-03-05 09:07"},
        {"DMY", true, "٢٠٢٦-٠٣-٠٥", "٢٠٢٦-٠٣-٠٥ ٠٩:٠٧"},
    };
    for (const auto& c : cases) {
        // Built inside the loop, so each case's settings are undone before the next case sets its
        // own.
        DisplaySettingsScope scope(c.arabic, QString::fromLatin1(c.style));
        EXPECT_EQ(str(DateText::format(kMarchFifth)), c.date) << c.style << " " << c.arabic;
        EXPECT_EQ(str(DateText::format(kMarchFifth, true)), c.dateAndTime) << c.style << " " << c.arabic;
    }
}

TEST(DateTextTest, PadsShortYearsAndWritesTheTwentyFourHourClock) {
    DisplaySettingsScope scope(false);
    EXPECT_EQ(str(DateText::format(LocalDateTime::of(QDate(987, 1, 2), 23, 59), true)), "0987-01-02 23:59");
    EXPECT_EQ(str(DateText::time(LocalDateTime::of(QDate(2026, 3, 5), 0, 0))), "00:00");
    EXPECT_EQ(str(DateText::time(LocalDateTime::of(QDate(2026, 3, 5), 23, 5))), "23:05");
    EXPECT_EQ(str(DateText::time(kMarchFifth)), "09:07");
    // Changed directly, yet still undone: the scope saved the earlier value when it was built.
    DisplaySettings::setUseArabicDigits(true);
    EXPECT_EQ(str(DateText::time(kMarchFifth)), "٠٩:٠٧");
}

TEST(DateTextTest, InstantsAreWrittenInLocalTime) {
    DisplaySettingsScope scope(false);
    // Cairo is UTC+2 in March, so 22:30 UTC is already the next local day.
    EXPECT_EQ(str(DateText::format(utc("2026-03-04T22:30:00Z"), true)), "2026-03-05 00:30");
    EXPECT_EQ(str(DateText::time(utc("2026-03-05T07:07:00Z"))), "09:07");
    // In summer time (UTC+3) the shift is three hours.
    EXPECT_EQ(str(DateText::format(utc("2023-07-01T21:30:00Z"), true)), "2023-07-02 00:30");
}

TEST(DateTextTest, QDateTimeFieldsAreWrittenAsPassed) {
    DisplaySettingsScope scope(false, QStringLiteral("dmy"));
    // Were this converted to Cairo time like the instants above, it would read 11:07.
    const QDateTime inUtc(QDate(2026, 3, 5), QTime(9, 7), QTimeZone::utc());
    EXPECT_EQ(str(DateText::format(inUtc, true)), "05/03/2026 09:07");
    EXPECT_EQ(str(DateText::time(inUtc)), "09:07");
}

}  // namespace
}  // namespace fenmor
