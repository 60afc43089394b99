#pragma once
// What the window tests of the pages share: motion reduced so layers land at
// once, the main window built as the application builds it, and at the end
// the window gone, its deferred deletions run and the language back to
// English, left to right.

#include <QApplication>
#include <QMainWindow>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

#include "l10n/app_localizations.h"
#include "support/event_loop.h"
#include "ui/app_services.h"
#include "ui/hosted_window.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/reduced_motion.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/providers/app_providers.h"

namespace fenmor::testing {

class WindowTest : public ::testing::Test {
public:
    void SetUp() override { ui::ReducedMotion::setOverride(true); }

    void TearDown() override {
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::setLayoutDirection(Qt::LeftToRight);
        AppLocalizations::setActive(QLocale(QStringLiteral("en")));
        ui::ReducedMotion::setOverride(std::nullopt);
    }

    // A new window `width` by `height`, not shown yet, whose central widget is
    // the providers' scope over `services` holding `content`, on which the
    // overlay host lies (as the root application has them).
    ProviderScope& buildScopedWindow(const AppServices& services, QWidget* content, int width, int height) {
        window_ = std::make_unique<QMainWindow>();
        auto* scope = new ProviderScope(std::make_unique<AppProviders>(services));
        scope->setContent(content);
        window_->setCentralWidget(scope);
        host_ = new ui::OverlayHost(content);
        window_->resize(width, height);
        return *scope;
    }

    // A new window `width` by `height`, not shown yet, whose central widget
    // (returned) holds the overlay host and lays out as a column what is
    // added to it: for content that brings its own provider scope (the main
    // frame, the onboarding gate) or needs none.
    QWidget* buildWindow(int width, int height) {
        HostedWindow made = hostedWindow(width, height);
        window_ = std::move(made.window);
        host_ = made.host;
        return made.central;
    }

    static void settle() { testing::settle(); }

    template <class T = QWidget>
    T* find(const QString& name) const {
        return window_->findChild<T*>(name);
    }

    ui::OverlayHost& host() const { return *host_; }
    ui::Navigator& navigator() const { return host_->navigator(); }
    ui::SnackBarQueue& snacks() const { return host_->snackBars(); }
    // The content of the topmost route, and its key (a page's layer or a
    // sheet's card carries it).
    QWidget* topRoute() const { return navigator().topContent(); }
    QString topRouteKey() const {
        ui::RouteEntry* route = navigator().topRoute();
        if (!route || !route->layer()) return {};
        if (!route->layer()->objectName().isEmpty()) return route->layer()->objectName();
        return route->layer()->card() ? route->layer()->card()->objectName() : QString();
    }

    std::unique_ptr<QMainWindow> window_;
    ui::OverlayHost* host_ = nullptr;
};

}  // namespace fenmor::testing
