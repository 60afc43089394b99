#pragma once
// The entries fixture with the local zone fixed to Africa/Cairo, template
// builders, readers of the occurrence rows, and a version 5 UUID computed
// here from first principles (SHA-1 by OpenSSL), so that the ids the
// repository derives are checked against an independent computation.

#include <QTimeZone>
#include <QVariantMap>
#include <openssl/evp.h>

#include <array>
#include <vector>

#include "core/utc_time.h"
#include "support/entries_fixture.h"

namespace fenmor::testing {

// RFC 4122 name-based UUID, version 5: SHA-1 of the namespace's 16 bytes
// followed by the name's UTF-8 bytes; the first 16 bytes of the digest with
// the version nibble set to 5 and the variant bits to 10.
inline QString uuidV5(const char* namespaceText, const QString& name) {
    QByteArray bytes = QByteArray::fromHex(QByteArray(namespaceText).replace('-', ""));
    bytes += name.toUtf8();
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EXPECT_EQ(
        EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest.data(), &length, EVP_sha1(), nullptr),
        1);
    EXPECT_EQ(length, 20u);
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x50);
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
    const QString hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest.data()), 16).toHex());
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-') +
           hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

// The id of the entry posted for an occurrence, by the ledger's rule.
inline QString occurrenceEntryId(const QString& templateId, const QString& dueText) {
    return uuidV5("6ba7b811-9dad-11d1-80b4-00c04fd430c8",
                  QStringLiteral("fenmor-recurring-v2:") + templateId + QLatin1Char('|') + dueText);
}

// One audit row of an occurrence.
struct OccurrenceRow {
    QString action;
    QString entityId;
    std::optional<QString> before;
    std::optional<QString> after;
};

class RecurringFixture : public EntriesFixture {
public:
    void SetUp() override {
        LocalCalendar::setZone(QTimeZone("Africa/Cairo"));
        EntriesFixture::SetUp();
    }
    void TearDown() override { LocalCalendar::resetZone(); }

    // A wall-clock time in Cairo.
    static UtcTime local(int year, int month, int day, int hour, int minute, int second = 0, int micro = 0) {
        return LocalCalendar::fromLocal(LocalDateTime::of(QDate(year, month, day), hour, minute, second, micro));
    }

    FinanceRepository::RecurringTemplateFields fields(const QString& name, const EntryDraft& d,
                                                      RecurrenceFrequency frequency, UtcTime nextDue,
                                                      bool active = true) const {
        FinanceRepository::RecurringTemplateFields f;
        f.name = name;
        f.draft = d;
        f.frequency = frequency;
        f.nextDue = nextDue;
        f.active = active;
        return f;
    }
    // A monthly expense of 1500 from the cash wallet, due at `nextDue`.
    QString addTemplate(UtcTime nextDue, RecurrenceFrequency frequency = RecurrenceFrequency::monthly,
                        const QString& name = QStringLiteral("Rent")) {
        return repository->saveRecurringTemplate(fields(name, expense(1500), frequency, nextDue));
    }

    std::optional<RecurringTemplate> templateById(const QString& id) const {
        for (const RecurringTemplate& t : repository->recurringTemplates()) {
            if (t.id == id) return t;
        }
        return std::nullopt;
    }
    QString storedNextDue(const QString& id) {
        return text("SELECT next_due FROM recurring_templates WHERE id = ?", id);
    }

    // Every occurrence row of the template, oldest first.
    std::vector<OccurrenceRow> occurrenceRows(const QString& templateId) {
        std::vector<OccurrenceRow> result;
        auto rows = sql::query(db(),
                               "SELECT action, entity_id, before_json, after_json FROM audit_log"
                               " WHERE entity = 'recurring_occurrence' AND substr(entity_id, 1, length(?1)) = ?1"
                               " ORDER BY rowid",
                               templateId + QLatin1Char('|'));
        while (rows.executeStep()) {
            result.push_back(
                {sql::text(rows, 0), sql::text(rows, 1), sql::optionalText(rows, 2), sql::optionalText(rows, 3)});
        }
        return result;
    }

    // The template's audit rows (entity "recurring_template"), oldest first.
    std::vector<OccurrenceRow> templateRows(const QString& templateId) {
        std::vector<OccurrenceRow> result;
        auto rows = sql::query(db(),
                               "SELECT action, entity_id, before_json, after_json FROM audit_log"
                               " WHERE entity = 'recurring_template' AND entity_id = ? ORDER BY rowid",
                               templateId);
        while (rows.executeStep()) {
            result.push_back(
                {sql::text(rows, 0), sql::text(rows, 1), sql::optionalText(rows, 2), sql::optionalText(rows, 3)});
        }
        return result;
    }

    // The stored row as JSON text, the way an audit before-image holds it.
    QString storedRowJson(const QString& id) {
        return text(
            "SELECT json_object('id', id, 'name', name, 'kind', kind, 'amount', amount, 'wallet_id', wallet_id,"
            " 'destination_wallet_id', destination_wallet_id, 'owner_id', owner_id, 'category_id', category_id,"
            " 'frequency', frequency, 'next_due', next_due, 'notes', notes, 'automatic', automatic, 'active', active,"
            " 'created_at', created_at, 'updated_at', updated_at, 'destination_owner_id', destination_owner_id)"
            " FROM recurring_templates WHERE id = ?",
            id);
    }

    // Records every revision handed out from now on.
    void record() {
        QObject::disconnect(subscription);
        subscription = repository->subscribeChanges(&receiver, [this](int revision) { seen.push_back(revision); });
        seen.clear();
    }
    QObject receiver;
    QMetaObject::Connection subscription;
    std::vector<int> seen;
};

}  // namespace fenmor::testing
