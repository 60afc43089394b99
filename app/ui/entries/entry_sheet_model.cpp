#include "ui/entries/entry_sheet_model.h"

#include <QSet>
#include <algorithm>

#include "core/display_text.h"
#include "core/errors.h"
#include "core/money.h"
#include "core/worker.h"
#include "frame_services/preferences/display_preferences.h"
#include "repositories/finance_repository.h"
#include "repositories/ui_ledger.h"
#include "ui/widgets/finance_labels.h"
#include "ui/widgets/localized_ui_error.h"

namespace fenmor {

namespace {

// Between a parent category and its child. The chevron points along the
// reading direction; the text engine does not mirror it in Arabic.
QString categoryPathStep(const AppLocalizations& texts) {
    return texts.direction() == Qt::RightToLeft ? QStringLiteral(" \u2039 ") : QStringLiteral(" \u203A ");
}

// An id as the keys write it: the word null when there is none.
QString keyPart(const std::optional<QString>& id) { return id ? *id : QStringLiteral("null"); }

bool isLoanRole(FinancialRole role) {
    return role == FinancialRole::borrow || role == FinancialRole::lend || role == FinancialRole::borrowRepayment ||
           role == FinancialRole::lendRepayment;
}

bool isRepayment(FinancialRole role) {
    return role == FinancialRole::borrowRepayment || role == FinancialRole::lendRepayment;
}

bool isExternalTransfer(FinancialRole role) {
    return role == FinancialRole::transferIn || role == FinancialRole::transferOut;
}

std::optional<QString> noneIfEmpty(const QString& value) {
    if (value.isEmpty()) return std::nullopt;
    return value;
}

// Text stands for a role in the pickers by the role's stored name.
std::optional<FinancialRole> roleNamed(const QString& name) {
    try {
        return fromString<FinancialRole>(name);
    } catch (...) {
        return std::nullopt;
    }
}

class RepositoryBackend final : public EntrySheetBackend {
public:
    explicit RepositoryBackend(UiLedger repository) : repository_(repository) {}
    QList<LoanRecord> loans(const QString& personId) override { return repository_->loans(personId); }
    QList<OwnerFinancialPosition> ownerFinancialPositions() override { return repository_->ownerFinancialPositions(); }
    // The sheet saves through saveEntryQueued: nothing commits on the UI
    // connection, so there is no save here at once.
    QString saveEntry(const EntryDraft&, const std::optional<QString>&) override {
        throw StateError(QStringLiteral("Entries are saved on the ledger writer"));
    }
    QFuture<QString> saveEntryQueued(const EntryDraft& draft, const std::optional<QString>& id) override {
        return repository_.write([draft, id](FinanceRepository& ledger) {
            return ledger.saveEntry(draft, FinanceRepository::SaveEntryOptions{.id = id});
        });
    }

private:
    UiLedger repository_;
};

}  // namespace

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

EntrySheetModel::EntrySheetModel(EntrySheetArguments arguments, EntrySheetBackend& backend, const Clock& clock)
    : arguments_(std::move(arguments)), backend_(backend), clock_(clock), kind_(arguments_.kind) {
    const std::optional<FinanceEntry>& entry = arguments_.entry;
    role_ = entry ? entry->financialRole : arguments_.initialFinancialRole.value_or(FinancialRole::standard);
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
    destinationOwnerTouched_ = entry.has_value();
    detailsOpen_ = entry.has_value() || arguments_.initialFinancialRole.has_value();
    if (entry && mode() == EntrySheetMode::edit) dueAt_ = savedDueDate(*entry);
    applyDefaults();
}

// The due date is kept on the loan the entry opened, not on the entry. When
// the loan cannot be read the button offers a date as for a new loan, and a
// save that sends none keeps the stored one.
std::optional<UtcTime> EntrySheetModel::savedDueDate(const FinanceEntry& entry) const {
    const bool opensALoan = entry.financialRole == FinancialRole::borrow || entry.financialRole == FinancialRole::lend;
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
    data_ = std::move(data);
    applyDefaults();
}

EntrySheetMode EntrySheetModel::mode() const {
    if (!arguments_.entry) return EntrySheetMode::create;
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

constexpr int kNeverUsed = 999999;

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
    std::sort(tags.begin(), tags.end());
    return tags;
}

// ---- defaults -------------------------------------------------------------

std::optional<QString> EntrySheetModel::shownWallet() const {
    if (isActiveWallet(walletId_)) return walletId_;
    if (walletId_) return std::nullopt;  // a preset or stored wallet that is no longer active
    if (isActiveWallet(data_.defaultWallet)) return data_.defaultWallet;
    for (const Wallet& wallet : data_.wallets) {
        if (wallet.active) return wallet.id;
    }
    return std::nullopt;
}

std::optional<QString> EntrySheetModel::defaultDestination(const QList<Wallet>& activeWallets,
                                                           const std::optional<QString>& source) {
    for (const Wallet& wallet : activeWallets) {
        if (!source || wallet.id != *source) return wallet.id;
    }
    return source;
}

void EntrySheetModel::applyDefaults() {
    if (!categoryId_ && !categoryTouched_ && !arguments_.entry && kind_ == EntryKind::expense &&
        isActiveCategory(data_.defaultExpenseCategory)) {
        categoryId_ = data_.defaultExpenseCategory;
    }
    if (!walletId_) walletId_ = shownWallet();
}

// ---- view -----------------------------------------------------------------

QString EntrySheetModel::titleText(const AppLocalizations& texts, FinancialRole role, EntryKind kind) {
    return roleLabel(texts, role).value_or(entryTitle(texts, kind));
}

QString EntrySheetModel::saveLabel(const AppLocalizations& texts, FinancialRole role, EntryKind kind) {
    switch (role) {
        case FinancialRole::borrow: return texts.roleBorrow();
        case FinancialRole::lend: return texts.roleLend();
        case FinancialRole::borrowRepayment: return texts.roleBorrowRepayment();
        case FinancialRole::lendRepayment: return texts.roleLendRepayment();
        default: break;
    }
    switch (kind) {
        case EntryKind::expense: return texts.entrySaveExpense();
        case EntryKind::income: return texts.entrySaveIncome();
        case EntryKind::transfer: return texts.entryTransferMoney();
        default: return texts.save();
    }
}

QString EntrySheetModel::confirmationText(const AppLocalizations& texts, FinancialRole role, EntryKind kind) {
    switch (role) {
        case FinancialRole::borrow: return texts.entryBorrowingRecorded();
        case FinancialRole::lend: return texts.entryLoanRecorded();
        case FinancialRole::borrowRepayment:
        case FinancialRole::lendRepayment: return texts.entryRepaymentRecorded();
        default: break;
    }
    switch (kind) {
        case EntryKind::expense: return texts.entryExpenseSaved();
        case EntryKind::income: return texts.entryIncomeSaved();
        case EntryKind::transfer: return texts.entryTransferSaved();
        default: return texts.savedMessage();
    }
}

std::optional<QString> EntrySheetModel::error(const QString& field) const {
    const auto it = fieldErrors_.constFind(field);
    if (it == fieldErrors_.constEnd()) return std::nullopt;
    return it.value();
}

EntryPickerView EntrySheetModel::picker(QString key, QString label, QString icon, QList<ui::PickerItem> items,
                                        std::optional<QString> selected, std::optional<QString> error) const {
    EntryPickerView view;
    view.key = std::move(key);
    view.label = std::move(label);
    view.iconName = std::move(icon);
    view.items = std::move(items);
    view.selected = std::move(selected);
    view.selectedLabel = QStringLiteral(" ");
    if (view.selected) {
        for (const ui::PickerItem& item : view.items) {
            if (item.value == *view.selected) {
                view.selectedLabel = item.label;
                break;
            }
        }
    }
    view.error = std::move(error);
    return view;
}

QString EntrySheetModel::walletLabel(const AppLocalizations& texts, const Wallet& wallet) const {
    return localizedWalletName(texts, wallet);
}

EntryPickerView EntrySheetModel::transferPersonPicker(const QString& label, const std::optional<QString>& selected,
                                                      const AppLocalizations& texts) const {
    QList<ui::PickerItem> items{{QString(), texts.personalFunds()}};
    for (const Owner& owner : orderedOwners()) {
        if (owner.kind == OwnerKind::person || (selected && owner.id == *selected)) {
            items.append({owner.id, owner.name});
        }
    }
    const int activeOwners =
        int(std::count_if(data_.owners.begin(), data_.owners.end(), [](const Owner& o) { return o.active; }));
    return picker(QStringLiteral("transfer-person-%1-%2-%3").arg(label, keyPart(selected)).arg(activeOwners), label,
                  QStringLiteral("person"), items, selected.value_or(QString()));
}

EntrySheetView EntrySheetModel::view(const AppLocalizations& texts) const {
    EntrySheetView view;
    view.title = titleText(texts, role_, kind_);
    view.currency = currencyFrom(data_.currency);
    view.amountError = error(amountField);
    view.focusAmount = mode() == EntrySheetMode::create;
    view.saving = saving_ && savingShown_;
    view.saveLabel = view.saving ? texts.entrySaving() : saveLabel(texts, role_, kind_);
    view.detailsOpen = detailsOpen_;
    viewTypePickers(view, texts);
    viewOwner(view, texts);
    viewLoan(view, texts);
    viewWallets(view, texts);
    viewCategory(view, texts);
    viewDetails(view, texts);
    return view;
}

// The type and debt-action pickers: new entries only, while the role is
// standard or a debt role.
void EntrySheetModel::viewTypePickers(EntrySheetView& view, const AppLocalizations& texts) const {
    const bool creating = mode() == EntrySheetMode::create;
    const QString kindName = toString(kind_);
    const QString roleName = toString(role_);
    if (creating && (role_ == FinancialRole::standard || debtMode())) {
        view.type =
            picker(QStringLiteral("entry-kind-") + kindName, texts.entryTypePicker(), QStringLiteral("swap_horiz"),
                   {{QStringLiteral("expense"), texts.expense()},
                    {QStringLiteral("income"), texts.income()},
                    {QStringLiteral("transfer"), texts.transfer()},
                    {QStringLiteral("debt"), texts.debt()}},
                   debtMode() ? QStringLiteral("debt") : kindName);
        if (debtMode()) {
            view.debtAction = picker(QStringLiteral("debt-subtype-") + roleName, texts.entryDebtActionPicker(),
                                     QStringLiteral("handshake"),
                                     {{toString(FinancialRole::borrow), texts.entryDebtBorrow()},
                                      {toString(FinancialRole::lend), texts.entryDebtLend()},
                                      {toString(FinancialRole::borrowRepayment), texts.roleBorrowRepayment()},
                                      {toString(FinancialRole::lendRepayment), texts.roleLendRepayment()}},
                                     roleName);
        }
    }
}

// The person.
void EntrySheetModel::viewOwner(EntrySheetView& view, const AppLocalizations& texts) const {
    const int activeOwners =
        int(std::count_if(data_.owners.begin(), data_.owners.end(), [](const Owner& o) { return o.active; }));
    if (kind_ != EntryKind::transfer && !isExternalTransfer(role_)) {
        QString label = texts.entryMoneyBelongsTo();
        if (role_ == FinancialRole::borrow || role_ == FinancialRole::borrowRepayment) label = texts.entryFromPerson();
        if (role_ == FinancialRole::lend || role_ == FinancialRole::lendRepayment) label = texts.entryToPerson();
        QList<ui::PickerItem> items{{QString(), texts.personalFunds()}};
        for (const Owner& owner : orderedOwners()) {
            if (role_ == FinancialRole::standard || owner.kind == OwnerKind::person)
                items.append({owner.id, owner.name});
        }
        view.owner =
            picker(QStringLiteral("entry-owner-%1-%2").arg(keyPart(ownerId_)).arg(activeOwners), label,
                   QStringLiteral("person"), items, isActiveOwner(ownerId_) ? *ownerId_ : QString(), error(ownerField));
        view.owner->actionKey = QStringLiteral("entry-create-person");
        view.owner->actionTooltip = texts.entryAddPerson();
    }
}

// The loan of a repayment, asked afresh on every build; while there is no
// answer (a failed query) a thin bar holds its place.
void EntrySheetModel::viewLoan(EntrySheetView& view, const AppLocalizations& texts) const {
    const QString roleName = toString(role_);
    if (isRepayment(role_) && ownerId_) {
        view.loanShown = true;
        try {
            const FinancialRole direction =
                role_ == FinancialRole::borrowRepayment ? FinancialRole::borrow : FinancialRole::lend;
            QList<ui::PickerItem> items{{QString(), texts.entrySelectLoan()}};
            for (const LoanRecord& loan : backend_.loans(*ownerId_)) {
                if (loan.direction != direction) continue;
                if (loan.outstanding <= 0 && loan.id != loanId_) continue;
                const QString title = loan.title.isEmpty() ? texts.debt() : loan.title;
                items.append(
                    {loan.id, title + QStringLiteral(" · ") + DisplayText::amount(loan.outstanding, view.currency)});
            }
            const bool listed = loanId_ && std::any_of(items.begin(), items.end(),
                                                       [&](const ui::PickerItem& i) { return i.value == *loanId_; });
            view.loan = picker(QStringLiteral("entry-loan-%1-%2-%3").arg(*ownerId_, roleName, keyPart(loanId_)),
                               texts.entrySelectLoan(), QStringLiteral("handshake"), items,
                               listed ? *loanId_ : QString(), error(loanField));
        } catch (...) {
            view.loan.reset();
        }
    }
}

// The wallet, or the two sides of a transfer.
void EntrySheetModel::viewWallets(EntrySheetView& view, const AppLocalizations& texts) const {
    const QString kindName = toString(kind_);
    const QList<Wallet> wallets = activeWallets();
    const std::optional<QString> shown = shownWallet();
    QList<ui::PickerItem> walletItems;
    for (const Wallet& wallet : wallets) walletItems.append({wallet.id, walletLabel(texts, wallet)});
    if (kind_ != EntryKind::transfer) {
        QString label = texts.wallet();
        if (role_ == FinancialRole::borrow || role_ == FinancialRole::lendRepayment) {
            label = texts.entryReceivedIntoWallet();
        }
        if (role_ == FinancialRole::lend || role_ == FinancialRole::borrowRepayment)
            label = texts.entryPaidFromWallet();
        view.wallet = picker(QStringLiteral("entry-wallet-%1-%2").arg(kindName, keyPart(shown)), label,
                             QStringLiteral("account_balance_wallet"), walletItems, shown.value_or(QString()),
                             error(walletField));
        view.wallet->actionKey = QStringLiteral("entry-create-wallet");
        view.wallet->actionTooltip = texts.entryAddWallet();
    } else {
        EntrySheetView::Transfer transfer;
        transfer.fromWallet = picker(QStringLiteral("entry-wallet-transfer-") + keyPart(shown), texts.entryFromWallet(),
                                     QStringLiteral("account_balance_wallet"), walletItems, shown.value_or(QString()),
                                     error(walletField));
        transfer.fromWallet.actionKey = QStringLiteral("entry-create-wallet");
        transfer.fromWallet.actionTooltip = texts.entryAddWallet();
        transfer.fromPerson = transferPersonPicker(texts.entryFromPersonOptional(), ownerId_, texts);
        const std::optional<QString> destination =
            isActiveWallet(destinationWalletId_) ? destinationWalletId_ : defaultDestination(wallets, shown);
        transfer.toWallet =
            picker(QStringLiteral("entry-destination-%1-%2").arg(keyPart(destinationWalletId_), keyPart(shown)),
                   texts.entryToWallet(), QStringLiteral("account_balance_wallet"), walletItems,
                   destination.value_or(QString()), error(destinationField));
        transfer.toPerson = transferPersonPicker(texts.entryToPersonOptional(), destinationOwnerId_, texts);
        view.transfer = std::move(transfer);
    }
}

// The category: expenses and incomes of the standard role.
void EntrySheetModel::viewCategory(EntrySheetView& view, const AppLocalizations& texts) const {
    const int activeCategories = int(
        std::count_if(data_.categories.begin(), data_.categories.end(), [](const Category& c) { return c.active; }));
    if ((kind_ == EntryKind::expense || kind_ == EntryKind::income) && role_ == FinancialRole::standard) {
        QHash<QString, QString> activeNames;
        for (const Category& category : data_.categories) {
            if (category.active) activeNames.insert(category.id, localizedCategoryName(texts, category));
        }
        QList<ui::PickerItem> items{{QString(), texts.entryNoCategory()}};
        for (const Category& category : orderedCategories()) {
            const QString own = localizedCategoryName(texts, category);
            QString label = own;
            if (category.parentId) label = activeNames.value(*category.parentId, own) + categoryPathStep(texts) + own;
            items.append({category.id, label});
        }
        view.category = picker(QStringLiteral("entry-category-%1-%2").arg(keyPart(categoryId_)).arg(activeCategories),
                               texts.category(), QStringLiteral("category"), items,
                               isActiveCategory(categoryId_) ? *categoryId_ : QString(), error(categoryField));
        view.category->actionKey = QStringLiteral("entry-create-category");
        view.category->actionTooltip = texts.entryAddCategory();
    }
}

// The details section.
void EntrySheetModel::viewDetails(EntrySheetView& view, const AppLocalizations& texts) const {
    const bool creating = mode() == EntrySheetMode::create;
    const QString roleName = toString(role_);
    if (creating) {
        QList<ui::PickerItem> roles{
            {toString(FinancialRole::standard), texts.entryOperationStandard()},
            {toString(FinancialRole::transferIn), texts.roleTransferIn()},
            {toString(FinancialRole::transferOut), texts.roleTransferOut()},
            {toString(FinancialRole::borrow), texts.roleBorrow()},
            {toString(FinancialRole::borrowRepayment), texts.roleBorrowRepayment()},
            {toString(FinancialRole::lend), texts.roleLend()},
            {toString(FinancialRole::lendRepayment), texts.roleLendRepayment()},
        };
        view.operationType = picker(QStringLiteral("entry-role-") + roleName, texts.entryOperationTypePicker(),
                                    QStringLiteral("tune"), roles, roleName);
    }
    if (role_ == FinancialRole::borrow || role_ == FinancialRole::lend) {
        if (dueAt_) {
            view.dueDateText = texts.entryDueDateValue(DisplayText::date(*dueAt_));
        } else {
            view.dueDateText = texts.entryDueDate();
        }
    }
    const QStringList saved = savedTagList();
    if (!saved.isEmpty()) {
        QList<ui::PickerItem> items;
        for (const QString& tag : saved) items.append({tag, tag});
        view.savedTags =
            picker(QStringLiteral("entry-saved-tags"), texts.entryTags(), QStringLiteral("sell"), items, std::nullopt);
    }
    view.attachmentTitle = texts.entryAttachment();
    view.attachmentSet = attachmentPath_.has_value();
    if (attachmentPath_) {
        QString name = *attachmentPath_;
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        view.attachmentSubtitle = name.section(QLatin1Char('/'), -1);
    } else {
        view.attachmentSubtitle = texts.entryChooseFile();
    }
    view.dateText = DisplayText::date(occurredAt_.value_or(clock_.now()), true);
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

void EntrySheetModel::choose(EntryPicker picker, const QString& value) {
    switch (picker) {
        case EntryPicker::type:
            fieldErrors_.clear();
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
            if (kind_ == EntryKind::transfer && !destinationOwnerTouched_) destinationOwnerId_ = ownerId_;
            break;
        case EntryPicker::debtAction: {
            const std::optional<FinancialRole> role = roleNamed(value);
            if (!role || !isLoanRole(*role)) return;
            clearErrorsAndLoan();
            role_ = *role;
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
                case FinancialRole::standard: break;
            }
            break;
        }
        case EntryPicker::owner: {
            const std::optional<QString> owner = noneIfEmpty(value);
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
            categoryTouched_ = true;
            categoryId_ = noneIfEmpty(value);
            fieldErrors_.remove(categoryField);
            break;
        case EntryPicker::fromWallet:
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
            if (!destinationOwnerTouched_) destinationOwnerId_ = ownerId_;
            fieldErrors_.remove(destinationField);
            break;
        case EntryPicker::toPerson:
            destinationOwnerId_ = noneIfEmpty(value);
            destinationOwnerTouched_ = true;
            fieldErrors_.remove(destinationField);
            break;
        case EntryPicker::savedTags: tags_ = withTag(tags_, value); break;
    }
    applyDefaults();
}

void EntrySheetModel::toggleDetails() { detailsOpen_ = !detailsOpen_; }

void EntrySheetModel::created(EntrySheetEntityKind creation, const QString& id) {
    switch (creation) {
        case EntrySheetEntityKind::person:
            ownerId_ = id;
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

QString EntrySheetModel::withTag(const QString& tags, const QString& tag) {
    QStringList parts;
    for (const QString& part : tags.split(QLatin1Char(','))) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty() && !parts.contains(trimmed)) parts.append(trimmed);
    }
    if (!parts.contains(tag)) parts.append(tag);
    return parts.join(QStringLiteral(", "));
}

// ---- save -----------------------------------------------------------------

std::optional<QString> EntrySheetModel::destinationForSave() const {
    if (kind_ != EntryKind::transfer) return std::nullopt;
    if (destinationWalletId_) return destinationWalletId_;
    return defaultDestination(activeWallets(), walletId_);
}

std::optional<QString> EntrySheetModel::editedId() const {
    if (mode() == EntrySheetMode::edit) return arguments_.entry->id;
    return std::nullopt;
}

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
    if (saving_) {
        outcome.status = EntrySaveOutcome::Status::busy;
        return outcome;
    }
    const auto refuse = [&](const QString& field, const QString& message) {
        fieldErrors_.insert(field, message);
        outcome.status = EntrySaveOutcome::Status::invalid;
        outcome.banner = message;
        return outcome;
    };

    // 1. The amount must read as more than zero.
    qint64 amount = 0;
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
        qint64 outstanding = 0;
        for (const OwnerFinancialPosition& position : positions) {
            if (position.owner.id != *ownerId_) continue;
            outstanding = role_ == FinancialRole::borrowRepayment ? position.borrowed : position.lent;
            break;
        }
        if (mode() == EntrySheetMode::edit && arguments_.entry->financialRole == role_) {
            outstanding += arguments_.entry->amount;
        }
        if (amount > outstanding) return refuse(amountField, texts.errorRepaymentExceedsOutstanding());
    }

    // 7-9. Write.
    saving_ = true;
    savingShown_ = false;
    outcome.draft = draft();
    outcome.written = backend_.saveEntryQueued(*outcome.draft, editedId());
    if (!outcome.written.isFinished()) {
        outcome.status = EntrySaveOutcome::Status::pending;
        return outcome;
    }
    EntrySaveOutcome finished = finishSave(texts, outcome.written, stillShown);
    finished.draft = std::move(outcome.draft);
    return finished;
}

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
