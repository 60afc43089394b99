// The loan details sheet: its figures and status, the repayment list, and
// the repay, edit and delete actions with their refusals.

#include <QPushButton>

#include "core/date_text.h"
#include "support/shown_text.h"
#include "ui/accounts/loan_details_sheet.h"
#include "ui/all_pages.h"
#include "ui/home_fixture.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/kit_theme.h"

namespace fenmor::testing {
namespace {

// Runs the sheet against the fixture's real repository and compares its labels, buttons and the
// route stack after mouse clicks. Loans mostly come from saved entries read back through loanOf();
// the status cases build the record by hand. openSheet() shows the record with the fixture's clock
// and puts a recorder in place of the entry sheet. The recorder and the close callback add to two
// tallies that last for a whole test, so later checks count on from earlier sheets. Each click or
// pop is followed by settle() before anything is read.
struct OpenedSheet {
    EntryKind kind;
    EntrySheetOptions options;
};

class LoanDetailsTest : public HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        page_ = open();
    }

    // The loan a borrow entry opened, as the repository lists it.
    LoanRecord loanOf(const QString& principal) const {
        // Matched on principalEntryId, the id that saveEntry() and the borrow and lend helpers
        // return. A loan also has an id of its own, which would not match here.
        for (const LoanRecord& loan : repository->loans()) {
            if (loan.principalEntryId == principal) return loan;
        }
        // An ASSERT macro needs a void function, so the failure is only recorded and the test goes
        // on with an empty record.
        ADD_FAILURE() << "no loan";
        return {};
    }

    void openSheet(const LoanRecord& loan, const QString& currency = "EGP") {
        LoanDetailsDependencies fakes;
        // Whether a loan is overdue depends on the current day, so the sheet takes it from the
        // fixture's clock and the results hold on any date.
        fakes.clock = &clock;
        // Kind and options are stored by value because the references end with the call. The
        // result callback is dropped, so the sheet never hears back from the entry sheet.
        fakes.showEntrySheet = [this](QWidget*, EntryKind kind, const EntrySheetOptions& options, EntrySheetResult) {
            opened.push_back({kind, options});
        };
        showLoanDetailsSheet(
            page_, services(), loan, currency, [this] { ++closed; }, fakes);
        settle();
    }

    QString text(const char* key) const {
        auto* label = topRoute() ? topRoute()->findChild<QLabel*>(key) : nullptr;
        return label ? label->text() : QStringLiteral("<none>");
    }
    // Needs an open route, unlike text(). The result is null when the route has no such button.
    QPushButton* button(const char* key) const { return topRoute()->findChild<QPushButton*>(key); }
    bool has(const char* key) const { return topRoute()->findChild<QWidget*>(key) != nullptr; }

    QWidget* page_ = nullptr;
    std::vector<OpenedSheet> opened;
    // Counts closes however they come about: by a button, after a delete or by popping the route.
    int closed = 0;
};

TEST_F(LoanDetailsTest, TheSheetShowsTheLoanAsItWasHandedIn) {
    EntryDraft d = draft(EntryKind::income, FinancialRole::borrow, 20000, amal, "2025-03-01T08:00:00Z");
    d.description = "Car loan";
    d.notes = "Pay back by summer";
    d.dueAt = utc("2025-06-01T08:00:00Z");
    const LoanRecord loan = loanOf(repository->saveEntry(d));
    // A currency other than openSheet()'s default shows that the amounts carry the code handed in.
    openSheet(loan, "USD");
    ASSERT_EQ(topRouteKey(), "loan-details");
    EXPECT_EQ(text("loan-title"), "Car loan");
    EXPECT_EQ(text("loan-person"), "Person: Amal");
    EXPECT_EQ(text("loan-type"), "Transaction type: Borrow");
    EXPECT_EQ(text("loan-wallet"), "Wallet: Cash");
    // The entry is dated 1 March, but the sheet shows 12 March, the clock's day when the entry was
    // saved.
    EXPECT_EQ(text("loan-created"), shownText("Created: [[2025-03-12]]"));
    // Amounts are held in hundredths: 20000 reads as 200.00. With nothing repaid, the remaining
    // amount is the same.
    EXPECT_EQ(text("loan-original"), shownText("Original amount: [[200.00 USD]]"));
    EXPECT_EQ(text("loan-remaining"), shownText("Remaining: [[200.00 USD]]"));
    EXPECT_EQ(text("loan-status"), "Active");
    EXPECT_EQ(text("loan-due"), shownText("Due date: [[2025-06-01]]"));
    EXPECT_TRUE(has("loan-reminder-control"));
    EXPECT_EQ(text("loan-notes"), "Pay back by summer");
    EXPECT_TRUE(button("loan-delete")->isEnabled());
    EXPECT_FALSE(has("loan-delete-blocked"));
    EXPECT_EQ(button("loan-repay")->text(), "Repay borrowed money");
    EXPECT_EQ(text("loan-transactions-heading"), "Transactions");

    // A lent loan without title, due date or notes.
    navigator().pop();
    settle();
    EXPECT_EQ(closed, 1);
    const LoanRecord lent = loanOf(lend(5000, amal, "2025-03-02T08:00:00Z"));
    openSheet(lent);
    // Without a description the title falls back to the loan's type and its creation date.
    EXPECT_EQ(text("loan-title"), "Lend \u00B7 " + DateText::format(lent.createdAt));
    EXPECT_EQ(text("loan-type"), "Transaction type: Lend");
    EXPECT_EQ(button("loan-repay")->text(), "Receive loan repayment");
    // Absent details leave no empty row behind, and without a due date there is nothing to remind
    // of.
    EXPECT_FALSE(has("loan-due"));
    EXPECT_FALSE(has("loan-reminder-control"));
    EXPECT_FALSE(has("loan-notes"));
}

struct StatusCase {
    const char* name;
    qint64 outstanding;
    // An empty value stands for a loan without a due date.
    std::optional<const char*> due;
    const char* status;
    bool errorColour;
    bool repay;
    bool reminder;
};

// GoogleTest finds this by the argument's type and prints the case's name instead of the bytes of
// the struct.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class LoanStatusTest : public LoanDetailsTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(LoanStatusTest, TheStatusDecidesTheRepaymentButtonAndTheReminder) {
    const StatusCase c = GetParam();
    LoanRecord loan;
    // This loan is not in the repository, so one made-up id can serve for both the loan and its
    // entry.
    loan.id = loan.principalEntryId = "loan-x";
    loan.personId = amal;
    loan.walletId = cash;
    loan.originalAmount = 10000;
    loan.outstanding = c.outstanding;
    loan.createdAt = utc("2025-03-01T08:00:00Z");
    // Days are counted in local time, two hours ahead of UTC here. 21:30Z on 11 March is 23:30
    // that day, so overdue on the 12th; 22:30Z is already 00:30 on the 12th, so still active.
    if (c.due) loan.dueAt = utc(*c.due);
    openSheet(loan);
    auto* status = topRoute()->findChild<QLabel*>("loan-status");
    EXPECT_EQ(status->text(), c.status);
    // Two truth values are compared, so the error colour must also be absent from every status but
    // the overdue one.
    EXPECT_EQ(status->palette().color(QPalette::WindowText) == ui::KitTheme::current().error, c.errorColour);
    EXPECT_EQ(has("loan-repay"), c.repay);
    EXPECT_EQ(has("loan-reminder-control"), c.reminder);
    // The due date stays visible on a settled loan, although its reminder and repay button are
    // gone.
    EXPECT_EQ(has("loan-due"), c.due.has_value());
}

// The clock: 12 March 2025, 10:00 in Cairo.
INSTANTIATE_TEST_SUITE_P(
    Loans, LoanStatusTest,
    ::testing::Values(
        StatusCase{"settled, though due long ago", 0, "2025-01-01T08:00:00Z", "Settled", false, false, false},
        StatusCase{"due yesterday", 500, "2025-03-11T08:00:00Z", "Overdue", true, true, true},
        StatusCase{"due late yesterday local time", 500, "2025-03-11T21:30:00Z", "Overdue", true, true, true},
        StatusCase{"due today", 500, "2025-03-12T20:00:00Z", "Active", false, true, true},
        StatusCase{"due early today local time", 500, "2025-03-11T22:30:00Z", "Active", false, true, true},
        StatusCase{"no due date", 500, std::nullopt, "Active", false, true, false}));

TEST_F(LoanDetailsTest, RepaymentsAreListedAndAnyRepaymentEverMadeBlocksTheDelete) {
    const QString principal = borrow(20000, amal, "2025-03-01T08:00:00Z");
    const QString first = repayBorrowed(3000, amal, "2025-03-02T08:00:00Z", "First part");
    const QString second = repayBorrowed(2000, amal, "2025-03-03T08:00:00Z");
    openSheet(loanOf(principal));
    EXPECT_FALSE(button("loan-delete")->isEnabled());
    EXPECT_EQ(text("loan-delete-blocked"),
              "This person has repayment history in this debt direction. Remove or reverse those repayments before "
              "deleting the original debt.");
    // Newest first; one without a description is listed as "Transactions".
    auto* list = topRoute()->findChild<QWidget*>("loan-repayments");
    QStringList rows;
    // The labels come in child order, a description and then its amount for each row, so one flat
    // list checks both order and pairing.
    for (QLabel* label : list->findChildren<QLabel*>()) rows << label->text();
    EXPECT_EQ(rows,
              QStringList({"Transactions", shownText("[[20.00 EGP]]"), "First part", shownText("[[30.00 EGP]]")}));
    navigator().pop();
    settle();

    // With its only repayments deleted the loan still has a history.
    repository->deleteEntry(second);
    repository->deleteEntry(first);
    // Read again because the earlier record carries the outstanding amount from before the
    // deletes.
    openSheet(loanOf(principal));
    EXPECT_FALSE(button("loan-delete")->isEnabled());
    EXPECT_TRUE(has("loan-delete-blocked"));
    // The list widget is still there but holds no label, so the text for an empty list lies
    // outside it.
    EXPECT_TRUE(topRoute()->findChild<QWidget*>("loan-repayments")->findChildren<QLabel*>().isEmpty());
    EXPECT_EQ(text("loan-repayments-empty"), "No transactions yet");
}

TEST_F(LoanDetailsTest, RepayAndEditCloseTheSheetAndOpenTheEntrySheet) {
    const QString principal = lend(5000, amal, "2025-03-01T08:00:00Z");
    openSheet(loanOf(principal));
    QTest::mouseClick(button("loan-repay"), Qt::LeftButton);
    settle();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(navigator().depth(), 0);
    ASSERT_EQ(opened.size(), 1u);
    // Money lent comes back as income; the principal itself was an expense, as the edit below
    // shows.
    EXPECT_EQ(opened[0].kind, EntryKind::income);
    EXPECT_EQ(opened[0].options.initialFinancialRole, FinancialRole::lendRepayment);
    EXPECT_EQ(opened[0].options.initialOwnerId, amal);
    // The repayment is tied to the loan's own id, not to its principal entry.
    EXPECT_EQ(opened[0].options.initialLoanId, loanOf(principal).id);
    EXPECT_FALSE(opened[0].options.entry);

    openSheet(loanOf(principal));
    QTest::mouseClick(button("loan-edit"), Qt::LeftButton);
    settle();
    EXPECT_EQ(closed, 2);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].kind, EntryKind::expense);
    ASSERT_TRUE(opened[1].options.entry);
    EXPECT_EQ(opened[1].options.entry->id, principal);
    // The entry is opened for editing in place, not as the template of a copy.
    EXPECT_FALSE(opened[1].options.duplicate);

    // A principal entry that cannot be found only closes the sheet.
    LoanRecord gone = loanOf(principal);
    gone.principalEntryId = "missing";
    openSheet(gone);
    QTest::mouseClick(button("loan-edit"), Qt::LeftButton);
    settle();
    EXPECT_EQ(closed, 3);
    // Still the two sheets from before: the third close opened nothing.
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(LoanDetailsTest, DeleteAsksFirstThenSoftDeletesThePrincipalAndCloses) {
    const QString principal = borrow(20000, amal, "2025-03-01T08:00:00Z");
    openSheet(loanOf(principal));
    QTest::mouseClick(button("loan-delete"), Qt::LeftButton);
    settle();
    ASSERT_NE(find("loan-delete-dialog"), nullptr);
    EXPECT_EQ(find("loan-delete-dialog")->findChild<QLabel*>()->text(), "Delete this transaction?");
    QTest::mouseClick(find<QPushButton>("dialog-cancel"), Qt::LeftButton);
    settle();
    EXPECT_EQ(topRouteKey(), "loan-details");
    // entryById() also returns deleted entries, so deletedAt tells whether the delete took place.
    EXPECT_FALSE(repository->entryById(principal)->deletedAt);

    QTest::mouseClick(button("loan-delete"), Qt::LeftButton);
    settle();
    QTest::mouseClick(find<QPushButton>("dialog-action"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(repository->entryById(principal)->deletedAt);
    EXPECT_EQ(navigator().depth(), 0);
    EXPECT_EQ(closed, 1);
    // A loan whose principal is soft-deleted is no longer listed.
    EXPECT_TRUE(repository->loans().isEmpty());
}

TEST_F(LoanDetailsTest, AFailedDeleteIsReportedAndTheSheetStaysOpen) {
    LoanRecord loan = loanOf(borrow(20000, amal, "2025-03-01T08:00:00Z"));
    // The record shows no repayments, so the button is enabled, and the delete fails only when the
    // entry is looked up.
    loan.principalEntryId = "missing";
    openSheet(loan);
    QTest::mouseClick(button("loan-delete"), Qt::LeftButton);
    settle();
    QTest::mouseClick(find<QPushButton>("dialog-action"), Qt::LeftButton);
    settle();
    EXPECT_EQ(topRouteKey(), "loan-details");
    EXPECT_EQ(snackText(), "Operation failed");
    EXPECT_EQ(closed, 0);
}

TEST_F(LoanDetailsTest, ThePeoplePageOpensTheSameSheet) {
    const QString principal = borrow(20000, amal, "2025-03-01T08:00:00Z");
    bool done = false;
    // Called directly rather than through openSheet(), so no replacements are passed in and the
    // currency has to travel through the people page's own entry point.
    OwnersScreen::showLoanDetails(page_, services(), loanOf(principal), "SAR", [&] { done = true; });
    settle();
    ASSERT_EQ(topRouteKey(), "loan-details");
    EXPECT_EQ(topRoute()->property("currency").toString(), "SAR");
    EXPECT_EQ(text("loan-original"), shownText("Original amount: [[200.00 SAR]]"));
    navigator().pop();
    settle();
    EXPECT_TRUE(done);
}

}  // namespace
}  // namespace fenmor::testing
