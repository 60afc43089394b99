// The audit history read a page at a time: the pages together are the whole
// log in its order (rows of one time included), a later page never repeats
// or skips a row when newer rows arrive between pages, and a page walks the
// time index instead of sorting the log.

#include <gtest/gtest.h>

#include "repositories/repository_test.h"

namespace fenmor::testing {
namespace {

class AuditPagesTest : public RepositoryTest {
protected:
    void addRow(const QString& id, const QString& at) {
        sql::exec(db(),
                  "INSERT INTO audit_log (id, at, action, entity, entity_id, before_json, after_json)"
                  " VALUES (?, ?, 'edited', 'entry', ?, NULL, '{}')",
                  id, at, id);
    }
    // Eleven rows: three share one time and two another, written out of time order.
    void fill() {
        const char* const times[] = {"2024-03-01T10:00:00.000Z", "2024-03-05T10:00:00.000Z", "2024-03-05T10:00:00.000Z",
                                     "2024-02-01T10:00:00.000Z", "2024-03-05T10:00:00.000Z", "2024-03-09T10:00:00.000Z",
                                     "2024-01-01T10:00:00.000Z", "2024-03-02T10:00:00.000Z", "2024-03-02T10:00:00.000Z",
                                     "2024-03-10T10:00:00.000Z", "2023-12-31T10:00:00.000Z"};
        int n = 0;
        for (const char* at : times) addRow(QStringLiteral("row-%1").arg(++n), QString::fromLatin1(at));
    }
    QStringList ids(const QList<QVariantMap>& rows) const {
        QStringList result;
        for (const QVariantMap& row : rows) result << row.value(QStringLiteral("id")).toString();
        return result;
    }
    // Every page of `size`, read one after the other.
    QList<QVariantMap> allPages(int size, int* pages = nullptr) {
        QList<QVariantMap> rows;
        std::optional<FinanceRepository::AuditCursor> after;
        int read = 0;
        do {
            const FinanceRepository::AuditPage page = repository->auditPage(size, after);
            EXPECT_LE(page.rows.size(), size);
            if (page.next) {
                EXPECT_EQ(page.rows.size(), size);
            }
            rows += page.rows;
            after = page.next;
            ++read;
        } while (after && read < 100);
        if (pages) *pages = read;
        return rows;
    }
};

TEST_F(AuditPagesTest, PagesOfAnySizeTogetherAreTheWholeLogInItsOrder) {
    fill();
    const QList<QVariantMap> whole = repository->auditLog();
    ASSERT_EQ(whole.size(), 11);
    struct Case {
        int size;
        int pages;
    };
    for (const Case& c : {Case{1, 11}, Case{2, 6}, Case{3, 4}, Case{5, 3}, Case{11, 1}, Case{50, 1}}) {
        int pages = 0;
        const QList<QVariantMap> paged = allPages(c.size, &pages);
        EXPECT_EQ(ids(paged), ids(whole)) << "page size " << c.size;
        EXPECT_EQ(paged, whole) << "page size " << c.size;  // every column as auditLog() gives it
        EXPECT_EQ(pages, c.pages) << "page size " << c.size;
    }
}

TEST_F(AuditPagesTest, AnEmptyLogIsOneEmptyPageAndALimitBelowOneReadsOneRow) {
    sql::exec(db(), "DELETE FROM audit_log");
    const FinanceRepository::AuditPage empty = repository->auditPage(100);
    EXPECT_TRUE(empty.rows.isEmpty());
    EXPECT_FALSE(empty.next);

    fill();
    const FinanceRepository::AuditPage one = repository->auditPage(0);
    EXPECT_EQ(ids(one.rows), QStringList{QStringLiteral("row-10")});
    EXPECT_TRUE(one.next);
}

TEST_F(AuditPagesTest, RowsWrittenBetweenPagesNeitherRepeatNorShiftTheRest) {
    fill();
    const QStringList before = ids(repository->auditLog());
    const FinanceRepository::AuditPage first = repository->auditPage(4);
    ASSERT_TRUE(first.next);
    // Newer rows, one of them at the very time the first page ended on.
    addRow(QStringLiteral("new-1"), QStringLiteral("2024-03-20T10:00:00.000Z"));
    addRow(QStringLiteral("new-2"), first.next->at);

    QList<QVariantMap> rest;
    std::optional<FinanceRepository::AuditCursor> after = first.next;
    while (after) {
        const FinanceRepository::AuditPage page = repository->auditPage(4, after);
        rest += page.rows;
        after = page.next;
    }
    EXPECT_EQ(ids(first.rows) + ids(rest), before);
}

TEST_F(AuditPagesTest, APageWalksTheTimeIndexWithoutSortingTheLog) {
    for (const char* continued : {"", " WHERE at <= ?1 AND (at, rowid) < (?1, ?2)"}) {
        const std::string statement = std::string(
                                          "EXPLAIN QUERY PLAN SELECT id, at, action, entity, entity_id,"
                                          " before_json, after_json, rowid FROM audit_log") +
                                      continued + " ORDER BY at DESC, rowid DESC LIMIT 101";
        QStringList plan;
        for (auto rows = sql::query(db(), statement); rows.executeStep();) plan << sql::text(rows, 3);
        const QString text = plan.join(QStringLiteral("; "));
        EXPECT_TRUE(text.contains(QStringLiteral("audit_log_at"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("TEMP B-TREE"))) << text.toStdString();
    }
}

}  // namespace
}  // namespace fenmor::testing
