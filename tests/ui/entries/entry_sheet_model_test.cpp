// The entry sheet's rules without widgets: modes and presets, defaults from
// the settings, picker orders and keys, handlers, and the save with its checks
// in order, the draft, the failure mapping and the confirmation.

#include <gtest/gtest.h>

#include <functional>

#include "core/errors.h"
#include "core/money.h"
#include "l10n/app_localizations.h"
#include "support/shown_text.h"
#include "support/test_support.h"
#include "ui/entries/entry_sheet_model.h"
#include "ui/widgets/localized_ui_error.h"

namespace fenmor::testing {
namespace {

// A backend whose answers and failures the test sets.
class FakeBackend final : public EntrySheetBackend {
public:
    QList<LoanRecord> loans(const QString& personId) override {
        // The query is noted before the failure is thrown, so a failed query still counts. The
        // filter looks at the person alone: direction and settled loans are left in, which makes
        // the model's own filtering visible to the tests.
        loanQueries.append(personId);
        if (loansFail) throw StateError(QStringLiteral("database is locked"));
        QList<LoanRecord> result;
        for (const LoanRecord& loan : allLoans) {
            if (loan.personId == personId) result.append(loan);
        }
        return result;
    }
    QList<OwnerFinancialPosition> ownerFinancialPositions() override {
        // Count first, then the hook, then the failure. The hook lets a test change something in
        // the middle of a save, such as closing the sheet, before the model gets its answer or its
        // exception.
        ++positionCalls;
        if (duringPositions) duringPositions();
        if (positionsFailure) std::rethrow_exception(positionsFailure);
        return positions;
    }
    QString saveEntry(const EntryDraft& draft, const std::optional<QString>& id) override {
        // The draft is recorded before the hook and the failure, so a write that throws still
        // appears in saves. Tests for refused input expect an empty list, while tests for a
        // failing repository expect exactly one item.
        saves.append({draft, id});
        if (duringSave) duringSave();
        if (saveFailure) std::rethrow_exception(saveFailure);
        return QStringLiteral("saved-id");
    }

    QList<LoanRecord> allLoans;
    bool loansFail = false;
    QStringList loanQueries;
    QList<OwnerFinancialPosition> positions;
    // A null pointer means that the query succeeds; the same holds for saveFailure.
    std::exception_ptr positionsFailure;
    std::function<void()> duringPositions;
    int positionCalls = 0;
    std::exception_ptr saveFailure;
    std::function<void()> duringSave;
    // The second half of a pair is the id of the entry being edited, and is empty when a new one
    // is written.
    QList<std::pair<EntryDraft, std::optional<QString>>> saves;
};

Wallet wallet(const QString& id, const QString& name, bool active = true) {
    Wallet w;
    w.id = id;
    w.name = name;
    w.currency = QStringLiteral("EGP");
    w.type = QStringLiteral("bank");
    w.active = active;
    return w;
}

Owner owner(const QString& id, const QString& name, OwnerKind kind = OwnerKind::person, bool active = true) {
    Owner o;
    o.id = id;
    o.name = name;
    o.kind = kind;
    o.active = active;
    return o;
}

Category category(const QString& id, const QString& name, std::optional<QString> parent = std::nullopt,
                  bool active = true, std::optional<QString> systemKey = std::nullopt) {
    Category c;
    c.id = id;
    c.name = name;
    c.parentId = std::move(parent);
    c.active = active;
    c.systemKey = std::move(systemKey);
    return c;
}

FinanceEntry entry(const QString& id, EntryKind kind, FinancialRole role, qint64 amount,
                   std::optional<QString> ownerId = std::nullopt) {
    // The wallet and the date are the same for all entries built here. The date is 10:00 UTC,
    // which the date test expects to see shown as 12:00.
    FinanceEntry e;
    e.id = id;
    e.kind = kind;
    e.financialRole = role;
    e.amount = amount;
    e.walletId = QStringLiteral("cash");
    e.ownerId = std::move(ownerId);
    e.occurredAt = utc("2026-03-01T10:00:00.000Z");
    return e;
}

LoanRecord loan(const QString& id, const QString& person, FinancialRole direction, qint64 outstanding,
                const QString& title = {}) {
    LoanRecord l;
    l.id = id;
    // The loan shares its id with its principal entry, and the original amount is fixed at 100000.
    // Amounts are in hundredths, so an outstanding 30000 is shown as 300.00.
    l.principalEntryId = id;
    l.personId = person;
    l.direction = direction;
    l.originalAmount = 100000;
    l.outstanding = outstanding;
    l.title = title;
    return l;
}

// The ledger most cases start from: the seeded cash wallet, a bank wallet and
// an archived one; two people, a purpose and an inactive person; a few
// categories, one of them below another and one inactive.
EntrySheetData ledger() {
    EntrySheetData data;
    // The stored name differs on purpose from the localized one. A label reading "Cash stored"
    // would show that the system key had been ignored; "Food stored" below does the same for
    // categories.
    Wallet cash = wallet(QStringLiteral("cash"), QStringLiteral("Cash stored"));
    cash.systemKey = QStringLiteral("wallet.cash");
    data.wallets = {cash, wallet(QStringLiteral("bank"), QStringLiteral("Bank")),
                    wallet(QStringLiteral("old"), QStringLiteral("Old"), false)};
    data.owners = {owner(QStringLiteral("amal"), QStringLiteral("Amal")),
                   owner(QStringLiteral("badr"), QStringLiteral("Badr")),
                   owner(QStringLiteral("trip"), QStringLiteral("Trip"), OwnerKind::purpose),
                   owner(QStringLiteral("gone"), QStringLiteral("Gone"), OwnerKind::person, false)};
    // Four of the five are active: food, snacks, fuel and rent. Fuel is active while its parent
    // car is not, which is the case the label test needs. Tests rely on these counts, since picker
    // keys end in them, so adding a record here changes the expected keys.
    data.categories = {category(QStringLiteral("food"), QStringLiteral("Food stored"), std::nullopt, true,
                                QStringLiteral("category.food")),
                       category(QStringLiteral("snacks"), QStringLiteral("Snacks"), QStringLiteral("food")),
                       category(QStringLiteral("car"), QStringLiteral("Car"), std::nullopt, false),
                       category(QStringLiteral("fuel"), QStringLiteral("Fuel"), QStringLiteral("car")),
                       category(QStringLiteral("rent"), QStringLiteral("Rent"))};
    return data;
}

class EntrySheetModelTest : public ::testing::Test {
protected:
    // The active language is shared by the whole process and one test switches it to Arabic. It is
    // set before and restored after a test, because most expected texts are written out in
    // English.
    void SetUp() override { AppLocalizations::setActive(QLocale(QStringLiteral("en"))); }
    void TearDown() override { AppLocalizations::setActive(QLocale(QStringLiteral("en"))); }

    const AppLocalizations& texts() const { return AppLocalizations::active(); }

    EntrySheetModel& open(EntrySheetArguments arguments, EntrySheetData data = ledger()) {
        // Every model stays alive until the test ends, so a case may keep
        // using one after opening another.
        models_.push_back(std::make_unique<EntrySheetModel>(std::move(arguments), backend, clock));
        // The data arrives after construction, by the same call a test uses later to reload it.
        // Defaults such as the wallet are therefore taken here and not in the constructor.
        models_.back()->setData(std::move(data));
        // The vector holds pointers, so this reference stays valid when a later open makes the
        // vector grow.
        return *models_.back();
    }
    // Shortcut for sheets described by kind, role and person alone. Cases that need an entry, a
    // wallet or a loan fill the arguments themselves and use the other overload.
    EntrySheetModel& open(EntryKind kind, std::optional<FinancialRole> role = std::nullopt,
                          std::optional<QString> ownerId = std::nullopt) {
        EntrySheetArguments arguments;
        arguments.kind = kind;
        arguments.initialFinancialRole = role;
        arguments.initialOwnerId = std::move(ownerId);
        return open(std::move(arguments));
    }
    EntrySaveOutcome save(EntrySheetModel& model) {
        // The model gets a function and not the current value, so it can ask again in the middle
        // of a save. A backend hook that sets shown to false is then noticed by the same save.
        return model.save(texts(), [this] { return shown; });
    }

    FakeBackend backend;
    FixedClock clock{utc("2026-03-05T08:30:00.000Z")};
    bool shown = true;
    // Declared after backend and clock, which the models are built with. Members are destroyed in
    // reverse order, so the models go first.
    std::vector<std::unique_ptr<EntrySheetModel>> models_;
};

// ---- modes and presets ----------------------------------------------------

// The names of the controls a view shows, top to bottom.
QStringList controls(const EntrySheetView& v) {
    // The order is written down here, so a comparison tells which controls the view holds and not
    // where they are laid out. Amount, quick note, more details and save are added without a
    // condition.
    QStringList shown;
    if (v.type) shown << "type";
    if (v.debtAction) shown << "debtAction";
    shown << "amount";
    if (v.owner) shown << "owner";
    // Looks at loanShown and not at loan, because the place for the loan stays when its query
    // fails and there is no picker to fill it.
    if (v.loanShown) shown << "loan";
    if (v.wallet) shown << "wallet";
    if (v.transfer) shown << "transfer";
    if (v.category) shown << "category";
    shown << "quickNote"
          << "moreDetails";
    // The view may carry the operation type while the details are closed, as the key test shows
    // for a plain expense. The fields inside are therefore listed only when the details are open.
    if (v.detailsOpen) {
        shown << "details";
        if (v.operationType) shown << "operationType";
        if (v.dueDateText) shown << "dueDate";
        if (v.savedTags) shown << "savedTags";
    }
    shown << "save";
    return shown;
}

// One way of opening the sheet and what it must show. Without an entry the case is a new sheet;
// with one it is an edit, or a duplicate when that flag is set.
struct ModeCase {
    const char* name;
    EntryKind kind;
    std::optional<FinancialRole> role;
    std::optional<FinanceEntry> entry;
    bool duplicate;
    const char* title;
    const char* saveLabel;
    QStringList controls;
    const char* ownerLabel;   // "" when no owner picker
    const char* walletLabel;  // "" when no wallet picker
};

TEST_F(EntrySheetModelTest, EachModeAndPresetShowsItsControlsTitleAndSaveLabel) {
    const FinanceEntry storedExpense = entry("e1", EntryKind::expense, FinancialRole::standard, 1500);
    // The role comes from this stored entry and not from a preset: the case below leaves its role
    // empty and still expects the titles and labels of lending.
    const FinanceEntry storedLend = entry("e2", EntryKind::expense, FinancialRole::lend, 1500, QStringLiteral("amal"));
    // The tail of a sheet whose details are closed. The three plain new sheets end in it, while
    // the presets and stored entries below open with their details and spell out the whole list.
    // The two repayment presets name no person, so no loan control is expected for them.
    const QStringList closed{"quickNote", "moreDetails", "save"};
    // clang-format off
    const std::vector<ModeCase> cases{
        {"new expense", EntryKind::expense, {}, {}, false, "Expense", "Save expense",
         QStringList{"type", "amount", "owner", "wallet", "category"} + closed, "Money belongs to", "Wallet"},
        {"new income", EntryKind::income, {}, {}, false, "Income", "Save income",
         QStringList{"type", "amount", "owner", "wallet", "category"} + closed, "Money belongs to", "Wallet"},
        {"new transfer", EntryKind::transfer, {}, {}, false, "Transfer", "Transfer money",
         QStringList{"type", "amount", "transfer"} + closed, "", ""},
        {"preset borrow", EntryKind::income, FinancialRole::borrow, {}, false, "Borrow money", "Borrow money",
         {"type", "debtAction", "amount", "owner", "wallet", "quickNote", "moreDetails", "details", "operationType",
          "dueDate", "save"},
         "From person", "Received into wallet"},
        {"preset lend", EntryKind::expense, FinancialRole::lend, {}, false, "Lend money", "Lend money",
         {"type", "debtAction", "amount", "owner", "wallet", "quickNote", "moreDetails", "details", "operationType",
          "dueDate", "save"},
         "To person", "Paid from wallet"},
        {"preset borrow repayment", EntryKind::expense, FinancialRole::borrowRepayment, {}, false,
         "Repay borrowed money", "Repay borrowed money",
         {"type", "debtAction", "amount", "owner", "wallet", "quickNote", "moreDetails", "details", "operationType",
          "save"},
         "From person", "Paid from wallet"},
        {"preset lend repayment", EntryKind::income, FinancialRole::lendRepayment, {}, false,
         "Receive loan repayment", "Receive loan repayment",
         {"type", "debtAction", "amount", "owner", "wallet", "quickNote", "moreDetails", "details", "operationType",
          "save"},
         "To person", "Received into wallet"},
        {"preset receive transfer", EntryKind::income, FinancialRole::transferIn, {}, false, "Receive transfer",
         "Save income", {"amount", "wallet", "quickNote", "moreDetails", "details", "operationType", "save"}, "",
         "Wallet"},
        {"preset send transfer", EntryKind::expense, FinancialRole::transferOut, {}, false, "Send transfer",
         "Save expense", {"amount", "wallet", "quickNote", "moreDetails", "details", "operationType", "save"}, "",
         "Wallet"},
        {"edit expense", EntryKind::expense, {}, storedExpense, false, "Expense", "Save expense",
         {"amount", "owner", "wallet", "category", "quickNote", "moreDetails", "details", "save"},
         "Money belongs to", "Wallet"},
        {"duplicate lend", EntryKind::expense, {}, storedLend, true, "Lend money", "Lend money",
         {"amount", "owner", "wallet", "quickNote", "moreDetails", "details", "dueDate", "save"}, "To person",
         "Paid from wallet"},
    };
    // clang-format on
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EntrySheetArguments arguments;
        arguments.kind = c.kind;
        arguments.initialFinancialRole = c.role;
        arguments.entry = c.entry;
        arguments.duplicate = c.duplicate;
        // The view is taken straight after opening, before any choice, so it shows the effect of
        // the arguments and the ledger alone.
        const EntrySheetView v = open(arguments).view(texts());
        EXPECT_EQ(v.title, QString::fromUtf8(c.title));
        EXPECT_EQ(v.saveLabel, QString::fromUtf8(c.saveLabel));
        EXPECT_EQ(controls(v), c.controls);
        // A missing picker gives a null string, which QString compares as equal to the empty text
        // in the table. One line thus checks both the label and the absence of the picker.
        EXPECT_EQ(v.owner ? v.owner->label : QString(), QString::fromUtf8(c.ownerLabel));
        EXPECT_EQ(v.wallet ? v.wallet->label : QString(), QString::fromUtf8(c.walletLabel));
        EXPECT_EQ(v.focusAmount, !c.entry.has_value()) << "only a new entry focuses the amount";
    }
}

TEST_F(EntrySheetModelTest, InitialValuesComeFromTheEntryOrThePresets) {
    // The amount is in hundredths: 123456 has to come back in the field as 1,234.56, with the
    // grouping comma.
    FinanceEntry stored = entry("e1", EntryKind::transfer, FinancialRole::standard, 123456, QStringLiteral("amal"));
    stored.destinationWalletId = QStringLiteral("bank");
    stored.destinationOwnerId = QStringLiteral("badr");
    stored.description = QStringLiteral("rent share");
    stored.tags = QStringLiteral("home");
    stored.attachmentPath = QStringLiteral("/docs/attachments/a.pdf");
    EntrySheetArguments edit;
    edit.kind = EntryKind::transfer;
    edit.entry = stored;
    // The loan is given through the arguments, beside the entry, and is expected in the state
    // unchanged.
    edit.initialLoanId = QStringLiteral("loan-1");
    EntrySheetModel& editing = open(edit);
    EXPECT_EQ(editing.mode(), EntrySheetMode::edit);
    EXPECT_EQ(editing.amountText(), QStringLiteral("1,234.56"));
    EXPECT_EQ(editing.walletId(), QStringLiteral("cash"));
    EXPECT_EQ(editing.destinationWalletId(), QStringLiteral("bank"));
    EXPECT_EQ(editing.ownerId(), QStringLiteral("amal"));
    EXPECT_EQ(editing.destinationOwnerId(), QStringLiteral("badr"));
    EXPECT_EQ(editing.loanId(), QStringLiteral("loan-1"));
    EXPECT_EQ(editing.occurredAt(), stored.occurredAt);
    // The due date starts empty even for a stored entry; one is sent only after it is picked in
    // this sheet.
    EXPECT_FALSE(editing.dueAt().has_value());
    EXPECT_TRUE(editing.detailsOpen());
    // A stored transfer counts as having its destination person chosen. Without the mark, a change
    // of the source person would overwrite badr, as it does in a new transfer.
    EXPECT_TRUE(editing.destinationOwnerTouched());
    EXPECT_EQ(editing.view(texts()).attachmentSubtitle, QStringLiteral("a.pdf"));
    EXPECT_EQ(editing.view(texts()).dateText, shownText("[[2026-03-01 12:00]]"));  // Cairo, winter

    // A new transfer for a person starts with that person on both sides.
    EntrySheetModel& preset = open(EntryKind::transfer, std::nullopt, QStringLiteral("amal"));
    EXPECT_EQ(preset.ownerId(), QStringLiteral("amal"));
    // The preset person is copied to the destination but not marked as chosen, so the destination
    // can still follow a later change of the source.
    EXPECT_EQ(preset.destinationOwnerId(), QStringLiteral("amal"));
    EXPECT_FALSE(preset.destinationOwnerTouched());
    EXPECT_FALSE(preset.detailsOpen());
    // The fixed clock stands at 08:30 UTC, shown two hours later as 10:30.
    EXPECT_EQ(preset.view(texts()).dateText, shownText("[[2026-03-05 10:30]]")) << "no date: now";
    // Any other kind keeps the destination owner empty.
    EXPECT_FALSE(open(EntryKind::expense, std::nullopt, QStringLiteral("amal")).destinationOwnerId().has_value());
}

// ---- keys -----------------------------------------------------------------

TEST_F(EntrySheetModelTest, ControlKeysFollowTheSelection) {
    // A picker's key is built from its current selection and, for people and categories, the
    // number of active records. It changes when either does, so tests can look up a picker by the
    // state it should be in. An empty selection is written as null.
    EntrySheetModel& expense = open(EntryKind::expense);
    EntrySheetView v = expense.view(texts());
    EXPECT_EQ(v.type->key, QStringLiteral("entry-kind-expense"));
    EXPECT_EQ(v.owner->key, QStringLiteral("entry-owner-null-3")) << "three active owners";
    EXPECT_EQ(v.wallet->key, QStringLiteral("entry-wallet-expense-cash"));
    EXPECT_EQ(v.category->key, QStringLiteral("entry-category-null-4")) << "four active categories";
    EXPECT_EQ(v.operationType->key, QStringLiteral("entry-role-standard"));
    EXPECT_EQ(v.owner->actionKey, QStringLiteral("entry-create-person"));
    EXPECT_EQ(v.wallet->actionKey, QStringLiteral("entry-create-wallet"));
    EXPECT_EQ(v.category->actionKey, QStringLiteral("entry-create-category"));
    // After these three choices the keys name the chosen ids, while the counts 3 and 4 stay,
    // because choosing adds no record.
    expense.choose(EntryPicker::owner, QStringLiteral("amal"));
    expense.choose(EntryPicker::wallet, QStringLiteral("bank"));
    expense.choose(EntryPicker::category, QStringLiteral("rent"));
    v = expense.view(texts());
    EXPECT_EQ(v.owner->key, QStringLiteral("entry-owner-amal-3"));
    EXPECT_EQ(v.wallet->key, QStringLiteral("entry-wallet-expense-bank"));
    EXPECT_EQ(v.category->key, QStringLiteral("entry-category-rent-4"));

    // A debt role carries its kind in the type picker's key.
    EntrySheetModel& borrow = open(EntryKind::income, FinancialRole::borrow);
    v = borrow.view(texts());
    // The key and the selected value differ for a debt: the key keeps the kind underneath, income,
    // while the picker itself shows "debt".
    EXPECT_EQ(v.type->key, QStringLiteral("entry-kind-income"));
    EXPECT_EQ(v.type->selected, QStringLiteral("debt"));
    EXPECT_EQ(v.debtAction->key, QStringLiteral("debt-subtype-borrow"));
    EXPECT_EQ(v.operationType->key, QStringLiteral("entry-role-borrow"));
    EXPECT_EQ(v.wallet->key, QStringLiteral("entry-wallet-income-cash"));

    EntrySheetModel& repay = open(EntryKind::expense, FinancialRole::borrowRepayment, QStringLiteral("amal"));
    // The loan picker's key joins the person, the role and the chosen loan, here null, so a change
    // of any of the three gives a new key.
    EXPECT_EQ(repay.view(texts()).loan->key, QStringLiteral("entry-loan-amal-borrowRepayment-null"));

    EntrySheetModel& transfer = open(EntryKind::transfer);
    v = transfer.view(texts());
    EXPECT_EQ(v.transfer->fromWallet.key, QStringLiteral("entry-wallet-transfer-cash"));
    // The destination key holds both the chosen destination and the source wallet. It says null
    // because nobody has chosen a destination yet, even though the picker already offers a default
    // one.
    EXPECT_EQ(v.transfer->toWallet.key, QStringLiteral("entry-destination-null-cash"));
    // These keys contain the label, which tells the two sides apart when they hold the same
    // person. The count is 3 because it includes the purpose, although the transfer lists people
    // only.
    EXPECT_EQ(v.transfer->fromPerson.key, QStringLiteral("transfer-person-From person (optional)-null-3"));
    EXPECT_EQ(v.transfer->toPerson.key, QStringLiteral("transfer-person-To person (optional)-null-3"));
    EXPECT_EQ(v.transfer->fromWallet.actionKey, QStringLiteral("entry-create-wallet"));
    EXPECT_TRUE(v.transfer->toWallet.actionKey.isEmpty()) << "no creation button on the TO side";
    transfer.choose(EntryPicker::toWallet, QStringLiteral("bank"));
    // Only the source person is chosen, yet the destination key below names badr too: the
    // destination follows the source until it is chosen itself.
    transfer.choose(EntryPicker::fromPerson, QStringLiteral("badr"));
    v = transfer.view(texts());
    EXPECT_EQ(v.transfer->toWallet.key, QStringLiteral("entry-destination-bank-cash"));
    EXPECT_EQ(v.transfer->toPerson.key, QStringLiteral("transfer-person-To person (optional)-badr-3"));

    EntrySheetData tagged = ledger();
    // Saved tags are stored as text holding a JSON list. The picker appears once there are some,
    // and serves to add a tag to the text field.
    tagged.savedTags = QStringLiteral("[\"b\",\"a\"]");
    EntrySheetArguments arguments;
    arguments.initialFinancialRole = FinancialRole::standard;
    v = open(arguments, tagged).view(texts());
    ASSERT_TRUE(v.savedTags.has_value());
    EXPECT_EQ(v.savedTags->key, QStringLiteral("entry-saved-tags"));
    EXPECT_FALSE(v.savedTags->selected.has_value()) << "the saved-tags picker shows no value";
}

// ---- defaults from the settings -------------------------------------------

TEST_F(EntrySheetModelTest, DefaultWalletComesFromTheSettingWhenItIsActive) {
    // Walks through the possible settings. walletId is what a save would send and shown is what
    // the picker displays; they part only in the last case, where the preset wallet is archived.
    struct Case {
        const char* name;
        std::optional<QString> setting;
        std::optional<QString> preset;
        bool noActiveWallet;
        std::optional<QString> walletId;  // the state after opening
        std::optional<QString> shown;
    };
    const std::vector<Case> cases{
        {"absent", std::nullopt, std::nullopt, false, "cash", "cash"},
        {"empty", QString(), std::nullopt, false, "cash", "cash"},
        {"names the bank", "bank", std::nullopt, false, "bank", "bank"},
        {"names an archived wallet", "old", std::nullopt, false, "cash", "cash"},
        {"names no wallet", "nothing", std::nullopt, false, "cash", "cash"},
        {"no active wallet", "bank", std::nullopt, true, std::nullopt, std::nullopt},
        {"a preset wallet wins", "bank", "cash", false, "cash", "cash"},
        // An archived preset (or stored) wallet stays for the save while the
        // picker shows nothing; the repository then refuses it.
        {"an archived preset", "bank", "old", false, "old", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntrySheetData data = ledger();
        data.defaultWallet = c.setting;
        // Makes the wallets inactive before the sheet opens, so there is nothing to fall back on
        // and the choice stays empty even though the setting names the bank.
        if (c.noActiveWallet) {
            for (Wallet& w : data.wallets) w.active = false;
        }
        EntrySheetArguments arguments;
        arguments.initialWalletId = c.preset;
        EntrySheetModel& model = open(arguments, data);
        EXPECT_EQ(model.walletId(), c.walletId);
        EXPECT_EQ(model.shownWallet(), c.shown);
        // The picker writes "nothing selected" as an empty string, while the state uses an empty
        // optional, hence the conversion.
        EXPECT_EQ(model.view(texts()).wallet->selected, c.shown.value_or(QString()));
    }
}

TEST_F(EntrySheetModelTest, TheDefaultWalletAppliesOnceTheWalletsAreLoaded) {
    EntrySheetArguments arguments;
    // The sheet may open before its data has been read. With no wallets the choice stays empty,
    // and the next setData must still be able to fill in the default.
    EntrySheetModel& model = open(arguments, EntrySheetData{});
    EXPECT_FALSE(model.walletId().has_value()) << "nothing loaded yet";
    EntrySheetData data = ledger();
    data.defaultWallet = QStringLiteral("bank");
    // The first, empty load must not use up the default: it is applied now and takes the bank
    // named by the setting, not the first wallet.
    model.setData(data);
    EXPECT_EQ(model.walletId(), QStringLiteral("bank"));
}

TEST_F(EntrySheetModelTest, DefaultExpenseCategoryAppliesUntilTheUserChoosesOne) {
    // The default must name an active category and applies to a new expense. An entry being edited
    // keeps its missing category, since filling it in would change the stored entry without the
    // user asking.
    struct Case {
        const char* name;
        std::optional<QString> setting;
        EntryKind kind;
        bool editing;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases{
        {"active category", "rent", EntryKind::expense, false, "rent"},
        {"inactive category", "car", EntryKind::expense, false, std::nullopt},
        {"deleted category", "nothing", EntryKind::expense, false, std::nullopt},
        {"an income", "rent", EntryKind::income, false, std::nullopt},
        {"editing an entry without category", "rent", EntryKind::expense, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntrySheetData data = ledger();
        data.defaultExpenseCategory = c.setting;
        EntrySheetArguments arguments;
        arguments.kind = c.kind;
        // The stored entry has no category, so any value in the result would have come from the
        // setting.
        if (c.editing) arguments.entry = entry("e1", c.kind, FinancialRole::standard, 100);
        EXPECT_EQ(open(arguments, data).categoryId(), c.expected);
    }

    // One sheet goes through several switches, so the order of these steps matters. The default
    // comes and goes with the type until a category is chosen by hand; from then on the choice,
    // even an empty one, is final.
    EntrySheetData data = ledger();
    data.defaultExpenseCategory = QStringLiteral("rent");
    EntrySheetArguments income;
    income.kind = EntryKind::income;
    EntrySheetModel& model = open(income, data);
    model.choose(EntryPicker::type, QStringLiteral("expense"));
    EXPECT_EQ(model.categoryId(), QStringLiteral("rent")) << "a sheet switched to expense takes the default";
    model.choose(EntryPicker::type, QStringLiteral("debt"));
    EXPECT_FALSE(model.categoryId().has_value()) << "debt clears the category";
    model.choose(EntryPicker::type, QStringLiteral("expense"));
    EXPECT_EQ(model.categoryId(), QStringLiteral("rent")) << "back to expense: the default again";
    // An empty value is the "No category" item. It counts as a choice by hand, unlike the clearing
    // done by a switch to debt.
    model.choose(EntryPicker::category, QString());  // "No category"
    EXPECT_FALSE(model.categoryId().has_value());
    // Loading the same data again and switching to debt and back are the two ways the default came
    // in earlier. Neither may bring it back now.
    model.setData(data);
    model.choose(EntryPicker::type, QStringLiteral("debt"));
    model.choose(EntryPicker::type, QStringLiteral("expense"));
    EXPECT_FALSE(model.categoryId().has_value()) << "after a choice by hand the default never returns";
}

// ---- pickers: order, items, labels ----------------------------------------

TEST_F(EntrySheetModelTest, PeopleAndCategoriesAreOfferedFavouritesFirstThenByRecentUse) {
    EntrySheetData data = ledger();
    data.owners.append(owner(QStringLiteral("dina"), QStringLiteral("Dina")));
    // Expected order of people: dina is the favourite, badr is named by the first recent entry,
    // amal by the second, and trip is left with neither. Badr counts although that entry names him
    // only as its destination.
    data.favoriteOwnerIds = QStringLiteral("[\"dina\"]");
    FinanceEntry transferToBadr = entry("t1", EntryKind::transfer, FinancialRole::standard, 100);
    transferToBadr.destinationOwnerId = QStringLiteral("badr");  // named only as the destination
    FinanceEntry older = entry("e2", EntryKind::expense, FinancialRole::standard, 100, QStringLiteral("amal"));
    older.categoryId = QStringLiteral("rent");
    // The list runs from the newest entry to the oldest; a person's place in it decides the order
    // among those who are not favourites.
    data.recentEntries = {transferToBadr, older};
    data.favoriteCategoryIds = QStringLiteral("not json");  // reads as no favourites
    EntrySheetModel& model = open(EntrySheetArguments{}, data);

    QStringList ids;
    for (const Owner& o : model.orderedOwners()) ids << o.id;
    EXPECT_EQ(ids, (QStringList{"dina", "badr", "amal", "trip"})) << "the inactive person is never offered";
    // The result is the position of the first recent entry that names the person, here 0, or -1
    // when there is none.
    EXPECT_EQ(model.recentOwner(QStringLiteral("badr")), 0);
    EXPECT_EQ(model.recentOwner(QStringLiteral("trip")), -1);

    ids.clear();
    for (const Category& c : model.orderedCategories()) ids << c.id;
    // Rent leads through the older entry alone. The favourites cannot help, because their stored
    // text is not JSON and must count as an empty list instead of failing.
    EXPECT_EQ(ids.first(), QStringLiteral("rent"));
    EXPECT_FALSE(ids.contains(QStringLiteral("car")));

    // A debt role lists people only; the standard role lists purposes too.
    QStringList offered;
    // The view is kept in a variable for the loop. Looping straight over a member of the returned
    // view would leave the loop reading items of an object already destroyed.
    const EntrySheetView standard = model.view(texts());
    for (const auto& item : standard.owner->items) offered << item.value;
    // The first, empty value is the item for no person.
    EXPECT_EQ(offered, (QStringList{"", "dina", "badr", "amal", "trip"}));
    model.choose(EntryPicker::type, QStringLiteral("debt"));
    offered.clear();
    const EntrySheetView debt = model.view(texts());
    for (const auto& item : debt.owner->items) offered << item.value;
    // After the switch to debt the purpose trip is gone and the order of the people is unchanged.
    EXPECT_EQ(offered, (QStringList{"", "dina", "badr", "amal"}));
}

TEST_F(EntrySheetModelTest, PickerLabelsUseLocalizedNamesAndParentPaths) {
    for (const char* language : {"en", "ar"}) {
        SCOPED_TRACE(language);
        // The language is switched before the sheet builds its view; TearDown puts English back
        // for the next test.
        AppLocalizations::setActive(QLocale(QString::fromLatin1(language)));
        const EntrySheetView v = open(EntryKind::expense).view(texts());
        QStringList categories;
        for (const auto& item : v.category->items) categories << item.label;
        const QString food = texts().categoryNameFood();
        // The chevron points along the reading direction: › in English, ‹ in Arabic.
        const QString step = QString::fromUtf8(QString::fromLatin1(language) == QStringLiteral("ar") ? " ‹ " : " › ");
        // Snacks gets the localized name of its parent food. Fuel's parent car is inactive, so
        // Fuel stands in the parent's place as well and reads "Fuel › Fuel" in English.
        EXPECT_EQ(categories, (QStringList{texts().entryNoCategory(), food, food + step + "Snacks",
                                           "Fuel" + step + "Fuel", "Rent"}))
            << "a parent that is not active gives way to the category's own name";
        QStringList wallets;
        for (const auto& item : v.wallet->items) wallets << item.label;
        // The cash wallet is named by its system key, not by its stored name, and the archived
        // wallet is missing from the list.
        EXPECT_EQ(wallets, (QStringList{texts().walletTypeCash(), "Bank"}));
        EXPECT_EQ(v.wallet->selectedLabel, texts().walletTypeCash());
        EXPECT_EQ(v.owner->selectedLabel, texts().personalFunds());
    }
}

TEST_F(EntrySheetModelTest, AnInactiveOwnerOrCategoryStaysInTheStateWhileThePickerShowsNone) {
    // The entry points at a person and a category that are both inactive, as can happen when they
    // are archived after the entry was made.
    FinanceEntry stored = entry("e1", EntryKind::expense, FinancialRole::standard, 100, QStringLiteral("gone"));
    stored.categoryId = QStringLiteral("car");
    EntrySheetArguments arguments;
    arguments.entry = stored;
    EntrySheetModel& model = open(arguments);
    const EntrySheetView v = model.view(texts());
    EXPECT_EQ(v.owner->selected, QString());
    EXPECT_EQ(v.owner->selectedLabel, QStringLiteral("Personal funds"));
    EXPECT_EQ(v.category->selectedLabel, QStringLiteral("No category"));
    // The draft still carries both stored ids. If the empty pickers decided, saving an unrelated
    // change would silently drop the person and the category from the entry.
    EXPECT_EQ(model.draft().ownerId, QStringLiteral("gone"));
    EXPECT_EQ(model.draft().categoryId, QStringLiteral("car"));
}

TEST_F(EntrySheetModelTest, TheLoanPickerListsOpenLoansOfTheDirectionAndTheChosenOne) {
    // Receiving a loan repayment matches loans with the lend direction. Of these four, l1 and l2
    // are offered; l3 has nothing outstanding and l4 runs the other way.
    backend.allLoans = {loan("l1", "amal", FinancialRole::lend, 30000, "Car"),
                        loan("l2", "amal", FinancialRole::lend, 5000),
                        loan("l3", "amal", FinancialRole::lend, 0, "Settled"),
                        loan("l4", "amal", FinancialRole::borrow, 7000, "Other way")};
    EntrySheetModel& model = open(EntryKind::income, FinancialRole::lendRepayment, QStringLiteral("amal"));
    EntrySheetView v = model.view(texts());
    ASSERT_TRUE(v.loan.has_value());
    QStringList labels;
    for (const auto& item : v.loan->items) labels << item.label;
    // The first item stands for no loan. A loan without a title is called "Debt", and its
    // outstanding 5000 is shown as 50.00.
    EXPECT_EQ(labels,
              (QStringList{"Select a loan", shownText("Car · [[300.00 EGP]]"), shownText("Debt · [[50.00 EGP]]")}));
    EXPECT_EQ(v.loan->selected, QString());

    EntrySheetArguments settled;
    settled.kind = EntryKind::income;
    settled.initialFinancialRole = FinancialRole::lendRepayment;
    settled.initialOwnerId = QStringLiteral("amal");
    settled.initialLoanId = QStringLiteral("l3");
    v = open(settled).view(texts());
    // The four are the empty item, l1, l2 and the settled l3, which is let in because it is the
    // chosen one. Without it, the picker could not show the loan the sheet was opened for.
    EXPECT_EQ(v.loan->items.size(), 4) << "the chosen settled loan is listed";
    EXPECT_EQ(v.loan->selected, QStringLiteral("l3"));
    EXPECT_EQ(v.loan->selectedLabel, shownText("Settled · [[0.00 EGP]]"));

    // Asked afresh on every build; a failed query leaves the thin bar.
    const int asked = int(backend.loanQueries.size());
    backend.loansFail = true;
    v = model.view(texts());
    EXPECT_EQ(backend.loanQueries.size(), asked + 1);
    EXPECT_TRUE(v.loanShown);
    EXPECT_FALSE(v.loan.has_value());
    // Without a person there is no loan place at all.
    model.choose(EntryPicker::owner, QString());
    // Loans are looked up by person, so with none chosen the control disappears completely. This
    // differs from the failed query above, where its place remains.
    EXPECT_FALSE(model.view(texts()).loanShown);
}

TEST_F(EntrySheetModelTest, TheTransferSidesOfferPeopleAndTheDefaultDestination) {
    EntrySheetModel& model = open(EntryKind::transfer);
    EntrySheetView v = model.view(texts());
    QStringList people;
    for (const auto& item : v.transfer->fromPerson.items) people << item.value;
    // The purpose trip is left out here, although it is an active owner and an expense would offer
    // it.
    EXPECT_EQ(people, (QStringList{"", "amal", "badr"})) << "purposes only when chosen";
    EXPECT_EQ(v.transfer->toWallet.selected, QStringLiteral("bank")) << "the first other active wallet";
    // Choosing the purpose anyway must bring it into the list; otherwise the picker would hold a
    // value that none of its items has.
    model.choose(EntryPicker::fromPerson, QStringLiteral("trip"));
    people.clear();
    v = model.view(texts());
    for (const auto& item : v.transfer->fromPerson.items) people << item.value;
    EXPECT_TRUE(people.contains(QStringLiteral("trip")));

    QList<Wallet> one{wallet(QStringLiteral("a"), QStringLiteral("A"))};
    // With no second wallet the source itself comes back. The result is then a transfer within one
    // wallet, which the check in save refuses unless the person changes.
    EXPECT_EQ(EntrySheetModel::defaultDestination(one, QStringLiteral("a")), QStringLiteral("a"));
    EXPECT_EQ(EntrySheetModel::defaultDestination({}, QStringLiteral("a")), QStringLiteral("a"));
}

// ---- handlers -------------------------------------------------------------

TEST_F(EntrySheetModelTest, TypeDebtActionAndOperationTypeSetKindRoleAndClearErrors) {
    // A choice in any of these three pickers sets both the kind and the role, because a role such
    // as lend makes sense with one kind only. The table lists the pair expected after each choice.
    struct Case {
        EntryPicker picker;
        const char* value;
        EntryKind kind;
        FinancialRole role;
    };
    const std::vector<Case> cases{
        {EntryPicker::type, "debt", EntryKind::income, FinancialRole::borrow},
        {EntryPicker::type, "transfer", EntryKind::transfer, FinancialRole::standard},
        {EntryPicker::debtAction, "lend", EntryKind::expense, FinancialRole::lend},
        {EntryPicker::debtAction, "lendRepayment", EntryKind::income, FinancialRole::lendRepayment},
        {EntryPicker::debtAction, "borrowRepayment", EntryKind::expense, FinancialRole::borrowRepayment},
        {EntryPicker::operationType, "transferIn", EntryKind::income, FinancialRole::transferIn},
        {EntryPicker::operationType, "transferOut", EntryKind::expense, FinancialRole::transferOut},
        {EntryPicker::operationType, "borrow", EntryKind::income, FinancialRole::borrow},
        {EntryPicker::operationType, "standard", EntryKind::income, FinancialRole::standard},  // kind unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EntrySheetArguments arguments;
        // The cases start as an income. That is why the standard operation type, which leaves the
        // kind alone, is expected to end as an income.
        arguments.kind = EntryKind::income;
        arguments.initialLoanId = QStringLiteral("loan");
        EntrySheetModel& model = open(arguments);
        // The failing save is there to put an error in place, so that its removal by the choice
        // can be seen. The assertion after it makes sure there was one.
        save(model);  // no amount: an error on the amount
        ASSERT_FALSE(model.fieldErrors().isEmpty());
        model.choose(c.picker, QString::fromLatin1(c.value));
        EXPECT_EQ(model.kind(), c.kind);
        EXPECT_EQ(model.financialRole(), c.role);
        EXPECT_TRUE(model.fieldErrors().isEmpty());
        // The loan belonged to the previous role and person, so it must not survive a change of
        // operation. Even the switch to a plain transfer drops it.
        EXPECT_FALSE(model.loanId().has_value());
    }
}

TEST_F(EntrySheetModelTest, ReceiveTransferClearsPersonCategoryAndDestination) {
    EntrySheetModel& model = open(EntryKind::expense);
    model.choose(EntryPicker::owner, QStringLiteral("amal"));
    model.choose(EntryPicker::category, QStringLiteral("rent"));
    // The destination is set while the sheet is still an expense, where no picker for it is shown.
    // The state takes it anyway, so the switch below has something to clear.
    model.choose(EntryPicker::toWallet, QStringLiteral("bank"));
    // Money received from outside has no person, category or second wallet here. Values left
    // behind would go into the draft unseen, because this mode shows none of their pickers except
    // the wallet.
    model.choose(EntryPicker::operationType, QStringLiteral("transferIn"));
    EXPECT_FALSE(model.ownerId().has_value());
    EXPECT_FALSE(model.categoryId().has_value());
    EXPECT_FALSE(model.destinationWalletId().has_value());
    EXPECT_EQ(model.kind(), EntryKind::income);
}

TEST_F(EntrySheetModelTest, PersonChangesKeepOrClearTheLoan) {
    EntrySheetArguments arguments;
    arguments.kind = EntryKind::income;
    arguments.initialFinancialRole = FinancialRole::lendRepayment;
    arguments.initialOwnerId = QStringLiteral("amal");
    arguments.initialLoanId = QStringLiteral("l1");
    EntrySheetModel& model = open(arguments);
    // Choosing the person who is already selected is no change. A loan belongs to one person, so
    // it may be dropped only when the person really differs, as with badr below.
    model.choose(EntryPicker::owner, QStringLiteral("amal"));
    EXPECT_EQ(model.loanId(), QStringLiteral("l1")) << "the same person keeps the loan";
    model.choose(EntryPicker::owner, QStringLiteral("badr"));
    EXPECT_FALSE(model.loanId().has_value());
}

TEST_F(EntrySheetModelTest, TheDestinationPersonFollowsTheSourceUntilChosen) {
    EntrySheetModel& model = open(EntryKind::expense);
    model.choose(EntryPicker::owner, QStringLiteral("amal"));
    model.choose(EntryPicker::type, QStringLiteral("transfer"));
    EXPECT_EQ(model.destinationOwnerId(), QStringLiteral("amal")) << "switching to transfer copies the person";
    model.choose(EntryPicker::fromPerson, QStringLiteral("badr"));
    EXPECT_EQ(model.destinationOwnerId(), QStringLiteral("badr"));
    // An empty value means personal funds and still counts as a choice. The next change of the
    // source to amal therefore leaves the destination empty instead of copying amal.
    model.choose(EntryPicker::toPerson, QString());
    model.choose(EntryPicker::fromPerson, QStringLiteral("amal"));
    EXPECT_FALSE(model.destinationOwnerId().has_value()) << "a chosen destination person stays";
}

TEST_F(EntrySheetModelTest, ChoosingASavedTagRewritesTheTags) {
    // The text is split at commas, its parts are trimmed, and empty or repeated ones are dropped
    // before the chosen tag is added at the end. "a, b,,a" with food becomes "a, b, food"; with a,
    // already present, it becomes "a, b".
    struct Case {
        const char* tags;
        const char* chosen;
        const char* result;
    };
    const std::vector<Case> cases{
        {"a, b,,a", "food", "a, b, food"},
        {"a, b,,a", "a", "a, b"},
        {"food,, food , bills", "rent", "food, bills, rent"},
        {"", "rent", "rent"},
        {"  ", "rent", "rent"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EntrySheetModel::withTag(QString::fromUtf8(c.tags), QString::fromUtf8(c.chosen)),
                  QString::fromUtf8(c.result))
            << c.tags << " + " << c.chosen;
    }
    EntrySheetModel& model = open(EntryKind::expense);
    model.setTags(QStringLiteral("a"));
    // The picker goes through the same rewriting, applied to the text typed so far, so a chosen
    // tag is added and does not replace it.
    model.choose(EntryPicker::savedTags, QStringLiteral("b"));
    EXPECT_EQ(model.tags(), QStringLiteral("a, b"));
}

TEST_F(EntrySheetModelTest, ChoicesRemoveOnlyTheirOwnErrors) {
    EntrySheetModel& model = open(EntryKind::transfer);
    model.setAmountText(QStringLiteral("10"));
    // Cash is also the source wallet, so the transfer moves nothing and the save marks the
    // destination.
    model.choose(EntryPicker::toWallet, QStringLiteral("cash"));
    ASSERT_EQ(save(model).status, EntrySaveOutcome::Status::invalid);
    ASSERT_TRUE(model.fieldErrors().contains(EntrySheetModel::destinationField));
    // The destination error is about wallets and people together, so a change of person can cure
    // it and must remove it.
    model.choose(EntryPicker::fromPerson, QStringLiteral("amal"));
    EXPECT_FALSE(model.fieldErrors().contains(EntrySheetModel::destinationField));

    EntrySheetModel& expense = open(EntryKind::expense);
    // The amount is still empty, so this save fails on the amount field.
    save(expense);
    ASSERT_TRUE(expense.fieldErrors().contains(EntrySheetModel::amountField));
    expense.choose(EntryPicker::wallet, QStringLiteral("bank"));
    EXPECT_TRUE(expense.fieldErrors().contains(EntrySheetModel::amountField)) << "the wallet leaves the amount's";
    expense.setAmountText(QStringLiteral("1"));
    EXPECT_TRUE(expense.fieldErrors().isEmpty()) << "typing removes the amount's";
}

TEST_F(EntrySheetModelTest, CreatedRecordsBecomeTheChoice) {
    EntrySheetArguments arguments;
    arguments.kind = EntryKind::expense;
    arguments.initialFinancialRole = FinancialRole::borrowRepayment;
    arguments.initialOwnerId = QStringLiteral("amal");
    arguments.initialLoanId = QStringLiteral("l1");
    EntrySheetModel& model = open(arguments);
    // Fails for want of an amount and leaves the person and the loan as they were; the records
    // created next arrive at a sheet that has already been refused once.
    save(model);
    // None of the new ids is in the loaded ledger yet. The choice must be taken at once all the
    // same, and a new person drops the old loan just as choosing another one does.
    model.created(EntrySheetEntityKind::person, QStringLiteral("new-person"));
    EXPECT_EQ(model.ownerId(), QStringLiteral("new-person"));
    EXPECT_FALSE(model.loanId().has_value());
    model.created(EntrySheetEntityKind::wallet, QStringLiteral("new-wallet"));
    EXPECT_EQ(model.walletId(), QStringLiteral("new-wallet"));
    model.created(EntrySheetEntityKind::category, QStringLiteral("new-category"));
    EXPECT_EQ(model.categoryId(), QStringLiteral("new-category"));
}

// ---- save: the checks in order --------------------------------------------

struct CheckCase {
    const char* name;
    // Runs on the opened model, after the defaults have been applied, and spoils or fills what the
    // case needs. An empty role below opens the sheet without a preset.
    std::function<void(EntrySheetModel&)> arrange;
    EntryKind kind;
    std::optional<FinancialRole> role;
    const char* message;
    QString field;
};

TEST_F(EntrySheetModelTest, SaveChecksRunInOrderAndMarkTheirField) {
    // Returns a step that enters the given text. It captures the bare pointer, which is fine for
    // string literals, since they live as long as the program.
    const auto amount = [](const char* text) {
        return [text](EntrySheetModel& m) { m.setAmountText(QString::fromUtf8(text)); };
    };
    const auto noWallet = [](EntrySheetModel& m) {
        EntrySheetData d = m.data();
        // Opening has already chosen the cash wallet. The wallets are made inactive first, so
        // there is no default to fall back on when the choice is emptied.
        for (Wallet& w : d.wallets) w.active = false;
        m.setData(d);
        m.choose(EntryPicker::wallet, QString());
        // A failed ASSERT leaves this lambda only, not the whole test, so the case would go on and
        // fail again in the checks below.
        ASSERT_FALSE(m.walletId().has_value());
    };
    // clang-format off
    const std::vector<CheckCase> cases{
        {"empty amount", amount(""), EntryKind::expense, {}, "Enter a valid positive amount", "amount"},
        {"zero", amount("0"), EntryKind::expense, {}, "Enter a valid positive amount", "amount"},
        {"negative", amount("-5"), EntryKind::expense, {}, "Enter a valid positive amount", "amount"},
        {"not a number", amount("abc"), EntryKind::expense, {}, "Enter a valid positive amount", "amount"},
        {"three decimals", amount("1.234"), EntryKind::expense, {}, "Enter a valid positive amount", "amount"},
        // The amount comes before the wallet and the person.
        {"bad amount, no wallet, no person",
         [&](EntrySheetModel& m) {
             // Three things are wrong at once, and the amount must be the one reported.
             noWallet(m);
             m.setAmountText(QStringLiteral("x"));
         },
         EntryKind::income, FinancialRole::borrow, "Enter a valid positive amount", "amount"},
        {"no active wallet before the person",
         [&](EntrySheetModel& m) {
             // The amount is valid here, leaving the wallet and the person missing; the wallet is
             // reported first.
             noWallet(m);
             m.setAmountText(QStringLiteral("5"));
         },
         EntryKind::income, FinancialRole::borrow, "Choose a wallet", "wallet"},
        {"borrow without a person", amount("5"), EntryKind::income, FinancialRole::borrow, "Choose a person",
         "owner"},
        {"repayment without a person", amount("5"), EntryKind::expense, FinancialRole::borrowRepayment,
         "Choose a person", "owner"},
        {"transfer within one wallet",
         [](EntrySheetModel& m) {
             m.setAmountText(QStringLiteral("5"));
             m.choose(EntryPicker::toWallet, QStringLiteral("cash"));
         },
         EntryKind::transfer, {}, "Choose a different wallet or person", "destination"},
        {"transfer within one wallet, the person following",
         [](EntrySheetModel& m) {
             m.setAmountText(QStringLiteral("5"));
             m.choose(EntryPicker::toWallet, QStringLiteral("cash"));
             // The destination person follows to amal, so both sides still match in wallet and
             // person. Choosing a person on the source side alone does not make the transfer
             // valid.
             m.choose(EntryPicker::fromPerson, QStringLiteral("amal"));
         },
         EntryKind::transfer, {}, "Choose a different wallet or person", "destination"},
        {"transfer to the only wallet",
         [](EntrySheetModel& m) {
             m.setAmountText(QStringLiteral("5"));
             EntrySheetData d = m.data();
             // Position 1 is the bank. What remains is cash and an archived wallet, so the default
             // destination is cash itself, and the error appears without anyone choosing it.
             d.wallets.removeAt(1);
             m.setData(d);
         },
         EntryKind::transfer, {}, "Choose a different wallet or person", "destination"},
    };
    // clang-format on
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The backend is shared by all cases of a test, so what an earlier case wrote has to be
        // removed first.
        backend.saves.clear();
        EntrySheetModel& model = open(c.kind, c.role);
        c.arrange(model);
        const EntrySaveOutcome outcome = save(model);
        EXPECT_EQ(outcome.status, EntrySaveOutcome::Status::invalid);
        EXPECT_EQ(outcome.banner, QString::fromUtf8(c.message));
        // The list must hold this one field: a save stops at its first failing check and does not
        // collect the rest.
        EXPECT_EQ(model.fieldErrors().keys(), QStringList{c.field});
        EXPECT_EQ(model.fieldErrors().value(c.field), QString::fromUtf8(c.message));
        EXPECT_TRUE(backend.saves.isEmpty()) << "nothing is written";
        // The counter is not reset between cases, so zero means that none of them so far has
        // reached the query.
        EXPECT_EQ(backend.positionCalls, 0) << "the position query comes last";
        EXPECT_FALSE(model.saving());
    }
}

TEST_F(EntrySheetModelTest, TransfersThatChangeOwnerPassTheCheck) {
    EntrySheetModel& model = open(EntryKind::transfer);
    model.setAmountText(QStringLiteral("5"));
    model.choose(EntryPicker::toWallet, QStringLiteral("cash"));
    model.choose(EntryPicker::fromPerson, QStringLiteral("amal"));
    // The wallet is the same on both sides, but the money goes from amal to personal funds. A
    // change of person is enough for a transfer to count.
    model.choose(EntryPicker::toPerson, QString());  // back to "Personal funds"
    EXPECT_EQ(save(model).status, EntrySaveOutcome::Status::saved);
    EXPECT_EQ(backend.saves.size(), 1);
}

TEST_F(EntrySheetModelTest, ARepaymentMayNotExceedThePersonsOutstandingTotal) {
    Owner amal = owner(QStringLiteral("amal"), QStringLiteral("Amal"));
    // The 50000 is what a repayment of borrowed money by amal is measured against: 500.00.
    backend.positions = {{amal, 0, 50000, 0}};
    struct Case {
        const char* name;
        const char* amount;
        std::optional<FinanceEntry> entry;
        bool duplicate;
        bool passes;
    };
    // This repayment of 300.00 is already counted in the outstanding 500.00. While it is edited,
    // its own amount is added back, so the limit is 500 + 300 = 800: 800 passes and 800.01 does
    // not. A duplicate is a further repayment, gets nothing added back, and 800 fails against 500.
    const FinanceEntry stored =
        entry("r1", EntryKind::expense, FinancialRole::borrowRepayment, 30000, QStringLiteral("amal"));
    const std::vector<Case> cases{
        {"new, within", "500", {}, false, true},
        {"new, above", "600", {}, false, false},
        {"edit of a repayment of 300 to 800", "800", stored, false, true},
        {"edit to 800.01", "800.01", stored, false, false},
        {"duplicate with 800", "800", stored, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.saves.clear();
        EntrySheetArguments arguments;
        arguments.kind = EntryKind::expense;
        arguments.initialFinancialRole = FinancialRole::borrowRepayment;
        arguments.initialOwnerId = QStringLiteral("amal");
        arguments.entry = c.entry;
        arguments.duplicate = c.duplicate;
        EntrySheetModel& model = open(arguments);
        model.setAmountText(QString::fromLatin1(c.amount));
        const EntrySaveOutcome outcome = save(model);
        if (c.passes) {
            EXPECT_EQ(outcome.status, EntrySaveOutcome::Status::saved);
        } else {
            EXPECT_EQ(outcome.status, EntrySaveOutcome::Status::invalid);
            EXPECT_EQ(outcome.banner, QStringLiteral("Repayment exceeds the outstanding balance."));
            // The error belongs to the amount and not to the person, since lowering the amount is
            // what cures it.
            EXPECT_EQ(model.fieldErrors().keys(), QStringList{"amount"});
            EXPECT_TRUE(backend.saves.isEmpty());
        }
    }
    // A person without a position owes nothing.
    EntrySheetModel& stranger = open(EntryKind::income, FinancialRole::lendRepayment, QStringLiteral("badr"));
    // The smallest amount that can be entered is already too much for a person with nothing
    // outstanding.
    stranger.setAmountText(QStringLiteral("0.01"));
    EXPECT_EQ(save(stranger).status, EntrySaveOutcome::Status::invalid);
}

TEST_F(EntrySheetModelTest, APositionQueryThatFailsShowsABanner) {
    backend.positionsFailure = std::make_exception_ptr(StateError(QStringLiteral("database is locked")));
    EntrySheetModel& model = open(EntryKind::expense, FinancialRole::borrowRepayment, QStringLiteral("amal"));
    model.setAmountText(QStringLiteral("5"));
    const EntrySaveOutcome outcome = save(model);
    // Failed is kept apart from invalid: the input was fine but could not be checked. The save has
    // to stop here, because writing without the check could let a repayment exceed what is owed.
    EXPECT_EQ(outcome.status, EntrySaveOutcome::Status::failed);
    ASSERT_TRUE(outcome.banner.has_value());
    EXPECT_FALSE(outcome.banner->isEmpty());
    EXPECT_TRUE(model.fieldErrors().isEmpty()) << "a banner, no field";
    // If the flag stayed set after the exception, the sheet would go on looking busy.
    EXPECT_FALSE(model.saving());
    EXPECT_TRUE(backend.saves.isEmpty());
}

// ---- save: the draft ------------------------------------------------------

TEST_F(EntrySheetModelTest, TheDraftCarriesTheStateWithTrimmedTexts) {
    EntrySheetModel& model = open(EntryKind::expense);
    // Spaces around the number, a grouping comma and a single decimal are all accepted: the text
    // becomes 123450, that is 1,234.50.
    model.setAmountText(QStringLiteral(" 1,234.5 "));
    model.choose(EntryPicker::owner, QStringLiteral("trip"));
    model.choose(EntryPicker::category, QStringLiteral("rent"));
    model.setDescription(QStringLiteral("  lunch  "));
    // Line breaks around the text are trimmed as well as spaces.
    model.setNotes(QStringLiteral("\n with Amal \n"));
    model.setLocation(QStringLiteral(" Cairo"));
    model.setTags(QStringLiteral("food, work "));
    model.setAttachmentPath(QStringLiteral("/docs/attachments/x.png"));
    model.setOccurredAt(utc("2026-03-02T22:00:00.000Z"));
    ASSERT_EQ(save(model).status, EntrySaveOutcome::Status::saved);
    ASSERT_EQ(backend.saves.size(), 1);
    // These names refer to the item inside saves and stay valid as long as the list is not
    // changed.
    const auto& [draft, id] = backend.saves.first();
    EXPECT_FALSE(id.has_value()) << "a new entry";
    EXPECT_EQ(draft.kind, EntryKind::expense);
    EXPECT_EQ(draft.financialRole, FinancialRole::standard);
    EXPECT_EQ(draft.amount, 123450);
    EXPECT_EQ(draft.walletId, QStringLiteral("cash"));
    // A destination wallet is sent for transfers. An expense leaves it empty even though the
    // ledger has a second wallet that could serve as the default.
    EXPECT_FALSE(draft.destinationWalletId.has_value());
    EXPECT_EQ(draft.ownerId, QStringLiteral("trip"));
    EXPECT_FALSE(draft.destinationOwnerId.has_value());
    // Tells an entry without a destination person from a transfer whose destination is personal
    // funds; in both, the id itself is empty.
    EXPECT_FALSE(draft.hasDestinationOwner);
    EXPECT_EQ(draft.categoryId, QStringLiteral("rent"));
    EXPECT_EQ(draft.attachmentPath, QStringLiteral("/docs/attachments/x.png"));
    EXPECT_EQ(draft.description, QStringLiteral("lunch"));
    EXPECT_EQ(draft.notes, QStringLiteral("with Amal"));
    EXPECT_EQ(draft.location, QStringLiteral("Cairo"));
    EXPECT_EQ(draft.tags, QStringLiteral("food, work"));
    // The date picked in the sheet is sent unchanged and replaces the clock's time.
    EXPECT_EQ(draft.occurredAt, utc("2026-03-02T22:00:00.000Z"));
    EXPECT_FALSE(draft.dueAt.has_value());
    EXPECT_FALSE(draft.loanId.has_value());
}

TEST_F(EntrySheetModelTest, ATransferDraftSendsTheShownDestinationAndKeepsAChosenCategory) {
    EntrySheetData data = ledger();
    data.defaultExpenseCategory = QStringLiteral("rent");
    EntrySheetModel& model = open(EntrySheetArguments{}, data);
    model.setAmountText(QStringLiteral("20"));
    // The type is switched after the default category rent has been taken. Unlike debt, a transfer
    // does not clear it.
    model.choose(EntryPicker::type, QStringLiteral("transfer"));
    EXPECT_FALSE(model.view(texts()).category.has_value()) << "no category picker for a transfer";
    ASSERT_EQ(save(model).status, EntrySaveOutcome::Status::saved);
    const EntryDraft& draft = backend.saves.first().first;
    EXPECT_EQ(draft.kind, EntryKind::transfer);
    EXPECT_EQ(draft.walletId, QStringLiteral("cash"));
    // Nobody chose this wallet. The default that the picker displays has to be written into the
    // draft, or the user would save something other than what was on the screen.
    EXPECT_EQ(draft.destinationWalletId, QStringLiteral("bank")) << "the destination the picker shows";
    // The flag is set while the id is empty: the transfer states that its destination is personal
    // funds.
    EXPECT_TRUE(draft.hasDestinationOwner);
    EXPECT_FALSE(draft.destinationOwnerId.has_value());
    EXPECT_EQ(draft.categoryId, QStringLiteral("rent")) << "the default category goes with the transfer";
}

TEST_F(EntrySheetModelTest, EditSendsTheEntrysIdAndDuplicateSendsNone) {
    FinanceEntry stored = entry("e1", EntryKind::income, FinancialRole::borrow, 2500, QStringLiteral("amal"));
    stored.description = QStringLiteral("from Amal");
    stored.attachmentPath = QStringLiteral("/docs/attachments/a.pdf");
    // Both modes start from the same stored entry and must send the same contents. The difference
    // lies in the id, which decides between changing the entry and adding a new one.
    for (const bool duplicate : {false, true}) {
        SCOPED_TRACE(duplicate ? "duplicate" : "edit");
        backend.saves.clear();
        EntrySheetArguments arguments;
        arguments.kind = EntryKind::income;
        arguments.entry = stored;
        arguments.duplicate = duplicate;
        EntrySheetModel& model = open(arguments);
        EXPECT_EQ(model.mode(), duplicate ? EntrySheetMode::duplicate : EntrySheetMode::edit);
        ASSERT_EQ(save(model).status, EntrySaveOutcome::Status::saved);
        const auto& [draft, id] = backend.saves.first();
        EXPECT_EQ(id, duplicate ? std::nullopt : std::optional<QString>(QStringLiteral("e1")));
        EXPECT_EQ(draft.amount, 2500);
        // A duplicate keeps the stored date too and does not take the clock's time, as a new entry
        // would.
        EXPECT_EQ(draft.occurredAt, stored.occurredAt) << "same date";
        EXPECT_EQ(draft.description, stored.description);
        EXPECT_EQ(draft.attachmentPath, stored.attachmentPath);
        EXPECT_FALSE(draft.dueAt.has_value()) << "no due date unless picked here";
    }
}

// ---- save: outcome, failures, closing -------------------------------------

TEST_F(EntrySheetModelTest, ConfirmationIsChosenByRoleThenKind) {
    // The four debt roles have texts of their own. Other roles fall through to the kind, so
    // transferIn reads as an income, and a kind without its own text gives the plain "Saved".
    struct Case {
        FinancialRole role;
        EntryKind kind;
        const char* text;
    };
    const std::vector<Case> cases{
        {FinancialRole::borrow, EntryKind::income, "Borrowing recorded"},
        {FinancialRole::lend, EntryKind::expense, "Loan recorded"},
        {FinancialRole::borrowRepayment, EntryKind::expense, "Repayment recorded"},
        {FinancialRole::lendRepayment, EntryKind::income, "Repayment recorded"},
        {FinancialRole::standard, EntryKind::expense, "Expense saved"},
        {FinancialRole::standard, EntryKind::income, "Income saved"},
        {FinancialRole::standard, EntryKind::transfer, "Transfer saved"},
        {FinancialRole::standard, EntryKind::allocation, "Saved"},
        {FinancialRole::transferIn, EntryKind::income, "Income saved"},
        {FinancialRole::transferOut, EntryKind::expense, "Expense saved"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EntrySheetModel::confirmationText(texts(), c.role, c.kind), QString::fromUtf8(c.text))
            << toString(c.role).toStdString() << "/" << toString(c.kind).toStdString();
    }
    EntrySheetModel& model = open(EntryKind::income, FinancialRole::borrow, QStringLiteral("amal"));
    model.setAmountText(QStringLiteral("5"));
    // Checks the same choice through a real save, along with the id that the backend returned.
    const EntrySaveOutcome outcome = save(model);
    EXPECT_EQ(outcome.entryId, QStringLiteral("saved-id"));
    EXPECT_EQ(outcome.confirmation, QStringLiteral("Borrowing recorded"));
    EXPECT_FALSE(model.saving());
}

TEST_F(EntrySheetModelTest, RepositoryFailuresMarkTheFieldTheirTextNames) {
    // The field is empty where no single control could cure the failure; such errors appear in the
    // banner alone.
    struct Case {
        std::exception_ptr error;
        std::optional<QString> field;
    };
    const auto argument = [](const char* text) {
        return std::make_exception_ptr(ArgumentError(QString::fromUtf8(text)));
    };
    // Several texts name more than one thing, so the order of matching counts. "Unknown
    // destination person or purpose" marks the destination although it names a person, "Transfer
    // must change wallet or person" marks the owner although it names a wallet, and the loan
    // movement text marks the wallet although it names a loan. The last case throws an int, which
    // is no exception class and must still end in a banner.
    const std::vector<Case> cases{
        {argument("Select a loan for this repayment"), "loan"},
        {argument("Unknown category"), "category"},
        {argument("Unknown destination person or purpose"), "destination"},
        {argument("Repayment exceeds the selected loan balance"), "amount"},
        {argument("Repayment exceeds the outstanding balance"), "amount"},
        {argument("Loan amount cannot be less than its repayments"), "amount"},
        {std::make_exception_ptr(ArgumentError::value(QStringLiteral("amount"), QStringLiteral("0"))), "amount"},
        {argument("Unknown person or purpose"), "owner"},
        {argument("Borrowing and lending require a person"), "owner"},
        {argument("Transfer must change wallet or person"), "owner"},
        {argument("Select an active wallet"), "wallet"},
        {argument("Transfer wallets must use the same currency"), "wallet"},
        {argument("Invalid wallet movement for this loan operation"), "wallet"},
        {argument("Choose a destination wallet"), "wallet"},
        {argument("Invalid external transfer"), "destination"},
        {argument("Transaction not found"), std::nullopt},
        {argument("Loan structural edit locked after repayment"), std::nullopt},
        {argument("Legacy repayment allocation cannot be changed"), std::nullopt},
        {std::make_exception_ptr(42), std::nullopt},
    };
    for (const Case& c : cases) {
        backend.saves.clear();
        backend.saveFailure = c.error;
        EntrySheetModel& model = open(EntryKind::expense);
        model.setAmountText(QStringLiteral("5"));
        const EntrySaveOutcome outcome = save(model);
        // Taken from the same function that turns errors into messages for the user, so the case
        // checks that its text reaches the banner and the field, not the wording.
        const QString expected = localizedUiError(texts(), c.error);
        SCOPED_TRACE(expected.toStdString());
        EXPECT_EQ(outcome.status, EntrySaveOutcome::Status::failed);
        EXPECT_EQ(outcome.banner, expected) << "the banner shows the localized message";
        if (c.field) {
            EXPECT_EQ(model.fieldErrors().keys(), QStringList{*c.field});
            EXPECT_EQ(model.fieldErrors().value(*c.field), expected);
        } else {
            EXPECT_TRUE(model.fieldErrors().isEmpty());
        }
        EXPECT_FALSE(model.saving()) << "cleared while the sheet is open";
        // The write was tried once and not repeated after the failure.
        EXPECT_EQ(backend.saves.size(), 1);
    }
}

TEST_F(EntrySheetModelTest, ClosingTheSheetDuringASaveStopsOrSilencesIt) {
    // Closed during the position query: nothing is written.
    backend.positions = {{owner(QStringLiteral("amal"), QStringLiteral("Amal")), 0, 50000, 0}};
    // The hook runs inside the position query, so the sheet is open when the save starts and
    // closed when the answer arrives. The repayment of 5 is within the 500 outstanding, which
    // leaves the closing as the reason for stopping.
    backend.duringPositions = [this] { shown = false; };
    EntrySheetModel& repayment = open(EntryKind::expense, FinancialRole::borrowRepayment, QStringLiteral("amal"));
    repayment.setAmountText(QStringLiteral("5"));
    EXPECT_EQ(save(repayment).status, EntrySaveOutcome::Status::abandoned);
    EXPECT_TRUE(backend.saves.isEmpty());

    // Closed during the write: it is written, and nothing follows.
    shown = true;
    // Removes the first hook, so the sheet now closes during the write and at no earlier point.
    backend.duringPositions = nullptr;
    backend.duringSave = [this] { shown = false; };
    EntrySheetModel& expense = open(EntryKind::expense);
    expense.setAmountText(QStringLiteral("5"));
    EntrySaveOutcome outcome = save(expense);
    // The outcome is abandoned although the entry was written, as the single item in saves shows.
    // A closed sheet has no place for a confirmation, so neither the id nor the text is given.
    EXPECT_EQ(outcome.status, EntrySaveOutcome::Status::abandoned);
    EXPECT_FALSE(outcome.entryId.has_value());
    EXPECT_TRUE(outcome.confirmation.isEmpty());
    EXPECT_EQ(backend.saves.size(), 1);

    // A failure after the sheet closed shows nothing.
    shown = true;
    // The closing hook from the previous part is still set, and the backend runs it before
    // throwing. The error therefore reaches a sheet that is already closed.
    backend.saveFailure = std::make_exception_ptr(ArgumentError(QStringLiteral("Unknown category")));
    EntrySheetModel& failing = open(EntryKind::expense);
    failing.setAmountText(QStringLiteral("5"));
    outcome = save(failing);
    EXPECT_EQ(outcome.status, EntrySaveOutcome::Status::abandoned);
    EXPECT_FALSE(outcome.banner.has_value());
    // With the sheet open, this error would mark the category, as the failure table above expects.
    // After closing, the fields must stay untouched as well.
    EXPECT_TRUE(failing.fieldErrors().isEmpty());
}

}  // namespace
}  // namespace fenmor::testing
