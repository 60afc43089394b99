/*
 * Checks how `LocalizedWindowTitle` passes the localized product name to the host when the
 * language changes. `RecordingHost` keeps the titles it receives and gives the answer a test
 * chooses, while `DebugLines` captures what is printed meanwhile. Together they show that repeats
 * are dropped, a missing host or handler stays silent, and a refusal prints one line.
 */
#include "ui/window_title.h"

#include <QStringList>
#include <gtest/gtest.h>

#include "host_api.h"
#include "l10n/app_localizations.h"
#include "ui/app_fixture.h"

namespace fenmor {
namespace {

// Collects the debug lines printed while it lives.
class DebugLines {
public:
    DebugLines() {
        lines().clear();
        // Qt takes a plain function pointer here, so the lambda cannot capture the object; that is
        // why the list is static and cleared on construction.
        previous_ = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& message) { lines() << message; });
    }
    ~DebugLines() { qInstallMessageHandler(previous_); }
    static QStringList& lines() {
        static QStringList collected;
        return collected;
    }

private:
    QtMessageHandler previous_;
};

TEST(WindowTitleTest, SendsTheProductNameOnceForEachLanguageChange) {
    testing::RecordingHost host;
    LocalizedWindowTitle title(&host.channels);
    const AppLocalizationsEn en;
    const AppLocalizationsAr ar;

    title.update(en);
    title.update(en);  // rebuilt without a language change
    EXPECT_EQ(host.titles, QStringList{QStringLiteral("Fenmor")});
    title.update(ar);
    title.update(ar);
    title.update(en);
    // Five updates give three titles: only a repeat of the latest one is dropped, so English is
    // sent again after Arabic.
    EXPECT_EQ(host.titles, (QStringList{QStringLiteral("Fenmor"), QStringLiteral("فنمور"), QStringLiteral("Fenmor")}));
}

TEST(WindowTitleTest, AHostWithoutTheChannelOrTheMethodIsIgnoredSilently) {
    const DebugLines debug;
    const AppLocalizationsAr ar;

    LocalizedWindowTitle noHost(nullptr);
    noHost.update(ar);
    // The title counts as sent even with no host to receive it.
    EXPECT_EQ(noHost.lastSent(), QStringLiteral("فنمور"));

    MethodChannels empty;  // no branding handler registered
    LocalizedWindowTitle noHandler(&empty);
    noHandler.update(ar);

    testing::RecordingHost host;
    host.answer = MethodResult::notImplemented();
    LocalizedWindowTitle notImplemented(&host.channels);
    notImplemented.update(ar);
    EXPECT_EQ(host.titles.size(), 1);

    EXPECT_TRUE(DebugLines::lines().isEmpty()) << DebugLines::lines().join(u'\n').toStdString();
}

TEST(WindowTitleTest, ARefusalPrintsItsCodeAndIsNotRetried) {
    const DebugLines debug;
    testing::RecordingHost host;
    host.answer = MethodResult::error(QStringLiteral("invalid_title"), QStringLiteral("Unsupported app title"));
    LocalizedWindowTitle title(&host.channels);
    const AppLocalizationsAr ar;

    title.update(ar);
    title.update(ar);
    // The refused title is remembered too, so the second update sends nothing.
    EXPECT_EQ(host.titles.size(), 1);
    EXPECT_EQ(DebugLines::lines(), QStringList{QStringLiteral("Window title update failed: invalid_title")});
}

}  // namespace
}  // namespace fenmor
