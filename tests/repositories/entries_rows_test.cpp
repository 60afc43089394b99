// The fast entry row reader reads every row exactly as the general reader
// does, damaged ones included.

#include "records/row_readers.h"
#include "repositories/entry_rows.h"
#include "support/entries_fixture.h"

namespace fenmor::testing {
namespace {

// The two readers are compared through text: equal rows must give equal descriptions, and damaged
// rows must give equal error messages.
class EntryRowsTest : public EntriesFixture {
public:
    // Both readers over the stored row, or the text of the error each gives.
    std::pair<QString, QString> readBoth(const QString& id) {
        // Times are written in microseconds, so a reader that dropped the digits after the
        // milliseconds would be noticed. Missing optionals get a marker that keeps them apart from
        // empty texts.
        const auto describe = [](const FinanceEntry& e) {
            const auto opt = [](const std::optional<QString>& v) { return v ? *v : QStringLiteral("<none>"); };
            return QStringList{e.id,
                               e.walletId,
                               e.description,
                               e.notes,
                               e.location,
                               e.tags,
                               opt(e.destinationWalletId),
                               opt(e.ownerId),
                               opt(e.destinationOwnerId),
                               opt(e.categoryId),
                               opt(e.attachmentPath),
                               toString(e.kind),
                               toString(e.financialRole),
                               QString::number(e.amount),
                               QString::number(e.occurredAt.micros()),
                               QString::number(e.createdAt.micros()),
                               QString::number(e.updatedAt.micros()),
                               e.deletedAt ? QString::number(e.deletedAt->micros()) : QStringLiteral("<none>")}
                .join(QLatin1Char('|'));
        };
        // An exception becomes a result like any other. A row that only one reader refuses
        // therefore shows up as a difference instead of ending the test.
        const auto attempt = [&](auto read) {
            try {
                return describe(read());
            } catch (const std::exception& error) {
                return errorText(error);
            }
        };
        const std::string select = "SELECT " + entry_rows::columns() + " FROM entries WHERE id = ?";
        // Each reader gets its own statement, already stepped to the row, so neither can disturb
        // the position of the other. Both use the same column list, as the fast reader expects
        // that order.
        SQLite::Statement general = sql::query(db(), select, id);
        general.executeStep();
        SQLite::Statement fast = sql::query(db(), select, id);
        fast.executeStep();
        return {attempt([&] { return readFinanceEntry(general); }),
                attempt([&] { return entry_rows::Reader().read(fast); })};
    }
};

TEST_F(EntryRowsTest, EveryStoredFormReadsAsTheGeneralReaderReadsIt) {
    EntryDraft d = transfer(500, cash, bank);
    d.ownerId = amal;
    d.notes = QStringLiteral("ملاحظة");
    d.tags = QStringLiteral("a,b");
    d.attachmentPath = QStringLiteral("/files/x.png");
    const QString id = save(d);
    // Deleting the entry fills deleted_at, so that all four time columns hold a value.
    repository->deleteEntry(id);

    // The values mix plain forms, a leap day, an offset, missing parts and impossible dates such
    // as 29 February 2025. No case says whether a value is accepted, only that both readers treat
    // it alike.
    struct Case {
        const char* column;
        const char* value;
    } cases[] = {
        {"occurred_at", "2025-03-01T10:00:00.000Z"},
        {"occurred_at", "2025-03-01T10:00:00.123456Z"},
        {"occurred_at", "2024-02-29T23:59:59.999Z"},
        {"occurred_at", "2025-03-01T10:00:00Z"},
        {"occurred_at", "2025-03-01T12:00:00.000+02:00"},
        {"occurred_at", "2025-03-01 10:00:00.000Z"},
        {"occurred_at", "2025-03-01T10:00:00.000"},
        {"occurred_at", "2025-03-01"},
        {"created_at", "2025-02-29T10:00:00.000Z"},
        {"created_at", "2025-13-01T10:00:00.000Z"},
        {"updated_at", "2025-03-01T24:00:00.000Z"},
        {"updated_at", "2025-03-01T10:60:00.000Z"},
        {"deleted_at", "2025-03-01T10:00:61.000Z"},
        {"deleted_at", "2025-03-01T10:00:00.00xZ"},
        {"deleted_at", "yesterday"},
        {"kind", "gift"},
        {"kind", "Expense"},
        {"description", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " = " + c.value);
        // A column name cannot be bound as a parameter, so it is joined into the statement from
        // the fixed table above; the value is bound.
        const std::string statement = std::string("UPDATE entries SET ") + c.column + " = ? WHERE id = ?";
        // The reset at the end of the loop covers the kind, the role and the times but not the
        // description, which is why that case stands last.
        sql::exec(db(), statement, c.value, id);
        const auto [general, fast] = readBoth(id);
        EXPECT_EQ(fast, general);
        // Put the row back together for the next case.
        sql::exec(db(),
                  "UPDATE entries SET kind = 'transfer', financial_role = 'standard', occurred_at = ?, created_at = ?,"
                  " updated_at = ?, deleted_at = ? WHERE id = ?",
                  "2025-03-10T08:00:00.000Z", "2025-03-10T08:00:00.000Z", "2025-03-10T08:00:00.000Z",
                  "2025-03-10T08:00:00.000Z", id);
    }
    // A live row with its NULL columns.
    const QString plain = save(expense(1));
    // A plain expense leaves the destination, the owner and deleted_at NULL, which the deleted
    // transfer above does not cover.
    const auto [general, fast] = readBoth(plain);
    EXPECT_EQ(fast, general);
}

}  // namespace
}  // namespace fenmor::testing
