// The delete action of a wallet's or person's page: the dialog's rules for
// each outcome, then the whole flow over a real ledger.

#include <QLabel>
#include <QPushButton>
#include <stdexcept>

#include "core/errors/data_exceptions.h"
#include "support/shown_text.h"
#include "ui/kit/dialog_frame.h"
#include "ui/widgets/entity_delete_action.h"
#include "views_fixture.h"

namespace fenmor::testing {
namespace {

// ---- the dialog's rules ----

TEST(EntityDeleteDialogModelTest, EachOutcomeGivesItsResultMessageAndButton) {
    // One row is one way a delete can end. The result, message and button label are read from the
    // model after the call has run, so they describe the dialog as it stands once the attempt is
    // over.
    struct Case {
        const char* name;
        bool person;
        std::function<bool()> call;
        std::optional<EntityDeleteResult> result;
        // An amount is written between double brackets, and the whole text goes through
        // shownText() before it is compared with the model's message.
        QString message;
        QString action;
    };
    // Balances are thrown in hundredths of the currency: 12345 reads as 123.45 EGP and -500 as
    // -5.00 EGP. A balance changes both the message and the button, while the last two rows throw
    // different exception types and get the same general message, so the exception's own text does
    // not reach the user.
    const Case cases[] = {
        {"wallet deleted", false, [] { return true; }, EntityDeleteResult::deleted,
         "Delete this wallet? All linked transactions, transfers (including both sides), adjustments, and financial "
         "history will also be permanently deleted. Deletion is only allowed when the current balance is zero.",
         "Delete Wallet"},
        {"person deleted, files left behind", true, [] { return false; }, EntityDeleteResult::cleanupWarning,
         "Delete this person? All transactions, financial history, allocation activity, settlements, and records "
         "linked "
         "to this person will also be permanently deleted. Deletion is only allowed when all current balances are "
         "zero.",
         "Delete Person"},
        {"person with a balance", true, []() -> bool { throw EntityBalanceException(12345); }, std::nullopt,
         "This person has a current balance of [[123.45 EGP]]. Settle the account to zero before deleting it.",
         "Go to Settlement"},
        {"wallet with a negative balance", false, []() -> bool { throw EntityBalanceException(-500); }, std::nullopt,
         "This wallet has a current balance of [[-5.00 EGP]]. Transfer or adjust its balance to zero before deleting "
         "it.",
         "Reconcile"},
        {"database failure", false, []() -> bool { throw std::runtime_error("disk I/O error"); }, std::nullopt,
         "Could not delete this account. No partial database changes were saved.", "Delete Wallet"},
        {"a state refusal of the repository", true,
         []() -> bool { throw std::logic_error("Loan repayments in another wallet prevent deletion"); }, std::nullopt,
         "Could not delete this account. No partial database changes were saved.", "Delete Person"},
    };
    const auto en = lookupAppLocalizations(QStringLiteral("en"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each row, because a failure or a refused balance is remembered by the
        // model and would leak into the next row.
        EntityDeleteDialogModel model(c.person, QStringLiteral("EGP"));
        EXPECT_EQ(model.title(*en), c.person ? "Delete Person" : "Delete Wallet");
        // This has to run before message() and actionLabel() are read, since both depend on how
        // the attempt ended.
        EXPECT_EQ(model.runDelete(c.call), c.result);
        // The busy state must be released on the throwing rows too, or a dialog that stays open
        // could not be used again.
        EXPECT_FALSE(model.busy());
        EXPECT_EQ(model.message(*en), shownText(c.message));
        EXPECT_EQ(model.actionLabel(*en), c.action);
    }
}

// Two kinds of refusal are kept apart. After an ordinary exception the next runDelete() calls the
// function again, but after an EntityBalanceException the model stops calling it.
TEST(EntityDeleteDialogModelTest, AFailureCanBeRetriedButARefusedBalanceStays) {
    EntityDeleteDialogModel failing(false, QStringLiteral("EGP"));
    // Counts the calls made through both models, so the final value of 2 also shows that the
    // refused model did not run its second function.
    int calls = 0;
    EXPECT_EQ(failing.runDelete([&]() -> bool {
        ++calls;
        throw std::runtime_error("locked");
    }),
              std::nullopt);
    EXPECT_TRUE(failing.failed());
    EXPECT_EQ(failing.runDelete([&] {
        ++calls;
        return true;
    }),
              EntityDeleteResult::deleted);
    // A successful retry clears the failure left by the first attempt.
    EXPECT_FALSE(failing.failed());
    EXPECT_EQ(calls, 2);

    EntityDeleteDialogModel refused(true, QStringLiteral("USD"));
    refused.runDelete([]() -> bool { throw EntityBalanceException(100); });
    // The function passed here would succeed, yet it is not run: the remembered balance makes
    // runDelete() return no result straight away.
    EXPECT_EQ(refused.runDelete([&] {
        ++calls;
        return true;
    }),
              std::nullopt);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(refused.refusedBalance(), 100);
}

TEST(EntityDeleteDialogModelTest, ArabicMessagesCarryTheFormattedAmount) {
    const auto ar = lookupAppLocalizations(QStringLiteral("ar"));
    EntityDeleteDialogModel model(true, QStringLiteral("EGP"));
    // 250000 hundredths become 2,500.00, with a thousands separator. The expected text keeps Latin
    // digits and the currency code inside the Arabic sentence.
    model.runDelete([]() -> bool { throw EntityBalanceException(250000); });
    EXPECT_EQ(model.message(*ar),
              shownText("الرصيد الحالي لهذا الشخص هو [[2,500.00 EGP]]. يجب تسوية الحساب إلى صفر قبل حذفه."));
    EXPECT_EQ(model.actionLabel(*ar), QString::fromUtf8("الانتقال إلى التسوية"));
}

// ---- the flow ----

class EntityDeleteActionTest : public ViewsTest {
protected:
    // Pushes a details page holding the action for `id`.
    EntityDeleteAction* openPage(const QString& id, bool person) {
        show();
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("details-page"));
        auto* column = new QVBoxLayout(page);
        // The two callbacks just count, so a test can tell that settlement or editing was asked
        // for without opening those pages. The action is a child of the page and is deleted with
        // it, so action_ must not be used after the page has closed.
        action_ = new EntityDeleteAction(
            id, QStringLiteral("EGP"), person, [this] { ++settles; }, [this] { ++edits; }, page);
        column->addWidget(action_);
        column->addStretch(1);
        navigator().pushPage<bool>(page,
                                   {.title = QStringLiteral("Details"), .objectName = QStringLiteral("details-route")});
        settle();
        return action_;
    }
    // The menu button is found through the action's own object name because that differs between a
    // wallet and a person. A failed ASSERT here leaves this helper, not the test that called it.
    void chooseDelete() {
        click(action_->objectName());
        settle();
        click("delete-menu-delete");
        settle();
        ASSERT_TRUE(shown("entity-delete-dialog"));
    }
    // Call this and confirmLabel() while the dialog is open: the found widget is used without a
    // null check.
    QString message() const { return find<QLabel>("entity-delete-message")->text(); }
    QString confirmLabel() const { return find<QPushButton>("entity-delete-confirm")->text(); }
    // The page may already be gone from the widget tree, so its existence is tested before its
    // visibility.
    bool pageOpen() const { return find("details-page") && shown("details-page"); }

    EntityDeleteAction* action_ = nullptr;
    // Number of times the settlement callback ran, not to be confused with the fixture's settle().
    int settles = 0;
    int edits = 0;
};

// No delete call is set, so the deletion goes to the real repository. The wallet has just been
// saved without entries, which leaves its balance at zero and lets the delete through.
TEST_F(EntityDeleteActionTest, DeletingAnEmptyWalletClosesItsPageAndSaysSo) {
    const QString wallet =
        repository_->saveWallet({.name = QStringLiteral("Old card"), .type = QStringLiteral("card")});
    openPage(wallet, false);
    EXPECT_EQ(action_->objectName(), "delete-wallet-menu");
    chooseDelete();
    EXPECT_EQ(find<QLabel>("dialog-title")->text(), "Delete Wallet");
    EXPECT_EQ(confirmLabel(), "Delete Wallet");
    click("entity-delete-confirm");
    settle();
    EXPECT_FALSE(pageOpen());
    // Depth 0 means that the details page has left the navigator along with the dialog.
    EXPECT_EQ(navigator().depth(), 0);
    EXPECT_EQ(snackText(), "Wallet deleted.");
    for (const Wallet& w : repository_->wallets()) EXPECT_NE(w.id, wallet);
}

TEST_F(EntityDeleteActionTest, APersonWithABalanceIsOfferedSettlementInstead) {
    const QString sara = repository_->saveOwner({.name = QStringLiteral("Sara"), .kind = OwnerKind::person});
    EntryDraft held;
    held.kind = EntryKind::income;
    // This income gives Sara a position of 7550, the 75.50 EGP that the refusal quotes below.
    held.amount = 7550;
    held.walletId = repository_->wallets().first().id;
    held.ownerId = sara;
    repository_->saveEntry(held);

    openPage(sara, true);
    EXPECT_EQ(action_->objectName(), "delete-person-menu");
    chooseDelete();
    // The first press tries to delete and is refused, so the dialog stays and its button turns
    // into the way to settlement. The second press on the same button runs the settle callback
    // instead of deleting.
    click("entity-delete-confirm");
    settle();
    ASSERT_TRUE(shown("entity-delete-dialog"));
    EXPECT_EQ(
        message(),
        shownText(
            "This person has a current balance of [[75.50 EGP]]. Settle the account to zero before deleting it."));
    EXPECT_EQ(confirmLabel(), "Go to Settlement");
    click("entity-delete-confirm");
    settle();
    EXPECT_EQ(settles, 1);
    EXPECT_TRUE(pageOpen());
    EXPECT_FALSE(action_->isBusy());
    EXPECT_TRUE(action_->isEnabled());
    // The refused attempt must leave the ledger as it was.
    EXPECT_EQ(repository_->ownerPosition(sara), 7550);
}

TEST_F(EntityDeleteActionTest, AFailedDeleteSaysSoAndASecondPressTriesAgain) {
    openPage(QStringLiteral("w1"), false);
    int calls = 0;
    // Replaces the repository's delete. The first call throws and the second returns false, so one
    // test covers both the retry and the warning about files left behind.
    action_->setDeleteCall([&calls](const QString& id) -> bool {
        EXPECT_EQ(id, "w1");
        if (++calls == 1) throw std::runtime_error("database is locked");
        return false;
    });
    chooseDelete();
    click("entity-delete-confirm");
    settle();
    EXPECT_EQ(message(), "Could not delete this account. No partial database changes were saved.");
    EXPECT_EQ(confirmLabel(), "Delete Wallet");
    EXPECT_TRUE(pageOpen());
    click("entity-delete-confirm");
    settle();
    EXPECT_EQ(calls, 2);
    // Leftover files still count as a finished deletion, so the page closes and the warning moves
    // to the snack bar.
    EXPECT_FALSE(pageOpen());
    EXPECT_EQ(snackText(),
              "The account was deleted, but some attachment files could not be removed. Please use attachment cleanup "
              "in Settings.");
}

TEST_F(EntityDeleteActionTest, OnlyCancelOrEscapeCloseTheDialogAndTheMenuIsGuardedMeanwhile) {
    openPage(QStringLiteral("w1"), false);
    int calls = 0;
    // The comparison is true on every call; what matters is the count, which has to stay 0 to the
    // end.
    action_->setDeleteCall([&calls](const QString&) { return ++calls > 0; });
    chooseDelete();
    EXPECT_FALSE(action_->isEnabled());
    // A second choice while the dialog is open opens nothing more.
    click(action_->objectName());
    settle();
    // Two levels are the details page and one dialog. A third would mean that the menu had opened
    // again.
    EXPECT_EQ(navigator().depth(), 2);

    // A click outside the card does not close it.
    ui::OverlayLayer* layer = host().topModalLayer();
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(3, 3));
    settle();
    EXPECT_TRUE(shown("entity-delete-dialog"));

    pressEscape();
    settle();
    EXPECT_FALSE(shown("entity-delete-dialog"));
    EXPECT_TRUE(pageOpen());
    // Closing the dialog must enable the action again, otherwise the second chooseDelete() below
    // could not reach the menu.
    EXPECT_TRUE(action_->isEnabled());

    chooseDelete();
    click("entity-delete-cancel");
    settle();
    EXPECT_FALSE(shown("entity-delete-dialog"));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(action_->isEnabled());
}

TEST_F(EntityDeleteActionTest, EditRunsTheEditAction) {
    openPage(QStringLiteral("p1"), true);
    click(action_->objectName());
    settle();
    click("delete-menu-edit");
    settle();
    EXPECT_EQ(edits, 1);
    // Just the details page is left, so editing does not go through the delete dialog.
    EXPECT_EQ(navigator().depth(), 1);
    EXPECT_TRUE(action_->isEnabled());
}

TEST_F(EntityDeleteActionTest, ArabicDialogAndMessage) {
    // Set before the page is built, so that the dialog and the snack bar both come up in Arabic.
    useLanguage("ar");
    const QString wallet = repository_->saveWallet({.name = QStringLiteral("W"), .type = QStringLiteral("cash")});
    openPage(wallet, false);
    chooseDelete();
    EXPECT_EQ(find<QLabel>("dialog-title")->text(), QString::fromUtf8("حذف المحفظة"));
    EXPECT_EQ(find<QPushButton>("entity-delete-cancel")->text(), QString::fromUtf8("إلغاء"));
    click("entity-delete-confirm");
    settle();
    EXPECT_EQ(snackText(), QString::fromUtf8("تم حذف المحفظة."));
}

}  // namespace
}  // namespace fenmor::testing
