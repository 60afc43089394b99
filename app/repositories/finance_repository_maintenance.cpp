// The integrity check, the attachment clean-up, the
// financial reset and the date-range delete.
#include <QHash>
#include <QSet>
#include <SQLiteCpp/Statement.h>

#include <exception>
#include <vector>

#include "core/errors.h"
#include "core/errors/data_exceptions.h"
#include "database/settings_table.h"
#include "database/sync_bookkeeping.h"
#include "records/row_readers.h"
#include "repositories/finance_repository.h"
#include "services/financial_summary_service.h"
#include "services/integrity_service.h"
#include "services/ledger_rules.h"
#include "services/maintenance_service.h"

namespace fenmor {

// Removes financial records in bulk: all of them in a reset, or those dated within a time range.
// Both deletes share the running_ flag, which turns away a second call, and both do their database
// work in one transaction whose closing checks throw on a mismatch. Attachment paths are gathered
// before the rows go, and the files are cleaned up only after the transaction has returned. The
// range delete and its preview take their verdict from the same assessment, whose result is the
// struct below. The smaller calls hand over to the integrity and maintenance services.
struct FinanceRepository::FinancialRangeAssessment {
    QStringList ids;  // in the order the database returned them
    // A set, because several entries may name the same path.
    QSet<QString> attachments;
    // The entry count is filled in before the loan and balance rules run, so a blocked range still
    // tells how many entries it holds.
    FinancialRangeDeletePreview preview;
};

namespace {

// Sets the flag for the lifetime of the scope, and clears it however the
// scope is left.
class RunningScope {
public:
    explicit RunningScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~RunningScope() { flag_ = false; }
    // A copy would clear the flag in its own destructor while the first scope was still running.
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    // Held by reference, so the flag must outlive the scope; here it is a member of the
    // repository.
    bool& flag_;
};

// The tags of a stored "saved_tags" value. Anything but a JSON array, and
// text that is not JSON at all, reads as none: the key travels with device
// sync, and one malformed value must not block the reset.
QStringList storedTags(const std::optional<QString>& stored) {
    QStringList tags;
    if (!stored || stored->isEmpty()) return tags;
    // With exceptions switched off, the parser returns a discarded value for bad text instead of
    // throwing, hence the test that follows.
    const Json value = Json::parse(stored->toStdString(), nullptr, false);
    if (value.is_discarded() || !value.is_array()) return tags;
    for (const Json& item : value) {
        // Asking a number or an object for a std::string would throw, so such items are passed
        // over and the strings around them are kept.
        if (!item.is_string()) continue;
        const QString tag = fromStd(item.get<std::string>());
        if (!tags.contains(tag)) tags.append(tag);
    }
    return tags;
}

Json jsonArray(const QStringList& values) {
    Json array = Json::array();
    for (const QString& value : values) array.push_back(toStd(value));
    return array;
}

}  // namespace

// ---- integrity and attachments ----------------------------------------------

IntegrityReport FinanceRepository::checkIntegrity() const { return integrity_->check(); }

// Returns true if the record was deleted and false if it no longer counts as unreadable. Other
// tables are refused before the transaction starts.
bool FinanceRepository::removeUnreadableRecord(const UnreadableRecord& record) {
    const bool budget = record.table == QLatin1String("budgets");
    if (!budget && record.table != QLatin1String("recurring_templates")) {
        throw ArgumentError(QStringLiteral("Record cannot be removed on its own"));
    }
    return database_->transaction([&] {
        // Found again inside the transaction: a row repaired (or removed)
        // since the check stays as it is.
        if (!integrity_->unreadableRecord(record.table, record.id)) return false;
        if (budget) {
            deleteBudget(record.id);
        } else {
            // Opens a transaction of its own inside this one, and writes the "deleted" audit row.
            deleteRecurring(record.id);
        }
        return true;
    });
}

AttachmentCleanupResult FinanceRepository::previewUnusedAttachments() const {
    return maintenance_->previewUnusedAttachments();
}

AttachmentCleanupResult FinanceRepository::cleanUnusedAttachments() { return maintenance_->cleanUnusedAttachments(); }

// ---- financial reset ----------------------------------------------------------

FinancialResetResult FinanceRepository::resetFinancialData() {
    if (running_) throw StateError(QStringLiteral("Financial reset already running"));
    // Must come after the test above: a refused call that had already built its scope would clear
    // the flag of the run in progress.
    RunningScope running(running_);

    QSet<QString> attachments;
    database_->transaction([&] {
        // Nothing of what follows is journaled; device sync waits for a re-seed.
        setCaptureEnabled(*database_, false);
        setNeedsReconciliation(*database_, true);

        // Read before the deletes, since the entry rows are where these paths are taken from.
        for (auto rows = query("SELECT DISTINCT attachment_path FROM entries WHERE attachment_path IS NOT NULL");
             rows.executeStep();) {
            attachments.insert(sql::text(rows, 0));
        }

        // The tags of the erased entries stay available for new ones.
        QStringList tagValues;
        for (auto rows = query("SELECT tags FROM entries WHERE tags != '' GROUP BY tags ORDER BY MIN(rowid)");
             rows.executeStep();) {
            tagValues.append(sql::text(rows, 0));
        }
        if (!tagValues.isEmpty()) {
            // Saved tags keep their places and new ones follow in order of lowest rowid. With
            // "food" saved and the entry values "rent,food" and "travel, rent", the result is
            // food, rent, travel. The comparison is case-sensitive, so "Food" would be added
            // beside "food".
            QStringList saved = storedTags(setting(settings_keys::savedTags));
            for (const QString& value : tagValues) {
                for (const QString& part : value.split(QLatin1Char(','))) {
                    const QString tag = part.trimmed();
                    if (!tag.isEmpty() && !saved.contains(tag)) saved.append(tag);
                }
            }
            writeSetting(*database_, settings_keys::savedTags, jsonText(jsonArray(saved)));
        }

        // Rows that point at others go first: links name a loan and an entry, loans and postings
        // name an entry. No step leaves a reference to a row already deleted.
        run("DELETE FROM loan_repayment_links");
        run("DELETE FROM loans");
        run("DELETE FROM postings");
        run("DELETE FROM entries");
        // This also empties the history of recurring occurrences, which is kept as audit rows. A
        // processed occurrence is still refused afterwards, because the template's next due time
        // has moved on.
        run("DELETE FROM audit_log");

        clearSyncJournal(*database_, {QStringLiteral("entries"), QStringLiteral("postings"), QStringLiteral("loans"),
                                      QStringLiteral("loan_repayment_links")});
        resetPeerCursors(*database_);
        setCaptureEnabled(*database_, true);

        // Written after the audit log was emptied, or the record of the reset would be erased with
        // the rest.
        audit(QStringLiteral("financial_reset"), QStringLiteral("database"), QStringLiteral("financial_data"),
              std::nullopt, std::nullopt);

        // Checked before the commit, while a throw can still stop the reset. The asynchronous
        // check would not do here: its separate connection cannot see uncommitted deletes.
        const IntegrityReport report = checkIntegrity();
        const qint64 remaining = sql::scalarInt(*database_, "SELECT COUNT(*) FROM entries").value_or(0) +
                                 sql::scalarInt(*database_, "SELECT COUNT(*) FROM postings").value_or(0);
        if (!report.isHealthy() || remaining != 0) {
            throw StateError(QStringLiteral("Financial reset integrity verification failed"));
        }
        raiseChange();
    });

    FinancialResetResult result;
    // The rows are gone for good by now, so a failed file clean-up is reported in the result and
    // not thrown, which would make the reset look undone.
    try {
        result.attachmentsCleaned = maintenance_->cleanResetAttachments(attachments);
    } catch (...) {
        result.attachmentsCleaned = false;
    }
    try {
        // A second check, because the one in the transaction ran before the attachment files were
        // touched. A standard exception becomes an issue in the report.
        result.report = checkIntegrity();
    } catch (const std::exception& error) {
        result.report = IntegrityReport{{QStringLiteral("Post-reset verification failed: ") + errorText(error)}, {}};
    }
    return result;
}

// ---- date-range delete ----------------------------------------------------------

FinanceRepository::FinancialRangeAssessment FinanceRepository::assessFinancialRange(UtcTime from, UtcTime until) const {
    // Equal times are refused too: the range includes its start and excludes its end, so it would
    // be empty.
    if (!(from < until)) throw ArgumentError(QStringLiteral("The end date must be after the start date"));
    const QString fromText = from.toIsoText();
    const QString untilText = until.toIsoText();

    FinancialRangeAssessment assessment;
    for (auto rows = query("SELECT id, attachment_path FROM entries WHERE occurred_at >= ? AND occurred_at < ?",
                           fromText, untilText);
         rows.executeStep();) {
        // Soft-deleted entries are not filtered out, so they are counted and deleted along with
        // the live ones.
        assessment.ids.append(sql::text(rows, 0));
        if (const std::optional<QString> path = sql::optionalText(rows, 1)) assessment.attachments.insert(*path);
    }
    assessment.preview.entryCount = static_cast<int>(assessment.ids.size());
    if (assessment.ids.isEmpty()) return assessment;
    const QSet<QString> inRange(assessment.ids.cbegin(), assessment.ids.cend());

    // A loan may go only as a whole (principal and every repayment) and only
    // once it is settled; a soft-deleted principal counts as settled.
    QHash<QString, QStringList> repaymentsOf;
    for (auto rows = query("SELECT loan_id, entry_id FROM loan_repayment_links"); rows.executeStep();) {
        repaymentsOf[sql::text(rows, 0)].append(sql::text(rows, 1));
    }
    // The inner sum leaves out soft-deleted repayments, which no longer pay anything off. The map
    // above still holds them, so one lying outside the range blocks the delete all the same.
    for (auto rows = query("SELECT l.id, l.principal_entry_id, e.amount, e.deleted_at IS NOT NULL,"
                           " (SELECT COALESCE(SUM(k.amount), 0) FROM loan_repayment_links k"
                           "  JOIN entries r ON r.id = k.entry_id WHERE k.loan_id = l.id AND r.deleted_at IS NULL)"
                           " FROM loans l JOIN entries e ON e.id = l.principal_entry_id");
         rows.executeStep();) {
        const QStringList& repayments = repaymentsOf[sql::text(rows, 0)];
        const bool principalInRange = inRange.contains(sql::text(rows, 1));
        bool anyRepaymentInRange = false;
        bool anyRepaymentOutside = false;
        for (const QString& repayment : repayments) {
            (inRange.contains(repayment) ? anyRepaymentInRange : anyRepaymentOutside) = true;
        }
        if (!principalInRange && !anyRepaymentInRange) continue;
        const bool principalLive = sql::integer(rows, 3) == 0;
        const bool outstanding = principalLive && sql::integer(rows, 2) - sql::integer(rows, 4) != 0;
        // A live principal of 500 with live repayments of 300 leaves 200 outstanding and blocks.
        // With 500 repaid it passes, provided the principal and all its repayments lie in the
        // range.
        if (!principalInRange || anyRepaymentOutside || outstanding) {
            assessment.preview.blockReason = FinancialRangeBlockReason::linkedLoan;
            return assessment;
        }
    }

    // The live postings must cancel out for each pair of wallet and owner. An income of 100 and an
    // expense of 100 in one pair do; a transfer of 50 between two wallets leaves -50 and +50, and
    // blocks although the total is zero.
    if (sql::exists(*database_,
                    "SELECT 1 FROM postings p JOIN entries e ON e.id = p.entry_id"
                    " WHERE e.occurred_at >= ? AND e.occurred_at < ? AND e.deleted_at IS NULL"
                    " GROUP BY p.wallet_id, p.owner_id HAVING SUM(p.delta) != 0 LIMIT 1",
                    fromText, untilText)) {
        assessment.preview.blockReason = FinancialRangeBlockReason::linkedBalance;
    }
    return assessment;
}

FinancialRangeDeletePreview FinanceRepository::previewFinancialRange(UtcTime from, UtcTime until) const {
    return assessFinancialRange(from, until).preview;
}

FinancialRangeDeleteResult FinanceRepository::deleteFinancialRange(UtcTime from, UtcTime until) {
    if (running_) throw StateError(QStringLiteral("Financial deletion already running"));
    RunningScope running(running_);

    FinancialRangeDeleteResult result;
    QSet<QString> attachments;
    database_->transaction([&] {
        // Assessed afresh inside the transaction, since the ledger may have changed after the user
        // saw a preview.
        const FinancialRangeAssessment assessment = assessFinancialRange(from, until);
        if (assessment.preview.blockReason) throw FinancialRangeDeleteException(*assessment.preview.blockReason);
        raiseChange();
        if (assessment.ids.isEmpty()) return;

        // Balances, positions and the personal total are noted now and compared after the deletes,
        // as a second guard behind the assessment's sums.
        QHash<QString, qint64> walletsBefore;
        for (const WalletBalance& balance : walletBalances()) walletsBefore.insert(balance.wallet.id, balance.balance);
        QHash<QString, OwnerFinancialPosition> positionsBefore;
        for (const OwnerFinancialPosition& position : ownerFinancialPositions()) {
            positionsBefore.insert(position.owner.id, position);
        }
        const qint64 personalBefore = dashboard().personal;

        // Capture stays on: paired devices learn of these deletions.
        const QString ids = jsonText(jsonArray(assessment.ids));
        run("DELETE FROM postings WHERE entry_id IN (SELECT value FROM json_each(?))", ids);
        run("DELETE FROM loan_repayment_links WHERE entry_id IN (SELECT value FROM json_each(?))", ids);
        run("DELETE FROM loans WHERE principal_entry_id IN (SELECT value FROM json_each(?))", ids);
        run("DELETE FROM entries WHERE id IN (SELECT value FROM json_each(?))", ids);
        // Matches audit rows filed under the entry ids. Rows of recurring occurrences are filed
        // under template id and due time, so that history stays.
        run("DELETE FROM audit_log WHERE entity_id IN (SELECT value FROM json_each(?))", ids);

        for (const WalletBalance& balance : walletBalances()) {
            const auto before = walletsBefore.constFind(balance.wallet.id);
            if (before == walletsBefore.cend() || *before != balance.balance) {
                throw FinancialRangeDeleteException(FinancialRangeBlockReason::linkedBalance);
            }
        }
        for (const OwnerFinancialPosition& position : ownerFinancialPositions()) {
            const auto before = positionsBefore.constFind(position.owner.id);
            // Compared part by part, so that a shift from one to another cannot hide behind an
            // unchanged total.
            if (before == positionsBefore.cend() || before->custody != position.custody ||
                before->borrowed != position.borrowed || before->lent != position.lent) {
                throw FinancialRangeDeleteException(FinancialRangeBlockReason::linkedBalance);
            }
        }
        // Missing attachment files elsewhere in the ledger cannot come from
        // this delete (files go only after the commit) and do not stop it.
        if (dashboard().personal != personalBefore || !checkIntegrity().issues.isEmpty()) {
            throw StateError(QStringLiteral("Financial range deletion failed integrity check"));
        }

        Json after = Json::object();
        after["from"] = toStd(from.toIsoText());
        after["until"] = toStd(until.toIsoText());
        after["count"] = assessment.ids.size();
        audit(QStringLiteral("financial_range_deleted"), QStringLiteral("database"), QStringLiteral("financial_data"),
              std::nullopt, after);
        result.deletedCount = static_cast<int>(assessment.ids.size());
        attachments = assessment.attachments;
    });

    QSet<QString> freed;
    for (const QString& path : attachments) {
        // A file shared with an entry outside the range must stay. Soft-deleted entries count as
        // users of it too.
        if (!sql::exists(*database_, "SELECT 1 FROM entries WHERE attachment_path = ? LIMIT 1", path)) {
            freed.insert(path);
        }
    }
    if (freed.isEmpty()) {
        // With no file to remove, the clean-up counts as done.
        result.attachmentsCleaned = true;
    } else {
        try {
            result.attachmentsCleaned = maintenance_->cleanResetAttachments(freed);
        } catch (...) {
            result.attachmentsCleaned = false;
        }
    }
    result.report = checkIntegrity();
    return result;
}

}  // namespace fenmor
