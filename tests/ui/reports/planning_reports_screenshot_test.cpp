// Pictures of the planning and reports pages over a fixture ledger, in
// English and Arabic, wide and compact, with the application's theme, for a
// person to look at. Written only when FENMOR_SCREENSHOT_DIR names a folder.
// Under Xvfb:
//   FENMOR_SCREENSHOT_DIR=/tmp QT_QPA_PLATFORM=xcb xvfb-run ./tests/test_ui --gtest_filter='PlanningReportsScreenshot*'

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include "support/event_loop.h"
#include "support/manual_time.h"
#include "support/picture_support.h"
#include "ui/home_fixture.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/planning/planning_screen.h"
#include "ui/report_wait.h"
#include "ui/reports/reports_screen.h"
#include "ui/theme.h"

namespace fenmor::testing {
namespace {

// Fills one ledger, then builds each page in a fresh window and saves pictures of it, dropping
// that window before the next opens. The reports page is waited for, since its figures arrive from
// workers, and is then pictured in steps down its scroll area. Editors and the drill-down sheet
// are pictured at the wide width alone, and each is popped before the work goes on.
class PlanningReportsScreenshotTest : public PictureTest<HomeTest> {
protected:
    void SetUp() override {
        PictureTest::SetUp();
        // A skip in the base SetUp() returns from that function alone, so without this check the
        // fixture below would still be written.
        if (IsSkipped()) return;
        const QString groceries = category("category.groceries");
        const QString fuel = category("category.fuel");
        const QString food = category("category.food");
        income(1250000, "2025-03-01T08:00:00Z", std::nullopt, "Salary");
        income(900000, "2025-02-01T08:00:00Z", std::nullopt, "Salary");
        const struct {
            qint64 amount;
            const char* when;
            QString category;
        } spending[] = {
            {8550, "2025-03-12T06:00:00Z", groceries}, {23000, "2025-03-10T06:00:00Z", fuel},
            {4100, "2025-03-09T06:00:00Z", food},      {65000, "2025-03-04T06:00:00Z", groceries},
            {12000, "2025-02-18T06:00:00Z", fuel},     {30500, "2025-01-20T06:00:00Z", food},
        };
        for (const auto& s : spending) {
            // Amounts are in hundredths of a pound: 8550 is 85.50 EGP.
            EntryDraft d = draft(EntryKind::expense, FinancialRole::standard, s.amount, std::nullopt, s.when);
            d.categoryId = s.category;
            repository->saveEntry(d);
        }
        // An expense with an owner counts under that person and not in the user's own spending, so
        // the person chart gets a row. The borrowing below fills the loans summary.
        expense(4000, "2025-03-11T06:00:00Z", amal, "Medicine for Amal");
        borrow(100000, amal, "2025-03-05T08:00:00Z");
        // March groceries come to 8550 + 65000 = 73550, above this 50000, while March fuel, 23000,
        // stays under its 40000. The picture so holds a budget that is passed and one that is not.
        repository->saveBudget(50000, groceries, LocalCalendar::startOfDay(QDate(2025, 3, 1)));
        repository->saveBudget(40000, fuel, LocalCalendar::startOfDay(QDate(2025, 3, 1)));
        FinanceRepository::RecurringTemplateFields rent;
        rent.name = QStringLiteral("Rent");
        rent.draft.kind = EntryKind::expense;
        rent.draft.amount = 450000;
        rent.draft.walletId = cash;
        rent.nextDue = utc("2025-04-01T07:00:00Z");
        repository->saveRecurringTemplate(rent);
        // The copy keeps the amount, the cash wallet and the due date of the rent. A transfer also
        // needs the wallet it goes to, set below.
        FinanceRepository::RecurringTemplateFields savings = rent;
        savings.name = QStringLiteral("Monthly savings to the bank");
        savings.draft.kind = EntryKind::transfer;
        savings.draft.destinationWalletId = bank;
        savings.active = false;
        repository->saveRecurringTemplate(savings);
    }
};

TEST_F(PlanningReportsScreenshotTest, BothPagesInBothLanguages) {
    for (const char* language : {"en", "ar"}) {
        const QString lang = QString::fromLatin1(language);
        // Language and direction are set before a window is built, so the pages are made with the
        // right texts and mirrored for Arabic.
        AppLocalizations::setActive(QLocale(lang));
        QApplication::setLayoutDirection(lang == QStringLiteral("ar") ? Qt::RightToLeft : Qt::LeftToRight);
        for (const int width : {1280, 600}) {
            QWidget* root = openForPicture(width, 900);
            auto* planning = new PlanningScreen(services(), root);
            // The fixture's clock keeps the page in March 2025, where the entries lie; by the real
            // date they would be long past.
            planning->setClock(clock);
            root->layout()->addWidget(planning);
            save(QStringLiteral("planning-%1-%2").arg(lang).arg(width));
            if (width == 1280) {
                planning->editRecurring();
                save(QStringLiteral("planning-%1-editor").arg(lang));
                // Closed first, or the budget editor would be pictured on top of this one.
                navigator().pop();
                planning->editBudget();
                save(QStringLiteral("planning-%1-budget-editor").arg(lang));
                navigator().pop();
            }
            window_.reset();
            settle();

            root = openForPicture(width, 900);
            auto* reports = new ReportsScreen(services(), root);
            reports->setClock(clock);
            root->layout()->addWidget(reports);
            // An expectation and not an assertion: if the wait runs out the test fails, but the
            // pictures are still written.
            EXPECT_TRUE(settleReports(window_.get()));
            save(QStringLiteral("reports-%1-%2-top").arg(lang).arg(width));
            auto* scroll = reports->findChild<QScrollArea*>(QStringLiteral("reports-scroll"));
            for (int part = 1; scroll && part <= 4; ++part) {
                // A step is 60 pixels less than the visible height, so neighbouring pictures
                // overlap: with 700 visible, they start at 0, 640 and 1280. The scroll bar holds
                // the value at its maximum, and the check after the save ends the loop once the
                // page's end is pictured.
                const int step = scroll->viewport()->height() - 60;
                scroll->verticalScrollBar()->setValue(part * step);
                save(QStringLiteral("reports-%1-%2-part%3").arg(lang).arg(width).arg(part));
                if (scroll->verticalScrollBar()->value() >= scroll->verticalScrollBar()->maximum()) break;
            }
            if (width == 1280) {
                DrillDown query;
                query.title = QStringLiteral("2025-03");
                query.from = LocalCalendar::startOfDay(QDate(2025, 3, 1));
                // The end is exclusive, so the start of 1 April takes in all of 31 March.
                query.until = LocalCalendar::startOfDay(QDate(2025, 4, 1));
                reports->drillDown(query);
                save(QStringLiteral("reports-%1-drill-down").arg(lang));
                navigator().pop();
            }
            window_.reset();
            settle();
        }
    }
}

}  // namespace
}  // namespace fenmor::testing
