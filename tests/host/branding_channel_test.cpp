#include <QVariant>
#include <gtest/gtest.h>

#include "host_window.h"
#include "l10n/app_localizations.h"
#include "ui/window_title.h"

namespace fenmor::host {
namespace {

TEST(BrandingChannelTest, OnlyTheTwoProductNamesSetTheTitle) {
    HostWindow window;
    struct Row {
        QVariant argument;
        bool accepted;
    };
    const Row rows[] = {
        {QStringLiteral("فنمور"), true},
        {QStringLiteral("Fenmor"), true},
        {QStringLiteral("fenmor"), false},
        {QStringLiteral("Fenmor "), false},
        {QStringLiteral(""), false},
        {QStringLiteral("Other App"), false},
        {QVariant(5), false},
        {QVariant(), false},
        {QVariant(QStringList{QStringLiteral("Fenmor")}), false},
    };
    QString expectedTitle = window.windowTitle();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.argument.toString().toStdString());
        const MethodResult answer = window.handleBranding(QStringLiteral("setWindowTitle"), row.argument);
        if (row.accepted) {
            EXPECT_EQ(answer.status, MethodResult::Status::success);
            expectedTitle = row.argument.toString();
        } else {
            EXPECT_EQ(answer.status, MethodResult::Status::error);
            EXPECT_EQ(answer.errorCode, QStringLiteral("invalid_title"));
            EXPECT_EQ(answer.errorMessage, QStringLiteral("Unsupported app title"));
        }
        EXPECT_EQ(window.windowTitle(), expectedTitle) << "a refused title leaves the one before";
    }
}

TEST(BrandingChannelTest, OtherMethodsAreNotImplemented) {
    HostWindow window;
    const QString before = window.windowTitle();
    EXPECT_EQ(window.handleBranding(QStringLiteral("setTitle"), QStringLiteral("Fenmor")).status,
              MethodResult::Status::notImplemented);
    EXPECT_EQ(window.windowTitle(), before);
}

TEST(BrandingChannelTest, TheApplicationTitlesTheHostWindowInItsLanguage) {
    HostWindow window;
    MethodChannels channels;
    channels.setHandler(QString::fromLatin1(kBrandingChannel),
                        [&window](const QString& method, const QVariant& arguments) {
                            return window.handleBranding(method, arguments);
                        });
    LocalizedWindowTitle title(&channels);
    title.update(AppLocalizationsAr());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("فنمور"));
    title.update(AppLocalizationsEn());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Fenmor"));
}

}  // namespace
}  // namespace fenmor::host
