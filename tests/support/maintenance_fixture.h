#pragma once
// Fixtures of the maintenance tests: a repository test with the rows the
// entry save would write for loans, repayments, attachments and tags (written
// straight into the database), attachment files, and a fingerprint of every
// table and attachment file for "nothing changed" checks.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUuid>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>

#include "database/sql.h"
#include "repositories/repository_test.h"

namespace fenmor::testing {

class MaintenanceTest : public RepositoryTest {
public:
    // Open to the fixture builders of table-driven cases.
    using RepositoryTest::db;
    using RepositoryTest::repository;
    using RepositoryTest::rows;

    // The ids and instants the maintenance tests build their ledgers from:
    // two wallets, a person, and March 2024 as the range with an instant
    // inside it and one on either side. Members, not namespace names, so the
    // test files of one compile batch cannot collide on them.
    static inline const QString kCash = QStringLiteral("cash");
    static inline const QString kBank = QStringLiteral("bank");
    static inline const QString kAmal = QStringLiteral("amal");
    static inline const UtcTime kFrom = utc("2024-03-01T00:00:00.000Z");
    static inline const UtcTime kUntil = utc("2024-04-01T00:00:00.000Z");
    static inline const UtcTime kInside = utc("2024-03-10T12:00:00.000Z");
    static inline const UtcTime kBefore = utc("2024-02-10T12:00:00.000Z");
    static inline const UtcTime kAfter = utc("2024-04-10T12:00:00.000Z");

    // --- rows --------------------------------------------------------------

    QString entry(EntryRow row) { return rows().entry(row); }

    void attach(const QString& entryId, const QString& path) {
        sql::exec(db(), "UPDATE entries SET attachment_path = ? WHERE id = ?", path, entryId);
    }
    void tag(const QString& entryId, const QString& tags) {
        sql::exec(db(), "UPDATE entries SET tags = ? WHERE id = ?", tags, entryId);
    }

    // A borrow or lend entry with its loan row (the loan takes the entry's id).
    QString openLoan(FinancialRole direction, qint64 amount, const QString& wallet, const QString& person,
                     UtcTime at = utc("2024-02-01T10:00:00.000Z"), std::optional<UtcTime> deleted = std::nullopt) {
        const bool borrow = direction == FinancialRole::borrow;
        const QString id = entry({.kind = borrow ? EntryKind::income : EntryKind::expense,
                                  .role = direction,
                                  .amount = amount,
                                  .wallet = wallet,
                                  .owner = person,
                                  .occurredAt = at,
                                  .deletedAt = deleted});
        loanRow(id, person, direction);
        return id;
    }
    void loanRow(const QString& principalId, const QString& person, FinancialRole direction) {
        sql::exec(db(),
                  "INSERT INTO loans (id, principal_entry_id, person_id, direction, created_at, updated_at)"
                  " VALUES (?, ?, ?, ?, '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z')",
                  principalId, principalId, person, toString(direction));
    }

    // A repayment entry of the loan's direction, linked to it for its whole amount.
    QString repay(const QString& loanId, FinancialRole direction, qint64 amount, const QString& wallet,
                  const QString& person, UtcTime at = utc("2024-02-10T10:00:00.000Z"),
                  std::optional<UtcTime> deleted = std::nullopt) {
        const bool borrow = direction == FinancialRole::borrow;
        const QString id = entry({.kind = borrow ? EntryKind::expense : EntryKind::income,
                                  .role = borrow ? FinancialRole::borrowRepayment : FinancialRole::lendRepayment,
                                  .amount = amount,
                                  .wallet = wallet,
                                  .owner = person,
                                  .occurredAt = at,
                                  .deletedAt = deleted});
        link(id, loanId, amount);
        return id;
    }
    void link(const QString& entryId, const QString& loanId, qint64 amount) {
        sql::exec(db(), "INSERT INTO loan_repayment_links (entry_id, loan_id, amount) VALUES (?, ?, ?)", entryId,
                  loanId, amount);
    }

    QString recurringTemplate(const QString& wallet, const std::optional<QString>& owner = std::nullopt,
                              const std::optional<QString>& destinationWallet = std::nullopt) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        sql::exec(db(),
                  "INSERT INTO recurring_templates (id, name, kind, amount, wallet_id, destination_wallet_id, owner_id,"
                  " frequency, next_due, created_at, updated_at) VALUES (?, 'Rent', ?, 100, ?, ?, ?, 'monthly',"
                  " '2024-04-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z')",
                  id, destinationWallet ? QStringLiteral("transfer") : QStringLiteral("expense"), wallet,
                  destinationWallet, owner);
        return id;
    }

    void category(const QString& id) { rows().category(id, QStringLiteral("Food"), std::nullopt, 0); }
    void budget(const QString& id, const QString& categoryId) {
        sql::exec(db(),
                  "INSERT INTO budgets (id, category_id, amount, period, starts_at, created_at, updated_at)"
                  " VALUES (?, ?, 5000, 'monthly', '2024-03-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z',"
                  " '2024-01-01T00:00:00.000Z')",
                  id, categoryId);
    }

    void auditRow(const QString& action, const QString& entity, const QString& entityId,
                  const std::optional<QString>& before = std::nullopt,
                  const std::optional<QString>& after = std::nullopt) {
        sql::exec(db(),
                  "INSERT INTO audit_log (id, at, action, entity, entity_id, before_json, after_json)"
                  " VALUES (?, '2024-01-01T00:00:00.000Z', ?, ?, ?, ?, ?)",
                  QUuid::createUuid().toString(QUuid::WithoutBraces), action, entity, entityId, before, after);
    }
    QStringList auditEntityIds() {
        QStringList ids;
        for (const AuditRow& row : auditRows()) ids.append(row.action + QLatin1Char(':') + row.entityId);
        return ids;
    }

    // Rows that break foreign keys, written with the check off.
    void withoutForeignKeys(const std::function<void()>& write) {
        sql::exec(db(), "PRAGMA foreign_keys = OFF");
        write();
        sql::exec(db(), "PRAGMA foreign_keys = ON");
    }

    // --- attachment files ----------------------------------------------------

    QString attachmentsDir() const { return QDir(folder.path()).filePath(QStringLiteral("attachments")); }
    QString attachmentFile(const QString& name, const QByteArray& bytes = "file") {
        QDir().mkpath(attachmentsDir());
        return writeFile(QDir(attachmentsDir()).filePath(name), bytes);
    }
    static QString writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
        return path;
    }
    static bool exists(const QString& path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }

    // --- "nothing changed" -------------------------------------------------

    // Every row of every table, and every file under the documents folder's
    // attachments (name, link target or content digest).
    std::map<std::string, std::string> fingerprint() {
        std::map<std::string, std::string> result;
        QStringList tables;
        for (auto names = sql::query(db(),
                                     "SELECT name FROM sqlite_master WHERE type = 'table'"
                                     " AND name NOT LIKE 'sqlite_%' ORDER BY name");
             names.executeStep();) {
            tables.append(sql::text(names, 0));
        }
        for (const QString& table : tables) {
            std::string dump;
            // The table name comes from sqlite_master, not from input.
            auto rows = sql::query(db(), "SELECT * FROM \"" + table.toStdString() + "\" ORDER BY rowid");
            while (rows.executeStep()) {
                for (int column = 0; column < rows.getColumnCount(); ++column) {
                    dump += rows.getColumn(column).isNull() ? "<null>" : rows.getColumn(column).getString();
                    dump += '|';
                }
                dump += '\n';
            }
            result["table " + table.toStdString()] = dump;
        }
        const QDir attachments(attachmentsDir());
        for (const QFileInfo& info :
             attachments.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            std::string value;
            if (info.isSymLink()) {
                value = "link to " + info.symLinkTarget().toStdString();
            } else if (info.isDir()) {
                value = "folder";
            } else {
                QFile file(info.filePath());
                EXPECT_TRUE(file.open(QIODevice::ReadOnly));
                value = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex().toStdString();
            }
            result["file " + info.fileName().toStdString()] = value;
        }
        return result;
    }

    // The text form of what `call` throws, or "" when it returns.
    template <class F>
    static std::string failureOf(F&& call) {
        try {
            call();
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    }
};

// A file that cannot be deleted while this lives (the file system's immutable
// flag); `active()` is false where the flag cannot be set.
class UndeletableFile {
public:
    explicit UndeletableFile(const QString& path) : path_(path.toStdString()) { active_ = setImmutable(true); }
    ~UndeletableFile() {
        if (active_) setImmutable(false);
    }
    UndeletableFile(const UndeletableFile&) = delete;
    UndeletableFile& operator=(const UndeletableFile&) = delete;
    bool active() const { return active_; }

private:
    bool setImmutable(bool on) {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    std::string path_;
    bool active_ = false;
};

}  // namespace fenmor::testing
