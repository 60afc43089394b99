#pragma once
// Pictures of pages for a person to look at (the screenshot tests, which run
// only when FENMOR_SCREENSHOT_DIR names a folder): the application's own light
// theme on the whole application while a test takes them, and a save that
// waits for the page to settle and its animations to end.

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QStyle>
#include <QWidget>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>

#include "support/event_loop.h"
#include "support/manual_time.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/theme.h"

namespace fenmor::testing {

// The default accent's light theme for as long as it lives; Qt's own palette,
// no style sheet and the kit's default theme afterwards.
class PictureTheme {
public:
    PictureTheme() {
        ui::installUiFont();
        const ui::FenmorTheme theme = ui::buildFenmorTheme(QColor(0xFF177E71), ui::Brightness::light);
        ui::KitTheme::setCurrent(theme.kitTheme());
        qApp->setPalette(theme.palette());
        qApp->setStyleSheet(theme.styleSheet());
    }
    ~PictureTheme() {
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QApplication::style()->standardPalette());
        ui::KitTheme::setCurrent(ui::KitTheme::lightDefault());
    }
    PictureTheme(const PictureTheme&) = delete;
    PictureTheme& operator=(const PictureTheme&) = delete;
};

// Saves `window` as `<name>.png` in `folder` once pending events have run and
// the interface timers have gone past every animation.
inline bool savePicture(QWidget& window, ManualTime& time, const QString& folder, const QString& name) {
    settle();
    time.advance(std::chrono::milliseconds(400));
    settle();
    return window.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// The window fixture `Base` taking pictures: skipped unless
// FENMOR_SCREENSHOT_DIR names a folder; while the test runs, the interface
// time is moved by hand (animations land when it moves, not by waiting) and
// the application's theme is on. save(name) writes the fixture's window.
template <class Base>
class PictureTest : public Base {
protected:
    void SetUp() override {
        pictureFolder_ = qEnvironmentVariable("FENMOR_SCREENSHOT_DIR");
        if (pictureFolder_.isEmpty()) GTEST_SKIP() << "FENMOR_SCREENSHOT_DIR is not set";
        Base::SetUp();
        time_.emplace();
        theme_.emplace();
    }
    void TearDown() override {
        // The theme and the time go before the window, as they would at the
        // end of the test's body.
        theme_.reset();
        time_.reset();
        Base::TearDown();
    }

    void save(const QString& name) {
        EXPECT_TRUE(savePicture(*this->window_, *time_, pictureFolder_, name)) << name.toStdString();
    }

    QString pictureFolder_;
    std::optional<ManualTime> time_;
    std::optional<PictureTheme> theme_;
};

}  // namespace fenmor::testing
