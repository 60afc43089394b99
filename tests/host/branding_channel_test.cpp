/*
 * Checks how the host window answers the call that changes its title, first by calling the handler
 * directly and then through a channel registry. The direct tests give the window a title
 * beforehand, so that a refused or unknown call can be seen to leave it alone. The last test
 * registers the same handler under the branding channel and lets the localized title object drive
 * it, from language to window title.
 */
#include <QVariant>
#include <gtest/gtest.h>

#include "host_window.h"
#include "l10n/app_localizations.h"
#include "ui/window_title.h"

namespace fenmor::host {
namespace {

// The windows here are never created: the channel answers without an application.
TEST(BrandingChannelTest, OnlyTheTwoProductNamesSetTheTitle) {
    HostWindow window{EngineProject{}};
    window.setWindowTitle(QStringLiteral("Fenmor"));
    struct Row {
        QVariant argument;
        bool accepted;
    };
    const Row rows[] = {
        {QStringLiteral("فنمور"), true},
        {QStringLiteral("Fenmor"), true},
        {QStringLiteral("fenmor"), false},
        {QStringLiteral("FENMOR"), false},
        {QStringLiteral(" Fenmor"), false},
        {QStringLiteral("Fenmor "), false},
        {QStringLiteral("فنمور\u200f"), false},  // a trailing direction mark is another text
        {QStringLiteral(""), false},
        {QStringLiteral("Other App"), false},
        {QVariant(5), false},
        {QVariant(), false},
        {QVariant(QByteArray("Fenmor")), false},
        {QVariant(QStringList{QStringLiteral("Fenmor")}), false},
    };
    // Holds the last accepted title, so the rows depend on their order: after the two accepted
    // ones it is "Fenmor", and each refused row must leave exactly that.
    QString expectedTitle = window.windowTitle();
    for (const Row& row : rows) {
        // The type tells the byte array "Fenmor" from the accepted string in a failure trace. An
        // invalid QVariant can have a null type name, which must not be appended to a string.
        const char* type = row.argument.typeName();
        SCOPED_TRACE(row.argument.toString().toStdString() + " (" + (type ? type : "none") + ")");
        const MethodResult answer = window.handleBrandingCall(QStringLiteral("setWindowTitle"), row.argument);
        if (row.accepted) {
            EXPECT_EQ(answer.status, MethodResult::Status::success);
            EXPECT_FALSE(answer.value.isValid()) << "success carries no value";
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
    HostWindow window{EngineProject{}};
    window.setWindowTitle(QStringLiteral("Fenmor"));
    // The argument below is an acceptable title, so only the method name can cause the refusal; a
    // difference in case is enough.
    for (const char* method : {"setTitle", "SetWindowTitle", "setwindowtitle", ""}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(window.handleBrandingCall(QString::fromLatin1(method), QStringLiteral("فنمور")).status,
                  MethodResult::Status::notImplemented);
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Fenmor"));
    }
}

TEST(BrandingChannelTest, TheApplicationTitlesTheHostWindowInItsLanguage) {
    HostWindow window{EngineProject{}};
    MethodChannels channels;
    // The handler keeps a reference to the window, so the window is declared before the channels
    // and outlives them.
    channels.setHandler(QString::fromLatin1(kBrandingChannel),
                        [&window](const QString& method, const QVariant& arguments) {
                            return window.handleBrandingCall(method, arguments);
                        });
    LocalizedWindowTitle title(&channels);
    title.update(AppLocalizationsAr());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("فنمور"));
    title.update(AppLocalizationsEn());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Fenmor"));
}

}  // namespace
}  // namespace fenmor::host
