/*
 * Checks that importing a JSON backup replaces the ledger as a whole, upgrades older schema
 * versions and leaves no trace when it is refused. The fixture constructor fills the database,
 * then builds a matching backup in memory from raw table rows and attachment files. Tests write
 * that JSON, or an edited copy, to a scratch folder and pass the path to the repository. Expected
 * values are read before the import, and where restored data must be told from untouched data the
 * ledger is altered in between.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "services/backup_service.h"

#include "database/settings_table.h"
#include "database/sync_bookkeeping.h"
#include "repositories/repository_test.h"
#include "services/await_future.h"
#include "support/backup_fixture.h"

namespace fenmor {
namespace {

using testing::RepositoryTest;

// These names are both the SQL tables to read and the member names in the backup, so a table added
// here is exported and compared as well.
const char* const legacyTables[] = {"wallets",  "owners",   "categories", "entries", "loans", "loan_repayment_links",
                                    "postings", "settings", "audit_log"};

Json rowsOf(AppDatabase& database, const char* table) {
    Json rows = Json::array();
    // A table name cannot be a bound parameter, so it is joined into the SQL and has to come from
    // the fixed list above. Sorting by the first two columns makes array positions depend on the
    // data, not on storage order, and needs at least two columns per table.
    SQLite::Statement select(database.connection(), std::string("SELECT * FROM ") + table + " ORDER BY 1, 2");
    while (select.executeStep()) {
        Json row = Json::object();
        for (int index = 0; index < select.getColumnCount(); ++index) {
            const SQLite::Column column = select.getColumn(index);
            // Null is tested first because getString() would turn it into an empty string, and the
            // backup has to keep the two apart.
            if (column.isNull()) {
                row[select.getColumnName(index)] = nullptr;
            } else if (column.isInteger()) {
                row[select.getColumnName(index)] = column.getInt64();
            } else {
                row[select.getColumnName(index)] = column.getString();
            }
        }
        rows.push_back(row);
    }
    return rows;
}

class LegacyImportTest : public RepositoryTest {
protected:
    LegacyImportTest() {
        // The tables must be filled before their rows are copied into the backup, and the
        // attachment loop below needs the paths set here.
        fixture = testing::writeFixtureLedger(db());
        original = testing::ledgerSnapshot(db());
        legacy = {{"format", "fenmor-json-v1"},
                  {"backup_version", 1},
                  {"schema_version", 7},
                  {"created_at", "2023-12-01T10:00:00.000Z"}};
        for (const char* table : legacyTables) {
            legacy[table] = rowsOf(db(), table);
        }
        legacy["attachments"] = Json::array();
        // The receipt becomes attachments[0] and the scan attachments[1]; the failure cases edit
        // them by these positions. The extra name member has to be tolerated, since the success
        // test imports the backup with it present.
        for (const QString& path : {fixture.receiptPath, fixture.scanPath}) {
            legacy["attachments"].push_back({{"path", path.toStdString()},
                                             {"data", testing::readBytes(path).toBase64().toStdString()},
                                             {"name", "ignored member"}});
        }
    }

    // With the default name a second call overwrites the first file, so an import must finish
    // before the next backup is written.
    QString write(const Json& backup, const QString& name = QStringLiteral("legacy.json")) {
        const QString path = scratch.file(name);
        testing::writeBytes(path, QByteArray::fromStdString(backup.dump()));
        return path;
    }

    // The ledger after an import differs from the original in attachment
    // paths, planning data and the audit row of the import.
    std::map<QString, QStringList> comparable() {
        std::map<QString, QStringList> tables;
        for (const char* table : legacyTables) {
            if (QLatin1String(table) != QLatin1String("audit_log")) {
                tables[QString::fromLatin1(table)] =
                    testing::tableRows(db(), QString::fromLatin1(table), {QStringLiteral("attachment_path")});
            }
        }
        return tables;
    }

    // Runs plain SQL on the connection and renames each owner, so an import that did nothing would
    // fail the comparison with the values read before.
    void changeLedger() { repository->database().connection().exec("UPDATE owners SET name = 'Changed'"); }

    testing::TempFolder scratch;
    testing::FixtureLedger fixture;
    std::map<QString, QStringList> original;
    Json legacy;
};

TEST_F(LegacyImportTest, ReplacesTheLedgerWithTheFileAndItsAttachments) {
    const std::map<QString, QStringList> expected = comparable();
    const QString path = write(legacy);
    changeLedger();
    // record() notes the current value straight away, which gives the leading 0 in seen. The
    // import then adds a single 1, not one change per table.
    record();

    repository->importJson(path);

    EXPECT_EQ(comparable(), expected);
    // The backup has no member for these two tables, so replacing the ledger means emptying them,
    // not keeping old rows.
    EXPECT_EQ(count("recurring_templates"), 0);
    EXPECT_EQ(count("budgets"), 0);
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));

    const QString receipt =
        sql::scalarText(db(), "SELECT attachment_path FROM entries WHERE id = 'e-receipt'").value_or(QString());
    const QString scan =
        sql::scalarText(db(), "SELECT attachment_path FROM entries WHERE id = 'e-deleted'").value_or(QString());
    const QString attachments = QDir(folder.path()).filePath(QStringLiteral("attachments"));
    // The content is stored under a new path in the ledger's own attachments folder, not at the
    // path named in the backup. The suffix carries over with its case, so .JPEG stays in capitals.
    EXPECT_EQ(QFileInfo(receipt).absolutePath(), attachments);
    EXPECT_NE(receipt, fixture.receiptPath);
    EXPECT_TRUE(receipt.endsWith(QLatin1String(".JPEG")));
    EXPECT_TRUE(scan.endsWith(QLatin1String(".pdf")));
    EXPECT_EQ(testing::readBytes(receipt), fixture.receiptBytes);
    EXPECT_EQ(testing::readBytes(scan), fixture.scanBytes);

    const std::vector<testing::AuditRow> audit = auditRows();
    ASSERT_EQ(audit.size(), 2u);
    EXPECT_EQ(audit[1].action, "restored");
    EXPECT_EQ(audit[1].entity, "database");
    EXPECT_EQ(audit[1].entityId, "all");
    EXPECT_EQ(audit[1].at, "2024-03-15T10:00:00.000Z");
    EXPECT_EQ(audit[1].before, std::nullopt);
    EXPECT_EQ(audit[1].after, QString::fromStdString(Json{{"source", path.toStdString()}}.dump()));

    // A recovery point of the ledger as it was, then a fresh journal.
    const QStringList recovery = testing::fileNames(QDir(folder.path()).filePath(QStringLiteral("recovery")));
    ASSERT_EQ(recovery.size(), 1);
    // The imported file holds the original owner names, so finding Changed shows that the archive
    // was made before the tables were replaced.
    EXPECT_EQ(testing::readBackupArchive(QDir(folder.path()).filePath(QStringLiteral("recovery/")) + recovery[0])
                  .data["owners"][0]["name"],
              "Changed");
    for (const char* table : {"sync_changes", "sync_entity_heads", "sync_aliases", "sync_conflicts"}) {
        EXPECT_EQ(count(table), 0) << table;
    }
    // The outgoing cursor marks a position in the journal, so it returns to 0 together with the
    // emptied change tables.
    EXPECT_EQ(sql::scalarInt(db(), "SELECT outgoing_cursor FROM sync_peers"), 0);
    EXPECT_TRUE(captureEnabled(db()));
    EXPECT_TRUE(needsReconciliation(db()));
}

TEST_F(LegacyImportTest, OldSchemaVersionsRebuildLoansAndTransferOwners) {
    // The listed columns are left out on both sides, so this test makes no claim about their
    // values after a rebuild. The repayment links are compared in full.
    const QStringList loans =
        testing::tableRows(db(), QStringLiteral("loans"),
                           {QStringLiteral("due_at"), QStringLiteral("title"), QStringLiteral("notes"),
                            QStringLiteral("created_at"), QStringLiteral("updated_at")});
    const QStringList links = testing::tableRows(db(), QStringLiteral("loan_repayment_links"));
    // A transfer of the purpose's money as versions before 5 kept it: the
    // owner only, which the import copies to the destination side.
    const auto oldTransfer = [](Json& backup) {
        for (Json& row : backup["entries"]) {
            row.erase("destination_owner_id");
            if (row["id"] == "e-transfer") row["owner_id"] = "owner-trip";
        }
        for (Json& row : backup["postings"]) {
            if (row["entry_id"] == "e-transfer") row["owner_id"] = "owner-trip";
        }
    };
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        std::optional<QString> transferDestinationOwner;
    };
    const Case cases[] = {
        {"versions absent: version 1 of both",
         [&](Json& backup) {
             // With both numbers gone the backup counts as version 1, so the loan tables may be
             // missing and are rebuilt, and the transfer's owner is copied to its destination.
             backup.erase("backup_version");
             backup.erase("schema_version");
             backup.erase("loans");
             backup.erase("loan_repayment_links");
             oldTransfer(backup);
         },
         QStringLiteral("owner-trip")},
        {"schema 5, loan tables null",
         [](Json& backup) {
             // Schema 5 still accepts loan tables that are null, while schema 7 refuses a backup
             // without them. The transfer is not edited here, and its destination owner is
             // expected to stay empty.
             backup["schema_version"] = 5;
             backup["backup_version"] = nullptr;
             backup["loans"] = nullptr;
             backup["loan_repayment_links"] = nullptr;
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json backup = legacy;
        c.edit(backup);
        repository->importJson(write(backup));
        clock.advanceMillis(1000);

        EXPECT_EQ(testing::tableRows(db(), QStringLiteral("loans"),
                                     {QStringLiteral("due_at"), QStringLiteral("title"), QStringLiteral("notes"),
                                      QStringLiteral("created_at"), QStringLiteral("updated_at")}),
                  loans);
        EXPECT_EQ(testing::tableRows(db(), QStringLiteral("loan_repayment_links")), links);
        EXPECT_EQ(sql::scalarText(db(), "SELECT destination_owner_id FROM entries WHERE id = 'e-transfer'"),
                  c.transferDestinationOwner);
    }
}

TEST_F(LegacyImportTest, FailuresChangeNothing) {
    const auto edited = [&](std::function<void(Json&)> edit) {
        // edit is copied because it is a parameter of the outer lambda and gone by the time the
        // case runs; a reference would dangle. The same goes for bytes below.
        return [this, edit]() {
            Json backup = legacy;
            edit(backup);
            return write(backup);
        };
    };
    const auto file = [&](const QByteArray& bytes) {
        return [this, bytes]() {
            const QString path = scratch.file(QStringLiteral("raw.json"));
            testing::writeBytes(path, bytes);
            return path;
        };
    };
    struct Case {
        const char* name;
        std::function<QString()> write;
        std::string message;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"missing file", [this] { return scratch.file(QStringLiteral("none.json")); },
         "Legacy JSON backup exceeds its size limit"},
        {"over 64 MiB",
         [this] {
             // 64 MiB is 67108864 bytes, so this file is one byte over. It holds no JSON, and the
             // expected message is about size, so the size check has to answer before the parser
             // does.
             QFile big(scratch.file(QStringLiteral("big.json")));
             EXPECT_TRUE(big.open(QIODevice::WriteOnly));
             EXPECT_TRUE(big.resize(67108865));
             return big.fileName();
         },
         "Legacy JSON backup exceeds its size limit"},
        {"a JSON array", file("[]"), "Unsupported backup format"},
        {"another format", edited([](Json& b) { b["format"] = "fenmor-json-v2"; }), "Unsupported backup format"},
        {"backup version 2", edited([](Json& b) { b["backup_version"] = 2; }), "Incompatible backup version"},
        {"schema version 8", edited([](Json& b) { b["schema_version"] = 8; }), "Incompatible backup version"},
        {"schema version as text", edited([](Json& b) { b["schema_version"] = "7"; }), "Incompatible backup version"},
        {"created_at a number", edited([](Json& b) { b["created_at"] = 5; }), "Incompatible backup version"},
        {"owners not a list", edited([](Json& b) { b["owners"] = "none"; }), "Invalid backup table: owners"},
        {"loans absent at schema 7", edited([](Json& b) { b.erase("loans"); }), "Invalid backup table: loans"},
        {"row not an object", edited([](Json& b) { b["settings"].push_back("x"); }), "Invalid backup table: settings"},
        {"attachments not a list", edited([](Json& b) { b["attachments"] = Json::object(); }),
         "Invalid attachment backup"},
        {"more than 500 attachments",
         edited([](Json& b) {
             // The fixture already has 2 attachments, so 499 more make 501, one over the limit.
             for (int index = 0; index < 499; ++index) b["attachments"].push_back(Json::object());
         }),
         "Invalid attachment backup"},
        {"attachment not an object", edited([](Json& b) { b["attachments"].push_back(1); }),
         "Invalid attachment backup"},
        {"attachment data not text", edited([](Json& b) { b["attachments"][0]["data"] = 5; }),
         "Invalid attachment record"},
        {"path nobody uses", edited([](Json& b) { b["attachments"][1]["path"] = "/elsewhere/x.pdf"; }),
         "Invalid attachment record"},
        {"same path twice", edited([](Json& b) { b["attachments"][1]["path"] = b["attachments"][0]["path"]; }),
         "Invalid attachment record"},
        {"invalid base64", edited([](Json& b) { b["attachments"][1]["data"] = "not*base64!"; }),
         "Invalid attachment record"},
        {"base64 over its length limit",
         edited([](Json& b) { b["attachments"][1]["data"] = std::string(27962043, 'A'); }),
         "Invalid attachment record"},
        {"decoded over 20 MiB",
         edited([](Json& b) {
             // 20 MiB is 20971520 bytes, so this content is one byte over. Its base64 form has
             // 20971521 / 3 * 4 = 27962028 characters, fewer than the 27962043 of the case above,
             // so the length check lets it through and the decoded size is refused.
             b["attachments"][1]["data"] = QByteArray(20971521, '\0').toBase64().toStdString();
         }),
         "Attachment exceeds the backup size limit"},
        {"entry path without content", edited([](Json& b) { b["attachments"].erase(1); }),
         "Backup is missing attachment content"},
        {"unknown column", edited([](Json& b) { b["wallets"][0]["colour"] = "red"; }), "Unknown column in wallets"},
        {"empty row", edited([](Json& b) { b["owners"].push_back(Json::object()); }), "Empty row in owners"},
        {"boolean value", edited([](Json& b) { b["wallets"][0]["active"] = false; }),
         "Invalid backup table: wallets"},
        {"fraction", edited([](Json& b) { b["entries"][0]["amount"] = 10.5; }), "Invalid backup table: entries"},
        {"text as a sort order", edited([](Json& b) { b["wallets"][0]["sort_order"] = "first"; }),
         "Invalid backup table: wallets"},
        // Under 64 MiB, yet one value more than an archive's data may hold:
        // parsed, it would take gigabytes.
        {"too many values",
         [this] {
             QByteArray text = R"({"format":"fenmor-json-v1","padding":[0)";
             text.reserve(2 * BackupService::dataValueLimit + 64);
             // The object, the format string, the array and its first 0 make 4 values; the loop
             // adds dataValueLimit - 3 more, which gives dataValueLimit + 1. Member names are not
             // counted.
             for (qint64 index = 3; index < BackupService::dataValueLimit; ++index) text += ",0";
             text += "]}";
             // Confirms that the text is just past the limit, so the refusal is tested at its
             // edge.
             EXPECT_EQ(BackupService::jsonValueCount(std::string_view(text.constData(), static_cast<size_t>(text.size()))),
                       BackupService::dataValueLimit + 1);
             const QString path = scratch.file(QStringLiteral("dense.json"));
             testing::writeBytes(path, text);
             return path;
         },
         "Legacy JSON backup exceeds its size limit"},
        {"broken reference", edited([](Json& b) { b["postings"][0]["entry_id"] = "no-such-entry"; }),
         "Backup has broken references"},
        {"no currency setting",
         edited([](Json& b) {
             Json kept = Json::array();
             for (const Json& row : b["settings"]) {
                 if (row["key"] != "currency") kept.push_back(row);
             }
             b["settings"] = kept;
         }),
         "Backup mixes incompatible currencies"},
        {"setting differs from the wallets",
         edited([](Json& b) {
             for (Json& row : b["settings"]) {
                 if (row["key"] == "currency") row["value"] = "USD";
             }
         }),
         "Backup mixes incompatible currencies"},
        {"wallets in two currencies", edited([](Json& b) { b["wallets"][1]["currency"] = "SAR"; }),
         "Backup mixes incompatible currencies"},
    };
    // clang-format on

    changeLedger();
    const std::map<QString, QStringList> before = testing::ledgerSnapshot(db());
    const QString attachments = QDir(folder.path()).filePath(QStringLiteral("attachments"));
    const QStringList files = testing::fileNames(attachments);
    record();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is written outside failureOf(), so a problem in preparing it is not mistaken
        // for a refusal by the import.
        const QString path = c.write();
        EXPECT_EQ(testing::failureOf([&] { repository->importJson(path); }), "FormatException: " + c.message);
        EXPECT_EQ(testing::ledgerSnapshot(db()), before);
        // A refused import must leave no new attachment files, even in cases where the attachments
        // themselves are valid, such as the broken reference.
        EXPECT_EQ(testing::fileNames(attachments), files);
        EXPECT_FALSE(needsReconciliation(db()));
    }
    EXPECT_EQ(seen, std::vector<int>{0});

    // A parse failure is the JSON reader's own format error; so is a number
    // too large for a double, which the reader reports as out of range.
    const std::pair<QByteArray, const char*> unreadable[] = {
        {"{\"format\": ", "parse error"},
        {"{\"format\": \"fenmor-json-v1\", \"wallets\": [{\"sort_order\": 1e999}]}", "number overflow"},
    };
    for (const auto& [bytes, reason] : unreadable) {
        const QString broken = file(bytes)();
        const std::string failure = testing::failureOf([&] { repository->importJson(broken); });
        // rfind() with position 0 can match at the start alone, so this is a prefix test. The rest
        // is the JSON library's wording, so just a fragment of it is compared.
        EXPECT_EQ(failure.rfind("FormatException: ", 0), 0u) << failure;
        EXPECT_NE(failure.find(reason), std::string::npos) << failure;
    }
    EXPECT_EQ(testing::ledgerSnapshot(db()), before);
}

TEST_F(LegacyImportTest, AsynchronousFormRaisesTheChangeAtTheEnd) {
    const std::map<QString, QStringList> expected = comparable();
    const QString path = write(legacy);
    changeLedger();
    record();

    // The checks below need the finished import, so the future is awaited first. The expected
    // changes are the same as for the synchronous call.
    testing::await(repository->importJsonAsync(path));

    EXPECT_EQ(comparable(), expected);
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace fenmor
