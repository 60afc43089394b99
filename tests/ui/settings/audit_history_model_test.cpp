// The audit history's rules without a window: the row titles and times, and
// the detail read from the stored JSON (what is decoded, which fields show,
// the effect lines with their minus sign and dash), in both languages; rows
// whose JSON or time cannot be read still give text.

#include <gtest/gtest.h>

#include <QTimeZone>

#include "core/utc_time.h"
#include "support/english_texts.h"
#include "support/shown_text.h"
#include "ui/settings/audit_history_model.h"
#include "ui/settings/settings_screen.h"

namespace fenmor {
namespace {

using audit_detail::Field;
using testing::en;

// Arabic texts beside the English en. The functions under test take the texts as an argument, so
// one test can check both languages without changing the active one.
const AppLocalizationsAr ar;

// Fixture for the pure text functions: audit rows and names are built by hand, so no database or
// widget is involved. The constructor and destructor bracket each test with a fixed time zone,
// because row times and date fields are shown in local time.
class AuditModelTest : public ::testing::Test {
protected:
    // Cairo is two hours ahead of UTC in mid-March, so a stored 10:30Z is expected as 12:30.
    // Without a fixed zone the expected times would depend on the machine.
    AuditModelTest() { LocalCalendar::setZone(QTimeZone("Africa/Cairo")); }
    // The zone is static state of LocalCalendar, so it is put back or it would carry over into
    // later tests.
    ~AuditModelTest() override { LocalCalendar::resetZone(); }

    // Lookup tables from id to display name, kept small on purpose: the tests use w-gone, o-gone
    // and c-gone as ids that have no entry here and must come out as a dash. With EGP, 2500 stored
    // units read as 25.00.
    AuditNames names() const {
        AuditNames n;
        n.wallets = {{QStringLiteral("w-cash"), QStringLiteral("Cash")},
                     {QStringLiteral("w-bank"), QStringLiteral("Bank")}};
        n.owners = {{QStringLiteral("o-amal"), QStringLiteral("Amal")}};
        n.categories = {{QStringLiteral("c-food"), QStringLiteral("Food")}};
        n.currency = QStringLiteral("EGP");
        return n;
    }
    // Builds an audit row as the map the functions read, keyed by column name. Passing nullopt (or
    // {}) for an image stands for a NULL column, while an empty QString is a text that is present
    // but empty; the tests use both.
    static QVariantMap row(const char* action, const char* entity, std::optional<QString> before,
                           std::optional<QString> after, const char* at = "2024-03-15T10:00:00.000Z") {
        QVariantMap r;
        r.insert(QStringLiteral("id"), QStringLiteral("a1"));
        r.insert(QStringLiteral("at"), QString::fromLatin1(at));
        r.insert(QStringLiteral("action"), QString::fromLatin1(action));
        r.insert(QStringLiteral("entity"), QString::fromLatin1(entity));
        r.insert(QStringLiteral("entity_id"), QStringLiteral("e1"));
        // An absent image becomes an invalid QVariant, not an empty text, so that decoding meets
        // the same distinction as with a real NULL.
        r.insert(QStringLiteral("before_json"), before ? QVariant(*before) : QVariant());
        r.insert(QStringLiteral("after_json"), after ? QVariant(*after) : QVariant());
        return r;
    }
    // Formats one posting. It is wrapped in a list because effects() reads only lists, and an
    // empty result is turned into a marker text, so a missing line fails a comparison instead of
    // calling first() on an empty list.
    static QString effect(const char* posting, const AuditNames& n) {
        const QStringList lines = audit_detail::effects(Json::array({Json::parse(posting)}), n);
        return lines.isEmpty() ? QStringLiteral("<none>") : lines.first();
    }
};

// An edit's before-image as the entry save writes it, and its after-image.
const char* const kEditBefore =
    R"({"entry":{"id":"e1","kind":"expense","financial_role":"standard","amount":2500,"wallet_id":"w-cash",)"
    R"("destination_wallet_id":null,"owner_id":null,"category_id":"c-food","occurred_at":"2024-03-15T10:30:00.000Z"},)"
    R"("postings":[{"id":"p1","entry_id":"e1","wallet_id":"w-cash","owner_id":null,"delta":-2500}]})";
// Here the fields and postings lie side by side, without the "entry" wrapper of the before-image,
// so both shapes pass through the same code. The two deltas cancel out (-4000 and 4000), and
// w-gone is missing from names() so that the dash is exercised.
const char* const kEditAfter =
    R"({"kind":"transfer","financial_role":"transferOut","amount":4000,"wallet_id":"w-cash",)"
    R"("destination_wallet_id":"w-gone","owner_id":"o-amal","destination_owner_id":"o-amal","category_id":null,)"
    R"("postings":[{"wallet_id":"w-cash","owner_id":"o-amal","delta":-4000},)"
    R"({"wallet_id":"w-gone","owner_id":"o-amal","delta":4000}]})";

// A title is the action label and the entity label joined by a middle dot. Each half falls back on
// its own: an unknown action gives "Changed" and an unknown entity gives "Details", so
// financial_range_deleted on database reads "Changed · Data".
TEST_F(AuditModelTest, RowTitlesJoinTheActionAndEntityLabelsByExactCode) {
    struct Case {
        const char* action;
        const char* entity;
        const char* english;
        const char* arabic;
    };
    // The codes are matched with their case, which is why "Created" with "Entry" falls back in
    // both halves, just as two empty codes do.
    const Case cases[] = {
        {"created", "entry", "Created · Transactions", "إنشاء · المعاملات"},
        {"edited", "wallet", "Edited · Wallet", "تعديل · المحفظة"},
        {"deleted", "owner", "Deleted · Person or purpose", "حذف · الشخص أو الغرض"},
        {"restored", "database", "Restored · Data", "استعادة · البيانات"},
        {"edited", "currency", "Edited · Currency", "تعديل · العملة"},
        {"edited", "category", "Edited · Category", "تعديل · الفئة"},
        {"created", "budget", "Created · Budget", "إنشاء · الميزانية"},
        {"deleted", "budget", "Deleted · Budget", "حذف · الميزانية"},
        // A reorder names the table, not the entity.
        {"reordered", "categories", "Reordered · Details", "إعادة ترتيب · التفاصيل"},
        {"financial_reset", "database", "Reset Financial Data · Data", "مسح البيانات المالية · البيانات"},
        {"person_deleted", "owner", "Person deleted. · Person or purpose", "تم حذف الشخص. · الشخص أو الغرض"},
        {"wallet_deleted", "wallet", "Wallet deleted. · Wallet", "تم حذف المحفظة. · المحفظة"},
        {"posted", "recurring_occurrence", "Changed · Details", "تغيير · التفاصيل"},
        {"financial_range_deleted", "database", "Changed · Data", "تغيير · البيانات"},
        {"paused", "recurring_template", "Changed · Details", "تغيير · التفاصيل"},
        // Exact codes only.
        {"Created", "Entry", "Changed · Details", "تغيير · التفاصيل"},
        {"", "", "Changed · Details", "تغيير · التفاصيل"},
    };
    for (const Case& c : cases) {
        // Both images stay null: the title has to come from the action and entity codes alone.
        const QVariantMap r = row(c.action, c.entity, std::nullopt, std::nullopt);
        EXPECT_EQ(auditRowTitle(en, r), QString::fromUtf8(c.english)) << c.action << " " << c.entity;
        EXPECT_EQ(auditRowTitle(ar, r), QString::fromUtf8(c.arabic)) << c.action << " " << c.entity;
    }
    // The two halves are also reachable one at a time through SettingsScreen, and must give the
    // same words as in the joined title.
    EXPECT_EQ(SettingsScreen::auditAction(en, QStringLiteral("edited")), QStringLiteral("Edited"));
    EXPECT_EQ(SettingsScreen::auditEntity(ar, QStringLiteral("entry")), QStringLiteral("المعاملات"));
}

// The subtitle is the stored time moved to the local zone, to the minute: 10:00Z becomes 12:00 in
// Cairo. A text that does not parse as a time is passed through unchanged, and an empty one stays
// empty.
TEST_F(AuditModelTest, RowTimesAreLocalWithTheTimeOfDayAndUnreadableTimesStayAsStored) {
    EXPECT_EQ(auditRowSubtitle(row("created", "entry", {}, {}, "2024-03-15T10:00:00.000Z")),
              testing::shownText("[[2024-03-15 12:00]]"));
    EXPECT_EQ(auditRowSubtitle(row("created", "entry", {}, {}, "yesterday")), QStringLiteral("yesterday"));
    EXPECT_EQ(auditRowSubtitle(row("created", "entry", {}, {}, "")), QString());
}

// Decoding yields a value only for text that parses to a JSON object; nulls, numbers, broken text,
// arrays and scalars give nullopt. An object holding an "entry" object is replaced by that inner
// object, with the outer postings copied into it.
TEST_F(AuditModelTest, DecodeTakesOnlyObjectsAndUnwrapsAnEditsBeforeImage) {
    struct Case {
        QVariant value;
        // nullopt here means that decode() must refuse the value, which differs from an empty
        // object: "{}" is decoded.
        std::optional<const char*> decoded;  // compact JSON
    };
    const Case cases[] = {
        {QVariant(), std::nullopt},
        {QVariant(42), std::nullopt},
        {QVariant(QString()), std::nullopt},
        {QVariant(QStringLiteral("{not json")), std::nullopt},
        {QVariant(QStringLiteral("[1,2]")), std::nullopt},
        {QVariant(QStringLiteral("\"text\"")), std::nullopt},
        {QVariant(QStringLiteral("null")), std::nullopt},
        {QVariant(QStringLiteral("{}")), "{}"},
        {QVariant(QStringLiteral(R"({"currency":"EGP"})")), R"({"currency":"EGP"})"},
        {QVariant(QStringLiteral(R"({"entry":{"kind":"income"},"postings":[1]})")),
         R"({"kind":"income","postings":[1]})"},
        // Without outer postings the inner copy gets none, even one of its own.
        {QVariant(QStringLiteral(R"({"entry":{"kind":"income","postings":[2]}})")),
         R"({"kind":"income","postings":null})"},
        // An "entry" that is no object leaves the object as it is.
        {QVariant(QStringLiteral(R"({"entry":"e1","postings":[]})")), R"({"entry":"e1","postings":[]})"},
    };
    for (const Case& c : cases) {
        const std::optional<Json> decoded = audit_detail::decode(c.value);
        // Asserted, not just expected, because the comparison below reads both optionals and may
        // do so only when they agree.
        ASSERT_EQ(decoded.has_value(), c.decoded.has_value()) << c.value.toString().toStdString();
        if (decoded) {
            // The dumped text is compared, so a key too many or an explicit null shows up as a
            // difference, as with "postings":null when the outer list is absent.
            EXPECT_EQ(decoded->dump(), std::string(*c.decoded));
        }
    }
}

// Follows one edit through build(): each image is decoded, its fields and postings become a
// section, and the two stored texts are kept as they are for the technical part.
TEST_F(AuditModelTest, AnEditedEntryShowsBothSectionsWithTheirEffects) {
    const audit_detail::Detail detail = audit_detail::build(
        en, row("edited", "entry", QString::fromUtf8(kEditBefore), QString::fromUtf8(kEditAfter)), names());
    // The section is an optional, so the test stops here when it is absent instead of reading
    // through an empty one.
    ASSERT_TRUE(detail.before);
    EXPECT_EQ(detail.before->title, QStringLiteral("Before"));
    // Null values are treated differently by field: the null destination wallet gives no row,
    // while the null owner is shown as "Personal funds". The order of the rows is part of the
    // expectation. 10:30Z shows as 12:30.
    EXPECT_EQ(detail.before->fields, (QList<Field>{{"Transaction type", "Expense"},
                                                   {"Amount", testing::shownText("[[25.00 EGP]]")},
                                                   {"Wallet", "Cash"},
                                                   {"Person or purpose", "Personal funds"},
                                                   {"Category", "Food"},
                                                   {"Date", testing::shownText("[[2024-03-15 12:30]]")}}));
    // The minus is the typographic sign U+2212, not a hyphen. A null owner adds nothing after the
    // wallet, unlike in the field rows above.
    EXPECT_EQ(detail.before->effects, QStringList{testing::shownText("[[\u221225.00 EGP]] · Cash")});

    ASSERT_TRUE(detail.after);
    EXPECT_EQ(detail.after->title, QStringLiteral("After"));
    // No date in an after-image; the destination owner is not shown.
    EXPECT_EQ(detail.after->fields, (QList<Field>{{"Transaction type", "Send transfer"},
                                                  {"Amount", testing::shownText("[[40.00 EGP]]")},
                                                  {"Wallet", "Cash"},
                                                  {"Destination wallet", "\u2014"},
                                                  {"Person or purpose", "Amal"},
                                                  {"Category", "No category"}}));
    // One line for each posting, in stored order. The wallet that has no name becomes a dash but
    // keeps its place, so the owner is still the third part.
    EXPECT_EQ(detail.after->effects, (QStringList{testing::shownText("[[\u221240.00 EGP]] · Cash · Amal"),
                                                  testing::shownText("[[+40.00 EGP]] · \u2014 · Amal")}));
    // The technical text is the undecoded storage: the before-image still has its "entry" wrapper
    // here, and a single newline parts the two.
    EXPECT_EQ(detail.technical, QString::fromUtf8(kEditBefore) + QLatin1Char('\n') + QString::fromUtf8(kEditAfter));

    // The same row and names with Arabic texts; only the titles and a few rows are checked, since
    // the amounts and dates were covered above.
    const audit_detail::Detail arabic = audit_detail::build(
        ar, row("edited", "entry", QString::fromUtf8(kEditBefore), QString::fromUtf8(kEditAfter)), names());
    ASSERT_TRUE(arabic.before && arabic.after);
    EXPECT_EQ(arabic.before->title, QStringLiteral("قبل"));
    EXPECT_EQ(arabic.after->title, QStringLiteral("بعد"));
    EXPECT_EQ(arabic.before->fields.at(0), (Field{"نوع المعاملة", "مصروف"}));
    EXPECT_EQ(arabic.before->fields.at(3), (Field{"الشخص أو الغرض", "أموالي الشخصية"}));
    EXPECT_EQ(arabic.after->fields.at(0), (Field{"نوع المعاملة", "إرسال تحويل"}));
    // Category is at index 5 here because the after-image has a destination wallet row; without
    // that row, as in the before-image, it would be at 4.
    EXPECT_EQ(arabic.after->fields.at(5), (Field{"الفئة", "بدون فئة"}));
}

// A section appears only when its image yields at least one field row. Postings alone are not
// enough, and neither is a known key in a text that is no object. The raw text is kept in each of
// these cases.
TEST_F(AuditModelTest, SectionsWithoutReadableFieldsAreLeftOutAndOnlyTheRawTextShows) {
    struct Case {
        const char* what;
        std::optional<QString> before;
        std::optional<QString> after;
        bool hasBefore;
        bool hasAfter;
    };
    // In the deleted entry the before-image has kind and amount, so it gets a section, while the
    // after-image holds only deleted_at, which is not a shown field.
    const Case cases[] = {
        {"currency change", QStringLiteral(R"({"currency":"EGP"})"), QStringLiteral(R"({"currency":"USD"})"), false,
         false},
        {"category reorder", std::nullopt, QStringLiteral(R"({"ids":["c-food","c-home"]})"), false, false},
        {"deleted entry", QStringLiteral(R"({"kind":"income","amount":5})"),
         QStringLiteral(R"({"deleted_at":"2024-03-15T10:00:00.000Z"})"), true, false},
        {"postings without fields", QStringLiteral(R"({"postings":[{"wallet_id":"w-cash","delta":5}]})"), std::nullopt,
         false, false},
        {"malformed JSON", QStringLiteral("{\"kind\":"), QStringLiteral("[\"kind\"]"), false, false},
        {"empty texts", QString(), QString(), false, false},
    };
    for (const Case& c : cases) {
        const audit_detail::Detail detail = audit_detail::build(en, row("edited", "entry", c.before, c.after), names());
        EXPECT_EQ(detail.before.has_value(), c.hasBefore) << c.what;
        EXPECT_EQ(detail.after.has_value(), c.hasAfter) << c.what;
        // A null image counts as empty text but the newline stays, so with two empty images the
        // technical text is a lone "\n".
        EXPECT_EQ(detail.technical, c.before.value_or(QString()) + QLatin1Char('\n') + c.after.value_or(QString()))
            << c.what;
    }
}

// Checks for each key which JSON types produce a row. A key that is absent never does; a null does
// for owner and category but not for kind or wallet.
TEST_F(AuditModelTest, FieldsShowOnlyUnderTheirConditions) {
    struct Case {
        const char* object;
        QList<Field> fields;
    };
    // Amounts must be JSON numbers, so "100" in quotes is left out. Fractions are cut toward zero:
    // -12.9 becomes -12 and shows as -0.12. Ids without a name, or an id that is a number, show a
    // dash, and a date that cannot be parsed shows as stored.
    const Case cases[] = {
        {R"({"kind":null,"amount":"100","wallet_id":null,"destination_wallet_id":null})", {}},
        {R"({"owner_id":null,"category_id":null})",
         {{"Person or purpose", "Personal funds"}, {"Category", "No category"}}},
        {R"({"owner_id":"o-gone","category_id":"c-gone","wallet_id":7})",
         {{"Wallet", "\u2014"}, {"Person or purpose", "\u2014"}, {"Category", "\u2014"}}},
        {R"({"kind":"gift","financial_role":"standard"})", {{"Transaction type", "Details"}}},
        {R"({"amount":-12.9})", {{"Amount", "[[-0.12 EGP]]"}}},
        {R"({"occurred_at":"last tuesday"})", {{"Date", "last tuesday"}}},
        {R"({"occurred_at":5})", {}},
        // Beyond the 64-bit range the amount is held at its ends.
        {R"({"amount":100000000000000000000})", {{"Amount", "[[92,233,720,368,547,758.07 EGP]]"}}},
        {R"({"amount":-1e300})", {{"Amount", "[[-92,233,720,368,547,758.08 EGP]]"}}},
    };
    for (const Case& c : cases) {
        QList<Field> shown = c.fields;
        // Only the values go through shownText; labels are compared as written.
        for (Field& field : shown) field.value = testing::shownText(field.value);
        EXPECT_EQ(audit_detail::fields(en, Json::parse(c.object), names()), shown) << c.object;
    }
    // An image that could not be decoded reaches fields() as nullopt and must give an empty list.
    EXPECT_TRUE(audit_detail::fields(en, std::nullopt, names()).isEmpty());
}

// The role decides first, so an income with transferIn reads "Receive transfer", not "Income". A
// role of "standard" or null leaves the choice to the kind, and when neither is recognised the
// label is "Details".
TEST_F(AuditModelTest, KindLabelsTakeTheRoleFirstThenTheKind) {
    struct Case {
        Json kind;
        Json role;
        const char* label;
    };
    // The last two cases keep the match exact: other capitals are not recognised, and numbers in
    // place of texts give the fallback label.
    const Case cases[] = {
        {"income", "transferIn", "Receive transfer"},
        {"expense", "transferOut", "Send transfer"},
        {"income", "borrow", "Borrow money"},
        {"expense", "borrowRepayment", "Repay borrowed money"},
        {"expense", "lend", "Lend money"},
        {"income", "lendRepayment", "Receive loan repayment"},
        {"income", "standard", "Income"},
        {"expense", nullptr, "Expense"},
        {"transfer", "standard", "Transfer"},
        {"allocation", "standard", "Allocation"},
        {"settlement", "standard", "Settlement"},
        {"adjustment", "standard", "Adjustment"},
        {"Income", "Borrow", "Details"},
        {5, 6, "Details"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(audit_detail::kind(en, c.kind, c.role), QString::fromUtf8(c.label)) << c.kind.dump();
    }
    EXPECT_EQ(audit_detail::kind(ar, "income", "lendRepayment"), QStringLiteral("استلام سداد الإقراض"));
}

// A line is the signed amount, the wallet and, when owner_id is set, the owner. A wallet that is
// missing or unknown is a dash; a null or missing owner is dropped, while an unknown owner id is a
// dash.
TEST_F(AuditModelTest, EffectLinesCarryTheSignTheWalletAndTheOwner) {
    struct Case {
        const char* posting;
        const char* line;
    };
    // Zero and unreadable deltas carry a plus. The lowest 64-bit value has no positive
    // counterpart, so its magnitude is held at 9223372036854775807 and ends in .07, where the
    // amount field above ends in .08. Larger deltas are held at the same magnitude.
    const Case cases[] = {
        {R"({"wallet_id":"w-gone","owner_id":null,"delta":-2500})", "[[\u221225.00 EGP]] · \u2014"},
        {R"({"wallet_id":"w-bank","owner_id":"o-amal","delta":1000})", "[[+10.00 EGP]] · Bank · Amal"},
        {R"({"wallet_id":"w-bank","owner_id":"o-gone","delta":0})", "[[+0.00 EGP]] · Bank · \u2014"},
        {R"({"wallet_id":"w-bank"})", "[[+0.00 EGP]] · Bank"},
        {R"({"delta":"-5"})", "[[+0.00 EGP]] · \u2014"},
        {R"({"wallet_id":"w-cash","delta":-9223372036854775808})", "[[\u221292,233,720,368,547,758.07 EGP]] · Cash"},
        {R"({"wallet_id":"w-cash","delta":18446744073709551615})", "[[+92,233,720,368,547,758.07 EGP]] · Cash"},
        {R"({"wallet_id":"w-cash","delta":-1e30})", "[[\u221292,233,720,368,547,758.07 EGP]] · Cash"},
    };
    for (const Case& c : cases) EXPECT_EQ(effect(c.posting, names()), testing::shownText(c.line)) << c.posting;

    // Elements that are no objects are skipped; postings that are no list give no lines.
    EXPECT_EQ(audit_detail::effects(Json::parse(R"([1,"x",null,{"wallet_id":"w-cash","delta":5}])"), names()),
              QStringList{testing::shownText("[[+0.05 EGP]] · Cash")});
    // A single posting object that is not inside a list gives no line, even though its wallet
    // could be named.
    EXPECT_TRUE(audit_detail::effects(Json::parse(R"({"wallet_id":"w-cash"})"), names()).isEmpty());

    // A list of postings gives the effect block even when no line is left.
    const std::optional<audit_detail::Section> s = audit_detail::section(
        en, QStringLiteral("Before"), Json::parse(R"({"kind":"income","postings":[1]})"), names());
    ASSERT_TRUE(s);
    // The effects are an optional list: present and empty here, since postings was a list whose
    // one element was skipped.
    EXPECT_EQ(s->effects, QStringList());
    const std::optional<audit_detail::Section> none =
        audit_detail::section(en, QStringLiteral("Before"), Json::parse(R"({"kind":"income","postings":{}})"), names());
    // The section itself still exists because kind is a readable field; only its effects are
    // absent when postings is an object.
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->effects);
}

}  // namespace
}  // namespace fenmor
