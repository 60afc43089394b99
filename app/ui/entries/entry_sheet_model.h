#pragma once
// The rules of the entry sheet, without widgets: its mode, the state of every
// field, the defaults taken from the settings, the order and items of every
// picker, which controls show and under which keys, the title and the save
// label, every field handler, and the save with its checks in a fixed order.
// The sheet widget renders view() and forwards the user's input to the
// handlers; tests drive this class directly.

#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/clock.h"
#include "core/utc_time.h"
#include "l10n/app_localizations.h"
#include "records/balance_records.h"
#include "records/enums.h"
#include "records/ledger_records.h"
#include "records/loan_records.h"
#include "ui/entries/entry_sheet.h"
#include "ui/kit/search_picker_sheet.h"

namespace fenmor {

class UiLedger;

// The arguments the sheet was opened with.
struct EntrySheetArguments {
    EntryKind kind = EntryKind::expense;
    std::optional<FinanceEntry> entry{};  // the entry to edit or to copy
    bool duplicate = false;               // with `entry`: save as a new entry
    std::optional<FinancialRole> initialFinancialRole{};
    std::optional<QString> initialOwnerId{};
    std::optional<QString> initialWalletId{};
    std::optional<QString> initialLoanId{};
};

enum class EntrySheetMode { create, edit, duplicate };

// The ledger data and settings the sheet shows, as last read. Lists hold
// inactive rows too; the model offers only the active ones.
struct EntrySheetData {
    QList<Wallet> wallets{};  // in the repository's order
    QList<Owner> owners{};
    QList<Category> categories{};  // depth first, as the repository lists them
    // Live entries, newest first: every one, or only those that are the
    // newest use of some owner or category, which rank them alike.
    QList<FinanceEntry> recentEntries{};
    std::optional<QString> favoriteOwnerIds{};
    std::optional<QString> favoriteCategoryIds{};
    std::optional<QString> savedTags{};
    std::optional<QString> defaultWallet{};
    std::optional<QString> defaultExpenseCategory{};
    std::optional<QString> currency{};
};

// What the sheet asks of the ledger beyond the observed data. Calls are
// synchronous; a failure is an exception. The save is the one exception.
class EntrySheetBackend {
public:
    virtual ~EntrySheetBackend() = default;
    // The person's loans, settled ones included, newest first.
    virtual QList<LoanRecord> loans(const QString& personId) = 0;
    virtual QList<OwnerFinancialPosition> ownerFinancialPositions() = 0;
    // Saves the draft (editing `id` when given); the saved entry's id.
    virtual QString saveEntry(const EntryDraft& draft, const std::optional<QString>& id) = 0;
    // The same save as the sheet makes it: finished when it returns unless
    // the ledger's write lock is held elsewhere, and then finished on this
    // thread once the entry is written (or the save failed). By default the
    // synchronous save.
    virtual QFuture<QString> saveEntryQueued(const EntryDraft& draft, const std::optional<QString>& id);

    // The backend over the finance repository.
    static std::unique_ptr<EntrySheetBackend> over(UiLedger repository);
};

// One picker tile as the sheet shows it.
struct EntryPickerView {
    QString key{};  // the tile's key; it changes with the selection
    QString label{};
    QString iconName{};
    QList<ui::PickerItem> items{};
    std::optional<QString> selected{};  // none: the tile shows no value at all (saved tags)
    QString selectedLabel{};            // the label of the selected item, a blank when none matches
    std::optional<QString> error{};
    QString actionKey{};  // the creation button's key; empty: no button
    QString actionTooltip{};
};

// Which control a picker change comes from.
enum class EntryPicker {
    type,
    debtAction,
    operationType,
    owner,
    loan,
    wallet,
    category,
    fromWallet,
    toWallet,
    fromPerson,
    toPerson,
    savedTags,
};

// Everything the widget shows, recomputed after every change.
struct EntrySheetView {
    QString title{};
    std::optional<EntryPickerView> type{};
    std::optional<EntryPickerView> debtAction{};
    QString amountKey = QStringLiteral("entry-amount");
    QString currency{};
    std::optional<QString> amountError{};
    bool focusAmount = false;  // the amount takes the keyboard focus when the sheet opens
    std::optional<EntryPickerView> owner{};
    bool loanShown = false;  // the loan place is shown: the picker, or a thin bar while it has none
    std::optional<EntryPickerView> loan{};
    std::optional<EntryPickerView> wallet{};
    struct Transfer {
        EntryPickerView fromWallet;
        EntryPickerView fromPerson;
        EntryPickerView toWallet;
        EntryPickerView toPerson;
    };
    std::optional<Transfer> transfer{};
    std::optional<EntryPickerView> category{};
    bool detailsOpen = false;
    std::optional<EntryPickerView> operationType{};
    std::optional<QString> dueDateText{};  // the due-date button's text; none: no button
    std::optional<EntryPickerView> savedTags{};
    QString attachmentTitle{};
    QString attachmentSubtitle{};
    bool attachmentSet = false;  // the clear and share controls show
    QString dateText{};
    QString saveLabel{};
    bool saving = false;
};

// The result of one press of the save button.
struct EntrySaveOutcome {
    enum class Status {
        invalid,    // a check of the sheet refused; nothing was written
        failed,     // the save failed; nothing was written
        saved,      // written; close the sheet with `entryId` and confirm
        abandoned,  // the sheet was closed meanwhile; nothing more to do
        busy,       // a save already runs
        pending,    // written off this thread: finishSave() with `written` once it is done
    };
    Status status = Status::invalid;
    std::optional<QString> entryId{};
    QString confirmation{};             // the floating message after a save
    std::optional<QString> banner{};    // the top error banner to show
    std::optional<EntryDraft> draft{};  // what was sent to the repository
    QFuture<QString> written{};         // pending: the save under way
};

class EntrySheetModel {
public:
    // Field keys of the per-field errors.
    static inline const QString amountField = QStringLiteral("amount");
    static inline const QString walletField = QStringLiteral("wallet");
    static inline const QString ownerField = QStringLiteral("owner");
    static inline const QString destinationField = QStringLiteral("destination");
    static inline const QString categoryField = QStringLiteral("category");
    static inline const QString loanField = QStringLiteral("loan");

    // Takes the initial values once, from the entry or the presets.
    EntrySheetModel(EntrySheetArguments arguments, EntrySheetBackend& backend, const Clock& clock);

    // New data read from the ledger; the defaults apply again.
    void setData(EntrySheetData data);
    const EntrySheetData& data() const { return data_; }

    // ---- state ----------------------------------------------------------

    EntrySheetMode mode() const;
    EntryKind kind() const { return kind_; }
    FinancialRole financialRole() const { return role_; }
    bool debtMode() const;
    const std::optional<QString>& walletId() const { return walletId_; }
    const std::optional<QString>& destinationWalletId() const { return destinationWalletId_; }
    const std::optional<QString>& ownerId() const { return ownerId_; }
    const std::optional<QString>& destinationOwnerId() const { return destinationOwnerId_; }
    const std::optional<QString>& categoryId() const { return categoryId_; }
    const std::optional<QString>& loanId() const { return loanId_; }
    const std::optional<QString>& attachmentPath() const { return attachmentPath_; }
    const std::optional<UtcTime>& occurredAt() const { return occurredAt_; }
    const std::optional<UtcTime>& dueAt() const { return dueAt_; }
    bool detailsOpen() const { return detailsOpen_; }
    bool saving() const { return saving_; }
    bool categoryTouched() const { return categoryTouched_; }
    bool destinationOwnerTouched() const { return destinationOwnerTouched_; }
    const QHash<QString, QString>& fieldErrors() const { return fieldErrors_; }

    const QString& amountText() const { return amount_; }
    const QString& description() const { return description_; }
    const QString& notes() const { return notes_; }
    const QString& location() const { return location_; }
    const QString& tags() const { return tags_; }

    // ---- derived --------------------------------------------------------

    // The wallet the wallet picker shows.
    std::optional<QString> shownWallet() const;
    // The first active wallet other than the source; the source when none.
    static std::optional<QString> defaultDestination(const QList<Wallet>& activeWallets,
                                                     const std::optional<QString>& source);
    // Position of the first recent entry naming the owner (as owner or
    // destination owner), or the category; -1 when none does.
    int recentOwner(const QString& ownerId) const;
    int recentCategory(const QString& categoryId) const;
    QList<Wallet> activeWallets() const;
    // Favourites first, then by recent use.
    QList<Owner> orderedOwners() const;
    QList<Category> orderedCategories() const;
    QStringList savedTagList() const;

    EntrySheetView view(const AppLocalizations& texts) const;

    // ---- handlers -------------------------------------------------------

    void setAmountText(const QString& text);
    void setDescription(const QString& text) { description_ = text; }
    void setNotes(const QString& text) { notes_ = text; }
    void setLocation(const QString& text) { location_ = text; }
    void setTags(const QString& text) { tags_ = text; }
    // A choice in one of the pickers; the empty value means none.
    void choose(EntryPicker picker, const QString& value);
    void toggleDetails();
    void setDueAt(UtcTime day) { dueAt_ = day; }
    void setOccurredAt(UtcTime day) { occurredAt_ = day; }
    void setAttachmentPath(const QString& path) { attachmentPath_ = path; }
    void clearAttachment() { attachmentPath_.reset(); }
    // A record added through the creation buttons.
    void created(EntrySheetEntityKind creation, const QString& id);

    // The saved-tags rewrite: parts trimmed, empty ones and repeats dropped,
    // the tag added unless present, joined with ", ".
    static QString withTag(const QString& tags, const QString& tag);

    // ---- save -----------------------------------------------------------

    // Runs the save. `stillShown` answers whether the sheet is still open
    // after each call into the ledger.
    // A save written off this thread comes back pending: the sheet takes no
    // second save until finishSave(), and shows that it saves once
    // showSaving() says it has taken longer than a moment.
    EntrySaveOutcome save(const AppLocalizations& texts, const std::function<bool()>& stillShown);
    // How long a pending save may take before the sheet shows it saving
    // (the button's "Saving…"): a save that lands sooner closes the sheet
    // without the button flickering.
    static constexpr std::chrono::milliseconds savingShownAfter{150};
    // Called once a pending save has taken savingShownAfter.
    void showSaving() { savingShown_ = saving_; }
    // The end of a pending save once `written` is done: saved or failed, as
    // a save that finished at once.
    EntrySaveOutcome finishSave(const AppLocalizations& texts, const QFuture<QString>& written,
                                const std::function<bool()>& stillShown);

    // Marks the field the failure concerns (when its text names one) and
    // returns the message for the banner.
    QString showFailure(const AppLocalizations& texts, const std::exception_ptr& failure);
    // The field a failure text concerns, by the first substring that holds.
    static std::optional<QString> failureField(const QString& errorText);
    // The confirmation after a save, by role, then kind.
    static QString confirmationText(const AppLocalizations& texts, FinancialRole role, EntryKind kind);
    // The title, and the save button's label.
    static QString titleText(const AppLocalizations& texts, FinancialRole role, EntryKind kind);
    static QString saveLabel(const AppLocalizations& texts, FinancialRole role, EntryKind kind);

    // The draft a save sends, from the state as it stands.
    EntryDraft draft() const;
    // The id the save edits: the entry's in edit mode, else none.
    std::optional<QString> editedId() const;

private:
    void applyDefaults();
    std::optional<UtcTime> savedDueDate(const FinanceEntry& entry) const;
    void clearErrorsAndLoan();
    std::optional<QString> destinationForSave() const;
    bool isActiveOwner(const std::optional<QString>& id) const;
    bool isActiveCategory(const std::optional<QString>& id) const;
    bool isActiveWallet(const std::optional<QString>& id) const;
    EntryPickerView picker(QString key, QString label, QString icon, QList<ui::PickerItem> items,
                           std::optional<QString> selected, std::optional<QString> error = std::nullopt) const;
    EntryPickerView transferPersonPicker(const QString& label, const std::optional<QString>& selected,
                                         const AppLocalizations& texts) const;
    QString walletLabel(const AppLocalizations& texts, const Wallet& wallet) const;
    // The parts of view(), top to bottom.
    void viewTypePickers(EntrySheetView& view, const AppLocalizations& texts) const;
    void viewOwner(EntrySheetView& view, const AppLocalizations& texts) const;
    void viewLoan(EntrySheetView& view, const AppLocalizations& texts) const;
    void viewWallets(EntrySheetView& view, const AppLocalizations& texts) const;
    void viewCategory(EntrySheetView& view, const AppLocalizations& texts) const;
    void viewDetails(EntrySheetView& view, const AppLocalizations& texts) const;
    std::optional<QString> error(const QString& field) const;

    EntrySheetArguments arguments_;
    EntrySheetBackend& backend_;
    const Clock& clock_;
    EntrySheetData data_;

    EntryKind kind_;
    FinancialRole role_;
    QString amount_;
    QString description_;
    QString notes_;
    QString location_;
    QString tags_;
    std::optional<QString> walletId_;
    std::optional<QString> destinationWalletId_;
    std::optional<QString> ownerId_;
    std::optional<QString> destinationOwnerId_;
    std::optional<QString> categoryId_;
    std::optional<QString> attachmentPath_;
    std::optional<QString> loanId_;
    std::optional<UtcTime> occurredAt_;
    std::optional<UtcTime> dueAt_;
    bool detailsOpen_ = false;
    bool saving_ = false;
    bool savingShown_ = false;
    bool categoryTouched_ = false;
    bool destinationOwnerTouched_ = false;
    QHash<QString, QString> fieldErrors_;
};

}  // namespace fenmor
