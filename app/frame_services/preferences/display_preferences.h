#pragma once
// The small lists and maps that display settings store as JSON text: card and
// chart order, hidden cards and charts, card colours, favourites and saved
// tags. Reading is tolerant (missing, empty or malformed text reads as empty),
// so a damaged setting never breaks a page.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace fenmor {

class DisplayPreferences {
public:
    DisplayPreferences() = delete;

    // The dashboard card keys and the report chart keys, in default order.
    static const QStringList& dashboardCardKeys();
    static const QStringList& reportChartKeys();

    // The compact JSON array of the texts, in their order.
    static QString encode(const QStringList& values);

    // The hidden dashboard cards or report charts: the distinct texts of a
    // stored JSON array, in first-seen order.
    static QStringList hidden(const std::optional<QString>& stored);
    // The starred ids of a favourites setting (people, categories), each
    // once, in the order they were starred.
    static QStringList favorites(const std::optional<QString>& stored);
    // The saved tags, each once, in their stored order.
    static QStringList savedTags(const std::optional<QString>& stored);

    // The stored keys that are among `defaults`, each once at its first place,
    // followed by the defaults the stored order lacks.
    static QStringList order(const std::optional<QString>& stored, const QStringList& defaults);

    // Dashboard card key to colour text, from a stored JSON object.
    static QMap<QString, QString> colors(const std::optional<QString>& stored);

    // The same entries in their stored order, which a writer keeps so that a
    // rewritten map only differs where the user changed it.
    using ColorEntries = QList<std::pair<QString, QString>>;
    static ColorEntries colorEntries(const std::optional<QString>& stored);
    // The compact JSON object of the entries, in their order.
    static QString encodeColors(const ColorEntries& entries);

private:
    // The text elements of a stored JSON array; anything else reads as empty.
    static QStringList strings(const std::optional<QString>& stored);
    // The same, each text once at its first place.
    static QStringList distinctStrings(const std::optional<QString>& stored);
};

}  // namespace fenmor
