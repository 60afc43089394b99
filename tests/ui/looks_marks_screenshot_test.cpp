// Pictures, in English and Arabic, of the looks that depend on how the user
// got somewhere: the home page at 600 pixels with its third wallet by the add
// button and each of its first Tab stops; a card of People under the pointer
// and the same card reached by Tab; the list after a turn of the wheel under
// a resting pointer; the buttons a click has just used (Reconcile, a
// planning Add, "Technical details"); and the texts that pair two pieces (a
// budget's spent and limit, a budget's period), with the notification
// settings as they stand while notifications are off. Written only when
// FENMOR_SCREENSHOT_DIR names a folder. Under Xvfb:
//   FENMOR_SCREENSHOT_DIR=/tmp QT_QPA_PLATFORM=xcb xvfb-run -a ./tests/test_ui --gtest_filter='LooksMarks*'

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "shell_fixture.h"
#include "support/manual_time.h"
#include "support/picture_support.h"
#include "ui/accounts/wallets_screen.h"
#include "ui/home_fixture.h"
#include "ui/notifications/notification_landing_screens.h"
#include "ui/notifications/notification_settings_screen.h"
#include "ui/planning/planning_screen.h"
#include "ui/settings/audit_history_screen.h"
#include "ui/settings/settings_screen.h"

namespace fenmor::testing {
namespace {

void useLanguageForMarks(const QString& lang) {
    AppLocalizations::setActive(QLocale(lang));
    QApplication::setLayoutDirection(lang == QStringLiteral("ar") ? Qt::RightToLeft : Qt::LeftToRight);
}

// A turn of the wheel down at `where` in `widget`, as the scroll area around
// it gets it from the pointer.
void wheelDownForMarks(QWidget* widget, QPoint where) {
    QWidget* area = widget;
    while (area && !qobject_cast<QAbstractScrollArea*>(area)) area = area->parentWidget();
    ASSERT_NE(area, nullptr);
    QWidget* viewport = static_cast<QAbstractScrollArea*>(area)->viewport();
    const QPoint global = widget->mapToGlobal(where);
    QWheelEvent wheel(QPointF(viewport->mapFromGlobal(global)), QPointF(global), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
}

class LooksMarksShellScreenshotTest : public ShellTest {
protected:
    void shoot(const QString& name) {
        settle();
        time_.advance(std::chrono::milliseconds(400));
        settle();
        EXPECT_TRUE(window_->grab().save(QDir(folder_).filePath(name + QStringLiteral(".png")))) << name.toStdString();
    }
    QWidget* page() const { return find<QStackedWidget>("page-stack")->currentWidget(); }

    QString folder_ = pictureFolder();
    ManualTime time_;
};

TEST_F(LooksMarksShellScreenshotTest, HomeAt600AndItsTabStopsPeopleHoverFocusAndWheel) {
    FENMOR_PICTURE_FOLDER(folder);
    requireActive_ = false;
    const PictureTheme theme;
    addWallet(*repository_, QStringLiteral("Bank"));
    addWallet(*repository_, QStringLiteral("Savings"));
    for (int i = 0; i < 9; ++i) addOwner(*repository_, QStringLiteral("Person %1").arg(i + 1), OwnerKind::person);
    for (const char* language : {"en", "ar"}) {
        const QString lang = QString::fromLatin1(language);
        useLanguageForMarks(lang);
        AppShell& shell = show(600);
        window_->resize(600, 640);
        shell.selectPage(ShellPage::home);
        settle();
        for (QAbstractScrollArea* area : page()->findChildren<QAbstractScrollArea*>()) {
            if (area->isVisible()) area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        }
        shoot(QStringLiteral("home-600-wallets-%1").arg(lang));
        for (QAbstractScrollArea* area : page()->findChildren<QAbstractScrollArea*>()) {
            if (area->isVisible()) area->verticalScrollBar()->setValue(0);
        }
        // Tab from the window's start, as after the page opened.
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        for (int stop = 1; stop <= 9; ++stop) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window_.get(), Qt::Key_Tab);
            shoot(QStringLiteral("home-tab-%1-%2").arg(stop).arg(lang));
        }

        // People: a card under the pointer, then the next one reached by Tab.
        shell.selectPage(ShellPage::people);
        settle();
        QList<QWidget*> cards;
        for (QWidget* widget : page()->findChildren<QWidget*>()) {
            if (widget->inherits("fenmor::EntityCard") && widget->isVisible()) cards << widget;
        }
        ASSERT_GE(cards.size(), 3);
        QTest::mouseMove(cards.at(0), cards.at(0)->rect().center());
        shoot(QStringLiteral("people-hover-%1").arg(lang));
        cards.at(1)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(cards.at(1), Qt::Key_Shift);
        QTest::keyClick(cards.at(1), Qt::Key_F5);
        shoot(QStringLiteral("people-hover-and-focus-%1").arg(lang));
        // A turn of the wheel with the pointer resting over the first card.
        cards.at(1)->clearFocus();
        QWidget* under = cards.at(0);
        const QPoint rest = under->rect().center();
        wheelDownForMarks(under, rest);
        shoot(QStringLiteral("people-after-wheel-%1").arg(lang));

        // A wallet's page after a click on Reconcile, its dialog closed again.
        shell.selectPage(ShellPage::wallets);
        settle();
        WalletsScreen::details(page(), services(), repository_->walletBalances().first());
        settle();
        if (auto* reconcile = window_->findChild<QPushButton*>(QStringLiteral("wallet-reconcile"))) {
            QTest::mouseClick(reconcile, Qt::LeftButton);
            settle();
            navigator().pop();
            settle();
            shoot(QStringLiteral("wallet-reconcile-after-click-%1").arg(lang));
        }
        window_.reset();
        settle();
    }
}

using LooksMarksScreenshotTest = PictureTest<HomeTest>;

TEST_F(LooksMarksScreenshotTest, PairedTextsClickedButtonsAndNotificationSwitchesInBothLanguages) {
    const QString groceries = category(QStringLiteral("category.groceries"));
    const QString budget = repository->saveBudget(2000, groceries, utc("2025-02-28T22:00:00Z"));
    EntryDraft spent = draft(EntryKind::expense, FinancialRole::standard, 2500, std::nullopt, "2025-03-05T08:00:00Z");
    spent.categoryId = groceries;
    repository->saveEntry(spent);
    clock.advanceMillis(60000);
    EntryDraft edited = draft(EntryKind::expense, FinancialRole::standard, 990, std::nullopt, "2025-03-06T08:00:00Z");
    const QString editedId = repository->saveEntry(edited);
    clock.advanceMillis(60000);
    edited.amount = 1290;
    repository->saveEntry(edited, {.id = editedId});
    for (const char* language : {"en", "ar"}) {
        const QString lang = QString::fromLatin1(language);
        useLanguageForMarks(lang);

        // The planning page: the budget's card, then its Add after a click.
        QWidget* root = openForPicture(600, 640);
        auto* planning = new PlanningScreen(services(), root);
        planning->setClock(clock);
        root->layout()->addWidget(planning);
        save(QStringLiteral("planning-budget-%1").arg(lang));
        if (auto* heading = window_->findChild<QWidget*>(QStringLiteral("planning-budgets-heading"))) {
            auto* add = heading->findChild<QPushButton*>(QStringLiteral("section-heading-action"));
            ASSERT_NE(add, nullptr);
            QTest::mouseClick(add, Qt::LeftButton);
            settle();
            navigator().closeAll();
            save(QStringLiteral("planning-add-after-click-%1").arg(lang));
        }
        window_.reset();
        settle();

        // The budget's own page, as a notification opens it.
        root = openForPicture(600, 640);
        root->layout()->addWidget(new BudgetNotificationScreen(services(), budget, root));
        save(QStringLiteral("budget-landing-%1").arg(lang));
        window_.reset();
        settle();

        // Notifications off: the switch, the rule under it, the categories.
        root = openForPicture(600, 640);
        root->layout()->addWidget(new NotificationSettingsScreen(services(), root));
        save(QStringLiteral("notification-settings-off-%1").arg(lang));
        window_.reset();
        settle();

        // An edited entry's detail after a click on "Technical details".
        root = openForPicture(900, 800);
        auto* settings = new SettingsScreen(services(), root);
        root->layout()->addWidget(settings);
        settle();
        SettingsScreen::showAudit(settings);
        settle();
        auto* history = window_->findChild<AuditHistoryScreen*>(QStringLiteral("audit-history"));
        ASSERT_NE(history, nullptr);
        for (int row = 0; row < history->model().rowCount(); ++row) {
            if (history->model().rowAt(row).value(QStringLiteral("action")).toString() == QStringLiteral("edited")) {
                history->openRow(row);
                break;
            }
        }
        settle();
        if (auto* toggle = window_->findChild<QToolButton*>(QStringLiteral("audit-technical-toggle"))) {
            QTest::mouseClick(toggle, Qt::LeftButton);
            settle();
            QTest::mouseMove(window_.get(), QPoint(2, 2));
            save(QStringLiteral("audit-technical-after-click-%1").arg(lang));
        }
        window_.reset();
        settle();
    }
}

}  // namespace
}  // namespace fenmor::testing
