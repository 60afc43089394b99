#pragma once
// The one JSON type of the system. Member order is kept as written: stored and
// exported formats fix their members' order, and 64-bit integers stay exact.

#include <QString>
#include <nlohmann/json.hpp>

namespace fenmor {

using Json = nlohmann::ordered_json;

inline std::string toStd(const QString& text) { return text.toStdString(); }
inline QString fromStd(const std::string& text) { return QString::fromStdString(text); }

// Compact text form, UTF-8 kept as is (no \u escapes for non-ASCII).
inline QString jsonText(const Json& value) { return QString::fromStdString(value.dump()); }

}  // namespace fenmor
