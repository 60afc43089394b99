// Recurring templates and their occurrences. Nothing is posted by itself: the
// user posts or skips each due occurrence, and either moves the template's
// next due time on. What happened to an occurrence lives only in the audit
// log, as rows of the entity "recurring_occurrence".

#include <QUuid>

#include <algorithm>
#include <string>

#include "core/errors.h"
#include "core/timestamp_text.h"
#include "records/row_readers.h"
#include "repositories/finance_repository.h"
#include "services/ledger_rules.h"

namespace fenmor {
namespace {

const QString kTemplateEntity = QStringLiteral("recurring_template");
const QString kOccurrenceEntity = QStringLiteral("recurring_occurrence");

// The namespace for URLs of RFC 4122; the posted entry ids are version 5
// UUIDs in it.
const QUuid kUrlNamespace = QUuid(QStringLiteral("6ba7b811-9dad-11d1-80b4-00c04fd430c8"));

// "<template id>|<due time as stored UTC text>". The text keeps the
// microseconds, so a paired device that holds the same instant builds the
// same key and hence the same entry id.
QString occurrenceKey(const QString& templateId, UtcTime dueAt) {
    return templateId + QLatin1Char('|') + dueAt.toIsoText();
}

QString occurrenceEntryId(const QString& key) {
    return QUuid::createUuidV5(kUrlNamespace, QStringLiteral("fenmor-recurring-v2:") + key)
        .toString(QUuid::WithoutBraces);
}

RecurringTemplate readRecurringTemplate(SQLite::Statement& row) {
    RecurringTemplate result;
    result.id = rows::text(row.getColumn("id"));
    result.name = rows::text(row.getColumn("name"));
    result.walletId = rows::text(row.getColumn("wallet_id"));
    result.notes = rows::text(row.getColumn("notes"));
    result.destinationWalletId = rows::optionalText(row.getColumn("destination_wallet_id"));
    result.ownerId = rows::optionalText(row.getColumn("owner_id"));
    result.destinationOwnerId = rows::optionalText(row.getColumn("destination_owner_id"));
    result.categoryId = rows::optionalText(row.getColumn("category_id"));
    result.kind = rows::enumValue<EntryKind>(row.getColumn("kind"));
    result.amount = row.getColumn("amount").getInt64();
    result.frequency = rows::enumValue<RecurrenceFrequency>(row.getColumn("frequency"));
    result.nextDue = rows::utcTime(row.getColumn("next_due"));
    result.active = rows::activeFlag(row.getColumn("active"));
    return result;
}

bool isRecurringKind(EntryKind kind) {
    return kind == EntryKind::income || kind == EntryKind::expense || kind == EntryKind::transfer;
}

// The day of a monthly or yearly occurrence: never past the 28th, so that
// every month has it.
int clampedDay(int day) { return std::clamp(day, 1, 28); }

}  // namespace

// ---- templates ----------------------------------------------------------------

QList<RecurringTemplate> FinanceRepository::recurringTemplates() const {
    auto row = query("SELECT * FROM recurring_templates ORDER BY active DESC, next_due, name");
    QList<RecurringTemplate> result;
    while (row.executeStep()) {
        if (auto stored = rows::readable(readRecurringTemplate, row)) result.append(std::move(*stored));
    }
    // The due times are compared as instants: stored texts with and without
    // microseconds, or written by a peer in another form, do not sort as text.
    // Stable, so equal due times keep the name order of the query.
    std::stable_sort(result.begin(), result.end(), [](const RecurringTemplate& a, const RecurringTemplate& b) {
        if (a.active != b.active) {
            return a.active;
        }
        return a.nextDue < b.nextDue;
    });
    return result;
}

QString FinanceRepository::saveRecurringTemplate(const RecurringTemplateFields& fields) {
    const EntryDraft& draft = fields.draft;
    const QString name = fields.name.trimmed();
    if (name.isEmpty() || !isRecurringKind(draft.kind)) {
        throw ArgumentError(QStringLiteral("Invalid recurring transaction"));
    }
    // Only for their checks: a template must be postable as it stands.
    LedgerRules::postings(draft);

    const QString id = fields.id ? *fields.id : newId();
    const QString t = now();
    const std::optional<QString> destinationOwner = effectiveDestinationOwnerId(draft);
    const QString nextDueText = fields.nextDue.toIsoText();

    database_->transaction([&] {
        validateDraft(draft);

        std::optional<Json> before;
        {
            auto stored = query("SELECT * FROM recurring_templates WHERE id = ?", id);
            if (stored.executeStep()) {
                before = rowJson(stored);
            }
        }
        if (!before) {
            run("INSERT INTO recurring_templates (id, name, kind, amount, wallet_id, destination_wallet_id, owner_id,"
                " destination_owner_id, category_id, frequency, next_due, notes, automatic, active, created_at,"
                " updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?)",
                id, name, toString(draft.kind), draft.amount, draft.walletId, draft.destinationWalletId, draft.ownerId,
                destinationOwner, draft.categoryId, toString(fields.frequency), nextDueText, draft.notes, fields.active,
                t, t);
        } else {
            run("UPDATE recurring_templates SET name = ?, kind = ?, amount = ?, wallet_id = ?,"
                " destination_wallet_id = ?, owner_id = ?, destination_owner_id = ?, category_id = ?, frequency = ?,"
                " next_due = ?, notes = ?, active = ?, updated_at = ? WHERE id = ?",
                name, toString(draft.kind), draft.amount, draft.walletId, draft.destinationWalletId, draft.ownerId,
                destinationOwner, draft.categoryId, toString(fields.frequency), nextDueText, draft.notes, fields.active,
                t, id);
        }
        Json after = Json::object();
        after["name"] = toStd(fields.name);
        after["frequency"] = toStd(toString(fields.frequency));
        after["next_due"] = toStd(localTimestampText(fields.nextDue));
        audit(before ? QStringLiteral("edited") : QStringLiteral("created"), kTemplateEntity, id, before, after);
        raiseChange();
    });
    return id;
}

void FinanceRepository::setRecurringActive(const QString& templateId, bool active) {
    database_->transaction([&] {
        const std::optional<qint64> stored =
            scalarInt("SELECT active FROM recurring_templates WHERE id = ?", templateId);
        if (!stored) {
            throw ArgumentError(QStringLiteral("Recurring transaction not found"));
        }
        run("UPDATE recurring_templates SET active = ?, updated_at = ? WHERE id = ?", active, now(), templateId);
        Json before = Json::object();
        before["active"] = *stored;
        Json after = Json::object();
        after["active"] = active;
        audit(active ? QStringLiteral("resumed") : QStringLiteral("paused"), kTemplateEntity, templateId, before,
              after);
        raiseChange();
    });
}

void FinanceRepository::deleteRecurring(const QString& templateId) {
    database_->transaction([&] {
        std::optional<Json> before;
        {
            auto stored = query("SELECT * FROM recurring_templates WHERE id = ?", templateId);
            if (stored.executeStep()) {
                before = rowJson(stored);
            }
        }
        if (before) {
            run("DELETE FROM recurring_templates WHERE id = ?", templateId);
            audit(QStringLiteral("deleted"), kTemplateEntity, templateId, before, std::nullopt);
        }
        raiseChange();
    });
}

// ---- occurrences --------------------------------------------------------------

RecurringTemplate FinanceRepository::dueTemplate(const QString& templateId, UtcTime dueAt, const QString& key) const {
    auto row = query("SELECT * FROM recurring_templates WHERE id = ? AND active = 1", templateId);
    if (!row.executeStep()) {
        throw StateError(QStringLiteral("Recurring rule is paused"));
    }
    RecurringTemplate stored = readRecurringTemplate(row);
    if (stored.nextDue != dueAt ||
        exists("SELECT 1 FROM audit_log WHERE entity = ? AND entity_id = ? AND action IN ('posted', 'skipped')",
               kOccurrenceEntity, key)) {
        throw StateError(QStringLiteral("Recurring occurrence was already processed"));
    }
    return stored;
}

QString FinanceRepository::postRecurring(const QString& templateId, UtcTime dueAt) {
    if (!exists("SELECT 1 FROM recurring_templates WHERE id = ?", templateId)) {
        throw ArgumentError(QStringLiteral("Recurring transaction not found"));
    }
    const QString key = occurrenceKey(templateId, dueAt);
    const QString dueText = dueAt.toIsoText();
    const QString entryId = occurrenceEntryId(key);
    try {
        database_->transaction([&] {
            const RecurringTemplate stored = dueTemplate(templateId, dueAt, key);

            EntryDraft draft;
            draft.kind = stored.kind;
            draft.financialRole = FinancialRole::standard;
            draft.amount = stored.amount;
            draft.walletId = stored.walletId;
            draft.destinationWalletId = stored.destinationWalletId;
            draft.ownerId = stored.ownerId;
            draft.destinationOwnerId = stored.destinationOwnerId;
            draft.hasDestinationOwner = stored.kind == EntryKind::transfer;
            draft.categoryId = stored.categoryId;
            draft.description = stored.name;
            draft.notes = stored.notes;
            // Dated when posted, not at its due time.
            draft.occurredAt = clock_.now();
            // A second entry for this occurrence, say one posted on a paired
            // device, fails here on the entries' primary key.
            saveEntry(draft, SaveEntryOptions{std::nullopt, entryId});

            run("UPDATE recurring_templates SET next_due = ?, updated_at = ? WHERE id = ?",
                advance(dueAt, stored.frequency).toIsoText(), now(), templateId);
            Json after = Json::object();
            after["due_at"] = toStd(dueText);
            after["entry_id"] = toStd(entryId);
            audit(QStringLiteral("posted"), kOccurrenceEntity, key, std::nullopt, after);
            raiseChange();
        });
    } catch (...) {
        recordFailedOccurrence(key, dueText);
        throw;
    }
    return entryId;
}

void FinanceRepository::recordFailedOccurrence(const QString& key, const QString& dueText) {
    // The caller passes its own failure on whatever happens here: a failure
    // to record it must not take the place of the reason the post failed.
    try {
        database_->transaction([&] {
            if (exists("SELECT 1 FROM audit_log WHERE entity = ? AND entity_id = ?", kOccurrenceEntity, key)) {
                return;
            }
            Json after = Json::object();
            after["due_at"] = toStd(dueText);
            audit(QStringLiteral("failed"), kOccurrenceEntity, key, std::nullopt, after);
            raiseChange();
        });
    } catch (...) {
    }
}

void FinanceRepository::skipRecurring(const QString& templateId, UtcTime dueAt) {
    if (!exists("SELECT 1 FROM recurring_templates WHERE id = ?", templateId)) {
        throw ArgumentError(QStringLiteral("Recurring transaction not found"));
    }
    const QString key = occurrenceKey(templateId, dueAt);
    database_->transaction([&] {
        const RecurringTemplate stored = dueTemplate(templateId, dueAt, key);
        run("UPDATE recurring_templates SET next_due = ?, updated_at = ? WHERE id = ?",
            advance(dueAt, stored.frequency).toIsoText(), now(), templateId);
        Json after = Json::object();
        after["due_at"] = toStd(dueAt.toIsoText());
        audit(QStringLiteral("skipped"), kOccurrenceEntity, key, std::nullopt, after);
        raiseChange();
    });
}

QList<RecurringOccurrenceRecord> FinanceRepository::recurringHistory(const QString& templateId) const {
    const QString prefix = templateId + QLatin1Char('|');
    // Every key of the template lies in [id + "|", id + "}"), "}" being the
    // character after "|"; a range rather than LIKE, which would read "%" and
    // "_" in an id as wildcards. A key with a further "|" belongs to another
    // template whose id starts with this one's id and "|".
    auto row = query(
        "SELECT action, entity_id FROM audit_log"
        " WHERE entity = ?1 AND entity_id >= ?2 AND entity_id < ?3"
        " AND instr(substr(entity_id, length(?2) + 1), '|') = 0"
        // Rows of the same instant newest written first; their random ids
        // would give them no order.
        " ORDER BY at DESC, rowid DESC LIMIT 100",
        kOccurrenceEntity, prefix, templateId + QLatin1Char('}'));
    QList<RecurringOccurrenceRecord> result;
    while (row.executeStep()) {
        RecurringOccurrenceRecord record;
        record.status = rows::enumValue<RecurringOccurrenceStatus>(row.getColumn(0));
        record.dueAt = UtcTime::parse(rows::text(row.getColumn(1)).mid(prefix.size()));
        result.append(record);
    }
    return result;
}

// ---- next due time ------------------------------------------------------------

UtcTime FinanceRepository::advance(UtcTime due, RecurrenceFrequency frequency) {
    // Days and weeks are exact counts of seconds, so that a paired phone that
    // follows the same rule reaches the same instant, and so the same
    // occurrence key and entry id: across a change of the clocks a daily 08:00
    // moves to 09:00 or 07:00 wall time. Months and years are calendar steps.
    const auto calendarStep = [&](bool yearly) {
        const LocalDateTime local = LocalCalendar::toLocal(due);
        const int year = local.year + (yearly || local.month == 12 ? 1 : 0);
        const int month = yearly ? local.month : local.month % 12 + 1;
        return LocalCalendar::fromLocal(
            LocalDateTime::of(QDate(year, month, clampedDay(local.day)), local.hour, local.minute));
    };
    switch (frequency) {
        case RecurrenceFrequency::daily: return due.addSeconds(86400);
        case RecurrenceFrequency::weekly: return due.addSeconds(604800);
        case RecurrenceFrequency::monthly: return calendarStep(false);
        case RecurrenceFrequency::yearly: return calendarStep(true);
    }
    Q_UNREACHABLE();
}

}  // namespace fenmor
