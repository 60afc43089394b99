#pragma once
// Pictures of pages for a person to look at. The screenshot tests run only
// when FENMOR_SCREENSHOT_DIR names a folder, so the ordinary run writes no
// file: a test body opens with FENMOR_PICTURE_FOLDER(folder) (a fixture with
// PictureTest<Base>), puts the application's own theme on the whole
// application while it takes them, and saves each once the page has settled
// and its animations have ended.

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

// Declares `folder`, where the pictures go, and skips the rest of the test
// when FENMOR_SCREENSHOT_DIR names none. A macro, because only the test's own
// body can end it.
#define FENMOR_PICTURE_FOLDER(folder)                          \
    const QString folder = ::fenmor::testing::pictureFolder(); \
    if (folder.isEmpty()) GTEST_SKIP() << "FENMOR_SCREENSHOT_DIR is not set"

namespace fenmor::testing {

// The folder FENMOR_SCREENSHOT_DIR names; empty when it names none.
inline QString pictureFolder() { return qEnvironmentVariable("FENMOR_SCREENSHOT_DIR"); }

// The default accent's theme of `brightness` on the whole application, with
// the interface font; a later call switches brightness.
inline void usePictureTheme(ui::Brightness brightness) {
    ui::installUiFont();
    const ui::FenmorTheme theme = ui::buildFenmorTheme(QColor(0xFF177E71), brightness);
    ui::KitTheme::setCurrent(theme.kitTheme());
    qApp->setPalette(theme.palette());
    qApp->setStyleSheet(theme.styleSheet());
}

// Qt's own palette, no style sheet and the kit's default theme again.
inline void dropPictureTheme() {
    qApp->setStyleSheet(QString());
    QApplication::setPalette(QApplication::style()->standardPalette());
    ui::KitTheme::setCurrent(ui::KitTheme::lightDefault());
}

// The default accent's light theme for as long as it lives.
class PictureTheme {
public:
    PictureTheme() { usePictureTheme(ui::Brightness::light); }
    ~PictureTheme() { dropPictureTheme(); }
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
        pictureFolder_ = pictureFolder();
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
