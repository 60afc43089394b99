/*
 * Toggles one id in the favourites text: decodes the stored text to a list, changes the list and
 * encodes it again; saving it is the caller's part.
 */
#include "ui/widgets/favorite_ids.h"

#include <QStringList>

#include "frame_services/preferences/display_preferences.h"

namespace fenmor {

QString favoritesAfterToggle(const std::optional<QString>& stored, const QString& id) {
    QStringList favorites = DisplayPreferences::favorites(stored);
    if (favorites.contains(id)) {
        favorites.removeAll(id);
    } else {
        favorites.append(id);
    }
    return DisplayPreferences::encode(favorites);
}

}  // namespace fenmor
