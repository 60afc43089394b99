#pragma once
// The one way a settings value is written. An upsert, never INSERT OR REPLACE:
// REPLACE deletes the old row and inserts a new one, so the capture trigger
// would journal a "create" where the user changed a value.

#include <QString>
#include <optional>

#include "core/setting_keys.h"
#include "database/sql.h"

namespace fenmor {

void writeSetting(sql::Connection database, const QString& key, const QString& value);
std::optional<QString> readSetting(sql::Connection database, const QString& key);

}  // namespace fenmor
