// The planning page's rules without a window: the card texts and progress,
// the action sheet's choices, the row actions' failure message, and the
// template and budget editors' states and checks.

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/money.h"
#include "l10n/app_localizations.h"
#include "support/shown_text.h"
#include "support/test_support.h"
#include "ui/planning/planning_screen_model.h"
#include "ui/widgets/localized_ui_error.h"

namespace fenmor::testing {
namespace {

// Makes English the active language as a side effect and returns its texts. A test that compares
// with English literals calls this first, so it does not depend on the language an earlier test
// left active.
const AppLocalizations& en() { return AppLocalizations::setActive(QLocale(QStringLiteral("en"))); }

// Sets the id and the name alone; the other fields keep their defaults. That is enough for choice
// lists, not for a test that reads a balance.
WalletBalance walletBalance(const char* id, const char* name) {
    WalletBalance w;
    w.wallet.id = QString::fromLatin1(id);
    w.wallet.name = QString::fromLatin1(name);
    return w;
}
OwnerBalance ownerBalance(const char* id, const char* name) {
    OwnerBalance o;
    o.owner.id = QString::fromLatin1(id);
    o.owner.name = QString::fromLatin1(name);
    return o;
}
Category categoryOf(const char* id, const char* name) {
    Category c;
    c.id = QString::fromLatin1(id);
    c.name = QString::fromLatin1(name);
    return c;
}

// The order matters: a new template starts with the first wallet, "cash". Two wallets are needed
// so that a transfer from one still has the other as a destination.
const QList<WalletBalance> kWallets{walletBalance("cash", "Cash"), walletBalance("bank", "Bank")};
const QList<OwnerBalance> kOwners{ownerBalance("amal", "Amal")};
// The first category is the one a new budget starts with, and the two here plus the "No category"
// entry make the three choices a new template offers.
const QList<Category> kCategories{categoryOf("food", "Food"), categoryOf("fuel", "Fuel")};
// Tuesday 11 March 2025, 14:30 in Cairo.
const UtcTime kNow = utc("2025-03-11T12:30:00Z");

TEST(PlanningModelTest, BudgetCardTextAndProgress) {
    struct Case {
        // Hundredths of the currency: 12500 is shown as 125.00.
        qint64 spent, limit;
        // Written in the notation shownText converts. The direction mark in front is left out
        // because it depends on the page and is added in the loop.
        const char* text;
        // The share of the limit, kept within 0 to 1: 12500 of 50000 gives 0.25, 65000 of 50000
        // would be 1.3 and becomes 1.0, and a negative spent amount gives 0.0.
        double progress;
        // Checked apart from the progress, because a full bar cannot tell the two cases apart:
        // 50000 of 50000 and 50001 of 50000 both give 1.0, yet only the second is overspent.
        bool overspent;
    };
    const Case cases[] = {
        {65000, 50000, "[[650.00 EGP]] / [[500.00 EGP]]", 1.0, true},  // over: a full bar
        {541896, 5000, "[[5,418.96 EGP]] / [[50.00 EGP]]", 1.0, true},
        {50001, 50000, "[[500.01 EGP]] / [[500.00 EGP]]", 1.0, true},
        {50000, 50000, "[[500.00 EGP]] / [[500.00 EGP]]", 1.0, false},  // the limit reached, not passed
        {12500, 50000, "[[125.00 EGP]] / [[500.00 EGP]]", 0.25, false},
        {0, 50000, "[[0.00 EGP]] / [[500.00 EGP]]", 0.0, false},
        {3000, 0, "[[30.00 EGP]] / [[0.00 EGP]]", 0.0, true},  // a limit of 0: empty, never a division by 0
        {-2000, 50000, "[[-20.00 EGP]] / [[500.00 EGP]]", 0.0, false},
    };
    for (const Case& c : cases) {
        BudgetStatus budget;
        budget.spent = c.spent;
        budget.amount = c.limit;
        // Spent first: at the left on an English page, at the right on an Arabic one.
        EXPECT_EQ(budgetAmountsText(budget, "EGP", Qt::LeftToRight), QChar(u'\u200E') + shownText(c.text));
        // The amounts keep their order within the string in both directions; just the leading mark
        // changes, from U+200E to U+200F. Both marks are invisible, so a failure here can print
        // two strings that look the same.
        EXPECT_EQ(budgetAmountsText(budget, "EGP", Qt::RightToLeft), QChar(u'\u200F') + shownText(c.text));
        EXPECT_DOUBLE_EQ(budgetProgress(budget), c.progress) << c.text;
        EXPECT_EQ(budgetOverspent(budget), c.overspent) << c.text;
    }
}

TEST(PlanningModelTest, RowTextsAndActionsFollowThePausedFlag) {
    const AppLocalizations& t = en();
    RecurringTemplate recurring;
    recurring.frequency = RecurrenceFrequency::weekly;
    recurring.nextDue = utc("2025-03-14T07:00:00Z");
    // Captures by reference and builds the sheet again on each call, so it follows the change to
    // recurring.active further down.
    const auto codes = [&] {
        QStringList out;
        for (const ui::SheetAction& action : recurringActions(t, recurring)) out << action.code;
        return out;
    };
    // The flag has not been set yet, so this also relies on a new RecurringTemplate being active.
    // Comparing lists checks the order of the actions as well as their presence.
    EXPECT_EQ(codes(), (QStringList{"post", "skip", "pause", "history", "delete"}));
    // Four days before the due date, so the overdue mark cannot take the place of the ending
    // checked below.
    const UtcTime before = utc("2025-03-10T07:00:00Z");
    EXPECT_TRUE(recurringSubtitle(t, recurring, before).startsWith(QStringLiteral("Weekly \u00B7 ")));
    EXPECT_FALSE(recurringSubtitle(t, recurring, before).contains(QStringLiteral("Paused")));
    recurring.active = false;
    // Pausing takes away posting and skipping and puts "resume" where "pause" was offered; the
    // history and deletion stay.
    EXPECT_EQ(codes(), (QStringList{"resume", "history", "delete"}));
    EXPECT_TRUE(recurringSubtitle(t, recurring, before).endsWith(QStringLiteral(" \u00B7 Paused")));
}

TEST(PlanningModelTest, ANextDueOnAnEarlierDayIsOverdueUnlessTheTemplateIsPaused) {
    const AppLocalizations& t = en();
    RecurringTemplate recurring;
    recurring.frequency = RecurrenceFrequency::monthly;
    // Due in the last minute of the day, which shows that local calendar days are compared and not
    // instants: 30 seconds later is still the 14th and not overdue, while two minutes later is the
    // 15th and overdue.
    recurring.nextDue = LocalCalendar::at(QDate(2025, 3, 14), 23, 59);
    const struct {
        const char* when;
        UtcTime now;
        // The last two rows share the same moment and differ in this flag, so the paused row
        // proves that pausing alone removes the overdue state.
        bool active;
        bool overdue;
    } cases[] = {
        {"the same day, later", LocalCalendar::at(QDate(2025, 3, 14), 23, 59, 30), true, false},
        {"the day before", LocalCalendar::at(QDate(2025, 3, 13), 8, 0), true, false},
        {"just after midnight", LocalCalendar::at(QDate(2025, 3, 15), 0, 1), true, true},
        {"weeks later", LocalCalendar::at(QDate(2025, 4, 2), 12, 0), true, true},
        {"weeks later, paused", LocalCalendar::at(QDate(2025, 4, 2), 12, 0), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        recurring.active = c.active;
        EXPECT_EQ(recurringOverdue(recurring, c.now), c.overdue);
        // The subtitle must agree with recurringOverdue in both directions: the mark is there when
        // the template is overdue and absent otherwise.
        EXPECT_EQ(recurringSubtitle(t, recurring, c.now).endsWith(QStringLiteral(" \u00B7 Overdue")), c.overdue);
    }
}

TEST(PlanningModelTest, AnOccurrenceProcessedMeanwhileHasItsOwnMessage) {
    const AppLocalizations& t = en();
    // The parameter is auto so that make_exception_ptr stores the error under its own type; a
    // parameter of a base class type would slice a StateError and lose what the mapping looks at.
    const auto message = [&](auto error) { return recurringFailureMessage(t, std::make_exception_ptr(error)); };
    // This StateError and the next differ in their text alone, so the text decides which message
    // is shown. Rewording it on one side would send this case to the shared mapping.
    EXPECT_EQ(message(StateError(QStringLiteral("Recurring occurrence was already processed"))),
              QStringLiteral("This occurrence was already posted or skipped. Refresh the list."));
    EXPECT_EQ(message(StateError(QStringLiteral("Recurring rule is paused"))),
              localizedUiError(t, std::make_exception_ptr(StateError(QStringLiteral("Recurring rule is paused")))));
    // Any other failure takes the shared mapping's message: a disk error is named.
    EXPECT_EQ(message(std::runtime_error("disk I/O error")), t.errorDiskIo());
    // A text the mapping does not recognise ends at the general message instead of showing the raw
    // error.
    EXPECT_EQ(message(std::runtime_error("something else")), t.operationFailed());
}

TEST(PlanningModelTest, ANewTemplateStartsFromTheDefaults) {
    // No stored template means a new one, which is what makes isEdit() false.
    const RecurringEditorState state(kWallets, kOwners, kCategories, std::nullopt, kNow);
    EXPECT_FALSE(state.isEdit());
    EXPECT_EQ(state.name, QString());
    EXPECT_EQ(state.amountText, QString());
    EXPECT_EQ(state.kind, EntryKind::expense);
    EXPECT_EQ(state.frequency, RecurrenceFrequency::monthly);
    EXPECT_EQ(state.walletId, QStringLiteral("cash"));
    // True as soon as one of the three optionals holds a value, so this checks that none of them
    // does.
    EXPECT_FALSE(state.destinationWalletId || state.ownerId || state.categoryId);
    EXPECT_EQ(state.nextDue, kNow);  // with the time of day
    EXPECT_TRUE(state.active);
    const AppLocalizations& t = en();
    // None is named as an entry names it: the user's own money, no category.
    EXPECT_EQ(state.ownerChoices(t).first(), (EditorChoice{std::nullopt, QStringLiteral("Personal funds")}));
    // The entry for none comes first and holds no id, so choosing it clears the optional instead
    // of storing an empty id.
    EXPECT_EQ(state.categoryChoices(t).first(), (EditorChoice{std::nullopt, QStringLiteral("No category")}));
    EXPECT_EQ(state.categoryChoices(t).size(), 3);
}

TEST(PlanningModelTest, TemplateEditorChecks) {
    const AppLocalizations& t = en();
    struct Case {
        const char* label;
        const char* name;
        const char* amount;
        bool nameError, amountError;
    };
    // clang-format off
    const Case cases[] = {
        {"valid", "Rent", "1500", false, false},
        {"blank name", "   ", "1500", true, false},
        {"zero", "Rent", "0", false, true},
        {"negative", "Rent", "-5", false, true},
        {"not a number", "Rent", "abc", false, true},
        {"both", "", "", true, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh state for each case. Its defaults, an expense from "cash" with no person or
        // category, are valid, so an error can come from the name or the amount alone.
        RecurringEditorState state(kWallets, kOwners, kCategories, std::nullopt, kNow);
        state.name = QString::fromLatin1(c.name);
        state.amountText = QString::fromLatin1(c.amount);
        const auto errors = state.validate(t);
        // The error is an optional text: a valid field must give no value at all, not an empty
        // message.
        EXPECT_EQ(errors.name, c.nameError ? std::optional<QString>(QStringLiteral("Enter a name")) : std::nullopt);
        EXPECT_EQ(errors.amount, c.amountError ? std::optional<QString>(QStringLiteral("Enter a valid positive amount"))
                                               : std::nullopt);
        // Ties ok() to the separate errors, so one error is enough to block the save.
        EXPECT_EQ(errors.ok(), !c.nameError && !c.amountError);
    }
}

TEST(PlanningModelTest, ATransferNeedsAnotherDestinationWallet) {
    const AppLocalizations& t = en();
    RecurringEditorState state(kWallets, kOwners, kCategories, std::nullopt, kNow);
    state.name = QStringLiteral("Savings");
    state.amountText = QStringLiteral("100");
    // The person and the category are set before the kind becomes a transfer, so the test can
    // follow them being left out of the draft and then coming back.
    state.ownerId = QStringLiteral("amal");
    state.categoryId = QStringLiteral("food");
    state.kind = EntryKind::transfer;
    const QString message = QStringLiteral("This transfer combination cannot be saved. Review its wallets and people.");
    EXPECT_EQ(state.validate(t).destination, message);  // none chosen
    // The source wallet "cash" is left out of its own destinations, which leaves "bank".
    EXPECT_EQ(state.destinationChoices(t), (QList<EditorChoice>{{QStringLiteral("bank"), QStringLiteral("Bank")}}));
    state.destinationWalletId = QStringLiteral("bank");
    EXPECT_TRUE(state.validate(t).ok());
    // The source moves to the destination: the destination list leaves it
    // out (the drop-down shows no selection), the state keeps it, the check
    // reports it.
    state.walletId = QStringLiteral("bank");
    EXPECT_EQ(choiceIndex(state.destinationChoices(t), state.destinationWalletId), -1);
    EXPECT_EQ(state.destinationWalletId, QStringLiteral("bank"));
    EXPECT_EQ(state.validate(t).destination, message);

    // Only the choices of the kind are saved: the hidden person and category stay out.
    state.walletId = QStringLiteral("cash");
    // The draft is built from the state at the moment of the call, according to the kind; the
    // state itself is not changed, which is why the expense below can still find its person and
    // category.
    const auto fields = state.fields();
    EXPECT_EQ(fields.draft.kind, EntryKind::transfer);
    EXPECT_EQ(fields.draft.destinationWalletId, QStringLiteral("bank"));
    EXPECT_FALSE(fields.draft.ownerId || fields.draft.categoryId || fields.draft.hasDestinationOwner);
    EXPECT_EQ(fields.draft.notes, QString());
    // A new template has no id yet.
    EXPECT_FALSE(fields.id);
    // Back to an expense: the kept choices return, the destination goes.
    state.kind = EntryKind::expense;
    const auto expense = state.fields();
    EXPECT_EQ(expense.draft.ownerId, QStringLiteral("amal"));
    EXPECT_EQ(expense.draft.categoryId, QStringLiteral("food"));
    EXPECT_FALSE(expense.draft.destinationWalletId);
    // The typed "100" is in whole units and the draft in hundredths, hence 10000.
    EXPECT_EQ(expense.draft.amount, 10000);
    EXPECT_EQ(expense.draft.financialRole, FinancialRole::standard);
}

TEST(PlanningModelTest, AnEditKeepsWhatTheEditorDoesNotShow) {
    RecurringTemplate stored;
    stored.id = QStringLiteral("t1");
    stored.name = QStringLiteral("Allowance");
    stored.kind = EntryKind::transfer;
    stored.amount = 25050;
    stored.walletId = QStringLiteral("cash");
    stored.destinationWalletId = QStringLiteral("bank");
    stored.ownerId = QStringLiteral("amal");
    stored.destinationOwnerId = std::nullopt;  // explicitly none: must not become amal
    stored.notes = QStringLiteral("from the old phone");
    stored.frequency = RecurrenceFrequency::weekly;
    // Earlier than the picker's first day, 1 January 2000, to reach the limit checked below.
    stored.nextDue = utc("1999-06-01T10:00:00Z");
    stored.active = false;
    RecurringEditorState state(kWallets, kOwners, kCategories, stored, kNow);
    // The stored 25050 hundredths come back as editable text with two decimals and no currency.
    EXPECT_EQ(state.amountText, QStringLiteral("250.50"));
    EXPECT_EQ(state.pickerInitialDay(), QDate(2000, 1, 1));  // never before the first pickable day
    const auto fields = state.fields();
    EXPECT_EQ(fields.id, QStringLiteral("t1"));
    EXPECT_EQ(fields.draft.notes, QStringLiteral("from the old phone"));
    EXPECT_EQ(fields.draft.ownerId, QStringLiteral("amal"));
    // The flag separates a destination person explicitly set to none from one not given. With it
    // set, the effective person stays none although the source person is "amal".
    EXPECT_TRUE(fields.draft.hasDestinationOwner);
    EXPECT_EQ(effectiveDestinationOwnerId(fields.draft), std::nullopt);
    EXPECT_FALSE(fields.active);
    EXPECT_EQ(fields.frequency, RecurrenceFrequency::weekly);

    // A kind that changes leaves the transfer's people behind; the notes stay.
    state.kind = EntryKind::income;
    // The test clears the person itself. The destination flag is not touched here, so its absence
    // from the draft below comes from the change of kind.
    state.ownerId.reset();
    const auto income = state.fields();
    EXPECT_FALSE(income.draft.ownerId);
    EXPECT_FALSE(income.draft.hasDestinationOwner);
    EXPECT_EQ(income.draft.notes, QStringLiteral("from the old phone"));

    // A picked day replaces the time of day with the day's start.
    const UtcTime picked = LocalCalendar::startOfDay(QDate(2025, 4, 2));
    state.pickNextDue(picked);
    // The stored 10:00 UTC must not be carried over to the new day.
    EXPECT_EQ(state.fields().nextDue, picked);
}

TEST(PlanningModelTest, StoredChoicesOutsideTheListsAreReportedOnSave) {
    const AppLocalizations& t = en();
    RecurringTemplate stored;
    stored.id = QStringLiteral("t2");
    stored.name = QStringLiteral("Old");
    stored.amount = 100;
    stored.kind = EntryKind::expense;
    stored.walletId = QStringLiteral("gone-wallet");
    stored.ownerId = QStringLiteral("gone-owner");
    stored.categoryId = QStringLiteral("gone-category");
    stored.nextDue = kNow;
    const RecurringEditorState state(kWallets, kOwners, kCategories, stored, kNow);
    // An id missing from the list has index -1, so nothing is shown as selected. The state still
    // holds the stored id and does not slip to the first choice, which would silently move the
    // template to another wallet.
    EXPECT_EQ(choiceIndex(state.walletChoices(t), state.walletId), -1);
    EXPECT_EQ(choiceIndex(state.categoryChoices(t), state.categoryId), -1);
    // One check reports the wallet, the person and the category together instead of stopping at
    // the first.
    const auto errors = state.validate(t);
    EXPECT_EQ(errors.wallet, t.errorChooseWallet());
    EXPECT_EQ(errors.owner, t.errorChoosePerson());
    EXPECT_EQ(errors.category, QStringLiteral("Choose a category"));
}

TEST(PlanningModelTest, BudgetEditorPeriod) {
    const AppLocalizations& t = en();
    BudgetEditorState state(kCategories, kNow);
    // In the middle of March: from 1 March, monthly.
    EXPECT_EQ(state.start(), LocalCalendar::startOfDay(QDate(2025, 3, 1)));
    // No end stands for a monthly budget.
    EXPECT_FALSE(state.end());
    EXPECT_EQ(state.categoryId, QStringLiteral("food"));
    // Without an end, the picker opens on the first day of the month after the start.
    EXPECT_EQ(state.endPickerInitialDay(), QDate(2025, 4, 1));

    // From 31 January the end picker offers and opens on 1 February.
    state.setStart(LocalCalendar::startOfDay(QDate(2025, 1, 31)));
    EXPECT_EQ(state.endPickerFirstDay(), QDate(2025, 2, 1));
    // Adding a month to 31 January must not run on into March, since February has no 31st.
    EXPECT_EQ(state.endPickerInitialDay(), QDate(2025, 2, 1));

    const UtcTime end = LocalCalendar::startOfDay(QDate(2025, 2, 15));
    state.setEnd(end);
    EXPECT_EQ(state.end(), end);
    // Once an end is set, the picker opens on it instead of on the next month.
    EXPECT_EQ(state.endPickerInitialDay(), QDate(2025, 2, 15));
    state.setEnd(state.start());  // not after the start: refused
    // A refused end leaves the earlier one in place; it does not clear it.
    EXPECT_EQ(state.end(), end);
    // Start and end would both be 15 February, a period with no days in it.
    state.setStart(end);  // a start on the end switches back to monthly
    EXPECT_FALSE(state.end());
    // The end was dropped by the step before, so it has to be set again after the start moves
    // back; otherwise clearing it below would prove nothing.
    state.setStart(LocalCalendar::startOfDay(QDate(2025, 2, 1)));
    state.setEnd(end);
    state.setEnd(std::nullopt);  // the close button
    EXPECT_FALSE(state.end());

    for (const char* amount : {"0", "-3", "abc", ""}) {
        state.amountText = QString::fromLatin1(amount);
        EXPECT_EQ(state.validate(t).amount, QStringLiteral("Enter a valid positive amount")) << amount;
    }
    state.amountText = QStringLiteral("500");
    EXPECT_TRUE(state.validate(t).ok());
    // "500" is read as whole units and returned in hundredths.
    EXPECT_EQ(state.amount(), 50000);
    // The id is accepted when assigned and rejected by the check, because it is not among the
    // categories the editor was given.
    state.categoryId = QStringLiteral("archived");
    EXPECT_EQ(state.validate(t).category, QStringLiteral("Choose a category"));
}

}  // namespace
}  // namespace fenmor::testing
