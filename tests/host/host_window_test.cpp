/*
 * Runs a host window inside the test process with small fixture libraries in place of the real
 * application. The fixture leaves what it saw at its start as properties on the view it makes, and
 * the first test reads them back to check plugins, arguments and the branding channel. The other
 * tests cover the moment the window becomes visible and the failure it keeps when the application
 * does not start. Creation comes first in each, and the event loop is run only where visibility
 * after it matters.
 */
#include <QLabel>
#include <gtest/gtest.h>

#include "host_window.h"
#include "native_plugins.h"
#include "support/event_loop.h"

namespace fenmor::host {
namespace {

// Compared as a whole list, so a missing, added or moved plugin fails the test. A change in the
// registration order has to be made here too.
const QStringList kPluginOrder = {
    QStringLiteral("fenmor.connectivity"),   QStringLiteral("fenmor.file_selector"),
    QStringLiteral("fenmor.secure_storage"), QStringLiteral("fenmor.user_verification"),
    QStringLiteral("fenmor.share"),          QStringLiteral("fenmor.sqlite"),
    QStringLiteral("fenmor.url_launcher"),
};

TEST(HostWindowTest, RegistersThePluginsInOrderBeforeTheApplicationRuns) {
    HostWindow window{
        EngineProject{QString::fromUtf8(HOST_FIXTURE_APP), {QStringLiteral("--lang"), QStringLiteral("x")}}};
    ASSERT_TRUE(window.createTopLevel(QStringLiteral("Fenmor"), QPoint(10, 10), QSize(1280, 720)));

    auto* view = window.findChild<QLabel*>(QStringLiteral("fixture-view"));
    // Stops the test when the view is not found, since its properties are read through this
    // pointer below.
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->property("plugins").toStringList(), kPluginOrder) << "as the application saw them at its start";
    for (const PluginRegistry::Entry& entry : window.plugins().entries()) {
        EXPECT_FALSE(entry.implementation.isEmpty()) << entry.registrarName.toStdString();
    }
    EXPECT_EQ(view->property("arguments").toStringList(), (QStringList{QStringLiteral("--lang"), QStringLiteral("x")}));
    EXPECT_EQ(view->property("brandingAnswer").toInt(), int(MethodResult::Status::success))
        << "the branding channel answers while the application starts";
    EXPECT_EQ(window.windowTitle(), QStringLiteral("فنمور"));
    EXPECT_EQ(window.childView(), view);
    EXPECT_FALSE(window.startFailure());
}

TEST(HostWindowTest, TheWindowShowsOnlyOnceTheEventLoopRuns) {
    HostWindow window{EngineProject{QString::fromUtf8(HOST_FIXTURE_APP), {}}};
    ASSERT_TRUE(window.createTopLevel(QStringLiteral("Fenmor"), QPoint(10, 10), QSize(640, 360)));
    // Checked before any events are processed; without it, a window shown directly by
    // createTopLevel() would pass as well.
    EXPECT_FALSE(window.isVisible());
    testing::settle();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized() || window.isMaximized());
    EXPECT_EQ(window.size(), QSize(640, 360)) << "offscreen displays are 96 DPI";
}

TEST(HostWindowTest, RefusesAWindowWhoseApplicationDidNotStart) {
    struct Row {
        const char* name;
        QString library;
        QStringList arguments;
        StartFailure::Kind kind;
        // Compared exactly, and empty for a missing library, where the kind and the path already
        // say everything.
        QString detail;
    };
    // clang-format off
    const Row rows[] = {
        {"missing", QStringLiteral("/nonexistent/data/app.so"), {}, StartFailure::Kind::missing, QString()},
        {"no entry point", QString::fromUtf8(HOST_FIXTURE_NO_ENTRY), {}, StartFailure::Kind::broken,
         QStringLiteral("the library has no entry point fenmorAppMain")},
        {"refused", QString::fromUtf8(HOST_FIXTURE_APP), {QStringLiteral("--refuse")}, StartFailure::Kind::notStarted,
         QStringLiteral("its entry point answered 7")},
        {"no view", QString::fromUtf8(HOST_FIXTURE_APP), {QStringLiteral("--no-view")}, StartFailure::Kind::notStarted,
         QStringLiteral("it made no view")},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HostWindow window{EngineProject{row.library, row.arguments}};
        window.setWindowTitle(QStringLiteral("Fenmor"));
        EXPECT_FALSE(window.createTopLevel(QStringLiteral("Fenmor"), QPoint(10, 10), QSize(1280, 720)));
        // Required before the lines below, which look inside the optional.
        ASSERT_TRUE(window.startFailure());
        EXPECT_EQ(window.startFailure()->kind, row.kind);
        EXPECT_EQ(window.startFailure()->libraryPath, row.library);
        EXPECT_EQ(window.startFailure()->detail, row.detail);
        // Gives a show that was queued in spite of the failure the chance to run; without it the
        // next check could pass too early.
        testing::settle();
        EXPECT_FALSE(window.isVisible()) << "a refused window is never shown";
    }
}

}  // namespace
}  // namespace fenmor::host
