#pragma once
// Writes ledger rows straight into a database for fixtures: wallets, owners,
// categories, entries with their postings. Bypasses every check of the
// repository on purpose, so a test can build exactly the ledger it needs.

#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

#include "core/utc_time.h"
#include "records/enums.h"
#include "records/ledger_records.h"

namespace fenmor {
class AppDatabase;
}

namespace fenmor::testing {

struct EntryRow {
    EntryKind kind = EntryKind::expense;
    FinancialRole role = FinancialRole::standard;
    qint64 amount = 0;
    QString wallet{};
    std::optional<QString> owner{};
    std::optional<QString> destinationWallet{};
    std::optional<QString> destinationOwner{};
    UtcTime occurredAt = UtcTime::fromSeconds(1700000000);
    std::optional<UtcTime> deletedAt{};
    // None: the postings the posting rules give the entry.
    std::optional<std::vector<Posting>> postings{};
    std::optional<QString> id{};  // none: a new random id
};

class LedgerRows {
public:
    explicit LedgerRows(AppDatabase& database) : database_(database) {}

    void wallet(const QString& id, const QString& name, int sortOrder = 0, bool active = true,
                const QString& currency = QStringLiteral("EGP"));
    void owner(const QString& id, const QString& name, OwnerKind kind = OwnerKind::person, int sortOrder = 0);
    void category(const QString& id, const QString& name, const std::optional<QString>& parentId, int sortOrder);
    // Returns the entry's id.
    QString entry(const EntryRow& row);

private:
    AppDatabase& database_;
};

// The local wall-clock time as an instant (after a gap when it falls in one).
UtcTime local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

}  // namespace fenmor::testing
