// The planning page over a fixture ledger: the template cards and their
// action sheet, posting, skipping and the history sheet, the template and
// budget editors with their checks, and the budget cards with their delete.

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include "core/display_text.h"
#include "support/shown_text.h"
#include "ui/home_fixture.h"
#include "ui/kit/action_sheet.h"
#include "ui/kit/date_picker_sheet.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/kit_theme.h"
#include "ui/planning/planning_screen.h"
#include "ui/widgets/page_components.h"

namespace fenmor::testing {
namespace {

// Puts one planning page into the window that HomeTest provides. A test seeds the repository,
// calls showPage(), finds widgets by object name and acts on them, then checks the repository as
// well as the screen.
class PlanningScreenTest : public HomeTest {
protected:
    // Builds a page over whatever the repository holds by now. The clock is handed over after
    // construction, so a test whose result depends on the day calls rebuildNow() afterwards. A
    // second call makes a second page, and page_ then points to the newer one.
    PlanningScreen& showPage() {
        QWidget* root = open(900);
        page_ = new PlanningScreen(services(), root);
        page_->setClock(clock);
        root->layout()->addWidget(page_);
        settle();
        return *page_;
    }

    // Saves a monthly expense template from the cash wallet and returns its id, which also ends
    // the object name of its card ("recurring-" and the id). The amount is in hundredths: 450000
    // is 4,500.00 EGP. Passing false for active gives a paused template.
    QString addTemplate(const QString& name, qint64 amount, UtcTime due, bool active = true) {
        FinanceRepository::RecurringTemplateFields fields;
        fields.name = name;
        fields.draft.kind = EntryKind::expense;
        fields.draft.amount = amount;
        fields.draft.walletId = cash;
        fields.frequency = RecurrenceFrequency::monthly;
        fields.nextDue = due;
        fields.active = active;
        return repository->saveRecurringTemplate(fields);
    }

    // Reads the repository again at each call, so the copy it returns is a snapshot that later
    // writes leave behind. An unknown id records a failure and returns an empty template; the test
    // goes on from there.
    RecurringTemplate stored(const QString& id) const {
        for (const RecurringTemplate& t : repository->recurringTemplates()) {
            if (t.id == id) return t;
        }
        ADD_FAILURE() << "no template " << id.toStdString();
        return {};
    }

    // Collects the texts under one object name from both label classes. QLabel matches come first
    // and ClampedLabel matches after them, whatever their places on the page. Without a match the
    // list is empty.
    QStringList labelsOf(const QString& objectName) const {
        QStringList out;
        for (auto* label : window_->findChildren<QLabel*>(objectName)) out << label->text();
        for (auto* label : window_->findChildren<ClampedLabel*>(objectName)) out << label->text();
        return out;
    }

    ui::DialogFrame* dialog(const char* key) const { return find<ui::DialogFrame>(QString::fromLatin1(key)); }
    // A null button fails the test but returns from this helper alone, since ASSERT_NE leaves just
    // the function it stands in. settle() after the click lets queued work, such as rebuilding the
    // list, finish before the caller looks.
    void press(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        button->click();
        settle();
    }

    PlanningScreen* page_ = nullptr;
};

TEST_F(PlanningScreenTest, EmptyLedgerShowsTheTwoHeadingsWithAddAndAnEmptyLineUnderEach) {
    showPage();
    for (const char* key : {"planning-recurring-heading", "planning-budgets-heading"}) {
        auto* heading = find<SectionHeading>(QString::fromLatin1(key));
        ASSERT_NE(heading, nullptr) << key;
        ASSERT_NE(heading->actionButton(), nullptr);
        EXPECT_EQ(heading->actionButton()->text(), QStringLiteral("Add"));
    }
    EXPECT_TRUE(window_->findChildren<QProgressBar*>(QStringLiteral("budget-progress")).isEmpty());
    // value(0) gives an empty string for a missing label, so a lost line fails the comparison
    // instead of reading past the end of the list.
    const auto emptyLines = [this] {
        return QStringList{labelsOf("planning-recurring-empty").value(0), labelsOf("planning-budget-empty").value(0)};
    };
    EXPECT_EQ(emptyLines(), (QStringList{"No recurring transactions yet. Add one to post it on its schedule.",
                                         "No budgets yet. Add one to follow a category's spending."}));
    AppLocalizations::setActive(QLocale(QStringLiteral("ar")));
    QApplication::setLayoutDirection(Qt::RightToLeft);
    page_->rebuildNow();
    settle();
    EXPECT_EQ(emptyLines(), (QStringList{QStringLiteral("لا توجد معاملات متكررة بعد. أضف واحدة لتُسجَّل في مواعيدها."),
                                         QStringLiteral("لا توجد ميزانيات بعد. أضف ميزانية لمتابعة إنفاق فئة.")}));

    // The first card replaces its section's line.
    addTemplate(QStringLiteral("Rent"), 450000, utc("2025-04-01T08:00:00Z"));
    // No rebuildNow() here: the page has to notice the commit by itself.
    settle();
    EXPECT_TRUE(labelsOf("planning-recurring-empty").isEmpty());
    EXPECT_EQ(labelsOf("planning-budget-empty").size(), 1);
}

// Three templates cover the rule: Rent is active and eleven days late, Gym is as late but paused,
// and Water is due on the clock's own day. Rent alone may carry the mark.
TEST_F(PlanningScreenTest, AnOverdueNextDueIsMarkedInTheErrorColour) {
    // The page's clock reads 2025-03-12.
    addTemplate(QStringLiteral("Rent"), 450000, utc("2025-03-01T08:00:00Z"));
    addTemplate(QStringLiteral("Gym"), 30000, utc("2025-03-01T08:00:00Z"), false);
    addTemplate(QStringLiteral("Water"), 9000, utc("2025-03-12T20:00:00Z"));
    showPage();
    page_->rebuildNow();  // built first on the system clock, before the page had the fixed one
    settle();
    QHash<QString, ClampedLabel*> byTitle;
    // The ids are not kept, so cards are found by their name prefix. The labels inside a card
    // share that prefix ("recurring-title"), but they hold no title and subtitle of their own, and
    // the check for both drops them.
    for (auto* card : window_->findChildren<QWidget*>()) {
        if (!card->objectName().startsWith(QStringLiteral("recurring-"))) continue;
        auto* title = card->findChild<ClampedLabel*>(QStringLiteral("recurring-title"));
        auto* subtitle = card->findChild<ClampedLabel*>(QStringLiteral("recurring-subtitle"));
        if (title && subtitle) byTitle.insert(title->text(), subtitle);
    }
    // Guards the lookups below: operator[] on a QHash inserts a null pointer for a title that is
    // missing, and the next call would go through it.
    ASSERT_EQ(byTitle.size(), 3);
    EXPECT_TRUE(byTitle["Rent"]->text().endsWith(QStringLiteral(" \u00B7 Overdue")));
    EXPECT_EQ(byTitle["Rent"]->color(), ui::KitTheme::current().error);
    for (const char* quiet : {"Gym", "Water"}) {
        EXPECT_FALSE(byTitle[quiet]->text().contains(QStringLiteral("Overdue"))) << quiet;
        EXPECT_EQ(byTitle[quiet]->color(), ui::KitTheme::current().onSurfaceVariant) << quiet;
    }
}

TEST_F(PlanningScreenTest, BudgetCardsAndTheirDeleteWithoutADialog) {
    const QString groceries = category("category.groceries");
    // 22:00 UTC on 28 February is midnight on 1 March in a zone two hours ahead of UTC, so the
    // budget starts with March there and takes in the expense of 5 March.
    const QString over = repository->saveBudget(50000, groceries, utc("2025-02-28T22:00:00Z"));
    const QString none = repository->saveBudget(30000, category("category.fuel"), utc("2025-02-28T22:00:00Z"));
    EntryDraft d = draft(EntryKind::expense, FinancialRole::standard, 65000, std::nullopt, "2025-03-05T08:00:00Z");
    d.categoryId = groceries;
    repository->saveEntry(d);
    showPage();

    auto* overCard = find<QWidget>(QStringLiteral("budget-") + over);
    ASSERT_NE(overCard, nullptr);
    // U+200E is the left-to-right mark. It opens the text so that the spent amount stays left of
    // the limit when the surrounding layout runs right to left.
    EXPECT_EQ(overCard->findChild<QLabel*>(QStringLiteral("budget-amounts"))->text(),
              QChar(u'\u200E') + shownText("[[650.00 EGP]] / [[500.00 EGP]]"));
    // 65000 of 50000 is 1.3 times the limit, yet the bar reads 1000 and not 1300: it stops there,
    // and the amounts and the colour tell of the excess.
    EXPECT_EQ(overCard->findChild<QProgressBar*>(QStringLiteral("budget-progress"))->value(), 1000);
    auto* noneCard = find<QWidget>(QStringLiteral("budget-") + none);
    EXPECT_EQ(noneCard->findChild<QProgressBar*>(QStringLiteral("budget-progress"))->value(), 0);
    // The overspent bar fills in the error colour, the other in the accent.
    const ui::KitTheme& theme = ui::KitTheme::current();
    EXPECT_EQ(
        overCard->findChild<QProgressBar*>(QStringLiteral("budget-progress"))->palette().color(QPalette::Highlight),
        theme.error);
    EXPECT_EQ(
        noneCard->findChild<QProgressBar*>(QStringLiteral("budget-progress"))->palette().color(QPalette::Highlight),
        theme.primary);

    auto* remove = overCard->findChild<QToolButton*>(QStringLiteral("budget-delete"));
    EXPECT_EQ(remove->toolTip(), QStringLiteral("Delete"));
    // The click removes the card that holds this very button, so overCard and remove may dangle
    // from here on; the card is looked up again by name.
    press(remove);
    EXPECT_EQ(navigator().depth(), 0);       // no question
    EXPECT_EQ(snacks().current(), nullptr);  // no message
    EXPECT_EQ(find<QWidget>(QStringLiteral("budget-") + over), nullptr);
    EXPECT_EQ(repository->budgets().size(), 1);
}

// One editor stays open through two refused saves and closes at the third, so the pointer to it
// holds until the last press. What was typed before a refusal is still there for the next try.
TEST_F(PlanningScreenTest, ANewMonthlyTemplateThroughTheEditor) {
    PlanningScreen& page = showPage();
    press(find<SectionHeading>("planning-recurring-heading")->actionButton());
    ui::DialogFrame* editor = dialog("recurring-editor");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->findChild<QComboBox*>("recurring-kind")->currentText(), QStringLiteral("Expense"));
    EXPECT_EQ(editor->findChild<QComboBox*>("recurring-frequency")->currentText(), QStringLiteral("Monthly"));
    EXPECT_EQ(editor->findChild<QComboBox*>("recurring-wallet")->currentText(), QStringLiteral("Cash"));
    EXPECT_EQ(editor->findChild<QComboBox*>("recurring-owner")->currentText(), QStringLiteral("Personal funds"));
    EXPECT_EQ(editor->findChild<QComboBox*>("recurring-category")->currentText(), QStringLiteral("No category"));

    // The checks come only on "Save", each under its field; nothing is saved.
    editor->findChild<QLineEdit*>("recurring-name")->setText(QStringLiteral("  "));
    editor->findChild<QLineEdit*>("recurring-amount-field")->setText(QStringLiteral("0"));
    press(editor->actionButton());
    EXPECT_EQ(editor->findChild<QLabel*>("recurring-name-error")->text(), QStringLiteral("Enter a name"));
    EXPECT_EQ(editor->findChild<QLabel*>("recurring-amount-error")->text(),
              QStringLiteral("Enter a valid positive amount"));
    EXPECT_TRUE(repository->recurringTemplates().isEmpty());

    // A transfer without a destination shows the transfer message under it.
    auto* kind = editor->findChild<QComboBox*>("recurring-kind");
    kind->setCurrentIndex(2);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the test emits it by hand to make the editor react.
    emit kind->activated(2);
    EXPECT_FALSE(editor->findChild<QComboBox*>("recurring-owner")->isVisibleTo(editor));
    EXPECT_TRUE(editor->findChild<QComboBox*>("recurring-destination")->isVisibleTo(editor));
    editor->findChild<QLineEdit*>("recurring-name")->setText(QStringLiteral("Rent"));
    editor->findChild<QLineEdit*>("recurring-amount-field")->setText(QStringLiteral("1500"));
    editor->findChild<QComboBox*>("recurring-destination")->setCurrentIndex(-1);
    press(editor->actionButton());
    EXPECT_EQ(editor->findChild<QLabel*>("recurring-destination-error")->text(),
              QStringLiteral("This transfer combination cannot be saved. Review its wallets and people."));
    // Back to an expense: the destination is still unset, but it no longer counts, and the name
    // and amount typed above let the save through.
    kind->setCurrentIndex(0);
    emit kind->activated(0);
    press(editor->actionButton());

    EXPECT_EQ(dialog("recurring-editor"), nullptr);
    EXPECT_EQ(snackText(), QStringLiteral("Saved"));
    const QList<RecurringTemplate> templates = repository->recurringTemplates();
    ASSERT_EQ(templates.size(), 1);
    EXPECT_EQ(templates.first().name, QStringLiteral("Rent"));
    EXPECT_EQ(templates.first().amount, 150000);
    EXPECT_EQ(templates.first().kind, EntryKind::expense);
    EXPECT_EQ(templates.first().frequency, RecurrenceFrequency::monthly);
    // The due day was never touched, so it is the editor's default, the page clock's present
    // moment.
    EXPECT_EQ(templates.first().nextDue, clock.now());
    // The list follows the change by itself.
    EXPECT_NE(find<QWidget>(QStringLiteral("recurring-") + templates.first().id), nullptr);
    Q_UNUSED(page);
}

// The keyboard through the next due day: Enter opens its picker, Enter there
// picks the day, and the next Enter saves the template instead of opening
// the picker again.
TEST_F(PlanningScreenTest, EnterAfterTheNextDuePickerSavesTheTemplate) {
    showPage();
    // Qt gives keyboard focus to widgets of the active window, and focusWidget() below is null
    // without one.
    QApplication::setActiveWindow(window_.get());
    press(find<SectionHeading>("planning-recurring-heading")->actionButton());
    ui::DialogFrame* editor = dialog("recurring-editor");
    ASSERT_NE(editor, nullptr);
    editor->findChild<QLineEdit*>("recurring-name")->setText(QStringLiteral("Rent"));
    editor->findChild<QLineEdit*>("recurring-amount-field")->setText(QStringLiteral("1500"));
    auto* nextDue = editor->findChild<QPushButton*>("recurring-next-due");
    ASSERT_NE(nextDue, nullptr);
    nextDue->setFocus(Qt::TabFocusReason);
    QTest::keyClick(nextDue, Qt::Key_Return);
    settle();
    auto* picker = find<ui::DatePickerSheet>("recurring-next-due-picker");
    ASSERT_NE(picker, nullptr) << "Enter on the day opens its picker";
    // One day past the preselected one, so that the last check can tell a picked day from a
    // default that was left alone.
    const QDate tomorrow = picker->selectedDate().addDays(1);
    picker->calendar()->setSelectedDate(tomorrow);
    // The calendar handles keys in its inner day table, so Enter has to go there. The name is Qt's
    // own, not the application's; the assertion below stops the test if Qt ever renames it.
    QWidget* days = picker->calendar()->findChild<QWidget*>(QStringLiteral("qt_calendar_calendarview"));
    ASSERT_NE(days, nullptr);
    days->setFocus();
    QTest::keyClick(days, Qt::Key_Return);
    settle();
    // The Enter that picked the day must not reach the editor too: the picker is gone, while the
    // same editor is still open.
    ASSERT_EQ(find<ui::DatePickerSheet>("recurring-next-due-picker"), nullptr);
    ASSERT_EQ(dialog("recurring-editor"), editor);

    // The key goes to whichever widget holds the focus after the picker closes, as a real key
    // press would. Naming a widget here would skip the question of where the focus went.
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, Qt::Key_Return);
    settle();
    EXPECT_EQ(find<ui::DatePickerSheet>("recurring-next-due-picker"), nullptr) << "the picker stays closed";
    EXPECT_EQ(dialog("recurring-editor"), nullptr);
    const QList<RecurringTemplate> templates = repository->recurringTemplates();
    ASSERT_EQ(templates.size(), 1);
    EXPECT_EQ(templates.first().name, QStringLiteral("Rent"));
    EXPECT_EQ(LocalCalendar::dateOf(templates.first().nextDue), tomorrow);
}

TEST_F(PlanningScreenTest, PostSkipAndHistory) {
    const QString id = addTemplate(QStringLiteral("Rent"), 150000, utc("2025-03-01T08:00:00Z"));
    PlanningScreen& page = showPage();
    EXPECT_EQ(labelsOf("recurring-amount"), QStringList{shownText("[[1,500.00 EGP]]")});

    // The long press offers the active template's actions.
    page.showRecurringActions(stored(id));
    settle();
    auto* sheet = qobject_cast<ui::ActionSheet*>(topRoute());
    ASSERT_NE(sheet, nullptr);
    QStringList codes;
    for (ui::ActionRow* row : sheet->rows()) codes << row->code();
    EXPECT_EQ(codes, (QStringList{"post", "skip", "pause", "history", "delete"}));
    navigator().pop();
    settle();

    // "Post now" asks first; "Cancel" posts nothing.
    page.runRecurringAction(stored(id), QStringLiteral("post"));
    settle();
    ui::DialogFrame* question = dialog("recurring-post-dialog");
    ASSERT_NE(question, nullptr);
    press(question->cancelButton());
    EXPECT_TRUE(repository->recurringHistory(id).isEmpty());
    // Kept as a copy on purpose: after the posting below it still describes the old occurrence,
    // which is what the out-of-date case needs. A fresh stored(id) would describe the next one.
    const RecurringTemplate before = stored(id);
    page.runRecurringAction(before, QStringLiteral("post"));
    settle();
    // The keyboard starts on "Post now": Enter posts.
    ASSERT_NE(dialog("recurring-post-dialog"), nullptr);
    ASSERT_TRUE(dialog("recurring-post-dialog")->actionButton()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    ASSERT_EQ(repository->recurringHistory(id).size(), 1);
    EXPECT_EQ(repository->recurringHistory(id).first().status, RecurringOccurrenceStatus::posted);
    EXPECT_EQ(snacks().current(), nullptr);

    // The row as it was shown is out of date now: posting it again says so.
    page.runRecurringAction(before, QStringLiteral("post"));
    settle();
    press(dialog("recurring-post-dialog")->actionButton());
    EXPECT_EQ(snackText(), QStringLiteral("This occurrence was already posted or skipped. Refresh the list."));
    snacks().hideCurrent();

    // "Skip this occurrence" acts at once.
    page.runRecurringAction(stored(id), QStringLiteral("skip"));
    settle();
    EXPECT_EQ(navigator().depth(), 0);
    // The newest occurrence comes first, so after the skip first() is the skipped one and the
    // posted one follows it.
    EXPECT_EQ(repository->recurringHistory(id).first().status, RecurringOccurrenceStatus::skipped);

    page.showRecurringHistory(stored(id));
    settle();
    ASSERT_EQ(topRouteKey(), QStringLiteral("recurring-history"));
    // Three rows for two recorded occurrences: the pending row is made from the template's next
    // due day, as the check below shows, and the others follow from newest to oldest.
    EXPECT_EQ(labelsOf("history-row-title"), (QStringList{"Pending", "Skipped", "Posted"}));
    EXPECT_EQ(labelsOf("history-row-subtitle").first(), DisplayText::date(stored(id).nextDue));
}

TEST_F(PlanningScreenTest, PausedTemplateRowAndHistoryWithoutOccurrences) {
    const QString id = addTemplate(QStringLiteral("Gym"), 30000, utc("2025-04-01T08:00:00Z"), false);
    PlanningScreen& page = showPage();
    EXPECT_TRUE(labelsOf("recurring-subtitle").first().endsWith(QStringLiteral(" \u00B7 Paused")));
    page.showRecurringActions(stored(id));
    settle();
    QStringList codes;
    for (ui::ActionRow* row : qobject_cast<ui::ActionSheet*>(topRoute())->rows()) codes << row->code();
    // A paused template offers neither "post" nor "skip", and "resume" takes the place of "pause".
    EXPECT_EQ(codes, (QStringList{"resume", "history", "delete"}));
    navigator().pop();
    settle();
    page.showRecurringHistory(stored(id));
    settle();
    EXPECT_EQ(labelsOf("history-row-title"), (QStringList{"Pending", "No earlier occurrences"}));
    navigator().pop();
    settle();
    page.runRecurringAction(stored(id), QStringLiteral("resume"));
    settle();
    EXPECT_TRUE(stored(id).active);
    page.runRecurringAction(stored(id), QStringLiteral("delete"));
    settle();
    EXPECT_EQ(navigator().depth(), 0);
    EXPECT_TRUE(repository->recurringTemplates().isEmpty());
    EXPECT_EQ(find<QWidget>(QStringLiteral("recurring-") + id), nullptr);
}

// The amount alone is changed in the editor; the notes, the owner and the missing destination
// owner have to survive the save as they were stored.
TEST_F(PlanningScreenTest, EditingATemplateKeepsItsNotes) {
    FinanceRepository::RecurringTemplateFields fields;
    fields.name = QStringLiteral("Allowance");
    fields.draft.kind = EntryKind::transfer;
    fields.draft.amount = 10000;
    fields.draft.walletId = cash;
    fields.draft.destinationWalletId = bank;
    fields.draft.ownerId = amal;
    // The flag is set while no destination owner is named. The last check expects that to stay
    // empty and not be filled with the owner of the source side.
    fields.draft.hasDestinationOwner = true;
    fields.draft.notes = QStringLiteral("kept");
    fields.nextDue = utc("2025-04-01T08:00:00Z");
    const QString id = repository->saveRecurringTemplate(fields);
    PlanningScreen& page = showPage();
    press(find<QAbstractButton>(QStringLiteral("recurring-") + id));
    ui::DialogFrame* editor = dialog("recurring-editor");
    ASSERT_NE(editor, nullptr);
    // 10000 in hundredths fills the field as "100.00" without a currency, and "120" typed over it
    // is stored as 12000.
    EXPECT_EQ(editor->findChild<QLineEdit*>("recurring-amount-field")->text(), QStringLiteral("100.00"));
    editor->findChild<QLineEdit*>("recurring-amount-field")->setText(QStringLiteral("120"));
    press(editor->actionButton());
    const RecurringTemplate saved = stored(id);
    EXPECT_EQ(saved.amount, 12000);
    EXPECT_EQ(saved.notes, QStringLiteral("kept"));
    EXPECT_EQ(saved.ownerId, amal);
    EXPECT_EQ(saved.destinationOwnerId, std::nullopt);
    Q_UNUSED(page);
}

TEST_F(PlanningScreenTest, ANewBudgetThroughTheEditor) {
    showPage();
    press(find<SectionHeading>("planning-budgets-heading")->actionButton());
    ui::DialogFrame* editor = dialog("budget-editor");
    ASSERT_NE(editor, nullptr);
    // One budget is being made: the title says so, not the list's plural heading.
    EXPECT_EQ(editor->findChild<QLabel*>("dialog-title")->text(), QStringLiteral("New budget"));
    // The clock stands at 12 March, and the suggested start is the first day of that month.
    // endsWith() leaves room for the button's own wording before the date.
    EXPECT_TRUE(editor->findChild<QPushButton*>("budget-start")
                    ->text()
                    .endsWith(DisplayText::date(LocalCalendar::startOfDay(QDate(2025, 3, 1)))));
    EXPECT_TRUE(editor->findChild<QPushButton*>("budget-end")->text().endsWith(QStringLiteral("Monthly")));
    editor->findChild<QLineEdit*>("budget-amount-field")->setText(QStringLiteral("-1"));
    press(editor->actionButton());
    EXPECT_EQ(editor->findChild<QLabel*>("budget-amount-error")->text(),
              QStringLiteral("Enter a valid positive amount"));
    EXPECT_TRUE(repository->budgets().isEmpty());
    // Enter in the field saves as the button does.
    auto* amount = editor->findChild<QLineEdit*>("budget-amount-field");
    amount->setText(QStringLiteral("500"));
    amount->setFocus();
    QTest::keyClick(amount, Qt::Key_Return);
    settle();
    EXPECT_EQ(dialog("budget-editor"), nullptr);
    ASSERT_EQ(repository->budgets().size(), 1);
    EXPECT_EQ(repository->budgets().first().amount, 50000);
    EXPECT_EQ(labelsOf("budget-amounts"), QStringList{QChar(u'\u200E') + shownText("[[0.00 EGP]] / [[500.00 EGP]]")});
}

}  // namespace
}  // namespace fenmor::testing

namespace fenmor::testing {
namespace {

// A budget on a built-in category is named as the lists and pickers name
// that category, in the language shown, not by its stored English name.
TEST_F(PlanningScreenTest, ABudgetOnABuiltInCategoryIsNamedInTheLanguageShown) {
    repository->saveBudget(50000, category("category.home"), utc("2025-02-28T22:00:00Z"));
    const std::pair<const char*, const char*> cases[] = {{"en", "Home"}, {"ar", "المنزل"}};
    for (const auto& [language, name] : cases) {
        SCOPED_TRACE(language);
        // Set before showPage(), so that the page is built in the language of this round.
        AppLocalizations::setActive(QLocale(QString::fromLatin1(language)));
        showPage();
        // Exactly one title is expected, so a page left over from the round before would fail here
        // too.
        EXPECT_EQ(labelsOf(QStringLiteral("budget-title")), QStringList{QString::fromUtf8(name)});
    }
}

}  // namespace
}  // namespace fenmor::testing
