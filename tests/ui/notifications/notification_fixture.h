#pragma once
// The notification pages inside the application's window over a seeded
// ledger: a notification service on the fixture's fixed clock whose desktop
// side records what it is asked, whose refreshes are counted and can be made
// to fail, and a diagnostic log to read the recorded failures from. A fixture
// may start the service in the background, as the application does.

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "frame_services/notifications/notification_service.h"
#include "support/recording_notification_gateway.h"
#include "ui/home_fixture.h"
#include "ui/kit/dialog_frame.h"

namespace fenmor::testing {

class CountingNotificationService final : public NotificationService {
public:
    CountingNotificationService(FinanceRepository* repository, DiagnosticEventLog* log,
                                std::unique_ptr<NotificationGateway> gateway)
        : NotificationService(repository, log, std::move(gateway)) {}

    void refreshDebtReminders() override {
        ++refreshes;
        if (duringRefresh) duringRefresh();
        if (failRefresh) throw StateError(QStringLiteral("Refresh failed"));
        NotificationService::refreshDebtReminders();
    }

    std::uint64_t cycles() const { return cyclesStarted(); }

    int refreshes = 0;
    bool failRefresh = false;
    std::function<void()> duringRefresh;
};

class NotificationPagesTest : public HomeTest {
public:
    void SetUp() override {
        HomeTest::SetUp();
        log_ = DiagnosticEventLog::open(folder.path() + QStringLiteral("/diagnostics"), clock);
        eventLog = log_.get();
        auto gateway = std::make_unique<RecordingNotificationGateway>();
        gateway_ = gateway.get();
        service_ = std::make_unique<CountingNotificationService>(repository.get(), eventLog, std::move(gateway));
        if (startsInBackground_) {
            service_->initializeInBackground();
            EXPECT_TRUE(waitUntil([this] { return !service_->isRefreshing(); }));
        } else {
            service_->initialize();
        }
        service_->refreshes = 0;
    }
    void TearDown() override {
        HomeTest::TearDown();
        service_->dispose();
    }

    AppServices withService(bool present = true) const {
        return {repository.get(), nullptr, eventLog, present ? service_.get() : nullptr, nullptr};
    }

    // The window with the scope over `services`, as the application builds it.
    QWidget* openWith(const AppServices& services, int width = 1000, int height = 760) {
        showWindowWith(services, width, height);
        EXPECT_TRUE(waitUntil([this] { return window_->windowHandle() && window_->windowHandle()->isExposed(); }));
        settle();
        return hostWidget_;
    }

    // Every stored setting but the notification service's own bookkeeping.
    std::map<QString, std::optional<QString>> storedSettings(const QStringList& keys) const {
        std::map<QString, std::optional<QString>> out;
        for (const QString& key : keys) out[key] = repository->setting(key);
        return out;
    }

    int failuresLogged() const {
        int count = 0;
        for (const DiagnosticEvent& event : log_->entries()) {
            if (event.code == DiagnosticEventCode::notificationFailed) ++count;
        }
        return count;
    }

    ui::DialogFrame* dialog(const QString& key) const { return find<ui::DialogFrame>(key); }
    static void press(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        button->click();
        settle();
    }

    // Started as the application starts it: every refresh reads on a worker.
    bool startsInBackground_ = false;
    std::unique_ptr<DiagnosticEventLog> log_;
    RecordingNotificationGateway* gateway_ = nullptr;
    std::unique_ptr<CountingNotificationService> service_;
};

}  // namespace fenmor::testing
