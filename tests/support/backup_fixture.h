#pragma once
// Fixture ledgers and hand-made archives for the backup and restore tests.
//
// The fixture ledger is written with direct inserts and is consistent in
// every way the ledger validation checks (postings fit their entries, roles
// fit kinds and owners, the loan agrees with its principal and its repayment
// link), so restores of it pass whether or not the real validation runs.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "core/errors/file_system_error.h"
#include "core/json.h"
#include "database/app_database.h"
#include "services/backup_service.h"
#include "services/ledger_validator.h"
#include "support/file_size_limit.h"
#include "support/test_support.h"

namespace fenmor::testing {

// The fixture's rows and files.
struct FixtureLedger {
    QString receiptPath;  // attachment of a live expense (".JPEG")
    QString scanPath;     // attachment of a soft-deleted expense (".pdf")
    QByteArray receiptBytes;
    QByteArray scanBytes;
};

// Fills an empty ledger (a freshly opened AppDatabase, or a repository's
// ledger after its first-run seed: the seed's rows are deleted first) with two
// wallets, a person and a purpose, two categories, income, expense, transfer,
// allocation, a loan with a repayment, a soft-deleted entry, settings, an
// audit row, a recurring template and a budget; two entries carry attachment
// files in documents/attachments. Also leaves sync bookkeeping to clear: a
// peer with cursors, an alias and a conflict (the journal rows come from the
// capture triggers).
FixtureLedger writeFixtureLedger(AppDatabase& database);

// The ledger tables of the archive, in data.json order.
const QStringList& ledgerTableNames();

// Every row of `table` as text (columns in table order), ordered by its first
// columns; `skipColumns` are left out.
QStringList tableRows(AppDatabase& database, const QString& table, const QStringList& skipColumns = {});

// All ledger tables, for "unchanged" checks.
std::map<QString, QStringList> ledgerSnapshot(AppDatabase& database);

// Names of the files in a folder, sorted (empty when it does not exist).
QStringList fileNames(const QString& folder);

QByteArray readBytes(const QString& path);
void setModified(const QString& path, const QDateTime& time);
void writeBytes(const QString& path, const QByteArray& bytes);

// --- archives made by hand ---

enum class ZipMemberKind { file, directory, symlink };

struct ZipMember {
    QString name;
    QByteArray bytes;
    ZipMemberKind kind = ZipMemberKind::file;
    bool deflate = true;
};

void writeZip(const QString& path, const std::vector<ZipMember>& members);
std::vector<ZipMember> readZip(const QString& path);

// Replaces every occurrence of `from` in the file with `to` (same length).
void replaceBytes(const QString& path, const QByteArray& from, const QByteArray& to);

// Rewrites the uncompressed size that the local and the central header state
// for the entry, so that its data is longer than the directory says.
void patchStatedSize(const QString& path, const QString& entryName, quint32 statedSize);

// A backup archive taken apart, to be edited and written again.
struct BackupArchive {
    Json manifest;
    Json data;
    std::vector<std::pair<QString, QByteArray>> attachments;  // in manifest order
};

BackupArchive readBackupArchive(const QString& path);

// Writes the archive; with `refreshChecksums` the manifest's "files" and
// "attachments" are rebuilt from the data and attachments given.
void writeBackupArchive(const QString& path, BackupArchive archive, bool refreshChecksums = true);

QString sha256Hex(const QByteArray& bytes);

// The FileWriteError that `action` throws; none when it succeeds or fails
// otherwise (that failure is added to the test's).
std::optional<FileWriteError> writeFailureOf(const std::function<void()>& action);

// A ledger in a temporary documents folder with a BackupService over it whose
// temporary folders go to a folder of the test's own. The ledger validation
// is `validator`, which does nothing unless a test sets it.
class BackupServiceTestBase : public ::testing::Test {
protected:
    BackupServiceTestBase()
        : clock_(utc("2024-05-01T10:00:00.000Z")),
          database_(AppDatabase::open(documents_.path(), clock_)),
          service_(std::make_unique<BackupService>(*database_, ledgerValidator_, clock_, temporary_.path())) {}

    AppDatabase& database() { return *database_; }
    BackupService& service() { return *service_; }
    QString documents() const { return documents_.path(); }
    QString documentsFile(const QString& name) const { return documents_.file(name); }
    QString attachmentsFolder() const { return documents_.file(QStringLiteral("attachments")); }
    QString recoveryFolder() const { return documents_.file(QStringLiteral("recovery")); }
    // Every temporary folder of every operation is gone.
    QStringList temporaryFolders() const { return fileNames(temporary_.path()); }

    // Runs on the connection of the operation, inside its transaction.
    class FixtureValidator : public LedgerValidator {
    public:
        explicit FixtureValidator(BackupServiceTestBase& test) : test_(test) {}
        void validate(AppDatabase& database) const override {
            ++test_.validations_;
            test_.validatedOn = &database;
            if (test_.validator) {
                test_.validator();
            }
        }

    private:
        BackupServiceTestBase& test_;
    };

    std::function<void()> validator;
    std::atomic<int> validations_ = 0;
    AppDatabase* validatedOn = nullptr;  // the connection of the last validation
    TempFolder documents_;
    TempFolder temporary_;
    TempFolder scratch_;  // files the test makes outside the ledger's folders
    FixedClock clock_;
    FixtureValidator ledgerValidator_{*this};
    std::unique_ptr<AppDatabase> database_;
    std::unique_ptr<BackupService> service_;
};

// The text of the failure of `action`, or "no failure".
std::string failureOf(const std::function<void()>& action);

}  // namespace fenmor::testing
