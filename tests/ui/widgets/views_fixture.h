#pragma once
// A main window as the application builds it for the shared views: the
// providers' scope around a page-like content, the overlay host on that
// content (so every dialog and sheet lies inside the scope), over a new
// ledger file with the first-run seed. Motion is reduced so layers land at
// once; the language is switched with useLanguage.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

#include "database/app_database.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "support/event_loop.h"
#include "support/test_support.h"
#include "support/windows.h"
#include "ui/app_services.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/reduced_motion.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/top_banner.h"
#include "ui/providers/app_providers.h"
#include "ui/tour/tutorial_controller.h"
#include "ui/window_fixture.h"

namespace fenmor::testing {

class ViewsTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        repository_ = std::make_unique<FinanceRepository>(AppDatabase::open(folder_.path()));
        repository_->initialize();
        tutorial_ = std::make_unique<TutorialController>();
    }

    static void useLanguage(const char* language) {
        const bool arabic = QString::fromLatin1(language) == QStringLiteral("ar");
        AppLocalizations::setActive(QLocale(QString::fromLatin1(language)));
        QApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    }

    // Shows the window `width` wide; `content` is the page the views open over.
    QWidget* show(int width = 1000, int height = 760) {
        content_ = new QWidget;
        content_->setObjectName(QStringLiteral("views-page"));
        new QVBoxLayout(content_);
        scope_ = &buildScopedWindow(AppServices{repository_.get(), nullptr, nullptr, nullptr, tutorial_.get()},
                                    content_, width, height);
        window_->show();
        EXPECT_TRUE(fenmor::testing::isExposedNow(window_.get()));
        settle();
        return content_;
    }

    bool shown(const QString& name) const {
        const QWidget* widget = find(name);
        return widget && widget->isVisibleTo(window_.get());
    }
    void click(const QString& name) const {
        QWidget* widget = find(name);
        ASSERT_NE(widget, nullptr) << name.toStdString();
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    void pressEscape() const {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window_.get();
        QTest::keyClick(target, Qt::Key_Escape);
    }

    AppProviders& providers() const { return scope_->providers(); }
    // The text of the top banner and of the current snack bar; empty when none is shown.
    QString bannerText() const {
        QWidget* banner = host_->banner().current();
        const auto* label = banner ? banner->findChild<QLabel*>(QStringLiteral("top-banner-message")) : nullptr;
        return label ? label->text() : QString();
    }
    QString bannerKey() const {
        QWidget* banner = host_->banner().current();
        return banner ? banner->objectName() : QString();
    }
    QString snackText() const {
        QWidget* current = host_->snackBars().current();
        const auto* label = current ? current->findChild<QLabel*>(QStringLiteral("snack-bar-message")) : nullptr;
        return label ? label->text() : QString();
    }

    TempFolder folder_;
    std::unique_ptr<FinanceRepository> repository_;
    std::unique_ptr<TutorialController> tutorial_;
    ProviderScope* scope_ = nullptr;
    QWidget* content_ = nullptr;
};

}  // namespace fenmor::testing
