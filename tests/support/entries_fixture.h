#pragma once
// A fresh seeded ledger for the entry and loan tests: the repository on a
// fixed clock, a few wallets and owners, draft builders for every kind of
// entry and small readers of what was written.

#include <QString>
#include <QStringList>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/errors.h"
#include "core/json.h"
#include "database/app_database.h"
#include "database/sql.h"
#include "records/ledger_records.h"
#include "repositories/finance_repository.h"
#include "support/test_support.h"

namespace fenmor::testing {

// A bank wallet or an owner with just a name, and a seeded category's id by
// its system key (e.g. "category.groceries").
inline QString addWallet(FinanceRepository& repository, const QString& name, bool active = true) {
    WalletFields fields;
    fields.name = name;
    fields.type = QStringLiteral("bank");
    fields.active = active;
    return repository.saveWallet(fields);
}
inline QString addOwner(FinanceRepository& repository, const QString& name, OwnerKind kind, bool active = true) {
    OwnerFields fields;
    fields.name = name;
    fields.kind = kind;
    fields.active = active;
    return repository.saveOwner(fields);
}
inline QString seededCategory(const FinanceRepository& repository, const QString& systemKey) {
    for (const Category& c : repository.categories()) {
        if (c.systemKey == systemKey) return c.id;
    }
    ADD_FAILURE() << "no category " << systemKey.toStdString();
    return {};
}

// A draft of `kind` and `role` for `amount` from `wallet`, naming `owner`;
// the rest as a new draft has it.
inline EntryDraft entryDraft(EntryKind kind, FinancialRole role, qint64 amount, const QString& wallet,
                             std::optional<QString> owner = std::nullopt) {
    EntryDraft d;
    d.kind = kind;
    d.financialRole = role;
    d.amount = amount;
    d.walletId = wallet;
    d.ownerId = std::move(owner);
    return d;
}

// A new ledger in a folder of its own on a fixed clock, seeded as the entry
// tests and the pages' tests start from: its default cash wallet, a bank
// wallet, a person (Amal) and a purpose (Trip). The repository closes before
// the folder goes.
class SeededLedger {
public:
    explicit SeededLedger(const char* now) : clock{utc(now)} {}

    void openSeededLedger() {
        repository = std::make_unique<FinanceRepository>(AppDatabase::open(folder.path(), clock), clock);
        repository->initialize();
        cash = *repository->setting(settings_keys::defaultWallet);
        bank = testing::addWallet(*repository, QStringLiteral("Bank"));
        amal = testing::addOwner(*repository, QStringLiteral("Amal"), OwnerKind::person);
        trip = testing::addOwner(*repository, QStringLiteral("Trip"), OwnerKind::purpose);
    }

    TempFolder folder;
    FixedClock clock;
    std::unique_ptr<FinanceRepository> repository;
    QString cash;
    QString bank;
    QString amal;
    QString trip;
};

class EntriesFixture : public ::testing::Test, public SeededLedger {
public:
    EntriesFixture() : SeededLedger("2025-03-10T08:00:00.000Z") {}

    void SetUp() override { openSeededLedger(); }

    QString addWallet(const QString& name, bool active = true) { return testing::addWallet(*repository, name, active); }
    QString addOwner(const QString& name, OwnerKind kind, bool active = true) {
        return testing::addOwner(*repository, name, kind, active);
    }
    // A seeded category by its system key, e.g. "category.groceries".
    QString category(const QString& systemKey) const { return seededCategory(*repository, systemKey); }

    // ---- drafts -------------------------------------------------------------

    EntryDraft draft(EntryKind kind, FinancialRole role, qint64 amount, const QString& wallet,
                     std::optional<QString> owner = std::nullopt) const {
        return entryDraft(kind, role, amount, wallet, std::move(owner));
    }
    EntryDraft expense(qint64 amount, std::optional<QString> owner = std::nullopt) const {
        return draft(EntryKind::expense, FinancialRole::standard, amount, cash, std::move(owner));
    }
    EntryDraft income(qint64 amount, std::optional<QString> owner = std::nullopt) const {
        return draft(EntryKind::income, FinancialRole::standard, amount, cash, std::move(owner));
    }
    EntryDraft borrow(qint64 amount, const QString& person) const {
        return draft(EntryKind::income, FinancialRole::borrow, amount, cash, person);
    }
    EntryDraft lend(qint64 amount, const QString& person) const {
        return draft(EntryKind::expense, FinancialRole::lend, amount, cash, person);
    }
    EntryDraft borrowRepayment(qint64 amount, const QString& person, std::optional<QString> loan = std::nullopt) const {
        EntryDraft d = draft(EntryKind::expense, FinancialRole::borrowRepayment, amount, cash, person);
        d.loanId = std::move(loan);
        return d;
    }
    EntryDraft lendRepayment(qint64 amount, const QString& person, std::optional<QString> loan = std::nullopt) const {
        EntryDraft d = draft(EntryKind::income, FinancialRole::lendRepayment, amount, cash, person);
        d.loanId = std::move(loan);
        return d;
    }
    EntryDraft transfer(qint64 amount, const QString& from, const QString& to) const {
        EntryDraft d = draft(EntryKind::transfer, FinancialRole::standard, amount, from);
        d.destinationWalletId = to;
        return d;
    }

    QString save(const EntryDraft& d) { return repository->saveEntry(d); }
    QString save(const EntryDraft& d, const FinanceRepository::SaveEntryOptions& options) {
        return repository->saveEntry(d, options);
    }
    // Saves at a given occurrence time.
    QString saveAt(EntryDraft d, const char* occurred) {
        d.occurredAt = utc(occurred);
        return repository->saveEntry(d);
    }

    // ---- reading back -------------------------------------------------------

    SQLite::Database& db() { return repository->database().connection(); }
    qint64 count(const std::string& statement) { return sql::scalarInt(db(), statement).value_or(0); }
    qint64 rows(const char* table) { return count(std::string("SELECT COUNT(*) FROM ") + table); }
    QString text(const std::string& statement, const QString& argument) {
        return sql::scalarText(db(), statement, argument).value_or(QStringLiteral("<null>"));
    }

    // Everything a failed write must leave unchanged: the ledger rows, the
    // audit log and the sync journal.
    QStringList footprint() {
        QStringList out;
        for (const char* table : {"entries", "postings", "loans", "loan_repayment_links", "audit_log", "sync_changes",
                                  "sync_entity_heads"}) {
            SQLite::Statement statement(db(), std::string("SELECT * FROM ") + table + " ORDER BY rowid");
            while (statement.executeStep()) {
                QString row = QString::fromLatin1(table);
                for (int i = 0; i < statement.getColumnCount(); ++i) {
                    row += QLatin1Char('|') + QString::fromUtf8(statement.getColumn(i).getText());
                }
                out.append(row);
            }
        }
        return out;
    }

    // The failure text of `action`, or "<no error>".
    static QString failureOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const std::exception& error) {
            return errorText(error);
        }
        return QStringLiteral("<no error>");
    }
    static QString argumentError(const char* message) {
        return QStringLiteral("Invalid argument(s): ") + QString::fromUtf8(message);
    }

    // The last audit row of the entity id.
    QVariantMap lastAuditOf(const QString& entityId) {
        for (const QVariantMap& row : repository->auditLog()) {
            if (row.value(QStringLiteral("entity_id")).toString() == entityId) return row;
        }
        return {};
    }
};

}  // namespace fenmor::testing
