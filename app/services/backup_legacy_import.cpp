// The legacy single-file JSON backup ("fenmor-json-v1"), attachments inside
// it as base64. The file is limited to 64 MiB and read whole; its count of
// values is bounded like an archive's data before it is parsed.

#include <QFileInfo>

#include "core/errors/data_exceptions.h"
#include "database/app_database.h"
#include "database/live_ledger_files.h"
#include "services/attachment_service.h"
#include "services/backup_jobs.h"

namespace fenmor::backup {
namespace {

// The parsed tables, handed on row by row; each row is taken apart as it goes.
class LegacyRows : public RowFeed {
public:
    explicit LegacyRows(Json& data) : data_(data) {}
    // Can run only once: values are moved out of the caller's tree, and each row object is emptied
    // before the sink gets its members, so a row is held in one place at a time. Expects all nine
    // tables to be present as arrays of objects, which importLegacyJson ensures.
    void feed(RowSink& sink) override {
        Row row;
        for (int table = 0; table < legacyTableCount; ++table) {
            sink.tableBegins(table);
            for (Json& object : data_[toStd(ledgerTables()[table])]) {
                row.clear();
                for (auto member = object.begin(); member != object.end(); ++member) {
                    row.push_back({member.key(), std::move(member.value())});
                }
                object = Json();
                sink.row(table, row);
            }
            sink.tableEnds(table);
        }
    }

private:
    Json& data_;
};

}  // namespace

// Validates the file and writes its attachments before opening the ledger connection, then takes
// the recovery point, and only then replaces the rows. Bad input therefore fails while the
// ledger's rows are still untouched.
void importLegacyJson(const Context& context, const QString& path) {
    if (LiveLedgerFiles::contains(path)) throw LedgerFileRefusedException();
    // The file with its attachments, the recovery point, the nine tables, the
    // checks and the commit.
    Progress progress(context.progress, 14);
    const QString absolutePath = QFileInfo(path).absoluteFilePath();
    const QFileInfo source(absolutePath);
    // Tested before the read, so an oversized file is never loaded. A missing path or a folder
    // gets the same message.
    if (!source.isFile() || source.size() > BackupService::legacyFileSizeLimit) {
        fail(QStringLiteral("Legacy JSON backup exceeds its size limit"));
    }
    Json backup;
    {
        // The raw text lives only in this block, so up to 64 MiB is released before the
        // attachments are decoded.
        const QByteArray text = readFile(absolutePath);
        // 64 MiB of tiny values would parse into several GiB.
        if (BackupService::jsonValueCount(std::string_view(text.constData(), static_cast<size_t>(text.size()))) >
            BackupService::dataValueLimit) {
            fail(QStringLiteral("Legacy JSON backup exceeds its size limit"));
        }
        try {
            backup = Json::parse(text.constBegin(), text.constEnd());
        } catch (const Json::exception& error) {
            // A syntax error, and also a number beyond a double's range, which
            // the reader reports as out of range rather than as a parse error.
            fail(QString::fromUtf8(error.what()));
        }
    }
    if (!backup.is_object() || !equalsText(backup, "format", "fenmor-json-v1")) {
        fail(QStringLiteral("Unsupported backup format"));
    }
    // Absent or null counts as version 1.
    const auto versionOf = [&](const char* key) -> std::optional<qint64> {
        const auto found = backup.find(key);
        if (found == backup.end() || found->is_null()) {
            return 1;
        }
        // A value that is present but not an integer gives none, which the check below refuses
        // instead of taking it as version 1.
        return integerOf(backup, key);
    };
    const std::optional<qint64> legacyBackupVersion = versionOf("backup_version");
    const std::optional<qint64> schemaVersion = versionOf("schema_version");
    // An empty optional also differs from 1, so a mistyped backup version fails here. Schema
    // versions 1 to 7 pass; 0 and 8 do not. A missing created_at is accepted, a null one is not.
    if (legacyBackupVersion != 1 || !schemaVersion || *schemaVersion < 1 || *schemaVersion > archivedSchemaVersion ||
        (backup.contains("created_at") && !backup["created_at"].is_string())) {
        fail(QStringLiteral("Incompatible backup version"));
    }
    const int version = static_cast<int>(*schemaVersion);

    Json data = Json::object();
    for (int index = 0; index < legacyTableCount; ++index) {
        const QString& table = ledgerTables()[index];
        const std::string key = toStd(table);
        const auto rows = backup.find(key);
        // A version 5 file without a loan table gets an empty one; the same gap in a version 6
        // file is an error.
        if (version < 6 && isLoanTable(table) && (rows == backup.end() || rows->is_null())) {
            data[key] = Json::array();
            continue;
        }
        if (rows == backup.end() || !rows->is_array() ||
            !std::all_of(rows->begin(), rows->end(), [](const Json& row) { return row.is_object(); })) {
            fail(QStringLiteral("Invalid backup table: ") + table);
        }
        data[key] = std::move(*rows);
    }
    QSet<QString> referenced;
    // A set, so several entries sharing one stored path need only one attachment record.
    for (const Json& row : data["entries"]) {
        const auto found = row.find("attachment_path");
        if (found != row.end() && found->is_string()) {
            referenced.insert(fromStd(found->get<std::string>()));
        }
    }
    Json items = Json::array();
    if (const auto found = backup.find("attachments"); found != backup.end() && !found->is_null()) {
        items = std::move(*found);
    }
    if (!items.is_array() || items.size() > static_cast<size_t>(BackupService::attachmentCountLimit) ||
        referenced.size() > BackupService::attachmentCountLimit ||
        !std::all_of(items.begin(), items.end(), [](const Json& item) { return item.is_object(); })) {
        fail(QStringLiteral("Invalid attachment backup"));
    }
    // The tables and attachments have been moved out; this frees whatever else the file held.
    backup = Json();

    // The list of the files placed (see listPlacedAttachments), removed
    // after them on failure.
    std::optional<TemporaryFolder> placing;
    // From here on a failure deletes the attachment files written so far.
    WrittenFiles written;
    const QString attachmentsFolder = AttachmentService::attachmentsFolder(context.documents);
    QStringList targets;
    for (const Json& item : items) {
        if (!isText(item, "path") || !isText(item, "data")) {
            fail(QStringLiteral("Invalid attachment record"));
        }
        // Only the extension of the stored path is carried over, so the backup cannot choose the
        // folder or the name. All targets are fixed before any file is written because the list
        // must be complete first.
        targets
            << QDir(attachmentsFolder).filePath(newUuid() + keptExtension(fromStd(item["path"].get<std::string>())));
    }
    if (!items.empty()) {
        makeFolder(attachmentsFolder);
        placing.emplace(attachmentsFolder, QStringLiteral("fenmor-restore-"));
        listPlacedAttachments(*placing, targets);
    }
    QHash<QString, QString> imported;
    qsizetype itemIndex = 0;
    for (Json& item : items) {
        const QString target = targets[itemIndex++];
        const QString stored = fromStd(item["path"].get<std::string>());
        const std::string& encoded = item["data"].get_ref<const std::string&>();
        // The encoded length is checked before decoding allocates anything. A repeated path is
        // refused, since its second file would take over the mapping and leave the first
        // unreferenced.
        if (static_cast<qint64>(encoded.size()) > BackupService::legacyBase64Limit || !referenced.contains(stored) ||
            imported.contains(stored)) {
            fail(QStringLiteral("Invalid attachment record"));
        }
        // Without the abort flag Qt skips invalid characters and decodes the rest, so damaged
        // content would pass unnoticed.
        const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
            QByteArray::fromStdString(encoded), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok) {
            fail(QStringLiteral("Invalid attachment record"));
        }
        if (decoded.decoded.size() > BackupService::attachmentSizeLimit) {
            fail(QStringLiteral("Attachment exceeds the backup size limit"));
        }
        // Registered before the write, so that a partly written file is deleted too.
        written.add(target);
        writeFile(target, decoded.decoded);
        imported.insert(stored, target);
        // Frees the base64 text as soon as its file exists; `encoded` refers into it and must not
        // be used after this.
        item = Json();
    }
    // Every imported path is distinct and referenced, so equal counts mean equal sets. Entries
    // naming a, a and b need two records; with only one the import fails.
    if (imported.size() != referenced.size()) {
        fail(QStringLiteral("Backup is missing attachment content"));
    }
    progress.step();

    const std::unique_ptr<AppDatabase> connection = context.openConnection();
    // The recovery point has no password and gets no progress, so its steps do not count towards
    // the import's. If it throws, the replacement never starts.
    writeBackup(*connection, context, nullptr, true, nullptr);
    progress.step();

    Replacement replacement;
    replacement.schemaVersion = version;
    replacement.legacy = true;
    // Borrowed, like the rows and the captured path, so these locals must outlive the
    // replaceLedger call.
    replacement.attachments = &imported;
    replacement.auditAfter = [&] { return Json{{"source", toStd(absolutePath)}}; };
    LegacyRows rows(data);
    replaceLedger(*connection, context, replacement, rows, progress);
    // Reached only once the replacement has succeeded; until then an exception deletes the
    // attachment files. The list goes last, and exists only if there were attachments.
    written.keep();
    if (placing) placing->remove();
    progress.finish();
}

}  // namespace fenmor::backup
