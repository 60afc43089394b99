/*
 * Turns stored audit rows into display text: a title and a time for the list, and for a single row
 * a before section, an after section and the raw text. build passes each JSON column through
 * decode, then section reads the object into labelled fields and, if there are any, lists its
 * postings as signed lines. The helpers check a value's JSON type before reading it, because a
 * typed read of the wrong kind throws in nlohmann::json. Labels and names come from the caller,
 * and no call depends on an earlier one.
 */
#include "ui/settings/audit_history_model.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/display_text.h"
#include "core/money.h"
#include "core/utc_time.h"

namespace fenmor {

namespace {

constexpr qint64 kLargest = std::numeric_limits<qint64>::max();
constexpr qint64 kSmallest = std::numeric_limits<qint64>::min();

// A JSON number as a whole number of minor units: fractions cut toward zero,
// numbers beyond the 64-bit range held at its ends.
qint64 wholeNumber(const Json& value) {
    // This test must come first: is_number_integer is also true for unsigned values, and reading
    // one above the signed range as int64 would wrap it to a negative. So 9223372036854775808
    // gives kLargest here.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number > std::uint64_t(kLargest) ? kLargest : qint64(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = std::trunc(value.get<double>());
        // 2^63 is the first double beyond the range; -2^63 is its lower end.
        if (number >= 9223372036854775808.0) return kLargest;
        // Both ends are handled before the cast below, since converting a double outside the
        // target range is undefined in C++. In between, -12.9 has become -12.0 and casts to -12.
        if (number <= -9223372036854775808.0) return kSmallest;
        return qint64(number);
    }
    return 0;
}

// Anything but a string gives an empty text, which equals none of the codes compared in kind, so
// odd values fall through to its general label.
QString textOf(const Json& value) { return value.is_string() ? fromStd(value.get<std::string>()) : QString(); }

// A name by id; "—" for an id the names do not hold (or that is not text).
QString nameOf(const QHash<QString, QString>& names, const Json& id) {
    static const QString unknown = QStringLiteral("\u2014");
    if (!id.is_string()) return unknown;
    return names.value(textOf(id), unknown);
}

// Treats a null like an absent key. The contains test has to come first, as at() throws for a
// missing key. Where null has a meaning of its own, fields tests contains directly instead.
bool holdsValue(const Json& object, const char* key) { return object.contains(key) && !object.at(key).is_null(); }

// A stored time in the local zone with the time of day, or the text as it
// stands when it does not read as a time.
QString timeText(const QString& stored) {
    if (const std::optional<UtcTime> at = UtcTime::tryParse(stored)) return DisplayText::date(*at, true);
    return stored;
}

}  // namespace

// Codes match exactly, case included, so "Created" would get the general label of the last line.
QString auditActionLabel(const AppLocalizations& texts, const QString& action) {
    if (action == QLatin1String("created")) return texts.auditCreated();
    if (action == QLatin1String("edited")) return texts.auditEdited();
    if (action == QLatin1String("deleted")) return texts.auditDeleted();
    if (action == QLatin1String("restored")) return texts.auditRestored();
    if (action == QLatin1String("reordered")) return texts.auditReordered();
    if (action == QLatin1String("financial_reset")) return texts.auditFinancialReset();
    if (action == QLatin1String("person_deleted")) return texts.auditPersonDeleted();
    if (action == QLatin1String("wallet_deleted")) return texts.auditWalletDeleted();
    return texts.auditChanged();
}

QString auditEntityLabel(const AppLocalizations& texts, const QString& entity) {
    if (entity == QLatin1String("entry")) return texts.auditEntries();
    if (entity == QLatin1String("wallet")) return texts.wallet();
    if (entity == QLatin1String("owner")) return texts.auditOwner();
    if (entity == QLatin1String("category")) return texts.category();
    if (entity == QLatin1String("database")) return texts.auditData();
    if (entity == QLatin1String("currency")) return texts.auditCurrency();
    if (entity == QLatin1String("budget")) return texts.auditBudget();
    return texts.auditDetails();
}

// An absent column converts to an empty string, which matches no code, so such a row still gets a
// title made of the two general labels.
QString auditRowTitle(const AppLocalizations& texts, const QVariantMap& row) {
    return auditActionLabel(texts, row.value(QStringLiteral("action")).toString()) + QStringLiteral(" · ") +
           auditEntityLabel(texts, row.value(QStringLiteral("entity")).toString());
}

QString auditRowSubtitle(const QVariantMap& row) { return timeText(row.value(QStringLiteral("at")).toString()); }

namespace audit_detail {

std::optional<Json> decode(const QVariant& value) {
    // Asks for the stored type rather than convertibility: a byte array, for instance, is refused
    // although toString could convert it.
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    const QString text = value.toString();
    if (text.isEmpty()) return std::nullopt;
    // The false turns exceptions off: malformed text comes back as a discarded value, which must
    // be tested before any other use.
    Json parsed = Json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    if (parsed.contains("entry") && parsed.at("entry").is_object()) {
        Json inner = parsed.at("entry");
        // Missing postings become null, and this replaces any "postings" the inner row had.
        // section asks for an array, so a null simply leaves the effects out.
        inner["postings"] = parsed.contains("postings") ? parsed.at("postings") : Json();
        return inner;
    }
    return parsed;
}

// A known role hides the kind: role "lend" with kind "expense" reads as lending. An unknown or
// missing role is no error and leaves the choice to the kind.
QString kind(const AppLocalizations& texts, const Json& kind, const Json& role) {
    const QString r = textOf(role);
    if (r == QLatin1String("transferIn")) return texts.roleTransferIn();
    if (r == QLatin1String("transferOut")) return texts.roleTransferOut();
    if (r == QLatin1String("borrow")) return texts.roleBorrow();
    if (r == QLatin1String("borrowRepayment")) return texts.roleBorrowRepayment();
    if (r == QLatin1String("lend")) return texts.roleLend();
    if (r == QLatin1String("lendRepayment")) return texts.roleLendRepayment();
    const QString k = textOf(kind);
    if (k == QLatin1String("income")) return texts.income();
    if (k == QLatin1String("expense")) return texts.expense();
    if (k == QLatin1String("transfer")) return texts.transfer();
    if (k == QLatin1String("allocation")) return texts.kindAllocation();
    if (k == QLatin1String("settlement")) return texts.kindSettlement();
    if (k == QLatin1String("adjustment")) return texts.kindAdjustment();
    return texts.auditDetails();
}

QList<Field> fields(const AppLocalizations& texts, const std::optional<Json>& object, const AuditNames& names) {
    QList<Field> rows;
    if (!object || !object->is_object()) return rows;
    const Json& o = *object;
    // The role is read only inside this test, so an object with a role but a null kind gets no
    // type row.
    if (holdsValue(o, "kind")) {
        rows.append({texts.auditTransactionType(),
                     kind(texts, o.at("kind"), o.contains("financial_role") ? o.at("financial_role") : Json())});
    }
    // A non-numeric amount is skipped here; wholeNumber would turn it into a 0 that was never
    // stored.
    if (o.contains("amount") && o.at("amount").is_number()) {
        rows.append({texts.amount(), DisplayText::amount(wholeNumber(o.at("amount")), names.currency)});
    }
    if (holdsValue(o, "wallet_id")) rows.append({texts.wallet(), nameOf(names.wallets, o.at("wallet_id"))});
    if (holdsValue(o, "destination_wallet_id")) {
        rows.append({texts.auditDestinationWallet(), nameOf(names.wallets, o.at("destination_wallet_id"))});
    }
    // A null owner is information (personal funds), while a missing key adds no row. The category
    // below follows the same pattern.
    if (o.contains("owner_id")) {
        const Json& owner = o.at("owner_id");
        rows.append({texts.auditOwner(), owner.is_null() ? texts.personalFunds() : nameOf(names.owners, owner)});
    }
    if (o.contains("category_id")) {
        const Json& category = o.at("category_id");
        rows.append(
            {texts.category(), category.is_null() ? texts.auditNoCategory() : nameOf(names.categories, category)});
    }
    if (o.contains("occurred_at") && o.at("occurred_at").is_string()) {
        rows.append({texts.auditDate(), timeText(textOf(o.at("occurred_at")))});
    }
    return rows;
}

// Entries of the list that are not objects are skipped, so there can be fewer lines than postings.
QStringList effects(const Json& postings, const AuditNames& names) {
    QStringList lines;
    if (!postings.is_array()) return lines;
    for (const Json& posting : postings) {
        if (!posting.is_object()) continue;
        const Json delta = posting.contains("delta") ? posting.at("delta") : Json();
        // A posting without a numeric delta still gets its line, as plus zero. The sign is written
        // apart from the number: a delta of -1500 becomes a minus sign followed by the formatted
        // 1500.
        const qint64 amount = delta.is_number() ? wholeNumber(delta) : 0;
        // The magnitude of the most negative amount is held at the largest.
        const qint64 magnitude = amount == kSmallest ? kLargest : (amount < 0 ? -amount : amount);
        // The sign stays with the amount in one piece, before it on either page.
        QString line = DisplayText::leftToRight((amount < 0 ? QStringLiteral("\u2212") : QStringLiteral("+")) +
                                                Money::format(magnitude, names.currency));
        line += QStringLiteral(" · ");
        // A missing wallet id is passed on as null, for which nameOf gives the dash, so the
        // wallet's place in the line is always filled.
        line += nameOf(names.wallets, posting.contains("wallet_id") ? posting.at("wallet_id") : Json());
        if (holdsValue(posting, "owner_id")) {
            line += QStringLiteral(" · ") + nameOf(names.owners, posting.at("owner_id"));
        }
        lines.append(line);
    }
    return lines;
}

std::optional<Section> section(const AppLocalizations& texts, const QString& title, const std::optional<Json>& object,
                               const AuditNames& names) {
    Section result{.title = title, .fields = fields(texts, object, names), .effects = std::nullopt};
    // This return also protects the lines below: fields gives rows only when an object is present,
    // so past this point it can be dereferenced without another test.
    if (result.fields.isEmpty()) return std::nullopt;
    if (object->contains("postings") && object->at("postings").is_array()) {
        result.effects = effects(object->at("postings"), names);
    }
    return result;
}

Detail build(const AppLocalizations& texts, const QVariantMap& row, const AuditNames& names) {
    const QVariant before = row.value(QStringLiteral("before_json"));
    const QVariant after = row.value(QStringLiteral("after_json"));
    // Takes the column text as stored, not the decoded object, so JSON that decode rejects can
    // still be read in the technical part. With no text in either column, only the line feed
    // remains.
    const auto raw = [](const QVariant& value) {
        return value.typeId() == QMetaType::QString ? value.toString() : QString();
    };
    // The two sides are read independently: a column that cannot be decoded leaves its own section
    // empty and the other one intact.
    return {.before = section(texts, texts.auditBefore(), decode(before), names),
            .after = section(texts, texts.auditAfter(), decode(after), names),
            .technical = raw(before) + QLatin1Char('\n') + raw(after)};
}

}  // namespace audit_detail

}  // namespace fenmor
