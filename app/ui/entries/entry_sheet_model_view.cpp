// The entry sheet model's view: everything the widget shows, recomputed
// from the state after every change, top to bottom.
#include <QHash>
#include <algorithm>

#include "core/display_text.h"
#include "core/setting_keys.h"
#include "ui/entries/entry_sheet_model.h"
#include "ui/entries/entry_sheet_roles.h"
#include "ui/widgets/finance_labels.h"

namespace fenmor {

namespace {

// Between a parent category and its child. The chevron points along the
// reading direction; the text engine does not mirror it in Arabic.
QString categoryPathStep(const AppLocalizations& texts) {
    return texts.direction() == Qt::RightToLeft ? QStringLiteral(" \u2039 ") : QStringLiteral(" \u203A ");
}

// An id as the keys write it: the word null when there is none.
QString keyPart(const std::optional<QString>& id) { return id ? *id : QStringLiteral("null"); }

}  // namespace

// A role with a label of its own names the sheet; for the others roleLabel() gives null and the
// entry kind supplies the title.
QString EntrySheetModel::titleText(const AppLocalizations& texts, FinancialRole role, EntryKind kind) {
    return roleLabel(texts, role).value_or(entryTitle(texts, kind));
}

// The four debt roles decide the label before the kind is looked at, so a borrowing is not
// labelled as a plain income or expense. Other roles, including transferIn and transferOut, fall
// through to the kind.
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

// Follows the same precedence as saveLabel(), debt role first and then kind, but both repayment
// directions share one text.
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

// Null means that the field carries no error. The messages are put there by save() and
// showFailure() under the same field names.
std::optional<QString> EntrySheetModel::error(const QString& field) const {
    const auto it = fieldErrors_.constFind(field);
    if (it == fieldErrors_.constEnd()) return std::nullopt;
    return it.value();
}

// Assembles the common part of a picker. The caller chooses the key, and most callers build the
// current selection into it, so the key changes when the selection does.
EntryPickerView EntrySheetModel::picker(QString key, QString label, QString icon, QList<ui::PickerItem> items,
                                        std::optional<QString> selected, std::optional<QString> error) const {
    EntryPickerView view;
    view.key = std::move(key);
    view.label = std::move(label);
    view.iconName = std::move(icon);
    view.items = std::move(items);
    view.selected = std::move(selected);
    // The single space remains when nothing is selected or the selected id is not among the items.
    // An empty id is still a selection: it matches a leading item with an empty value, such as
    // personal funds, and takes that item's label.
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

// Serves both sides of a transfer. A null selection is turned into the empty id, which selects the
// personal funds item at the top.
EntryPickerView EntrySheetModel::transferPersonPicker(const QString& label, const std::optional<QString>& selected,
                                                      const AppLocalizations& texts) const {
    QList<ui::PickerItem> items{{QString(), texts.personalFunds()}};
    for (const Owner& owner : orderedOwners()) {
        // Transfers offer persons, but an owner of another kind stays listed while selected;
        // without that the picker would find no label for it.
        if (owner.kind == OwnerKind::person || (selected && owner.id == *selected)) {
            items.append({owner.id, owner.name});
        }
    }
    const int activeOwners =
        int(std::count_if(data_.owners.begin(), data_.owners.end(), [](const Owner& o) { return o.active; }));
    // The label is part of the key because a transfer shows two of these pickers. With no person
    // on either side and 3 active owners, both keys end in "-null-3" and differ by their labels
    // alone.
    return picker(QStringLiteral("transfer-person-%1-%2-%3").arg(label, keyPart(selected)).arg(activeOwners), label,
                  QStringLiteral("person"), items, selected.value_or(QString()));
}

EntrySheetView EntrySheetModel::view(const AppLocalizations& texts) const {
    EntrySheetView view;
    view.title = titleText(texts, role_, kind_);
    // Has to be set before viewLoan() runs, which formats the outstanding amounts with
    // view.currency.
    view.currency = currencyFrom(data_.currency);
    view.amountError = error(amountField);
    view.focusAmount = mode() == EntrySheetMode::create;
    // Both flags are needed. save() sets saving_ but clears savingShown_, so a write that has just
    // begun already blocks a second save while the button keeps its normal label.
    view.saving = saving_ && savingShown_;
    view.saveLabel = view.saving ? texts.entrySaving() : saveLabel(texts, role_, kind_);
    view.detailsOpen = detailsOpen_;
    // Each of these helpers fills its own part of the view and leaves it unset when it does not
    // apply to the current kind, role or mode.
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
    // Debt is offered as a type beside the three kinds, though it is expressed by the role. In
    // debt mode the picker therefore selects "debt" instead of the name of kind_, and a second
    // picker tells the four debt roles apart.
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
    // A transfer has a person picker on each side, built in viewWallets(), and external transfers
    // have no person at all.
    if (kind_ != EntryKind::transfer && !isExternalTransfer(role_)) {
        QString label = texts.entryMoneyBelongsTo();
        if (role_ == FinancialRole::borrow || role_ == FinancialRole::borrowRepayment) label = texts.entryFromPerson();
        if (role_ == FinancialRole::lend || role_ == FinancialRole::lendRepayment) label = texts.entryToPerson();
        // The empty id stands for no person. It is listed for the loan roles too, where save()
        // then refuses a null ownerId_ with a message at this field.
        QList<ui::PickerItem> items{{QString(), texts.personalFunds()}};
        for (const Owner& owner : orderedOwners()) {
            // The standard role may be booked to any listed owner, while the other roles that
            // reach this point need a person.
            if (role_ == FinancialRole::standard || owner.kind == OwnerKind::person)
                items.append({owner.id, owner.name});
        }
        // An owner who is no longer active is shown as personal funds, because the empty id is
        // passed instead. The key still holds the stored id, so this state and a true null owner
        // have different keys.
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
        // Set before the query, so that a failure leaves loanShown true with no loan picker, which
        // is the state the placeholder bar stands for.
        view.loanShown = true;
        try {
            // A repayment is matched to loans of the opposite step: borrowRepayment settles what
            // was borrowed, lendRepayment what was lent.
            const FinancialRole direction =
                role_ == FinancialRole::borrowRepayment ? FinancialRole::borrow : FinancialRole::lend;
            QList<ui::PickerItem> items{{QString(), texts.entrySelectLoan()}};
            for (const LoanRecord& loan : backend_.loans(*ownerId_)) {
                if (loan.direction != direction) continue;
                // Settled loans are left out except for the chosen one. Editing the repayment that
                // brought a loan to 0 would otherwise lose its selection.
                if (loan.outstanding <= 0 && loan.id != loanId_) continue;
                const QString title = loan.title.isEmpty() ? texts.debt() : loan.title;
                items.append(
                    {loan.id, title + QStringLiteral(" · ") + DisplayText::amount(loan.outstanding, view.currency)});
            }
            // The stored loan may belong to another person or direction and then be absent from
            // the items. In that case the picker falls back to the empty "select a loan" item
            // instead of an id it cannot label.
            const bool listed = loanId_ && std::any_of(items.begin(), items.end(),
                                                       [&](const ui::PickerItem& i) { return i.value == *loanId_; });
            view.loan = picker(QStringLiteral("entry-loan-%1-%2-%3").arg(*ownerId_, roleName, keyPart(loanId_)),
                               texts.entrySelectLoan(), QStringLiteral("handshake"), items,
                               listed ? *loanId_ : QString(), error(loanField));
        } catch (...) {
            // Errors from the backend end here, so a failed loan query does not stop the rest of
            // the view from being built.
            view.loan.reset();
        }
    }
}

// The wallet, or the two sides of a transfer.
void EntrySheetModel::viewWallets(EntrySheetView& view, const AppLocalizations& texts) const {
    const QString kindName = toString(kind_);
    const QList<Wallet> wallets = activeWallets();
    // The wallet to display comes from shownWallet() rather than straight from walletId_, and the
    // same value feeds the keys and the default destination below.
    const std::optional<QString> shown = shownWallet();
    QList<ui::PickerItem> walletItems;
    for (const Wallet& wallet : wallets) walletItems.append({wallet.id, walletLabel(texts, wallet)});
    if (kind_ != EntryKind::transfer) {
        QString label = texts.wallet();
        // The label follows the money. Borrowing and being repaid bring it into the wallet;
        // lending and repaying a debt, handled next, take it out.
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
        // A chosen destination that is not an active wallet gives way to the default, worked out
        // against the source wallet on display.
        const std::optional<QString> destination =
            isActiveWallet(destinationWalletId_) ? destinationWalletId_ : defaultDestination(wallets, shown);
        // The key uses the stored choice, not the default on display, so it reads "null" until a
        // destination is chosen. The source wallet is included because changing it can change the
        // default.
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
    // Debt roles and external transfers carry no category picker even when their kind is expense
    // or income.
    if ((kind_ == EntryKind::expense || kind_ == EntryKind::income) && role_ == FinancialRole::standard) {
        // Collected first, so that a child can be labelled with its parent's name wherever the
        // parent stands in the ordered list.
        QHash<QString, QString> activeNames;
        for (const Category& category : data_.categories) {
            if (category.active) activeNames.insert(category.id, localizedCategoryName(texts, category));
        }
        QList<ui::PickerItem> items{{QString(), texts.entryNoCategory()}};
        for (const Category& category : orderedCategories()) {
            const QString own = localizedCategoryName(texts, category);
            QString label = own;
            // With an active parent Food, the child Bread reads "Food › Bread". One level is
            // shown, since the parent's own parent is not looked up.
            if (category.parentId) label = activeNames.value(*category.parentId, own) + categoryPathStep(texts) + own;
            items.append({category.id, label});
        }
        // An inactive or missing category selects the empty "no category" item, while the key
        // keeps the stored id.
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
        // Lists the roles with no regard to the current one, so a transferIn or transferOut entry,
        // for which viewTypePickers() shows nothing, can still be switched back here.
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
    // Due dates belong to the entries that open a loan. For other roles, repayments included, the
    // text is left unset.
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
        // No selection is passed, so the label stays the single space: this picker offers tags to
        // take over and has no current value of its own.
        view.savedTags =
            picker(QStringLiteral("entry-saved-tags"), texts.entryTags(), QStringLiteral("sell"), items, std::nullopt);
    }
    view.attachmentTitle = texts.entryAttachment();
    view.attachmentSet = attachmentPath_.has_value();
    if (attachmentPath_) {
        QString name = *attachmentPath_;
        // Backslashes are unified first so that the last section is the bare file name for Windows
        // paths too: "C:\docs\bill.pdf" gives "bill.pdf". A name without separators is kept whole.
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        view.attachmentSubtitle = name.section(QLatin1Char('/'), -1);
    } else {
        view.attachmentSubtitle = texts.entryChooseFile();
    }
    // While no date is chosen, the current time is shown and moves on with each rebuild.
    // occurredAt_ itself stays null, and draft() sends it that way.
    view.dateText = DisplayText::date(occurredAt_.value_or(clock_.now()), true);
}

}  // namespace fenmor
