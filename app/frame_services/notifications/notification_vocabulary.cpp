/*
 * Builds the numeric ids and payload texts that identify an alert and say where a tap leads. An id
 * joins a masked hash of the entity's id with a kind in the top bits, so one entity can have
 * several alerts side by side. Payloads are a prefix plus the entity's id, or a fixed word.
 */
#include "frame_services/notifications/notification_vocabulary.h"

#include "core/typed_number.h"

namespace fenmor {

std::uint32_t notificationHash(const QString& text) {
    std::uint32_t hash = 0x811C9DC5u;
    for (const QChar unit : text) {
        // A whole 16-bit unit is mixed in at once, not its bytes. Any change here changes the ids
        // of alerts already shown.
        hash ^= unit.unicode();
        hash *= 16777619u;  // unsigned arithmetic wraps modulo 2^32
    }
    return hash;
}

QString spendingPeriodName(SpendingPeriod period) {
    switch (period) {
        case SpendingPeriod::day: return QStringLiteral("day");
        case SpendingPeriod::week: return QStringLiteral("week");
        case SpendingPeriod::month: return QStringLiteral("month");
    }
    // Reached just for a value outside the enum, which then reads as a day.
    return QStringLiteral("day");
}

namespace {
// The kind must use bits the mask cleared: the top four for 28-bit hashes, the top eight for
// 24-bit ones. "a" hashes to 0xE40C292C, giving debt id 0x140C292C and wallet id 0x010C292C.
int combine(std::uint32_t hash, std::uint32_t kind) { return static_cast<int>(hash | kind); }
}  // namespace

int debtNotificationId(const QString& loanId) { return combine(notificationHash28(loanId), 0x10000000u); }
int recurringDueNotificationId(const QString& templateId) {
    return combine(notificationHash28(templateId), 0x20000000u);
}
int recurringTomorrowNotificationId(const QString& templateId) {
    return combine(notificationHash28(templateId), 0x70000000u);
}
int budgetNotificationId(const QString& budgetId, int percentage) {
    // The percentage is hashed too, so "b1-80" and "b1-100" are separate alerts of one budget.
    return combine(notificationHash28(budgetId + QLatin1Char('-') + QString::number(percentage)), 0x30000000u);
}
int walletDepletedNotificationId(const QString& walletId) { return combine(notificationHash24(walletId), 0x01000000u); }
int personSettledNotificationId(const QString& ownerId) { return combine(notificationHash24(ownerId), 0x02000000u); }
int loanRepaidNotificationId(const QString& loanId) { return combine(notificationHash24(loanId), 0x03000000u); }
int debtIncreasedNotificationId(const QString& loanId) { return combine(notificationHash24(loanId), 0x05000000u); }

namespace notification_payload {
QString loan(const QString& loanId) { return QStringLiteral("loan:") + loanId; }
QString wallet(const QString& walletId) { return QStringLiteral("wallet:") + walletId; }
QString person(const QString& ownerId) { return QStringLiteral("person:") + ownerId; }
QString recurring(const QString& templateId, std::int64_t nextDueMillis) {
    return QStringLiteral("recurring:") + templateId + QLatin1Char(':') + QString::number(nextDueMillis);
}
QString budget(const QString& budgetId) { return QStringLiteral("budget:") + budgetId; }
QString spending(SpendingPeriod period) { return QStringLiteral("spending:") + spendingPeriodName(period); }

// Checks the prefix alone, not whether the entity exists. A new payload kind must be added here to
// be accepted.
bool isRoutable(const QString& payload) {
    static const QString prefixes[] = {QStringLiteral("loan:"),   QStringLiteral("wallet:"),
                                       QStringLiteral("person:"), QStringLiteral("recurring:"),
                                       QStringLiteral("budget:"), QStringLiteral("spending:")};
    for (const QString& prefix : prefixes) {
        if (payload.startsWith(prefix)) return true;
    }
    return payload == home || payload == conflicts || payload == sync;
}
}  // namespace notification_payload

std::optional<std::int64_t> parseStoredInteger(const QString& text) { return TypedNumber::westernWhole(text); }

}  // namespace fenmor
