// Pictures of the looks a new user found wrong, in English and Arabic, for a
// person to look at: the pages whose first focus fell on a quiet control, in
// an active window; the planning page empty and with an overdue template; an
// entry's details with a description in the other script; a drop-down's list
// with an item under the mouse. Written only when FENMOR_SCREENSHOT_DIR names
// a folder. Under Xvfb:
//   FENMOR_SCREENSHOT_DIR=/tmp QT_QPA_PLATFORM=xcb xvfb-run -a ./tests/test_ui --gtest_filter='LooksScreenshot*'

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMouseEvent>
#include <QTest>

#include "support/picture_support.h"
#include "ui/accounts/category_manager.h"
#include "ui/home_fixture.h"
#include "ui/notifications/notification_center_screen.h"
#include "ui/planning/planning_screen.h"
#include "ui/settings/display_settings_screen.h"
#include "ui/settings/settings_screen.h"
#include "ui/widgets/transaction_details.h"

namespace fenmor::testing {
namespace {

using LooksScreenshotTest = PictureTest<HomeTest>;

TEST_F(LooksScreenshotTest, QuietFocusPlanningDetailsAndDropDownsInBothLanguages) {
    for (const char* language : {"en", "ar"}) {
        const QString lang = QString::fromLatin1(language);
        const bool arabic = lang == QStringLiteral("ar");
        AppLocalizations::setActive(QLocale(lang));
        QApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);

        // The pages as they open in an active window.
        QWidget* root = openForPicture(900, 700);
        QApplication::setActiveWindow(window_.get());
        settle();
        navigator().pushPage<bool>(new DisplaySettingsScreen(services(), root),
                                   {.title = DisplaySettingsScreen::pageTitle(AppLocalizations::active()),
                                    .objectName = QStringLiteral("display-settings-page")});
        save(QStringLiteral("focus-layout-%1").arg(lang));
        navigator().closeAll();
        CategoryManager::open(root, services());
        settle();
        if (auto* star = window_->findChild<QWidget*>(QStringLiteral("category-star"))) {
            QTest::mouseClick(star, Qt::LeftButton);
        }
        save(QStringLiteral("focus-categories-%1").arg(lang));
        navigator().closeAll();
        NotificationCenterScreen::open(root, nullptr, nullptr, {});
        save(QStringLiteral("focus-notifications-%1").arg(lang));
        navigator().closeAll();

        // A drop-down's list, the mouse over its second item.
        auto* settings = new SettingsScreen(services(), root);
        root->layout()->addWidget(settings);
        settle();
        if (auto* combo = settings->findChild<QComboBox*>()) {
            combo->showPopup();
            settle();
            QAbstractItemView* list = combo->view();
            const QPoint over = list->visualRect(list->model()->index(1, 0)).center();
            QTest::mouseMove(list->viewport(), over);
            settle();
            QMouseEvent move(QEvent::MouseMove, QPointF(over), list->viewport()->mapToGlobal(QPointF(over)),
                             Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &move);
            settle();
            time_->advance(std::chrono::milliseconds(400));
            settle();
            EXPECT_TRUE(list->window()->grab().save(
                QDir(pictureFolder_).filePath(QStringLiteral("dropdown-hover-%1.png").arg(lang))));
            combo->hidePopup();
        }
        delete settings;
        settle();

        // An entry's details, its description in the other script.
        FinanceEntry entry;
        EntryDraft d = draft(EntryKind::expense, FinancialRole::standard, 12550, std::nullopt, "2025-03-11T06:00:00Z");
        d.description = arabic ? QStringLiteral("Weekly groceries") : QStringLiteral("بقالة الأسبوع");
        const QString id = repository->saveEntry(d);
        for (const FinanceEntry& e : repository->entries()) {
            if (e.id == id) entry = e;
        }
        showTransactionDetails(root, entry);
        save(QStringLiteral("details-other-script-%1").arg(lang));
        navigator().closeAll();
        repository->deleteEntry(id);
        window_.reset();
        settle();

        // The planning page empty, then with an overdue template.
        root = openForPicture(900, 600);
        auto* planning = new PlanningScreen(services(), root);
        planning->setClock(clock);
        root->layout()->addWidget(planning);
        save(QStringLiteral("planning-empty-%1").arg(lang));
        FinanceRepository::RecurringTemplateFields rent;
        rent.name = QStringLiteral("Rent");
        rent.draft.kind = EntryKind::expense;
        rent.draft.amount = 450000;
        rent.draft.walletId = cash;
        rent.nextDue = utc("2025-03-01T07:00:00Z");
        const QString rentId = repository->saveRecurringTemplate(rent);
        save(QStringLiteral("planning-overdue-%1").arg(lang));
        repository->deleteRecurring(rentId);
        window_.reset();
        settle();
    }
}

}  // namespace
}  // namespace fenmor::testing
