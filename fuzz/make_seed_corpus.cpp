// Writes the seed corpora of the fuzz targets into the folder given (the
// repository's fuzz/corpus): backups written by the application's own
// export, the same archive in the parts form of the backup_archive target,
// legacy JSON files built from an exported data.json (nothing in the system
// writes that format any more), typed amounts and stored times, and a
// device's sync requests: sealed, in plain text and as request bodies. Each
// backup seed is read back through the importer it feeds and reported, so
// that a seed that no longer passes shows up. The sync_batch target's seeds
// are batches written by hand in the wire form (fuzz/corpus/sync_batch/),
// which this program leaves as they are.
//
//   make_seed_corpus <corpus folder>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <functional>
#include <zip.h>

#include "core/errors.h"
#include "core/json.h"
#include "fuzz_support.h"
#include "records/ledger_records.h"
#include "repositories/finance_repository.h"
#include "services/attachment_service.h"
#include "sync/sync_crypto.h"
#include "sync/sync_engine.h"
#include "sync/sync_protocol.h"

namespace {

using namespace fenmor;
namespace fuzz = fenmor::fuzz;

QString corpus;

QString seedPath(const char* target, const char* name) {
    const QString folder = QDir(corpus).filePath(QString::fromLatin1(target));
    QDir().mkpath(folder);
    return QDir(folder).filePath(QString::fromLatin1(name));
}

void writeSeed(const char* target, const char* name, const QByteArray& bytes) {
    fuzz::writeFile(seedPath(target, name), bytes);
}

void report(const char* seed, const std::function<void()>& call) {
    try {
        call();
        std::printf("seed %s: accepted\n", seed);
    } catch (const std::exception& error) {
        std::printf("seed %s: refused: %s\n", seed, error.what());
    }
}

// The members of a ZIP in archive order.
std::vector<std::pair<QString, QByteArray>> zipMembers(const QString& path) {
    std::vector<std::pair<QString, QByteArray>> members;
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (archive == nullptr) {
        qFatal("cannot open %s", qPrintable(path));
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        QByteArray bytes(static_cast<qsizetype>(stat.size), '\0');
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        zip_fread(file, bytes.data(), stat.size);
        zip_fclose(file);
        members.emplace_back(QString::fromUtf8(stat.name), bytes);
    }
    zip_close(archive);
    return members;
}

QByteArray partsForm(char flags, const std::vector<std::pair<QString, QByteArray>>& members) {
    QByteArray parts(1, flags);
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) {
            parts += QByteArray("\0FZ\0", 4);
        }
        parts += members[i].second;
    }
    return parts;
}

// A small ledger as a user makes it: the first-run seed, a person, an income,
// an expense with a receipt attached and a loan with a repayment.
void fillLedger(FinanceRepository& repository, const QString& scratch) {
    const QString wallet = repository.wallets().first().id;
    const QString category = repository.categories().first().id;
    const QString person = repository.saveOwner({.name = QStringLiteral("Sara"), .kind = OwnerKind::person});
    const QString receipt = QDir(scratch).filePath(QStringLiteral("receipt.jpg"));
    fuzz::writeFile(receipt, QByteArray("\xFF\xD8\xFF\xE0 receipt bytes", 19));

    EntryDraft income;
    income.kind = EntryKind::income;
    income.amount = 500000;
    income.walletId = wallet;
    income.categoryId = category;
    income.description = QStringLiteral("Salary");
    repository.saveEntry(income);

    EntryDraft expense;
    expense.kind = EntryKind::expense;
    expense.amount = 12350;
    expense.walletId = wallet;
    expense.categoryId = category;
    expense.description = QStringLiteral("Groceries");
    // Stored as the entry sheet stores a picked file: a copy inside the
    // attachments folder, the only place a backup or a sync reads one from.
    expense.attachmentPath =
        AttachmentService::storeFile(receipt, AttachmentService::attachmentsFolder(repository.documentsDir()));
    repository.saveEntry(expense);

    EntryDraft lend;
    lend.kind = EntryKind::expense;
    lend.financialRole = FinancialRole::lend;
    lend.amount = 20000;
    lend.walletId = wallet;
    lend.ownerId = person;
    lend.description = QStringLiteral("Lent to Sara");
    repository.saveEntry(lend);

    EntryDraft repayment;
    repayment.kind = EntryKind::income;
    repayment.financialRole = FinancialRole::lendRepayment;
    repayment.amount = 5000;
    repayment.walletId = wallet;
    repayment.ownerId = person;
    repayment.description = QStringLiteral("Sara paid back");
    repository.saveEntry(repayment);
}

Json legacyFrom(const Json& data, const std::vector<std::pair<QString, QByteArray>>& members, int schemaVersion) {
    Json legacy = Json::object();
    legacy["format"] = "fenmor-json-v1";
    legacy["backup_version"] = 1;
    legacy["schema_version"] = schemaVersion;
    legacy["created_at"] = "2021-06-01T09:00:00.000Z";
    for (const char* table : {"wallets", "owners", "categories", "entries", "loans", "loan_repayment_links", "postings",
                              "settings", "audit_log"}) {
        if (schemaVersion < 6 && (std::string(table) == "loans" || std::string(table) == "loan_repayment_links")) {
            continue;
        }
        legacy[table] = data.at(table);
    }
    Json attachments = Json::array();
    for (const auto& [name, bytes] : members) {
        if (name.startsWith(QLatin1String("attachments/"))) {
            attachments.push_back({{"path", toStd(name)}, {"data", bytes.toBase64().toStdString()}});
        }
    }
    legacy["attachments"] = attachments;
    return legacy;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seed_corpus <corpus folder>\n");
        return 2;
    }
    corpus = QString::fromLocal8Bit(argv[1]);
    fuzz::initializeProcess(&argc, &argv);

    // Typed amounts and stored times.
    const std::pair<const char*, const char*> amounts[] = {
        {"grouped", "1,234.56"},
        {"comma-decimal", "12,5"},
        {"negative", "-7"},
        {"blank-groups", "1 000"},
        {"largest", "10000000000"},
        {"arabic-indic", "\u0661\u0662\u0663\u066B\u0664"},
        {"extended-arabic", "\u06F1\u06F2\u06F3\u066C\u06F4\u06F5\u06F6"}};
    for (const auto& [name, text] : amounts) {
        writeSeed("money_text", name, QByteArray(text));
    }
    const std::pair<const char*, const char*> times[] = {
        {"millis", "2024-03-15T10:00:00.000Z"},
        {"micros", "2024-03-15T10:00:00.123456Z"},
        {"offset", "2024-10-31T23:59:59+02:00"},
        {"local-in-gap", "2023-04-28 00:30"},
        {"date-only", "2024-02-29"},
        {"extended-year", "+010000-01-01T00:00:00Z"},
        // Found by fuzzing: a year beyond what the instant holds overflowed.
        {"far-year", "452024-03-15T10"}};
    for (const auto& [name, text] : times) {
        writeSeed("date_text", name, QByteArray(text));
    }

    // Backups of a small ledger, as the settings page writes them.
    fuzz::Scratch scratch;
    std::vector<std::pair<QString, QByteArray>> members;
    {
        fuzz::Ledger source;
        fillLedger(source.repository(), scratch.path());
        const BackupResult plain = source.repository().exportBackup();
        const QByteArray archive = fuzz::readFile(plain.path);
        writeSeed("backup_archive", "export.zip", archive);
        members = zipMembers(plain.path);
        writeSeed("backup_archive", "export-parts", partsForm(1, members));
        writeSeed("backup_archive", "export-parts-deflated", partsForm(3, members));
    }
    {
        // The first-run ledger alone: no attachments, the smallest real backup.
        fuzz::Ledger source;
        const BackupResult plain = source.repository().exportBackup();
        writeSeed("backup_archive", "first-run.zip", fuzz::readFile(plain.path));
        // The encrypted_backup target opens only some files with the real
        // password; the salt and nonce are new each time, so seal again until
        // this one is among them.
        QByteArray encrypted;
        while (encrypted.isEmpty() || !fuzz::fullOpen(encrypted)) {
            encrypted = fuzz::readFile(source.repository().exportBackup(QStringLiteral("fuzz password")).path);
        }
        writeSeed("encrypted_backup", "first-run.fenmor.enc", encrypted);
        // A valid header with one byte of ciphertext: reaches the tag check.
        writeSeed("encrypted_backup", "one-byte", encrypted.left(41) + QByteArray(1, 'x') + encrypted.right(16));
        writeSeed("encrypted_backup", "incomplete", encrypted.left(57));
    }

    {
        // A device's requests to the hub, with journal changes of a real ledger.
        fuzz::Ledger source;
        fillLedger(source.repository(), scratch.path());
        // The page as the hub sends it, from an engine over the ledger (the
        // feed calls none of the ledger's hooks).
        SyncEngine engine(source.repository().database(), SyncLedgerHooks{});
        Json changes = Json::array();
        for (const SyncChange& change : engine.preparedChangesAfter(0)) {
            if (changes.size() < 4) changes.push_back(change.toJson());
        }
        const Json syncInner = {{"protocol", 1}, {"schema", 7}, {"since", 0}, {"changes", changes}};
        const Json upload = {
            {"protocol", 1},      {"schema", 7},
            {"action", "upload"}, {"descriptor", "fenmor-attachment:" + std::string(64, 'a') + ":19:.jpg"},
            {"offset", 0},        {"bytes", "/9j/4CByZWNlaXB0IGJ5dGVz"},
            {"last", true}};
        const Json has = {{"protocol", 1},
                          {"schema", 7},
                          {"action", "has"},
                          {"descriptors", Json::array({"fenmor-attachment:" + std::string(64, 'b') + ":0:"})}};
        const QByteArray key = fuzz::sealedMessageKey();
        const QString context = fuzz::sealedMessageContext();
        // Even first byte: the sealed text; odd: the plaintext the target seals itself.
        for (const auto& [name, inner] :
             {std::pair{"sync", syncInner}, std::pair{"upload", upload}, std::pair{"has", has}}) {
            writeSeed("sealed_message", (std::string("sealed-") + name).c_str(),
                      QByteArray(1, '\0') + SyncCrypto::seal(inner, key, context).toLatin1());
            writeSeed("sealed_message", (std::string("plain-") + name).c_str(),
                      QByteArray(1, '\1') + QByteArray::fromStdString(inner.dump()));
        }
        writeSeed("sealed_message", "plain-list", QByteArray("\1[1,2]"));
        writeSeed("sealed_message", "too-short", QByteArray(1, '\0') + QByteArray(27, 'x').toBase64());

        // Request bodies: the envelope of each endpoint, and the inner messages the readers also see.
        const Json envelope = {{"device_id", "fuzz-phone"},
                               {"counter", 7},
                               {"ciphertext", toStd(SyncCrypto::seal(syncInner, key, context))}};
        const Json pair = {{"session_id", "9f1c2b7e-4d3a-4c55-9a61-0b8e2f7d1c33"},
                           {"client_public_key", SyncCrypto::ephemeralKeyPair().publicKey().toBase64().toStdString()},
                           {"ciphertext", "AAAA"}};
        writeSeed("request_fields", "envelope", QByteArray::fromStdString(envelope.dump()));
        writeSeed("request_fields", "pair", QByteArray::fromStdString(pair.dump()));
        writeSeed("request_fields", "sync-inner", QByteArray::fromStdString(syncInner.dump()));
        writeSeed("request_fields", "upload-inner", QByteArray::fromStdString(upload.dump()));
        writeSeed("request_fields", "has-inner", QByteArray::fromStdString(has.dump()));
        writeSeed("request_fields", "counter-past-int64",
                  QByteArray(R"({"counter":9223372036854775808,"since":-1,"offset":1.0})"));
    }

    const QByteArray dataJson = members.at(1).second;
    const Json data = Json::parse(dataJson.constBegin(), dataJson.constEnd());
    writeSeed("legacy_json", "version-7", QByteArray::fromStdString(legacyFrom(data, members, 7).dump()));
    writeSeed("legacy_json", "version-5-without-loans", QByteArray::fromStdString(legacyFrom(data, members, 5).dump()));
    writeSeed("legacy_json", "minimal",
              QByteArray(R"({"format":"fenmor-json-v1","wallets":[],"owners":[],"categories":[],"entries":[],)"
                         R"("postings":[],"settings":[],"audit_log":[]})"));
    // Found by fuzzing: the reader's out-of-range error escaped the import.
    writeSeed("legacy_json", "number-overflow", QByteArray(R"({"format":"fenmor-json-v1","wallets":[{"a":1e999}]})"));

    // Every backup seed through the importer that its target drives.
    fuzz::Ledger target;
    const QDir archives(QDir(corpus).filePath(QStringLiteral("backup_archive")));
    for (const char* name : {"export.zip", "first-run.zip"}) {
        report(name, [&] { target.repository().importBackup(archives.filePath(QString::fromLatin1(name))); });
    }
    report("first-run.fenmor.enc", [&] {
        target.repository().importBackup(seedPath("encrypted_backup", "first-run.fenmor.enc"),
                                         QStringLiteral("fuzz password"));
    });
    for (const char* name : {"version-7", "version-5-without-loans", "minimal"}) {
        report(name, [&] { target.repository().importJson(seedPath("legacy_json", name)); });
    }
    return 0;
}
