// The wallet reconciliation dialog: what it starts with, what it accepts,
// and the adjustment the ledger records.

#include <QLineEdit>
#include <QPushButton>

#include "support/shown_text.h"
#include "ui/accounts/wallet_reconcile_dialog.h"
#include "ui/all_pages.h"
#include "ui/home_fixture.h"

namespace fenmor::testing {
namespace {

// Tests the reconcile dialog in two steps: the amount parser alone, over a table of texts, and
// then the whole dialog, driven through its widgets against a repository. Each dialog test starts
// with 120.50 in the cash wallet, held as 12050, types a balance, presses a button and reads the
// result from the ledger, the snack text and the callback counter. Events are settled after
// opening and after each press, before anything is looked up.
struct BalanceText {
    const char* text;
    std::optional<qint64> expected;
};

// GoogleTest finds this overload through argument-dependent lookup, so a failing case is reported
// by its text and not as the raw bytes of the struct.
void PrintTo(const BalanceText& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ActualBalanceTest : public ::testing::TestWithParam<BalanceText> {};

TEST_P(ActualBalanceTest, AnyAmountIsAcceptedZeroAndNegativeIncluded) {
    EXPECT_EQ(parseActualBalance(QString::fromUtf8(GetParam().text)), GetParam().expected);
}

// Amounts are whole hundredths, so "120.50" gives 12050. An empty text is no value rather than
// zero, Arabic digits count as digits, and a third decimal is refused instead of rounded.
INSTANTIATE_TEST_SUITE_P(Texts, ActualBalanceTest,
                         ::testing::Values(BalanceText{"120.50", 12050}, BalanceText{"0", 0}, BalanceText{"-50", -5000},
                                           BalanceText{"٣٠", 3000}, BalanceText{"", std::nullopt},
                                           BalanceText{"abc", std::nullopt}, BalanceText{"1.999", std::nullopt}));

class ReconcileTest : public HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        income(12050, "2025-03-01T08:00:00Z");
        page_ = open();
    }

    // Gives a default WalletBalance when the ledger has no cash wallet.
    WalletBalance cashBalance() const {
        for (const WalletBalance& wallet : repository->walletBalances()) {
            if (wallet.wallet.id == cash) return wallet;
        }
        return {};
    }

    void openDialog() {
        WalletsScreen::reconcile(page_, services(), cashBalance(), [this] { ++done; });
        settle();
        ASSERT_NE(find("reconcile-dialog"), nullptr);
    }
    QLineEdit* field() const { return find<QLineEdit>("reconcile-actual"); }
    void press(const char* key) {
        QTest::mouseClick(find<QPushButton>(key), Qt::LeftButton);
        settle();
    }
    qint64 adjustments() const {
        FinanceRepository::EntryFilter filter;
        filter.kind = EntryKind::adjustment;
        return repository->entries(filter).size();
    }

    QWidget* page_ = nullptr;
    // Counts the runs of the callback given to the dialog, which comes on cancel and dismissal as
    // well as on save.
    int done = 0;
};

TEST_F(ReconcileTest, SavingTheShownBalanceWritesNothingButStillConfirms) {
    openDialog();
    EXPECT_EQ(find<QLabel>("reconcile-expected")->text(), shownText("Expected balance: [[120.50 EGP]]"));
    EXPECT_EQ(field()->text(), "120.50");
    press("reconcile-save");
    EXPECT_EQ(find("reconcile-dialog"), nullptr);
    EXPECT_EQ(adjustments(), 0);
    EXPECT_EQ(snackText(), "Saved");
    EXPECT_EQ(done, 1);
}

TEST_F(ReconcileTest, ANegativeActualBalanceRecordsTheAdjustmentDownToIt) {
    openDialog();
    field()->setText("-50");
    press("reconcile-save");
    EXPECT_EQ(repository->walletPosition(cash), -5000);
    FinanceRepository::EntryFilter filter;
    filter.kind = EntryKind::adjustment;
    const QList<FinanceEntry> written = repository->entries(filter);
    ASSERT_EQ(written.size(), 1);
    // From 12050 down to -5000 is a distance of 17050; the entry holds that distance as a positive
    // amount although the balance falls.
    EXPECT_EQ(written[0].amount, 17050);
    EXPECT_EQ(snackText(), "Saved");
}

TEST_F(ReconcileTest, TextThatIsNoAmountKeepsTheDialogOpenWithTheMessage) {
    openDialog();
    field()->setText("a lot");
    press("reconcile-save");
    ASSERT_NE(find("reconcile-dialog"), nullptr);
    auto* error = find<QLabel>("reconcile-error");
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), "Enter a valid positive amount");
    EXPECT_EQ(done, 0);
    // Corrected, it saves.
    field()->setText("100");
    press("reconcile-save");
    EXPECT_EQ(repository->walletPosition(cash), 10000);
    EXPECT_EQ(done, 1);
}

TEST_F(ReconcileTest, CancelAndDismissingChangeNothing) {
    openDialog();
    field()->setText("1");
    press("reconcile-cancel");
    EXPECT_EQ(done, 1);
    openDialog();
    field()->setText("1");
    navigator().pop();  // as a click outside the dialog does
    settle();
    EXPECT_EQ(done, 2);
    EXPECT_EQ(adjustments(), 0);
    EXPECT_EQ(repository->walletPosition(cash), 12050);
    EXPECT_EQ(snackText(), "");
}

TEST_F(ReconcileTest, ARefusedReconciliationIsReportedAndTheLedgerStays) {
    // A wallet the ledger no longer has.
    WalletBalance gone = cashBalance();
    // Only the id is changed, so the dialog opens as usual and the refusal comes when saving. The
    // dialog still closes and the callback still runs once.
    gone.wallet.id = "missing";
    WalletsScreen::reconcile(page_, services(), gone, [this] { ++done; });
    settle();
    field()->setText("5");
    press("reconcile-save");
    EXPECT_EQ(find("reconcile-dialog"), nullptr);
    EXPECT_EQ(snackText(), "The selected wallet is no longer active. Choose another wallet.");
    EXPECT_EQ(adjustments(), 0);
    EXPECT_EQ(done, 1);
}

}  // namespace
}  // namespace fenmor::testing
