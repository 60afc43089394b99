#pragma once
// The favourite stars of the lists (people, categories): a setting that holds
// the starred ids as a JSON array.

#include <QString>
#include <optional>

namespace fenmor {

// The setting after a press on the star of `id`: the id taken out when it is
// a favourite, else added at the end; anything stored that is not a JSON
// array of texts reads as none, and the result is always a clean JSON array
// of distinct ids.
QString favoritesAfterToggle(const std::optional<QString>& stored, const QString& id);

}  // namespace fenmor
