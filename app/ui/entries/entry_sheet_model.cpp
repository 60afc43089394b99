// The entry sheet model's state: its construction from the arguments, the
// lists its pickers offer, the defaults and the field handlers. The view is in
// entry_sheet_model_view.cpp, the save in entry_sheet_model_save.cpp.
#include "ui/entries/entry_sheet_model.h"

#include <QSet>
#include <algorithm>

#include "core/errors.h"
#include "core/money.h"
#include "core/worker.h"
#include "frame_services/preferences/display_preferences.h"
#include "repositories/finance_repository.h"
#include "repositories/ui_ledger.h"
#include "ui/entries/entry_sheet_roles.h"

namespace fenmor {

namespace {

// Pickers send an empty string for "nothing chosen", while the model's fields use nullopt.
// Converting here keeps an empty id from passing as a chosen one in checks such as !walletId_.
std::optional<QString> noneIfEmpty(const QString& value) {
    if (value.isEmpty()) return std::nullopt;
    return value;
}

// Text stands for a role in the pickers by the role's stored name.
std::optional<FinancialRole> roleNamed(const QString& name) {
    try {
        // An unknown name makes fromString throw; the caller gets none instead and can ignore the
        // choice.
        return fromString<FinancialRole>(name);
    } catch (...) {
        return std::nullopt;
    }
}

// Passes the sheet's reads straight to the ledger and sends its saves through the ledger's write
// queue.
class RepositoryBackend final : public EntrySheetBackend {
public:
    explicit RepositoryBackend(UiLedger repository) : repository_(repository) {}
    QList<LoanRecord> loans(const QString& personId) override { return repository_->loans(personId); }
    QList<OwnerFinancialPosition> ownerFinancialPositions() override { return repository_->ownerFinancialPositions(); }
    // The sheet saves through saveEntryQueued: nothing commits on the UI
    // connection, so there is no save here at once.
    QString saveEntry(const EntryDraft&, const std::optional<QString>&) override {
        // Only the base class's saveEntryQueued() calls this method from here, and this class
        // overrides that, so the sheet's own save does not reach the throw.
        throw StateError(QStringLiteral("Entries are saved on the ledger writer"));
    }
    QFuture<QString> saveEntryQueued(const EntryDraft& draft, const std::optional<QString>& id) override {
        // Draft and id are captured by copy because the write may run after this call has
        // returned, when the caller's references may be gone.
        return repository_.write([draft, id](FinanceRepository& ledger) {
            return ledger.saveEntry(draft, FinanceRepository::SaveEntryOptions{.id = id});
        });
    }

private:
    UiLedger repository_;
};

}  // namespace

// Wraps the synchronous save in a future that is already finished. A thrown error becomes a failed
// future, so callers handle failure in one way for both kinds of backend.
QFuture<QString> EntrySheetBackend::saveEntryQueued(const EntryDraft& draft, const std::optional<QString>& id) {
    try {
        return QtFuture::makeReadyFuture(saveEntry(draft, id));
    } catch (...) {
        return failedFuture<QString>(std::current_exception());
    }
}

std::unique_ptr<EntrySheetBackend> EntrySheetBackend::over(UiLedger repository) {
    return std::make_unique<RepositoryBackend>(repository);
}

// The backend and the clock are held by reference and must outlive the model. kind_ reads
// arguments_ and not the moved-from parameter, which works because arguments_ is declared, and so
// initialised, before kind_.
EntrySheetModel::EntrySheetModel(EntrySheetArguments arguments, EntrySheetBackend& backend, const Clock& clock)
    : arguments_(std::move(arguments)), backend_(backend), clock_(clock), kind_(arguments_.kind) {
    const std::optional<FinanceEntry>& entry = arguments_.entry;
    role_ = entry ? entry->financialRole : arguments_.initialFinancialRole.value_or(FinancialRole::standard);
    // Editing and duplicating start from the same copied fields, date and attachment included. The
    // presets for owner and wallet are read only when there is no entry.
    if (entry) {
        amount_ = Money::decimal(entry->amount);
        description_ = entry->description;
        notes_ = entry->notes;
        location_ = entry->location;
        tags_ = entry->tags;
        walletId_ = entry->walletId;
        destinationWalletId_ = entry->destinationWalletId;
        ownerId_ = entry->ownerId;
        destinationOwnerId_ = entry->destinationOwnerId;
        categoryId_ = entry->categoryId;
        attachmentPath_ = entry->attachmentPath;
        occurredAt_ = entry->occurredAt;
    } else {
        walletId_ = arguments_.initialWalletId;
        ownerId_ = arguments_.initialOwnerId;
        if (kind_ == EntryKind::transfer) destinationOwnerId_ = arguments_.initialOwnerId;
    }
    // A repayment opened from a loan names it; an edited entry's own link is
    // kept by the repository when no loan is sent.
    loanId_ = arguments_.initialLoanId;
    // An entry's destination person counts as already chosen, so changing the source person later
    // does not overwrite it.
    destinationOwnerTouched_ = entry.has_value();
    detailsOpen_ = entry.has_value() || arguments_.initialFinancialRole.has_value();
    // A duplicate starts without a due date, since only edit mode looks up the stored one.
    if (entry && mode() == EntrySheetMode::edit) dueAt_ = savedDueDate(*entry);
    // data_ is still empty here, so no default wallet or category can be found yet; setData()
    // applies the defaults again once the lists arrive.
    applyDefaults();
}

// The due date is kept on the loan the entry opened, not on the entry. When
// the loan cannot be read the button offers a date as for a new loan, and a
// save that sends none keeps the stored one.
std::optional<UtcTime> EntrySheetModel::savedDueDate(const FinanceEntry& entry) const {
    const bool opensALoan = entry.financialRole == FinancialRole::borrow || entry.financialRole == FinancialRole::lend;
    // Loans are looked up by person, so an entry without an owner has no loan to search for.
    if (!opensALoan || !entry.ownerId) return std::nullopt;
    try {
        for (const LoanRecord& loan : backend_.loans(*entry.ownerId)) {
            if (loan.principalEntryId == entry.id) return loan.dueAt;
        }
    } catch (...) {
    }
    return std::nullopt;
}

void EntrySheetModel::setData(EntrySheetData data) {
    // Choices already made survive new data, because applyDefaults() fills only fields that are
    // still empty.
    data_ = std::move(data);
    applyDefaults();
}

EntrySheetMode EntrySheetModel::mode() const {
    if (!arguments_.entry) return EntrySheetMode::create;
    // The duplicate flag counts only together with an entry; without one the mode is create
    // whatever the flag says.
    return arguments_.duplicate ? EntrySheetMode::duplicate : EntrySheetMode::edit;
}

bool EntrySheetModel::debtMode() const { return isLoanRole(role_); }

// ---- lists ----------------------------------------------------------------

QList<Wallet> EntrySheetModel::activeWallets() const {
    QList<Wallet> result;
    for (const Wallet& wallet : data_.wallets) {
        if (wallet.active) result.append(wallet);
    }
    return result;
}

// False for no id, for an id not in the list and for an inactive wallet alike. The owner and
// category checks below follow the same rule.
bool EntrySheetModel::isActiveWallet(const std::optional<QString>& id) const {
    if (!id) return false;
    return std::any_of(data_.wallets.begin(), data_.wallets.end(),
                       [&](const Wallet& w) { return w.active && w.id == *id; });
}

bool EntrySheetModel::isActiveOwner(const std::optional<QString>& id) const {
    if (!id) return false;
    return std::any_of(data_.owners.begin(), data_.owners.end(),
                       [&](const Owner& o) { return o.active && o.id == *id; });
}

bool EntrySheetModel::isActiveCategory(const std::optional<QString>& id) const {
    if (!id) return false;
    return std::any_of(data_.categories.begin(), data_.categories.end(),
                       [&](const Category& c) { return c.active && c.id == *id; });
}

// The list is newest first, so a smaller index means more recent use: 0 is the latest entry. The
// scan runs once for each active owner being ordered, so its cost grows with owners times entries.
int EntrySheetModel::recentOwner(const QString& ownerId) const {
    for (int i = 0; i < data_.recentEntries.size(); ++i) {
        const FinanceEntry& entry = data_.recentEntries.at(i);
        if (entry.ownerId == ownerId || entry.destinationOwnerId == ownerId) return i;
    }
    return -1;
}

int EntrySheetModel::recentCategory(const QString& categoryId) const {
    for (int i = 0; i < data_.recentEntries.size(); ++i) {
        if (data_.recentEntries.at(i).categoryId == categoryId) return i;
    }
    return -1;
}

namespace {

// Replaces the -1 of a row without recent use, which would otherwise sort ahead of position 0. It
// must stay larger than any index in recentEntries.
constexpr int kNeverUsed = 999999;

// Drops inactive rows, then sorts by favourite and by position. With A a favourite never used, B
// at position 3, C at position 0 and D inactive, the result is A, C, B.
template <class T, class Recent>
QList<T> favouritesThenRecent(const QList<T>& rows, const QStringList& favourites, Recent recent) {
    const QSet<QString> favourite(favourites.begin(), favourites.end());
    struct Ranked {
        T row;
        bool favourite;
        int position;
    };
    QList<Ranked> ranked;
    for (const T& row : rows) {
        if (!row.active) continue;
        const int position = recent(row.id);
        ranked.append({row, favourite.contains(row.id), position < 0 ? kNeverUsed : position});
    }
    // The sort has to be stable: rows of equal rank, such as two that were never used, keep the
    // order of the input list.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.favourite != b.favourite) return a.favourite;
        return a.position < b.position;
    });
    QList<T> result;
    for (const Ranked& r : ranked) result.append(r.row);
    return result;
}

}  // namespace

QList<Owner> EntrySheetModel::orderedOwners() const {
    return favouritesThenRecent(data_.owners, DisplayPreferences::favorites(data_.favoriteOwnerIds),
                                [this](const QString& id) { return recentOwner(id); });
}

QList<Category> EntrySheetModel::orderedCategories() const {
    return favouritesThenRecent(data_.categories, DisplayPreferences::favorites(data_.favoriteCategoryIds),
                                [this](const QString& id) { return recentCategory(id); });
}

QStringList EntrySheetModel::savedTagList() const {
    QStringList tags = DisplayPreferences::savedTags(data_.savedTags);
    // Compares by character code, so capital Latin letters come before small ones.
    std::sort(tags.begin(), tags.end());
    return tags;
}

// ---- defaults -------------------------------------------------------------

std::optional<QString> EntrySheetModel::shownWallet() const {
    if (isActiveWallet(walletId_)) return walletId_;
    // Stopping here keeps the default from silently replacing a wallet that was set on purpose;
    // the picker then has no wallet to show.
    if (walletId_) return std::nullopt;  // a preset or stored wallet that is no longer active
    // The default from the settings is used only while it is active; otherwise the first active
    // wallet in list order stands in.
    if (isActiveWallet(data_.defaultWallet)) return data_.defaultWallet;
    for (const Wallet& wallet : data_.wallets) {
        if (wallet.active) return wallet.id;
    }
    return std::nullopt;
}

// With active wallets A and B, source A gives B and source B gives A. With A alone, source A gives
// A again, so the result can equal the source; with no wallets and no source it is none.
std::optional<QString> EntrySheetModel::defaultDestination(const QList<Wallet>& activeWallets,
                                                           const std::optional<QString>& source) {
    for (const Wallet& wallet : activeWallets) {
        if (!source || wallet.id != *source) return wallet.id;
    }
    return source;
}

// Runs after construction, new data and each accepted choice. Repeating it changes nothing already
// set, since both steps fill only empty fields.
void EntrySheetModel::applyDefaults() {
    // The default category is for new expenses only. categoryTouched_ tells a category the user
    // cleared from one never chosen, so a cleared one does not come back.
    if (!categoryId_ && !categoryTouched_ && !arguments_.entry && kind_ == EntryKind::expense &&
        isActiveCategory(data_.defaultExpenseCategory)) {
        categoryId_ = data_.defaultExpenseCategory;
    }
    // Because this also follows a choice in the wallet picker, choosing none there brings back the
    // default or first active wallet.
    if (!walletId_) walletId_ = shownWallet();
}

// ---- handlers -------------------------------------------------------------

void EntrySheetModel::setAmountText(const QString& text) {
    amount_ = text;
    fieldErrors_.remove(amountField);
}

void EntrySheetModel::clearErrorsAndLoan() {
    fieldErrors_.clear();
    loanId_.reset();
}

// Each case updates its fields and removes the errors the change may have settled. A value that
// cannot be read returns early and so skips the defaults at the end.
void EntrySheetModel::choose(EntryPicker picker, const QString& value) {
    switch (picker) {
        case EntryPicker::type:
            fieldErrors_.clear();
            // "debt" is an item of the type picker but not an entry kind. It starts as borrowing,
            // which brings money in and is therefore income; the debt action picker can then
            // change the role.
            if (value == QStringLiteral("debt")) {
                role_ = FinancialRole::borrow;
                kind_ = EntryKind::income;
                categoryId_.reset();
            } else {
                try {
                    kind_ = fromString<EntryKind>(value);
                } catch (...) {
                    return;  // not one of the picker's items
                }
                role_ = FinancialRole::standard;
            }
            loanId_.reset();
            // Until the user picks a destination person, it follows the source person, so a new
            // transfer starts with the same person on both sides.
            if (kind_ == EntryKind::transfer && !destinationOwnerTouched_) destinationOwnerId_ = ownerId_;
            break;
        case EntryPicker::debtAction: {
            const std::optional<FinancialRole> role = roleNamed(value);
            // The role is checked before anything is cleared, so a refused value leaves role, loan
            // and errors as they were.
            if (!role || !isLoanRole(*role)) return;
            clearErrorsAndLoan();
            role_ = *role;
            // The kind follows the direction of the money: borrowing or being repaid is income,
            // lending or repaying is expense.
            kind_ = (role_ == FinancialRole::borrow || role_ == FinancialRole::lendRepayment) ? EntryKind::income
                                                                                              : EntryKind::expense;
            break;
        }
        case EntryPicker::operationType: {
            const std::optional<FinancialRole> role =
                value.isEmpty() ? std::optional(FinancialRole::standard) : roleNamed(value);
            if (!role) return;
            clearErrorsAndLoan();
            role_ = *role;
            if (isExternalTransfer(role_)) {
                ownerId_.reset();
                categoryId_.reset();
                destinationWalletId_.reset();
            }
            switch (role_) {
                case FinancialRole::transferIn:
                case FinancialRole::borrow:
                case FinancialRole::lendRepayment: kind_ = EntryKind::income; break;
                case FinancialRole::transferOut:
                case FinancialRole::lend:
                case FinancialRole::borrowRepayment: kind_ = EntryKind::expense; break;
                // The standard role says nothing about direction, so the kind stays: going back
                // from transferOut leaves an expense.
                case FinancialRole::standard: break;
            }
            break;
        }
        case EntryPicker::owner: {
            const std::optional<QString> owner = noneIfEmpty(value);
            // A loan belongs to one person, so another owner drops it, while choosing the same
            // owner again keeps it.
            if (owner != ownerId_) loanId_.reset();
            ownerId_ = owner;
            fieldErrors_.remove(ownerField);
            fieldErrors_.remove(loanField);
            break;
        }
        case EntryPicker::loan:
            loanId_ = noneIfEmpty(value);
            fieldErrors_.remove(loanField);
            break;
        case EntryPicker::wallet:
            walletId_ = noneIfEmpty(value);
            fieldErrors_.remove(walletField);
            break;
        case EntryPicker::category:
            // Set even when the choice is empty, so that applyDefaults() respects a cleared
            // category.
            categoryTouched_ = true;
            categoryId_ = noneIfEmpty(value);
            fieldErrors_.remove(categoryField);
            break;
        case EntryPicker::fromWallet:
            // Shares walletId_ with the plain wallet picker, so the source carries over when the
            // type changes. The destination error goes too, as it may depend on both sides.
            walletId_ = noneIfEmpty(value);
            fieldErrors_.remove(walletField);
            fieldErrors_.remove(destinationField);
            break;
        case EntryPicker::toWallet:
            destinationWalletId_ = noneIfEmpty(value);
            fieldErrors_.remove(destinationField);
            break;
        case EntryPicker::fromPerson:
            ownerId_ = noneIfEmpty(value);
            // Choosing person 1 and then person 2 moves the destination along from 1 to 2, until a
            // choice in toPerson sets the flag and ends the link.
            if (!destinationOwnerTouched_) destinationOwnerId_ = ownerId_;
            fieldErrors_.remove(destinationField);
            break;
        case EntryPicker::toPerson:
            destinationOwnerId_ = noneIfEmpty(value);
            destinationOwnerTouched_ = true;
            fieldErrors_.remove(destinationField);
            break;
        // A saved tag is added to the text already typed and does not replace it.
        case EntryPicker::savedTags: tags_ = withTag(tags_, value); break;
    }
    applyDefaults();
}

void EntrySheetModel::toggleDetails() { detailsOpen_ = !detailsOpen_; }

// Selects the new record by id, even if data_ does not list it yet. Until setData() brings it in,
// the active checks answer false for it, but applyDefaults() leaves the id alone because it is
// set.
void EntrySheetModel::created(EntrySheetEntityKind creation, const QString& id) {
    switch (creation) {
        case EntrySheetEntityKind::person:
            ownerId_ = id;
            // The loan chosen before belonged to the previous person and cannot stand for the new
            // one.
            loanId_.reset();
            fieldErrors_.remove(ownerField);
            break;
        case EntrySheetEntityKind::wallet:
            walletId_ = id;
            fieldErrors_.remove(walletField);
            break;
        case EntrySheetEntityKind::category: categoryId_ = id; break;
    }
}

// "food, ,trip,food" with the tag "home" becomes "food, trip, home". The comparison is
// case-sensitive, so "Food" and "food" both stay; an empty text gives just the tag.
QString EntrySheetModel::withTag(const QString& tags, const QString& tag) {
    QStringList parts;
    for (const QString& part : tags.split(QLatin1Char(','))) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty() && !parts.contains(trimmed)) parts.append(trimmed);
    }
    if (!parts.contains(tag)) parts.append(tag);
    return parts.join(QStringLiteral(", "));
}

}  // namespace fenmor
