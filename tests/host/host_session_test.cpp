// The real program over the real application library, as a desktop session
// runs it: a second start on the same ledger, and the session's end.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "host/session_environment.h"
#include "support/test_support.h"

namespace fenmor::host {
namespace {

constexpr int kSessionWaitMs = 120000;

bool waitInSession(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(kSessionWaitMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
    return true;
}

// The program copied into a folder of its own (it finds data/ beside its own
// file), the application library linked beside it, and a home of its own,
// which is also the session's runtime folder.
class InstalledFenmor {
public:
    InstalledFenmor() : program_(folder_.file(QStringLiteral("fenmor"))), home_(folder_.file(QStringLiteral("home"))) {
        EXPECT_TRUE(QFile::copy(QString::fromUtf8(FENMOR_HOST_PROGRAM), program_));
        QFile::setPermissions(program_, QFile::permissions(program_) | QFileDevice::ExeOwner);
        QDir().mkpath(folder_.file(QStringLiteral("data")));
        EXPECT_TRUE(QFile::link(QString::fromUtf8(FENMOR_APP_LIBRARY), folder_.file(QStringLiteral("data/app.so"))));
        QDir().mkpath(home_);
        // A runtime folder is its user's alone.
        QFile::setPermissions(home_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString ledger() const { return home_ + QStringLiteral("/Documents/fenmor.sqlite"); }
    QString eventLog() const { return home_ + QStringLiteral("/.local/share/Fenmor/Fenmor/fenmor-diagnostics.sqlite"); }
    // The socket through which the running Fenmor answers later starts; empty while there is none.
    QString answeringSocket() const {
        const QStringList sockets =
            QDir(home_).entryList({QStringLiteral("fenmor-*.socket")}, QDir::System | QDir::Files | QDir::Hidden);
        return sockets.isEmpty() ? QString() : QDir(home_).filePath(sockets.first());
    }

    // Started as the session would, or with a runtime folder of its own, as
    // ssh, su or a launcher that sets one starts it.
    std::unique_ptr<QProcess> start(const QString& runtimeFolder = {}) const {
        QProcessEnvironment environment = sessionWithoutDesktop(home_);
        if (!runtimeFolder.isEmpty()) environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->start(program_, {});
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }

private:
    testing::TempFolder folder_;
    QString program_;
    QString home_;
};

// Asks the running Fenmor to show its window, as a second start does; true
// once it answered, which it does from its event loop.
bool askedToShow(const QString& socketPath) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kSessionWaitMs)) return false;
    socket.write("show\n");
    socket.flush();
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(kSessionWaitMs)) return false;
    }
    return socket.readLine().trimmed() == "shown";
}

std::int64_t countIn(const QString& database, const char* statement) {
    SQLite::Database connection(QFile::encodeName(database).toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement query(connection, statement);
    return query.executeStep() ? query.getColumn(0).getInt64() : -1;
}

// Whether the running Fenmor's start is through: the ledger opens on a worker
// first, and the start records itself in the event log once it goes on from
// there. The log's own thread makes a new file a log, so it may not be one yet.
bool startedUp(const InstalledFenmor& fenmor) {
    if (!QFile::exists(fenmor.eventLog())) return false;
    try {
        return countIn(fenmor.eventLog(), "SELECT COUNT(*) FROM diagnostic_events WHERE code = 'appStarted'") == 1;
    } catch (const SQLite::Exception&) {
        return false;
    }
}

// A second start shows the running window and never opens the ledger, also
// from another session with a runtime folder of its own; the session's end,
// by SIGTERM at logout or SIGINT from a terminal, closes the ledger as
// closing the window does: the log is copied into the file and removed, and
// what the start wrote is in the file.
TEST(HostSessionTest, ASecondStartShowsTheFirstAndTheSessionsEndClosesTheLedger) {
    struct Case {
        int signal;
        bool otherSession;
    };
    for (const Case& each : {Case{SIGTERM, false}, Case{SIGINT, true}}) {
        const int signal = each.signal;
        SCOPED_TRACE(signal);
        const InstalledFenmor fenmor;
        const testing::TempFolder otherRuntime;
        QFile::setPermissions(otherRuntime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const std::unique_ptr<QProcess> first = fenmor.start();
        ASSERT_TRUE(waitInSession([&] { return !fenmor.answeringSocket().isEmpty(); }))
            << first->readAllStandardError().toStdString();
        ASSERT_TRUE(askedToShow(fenmor.answeringSocket())) << "its event loop runs";
        ASSERT_TRUE(waitInSession([&] { return startedUp(fenmor); }));
        EXPECT_TRUE(QFile::exists(fenmor.ledger() + QStringLiteral("-wal"))) << "the ledger is open";

        const std::unique_ptr<QProcess> second = fenmor.start(each.otherSession ? otherRuntime.path() : QString());
        ASSERT_TRUE(second->waitForFinished(kSessionWaitMs)) << "a second window stayed open";
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 0);
        EXPECT_EQ(second->readAllStandardError(), QByteArray()) << "the first answered";
        EXPECT_EQ(first->state(), QProcess::Running);
        EXPECT_TRUE(
            QDir(otherRuntime.path()).entryList({QStringLiteral("fenmor-*")}, QDir::System | QDir::Files).isEmpty())
            << "the second start made no guard of its own";

        ASSERT_EQ(::kill(pid_t(first->processId()), signal), 0);
        ASSERT_TRUE(first->waitForFinished(kSessionWaitMs));
        EXPECT_EQ(first->exitStatus(), QProcess::NormalExit) << "not ended by the signal itself";
        EXPECT_EQ(first->exitCode(), 0) << first->readAllStandardError().toStdString();
        EXPECT_FALSE(QFile::exists(fenmor.ledger() + QStringLiteral("-wal"))) << "the ledger was closed";
        EXPECT_FALSE(QFile::exists(fenmor.ledger() + QStringLiteral("-shm")));
        EXPECT_EQ(countIn(fenmor.ledger(), "SELECT COUNT(*) FROM settings WHERE key = 'onboarding_version'"), 1);
        EXPECT_GT(countIn(fenmor.ledger(), "SELECT COUNT(*) FROM wallets"), 0) << "the seeded wallets";
        EXPECT_EQ(countIn(fenmor.eventLog(), "SELECT COUNT(*) FROM diagnostic_events WHERE code = 'appStarted'"), 1)
            << "the second start never opened the ledger";
    }
}

// A first Fenmor that cannot answer (stopped here, as a hung one would be):
// the second start says that Fenmor is already open and ends, never opening
// the ledger.
TEST(HostSessionTest, ASecondStartThatHearsNoAnswerSaysFenmorIsAlreadyOpen) {
    const InstalledFenmor fenmor;
    const std::unique_ptr<QProcess> first = fenmor.start();
    ASSERT_TRUE(waitInSession([&] { return !fenmor.answeringSocket().isEmpty(); }));
    ASSERT_TRUE(askedToShow(fenmor.answeringSocket()));
    ASSERT_TRUE(waitInSession([&] { return startedUp(fenmor); }));

    ASSERT_EQ(::kill(pid_t(first->processId()), SIGSTOP), 0);
    const std::unique_ptr<QProcess> second = fenmor.start();
    const bool ended = second->waitForFinished(kSessionWaitMs);
    ::kill(pid_t(first->processId()), SIGCONT);
    ASSERT_TRUE(ended) << "a second window stayed open";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    const QString said = QString::fromLocal8Bit(second->readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("fenmor: Fenmor is already open on ") + fenmor.ledger()))
        << said.toStdString();

    ASSERT_EQ(::kill(pid_t(first->processId()), SIGTERM), 0);
    ASSERT_TRUE(first->waitForFinished(kSessionWaitMs));
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_EQ(countIn(fenmor.eventLog(), "SELECT COUNT(*) FROM diagnostic_events WHERE code = 'appStarted'"), 1)
        << "the second start never opened the ledger";
}

}  // namespace
}  // namespace fenmor::host
