/*
 * Turns the JSON text of display settings into lists and colour entries, and writes them back as
 * text. The readers parse first, then check the outer type, then keep just the elements that fit,
 * so one wrong element is dropped while its neighbours survive. List readers build on strings, and
 * colors builds on colorEntries. No state is kept beyond the two constant key lists.
 */
#include "frame_services/preferences/display_preferences.h"

#include <algorithm>

#include "core/json.h"

namespace fenmor {

namespace {

Json parse(const std::optional<QString>& stored) {
    // An absent or empty setting becomes a null Json, which is neither array nor object, so the
    // callers' type checks give an empty result, as they do for a discarded value.
    if (!stored || stored->isEmpty()) return Json();
    // Without exceptions: malformed text gives a discarded value.
    return Json::parse(stored->toStdString(), nullptr, false);
}

}  // namespace

const QStringList& DisplayPreferences::dashboardCardKeys() {
    // Built on the first call and kept afterwards, so the returned reference stays valid.
    // colorEntries also filters by this list: a key taken out here loses its stored colour on
    // reading.
    static const QStringList keys = {
        QStringLiteral("physical"), QStringLiteral("personal"), QStringLiteral("held"),      QStringLiteral("advanced"),
        QStringLiteral("borrowed"), QStringLiteral("lent"),     QStringLiteral("today"),     QStringLiteral("week"),
        QStringLiteral("month"),    QStringLiteral("income"),   QStringLiteral("cash_flow"),
    };
    return keys;
}

const QStringList& DisplayPreferences::reportChartKeys() {
    static const QStringList keys = {
        QStringLiteral("daily"),  QStringLiteral("weekly"), QStringLiteral("monthly"), QStringLiteral("category"),
        QStringLiteral("person"), QStringLiteral("wallet"), QStringLiteral("source"),  QStringLiteral("income_expense"),
    };
    return keys;
}

QString DisplayPreferences::encode(const QStringList& values) {
    Json array = Json::array();
    for (const QString& value : values) array.push_back(value.toStdString());
    return jsonText(array);
}

QStringList DisplayPreferences::strings(const std::optional<QString>& stored) {
    const Json value = parse(stored);
    QStringList result;
    if (!value.is_array()) return result;
    for (const Json& element : value) {
        // The test comes before get, which throws on another type; ["a", 1, "b"] reads as a, b.
        if (element.is_string()) result.append(QString::fromStdString(element.get<std::string>()));
    }
    return result;
}

QStringList DisplayPreferences::distinctStrings(const std::optional<QString>& stored) {
    QStringList result = strings(stored);
    result.removeDuplicates();
    return result;
}

QStringList DisplayPreferences::hidden(const std::optional<QString>& stored) { return distinctStrings(stored); }

QStringList DisplayPreferences::favorites(const std::optional<QString>& stored) { return distinctStrings(stored); }

QStringList DisplayPreferences::savedTags(const std::optional<QString>& stored) { return distinctStrings(stored); }

QStringList DisplayPreferences::order(const std::optional<QString>& stored, const QStringList& defaults) {
    QStringList result;
    // A key stored twice counts once: the setting travels with device sync,
    // and a card shown twice would make no sense.
    for (const QString& key : strings(stored)) {
        if (defaults.contains(key) && !result.contains(key)) result.append(key);
    }
    // With defaults physical, personal, held and a stored ["held", "old", "held"], the first loop
    // leaves held and this one appends physical and personal.
    for (const QString& key : defaults) {
        if (!result.contains(key)) result.append(key);
    }
    return result;
}

QMap<QString, QString> DisplayPreferences::colors(const std::optional<QString>& stored) {
    QMap<QString, QString> result;
    // QMap sorts by key, so the stored order ends here; code that writes the map back needs
    // colorEntries.
    for (const auto& [card, colour] : colorEntries(stored)) result.insert(card, colour);
    return result;
}

DisplayPreferences::ColorEntries DisplayPreferences::colorEntries(const std::optional<QString>& stored) {
    const Json value = parse(stored);
    ColorEntries result;
    if (!value.is_object()) return result;
    for (const auto& [key, colour] : value.items()) {
        const QString card = QString::fromStdString(key);
        if (colour.is_string() && dashboardCardKeys().contains(card)) {
            const QString text = QString::fromStdString(colour.get<std::string>());
            auto same = std::find_if(result.begin(), result.end(), [&](const auto& e) { return e.first == card; });
            if (same == result.end()) {
                result.append({card, text});
            } else {
                // A card met again keeps its first position and takes the later text, so each card
                // occurs once.
                same->second = text;
            }
        }
    }
    return result;
}

QString DisplayPreferences::encodeColors(const ColorEntries& entries) {
    Json object = Json::object();
    // Assignment by key means that a card listed twice yields one member, with the last colour.
    for (const auto& [card, colour] : entries) object[card.toStdString()] = colour.toStdString();
    return jsonText(object);
}

}  // namespace fenmor
