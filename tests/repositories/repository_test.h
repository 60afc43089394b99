#pragma once
// A repository over a new ledger file, a fixed clock, the local zone fixed to
// Africa/Cairo, and readers for what a test checks afterwards.

#include <QObject>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "database/app_database.h"
#include "database/sql.h"
#include "repositories/finance_repository.h"
#include "support/ledger_rows.h"
#include "support/test_support.h"

namespace fenmor::testing {

struct AuditRow {
    QString id;
    QString at;
    QString action;
    QString entity;
    QString entityId;
    std::optional<QString> before;
    std::optional<QString> after;
};

class RepositoryTest : public ::testing::Test {
protected:
    RepositoryTest() : clock(utc("2024-03-15T10:00:00.000Z")) {
        LocalCalendar::setZone(QTimeZone("Africa/Cairo"));
        repository = std::make_unique<FinanceRepository>(AppDatabase::open(folder.path()), clock);
    }
    ~RepositoryTest() override { LocalCalendar::resetZone(); }

    AppDatabase& db() { return repository->database(); }
    LedgerRows rows() { return LedgerRows(db()); }

    qint64 count(const char* table) {
        return sql::scalarInt(db(), std::string("SELECT COUNT(*) FROM ") + table).value_or(-1);
    }

    std::vector<AuditRow> auditRows() {
        std::vector<AuditRow> result;
        auto query = sql::query(db(),
                                "SELECT id, at, action, entity, entity_id, before_json, after_json"
                                " FROM audit_log ORDER BY rowid");
        while (query.executeStep()) {
            result.push_back({sql::text(query, 0), sql::text(query, 1), sql::text(query, 2), sql::text(query, 3),
                              sql::text(query, 4), sql::optionalText(query, 5), sql::optionalText(query, 6)});
        }
        return result;
    }

    // Records every revision handed to a subscriber from now on.
    void record() {
        repository->subscribeChanges(&receiver, [this](int revision) { seen.push_back(revision); });
    }

    TempFolder folder;
    FixedClock clock;
    std::unique_ptr<FinanceRepository> repository;
    QObject receiver;
    std::vector<int> seen;
};

}  // namespace fenmor::testing
