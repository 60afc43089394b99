// The rules of the wallets and people pages and of the position action, over
// the one ledger of accounts_fixture.h: what the cards say, what archiving
// and the editors store, the favourite setting after each press, the
// sums above the people, what an owner's page shows, and which road "Settle
// balance" takes for each balance shape with its defaults, messages and call.

#include "support/shown_text.h"
#include "ui/accounts/accounts_fixture.h"
#include "ui/accounts/owners_screen_model.h"
#include "ui/accounts/position_action_model.h"
#include "ui/accounts/wallets_screen_model.h"
#include "ui/widgets/favorite_ids.h"
#include "ui/widgets/finance_labels.h"

namespace fenmor::testing {
namespace {

// The texts are looked up on the first call and kept in a static, so the returned reference stays
// valid between tests. Passing them explicitly keeps the expected strings independent of the
// active language.
const AppLocalizations& english() {
    static const auto texts = lookupAppLocalizations(QLocale(QStringLiteral("en")));
    return *texts;
}
const AppLocalizations& arabic() {
    static const auto texts = lookupAppLocalizations(QLocale(QStringLiteral("ar")));
    return *texts;
}

// Adds nothing to the fixture; it only gives these tests their own suite name. googletest builds a
// new fixture object for each test, so SetUp writes the ledger again and changes made in one test
// do not reach the next.
class AccountsModelTest : public AccountsTest {};

// ---- wallets ----

TEST_F(AccountsModelTest, WalletSubtitlesNameCurrencyTypeAndTheArchiveMarker) {
    // One row holds the same wallet in both languages, so a part missing from one translation
    // fails on its own line.
    struct Case {
        QString wallet;
        const char* english;
        const char* arabic;
    };
    // The fixture saved `savings` with active set to false, which is why only that row has a third
    // part.
    const std::vector<Case> cases{
        {cash, "EGP · Cash", "EGP · نقدي"},
        {bank, "EGP · Bank", "EGP · بنك"},
        {savings, "EGP · Savings · Archive", "EGP · ادخار · مؤرشفة"},
    };
    // walletBalance returns a default-made value for an unknown id, so a wrong id here shows up as
    // a subtitle mismatch, not as a crash. The Arabic check prints the English text as its label
    // to keep the failure readable.
    for (const Case& c : cases) {
        const Wallet wallet = walletBalance(c.wallet).wallet;
        EXPECT_EQ(walletSubtitle(english(), wallet), QString::fromUtf8(c.english)) << c.english;
        EXPECT_EQ(walletSubtitle(arabic(), wallet), QString::fromUtf8(c.arabic)) << c.english;
    }
}

TEST_F(AccountsModelTest, TheMenuOffersArchiveOrUnarchiveByTheActiveFlag) {
    using Items = QList<std::pair<QString, QString>>;
    // The whole list is compared, so the order of the items counts as well as their codes and
    // labels.
    EXPECT_EQ(walletMenuItems(english(), walletBalance(bank).wallet),
              (Items{{"edit", "Edit"}, {"reconcile", "Reconcile"}, {"archive", "Archive"}}));
    // The code stays "archive" in both directions and only the label turns to "Unarchive". Whoever
    // handles the code has to look at the wallet's active flag to know which way it goes.
    EXPECT_EQ(walletMenuItems(english(), walletBalance(savings).wallet).last(),
              (std::pair<QString, QString>{"archive", "Unarchive"}));
}

TEST_F(AccountsModelTest, ArchivingTheSeededCashWalletUnderArabicKeepsItsNameAndSystemKey) {
    // Has to come before the saves: the risk under test is that the translated name shown to the
    // user gets stored in place of the wallet's own name.
    AppLocalizations::setActive(QLocale(QStringLiteral("ar")));
    const Wallet before = walletBalance(cash).wallet;
    ASSERT_EQ(before.systemKey, QStringLiteral("wallet.cash"));
    // archiveToggled gives fields that go straight to saveWallet. They must carry the wallet's id,
    // or the save would not change the row that is read back by `cash` below.
    repository->saveWallet(archiveToggled(before));
    const Wallet archived = walletBalance(cash).wallet;
    EXPECT_FALSE(archived.active);
    EXPECT_EQ(archived.name, before.name);
    EXPECT_EQ(archived.systemKey, QStringLiteral("wallet.cash"));
    // The translation is made when the name is shown: the stored name was just found unchanged,
    // yet the Arabic text comes out. Losing the system key on a save would put this at risk.
    EXPECT_EQ(localizedWalletName(AppLocalizations::active(), archived), QStringLiteral("نقدي"));
    // Unarchiving puts back exactly what was there.
    repository->saveWallet(archiveToggled(archived));
    const Wallet back = walletBalance(cash).wallet;
    EXPECT_TRUE(back.active);
    EXPECT_EQ(back.systemKey, QStringLiteral("wallet.cash"));
    EXPECT_EQ(back.type, before.type);
    EXPECT_EQ(back.color, before.color);
    EXPECT_EQ(back.icon, before.icon);
}

TEST_F(AccountsModelTest, TheWalletEditorStartsFromTheWalletOrTheNewWalletDefaults) {
    // No wallet means a new one: the options then hold the defaults, and `editing` is false.
    const EntityEditorOptions fresh = walletEditorOptions(std::nullopt);
    EXPECT_EQ(fresh.kind, EntityEditorKind::wallet);
    EXPECT_TRUE(fresh.active);
    EXPECT_EQ(fresh.color, "0xFF177E71");
    EXPECT_EQ(fresh.icon, "wallet");
    EXPECT_EQ(fresh.walletType, "cash");
    EXPECT_TRUE(fresh.name.isEmpty());
    EXPECT_FALSE(fresh.editing);

    // An archived wallet is used because its inactive flag differs from the default, so the check
    // proves that the flag is taken from the wallet.
    const Wallet archived = walletBalance(savings).wallet;
    const EntityEditorOptions edit = walletEditorOptions(archived);
    EXPECT_FALSE(edit.active);
    EXPECT_EQ(edit.name, "Savings box");
    EXPECT_EQ(edit.walletType, "savings");
    EXPECT_EQ(edit.icon, "savings");
    EXPECT_TRUE(edit.editing);

    // The result holds what the form can change and no id. Its fields cover wallets and owners
    // alike, so a wallet's result also fills the owner kind and the parent.
    const EntityEditorResult result{.name = "Wallet two",
                                    .notes = "n",
                                    .color = "0xFF000000",
                                    .icon = "card",
                                    .walletType = "card",
                                    .active = true,
                                    .ownerKind = OwnerKind::person,
                                    .parentId = std::nullopt};
    // The id comes from the second argument: with the wallet given, saving updates it; with none,
    // the id stays empty and the fields describe a new wallet.
    EXPECT_EQ(walletFields(result, archived).id, savings);
    EXPECT_EQ(walletFields(result, std::nullopt).id, std::nullopt);
    EXPECT_EQ(walletFields(result, std::nullopt).type, "card");
}

// ---- people ----

TEST_F(AccountsModelTest, OwnerSubtitlesShowTheLoanPairOnlyForPeopleWithLoans) {
    struct Case {
        QString name;
        const char* expected;
    };
    // One open loan side is enough to show the pair, with the other side at 0.00. Eman's borrow of
    // 1.00 was repaid in full, so that side reads 0.00 while the 2.00 lent remains.
    const std::vector<Case> cases{
        {"Amal", "Person"},                                             // nothing at all
        {"Dina", "Person"},                                             // custody only
        {"Basem", "You owe: [[0.00 EGP]]  ·  Owes you: [[5.00 EGP]]"},  // lent only: both parts
        {"Carla", "You owe: [[3.00 EGP]]  ·  Owes you: [[5.00 EGP]]"},
        {"Eman", "You owe: [[0.00 EGP]]  ·  Owes you: [[2.00 EGP]]"},
        {"Trip", "Purpose"},
    };
    // Read once and handed on by pointer, so that a null pointer can stand for positions that have
    // not arrived yet, as the second check in the loop uses it.
    const QList<OwnerFinancialPosition> positions = repository->ownerFinancialPositions();
    for (const Case& c : cases) {
        const OwnerBalance owner = ownerBalance(idOf(c.name));
        EXPECT_EQ(ownerSubtitle(english(), owner.owner, positionOf(&positions, owner.owner.id), "EGP"),
                  shownText(c.expected))
            << c.name.toStdString();
        // Before the positions arrive every person is "Person".
        EXPECT_EQ(ownerSubtitle(english(), owner.owner, positionOf(nullptr, owner.owner.id), "EGP"),
                  owner.owner.kind == OwnerKind::purpose ? "Purpose" : "Person");
    }
}

TEST_F(AccountsModelTest, TheSumsAddLoansOnlyAndAreZeroBeforeThePositionsArrive) {
    // Amounts are whole hundredths, so 12.00 is 1200. The ledger also holds custody of -1500 for
    // Dina, 700 for Eman and 2000 for Trip; any of these leaking into the sums would change them.
    const QList<OwnerFinancialPosition> positions = repository->ownerFinancialPositions();
    // Lent: Basem 5.00, Carla 5.00, Eman 2.00; borrowed: Carla 3.00 (Eman's is repaid).
    EXPECT_EQ(positionSums(&positions), (PositionSums{.owesYou = 1200, .youOwe = 300}));
    EXPECT_EQ(positionSums(nullptr), PositionSums{});
}

TEST(FavoriteStarTest, EachPressWritesTheListInInsertionOrder) {
    struct Press {
        const char* owner;
        const char* expected;
    };
    // Stored: B then A.
    std::optional<QString> stored = QStringLiteral(R"(["B","A"])");
    // The rows depend on each other, as a press starts from the list the previous one left. B is
    // taken out of B, A, C, leaving A, C; pressed again it goes to the end, not back to its old
    // first place.
    const std::vector<Press> presses{
        {"C", R"(["B","A","C"])"},
        {"B", R"(["A","C"])"},
        {"B", R"(["A","C","B"])"},
        {"A", R"(["C","B"])"},
    };
    for (const Press& press : presses) {
        // The result is fed back as the stored setting, so what is written must also be readable
        // by the next press.
        stored = favoritesAfterToggle(stored, QString::fromUtf8(press.owner));
        EXPECT_EQ(*stored, QString::fromUtf8(press.expected)) << press.owner;
    }
}

TEST(FavoriteStarTest, ASettingThatIsNoListOfTextsReadsAsNoFavouritesAndIsWrittenClean) {
    struct Case {
        std::optional<QString> stored;
        QStringList favourites;
        const char* afterPressingC;
    };
    // Text that is no JSON and JSON that is no array both read as an empty list. In the mixed
    // array the 7 and the null are dropped and the second "A" is merged into the first, so
    // pressing C writes just A and C.
    const std::vector<Case> cases{
        {std::nullopt, {}, R"(["C"])"},
        {QStringLiteral("not json"), {}, R"(["C"])"},
        {QStringLiteral(R"({"A":true})"), {}, R"(["C"])"},
        {QStringLiteral(R"(["A",7,null,"A"])"), {"A"}, R"(["A","C"])"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(favoriteOwnerIds(c.stored), c.favourites) << c.stored.value_or("none").toStdString();
        EXPECT_EQ(favoritesAfterToggle(c.stored, "C"), QString::fromUtf8(c.afterPressingC));
    }
}

TEST_F(AccountsModelTest, TheOwnerEditorStartsFromTheOwnerOrANewPerson) {
    const EntityEditorOptions fresh = ownerEditorOptions(std::nullopt);
    EXPECT_EQ(fresh.kind, EntityEditorKind::owner);
    EXPECT_EQ(fresh.color, "0xFFB07744");
    EXPECT_EQ(fresh.icon, "person");
    EXPECT_EQ(fresh.ownerKind, OwnerKind::person);
    EXPECT_TRUE(fresh.active);
    EXPECT_FALSE(fresh.editing);
    // A purpose differs from the default kind, person, so this shows that the kind is taken from
    // the owner.
    const Owner purpose = ownerBalance(trip).owner;
    const EntityEditorOptions edit = ownerEditorOptions(purpose);
    EXPECT_EQ(edit.ownerKind, OwnerKind::purpose);
    EXPECT_EQ(edit.name, "Trip");
    EXPECT_TRUE(edit.editing);

    // Only a name typed: a person in the defaults.
    EntityEditorState state(fresh);
    // The spaces around the name are deliberate: they must be gone by the time the fields are
    // made.
    state.setName(QStringLiteral("  Farid "));
    const OwnerFields fields = ownerFields(*state.result(), std::nullopt);
    EXPECT_EQ(fields.name, "Farid");
    EXPECT_EQ(fields.kind, OwnerKind::person);
    EXPECT_EQ(fields.color, "0xFFB07744");
    EXPECT_EQ(fields.icon, "person");
    EXPECT_EQ(fields.id, std::nullopt);
    // The same typed result becomes an edit once an owner is passed, because the id is taken from
    // that owner and not from the editor's state.
    EXPECT_EQ(ownerFields(*state.result(), purpose).id, trip);
}

TEST_F(AccountsModelTest, AnOwnersPageShowsTheBlockAndButtonsItsBalancesAllow) {
    struct Case {
        QString name;
        OwnerDetailsLayout expected;
    };
    // Members left out of a row are compared at their defaults, so an unexpected button or amount
    // fails too. Eman's repaid borrow leaves no amount and no repay button, while Dina's custody
    // alone brings no loan button.
    const std::vector<Case> cases{
        {"Amal", {.person = true}},
        {"Basem", {.person = true, .lent = 500, .receiveLent = true}},
        {"Carla", {.person = true, .borrowed = 300, .lent = 500, .repayBorrowed = true, .receiveLent = true}},
        {"Dina", {.person = true, .custody = -1500}},
        {"Eman", {.person = true, .custody = 700, .lent = 200, .receiveLent = true}},
        {"Trip", {.person = false, .custody = 2000, .showsLoans = false}},
    };
    for (const Case& c : cases) {
        const QString id = idOf(c.name);
        EXPECT_EQ(ownerDetailsLayout(ownerBalance(id), position(id)), c.expected) << c.name.toStdString();
    }
    // Without a position a person shows the balance it was opened with and no loans.
    OwnerBalance opened = ownerBalance(dina);
    // With no position the custody is taken from the balance passed in, here -1500, and the loan
    // amounts stay at zero.
    EXPECT_EQ(ownerDetailsLayout(opened, std::nullopt), (OwnerDetailsLayout{.person = true, .custody = -1500}));
}

TEST_F(AccountsModelTest, LoansAreGroupedYouOweThenOwesYouThenSettled) {
    using Groups = QList<LoanGroup>;
    // Keeps the groups in the order loanGroups returns them and drops their loans, so the
    // comparisons below check both which groups exist and their order.
    auto groupsOf = [this](const QString& id) {
        Groups out;
        for (const auto& [group, loans] : loanGroups(repository->loans(id))) out.append(group);
        return out;
    };
    EXPECT_EQ(groupsOf(amal), Groups{});
    // The 2.00 lent is still open, and the borrow of 1.00 was repaid in full. Though fully repaid,
    // that loan is still listed, in the last group.
    EXPECT_EQ(groupsOf(eman), (Groups{LoanGroup::owesYou, LoanGroup::settled}));
    EXPECT_EQ(groupsOf(carla), (Groups{LoanGroup::youOwe, LoanGroup::owesYou}));

    // An untitled loan says its direction and day, not a bare "Borrow".
    LoanRecord untitled;
    untitled.createdAt = utc("2025-03-03T08:00:00Z");
    untitled.direction = FinancialRole::borrow;
    EXPECT_EQ(loanCardTitle(english(), untitled), "Borrow \u00B7 2025-03-03");
    untitled.direction = FinancialRole::lend;
    EXPECT_EQ(loanCardTitle(english(), untitled), "Lend \u00B7 2025-03-03");
    EXPECT_EQ(loanCardTitle(arabic(), untitled), "إقراض \u00B7 2025-03-03");
    // A title of spaces only counts as no title, so the card falls back to the direction and day.
    untitled.title = QStringLiteral("   ");
    EXPECT_EQ(loanCardTitle(english(), untitled), "Lend \u00B7 2025-03-03");
    untitled.title = QStringLiteral("Car repair");
    EXPECT_EQ(loanCardTitle(english(), untitled), "Car repair");
}

// ---- the position action ----

TEST_F(AccountsModelTest, TheRoadFollowsTheBalanceShape) {
    struct Case {
        QString name;
        std::optional<RepaymentRoad> expected;  // none: the dialog
    };
    // The entry kind follows the money: being repaid by Basem is income, paying Carla back is an
    // expense. Carla has 3.00 borrowed and 5.00 lent, and the borrowed side decides. Eman has a
    // loan too, but her custody of 7.00 sends her to the dialog.
    const std::vector<Case> cases{
        {"Amal", std::nullopt},  // nothing open
        {"Basem", RepaymentRoad{EntryKind::income, FinancialRole::lendRepayment}},
        {"Carla", RepaymentRoad{EntryKind::expense, FinancialRole::borrowRepayment}},  // borrowed comes first
        {"Dina", std::nullopt},                                                        // custody
        {"Eman", std::nullopt},                                                        // custody beside a loan
        {"Trip", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(repaymentRoad(position(idOf(c.name))), c.expected) << c.name.toStdString();
    }
    EXPECT_EQ(repaymentRoad(std::nullopt), std::nullopt);
}

TEST_F(AccountsModelTest, TheDialogStartsWithTheActionsAndAmountTheBalanceAllows) {
    struct Case {
        QString name;
        QStringList actions;
        const char* action;
        const char* amount;
        const char* balanceLine;
    };
    // The amount starts as the size of the balance without its sign: -1500 gives "15.00", and zero
    // gives an empty field. "settle" is offered, and chosen first, for a person with custody
    // either way; Trip has a balance but is a purpose. Basem and Carla are absent because their
    // balances take the repayment road.
    const std::vector<Case> cases{
        {"Amal", {"allocate", "release"}, "allocate", "", "Balance: [[0.00 EGP]]"},
        {"Dina", {"allocate", "release", "settle"}, "settle", "15.00", "Balance: [[-15.00 EGP]]"},
        {"Eman", {"allocate", "release", "settle"}, "settle", "7.00", "Balance: [[7.00 EGP]]"},
        {"Trip", {"allocate", "release"}, "allocate", "20.00", "Balance: [[20.00 EGP]]"},
    };
    const QList<WalletBalance> wallets = repository->walletBalances();
    const QList<Wallet> active = activeWallets(&wallets);
    for (const Case& c : cases) {
        const PositionDialogModel model(ownerBalance(idOf(c.name)), active);
        EXPECT_EQ(model.actionCodes(), c.actions) << c.name.toStdString();
        EXPECT_EQ(model.action(), c.action) << c.name.toStdString();
        EXPECT_EQ(model.amountText(), c.amount) << c.name.toStdString();
        EXPECT_EQ(model.balanceLine(english()), shownText(c.balanceLine)) << c.name.toStdString();
        EXPECT_EQ(model.walletId(), cash);
    }
    // The archived wallet is never offered; none at all while the list loads.
    EXPECT_EQ(active.size(), 2);
    // A null pointer stands for a list still loading and gives an empty list.
    EXPECT_EQ(activeWallets(nullptr).size(), 0);
    EXPECT_EQ(PositionDialogModel::actionLabel(english(), "settle"), "Settle balance");
    EXPECT_EQ(PositionDialogModel::actionLabel(english(), "release"), "Release allocation");
}

TEST_F(AccountsModelTest, SavingChecksTheAmountAndGivesTheCall) {
    const QString invalid = "Enter a valid positive amount";
    const QString exceeds =
        "The settlement amount exceeds this person's current balance. Check the amount and try again.";
    // The variant mirrors the two outcomes of save: a call ready to run, or the message to show.
    struct Case {
        const char* action;
        const char* amount;
        std::variant<PositionCall, QString> expected;
    };
    const QList<WalletBalance> wallets = repository->walletBalances();
    // The limit for settling is the size of Dina's balance, 1500: "15.00" just fits and "15.01",
    // which is 1501, does not. Zero, a negative number, an empty field and letters share one
    // message. Allocating and releasing have no such limit here, so 99999 passes as 9999900.
    const std::vector<Case> cases{
        {"settle", "15.00", PositionCall{PositionCall::Kind::settle, cash, dina, 1500}},
        {"settle", "15.01", exceeds},
        {"settle", "0", invalid},
        {"settle", "abc", invalid},
        {"settle", "", invalid},
        {"settle", "-3", invalid},
        // The same amount is fine once the action has no upper bound.
        {"allocate", "15.01", PositionCall{PositionCall::Kind::allocate, cash, dina, 1501}},
        {"release", "99999", PositionCall{PositionCall::Kind::release, cash, dina, 9999900}},
    };
    for (const Case& c : cases) {
        PositionDialogModel model(ownerBalance(dina), activeWallets(&wallets));
        // The text is set while the model is still on "settle", its starting action for Dina.
        // Changing the action must keep the typed text, and the limit must be judged by the action
        // in force when save is called.
        model.setAmountText(QString::fromUtf8(c.amount));
        model.setAction(QString::fromUtf8(c.action));
        EXPECT_EQ(model.save(english()), c.expected) << c.action << " " << c.amount;
    }
    // A purpose cannot be given "settle".
    PositionDialogModel purpose(ownerBalance(trip), activeWallets(&wallets));
    // An action that is not offered is ignored, and the model stays on the one it had.
    purpose.setAction("settle");
    EXPECT_EQ(purpose.action(), "allocate");
}

TEST_F(AccountsModelTest, TheCallsWriteTheEntriesTheRepositoryDefines) {
    // Dina's custody is -1500, so settling 1500 brings it to exactly zero.
    runPositionCall(*repository, {PositionCall::Kind::settle, cash, dina, 1500});
    EXPECT_EQ(ownerBalance(dina).balance, 0);
    runPositionCall(*repository, {PositionCall::Kind::allocate, bank, amal, 400});
    EXPECT_EQ(ownerBalance(amal).balance, 400);
    // 400 allocated less 150 released leaves 250, which makes the 251 asked for below one
    // hundredth too much.
    runPositionCall(*repository, {PositionCall::Kind::release, bank, amal, 150});
    EXPECT_EQ(ownerBalance(amal).balance, 250);
    // The repository's own refusals come back as failures.
    EXPECT_ANY_THROW(runPositionCall(*repository, {PositionCall::Kind::release, bank, amal, 251}));
    // Trip holds 2000, so the amount is not the obstacle: the repository itself refuses to settle
    // a purpose, without relying on the dialog to leave that action out.
    EXPECT_ANY_THROW(runPositionCall(*repository, {PositionCall::Kind::settle, cash, trip, 100}));
    FinanceRepository::EntryFilter allocations;
    allocations.kind = EntryKind::allocation;
    // Two fits the allocation and the release that went through; a refused release that still left
    // its entry behind would raise the count.
    EXPECT_EQ(repository->entries(allocations).size(), 2);
}

}  // namespace
}  // namespace fenmor::testing
