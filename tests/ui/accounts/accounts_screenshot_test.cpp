// Pictures of the wallets and people pages and of a wallet's and a person's
// own page over the accounts ledger (a person with nothing, one with many
// loans, and each person's page scrolled to its end), in English and Arabic, 1100 and 600
// wide, with the application's theme, for a person to look at. Written only
// when FENMOR_SCREENSHOT_DIR names a folder. Under Xvfb:
//   FENMOR_SCREENSHOT_DIR=/tmp QT_QPA_PLATFORM=xcb xvfb-run ./tests/test_ui --gtest_filter='AccountsScreenshot*'

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QStyle>

#include "support/manual_time.h"
#include "support/picture_support.h"
#include "ui/accounts/accounts_fixture.h"
#include "ui/accounts/owners_screen.h"
#include "ui/accounts/wallets_screen.h"
#include "ui/app_shell.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/theme.h"
#include "ui/widgets/entity_card.h"

namespace fenmor::testing {
namespace {

using AccountsScreenshotTest = AccountsTest;

// Scrolls every scrolling area under `page` to its end, as a user reading
// down to the last row would.
void scrollToEnd(QWidget* page) {
    if (!page) return;
    for (QAbstractScrollArea* area : page->findChildren<QAbstractScrollArea*>()) {
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    }
}

TEST_F(AccountsScreenshotTest, BothPagesAndBothDetailsPagesInBothLanguages) {
    FENMOR_PICTURE_FOLDER(folder);
    ManualTime time;
    const PictureTheme theme;
    repository->setSetting(settings_keys::favoriteOwnerIds, "[\"" + carla + "\"]");
    // A person with open loans both ways and settled ones, and more entries
    // than the page shows at once.
    const QString farid = addOwner(QStringLiteral("Farid"), OwnerKind::person);
    lend(600, farid, "2025-03-11T06:00:00Z");
    receiveLent(600, farid, "2025-03-11T06:30:00Z");
    borrow(400, farid, "2025-03-11T07:00:00Z");
    repayBorrowed(400, farid, "2025-03-11T07:30:00Z");
    for (int i = 0; i < 4; ++i) {
        lend(1000 + 100 * i, farid, "2025-03-11T08:00:00Z");
        borrow(700 + 100 * i, farid, "2025-03-11T09:00:00Z");
    }
    for (const char* language : {"en", "ar"}) {
        const QString lang = QString::fromLatin1(language);
        AppLocalizations::setActive(QLocale(lang));
        QApplication::setLayoutDirection(lang == QStringLiteral("ar") ? Qt::RightToLeft : Qt::LeftToRight);
        for (const int width : {1100, 600}) {
            QWidget* root = open(width, 800);
            AppShellDependencies fakes;
            fakes.showEntrySheet = [](QWidget*, EntryKind, const EntrySheetOptions&, EntrySheetResult) {};
            auto* shell = new AppShell(services(), fakes, root);
            root->layout()->addWidget(shell);
            settle();
            auto shoot = [&](const QString& name) {
                const QString file = QStringLiteral("%1-%2-%3").arg(name, lang).arg(width);
                EXPECT_TRUE(savePicture(*window_, time, folder, file)) << file.toStdString();
            };
            shell->selectPage(ShellPage::wallets);
            shoot(QStringLiteral("wallets"));
            QTest::mouseClick(shell->findChild<EntityCard*>(cash), Qt::LeftButton);
            shoot(QStringLiteral("wallet-details"));
            navigator().closeAll();
            shell->selectPage(ShellPage::people);
            shoot(QStringLiteral("people"));
            QTest::mouseClick(shell->findChild<EntityCard*>(carla), Qt::LeftButton);
            shoot(QStringLiteral("person-details"));
            scrollToEnd(find("owner-details"));
            shoot(QStringLiteral("person-details-end"));
            navigator().closeAll();
            QTest::mouseClick(shell->findChild<EntityCard*>(amal), Qt::LeftButton);
            shoot(QStringLiteral("person-empty"));
            navigator().closeAll();
            QTest::mouseClick(shell->findChild<EntityCard*>(farid), Qt::LeftButton);
            shoot(QStringLiteral("many-loans"));
            scrollToEnd(find("owner-details"));
            shoot(QStringLiteral("many-loans-end"));
            navigator().closeAll();
            QTest::mouseClick(shell->findChild<EntityCard*>(trip), Qt::LeftButton);
            shoot(QStringLiteral("purpose-details"));
            navigator().closeAll();
            QTest::mouseClick(shell->findChild<EntityCard*>(dina), Qt::LeftButton);
            settle();
            if (auto* settleButton = find<QAbstractButton>("owner-settle")) {
                QTest::mouseClick(settleButton, Qt::LeftButton);
                shoot(QStringLiteral("settle-dialog"));
            }
            navigator().closeAll();
            window_.reset();
            settle();
        }
    }
}

// The wallets page on a short window, at rest and scrolled to its end: the
// floating add button lies over the end of the list, which scrolls far enough
// for its last card to come out from under it.
TEST_F(AccountsScreenshotTest, TheWalletsPageOnAShortWindowInBothLanguages) {
    const QString folder = qEnvironmentVariable("FENMOR_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "FENMOR_SCREENSHOT_DIR is not set";
    ManualTime time;
    const PictureTheme theme;
    for (const char* language : {"en", "ar"}) {
        const QString lang = QString::fromLatin1(language);
        AppLocalizations::setActive(QLocale(lang));
        QApplication::setLayoutDirection(lang == QStringLiteral("ar") ? Qt::RightToLeft : Qt::LeftToRight);
        QWidget* root = open(600, 480);
        AppShellDependencies fakes;
        fakes.showEntrySheet = [](QWidget*, EntryKind, const EntrySheetOptions&, EntrySheetResult) {};
        auto* shell = new AppShell(services(), fakes, root);
        root->layout()->addWidget(shell);
        shell->selectPage(ShellPage::wallets);
        EXPECT_TRUE(savePicture(*window_, time, folder, QStringLiteral("wallets-short-%1").arg(lang)));
        scrollToEnd(find("wallets-screen"));
        EXPECT_TRUE(savePicture(*window_, time, folder, QStringLiteral("wallets-short-end-%1").arg(lang)));
        window_.reset();
        settle();
    }
}

}  // namespace
}  // namespace fenmor::testing
