// Alert ids, payloads and the strict reading of stored integers.

#include <gtest/gtest.h>

#include "frame_services/notifications/notification_vocabulary.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

// The empty text gives the 32-bit FNV-1a offset basis untouched, so a changed seed already fails
// the first check. Each step XORs the unit in first and then multiplies by the prime, wrapping
// modulo 2^32.
TEST(NotificationVocabularyTest, TheHashIsFnv1aOverUtf16Units) {
    EXPECT_EQ(notificationHash(QString()), 0x811C9DC5u);
    EXPECT_EQ(notificationHash(QStringLiteral("a")), 0xE40C292Cu);
    EXPECT_EQ(notificationHash(QStringLiteral("foobar")), 0xBF9CF968u);
    // A unit above 0xFF is XORed whole, not byte by byte.
    EXPECT_EQ(notificationHash(QString(QChar(0x0661))), (0x811C9DC5u ^ 0x0661u) * 16777619u);
}

// Two layouts share one id space. Some kinds put 1, 2, 3 or 7 in the top four bits over 28 bits of
// hash; the others leave those four bits zero and put their kind in the next four, over 24 bits.
// Ids of different kinds therefore differ whatever the hash is.
TEST(NotificationVocabularyTest, IdsCarryTheirKindInTheHighBits) {
    const QString id = QStringLiteral("loan-7");
    const std::uint32_t h = notificationHash(id);
    struct Case {
        int id;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {debtNotificationId(id), (h & 0x0FFFFFFFu) | 0x10000000u},
        {recurringDueNotificationId(id), (h & 0x0FFFFFFFu) | 0x20000000u},
        {recurringTomorrowNotificationId(id), (h & 0x0FFFFFFFu) | 0x70000000u},
        {budgetNotificationId(id, 80), (notificationHash(QStringLiteral("loan-7-80")) & 0x0FFFFFFFu) | 0x30000000u},
        {walletDepletedNotificationId(id), (h & 0x00FFFFFFu) | 0x01000000u},
        {personSettledNotificationId(id), (h & 0x00FFFFFFu) | 0x02000000u},
        {loanRepaidNotificationId(id), (h & 0x00FFFFFFu) | 0x03000000u},
        {debtIncreasedNotificationId(id), (h & 0x00FFFFFFu) | 0x05000000u},
        {spendingReviewNotificationId(SpendingPeriod::day), 0x04000001u},
        {spendingReviewNotificationId(SpendingPeriod::month), 0x04000003u},
    };
    // Compared unsigned, as bit patterns. The expected values all stay below 0x80000000, so the
    // ids are positive as int.
    for (const Case& c : cases) EXPECT_EQ(static_cast<std::uint32_t>(c.id), c.expected);
    EXPECT_EQ(notificationHash28(id) & 0x00FFFFFFu, notificationHash24(id));
    EXPECT_NE(debtNotificationId(id), debtIncreasedNotificationId(id));
    // The threshold is part of the hashed text, loan-7-80 against loan-7-100, so these two alerts
    // of one budget get separate ids.
    EXPECT_NE(budgetNotificationId(id, 80), budgetNotificationId(id, 100));
}

// Kinds with an argument need their colon, so loan:l1 routes and a bare loan does not. Plain words
// must match whole and in case, so sync routes while synced and Home do not.
TEST(NotificationVocabularyTest, RoutablePayloads) {
    const std::pair<const char*, bool> cases[] = {
        {"loan:l1", true},  {"wallet:w", true},      {"person:p", true}, {"recurring:t:1700", true},
        {"budget:b", true}, {"spending:week", true}, {"home", true},     {"conflicts", true},
        {"sync", true},     {"settings", false},     {"", false},        {"Home", false},
        {"loan", false},    {"synced", false},
    };
    for (const auto& [payload, routable] : cases) {
        EXPECT_EQ(notification_payload::isRoutable(QString::fromLatin1(payload)), routable) << payload;
    }
    // The timestamp is larger than 32 bits can hold and must come out in full.
    EXPECT_EQ(notification_payload::recurring(QStringLiteral("t1"), 1736064000000), "recurring:t1:1736064000000");
    EXPECT_EQ(notification_payload::spending(SpendingPeriod::week), "spending:week");
}

// An empty optional marks unreadable text, which keeps a stored 0 distinct from a failed parse.
// Leading zeros stay decimal, and one past INT64_MAX fails instead of wrapping.
TEST(NotificationVocabularyTest, StoredIntegersParseStrictly) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"0", 0},
        {"365", 365},
        {"+12", 12},
        {"-1", -1},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {" 12", std::nullopt},
        {"12 ", std::nullopt},
        {"1e3", std::nullopt},
        {"12abc", std::nullopt},
        {"0x10", std::nullopt},
        {"1.0", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parseStoredInteger(QString::fromLatin1(text)), expected) << text;
    }
    // Arabic-Indic digits are digits to Qt, but not in a stored value.
    EXPECT_EQ(parseStoredInteger(QStringLiteral("١٢")), std::nullopt);
}

// The defaults are opposite: a missing category value means on, and even "no" leaves it on, while
// the master switch is off when missing and needs the exact lower-case text.
TEST(NotificationVocabularyTest, Switches) {
    EXPECT_TRUE(categoryEnabled(std::nullopt));
    EXPECT_TRUE(categoryEnabled(QStringLiteral("no")));
    EXPECT_FALSE(categoryEnabled(QStringLiteral("false")));
    EXPECT_FALSE(masterEnabled(std::nullopt));
    EXPECT_FALSE(masterEnabled(QStringLiteral("TRUE")));
    EXPECT_TRUE(masterEnabled(QStringLiteral("true")));
}

}  // namespace
}  // namespace fenmor
