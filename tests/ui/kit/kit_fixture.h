#pragma once
// A main window for the kit's tests: a central widget holding a page-like
// content with a text field, the overlay host installed on it, shown and
// active so that shortcuts and focus behave as in the application. Motion is
// reduced unless a test turns it back on, so layers land at once.

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

#include "support/windows.h"
#include "ui/hosted_window.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/reduced_motion.h"

namespace fenmor::ui::testing {

class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReducedMotion::setOverride(true);
        fenmor::testing::HostedWindow made = fenmor::testing::hostedWindow(800, 600);
        window_ = std::move(made.window);
        host_ = made.host;
        auto* column = static_cast<QVBoxLayout*>(made.central->layout());
        field_ = new QLineEdit;
        field_->setObjectName(QStringLiteral("content-field"));
        column->addWidget(field_);
        column->addStretch(1);
        window_->show();
        QApplication::setActiveWindow(window_.get());
        ASSERT_TRUE(fenmor::testing::isActiveNow(window_.get()));
        field_->setFocus();
    }

    void TearDown() override {
        window_.reset();
        QApplication::setLayoutDirection(Qt::LeftToRight);
        ReducedMotion::setOverride(std::nullopt);
        // Let deferred deletions run inside the test that caused them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QWidget* central() const { return window_->centralWidget(); }
    OverlayHost& host() const { return *host_; }
    Navigator& navigator() const { return host_->navigator(); }
    // Runs deferred deletions, so closed layers are really gone.
    static void flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // The z-position of a layer among the host's children (higher is on top).
    int zOf(const QWidget* widget) const { return int(central()->children().indexOf(const_cast<QWidget*>(widget))); }
    void pressEscape() const {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window_.get();
        QTest::keyClick(target, Qt::Key_Escape);
    }

    std::unique_ptr<QMainWindow> window_;
    QLineEdit* field_ = nullptr;
    OverlayHost* host_ = nullptr;
};

}  // namespace fenmor::ui::testing
