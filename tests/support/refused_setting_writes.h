#pragma once
// Every write of a setting refused in the ledger file itself, by triggers
// that every connection runs (the writer thread's too), with the words SQLite
// uses for a read-only file, until the object goes.

#include "database/app_database.h"
#include "database/sql.h"

namespace fenmor::testing {

class RefusedSettingWrites {
public:
    explicit RefusedSettingWrites(AppDatabase& database) : database_(database) {
        for (const char* when : {"INSERT", "UPDATE"}) {
            sql::exec(database_, std::string("CREATE TRIGGER refuse_setting_") + when + " BEFORE " + when +
                                     " ON settings BEGIN SELECT RAISE(ABORT, 'attempt to write a readonly database');"
                                     " END");
        }
    }
    ~RefusedSettingWrites() {
        sql::exec(database_, "DROP TRIGGER IF EXISTS refuse_setting_INSERT");
        sql::exec(database_, "DROP TRIGGER IF EXISTS refuse_setting_UPDATE");
    }
    RefusedSettingWrites(const RefusedSettingWrites&) = delete;
    RefusedSettingWrites& operator=(const RefusedSettingWrites&) = delete;

private:
    AppDatabase& database_;
};

}  // namespace fenmor::testing
