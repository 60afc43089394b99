// The manifest: written by the export, checked by the restore together with
// every checksum it lists.

#include <QFileInfo>
#include <QRegularExpression>

#include "services/backup_jobs.h"

namespace fenmor::backup {

// Builds the manifest's JSON text from the facts of an export, and takes such a text apart again
// under strict checks. checkManifest parses through readJsonMap, then judges the format and
// versions, the attachment list, the key set of "files" and lastly each file's size and digest.
// Each stage leans on the ones before it, so their order matters, and so does fail() not
// returning. Digests are asked for only once the whole structure has passed.
QByteArray manifestText(const ManifestFacts& facts) {
    Json files = Json::object();
    files["data.json"] = Json{{"size", facts.data.size}, {"sha256", toStd(facts.data.sha256)}};
    Json attachmentNames = Json::array();
    for (const auto& [name, digest] : facts.attachments) {
        files[toStd(name)] = Json{{"size", digest.size}, {"sha256", toStd(digest.sha256)}};
        // Each name goes into both "files" and "attachments"; checkManifest refuses a manifest
        // where the two disagree.
        attachmentNames.push_back(toStd(name));
    }
    Json warnings = Json::array();
    for (const QString& warning : facts.warnings) {
        warnings.push_back(toStd(warning));
    }
    Json manifest = Json::object();
    manifest["format"] = "fenmor-backup";
    manifest["backup_version"] = backupVersion;
    manifest["schema_version"] = archivedSchemaVersion;
    manifest["app_version"] = appVersion;
    manifest["created_at"] = toStd(facts.createdAt);
    // Without a currency the key is still written, as null rather than as empty text.
    manifest["currency"] = facts.hasCurrency ? Json(toStd(facts.currency)) : Json(nullptr);
    manifest["checksum_algorithm"] = "sha256";
    manifest["files"] = std::move(files);
    manifest["attachments"] = std::move(attachmentNames);
    manifest["warnings"] = std::move(warnings);
    manifest["recovery"] = facts.recovery;
    return QByteArray::fromStdString(manifest.dump());
}

// Parsing runs with exceptions off, so malformed text comes back as a discarded value. That and
// valid JSON of another kind, such as [1], end in the same error.
Json readJsonMap(QByteArrayView text, const QString& description) {
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        fail(QStringLiteral("Invalid ") + description);
    }
    return value;
}

// digestOf returns nothing for a file that is absent, which counts as a failed checksum.
CheckedManifest checkManifest(QByteArrayView text,
                              const std::function<std::optional<FileDigest>(const QString& name)>& digestOf) {
    const Json manifest = readJsonMap(text, QStringLiteral("backup manifest"));
    const std::optional<qint64> manifestBackupVersion = integerOf(manifest, "backup_version");
    const std::optional<qint64> schemaVersion = integerOf(manifest, "schema_version");
    // The backup version must match exactly, while the schema version may be any from 1 up to
    // archivedSchemaVersion. The test for a missing schema version must stay ahead of the
    // dereferences.
    if (!equalsText(manifest, "format", "fenmor-backup") || manifestBackupVersion != backupVersion || !schemaVersion ||
        *schemaVersion < 1 || *schemaVersion > archivedSchemaVersion || !isText(manifest, "app_version") ||
        !isText(manifest, "created_at") || !equalsText(manifest, "checksum_algorithm", "sha256")) {
        fail(QStringLiteral("Unsupported backup or database version"));
    }
    CheckedManifest checked;
    checked.schemaVersion = static_cast<int>(*schemaVersion);

    const auto listed = manifest.find("attachments");
    const auto files = manifest.find("files");
    if (listed == manifest.end() || !listed->is_array() || files == manifest.end() || !files->is_object() ||
        listed->size() > static_cast<size_t>(BackupService::attachmentCountLimit)) {
        fail(QStringLiteral("Invalid attachment manifest"));
    }
    for (const Json& item : *listed) {
        const QString name = item.is_string() ? fromStd(item.get<std::string>()) : QString();
        // A repeated name is refused, so attachmentNames and attachmentSet hold the same names,
        // the list in manifest order.
        if (!item.is_string() || checked.attachmentSet.contains(name) || !safeArchivePath(name) ||
            !isAttachmentEntryName(name)) {
            fail(QStringLiteral("Invalid attachment manifest"));
        }
        checked.attachmentSet.insert(name);
        checked.attachmentNames.append(name);
    }

    QSet<QString> covered;
    for (auto member = files->begin(); member != files->end(); ++member) {
        covered.insert(fromStd(member.key()));
    }
    QSet<QString> expected = checked.attachmentSet;
    expected.insert(QStringLiteral("data.json"));
    // Equality works both ways: with one attachment listed, "files" must hold exactly two keys,
    // that name and data.json. This also guarantees that the const lookup below finds its key, as
    // it cannot insert a missing one.
    if (covered != expected) {
        fail(QStringLiteral("Backup checksum manifest does not match files"));
    }

    // Exactly 64 lowercase digits, two for each of the 32 bytes of a SHA-256; uppercase is
    // refused.
    static const QRegularExpression hexDigest(QStringLiteral("^[a-f0-9]{64}$"));
    const QStringList names = QStringList{QStringLiteral("data.json")} + checked.attachmentNames;
    for (const QString& name : names) {
        const Json& meta = (*files)[toStd(name)];
        const std::optional<qint64> size = meta.is_object() ? integerOf(meta, "size") : std::nullopt;
        const bool integerSize = meta.is_object() && meta.contains("size") && meta["size"].is_number_integer();
        if (!integerSize || !isText(meta, "sha256") ||
            !hexDigest.match(fromStd(meta["sha256"].get<std::string>())).hasMatch()) {
            fail(QStringLiteral("Invalid backup checksum metadata"));
        }
        // An integer size for which integerOf gives nothing passes the metadata test, then fails
        // here as a checksum error without digestOf being called.
        const std::optional<FileDigest> digest = size ? digestOf(name) : std::nullopt;
        if (!digest || digest->size != *size || digest->sha256 != fromStd(meta["sha256"].get<std::string>())) {
            fail(QStringLiteral("Backup checksum failed for ") + name);
        }
    }
    return checked;
}

}  // namespace fenmor::backup
