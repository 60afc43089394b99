// The one transaction that replaces every ledger row, shared by the archive
// restore and the legacy import. It runs on the job's own connection; the
// capture and running-total triggers are taken out for the bulk load and put
// back, word for word, before the commit, and the totals summed afresh.

#include <SQLiteCpp/Statement.h>
#include <cmath>
#include <limits>
#include <map>

#include "database/app_database.h"
#include "database/ledger_totals.h"
#include "database/legacy_loans.h"
#include "database/settings_table.h"
#include "database/sql.h"
#include "database/suspended_triggers.h"
#include "database/sync_bookkeeping.h"
#include "services/backup_jobs.h"
#include "services/ledger_validator.h"

namespace fenmor::backup {
namespace {

struct TableColumn {
    std::string name;
    bool integer = false;
};

std::vector<TableColumn> columnsOf(SQLite::Database& connection, const QString& table) {
    std::vector<TableColumn> columns;
    SQLite::Statement info(connection, "PRAGMA table_info(" + toStd(table) + ")");
    while (info.executeStep()) {
        // SQLite's own rule: a declared type containing "INT" has integer affinity.
        columns.push_back({info.getColumn(1).getString(),
                           fromStd(info.getColumn(2).getString()).toUpper().contains(QLatin1String("INT"))});
    }
    return columns;
}

// Binds one JSON value to a column that can hold it; anything else is not a
// value this table ever stored. A CHECK constraint lets text through into an
// INTEGER column ("lots" as an amount), so that is refused here too.
void bindJson(SQLite::Statement& statement, int index, const Json& value, const TableColumn& column,
              const QString& table) {
    const auto invalid = [&] { fail(QStringLiteral("Invalid backup table: ") + table); };
    switch (value.type()) {
        case Json::value_t::null: statement.bind(index); return;
        case Json::value_t::string:
            if (column.integer) {
                invalid();
            }
            statement.bindNoCopy(index, value.get_ref<const std::string&>());
            return;
        case Json::value_t::number_integer: statement.bind(index, value.get<std::int64_t>()); return;
        case Json::value_t::number_unsigned: {
            const auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                invalid();
            }
            statement.bind(index, static_cast<std::int64_t>(number));
            return;
        }
        case Json::value_t::number_float: {
            const double number = value.get<double>();
            if (!column.integer) {
                statement.bind(index, number);
                return;
            }
            // 9.2e18 is the first double past the int64 range.
            if (!std::isfinite(number) || std::trunc(number) != number || number < -9.2e18 || number > 9.2e18) {
                invalid();
            }
            statement.bind(index, static_cast<std::int64_t>(number));
            return;
        }
        default: invalid();
    }
}

Json* memberOf(Row& row, const char* key) {
    for (RowMember& member : row) {
        if (member.key == key) return &member.value;
    }
    return nullptr;
}

// Inserts each row as it comes: "INSERT INTO t("a","b") VALUES (?,?)" with
// the row's own keys in their order, one prepared statement per key set.
class RowInserter : public RowSink {
public:
    RowInserter(SQLite::Database& connection, const Replacement& replacement, Progress& progress)
        : connection_(connection), replacement_(replacement), progress_(progress) {}

    void tableBegins(int table) override {
        name_ = ledgerTables()[table];
        // Column names come from the schema; a row's keys only choose among them.
        columns_ = columnsOf(connection_, name_);
        inserts_.clear();
        insert_ = nullptr;
        chosen_.clear();
    }

    void tableEnds(int) override {
        inserts_.clear();
        insert_ = nullptr;
        progress_.step();
    }

    void row(int table, Row& row) override {
        if (row.empty()) {
            fail((replacement_.legacy ? QStringLiteral("Empty row in ") : QStringLiteral("Invalid columns in ")) +
                 name_);
        }
        transform(table, row);
        // A table's rows mostly share their keys and order: each key is
        // looked for first where the previous row had it.
        previous_.swap(chosen_);
        chosen_.clear();
        const std::vector<size_t>& previous = previous_;
        for (const RowMember& member : row) {
            const size_t position = chosen_.size();
            if (position < previous.size() && columns_[previous[position]].name == member.key) {
                chosen_.push_back(previous[position]);
                continue;
            }
            const auto column = std::find_if(columns_.begin(), columns_.end(), [&](const TableColumn& candidate) {
                return candidate.name == member.key;
            });
            if (column == columns_.end()) {
                fail((replacement_.legacy ? QStringLiteral("Unknown column in ")
                                          : QStringLiteral("Invalid columns in ")) +
                     name_);
            }
            chosen_.push_back(static_cast<size_t>(column - columns_.begin()));
        }
        if (insert_ == nullptr || chosen_ != previous) {
            std::unique_ptr<SQLite::Statement>& insert = inserts_[chosen_];
            if (!insert) {
                std::string names;
                std::string values;
                for (const size_t index : chosen_) {
                    names += (names.empty() ? "\"" : ",\"") + columns_[index].name + "\"";
                    values += values.empty() ? "?" : ",?";
                }
                insert = std::make_unique<SQLite::Statement>(
                    connection_, "INSERT INTO " + toStd(name_) + "(" + names + ") VALUES (" + values + ")");
            }
            insert_ = insert.get();
        }
        SQLite::Statement* insert = insert_;
        // Every parameter is bound again below.
        insert->reset();
        for (size_t parameter = 0; parameter < row.size(); ++parameter) {
            bindJson(*insert, static_cast<int>(parameter) + 1, row[parameter].value, columns_[chosen_[parameter]],
                     name_);
        }
        insert->exec();
    }

private:
    // The attachment paths of the copied files; and versions before 5 kept
    // a transfer's owner on both sides.
    void transform(int table, Row& row) {
        const QString& name = ledgerTables()[table];
        const bool entries = name == QLatin1String("entries");
        if (entries && replacement_.attachments != nullptr) {
            if (Json* path = memberOf(row, "attachment_path"); path != nullptr && path->is_string()) {
                *path = toStd(replacement_.attachments->value(fromStd(path->get_ref<const std::string&>())));
            }
        }
        if (replacement_.schemaVersion <= 4 && (entries || name == QLatin1String("recurring_templates"))) {
            const Json* kind = memberOf(row, "kind");
            if (kind != nullptr && kind->is_string() && kind->get_ref<const std::string&>() == "transfer") {
                const Json* owner = memberOf(row, "owner_id");
                Json value = owner == nullptr ? Json(nullptr) : *owner;
                if (Json* destination = memberOf(row, "destination_owner_id")) {
                    *destination = std::move(value);
                } else {
                    row.push_back({"destination_owner_id", std::move(value)});
                }
            }
        }
    }

    SQLite::Database& connection_;
    const Replacement& replacement_;
    Progress& progress_;
    QString name_;
    std::vector<TableColumn> columns_;
    std::vector<size_t> chosen_;    // the columns of this row's members
    std::vector<size_t> previous_;  // and of the previous row's
    std::map<std::vector<size_t>, std::unique_ptr<SQLite::Statement>> inserts_;
    SQLite::Statement* insert_ = nullptr;  // the statement of chosen_
};

}  // namespace

void replaceLedger(AppDatabase& database, const Context& context, const Replacement& replacement, RowFeed& feed,
                   Progress& progress) {
    // Enforced keys look every inserted and deleted row's references up
    // (deferred ones too, to count what is broken); the foreign-key check
    // below decides instead, once, before anything commits. Nothing here
    // relies on a cascade: every table is emptied and refilled. The setting
    // cannot change inside a transaction, hence here; it is this job's own
    // connection.
    SQLite::Database& keys = database.connection();
    keys.exec("PRAGMA foreign_keys = OFF");
    // Debian's SQLite zeroes every page it frees: emptying the tables wrote a
    // page of zeros for each page of the old ledger, which the inserts then
    // wrote again, and every split of a page zeroed the space it left. The
    // fast form zeroes only where that costs no extra write. The pages freed
    // here are mostly those the new rows take again; the old rows they held
    // are kept beside the ledger anyway, in the recovery point.
    const qint64 secureDeleteMode = sql::scalarInt(keys, "PRAGMA secure_delete").value_or(0);
    const std::string secureDelete = secureDeleteMode == 2 ? "FAST" : std::to_string(secureDeleteMode);
    keys.exec("PRAGMA secure_delete = FAST");
    struct SettingsBack {
        SQLite::Database& connection;
        std::string secureDelete;
        ~SettingsBack() {
            connection.tryExec("PRAGMA foreign_keys = ON");
            connection.tryExec("PRAGMA secure_delete = " + secureDelete);
        }
    } settingsBack{keys, secureDelete};
    database.transaction([&] {
        SQLite::Database& connection = database.connection();
        connection.exec("PRAGMA defer_foreign_keys = ON");
        // Capture off first: nothing of what follows may reach the journal.
        setCaptureEnabled(connection, false);
        setNeedsReconciliation(connection, true);
        std::vector<std::string> tables;
        for (const QString& table : ledgerTables()) tables.push_back(toStd(table));
        SuspendedTriggers triggers(connection, tables);
        for (const QString& table : deleteOrder()) {
            connection.exec("DELETE FROM " + toStd(table));
        }

        RowInserter inserter(connection, replacement, progress);
        feed.feed(inserter);

        if (replacement.schemaVersion < 6) {
            migrateLegacyLoans(connection);
        }
        if (sql::exists(connection, "PRAGMA foreign_key_check")) {
            fail(QStringLiteral("Backup has broken references"));
        }
        // One ledger, one currency: a mixed ledger would fail every later
        // integrity-checked operation.
        QStringList currencies;
        for (SQLite::Statement rows(connection, "SELECT DISTINCT currency FROM wallets"); rows.executeStep();) {
            currencies << (rows.getColumn(0).isText() ? QString::fromStdString(rows.getColumn(0).getString())
                                                      : QString());
        }
        const bool mixed = currencies.size() > 1 || (replacement.legacy && currencies.size() == 1 &&
                                                     readSetting(connection, settings_keys::currency) !=
                                                         std::optional<QString>(currencies.first()));
        if (mixed) {
            fail(QStringLiteral("Backup mixes incompatible currencies"));
        }
        context.validator->validate(database);
        sql::exec(connection,
                  "INSERT INTO audit_log (id, at, action, entity, entity_id, before_json, after_json) "
                  "VALUES (?, ?, 'restored', 'database', 'all', NULL, ?)",
                  newUuid(), context.clock->now().toIsoText(), replacement.auditAfter().dump());
        clearSyncJournal(connection);
        resetPeerCursors(connection);
        setCaptureEnabled(connection, true);
        triggers.restore();
        // The running totals' triggers stepped aside with the others: the
        // totals are summed from the new rows, in this transaction, so that
        // every connection reads them exact from the commit on.
        refillLedgerTotals(connection);
        progress.step();
    });
    progress.step();
}

}  // namespace fenmor::backup
