// Pictures of the home and transactions pages over a fixture ledger, in
// English and Arabic, wide and compact, with the application's theme, for a
// person to look at. Written only when FENMOR_SCREENSHOT_DIR names a folder,
// so the ordinary test run leaves no files behind. Under Xvfb:
//   FENMOR_SCREENSHOT_DIR=/tmp QT_QPA_PLATFORM=xcb xvfb-run ./tests/test_ui --gtest_filter='HomeScreenshot*'

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include "support/manual_time.h"
#include "support/picture_support.h"
#include "ui/accounts/loan_details_sheet.h"
#include "ui/app_shell.h"
#include "ui/entries/transactions_screen.h"
#include "ui/home/dashboard_screen.h"
#include "ui/home_fixture.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/theme.h"
#include "ui/widgets/money_card.h"

namespace fenmor::testing {
namespace {

class HomeScreenshotTest : public HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        addOwner("Omar", OwnerKind::person);
        income(1250000, "2025-03-01T08:00:00Z", std::nullopt, "Salary");
        expense(8550, "2025-03-12T06:00:00Z", std::nullopt, "Groceries for the week");
        expense(4000, "2025-03-11T06:00:00Z", amal, "Medicine for Amal");
        income(30000, "2025-03-10T06:00:00Z", trip, "Trip savings");
        transfer(200000, cash, bank, "2025-03-09T06:00:00Z");
        borrow(100000, amal, "2025-03-05T08:00:00Z");
        lend(25000, amal, "2025-03-06T08:00:00Z");
        repayBorrowed(20000, amal, "2025-03-08T08:00:00Z", "First repayment");
    }
};

TEST_F(HomeScreenshotTest, HomeAndTransactionsInBothLanguages) {
    FENMOR_PICTURE_FOLDER(folder);
    ManualTime time;  // the animations land when the time moves, not by waiting
    const PictureTheme theme;
    for (const char* language : {"en", "ar"}) {
        const bool arabic = QString::fromLatin1(language) == QStringLiteral("ar");
        AppLocalizations::setActive(QLocale(QString::fromLatin1(language)));
        QApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        for (const int width : {1280, 600}) {
            QWidget* root = open(width, 900);
            AppShellDependencies fakes;
            fakes.showEntrySheet = [](QWidget*, EntryKind, const EntrySheetOptions&, EntrySheetResult) {};
            auto* shell = new AppShell(services(), fakes, root);
            root->layout()->addWidget(shell);
            settle();
            if (auto* home = qobject_cast<DashboardScreen*>(shell->builtPage(ShellPage::home))) home->setClock(clock);
            for (const ShellPage page : {ShellPage::home, ShellPage::transactions}) {
                shell->selectPage(page);
                settle();
                time.advance(std::chrono::milliseconds(80));
                const QString file = QDir(folder).filePath(QStringLiteral("fenmor-home-%1-%2-page%3.png")
                                                               .arg(QString::fromLatin1(language))
                                                               .arg(width)
                                                               .arg(shellPageIndex(page)));
                EXPECT_TRUE(window_->grab().save(file)) << file.toStdString();
            }
            // The end of the home page, where the last section and its
            // "View All" must stay clear of the floating add button.
            shell->selectPage(ShellPage::home);
            settle();
            if (auto* scroll = find<QScrollArea>("dashboard-scroll")) {
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            }
            settle();
            time.advance(std::chrono::milliseconds(80));
            EXPECT_TRUE(window_->grab().save(QDir(folder).filePath(
                QStringLiteral("fenmor-home-%1-%2-end.png").arg(QString::fromLatin1(language)).arg(width))));
            if (width == 1280) {
                // The loan sheet and a card's list over the home page.
                shell->selectPage(ShellPage::home);
                settle();
                const LoanRecord loan = repository->loans(amal).last();
                LoanDetailsDependencies sheet;
                sheet.clock = &clock;
                showLoanDetailsSheet(shell, services(), loan, "EGP", {}, sheet);
                settle();
                time.advance(std::chrono::milliseconds(80));
                EXPECT_TRUE(window_->grab().save(QDir(folder).filePath(
                    QStringLiteral("fenmor-home-%1-loan.png").arg(QString::fromLatin1(language)))));
                navigator().pop();
                settle();
                QTest::mouseClick(find<MoneyCard>("home-card-held"), Qt::LeftButton);
                settle();
                time.advance(std::chrono::milliseconds(80));
                EXPECT_TRUE(window_->grab().save(QDir(folder).filePath(
                    QStringLiteral("fenmor-home-%1-history.png").arg(QString::fromLatin1(language)))));
                navigator().pop();
                settle();
            }
            window_.reset();
            settle();
        }
    }
}

}  // namespace
}  // namespace fenmor::testing
