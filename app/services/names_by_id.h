#pragma once
// The names of wallets, owners or categories by their ids, for the reports
// that show names where the rows hold ids.

#include <QHash>
#include <QList>
#include <QString>

namespace fenmor {

// Every record's name under its id; `Record` has an `id` and a `name`.
template <typename Record>
QHash<QString, QString> namesById(const QList<Record>& records) {
    QHash<QString, QString> names;
    names.reserve(records.size());
    for (const auto& record : records) names.insert(record.id, record.name);
    return names;
}

}  // namespace fenmor
