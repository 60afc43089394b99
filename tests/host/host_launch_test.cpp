// The built program, started as a child process beside a data folder of the
// test's making: what it says and how it ends when the application library
// is missing, damaged or misbehaves.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

#include "host/session_environment.h"
#include "support/test_support.h"

namespace fenmor::host {
namespace {

// The defaults describe a failed launch, so a program that never started or never ended also fails
// the callers' checks for a normal exit and its status.
struct Launch {
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString standardOutput;
    QString standardError;
};

// Copies the program into `folder` (it finds data/ beside its own file, so a
// link would not do) and runs it there with a home of its own.
Launch launch(const testing::TempFolder& folder, const QStringList& arguments = {}) {
    const QString program = folder.file(QStringLiteral("fenmor"));
    EXPECT_TRUE(QFile::copy(QString::fromUtf8(FENMOR_HOST_PROGRAM), program));
    // Adds the owner's execute permission to whatever permissions the copy has, as the program
    // could not be started without it.
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);

    const QString home = folder.file(QStringLiteral("home"));
    QDir().mkpath(home);
    const QProcessEnvironment environment = sessionWithoutDesktop(home);

    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Launch result;
    // The wait for the end is tried only after a successful start, and gives up after 120 seconds.
    // The failure recorded here does not stop the calling test, which goes on with the default
    // result.
    if (!process.waitForStarted() || !process.waitForFinished(120000)) {
        ADD_FAILURE() << "the program did not start or did not end";
        process.kill();
        // Waits for the killed child to be gone before the QProcess object is destroyed.
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    result.exitStatus = process.exitStatus();
    // QProcess collects both streams while it waits, so they can be read in full after the program
    // has ended.
    result.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
    result.standardError = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// A failed ASSERT returns from this helper only; the caller carries on with the failure recorded.
// The file is closed when the function returns, so the bytes are written before the program is
// launched. Empty `bytes` still create the file, which the empty library row relies on.
void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(HostLaunchTest, AnUnusableApplicationLibraryEndsWithStatusOneAndSaysWhy) {
    struct Row {
        const char* name;
        // Receives the path where the program will look for its library and puts the row's case
        // there. The data folder does not exist yet, so each case that needs it makes it first.
        std::function<void(const QString& library)> prepare;
        QStringList arguments;
        // A fragment that standard error must contain, besides the common beginning checked for
        // every row.
        QString says;
    };
    // clang-format off
    const Row rows[] = {
        {"no data folder", [](const QString&) {}, {}, QStringLiteral("is missing")},
        {"no library in the data folder", [](const QString& library) { QDir().mkpath(QFileInfo(library).path()); },
         {}, QStringLiteral("is missing")},
        {"empty file",
         [](const QString& library) {
             QDir().mkpath(QFileInfo(library).path());
             write(library, {});
         },
         {}, QStringLiteral("cannot be loaded: Cannot load library")},
        {"truncated library",
         [](const QString& library) {
             QDir().mkpath(QFileInfo(library).path());
             QFile original(QString::fromUtf8(HOST_FIXTURE_APP));
             ASSERT_TRUE(original.open(QIODevice::ReadOnly));
             // Keeps the first third, so a library of 30000 bytes would become one of 10000. The
             // beginning still marks it as a library, which is why the expected message speaks of
             // a cut file and not of a failed load.
             write(library, original.read(original.size() / 3));
         },
         {}, QStringLiteral("cannot be loaded: the file is cut short")},
        {"text, not a library",
         [](const QString& library) {
             QDir().mkpath(QFileInfo(library).path());
             // Text has no library header to check, so this case is expected to get as far as the
             // loader and report its message.
             write(library, "#!/bin/sh\necho app\n");
         },
         {}, QStringLiteral("cannot be loaded: Cannot load library")},
        {"a library without the entry point",
         [](const QString& library) {
             QDir().mkpath(QFileInfo(library).path());
             QFile::copy(QString::fromUtf8(HOST_FIXTURE_NO_ENTRY), library);
         },
         {}, QStringLiteral("cannot be loaded: the library has no entry point fenmorAppMain")},
        {"an application that refuses to start",
         [](const QString& library) {
             QDir().mkpath(QFileInfo(library).path());
             QFile::copy(QString::fromUtf8(HOST_FIXTURE_APP), library);
         },
         {QStringLiteral("--refuse")}, QStringLiteral("did not start: its entry point answered 7")},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each row keeps one row's library from being found by the next.
        testing::TempFolder folder;
        const QString library = folder.file(QStringLiteral("data/app.so"));
        row.prepare(library);
        const Launch result = launch(folder, row.arguments);
        EXPECT_EQ(result.exitStatus, QProcess::NormalExit) << "never a crash";
        EXPECT_EQ(result.exitCode, 1);
        // The message must name the full path, so that a reader of standard error knows which file
        // was tried.
        const QString expected = QStringLiteral("fenmor: cannot start: the application library ") + library;
        EXPECT_TRUE(result.standardError.contains(expected)) << result.standardError.toStdString();
        EXPECT_TRUE(result.standardError.contains(row.says)) << result.standardError.toStdString();
        EXPECT_TRUE(result.standardOutput.isEmpty());
    }
}

// Another Fenmor has the ledger open and was asked to show its window: the
// second program ends at once, quietly, as having done what was asked.
TEST(HostLaunchTest, AnApplicationThatFindsItsLedgerOpenElsewhereEndsWithStatusZeroAndSaysNothing) {
    testing::TempFolder folder;
    // QFile::copy() does not create missing folders, so the data folder has to be there first.
    QDir().mkpath(folder.file(QStringLiteral("data")));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(HOST_FIXTURE_APP), folder.file(QStringLiteral("data/app.so"))));

    const Launch result = launch(folder, {QStringLiteral("--already-open")});
    EXPECT_EQ(result.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(result.exitCode, 0);
    // Looks for the one phrase instead of demanding empty output, so unrelated messages on
    // standard error do not fail the test.
    EXPECT_FALSE(result.standardError.contains(QStringLiteral("cannot start"))) << result.standardError.toStdString();
    EXPECT_TRUE(result.standardOutput.isEmpty());
}

TEST(HostLaunchTest, AWorkingApplicationRunsUntilItQuitsAndEndsWithStatusZero) {
    testing::TempFolder folder;
    QDir().mkpath(folder.file(QStringLiteral("data")));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(HOST_FIXTURE_APP), folder.file(QStringLiteral("data/app.so"))));

    // One argument is outside ASCII and one holds a space, which shows that encoding and word
    // boundaries survive on the way to the application. The fixture prints them joined by bars, so
    // "two words" must come back as one piece.
    const Launch result =
        launch(folder, {QStringLiteral("--quit-when-running"), QStringLiteral("كلمة"), QStringLiteral("two words")});
    EXPECT_EQ(result.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    // The line break is part of the expected text, so a longer title that merely begins with this
    // one does not match.
    EXPECT_TRUE(result.standardOutput.contains(QStringLiteral("title=فنمور\n"))) << result.standardOutput.toStdString();
    EXPECT_TRUE(result.standardOutput.contains(
        QStringLiteral("plugins=fenmor.connectivity,fenmor.file_selector,fenmor.secure_storage,"
                       "fenmor.user_verification,fenmor.share,fenmor.sqlite,fenmor.url_launcher\n")));
    EXPECT_TRUE(result.standardOutput.contains(QStringLiteral("arguments=--quit-when-running|كلمة|two words\n")))
        << "the arguments after the program path, in order";
    EXPECT_FALSE(result.standardError.contains(QStringLiteral("cannot start")));
}

// Task bars, docks and window switchers read the icon from the window itself
// (_NET_WM_ICON on X11), not from the desktop entry: a window without one of
// its own shows a blank there. It comes small for the task bar and large for
// the switcher.
TEST(HostLaunchTest, TheWindowCarriesTheApplicationsIcon) {
    testing::TempFolder folder;
    QDir().mkpath(folder.file(QStringLiteral("data")));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(HOST_FIXTURE_APP), folder.file(QStringLiteral("data/app.so"))));

    const Launch result = launch(folder, {QStringLiteral("--quit-when-running")});
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    const qsizetype at = result.standardOutput.indexOf(QStringLiteral("icon="));
    ASSERT_GE(at, 0) << result.standardOutput.toStdString();
    // Skips the five characters of "icon=" and keeps the text up to the line break. From
    // "icon=16,256" followed by other lines, "16,256" remains and gives the widths 16 and 256.
    const QString line = result.standardOutput.mid(at + 5).section(QLatin1Char('\n'), 0, 0);
    QList<int> widths;
    // Skipping empty parts turns an empty icon line into an empty list; otherwise it would yield a
    // single width of 0 and hide the missing icon.
    for (const QString& width : line.split(QLatin1Char(','), Qt::SkipEmptyParts)) widths << width.toInt();
    // Must stop the test here, because the smallest and largest elements of an empty list cannot
    // be dereferenced below.
    ASSERT_FALSE(widths.isEmpty()) << "the window has no icon";
    EXPECT_LE(*std::min_element(widths.begin(), widths.end()), 32);
    EXPECT_GE(*std::max_element(widths.begin(), widths.end()), 128);
}

}  // namespace
}  // namespace fenmor::host
