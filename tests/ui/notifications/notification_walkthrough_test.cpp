// A new user's way through the notification pages inside the main frame, in
// English and in Arabic: notifications turned on from the settings page, a
// daily cap set, the alerts that follow, the centre opened from the bell, the
// recurring alert's landing page with its post, a budget alert's page and a
// loan's reminder. The steps are checked on every run; with
// FENMOR_SCREENSHOT_DIR naming a folder each page is also saved as a picture:
//   FENMOR_SCREENSHOT_DIR=/tmp QT_QPA_PLATFORM=xcb xvfb-run ./tests/test_ui --gtest_filter='NotificationWalkthrough*'

#include <QApplication>
#include <QDir>
#include <QStyle>
#include <QToolButton>

#include "frame_services/notifications/notification_vocabulary.h"
#include "frame_services/sync/sync_controller.h"
#include "support/manual_time.h"
#include "support/picture_support.h"
#include "sync/sync_service.h"
#include "ui/app_shell.h"
#include "ui/kit/toggle_switch.h"
#include "ui/notifications/notification_center_screen.h"
#include "ui/notifications/notification_fixture.h"
#include "ui/notifications/notification_landing_screens.h"
#include "ui/notifications/notification_settings_screen.h"
#include "ui/widgets/loan_reminder_control.h"

namespace fenmor::testing {
namespace {

using NotificationWalkthroughTest = NotificationPagesTest;

TEST_F(NotificationWalkthroughTest, ANewUserInBothLanguages) {
    const QString folder = pictureFolder();
    ManualTime time;
    const PictureTheme theme;
    SyncController sync(repository.get(), std::make_unique<SyncService>(repository->database(), *repository), nullptr);

    for (const char* language : {"en", "ar"}) {
        const QString lang = QString::fromLatin1(language);
        SCOPED_TRACE(language);
        const auto save = [&](const QString& name) {
            settle();
            time.advance(std::chrono::milliseconds(400));
            settle();
            if (folder.isEmpty()) return;
            EXPECT_TRUE(window_->grab().save(QDir(folder).filePath(name + QStringLiteral("-") + lang + ".png")));
        };
        AppLocalizations::setActive(QLocale(lang));
        QApplication::setLayoutDirection(lang == QStringLiteral("ar") ? Qt::RightToLeft : Qt::LeftToRight);
        repository->setSetting(settings_keys::language, lang);

        // A ledger with a rent due today at 09:00, a grocery budget, spending
        // today and a loan due in a week. Now is 10:00 in Cairo.
        FinanceRepository::RecurringTemplateFields rent;
        rent.name = lang == QStringLiteral("ar") ? QStringLiteral("الإيجار") : QStringLiteral("Rent");
        rent.draft.kind = EntryKind::expense;
        rent.draft.amount = 150000;
        rent.draft.walletId = cash;
        rent.nextDue = utc("2025-03-12T07:00:00Z");
        const QString rentId = repository->saveRecurringTemplate(rent);
        const QString groceries = category("category.groceries");
        const QString budget = repository->saveBudget(50000, groceries, utc("2025-02-28T22:00:00Z"));
        income(500000, "2025-03-01T08:00:00Z");
        EntryDraft shopping =
            draft(EntryKind::expense, FinancialRole::standard, 45000, std::nullopt, "2025-03-12T07:30:00Z");
        shopping.categoryId = groceries;
        repository->saveEntry(shopping);
        EntryDraft loanDraft = draft(EntryKind::expense, FinancialRole::lend, 20000, amal, "2025-03-02T08:00:00Z");
        loanDraft.dueAt = utc("2025-03-19T08:00:00Z");
        const QString principal = repository->saveEntry(loanDraft);

        QWidget* root = openWith({repository.get(), &sync, eventLog, service_.get(), nullptr}, 1000, 780);
        auto* shell = new AppShell({repository.get(), &sync, eventLog, service_.get(), nullptr}, root);
        root->layout()->addWidget(shell);
        settle();

        // Settings → Notifications: on (after the question), then a cap of 300.
        shell->selectPage(ShellPage::settings);
        settle();
        press(find<QAbstractButton>("settings-notifications"));
        auto* settings = qobject_cast<NotificationSettingsScreen*>(topRoute());
        ASSERT_NE(settings, nullptr);
        press(settings->masterSwitch());
        save(QStringLiteral("notification-settings-ask"));
        press(dialog("notifications-allow-dialog")->actionButton());
        EXPECT_EQ(repository->setting(notification_keys::enabled), "true");
        settings->dailyCapField()->setText(QStringLiteral("300"));
        press(find<QAbstractButton>("save-alert-limits"));
        EXPECT_EQ(repository->setting(notification_keys::dailySpendingCap), "30000");
        save(QStringLiteral("notification-settings"));

        // The alerts came: the rent due today, the budget at 80 % and the cap.
        QStringList payloads;
        for (const LocalNotification& shown : gateway_->shown) payloads << shown.payload;
        const QString rentPayload = notification_payload::recurring(rentId, rent.nextDue.millis());
        EXPECT_TRUE(payloads.contains(rentPayload)) << payloads.join(' ').toStdString();
        EXPECT_TRUE(payloads.contains(notification_payload::budget(budget))) << payloads.join(' ').toStdString();
        navigator().pop();
        settle();

        // The bell shows the unread count and opens the centre.
        EXPECT_TRUE(find<QLabel>("notification-badge")->isVisible());
        press(find<QToolButton>("notification-bell"));
        ASSERT_EQ(topRouteKey(), "notification-center-page");
        qobject_cast<NotificationCenterScreen*>(topRoute())->setClock(clock);
        save(QStringLiteral("notification-center"));

        // The rent's card leads to its landing page, where it is posted.
        QString rentItem;
        for (const InboxNotification& item : service_->inbox()->items()) {
            if (item.payload == rentPayload && !item.upcoming) rentItem = item.id;
        }
        ASSERT_FALSE(rentItem.isEmpty());
        press(find<QAbstractButton>(QStringLiteral("notification-") + rentItem));
        ASSERT_EQ(topRouteKey(), "recurring-notification-page");
        EXPECT_EQ(find<QLabel>("recurring-notification-status")->text(), lang == "ar" ? "معلّقة" : "Pending");
        save(QStringLiteral("recurring-landing"));
        press(find<QAbstractButton>("recurring-notification-post"));
        press(dialog("recurring-notification-confirm")->actionButton());
        EXPECT_EQ(find<QLabel>("recurring-notification-status")->text(), lang == "ar" ? "مسجّلة" : "Posted");
        save(QStringLiteral("recurring-landing-posted"));
        navigator().pop();
        settle();

        // The budget alert's page.
        shell->openNotification(notification_payload::budget(budget));
        settle();
        ASSERT_EQ(topRouteKey(), "budget-notification-page");
        save(QStringLiteral("budget-landing"));
        navigator().pop();
        settle();

        // The loan's reminder, three days before.
        QString loanId;
        for (const LoanRecord& loan : repository->loans()) {
            if (loan.principalEntryId == principal) loanId = loan.id;
        }
        shell->openNotification(notification_payload::loan(loanId));
        settle();
        auto* control = find<LoanReminderControl>("loan-reminder-control");
        ASSERT_NE(control, nullptr);
        control->choose(QStringLiteral("3"));
        settle();
        EXPECT_EQ(repository->setting(loanReminderKey(loanId)), "3");
        save(QStringLiteral("loan-reminder"));
        navigator().closeAll();
        settle();

        // The next language starts from a clean inbox and ledger state.
        window_.reset();
        settle();
        service_->inbox()->markAllRead();
        repository->deleteRecurring(rentId);
        repository->deleteBudget(budget);
        repository->setSetting(notification_keys::enabled, QStringLiteral("false"));
        gateway_->shown.clear();
    }
}

}  // namespace
}  // namespace fenmor::testing
