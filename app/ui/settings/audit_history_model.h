#pragma once
// The rules of the audit history without its widgets: the title and time of
// each audit row, and the detail of one row read from its before and after
// JSON (the fields a reader cares about, the postings' effect on balances,
// the raw text). Whatever a stored row holds (malformed JSON, a time that
// does not parse, extreme numbers), it gives text and never fails: what
// cannot be read is left out or stands as the raw text.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include "core/json.h"
#include "core/setting_keys.h"
#include "l10n/app_localizations.h"

namespace fenmor {

// What the detail names ids by, read once when the history opens: the
// stored names of wallets and owners, the shown names of categories (all of
// them, archived ones included) and the ledger's currency.
struct AuditNames {
    QHash<QString, QString> wallets;
    QHash<QString, QString> owners;
    QHash<QString, QString> categories;
    QString currency = settings_defaults::currency;
};

// The label of an action code, and of an entity code; codes without a label
// of their own read "Changed" and "Details".
QString auditActionLabel(const AppLocalizations& texts, const QString& action);
QString auditEntityLabel(const AppLocalizations& texts, const QString& entity);

// A row of the history: the action and entity labels joined by " · ", and
// the row's time in the local zone with the time of day (the stored text as
// it stands when it is not a time).
QString auditRowTitle(const AppLocalizations& texts, const QVariantMap& row);
QString auditRowSubtitle(const QVariantMap& row);

namespace audit_detail {

// A JSON column as an object: nothing for null, empty or non-text values,
// text that is not JSON, and JSON that is not an object. An edit's
// before-image ({"entry": row, "postings": [...]}) reads as the row with its
// postings beside its columns.
std::optional<Json> decode(const QVariant& value);

// The label of an entry's kind: the financial role first, then the kind,
// both compared as exact text.
QString kind(const AppLocalizations& texts, const Json& kind, const Json& role);

struct Field {
    QString label;
    QString value;
    bool operator==(const Field&) const = default;
};

// The readable fields of an object, in their fixed order, each only when the
// object holds what it reads; none for nothing.
QList<Field> fields(const AppLocalizations& texts, const std::optional<Json>& object, const AuditNames& names);

// One line per posting object of `postings`: sign, amount, wallet and, for
// a posting with an owner, the owner.
QStringList effects(const Json& postings, const AuditNames& names);

struct Section {
    QString title;
    QList<Field> fields;
    // Present when the object's postings are a list (possibly with no line).
    std::optional<QStringList> effects;
};

// A section of the detail; nothing when the object gives no field, whatever
// postings it holds.
std::optional<Section> section(const AppLocalizations& texts, const QString& title, const std::optional<Json>& object,
                               const AuditNames& names);

struct Detail {
    std::optional<Section> before;
    std::optional<Section> after;
    // The raw before_json text, a line feed, the raw after_json text.
    QString technical;
};

Detail build(const AppLocalizations& texts, const QVariantMap& row, const AuditNames& names);

}  // namespace audit_detail

}  // namespace fenmor
