/*
 * Converts diagnostic codes, levels and categories to and from their text names, and derives a
 * code's category and level. Everything rests on position: an enum value is the index of its row
 * or name, so the tables must keep the order of the enum declarations. Going from value to text is
 * a direct index, while going from text to value is a linear search that throws FormatError when
 * nothing matches.
 */
#include "frame_services/diagnostics/diagnostic_event.h"

#include <array>
#include <cstddef>

#include "core/errors.h"

namespace fenmor {

namespace {

using Category = DiagnosticCategory;
using Level = EventSeverity;

// One row per code. The table's length is fixed by kDiagnosticEventCodeCount: a surplus row does
// not compile, but a missing one would leave a null name at the end, so enum, count and table
// change together.
struct CodeInfo {
    // Serves both directions of the conversion: after a rename, text holding the old name no
    // longer parses.
    const char* name;
    Category category;
    Level level;
};

// In declaration order of DiagnosticEventCode.
constexpr std::array<CodeInfo, kDiagnosticEventCodeCount> kCodes = {{
    {"appStarted", Category::app, Level::info},
    {"databaseOpened", Category::database, Level::info},
    {"databaseMigrated", Category::database, Level::info},
    {"backupCreated", Category::backup, Level::info},
    {"restoreStarted", Category::backup, Level::info},
    {"restoreCompleted", Category::backup, Level::info},
    {"financialReset", Category::app, Level::info},
    {"devicePaired", Category::sync, Level::info},
    {"deviceRevoked", Category::sync, Level::info},
    {"syncStarted", Category::sync, Level::info},
    {"syncCompleted", Category::sync, Level::info},
    {"syncFailed", Category::sync, Level::error},
    {"conflictDetected", Category::sync, Level::warning},
    {"conflictResolved", Category::sync, Level::info},
    {"attachmentTransferFailed", Category::sync, Level::error},
    {"recoveryPointCreated", Category::backup, Level::info},
    {"notificationScheduled", Category::notifications, Level::info},
    {"notificationFailed", Category::notifications, Level::error},
    {"recurringProcessed", Category::notifications, Level::info},
    {"loanDueReminderScheduled", Category::notifications, Level::info},
    {"uiFrameworkError", Category::app, Level::error},
    {"uncaughtAsyncError", Category::app, Level::error},
    {"onboardingStarted", Category::app, Level::info},
    {"onboardingCompleted", Category::app, Level::info},
    {"tutorialSkipped", Category::app, Level::info},
    {"tutorialReplayed", Category::app, Level::info},
}};

// The length is deduced here, so a level added to the enum without a name still compiles, and
// toString then throws std::out_of_range.
constexpr std::array kLevelNames = {"info", "warning", "error"};
constexpr std::array kCategoryNames = {"app", "database", "backup", "sync", "notifications"};

// The match is exact and case-sensitive: "warning" is found at index 1 and becomes
// EventSeverity::warning, while "Warning" throws. `typeName` only words the error.
template <typename E, typename Names>
E findByName(const Names& names, const QString& name, const char* typeName) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (name == QLatin1String(names[i])) return static_cast<E>(i);
    }
    throw FormatError(QStringLiteral("Unknown %1 name: \"%2\"").arg(QLatin1String(typeName), name));
}

// `at` checks the range, so a number cast to a code beyond the last row throws instead of reading
// past the table. As an example, syncFailed has value 11 and picks the twelfth row: sync, error.
const CodeInfo& info(DiagnosticEventCode code) { return kCodes.at(static_cast<std::size_t>(code)); }

}  // namespace

QString toString(EventSeverity value) { return QLatin1String(kLevelNames.at(static_cast<std::size_t>(value))); }

QString toString(DiagnosticCategory value) { return QLatin1String(kCategoryNames.at(static_cast<std::size_t>(value))); }

QString toString(DiagnosticEventCode value) { return QLatin1String(info(value).name); }

template <>
EventSeverity fromString<EventSeverity>(const QString& name) {
    return findByName<EventSeverity>(kLevelNames, name, "EventSeverity");
}

template <>
DiagnosticCategory fromString<DiagnosticCategory>(const QString& name) {
    return findByName<DiagnosticCategory>(kCategoryNames, name, "DiagnosticCategory");
}

// Searches the rows itself because findByName expects an array of bare names, not of structs.
template <>
DiagnosticEventCode fromString<DiagnosticEventCode>(const QString& name) {
    for (std::size_t i = 0; i < kCodes.size(); ++i) {
        if (name == QLatin1String(kCodes[i].name)) return static_cast<DiagnosticEventCode>(i);
    }
    throw FormatError(QStringLiteral("Unknown DiagnosticEventCode name: \"%1\"").arg(name));
}

DiagnosticCategory diagnosticCategory(DiagnosticEventCode code) { return info(code).category; }

EventSeverity diagnosticLevel(DiagnosticEventCode code) { return info(code).level; }

}  // namespace fenmor
