/*
 * Checks the initial window title and the texts of a start failure. The title is chosen from an
 * ordered list of interface languages, where the first one that has a name wins. Failures are
 * built for three kinds, and both display texts and the log line must show the library path.
 */
#include <gtest/gtest.h>

#include "product_names.h"
#include "start_failure.h"

namespace fenmor::host {
namespace {

TEST(ProductNamesTest, TheInitialTitleIsInTheUsersInterfaceLanguage) {
    struct Row {
        QStringList uiLanguages;
        QString expected;
    };
    // Tags come with a hyphen, an underscore or an encoding suffix, and "arn-CL" rules out a match
    // on the first two letters. The empty last list needs a default title.
    const Row rows[] = {
        {{QStringLiteral("ar-EG"), QStringLiteral("ar")}, QStringLiteral("فنمور")},
        {{QStringLiteral("ar")}, QStringLiteral("فنمور")},
        {{QStringLiteral("ar_SA.UTF-8")}, QStringLiteral("فنمور")},
        {{QStringLiteral("en-US"), QStringLiteral("ar")}, QStringLiteral("Fenmor")},
        {{QStringLiteral("fr-FR"), QStringLiteral("ar-EG")}, QStringLiteral("فنمور")},  // no French name: the next
        {{QStringLiteral("fr-FR")}, QStringLiteral("Fenmor")},
        {{QStringLiteral("arn-CL")}, QStringLiteral("Fenmor")},  // Mapudungun is not Arabic
        {{QStringLiteral("C")}, QStringLiteral("Fenmor")},
        {{}, QStringLiteral("Fenmor")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uiLanguages.join(u',').toStdString());
        EXPECT_EQ(initialWindowTitle(row.uiLanguages), row.expected);
    }
}

TEST(ProductNamesTest, EveryStartFailureNamesTheLibraryInBothLanguages) {
    const QString path = QStringLiteral("/opt/fenmor/data/app.so");
    for (const StartFailure::Kind kind :
         {StartFailure::Kind::missing, StartFailure::Kind::broken, StartFailure::Kind::notStarted}) {
        SCOPED_TRACE(int(kind));
        const StartFailure failure{kind, path, QStringLiteral("reason")};
        EXPECT_TRUE(startFailureText(failure, false).contains(path));
        EXPECT_TRUE(startFailureText(failure, true).contains(path));
        EXPECT_TRUE(startFailureLogLine(failure).startsWith(QStringLiteral("fenmor: cannot start: ")));
        EXPECT_TRUE(startFailureLogLine(failure).contains(path));
        // Without this, one text returned for both flag values would still pass the path checks.
        EXPECT_NE(startFailureText(failure, false), startFailureText(failure, true));
    }
}

}  // namespace
}  // namespace fenmor::host
