// The integrity check and the attachment clean-up on the thread pool: over a
// connection of their own they give what the calls on the repository's
// connection give, and the clean-up deletes what it reports.

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "support/maintenance_fixture.h"

namespace fenmor {
namespace {

using K = EntryKind;

class MaintenanceJobsTest : public testing::MaintenanceTest {
protected:
    void SetUp() override { rows().wallet(QStringLiteral("cash"), QStringLiteral("Cash")); }
};

TEST_F(MaintenanceJobsTest, TheCheckOnTheWorkerReportsWhatTheDirectCheckReports) {
    EXPECT_TRUE(repository->checkIntegrityAsync().result().isHealthy());

    rows().wallet(QStringLiteral("dollars"), QStringLiteral("Dollars"), 1, true, QStringLiteral("USD"));
    const QString gone = entry({.kind = K::income, .amount = 100, .wallet = QStringLiteral("cash")});
    attach(gone, QDir(attachmentsDir()).filePath(QStringLiteral("never-there.pdf")));
    entry({.kind = K::income,
           .amount = 100,
           .wallet = QStringLiteral("cash"),
           .postings = {{Posting{QStringLiteral("cash"), std::nullopt, -100}}}});

    const IntegrityReport direct = repository->checkIntegrity();
    ASSERT_FALSE(direct.isHealthy());
    ASSERT_EQ(direct.issues.size(), 2);  // the ledger rules, then the currencies
    const IntegrityReport worker = repository->checkIntegrityAsync().result();
    EXPECT_EQ(worker.issues, direct.issues);
    EXPECT_EQ(worker.missingAttachments, direct.missingAttachments);
}

TEST_F(MaintenanceJobsTest, TheCleanupOnTheWorkerCountsThenDeletesOnlyTheUnusedFiles) {
    const QString kept = attachmentFile(QStringLiteral("kept.pdf"), "12345");
    attach(entry({.kind = K::income, .amount = 10, .wallet = QStringLiteral("cash")}), kept);
    const QString first = attachmentFile(QStringLiteral("a.png"), QByteArray(1048576, 'a'));
    const QString second = attachmentFile(QStringLiteral("b.png"), QByteArray(524288, 'b'));

    const AttachmentCleanupResult preview = repository->previewUnusedAttachmentsAsync().result();
    EXPECT_EQ(preview.count, 2);
    EXPECT_EQ(preview.bytes, 1572864);
    EXPECT_TRUE(QFile::exists(first));

    const AttachmentCleanupResult cleaned = repository->cleanUnusedAttachmentsAsync().result();
    EXPECT_EQ(cleaned.count, 2);
    EXPECT_EQ(cleaned.bytes, 1572864);
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_EQ(repository->previewUnusedAttachmentsAsync().result().count, 0);
}

TEST_F(MaintenanceJobsTest, AFailureOnTheWorkerReachesWhoeverReadsTheFuture) {
    // A ledger file that no longer opens: the job's own connection fails.
    sql::exec(db(), "PRAGMA user_version = 999");
    EXPECT_ANY_THROW(repository->checkIntegrityAsync().result());
    EXPECT_ANY_THROW(repository->previewUnusedAttachmentsAsync().result());
    sql::exec(db(), "PRAGMA user_version = " + std::to_string(AppDatabase::schemaVersion));
}

}  // namespace
}  // namespace fenmor
