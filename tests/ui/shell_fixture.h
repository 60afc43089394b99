#pragma once
// The main frame in a main window as the application shows it: the overlay
// host on the central widget, the frame filling it, over a new ledger file,
// with a sync controller, a notification service and a tutorial controller.
// The entry sheet, the undo delete and the loan list are fakes the test
// controls. Motion is reduced so layers land at once.

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

#include "database/app_database.h"
#include "frame_services/notifications/notification_service.h"
#include "frame_services/sync/sync_controller.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "support/event_loop.h"
#include "support/test_support.h"
#include "support/windows.h"
#include "sync/sync_service.h"
#include "ui/app_shell.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/reduced_motion.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/tour/tutorial_controller.h"
#include "ui/window_fixture.h"

namespace fenmor::testing {

// One opening of the entry sheet as the frame asked for it.
struct SheetCall {
    EntryKind kind = EntryKind::expense;
    std::optional<FinancialRole> role;
    EntrySheetResult close;  // the test closes the sheet with an id or none
    bool tutorial = false;
};

class ShellTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        repository_ = std::make_unique<FinanceRepository>(AppDatabase::open(folder_.path()));
        repository_->initialize();
        sync_ = std::make_unique<SyncController>(
            repository_.get(), std::make_unique<SyncService>(repository_->database(), *repository_), nullptr);
        notifications_ = std::make_unique<NotificationService>(repository_.get(), nullptr);
        tutorial_ = std::make_unique<TutorialController>();
    }

    // Leaves `count` unread items in the inbox (at most its capacity).
    void setUnreadNotifications(int count) {
        NotificationInbox& inbox = *notifications_->inbox();
        inbox.markAllRead();
        for (int i = 0; i < count; ++i) {
            inbox.recordShown({0x04000001, UtcTime::fromSeconds(1700000000 + i), QStringLiteral("Alert"),
                               QStringLiteral("Body"), QStringLiteral("home")});
        }
    }

    AppServices services(bool withNotifications = true) const {
        return {repository_.get(), sync_.get(), eventLog_, withNotifications ? notifications_.get() : nullptr,
                tutorial_.get()};
    }

    // The fakes: every sheet opening is recorded, deletes are logged (and
    // fail with `deleteFailure` when set), loans come from `loans`.
    AppShellDependencies fakes() {
        AppShellDependencies dependencies;
        dependencies.showEntrySheet = [this](QWidget*, EntryKind kind, const EntrySheetOptions& options,
                                             EntrySheetResult close) {
            sheetCalls.push_back({kind, options.initialFinancialRole, std::move(close), options.tutorial});
        };
        dependencies.deleteEntry = [this](const QString& id) {
            deleted.push_back(id);
            if (deleteFailure) return failedFuture<void>(deleteFailure);
            return QtFuture::makeReadyFuture();
        };
        dependencies.loan = [this](const QString& loanId) -> std::optional<LoanRecord> {
            for (const LoanRecord& loan : loans) {
                if (loan.id == loanId) return loan;
            }
            return std::nullopt;
        };
        return dependencies;
    }

    // Shows the frame in a window `width` wide, with the fakes unless told otherwise.
    AppShell& show(int width = 1100, bool withNotifications = true, bool withFakes = true) {
        QWidget* central = buildWindow(width, 720);
        shell_ = withFakes ? new AppShell(services(withNotifications), fakes(), central)
                           : new AppShell(services(withNotifications), central);
        central->layout()->addWidget(shell_);
        window_->show();
        QApplication::setActiveWindow(window_.get());
        // A display server without a window manager may never activate the
        // window; pictures only need it on screen.
        if (requireActive_) {
            EXPECT_TRUE(fenmor::testing::isActiveNow(window_.get()));
        } else {
            EXPECT_TRUE(fenmor::testing::isExposedNow(window_.get()));
        }
        settle();
        return *shell_;
    }

    void resize(int width) {
        window_->resize(width, window_->height());
        settle();
    }

    // Whether the control is shown on screen (it and all its parents visible).
    bool shown(const QString& name) const {
        const QWidget* widget = find(name);
        return widget && widget->isVisibleTo(window_.get()) && widget->isVisible();
    }


    testing::TempFolder folder_;
    std::unique_ptr<FinanceRepository> repository_;
    std::unique_ptr<SyncController> sync_;
    std::unique_ptr<NotificationService> notifications_;
    std::unique_ptr<TutorialController> tutorial_;
    DiagnosticEventLog* eventLog_ = nullptr;  // none unless a test sets one
    AppShell* shell_ = nullptr;
    bool requireActive_ = true;

    std::vector<SheetCall> sheetCalls;
    std::vector<QString> deleted;
    std::exception_ptr deleteFailure;
    std::vector<LoanRecord> loans;
};

}  // namespace fenmor::testing
