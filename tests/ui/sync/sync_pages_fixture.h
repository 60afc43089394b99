#pragma once
// The sync pages over a real ledger and a real sync controller whose hub
// listens on 127.0.0.2 (a port the system picks) and announces nowhere; the
// pages live in a shown window with the overlay host, as in the application.
// Time is hand-driven: the ledger's clock by `device->clock`, the pages'
// timers by `time`.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

#include "database/sql.h"
#include "frame_services/sync/lan_sync_hub.h"
#include "frame_services/sync/sync_controller.h"
#include "l10n/app_localizations.h"
#include "services/await_future.h"
#include "support/event_loop.h"
#include "support/in_memory_secure_store.h"
#include "support/manual_time.h"
#include "support/windows.h"
#include "sync/sync_fixture.h"
#include "ui/app_services.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/reduced_motion.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/window_fixture.h"

namespace fenmor::testing {

class SyncPagesTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        LocalCalendar::setZone(QTimeZone("Africa/Cairo"));
        device = std::make_unique<SyncDevice>("2024-03-15T10:00:00.000Z");
    }

    void TearDown() override {
        window_.reset();
        controller.reset();
        WindowTest::TearDown();
        LocalCalendar::resetZone();
    }

    SyncController::Environment environment() {
        SyncController::Environment env;
        env.secureStore = store;
        env.network.interfaces = [this] { return hubAddresses; };
        env.network.port = 0;
        env.network.announceAddress = QHostAddress();  // no announcements at all
        env.interfaces = [this] { return QList<HubInterface>(); };
        env.clock = &device->clock;
        env.hostName = [] { return QStringLiteral("study-pc"); };
        return env;
    }

    // The controller, with sync switched on first when `enabled`.
    SyncController& makeController(bool enabled) {
        if (enabled) sql::exec(device->db(), "UPDATE sync_local SET enabled = 1 WHERE singleton = 1");
        controller = std::make_unique<SyncController>(
            device->repository.get(), std::make_unique<SyncService>(device->db(), *device->repository, device->clock),
            nullptr, environment());
        controller->initialize();
        return *controller;
    }

    // Every write the controller's service queued, landed.
    void landed() {
        await(controller->service()->worker().run([](SyncEngine&) {}));
    }

    AppServices services() const { return {device->repository.get(), controller.get(), nullptr, nullptr, nullptr}; }

    // A shown window whose central widget holds the overlay host.
    QWidget* open(int width = 900, int height = 900) {
        QWidget* central = buildWindow(width, height);
        window_->show();
        EXPECT_TRUE(waitUntil([this] { return window_->windowHandle() && window_->windowHandle()->isExposed(); }));
        return central;
    }

    // Puts `page` into the window as the main content.
    template <class Page>
    Page* place(Page* page) {
        QWidget* central = window_ ? window_->centralWidget() : open();
        central->layout()->addWidget(page);
        settle();
        return page;
    }

    QString labelText(const QString& name) const {
        const QLabel* label = find<QLabel>(name);
        return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
    }
    bool shown(const QString& name) const {
        const QWidget* widget = find(name);
        return widget && widget->isVisibleTo(window_.get());
    }
    // The texts of every label shown under `root` (the window without one).
    QStringList labelTexts(const QWidget* root = nullptr) const {
        const QWidget* within = root ? root : window_.get();
        QStringList out;
        for (const QLabel* label : within->findChildren<QLabel*>()) {
            if (label->isVisibleTo(window_.get())) out << label->text();
        }
        return out;
    }
    ui::DialogFrame* dialog(const QString& name) const {
        auto* frame = qobject_cast<ui::DialogFrame*>(navigator().topContent());
        return frame && frame->objectName() == name ? frame : nullptr;
    }
    // The message of the snack bar now shown, or empty.
    QString snackText() const {
        QWidget* current = host_->snackBars().current();
        if (!current) return {};
        QStringList texts;
        for (const QLabel* label : current->findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) texts << label->text();
        }
        return texts.join(QLatin1Char('|'));
    }

    void trust(const QString& id, const QString& name, const char* pairedAt, const char* platform = "android") {
        device->engine->markTrusted(id, name, QString::fromLatin1(platform));
        sql::exec(device->db(), "UPDATE sync_peers SET paired_at = ? WHERE device_id = ?", pairedAt, id);
    }

    ManualTime time;
    std::shared_ptr<InMemorySecureStore> store = std::make_shared<InMemorySecureStore>();
    QList<HubInterface> hubAddresses{{QStringLiteral("Wi-Fi"), QHostAddress(QStringLiteral("127.0.0.2"))}};
    std::unique_ptr<SyncDevice> device;
    std::unique_ptr<SyncController> controller;
};

}  // namespace fenmor::testing
