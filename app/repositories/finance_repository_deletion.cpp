// Deleting a wallet or a person for good, with everything that touches it.
#include <QSet>

#include "core/errors.h"
#include "core/errors/data_exceptions.h"
#include "database/settings_table.h"
#include "repositories/finance_repository.h"
#include "services/financial_summary_service.h"
#include "services/maintenance_service.h"

namespace fenmor {

namespace {

// The ids as one JSON array text: SQL reads its elements with json_each, so
// any number of ids travels as a single bound value.
QString idArray(const QStringList& ids) {
    // Starting from an explicit array matters for an empty list: it becomes [], which json_each
    // reads as no rows, while a default Json would be null.
    Json array = Json::array();
    for (const QString& id : ids) array.push_back(toStd(id));
    return jsonText(array);
}

// The stored favourites without `ownerId`. Text that is not JSON reads as no
// favourites (the list is a display preference, and a malformed value must not
// block the delete); any other JSON value than a list is left as it is.
std::optional<QString> favoritesWithout(const QString& stored, const QString& ownerId) {
    // With the callback null and exceptions off, a parse error comes back as a discarded value
    // instead of a throw.
    const Json value = Json::parse(stored.toStdString(), nullptr, false);
    if (value.is_discarded()) return QStringLiteral("[]");
    // No value tells the caller to write nothing back.
    if (!value.is_array()) return std::nullopt;
    Json kept = Json::array();
    for (const Json& item : value) {
        // Items that are not strings are kept, and every repeat of the id goes: ["a", 7, "b", "a"]
        // without "a" becomes [7, "b"].
        if (item.is_string() && fromStd(item.get<std::string>()) == ownerId) continue;
        kept.push_back(item);
    }
    return jsonText(kept);
}

}  // namespace

bool FinanceRepository::deleteWallet(const QString& walletId) { return deleteFinancialEntity(walletId, false); }

bool FinanceRepository::deletePerson(const QString& ownerId) { return deleteFinancialEntity(ownerId, true); }

// Checks the entity, collects the ids of all that touches it, then deletes from the dependent rows
// up to the entity itself. Some refusals come after rows are already gone, so all of it must stay
// within the one transaction. A refused delete throws; the returned bool speaks only of the
// attachment cleanup.
bool FinanceRepository::deleteFinancialEntity(const QString& id, bool isPerson) {
    // Declared outside the transaction because the paths are needed after it, when the entries
    // that held them are gone.
    QSet<QString> attachments;
    database_->transaction([&] {
        // The wallet query selects a constant, so for both kinds an empty result means the row
        // does not exist.
        const std::optional<QString> kind =
            isPerson ? sql::scalarText(*database_, "SELECT kind FROM owners WHERE id = ?", id)
                     : sql::scalarText(*database_, "SELECT 'wallet' FROM wallets WHERE id = ?", id);
        if (!kind) throw StateError(QStringLiteral("Entity no longer exists"));
        if (isPerson && *kind != QStringLiteral("person")) {
            throw StateError(QStringLiteral("Only people can be deleted with this action"));
        }

        const qint64 balance = isPerson ? ownerPosition(id) : walletPosition(id);
        if (balance != 0) throw EntityBalanceException(balance);
        if (isPerson) {
            // Loans are checked apart from the balance above. The sign tells the direction: 300
            // still borrowed is reported as 300, 300 still lent as -300.
            const LoanPosition loans = summary_->loanPositions().value(id);
            if (loans.borrowed != 0) throw EntityBalanceException(loans.borrowed);
            if (loans.lent != 0) throw EntityBalanceException(-loans.lent);
        }

        QStringList entries;
        // Soft-deleted entries are included, as nothing filters on deleted_at. An entry shared
        // with another wallet or owner is taken whole. This must run before the postings are
        // deleted, since some entries are found only through them.
        auto doomedEntries =
            isPerson
                ? query(
                      "SELECT id, attachment_path FROM entries WHERE owner_id = ?1 OR destination_owner_id = ?1"
                      " OR id IN (SELECT entry_id FROM postings WHERE owner_id = ?1)",
                      id)
                : query(
                      "SELECT id, attachment_path FROM entries WHERE wallet_id = ?1"
                      " OR destination_wallet_id = ?1 OR id IN (SELECT entry_id FROM postings WHERE wallet_id = ?1)",
                      id);
        while (doomedEntries.executeStep()) {
            entries.append(sql::text(doomedEntries, 0));
            if (const std::optional<QString> path = sql::optionalText(doomedEntries, 1)) attachments.insert(*path);
        }
        QStringList templates;
        auto doomedTemplates =
            isPerson
                ? query("SELECT id FROM recurring_templates WHERE owner_id = ?1 OR destination_owner_id = ?1", id)
                : query("SELECT id FROM recurring_templates WHERE wallet_id = ?1 OR destination_wallet_id = ?1", id);
        while (doomedTemplates.executeStep()) templates.append(sql::text(doomedTemplates, 0));

        // For wallet w1 with entries e1 and e2 and template r1 this is ["w1","e1","e2","r1"]. The
        // two narrower lists below keep each delete to its own table.
        const QString doomedIds = idArray(QStringList{id} + entries + templates);
        const QString entryIds = idArray(entries);
        const QString templateIds = idArray(templates);

        // Every audit row that names a doomed id, as its entity or anywhere in
        // its before or after image (the reordered lists, the recurring
        // "posted" rows). CASE keeps json_tree away from text that is not JSON.
        run("DELETE FROM audit_log WHERE entity_id IN (SELECT value FROM json_each(?1))"
            " OR CASE WHEN json_valid(before_json) THEN EXISTS (SELECT 1 FROM json_tree(before_json) t"
            "  WHERE t.type = 'text' AND t.atom IN (SELECT value FROM json_each(?1))) ELSE 0 END"
            " OR CASE WHEN json_valid(after_json) THEN EXISTS (SELECT 1 FROM json_tree(after_json) t"
            "  WHERE t.type = 'text' AND t.atom IN (SELECT value FROM json_each(?1))) ELSE 0 END",
            doomedIds);

        run("DELETE FROM postings WHERE entry_id IN (SELECT value FROM json_each(?))", entryIds);

        // A repayment that survives must not lose its loan. With principal e1 in the deleted
        // wallet and repayment e2 in another, the list is ["e1"], e2 is outside it, and the delete
        // is refused. If both are doomed, it goes on.
        if (sql::exists(*database_,
                        "SELECT 1 FROM loans l JOIN loan_repayment_links k ON k.loan_id = l.id"
                        " WHERE l.principal_entry_id IN (SELECT value FROM json_each(?1))"
                        " AND k.entry_id NOT IN (SELECT value FROM json_each(?1)) LIMIT 1",
                        entryIds)) {
            throw StateError(QStringLiteral("Loan repayments in another wallet prevent deletion"));
        }
        // The mirror case: the list holds repayment e2 but not principal e1, so the surviving loan
        // would lose a repayment already counted against it.
        if (sql::exists(*database_,
                        "SELECT 1 FROM loan_repayment_links k JOIN loans l ON l.id = k.loan_id"
                        " WHERE k.entry_id IN (SELECT value FROM json_each(?1))"
                        " AND l.principal_entry_id NOT IN (SELECT value FROM json_each(?1)) LIMIT 1",
                        entryIds)) {
            throw StateError(QStringLiteral("A loan in another wallet prevents deletion"));
        }

        // Links go before loans, because the subquery finds them through the loan rows that the
        // next statement removes.
        run("DELETE FROM loan_repayment_links WHERE entry_id IN (SELECT value FROM json_each(?1))"
            " OR loan_id IN (SELECT id FROM loans WHERE principal_entry_id IN (SELECT value FROM json_each(?1)))",
            entryIds);
        run("DELETE FROM loans WHERE principal_entry_id IN (SELECT value FROM json_each(?))", entryIds);
        run("DELETE FROM entries WHERE id IN (SELECT value FROM json_each(?))", entryIds);
        run("DELETE FROM recurring_templates WHERE id IN (SELECT value FROM json_each(?))", templateIds);

        if (isPerson) {
            run("DELETE FROM owners WHERE id = ?", id);
            if (const std::optional<QString> favorites = setting(settings_keys::favoriteOwnerIds)) {
                if (const std::optional<QString> kept = favoritesWithout(*favorites, id)) {
                    writeSetting(*database_, settings_keys::favoriteOwnerIds, *kept);
                }
            }
        } else {
            run("DELETE FROM wallets WHERE id = ?", id);
            // An unset default compares unequal to any id, so only deleting the current default
            // picks another.
            if (setting(settings_keys::defaultWallet) == id) {
                // The wallet is already deleted here, so it cannot be chosen again. Active wallets
                // come first, then the lowest sort_order; an inactive one is taken only when no
                // active one is left.
                const std::optional<QString> next =
                    sql::scalarText(*database_, "SELECT id FROM wallets ORDER BY active DESC, sort_order LIMIT 1");
                if (next) {
                    writeSetting(*database_, settings_keys::defaultWallet, *next);
                } else {
                    run("DELETE FROM settings WHERE key = ?", settings_keys::defaultWallet);
                }
            }
            // The first-run seed must not bring a cash wallet back.
            writeSetting(*database_, settings_keys::walletsInitialized, QStringLiteral("true"));
        }

        // Written after the audit purge, which would otherwise remove this row too, as its entity
        // id is on the doomed list. It carries no before or after image, so none of the deleted
        // data stays in the log.
        if (isPerson) {
            audit(QStringLiteral("person_deleted"), QStringLiteral("owner"), id, std::nullopt, std::nullopt);
        } else {
            audit(QStringLiteral("wallet_deleted"), QStringLiteral("wallet"), id, std::nullopt, std::nullopt);
        }

        // Missing attachment files alone do not stop the delete.
        if (!checkIntegrity().issues.isEmpty()) {
            throw StateError(QStringLiteral("Entity deletion integrity verification failed"));
        }
        raiseChange();
    });

    // Files cannot be rolled back, so they are touched only once the transaction has finished. A
    // failure here yields false, while the entity stays deleted.
    try {
        return maintenance_->cleanResetAttachments(attachments);
    } catch (...) {
        return false;
    }
}

}  // namespace fenmor
