#pragma once
// The rules of the home-card and report-chart layout page, without widgets:
// what the five stored settings read as, and the text each gesture writes
// back. Every write holds each key once and is compact JSON, so a damaged or
// duplicated stored value is replaced by a clean one at the next change.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

#include "core/setting_keys.h"
#include "frame_services/preferences/display_preferences.h"

namespace fenmor {

class AppLocalizations;

// What the colour chooser answers for "Default color".
inline const QString kDefaultCardColor = QStringLiteral("default");

// The five settings as the page shows them.
struct HomeLayout {
    QStringList cardOrder{};                        // all eleven card keys, each once
    QStringList hiddenCards{};                      // as stored (unknown keys stay), each once, in stored order
    DisplayPreferences::ColorEntries cardColors{};  // known cards only, in stored order
    QStringList chartOrder{};                       // all eight chart keys, each once
    QStringList hiddenCharts{};

    // The colour text of a card, when it has one.
    std::optional<QString> colorOf(const QString& card) const;
};

struct StoredLayout {
    std::optional<QString> cardOrder{};
    std::optional<QString> hiddenCards{};
    std::optional<QString> cardColors{};
    std::optional<QString> chartOrder{};
    std::optional<QString> hiddenCharts{};
};

HomeLayout readHomeLayout(const StoredLayout& stored);

// The order with the key at `from` taken out and put back at `to` (counted
// after the removal), as the JSON array to store; none when nothing moves.
std::optional<QString> orderAfterMove(const QStringList& order, int from, int to);

// The hidden set after a key's switch: switched on removes it, switched off
// adds it at the end; none when the set does not change.
std::optional<QString> hiddenAfterSwitch(const QStringList& hidden, const QString& key, bool shown);

// The colour map after the chooser answered `choice` ("default" or a colour
// text) for `card`: an existing entry keeps its place, a new one goes last.
QString colorsAfterChoice(const DisplayPreferences::ColorEntries& colors, const QString& card, const QString& choice);

// The palette index a colour text marks in the chooser, or -1.
int markedSwatch(const std::optional<QString>& color);

QString cardName(const AppLocalizations& texts, const QString& key);
QString chartName(const AppLocalizations& texts, const QString& key);

}  // namespace fenmor
