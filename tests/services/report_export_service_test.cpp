/*
 * Pins down the CSV report of ReportExportService to the byte, from file name and quoting to times
 * and amounts, and checks how the file gets into its folder. Most tests call write(), which passes
 * a fixed catalogue to the synchronous writeCsv; the last one goes through csv(), which returns a
 * future. Moments are given in UTC while the rows show local time, UTC+2 in winter and UTC+3 in
 * summer; no test here sets a zone.
 */
#include "services/report_export_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/errors.h"
#include "services/await_future.h"
#include "support/file_size_limit.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::id;
using testing::utc;
using Opt = std::optional<QString>;

// The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding of the Arabic
// text.
const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");
// There is no line end here: CRLF stands between rows and not after the last one, so a report
// without entries stops right after the header.
const QByteArray kHeader =
    R"("date","type","amount","currency","wallet","destination_wallet","person","destination_person",)"
    R"("category","description","notes","location","tags")";

// EXPECT is used because ASSERT cannot stand in a function that returns a value. A file that does
// not open fails the test and reads as empty.
QByteArray readAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Entries share one id, which does no harm because the report has no column for it.
FinanceEntry entry(EntryKind kind, qint64 amount, UtcTime occurred, const char* walletId) {
    FinanceEntry e;
    e.id = QStringLiteral("entry");
    e.kind = kind;
    e.amount = amount;
    e.occurredAt = occurred;
    e.walletId = QString::fromLatin1(walletId);
    return e;
}

struct Catalogue {
    QList<Category> categories;
    QList<Owner> owners;
    QList<Wallet> wallets;
};

// The names exercise the quoting: a double quote in Sara's, a comma in the trip's, and Arabic text
// for the category and the cash wallet.
Catalogue catalogue() {
    Catalogue c;
    Category food;
    food.id = QStringLiteral("food");
    food.name = QStringLiteral("طعام");
    c.categories = {food};
    Owner sara;
    sara.id = QStringLiteral("sara");
    sara.name = QStringLiteral("Sara \"S\"");
    Owner trip;
    trip.id = QStringLiteral("trip");
    trip.name = QStringLiteral("Trip, summer");
    // A purpose is an owner too and fills the same person column, as the transfer's row shows.
    trip.kind = OwnerKind::purpose;
    c.owners = {sara, trip};
    Wallet cash;
    cash.id = QStringLiteral("cash");
    cash.name = QStringLiteral("نقدي");
    Wallet bank;
    bank.id = QStringLiteral("bank");
    bank.name = QStringLiteral("Bank");
    c.wallets = {cash, bank};
    return c;
}

// Returns the path of the report. now ends up in the file name, while the rows take their times
// from the entries.
QString write(const QList<FinanceEntry>& entries, const QString& folder, UtcTime now) {
    const auto c = catalogue();
    return ReportExportService::writeCsv(c.categories, QStringLiteral("EGP"), entries, c.owners, c.wallets, folder,
                                         now);
}

TEST(ReportExportServiceTest, WritesTheReportByteForByte) {
    testing::TempFolder folder;

    auto expense = entry(EntryKind::expense, 100000, utc("2025-03-05T12:30:00Z"), "cash");
    expense.categoryId = id("food");
    expense.ownerId = id("sara");
    expense.description = QStringLiteral("Dinner, \"Nile\" view");
    // Line breaks inside a field are kept as they are, CRLF and bare LF alike; only the quotes
    // around the field tell them from the end of a row.
    expense.notes = QStringLiteral("line one\r\nline two\nend");
    expense.location = QStringLiteral("القاهرة");
    expense.tags = QStringLiteral("food,family");

    // The fraction .250017 must come out with all six digits, whereas whole milliseconds show
    // three. The 5 needs a zero in front to read 0.05.
    auto transfer = entry(EntryKind::transfer, 5, utc("2025-07-01T09:15:00.250017Z"), "bank");
    transfer.destinationWalletId = id("cash");
    transfer.ownerId = id("trip");
    transfer.destinationOwnerId = id("sara");

    // Unknown ids: the wallet shows its id, the other columns stay empty.
    auto unknown = entry(EntryKind::income, 123456, utc("2024-12-31T22:00:00Z"), "gone");
    // 22:00 UTC on 31 December is midnight at UTC+2, so this row is dated 2025-01-01.
    unknown.destinationWalletId = id("lost");
    unknown.ownerId = id("nobody");
    unknown.destinationOwnerId = id("nobody");
    unknown.categoryId = id("missing");

    const QString path = write({expense, transfer, unknown}, folder.path(), utc("2025-03-05T12:30:45.123456Z"));

    // The name holds the moment in UTC, with hyphens for the colons, which some file systems
    // refuse.
    EXPECT_EQ(QFileInfo(path).fileName(), "fenmor-report-2025-03-05T12-30-45.123456Z.csv");
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
    // A raw string would keep \r\n as four plain characters, so the line breaks come from ordinary
    // literals placed between the raw ones.
    const QByteArray expected =
        kBom + kHeader + "\r\n" +
        QByteArray(R"("2025-03-05T14:30:00.000","expense","1000.00","EGP","نقدي","","Sara ""S""","","طعام",)"
                   R"("Dinner, ""Nile"" view","line one)") +
        "\r\n" + "line two\nend" + R"(","القاهرة","food,family")" + "\r\n" +
        R"("2025-07-01T12:15:00.250017","transfer","0.05","EGP","Bank","نقدي","Trip, summer","Sara ""S""",)"
        R"("","","","","")" +
        "\r\n" + R"("2025-01-01T00:00:00.000","income","1234.56","EGP","gone","","","","","","","","")";
    EXPECT_EQ(readAll(path), expected);
}

TEST(ReportExportServiceTest, NoEntriesGiveTheHeaderOnly) {
    testing::TempFolder folder;
    const QString path = write({}, folder.path(), utc("2025-03-05T12:30:45Z"));
    // A whole second still gets its three digits, .000.
    EXPECT_EQ(QFileInfo(path).fileName(), "fenmor-report-2025-03-05T12-30-45.000Z.csv");
    EXPECT_EQ(readAll(path), kBom + kHeader);
}

TEST(ReportExportServiceTest, AmountsInMajorUnits) {
    testing::TempFolder folder;
    struct Case {
        qint64 amount;
        const char* text;
    };
    // Amounts are hundredths: 123456 reads 1234.56. Small ones are padded with zeros, large ones
    // get no thousands separator, and the sign stays in front.
    const Case cases[] = {{1, "0.01"},
                          {5, "0.05"},
                          {10, "0.10"},
                          {100, "1.00"},
                          {100000, "1000.00"},
                          {123456, "1234.56"},
                          {1000000000000LL, "10000000000.00"},
                          {-250, "-2.50"}};
    QList<FinanceEntry> entries;
    for (const auto& c : cases)
        entries.append(entry(EntryKind::expense, c.amount, utc("2025-03-05T12:30:00Z"), "cash"));
    // Splitting at LF works because no field here holds a line break. The CR stays at the end of
    // each row, after the column that is checked.
    const QList<QByteArray> rows = readAll(write(entries, folder.path(), utc("2025-03-05T12:30:45Z"))).split('\n');
    // One row more than the cases, for the header. ASSERT stops the test here, since the loop
    // below indexes the rows.
    ASSERT_EQ(rows.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(rows[static_cast<qsizetype>(i) + 1].split(',').value(2), '"' + QByteArray(cases[i].text) + '"')
            << cases[i].amount;
    }
}

TEST(ReportExportServiceTest, ReplacesAFileOfTheSameNameReadableByItsOwnerOnly) {
    testing::TempFolder folder;
    const UtcTime now = utc("2025-03-05T12:30:45.123Z");
    const QString name = folder.file(QStringLiteral("fenmor-report-2025-03-05T12-30-45.123Z.csv"));
    {
        // QFile buffers what it writes; leaving this block closes it, so the old text is on disk
        // before the export starts.
        QFile old(name);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older report that is longer than the new one");
        // The old file is readable by group and others, so the 0600 found afterwards cannot have
        // been taken over from it.
        old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                           QFileDevice::ReadOther);
    }
    const QString path = write({}, folder.path(), now);
    EXPECT_EQ(path, name);
    EXPECT_EQ(readAll(path), kBom + kHeader);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Hidden files are listed too, so a temporary file left beside the report would show.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(name).fileName()});
}

// The file system refuses to grow files past a few bytes: the write fails part
// way, the report of the same name stays as it was and no temporary file is left.
TEST(ReportExportServiceTest, AFailedWriteLeavesTheFolderAsItWas) {
    testing::TempFolder folder;
    const UtcTime now = utc("2025-03-05T12:30:45Z");
    const QString name = folder.file(QStringLiteral("fenmor-report-2025-03-05T12-30-45.000Z.csv"));
    {
        QFile old(name);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("previous");
    }
    QList<FinanceEntry> entries;
    // Quotes and commas alone take 38 bytes a row, so 2000 rows need over 76,000 bytes, far more
    // than the 4096 allowed below.
    for (int i = 0; i < 2000; ++i) entries.append(entry(EntryKind::expense, i + 1, now, "cash"));

    // Declared outside the block so that the text can be checked once the limit object is gone.
    std::string failure;
    {
        const testing::FileSizeLimit limit(4096);
        try {
            write(entries, folder.path(), now);
        } catch (const StateError& error) {
            failure = error.what();
        }
    }

    // rfind from position 0 can match only at the start, so this checks a prefix. If nothing was
    // thrown, failure is empty and the check fails.
    EXPECT_EQ(failure.rfind("Bad state: Report file cannot be written", 0), 0u) << failure;
    EXPECT_EQ(readAll(name), "previous");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(name).fileName()});
}

TEST(ReportExportServiceTest, WritesOnAWorkerAndPassesFailuresOn) {
    testing::TempFolder folder;
    const FixedClock clock(utc("2025-03-05T12:30:45.5Z"));
    const auto c = catalogue();
    const QString path = testing::await(ReportExportService::csv(
        c.categories, QStringLiteral("USD"), {entry(EntryKind::income, 250, utc("2025-03-05T08:00:00Z"), "bank")},
        c.owners, c.wallets, folder.path(), clock));
    EXPECT_EQ(path, folder.file(QStringLiteral("fenmor-report-2025-03-05T12-30-45.500Z.csv")));
    EXPECT_EQ(readAll(path), kBom + kHeader + "\r\n" +
                                 R"("2025-03-05T10:00:00.000","income","2.50","USD","Bank","","","","","","","","")");

    // A folder that does not exist: the failure keeps its type and text.
    const auto failed = ReportExportService::csv(c.categories, QStringLiteral("USD"), {}, c.owners, c.wallets,
                                                 folder.file(QStringLiteral("missing")), clock);
    // The call itself returns a future; the error comes out only when failureOf waits for it.
    EXPECT_EQ(testing::failureOf(failed).rfind("Bad state: Report file cannot be created", 0), 0u);
    // The export must not create the folder it was given.
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("missing"))));
}

}  // namespace
}  // namespace fenmor
