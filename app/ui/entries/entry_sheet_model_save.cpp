// The entry sheet model's save: its checks in their fixed order, the draft it
// sends, and what a failure marks.
#include "core/errors.h"
#include "core/money.h"
#include "ui/entries/entry_sheet_model.h"
#include "ui/entries/entry_sheet_roles.h"
#include "ui/widgets/localized_ui_error.h"

namespace fenmor {

// An entry that is not a transfer has no destination. In a transfer an explicit choice wins;
// without one, the default comes from the active wallets and the source wallet. Both the check in
// save() and the draft use this method, so what is checked is what is sent.
std::optional<QString> EntrySheetModel::destinationForSave() const {
    if (kind_ != EntryKind::transfer) return std::nullopt;
    if (destinationWalletId_) return destinationWalletId_;
    return defaultDestination(activeWallets(), walletId_);
}

// Null marks a new entry. Edit mode requires arguments_.entry to be set, since it is dereferenced
// here without a test.
std::optional<QString> EntrySheetModel::editedId() const {
    if (mode() == EntrySheetMode::edit) return arguments_.entry->id;
    return std::nullopt;
}

// Can be built from a half-filled form: amount text that does not parse becomes 0 and a missing
// wallet becomes an empty id. save() refuses both cases before it asks for the draft.
EntryDraft EntrySheetModel::draft() const {
    EntryDraft draft;
    draft.kind = kind_;
    draft.financialRole = role_;
    try {
        draft.amount = Money::parse(amount_);
    } catch (...) {
        draft.amount = 0;
    }
    draft.walletId = walletId_.value_or(QString());
    draft.destinationWalletId = destinationForSave();
    draft.ownerId = ownerId_;
    // The test on the kind keeps a person left over from a transfer out of, say, an expense.
    // hasDestinationOwner below is true for a transfer even when no destination person is chosen.
    if (kind_ == EntryKind::transfer) draft.destinationOwnerId = destinationOwnerId_;
    draft.categoryId = categoryId_;
    draft.attachmentPath = attachmentPath_;
    draft.loanId = loanId_;
    draft.dueAt = dueAt_;
    draft.hasDestinationOwner = kind_ == EntryKind::transfer;
    draft.description = description_.trimmed();
    draft.notes = notes_.trimmed();
    draft.location = location_.trimmed();
    draft.tags = tags_.trimmed();
    draft.occurredAt = occurredAt_;
    return draft;
}

// Matches fragments of the lowercased English text, and the first match wins, so the order
// matters. "Destination person" must be tested before "person", or a transfer's receiving side
// would mark the owner field. Likewise a text naming both an amount and a wallet marks the amount.
// Null means that no field fits.
std::optional<QString> EntrySheetModel::failureField(const QString& errorText) {
    const QString text = errorText.toLower();
    if (text.contains(QStringLiteral("select a loan"))) return loanField;
    if (text.contains(QStringLiteral("unknown category"))) return categoryField;
    if (text.contains(QStringLiteral("destination person"))) return destinationField;
    if (text.contains(QStringLiteral("repayment exceeds")) || text.contains(QStringLiteral("amount"))) {
        return amountField;
    }
    if (text.contains(QStringLiteral("person"))) return ownerField;
    if (text.contains(QStringLiteral("wallet"))) return walletField;
    if (text.contains(QStringLiteral("transfer"))) return destinationField;
    return std::nullopt;
}

// The user sees the localized message, but the field is chosen from the exception's own what()
// text, because failureField() knows English fragments. A null failure, or one that is not a
// std::exception, leaves that text empty, so no field is marked and the message is just returned.
QString EntrySheetModel::showFailure(const AppLocalizations& texts, const std::exception_ptr& failure) {
    const QString message = localizedUiError(texts, failure);
    QString text;
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
    }
    if (const std::optional<QString> field = failureField(text)) fieldErrors_.insert(*field, message);
    return message;
}

EntrySaveOutcome EntrySheetModel::save(const AppLocalizations& texts, const std::function<bool()>& stillShown) {
    EntrySaveOutcome outcome;
    // saving_ stays set while a queued write is pending, so a second press returns here instead of
    // queuing the entry twice.
    if (saving_) {
        outcome.status = EntrySaveOutcome::Status::busy;
        return outcome;
    }
    // Puts one message both at the field and in the banner. It runs before saving_ is set, so a
    // refused save can be retried at once.
    const auto refuse = [&](const QString& field, const QString& message) {
        fieldErrors_.insert(field, message);
        outcome.status = EntrySaveOutcome::Status::invalid;
        outcome.banner = message;
        return outcome;
    };

    // 1. The amount must read as more than zero.
    qint64 amount = 0;
    // Text that cannot be parsed counts as 0 and so gets the same message as a zero or negative
    // amount.
    try {
        amount = Money::parse(amount_);
    } catch (...) {
        amount = 0;
    }
    if (amount <= 0) return refuse(amountField, texts.entryInvalidAmount());
    // 2. A wallet.
    if (!walletId_) return refuse(walletField, texts.errorChooseWallet());
    // 3. A person for the loan roles.
    if (isLoanRole(role_) && !ownerId_) return refuse(ownerField, texts.errorChoosePerson());
    // 4. A transfer must move money somewhere: another wallet or another owner.
    if (kind_ == EntryKind::transfer && destinationForSave() == walletId_ && destinationOwnerId_ == ownerId_) {
        // Moving between two owners inside one wallet passes: w1 to w1 from no person to p1 is
        // accepted, while w1 to w1 with no person on both sides ends here.
        return refuse(destinationField, texts.errorChooseDifferentWalletOrPerson());
    }
    // 6. A repayment may not exceed what the person owes or is owed in total;
    // the repository checks the chosen loan's own balance.
    if (isRepayment(role_) && ownerId_) {
        QList<OwnerFinancialPosition> positions;
        try {
            positions = backend_.ownerFinancialPositions();
        } catch (...) {
            if (!stillShown()) {
                outcome.status = EntrySaveOutcome::Status::abandoned;
                return outcome;
            }
            // Saying nothing would leave the user pressing a button that
            // does nothing; the failure shows as a banner instead.
            outcome.status = EntrySaveOutcome::Status::failed;
            outcome.banner = localizedUiError(texts, std::current_exception());
            return outcome;
        }
        if (!stillShown()) {
            outcome.status = EntrySaveOutcome::Status::abandoned;
            return outcome;
        }
        // Stays 0 when the person has no position, so for a new repayment any positive amount is
        // refused.
        qint64 outstanding = 0;
        for (const OwnerFinancialPosition& position : positions) {
            if (position.owner.id != *ownerId_) continue;
            outstanding = role_ == FinancialRole::borrowRepayment ? position.borrowed : position.lent;
            break;
        }
        // The stored position already counts the entry being edited, so its old amount is added
        // back. If 500 is still owed after a repayment of 200, that repayment may be raised to 700
        // but not to 701.
        if (mode() == EntrySheetMode::edit && arguments_.entry->financialRole == role_) {
            outstanding += arguments_.entry->amount;
        }
        if (amount > outstanding) return refuse(amountField, texts.errorRepaymentExceedsOutstanding());
    }

    // 7-9. Write.
    saving_ = true;
    savingShown_ = false;
    outcome.draft = draft();
    // A future that is already finished is settled below in the same call. Otherwise the pending
    // outcome carries the draft and the future, and finishSave() has to be called with that future
    // later to release saving_.
    outcome.written = backend_.saveEntryQueued(*outcome.draft, editedId());
    if (!outcome.written.isFinished()) {
        outcome.status = EntrySaveOutcome::Status::pending;
        return outcome;
    }
    EntrySaveOutcome finished = finishSave(texts, outcome.written, stillShown);
    finished.draft = std::move(outcome.draft);
    return finished;
}

// Expects a finished future: on one still running, the wait below would block the calling thread.
// Success and failure both ask stillShown() before this model's state is touched, and an abandoned
// outcome returns without changing it, even though the entry may have been written.
EntrySaveOutcome EntrySheetModel::finishSave(const AppLocalizations& texts, const QFuture<QString>& written,
                                             const std::function<bool()>& stillShown) {
    EntrySaveOutcome outcome;
    try {
        if (written.resultCount() == 0) {
            // The save's failure comes out of the wait; a save given up with
            // none (its repository closed) failed as well.
            QFuture<QString>(written).waitForFinished();
            throw StateError(QStringLiteral("Ledger database is closed"));
        }
        const QString id = written.result();
        if (!stillShown()) {
            outcome.status = EntrySaveOutcome::Status::abandoned;
            return outcome;
        }
        outcome.status = EntrySaveOutcome::Status::saved;
        outcome.entryId = id;
        outcome.confirmation = confirmationText(texts, role_, kind_);
    } catch (...) {
        if (!stillShown()) {
            outcome.status = EntrySaveOutcome::Status::abandoned;
            return outcome;
        }
        outcome.status = EntrySaveOutcome::Status::failed;
        outcome.banner = showFailure(texts, std::current_exception());
    }
    // 12. The sheet is still open here.
    saving_ = false;
    savingShown_ = false;
    return outcome;
}

}  // namespace fenmor
