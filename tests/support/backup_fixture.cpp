/*
 * Supplies the ledger and the archives that backup tests start from, and the means to compare
 * results. writeFixtureLedger fills a database with fixed rows and two attachment files; tableRows
 * and ledgerSnapshot turn tables into text, so that two states can be compared. readZip and
 * writeZip handle single zip members, and on them readBackupArchive and writeBackupArchive build a
 * view with parsed JSON that a test can change and write back. replaceBytes and patchStatedSize
 * alter a finished file in place. Several helpers report through GoogleTest, so they belong inside
 * a running test.
 */
#include "support/backup_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include "database/app_database.h"
#include "database/settings_table.h"
#include "database/sql.h"

namespace fenmor::testing {
namespace {

// Serves as both created_at and updated_at in insertRows and insertEntry.
constexpr const char* created = "2024-03-01T08:00:00.000Z";

// These rows must be in place before the entries that name them. They cover both sides of several
// columns: with and without a system_key, active and inactive (owner-trip), person and purpose.
void insertRows(AppDatabase& database) {
    SQLite::Database& db = database.connection();
    const std::string t = created;
    // clang-format off
    db.exec("INSERT INTO wallets (id, name, currency, type, color, icon, notes, sort_order, active, created_at,"
            " updated_at, system_key) VALUES"
            " ('wallet-cash', 'Cash', 'EGP', 'cash', '0xFF4CAF50', 'wallet', '', 0, 1, '" + t + "', '" + t +
            "', 'wallet.cash'),"
            " ('wallet-bank', 'Bank', 'EGP', 'bank', '0xFF2196F3', 'bank', 'main account', 1, 1, '" + t + "', '" +
            t + "', NULL)");
    db.exec("INSERT INTO owners (id, name, kind, color, icon, notes, sort_order, active, created_at, updated_at)"
            " VALUES ('owner-sara', 'Sara', 'person', '0xFFE91E63', 'person', '', 0, 1, '" + t + "', '" + t + "'),"
            " ('owner-trip', 'Trip', 'purpose', '0xFF9C27B0', 'flight', 'summer', 1, 0, '" + t + "', '" + t + "')");
    // cat-food comes before cat-groceries, so the parent is there when its child goes in.
    db.exec("INSERT INTO categories (id, name, parent_id, color, icon, notes, sort_order, active, created_at,"
            " updated_at, system_key) VALUES"
            " ('cat-food', 'Food', NULL, '0xFFFF9800', 'food', '', 0, 1, '" + t + "', '" + t + "', 'category.food'),"
            " ('cat-groceries', 'Groceries', 'cat-food', '0xFF8BC34A', 'cart', '', 1, 1, '" + t + "', '" + t +
            "', NULL)");
    // clang-format on
}

// Writes the entry row alone. Its postings are inserted separately with insertPosting, so whoever
// changes an amount here must change the matching deltas as well.
void insertEntry(AppDatabase& database, const char* id, const char* kind, qint64 amount, const char* occurred,
                 const char* wallet, std::optional<QString> destinationWallet, std::optional<QString> owner,
                 std::optional<QString> category, const char* role, std::optional<QString> attachment = {},
                 std::optional<QString> deletedAt = {}, const QString& notes = {}) {
    // Sixteen values fill the placeholders in column order. location is the empty text after the
    // tenth, destination_owner_id the NULL at the end, and created is passed twice.
    sql::exec(database,
              "INSERT INTO entries (id, kind, amount, occurred_at, wallet_id, destination_wallet_id, owner_id,"
              " category_id, description, notes, location, tags, attachment_path, created_at, updated_at, deleted_at,"
              " financial_role, destination_owner_id)"
              " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?, ?, ?, ?, ?, ?, NULL)",
              id, kind, amount, occurred, wallet, destinationWallet, owner, category, QStringLiteral("about ") + id,
              notes, QStringLiteral("tag-a,tag-b"), attachment, created, created, deletedAt, role);
}

// delta is signed: a negative one takes money out of the wallet. No owner means the user's own
// money.
void insertPosting(AppDatabase& database, const char* id, const char* entry, const char* wallet,
                   std::optional<QString> owner, qint64 delta) {
    sql::exec(database, "INSERT INTO postings (id, entry_id, wallet_id, owner_id, delta) VALUES (?, ?, ?, ?, ?)", id,
              entry, wallet, owner, delta);
}

// mkpath also succeeds when the folder already exists, as it does for the second attachment. The
// returned path is what the entry stores in attachment_path.
QString storeAttachment(const QString& documents, const QString& name, const QByteArray& bytes) {
    const QString folder = QDir(documents).filePath(QStringLiteral("attachments"));
    EXPECT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(name);
    writeBytes(path, bytes);
    return path;
}

}  // namespace

// Built once, so the returned reference stays valid. The sync tables that the fixture fills as
// well are not in this list, and ledgerSnapshot therefore does not cover them.
const QStringList& ledgerTableNames() {
    // clang-format off
    static const QStringList tables = {
        QStringLiteral("wallets"),  QStringLiteral("owners"),    QStringLiteral("categories"),
        QStringLiteral("entries"),  QStringLiteral("loans"),     QStringLiteral("loan_repayment_links"),
        QStringLiteral("postings"), QStringLiteral("settings"),  QStringLiteral("audit_log"),
        QStringLiteral("recurring_templates"), QStringLiteral("budgets")};
    // clang-format on
    return tables;
}

// Replaces the ledger's rows with the fixed set and returns the paths and bytes of the two
// attachments, for a test to compare with what it finds later. The files are written before the
// transaction, which covers the database only.
FixtureLedger writeFixtureLedger(AppDatabase& database) {
    FixtureLedger fixture;
    // The length is given because the text ends in three control bytes: 20 + 3 = 23 bytes,
    // repeated 40 times to 920.
    fixture.receiptBytes = QByteArray("receipt image bytes \x01\x02\x03", 23).repeated(40);
    fixture.scanBytes = QByteArray("%PDF-1.4 scanned page");
    fixture.receiptPath = storeAttachment(
        database.documentsDir(), QStringLiteral("6f1c2d44-0a51-4f0e-9a57-1d2e3f4a5b6c.JPEG"), fixture.receiptBytes);
    fixture.scanPath = storeAttachment(database.documentsDir(),
                                       QStringLiteral("0b9e8d7c-6a5b-4c3d-8e2f-1a0b9c8d7e6f.pdf"), fixture.scanBytes);

    // Clearing and filling share one transaction, so that they take effect together.
    database.transaction([&] {
        SQLite::Database& db = database.connection();
        // Rows go before the rows they refer to: repayment links before loans, postings before
        // entries, entries before categories, owners and wallets. The sync tables filled at the
        // end are not emptied here.
        for (const char* table : {"loan_repayment_links", "loans", "postings", "entries", "recurring_templates",
                                  "budgets", "categories", "owners", "wallets", "settings", "audit_log"}) {
            db.exec(std::string("DELETE FROM ") + table);
        }
        insertRows(database);
        const auto none = std::nullopt;
        const QString bank = QStringLiteral("wallet-bank");
        const QString sara = QStringLiteral("owner-sara");
        const QString trip = QStringLiteral("owner-trip");
        insertEntry(database, "e-income", "income", 100000, "2024-03-01T09:00:00.000Z", "wallet-cash", none, none, none,
                    "standard");
        // The Arabic notes bring in text outside ASCII, and the path ties this live entry to the
        // receipt file written above.
        insertEntry(database, "e-receipt", "expense", 2500, "2024-03-02T10:30:00.250Z", "wallet-cash", none, none,
                    QStringLiteral("cat-groceries"), "standard", fixture.receiptPath, none,
                    QStringLiteral("بقالة الأسبوع"));
        insertEntry(database, "e-transfer", "transfer", 5000, "2024-03-03T11:00:00.000Z", "wallet-cash", bank, none,
                    none, "standard");
        insertEntry(database, "e-borrow", "income", 30000, "2024-03-04T12:00:00.000Z", "wallet-bank", none, sara, none,
                    "borrow");
        // This time has microseconds where the other entries stop at milliseconds, so a loss of
        // precision shows up in a comparison.
        insertEntry(database, "e-repay", "expense", 10000, "2024-03-05T12:00:00.000123Z", "wallet-bank", none, sara,
                    none, "borrowRepayment");
        // A deleted entry keeps its row, its attachment and, further down, its posting; only
        // deleted_at sets it apart.
        insertEntry(database, "e-deleted", "expense", 700, "2024-03-06T13:00:00.000Z", "wallet-cash", none, none,
                    QStringLiteral("cat-food"), "standard", fixture.scanPath,
                    QStringLiteral("2024-03-07T08:00:00.000Z"));
        insertEntry(database, "e-allocate", "allocation", 2000, "2024-03-08T14:00:00.000Z", "wallet-cash", none, trip,
                    none, "standard");
        // Without the deleted 700, wallet-cash comes to 100000 - 2500 - 5000 - 2000 + 2000 = 92500
        // and wallet-bank to 5000 + 30000 - 10000 = 25000.
        insertPosting(database, "p-income", "e-income", "wallet-cash", none, 100000);
        insertPosting(database, "p-receipt", "e-receipt", "wallet-cash", none, -2500);
        insertPosting(database, "p-transfer-out", "e-transfer", "wallet-cash", none, -5000);
        insertPosting(database, "p-transfer-in", "e-transfer", "wallet-bank", none, 5000);
        insertPosting(database, "p-borrow", "e-borrow", "wallet-bank", sara, 30000);
        insertPosting(database, "p-repay", "e-repay", "wallet-bank", sara, -10000);
        insertPosting(database, "p-deleted", "e-deleted", "wallet-cash", none, -700);
        // One allocation gives two postings in the same wallet: the balance stays, and 2000 of it
        // passes from the user's own money to owner-trip.
        insertPosting(database, "p-allocate-own", "e-allocate", "wallet-cash", none, -2000);
        insertPosting(database, "p-allocate-trip", "e-allocate", "wallet-cash", trip, 2000);
        // The loan has the id of its principal entry, which is why the link below names e-borrow
        // as loan_id. Of the 30000 borrowed, 10000 is repaid and 20000 remains.
        db.exec(
            "INSERT INTO loans (id, principal_entry_id, person_id, direction, title, notes, due_at, created_at,"
            " updated_at) VALUES ('e-borrow', 'e-borrow', 'owner-sara', 'borrow', 'Car', '',"
            " '2024-06-01T00:00:00.000Z', '2024-03-04T12:00:00.000Z', '2024-03-04T12:00:00.000Z')");
        db.exec("INSERT INTO loan_repayment_links (entry_id, loan_id, amount) VALUES ('e-repay', 'e-borrow', 10000)");
        writeSetting(db, settings_keys::currency, QStringLiteral("EGP"));
        writeSetting(db, settings_keys::language, QStringLiteral("ar"));
        db.exec(
            "INSERT INTO audit_log (id, at, action, entity, entity_id, before_json, after_json) VALUES"
            " ('audit-1', '2024-03-01T09:00:00.000Z', 'created', 'entry', 'e-income', NULL,"
            " '{\"amount\":100000}')");
        db.exec(
            "INSERT INTO recurring_templates (id, name, kind, amount, wallet_id, destination_wallet_id, owner_id,"
            " category_id, frequency, next_due, notes, automatic, active, created_at, updated_at,"
            " destination_owner_id) VALUES ('rec-rent', 'Rent', 'expense', 400000, 'wallet-bank', NULL, NULL,"
            " 'cat-food', 'monthly', '2024-04-01T00:00:00.000Z', '', 0, 1, '2024-03-01T08:00:00.000Z',"
            " '2024-03-01T08:00:00.000Z', NULL)");
        db.exec(
            "INSERT INTO budgets (id, category_id, amount, period, starts_at, ends_at, active, created_at,"
            " updated_at) VALUES ('budget-food', 'cat-food', 150000, 'monthly', '2024-03-01T00:00:00.000Z', NULL,"
            " 1, '2024-03-01T08:00:00.000Z', '2024-03-01T08:00:00.000Z')");
        // The peer goes in before the alias and the conflict, which carry its device id. To check
        // these three tables, call tableRows for each by name.
        db.exec(
            "INSERT INTO sync_peers (device_id, device_name, platform, endpoint, paired_at, last_sync_at,"
            " incoming_cursor, outgoing_cursor) VALUES ('0123456789abcdef0123456789abcdef', 'Phone', 'android',"
            " NULL, '2024-03-01T08:00:00.000Z', '2024-03-09T08:00:00.000Z', 5, 7)");
        db.exec(
            "INSERT INTO sync_aliases (origin_device_id, entity_type, remote_id, local_id) VALUES"
            " ('0123456789abcdef0123456789abcdef', 'wallets', 'remote-cash', 'wallet-cash')");
        db.exec(
            "INSERT INTO sync_conflicts (id, peer_device_id, entity_type, entity_id, incoming_change_json,"
            " detected_at) VALUES ('conflict-1', '0123456789abcdef0123456789abcdef', 'wallets', 'wallet-cash',"
            " '{}', '2024-03-09T08:00:00.000Z')");
    });
    return fixture;
}

// Gives one line of text per row, such as id=p-income|delta=#100000 for two of a posting's
// columns. Columns named in skipColumns are left out. The table name is joined into the SQL
// because SQLite cannot bind one as a parameter.
QStringList tableRows(AppDatabase& database, const QString& table, const QStringList& skipColumns) {
    QStringList rows;
    // Sorting by the first two columns keeps the order of insertion out of the result. The table
    // must have at least two columns, or SQLite rejects the statement.
    SQLite::Statement select(database.connection(), "SELECT * FROM " + table.toStdString() + " ORDER BY 1, 2");
    while (select.executeStep()) {
        QStringList values;
        for (int index = 0; index < select.getColumnCount(); ++index) {
            const QString name = QString::fromUtf8(select.getColumnName(index));
            if (skipColumns.contains(name)) {
                continue;
            }
            const SQLite::Column column = select.getColumn(index);
            // The # marks values stored as integers, so the number 5 and the text 5 give different
            // lines and a changed storage type is noticed.
            values << name + QLatin1Char('=') +
                          (column.isNull() ? QStringLiteral("NULL")
                                           : (column.isInteger() ? QStringLiteral("#") : QString()) +
                                                 QString::fromUtf8(column.getText()));
        }
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

// Keyed by table name, so a failed comparison of two snapshots shows which table differs.
std::map<QString, QStringList> ledgerSnapshot(AppDatabase& database) {
    std::map<QString, QStringList> snapshot;
    for (const QString& table : ledgerTableNames()) {
        snapshot[table] = tableRows(database, table);
    }
    return snapshot;
}

// Sub-folders and hidden names are included, so leftovers such as temporary files show up. Sorting
// here gives a fixed order to compare with.
QStringList fileNames(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// A file that does not open fails the test and gives an empty array; the caller runs on.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// setFileTime needs an open file. ReadWrite leaves the content alone, whereas WriteOnly by itself
// would truncate it.
void setModified(const QString& path, const QDateTime& time) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    EXPECT_EQ(file.write(bytes), bytes.size());
}

// Writes the members in the given order and can also make directories and symbolic links. libzip
// reads the sources and writes the file in zip_close, so a write error may show only there.
void writeZip(const QString& path, const std::vector<ZipMember>& members) {
    int error = 0;
    // ZIP_TRUNCATE drops the members of an archive that is already at this path; without it the
    // new ones would be added to them.
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const ZipMember& member : members) {
        const QByteArray name = member.name.toUtf8();
        zip_int64_t index = -1;
        if (member.kind == ZipMemberKind::directory) {
            index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip copies nothing: the buffer must outlive zip_close, so it owns a copy.
            void* copy = malloc(static_cast<size_t>(std::max<qsizetype>(member.bytes.size(), 1)));
            // At least one byte is allocated, because malloc(0) may return null; an empty member
            // still copies and states 0 bytes.
            memcpy(copy, member.bytes.constData(), static_cast<size_t>(member.bytes.size()));
            // The final 1 makes libzip release the buffer with free(), so it must come from malloc
            // and must not be freed here.
            zip_source_t* source = zip_source_buffer(archive, copy, static_cast<zip_uint64_t>(member.bytes.size()), 1);
            index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
            const auto entry = static_cast<zip_uint64_t>(index);
            zip_set_file_compression(archive, entry, member.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
            // In a zip a symbolic link is an ordinary member whose bytes are the link's target;
            // only the mode makes it a link.
            const mode_t mode = member.kind == ZipMemberKind::symlink ? (S_IFLNK | 0777) : (S_IFREG | 0644);
            // Unix modes sit in the upper 16 bits of the external attributes: S_IFREG | 0644 is
            // 0x81A4 and is stored as 0x81A40000.
            zip_file_set_external_attributes(archive, entry, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(mode) << 16);
        }
        ASSERT_GE(index, 0) << member.name.toStdString() << ": " << zip_strerror(archive);
    }
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

// Returns the members in archive order with name, bytes and deflate filled in. kind keeps its
// default, so links and directories are not told apart here.
std::vector<ZipMember> readZip(const QString& path) {
    std::vector<ZipMember> members;
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    EXPECT_NE(archive, nullptr);
    // EXPECT does not stop the function, so a missing archive needs this return before it is used.
    if (archive == nullptr) {
        return members;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t status;
        zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &status);
        ZipMember member;
        member.name = QString::fromUtf8(status.name);
        // The buffer gets the size that the archive states; the check on zip_fread then shows
        // whether that many bytes really come out.
        member.bytes.resize(static_cast<qsizetype>(status.size));
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
        EXPECT_EQ(zip_fread(file, member.bytes.data(), status.size), static_cast<zip_int64_t>(status.size));
        zip_fclose(file);
        member.deflate = status.comp_method != ZIP_CM_STORE;
        members.push_back(member);
    }
    // Closes the archive without writing anything back.
    zip_discard(archive);
    return members;
}

// Both texts must have the same length, so the sizes and offsets stated in a zip still hold
// afterwards. Each occurrence is replaced. The search runs over the raw file, so a member's text
// is found only if it is stored uncompressed. If from does not occur, the test fails and the file
// is left alone.
void replaceBytes(const QString& path, const QByteArray& from, const QByteArray& to) {
    ASSERT_EQ(from.size(), to.size());
    QByteArray bytes = readBytes(path);
    ASSERT_TRUE(bytes.contains(from));
    bytes.replace(from, to);
    writeBytes(path, bytes);
}

// Changes the uncompressed size that the archive states for one member, and nothing else: the
// data, the compressed size and the CRC stay, so the headers no longer match the content.
void patchStatedSize(const QString& path, const QString& entryName, quint32 statedSize) {
    QByteArray bytes = readBytes(path);
    const QByteArray name = entryName.toUtf8();
    // Zip stores numbers with the lowest byte first: 1000, which is 0x3E8, becomes E8 03 00 00.
    const auto putSize = [&](qsizetype at) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + i] = static_cast<char>((statedSize >> (8 * i)) & 0xFF);
        }
    };
    int patched = 0;
    // Local headers (PK\3\4: name at 30, size at 22) and central headers (PK\1\2: name at 46, size at 24).
    for (qsizetype at = 0; at + 46 <= bytes.size(); ++at) {
        // Only the first name.size() bytes are compared, so entryName must not be the beginning of
        // another member's name; that one would be patched too and raise the count.
        if (bytes.mid(at, 4) == QByteArray("PK\x03\x04", 4) && bytes.mid(at + 30, name.size()) == name) {
            putSize(at + 22);
            ++patched;
        } else if (bytes.mid(at, 4) == QByteArray("PK\x01\x02", 4) && bytes.mid(at + 46, name.size()) == name) {
            putSize(at + 24);
            ++patched;
        }
    }
    // Expects one local and one central header. On another count the function returns here and the
    // file on disk stays unchanged.
    ASSERT_EQ(patched, 2);
    writeBytes(path, bytes);
}

// Sorts the members into parsed manifest, parsed data and attachments. A member that is neither
// JSON file nor listed in the manifest is dropped.
BackupArchive readBackupArchive(const QString& path) {
    BackupArchive archive;
    const std::vector<ZipMember> members = readZip(path);
    std::map<QString, QByteArray> attachments;
    for (const ZipMember& member : members) {
        if (member.name == QLatin1String("manifest.json")) {
            archive.manifest = Json::parse(member.bytes.toStdString());
        } else if (member.name == QLatin1String("data.json")) {
            archive.data = Json::parse(member.bytes.toStdString());
        } else {
            attachments[member.name] = member.bytes;
        }
    }
    // The attachments follow the manifest's order, not the zip's. A listed name without a member
    // gets empty bytes, because the map's operator[] creates the entry.
    for (const Json& name : archive.manifest["attachments"]) {
        const QString entry = QString::fromStdString(name.get<std::string>());
        archive.attachments.emplace_back(entry, attachments[entry]);
    }
    return archive;
}

// Turns success into text as well, so a test can compare a single string in both cases. Exceptions
// not derived from std::exception pass through.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

// An exception of another kind fails the test. An action that succeeds gives nullopt without a
// failure, so the caller must check that there is a value.
std::optional<FileWriteError> writeFailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const FileWriteError& error) {
        return error;
    } catch (const std::exception& error) {
        ADD_FAILURE() << "not a write failure: " << error.what();
    }
    return std::nullopt;
}

// Gives 64 lower-case hex digits, the form in which the manifest holds checksums.
QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Takes the archive by value, so the manifest can be rewritten without changing the caller's copy.
// With refreshChecksums the manifest is made to match the changed content; without it the manifest
// is written as given, so altered data no longer agrees with its checksums.
void writeBackupArchive(const QString& path, BackupArchive archive, bool refreshChecksums) {
    // Dumped once, so that the bytes hashed for the manifest are the very ones stored in the zip.
    const QByteArray data = QByteArray::fromStdString(archive.data.dump());
    if (refreshChecksums) {
        Json files = Json::object();
        Json names = Json::array();
        // manifest.json gets no line of its own, since a file cannot contain its own checksum.
        files["data.json"] = Json{{"size", data.size()}, {"sha256", sha256Hex(data).toStdString()}};
        for (const auto& [name, bytes] : archive.attachments) {
            files[name.toStdString()] = Json{{"size", bytes.size()}, {"sha256", sha256Hex(bytes).toStdString()}};
            names.push_back(name.toStdString());
        }
        archive.manifest["files"] = files;
        archive.manifest["attachments"] = names;
    }
    std::vector<ZipMember> members = {
        {QStringLiteral("manifest.json"), QByteArray::fromStdString(archive.manifest.dump())},
        {QStringLiteral("data.json"), data}};
    for (const auto& [name, bytes] : archive.attachments) {
        members.push_back({name, bytes});
    }
    writeZip(path, members);
}

}  // namespace fenmor::testing
