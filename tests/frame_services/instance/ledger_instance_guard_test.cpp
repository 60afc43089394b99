// One Fenmor per ledger: the guard's places, and what a second start on the
// same ledger gets while the first holds it, answering or not.
#include "frame_services/instance/ledger_instance_guard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

#include "core/thread_handoff.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

using Claim = LedgerInstanceGuard::Claim;
using namespace std::chrono_literals;

// Places in a folder of the test's own, so no two runs meet.
LedgerInstanceGuard::Places guardPlacesIn(const testing::TempFolder& folder, const QString& name) {
    return {folder.file(name + QStringLiteral(".lock")), folder.file(name + QStringLiteral(".socket"))};
}

TEST(LedgerInstanceGuardTest, EveryPathToOneLedgerFolderNamesTheSamePlaces) {
    testing::TempFolder root;
    const QString documents = root.file(QStringLiteral("Documents"));
    ASSERT_TRUE(QDir().mkpath(documents + QStringLiteral("/sub")));
    ASSERT_TRUE(QFile::link(documents, root.file(QStringLiteral("link"))));
    ASSERT_TRUE(QDir().mkpath(root.file(QStringLiteral("Other"))));

    const LedgerInstanceGuard::Places places = LedgerInstanceGuard::Places::forLedgerIn(documents);
    // The lock beside the ledger, a file of its own and none of SQLite's.
    EXPECT_EQ(QFileInfo(places.lockFile).path(), QFileInfo(documents).canonicalFilePath());
    EXPECT_FALSE(QFileInfo(places.lockFile).fileName().startsWith(QStringLiteral("fenmor.sqlite")));
    // The socket in the session's runtime folder: the ledger's may have no sockets.
    EXPECT_FALSE(places.serverName.startsWith(QFileInfo(documents).canonicalFilePath()));
    EXPECT_NE(places.lockFile, places.serverName);
    const QString sameFolder[] = {documents + QStringLiteral("/"), documents + QStringLiteral("/sub/.."),
                                  root.file(QStringLiteral("link")), root.file(QStringLiteral("link/sub/.."))};
    for (const QString& path : sameFolder) {
        SCOPED_TRACE(path.toStdString());
        const LedgerInstanceGuard::Places same = LedgerInstanceGuard::Places::forLedgerIn(path);
        EXPECT_EQ(same.lockFile, places.lockFile);
        EXPECT_EQ(same.serverName, places.serverName);
    }
    // A folder still to be made (a first start) names the places it will have.
    const QString later = root.file(QStringLiteral("Later/Documents"));
    const LedgerInstanceGuard::Places before = LedgerInstanceGuard::Places::forLedgerIn(later);
    ASSERT_TRUE(QDir().mkpath(later));
    EXPECT_EQ(LedgerInstanceGuard::Places::forLedgerIn(later).lockFile, before.lockFile);
    EXPECT_EQ(LedgerInstanceGuard::Places::forLedgerIn(root.file(QStringLiteral("link/../Later/Documents"))).lockFile,
              before.lockFile);

    const QString others[] = {root.file(QStringLiteral("Other")), documents + QStringLiteral("/sub"), later + "x"};
    for (const QString& path : others) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_NE(LedgerInstanceGuard::Places::forLedgerIn(path).lockFile, places.lockFile);
        EXPECT_NE(LedgerInstanceGuard::Places::forLedgerIn(path).serverName, places.serverName);
    }
}

// A first Fenmor whose event loop runs on a thread of its own, so that it can
// answer while this thread waits in the second start's claim.
class RunningFirst {
public:
    explicit RunningFirst(LedgerInstanceGuard::Places places) {
        thread_.start();
        context_.moveToThread(&thread_);
        QMetaObject::invokeMethod(&context_,
                                  handedOver(
                                      [this, places] {
                                          guard_ = new LedgerInstanceGuard(places);
                                          QObject::connect(guard_, &LedgerInstanceGuard::showRequested, guard_,
                                                           [this] { ++shown; });
                                          claimed = guard_->claim();
                                      },
                                      this),
                                  Qt::BlockingQueuedConnection);
        waitedFor(this);
    }
    ~RunningFirst() {
        QMetaObject::invokeMethod(&context_, handedOver([this] { delete guard_; }, this), Qt::BlockingQueuedConnection);
        waitedFor(this);
        thread_.quit();
        thread_.wait();
    }

    Claim claimed = Claim::unguarded;
    std::atomic<int> shown{0};

private:
    QThread thread_;
    QObject context_;
    LedgerInstanceGuard* guard_ = nullptr;
};

TEST(LedgerInstanceGuardTest, ASecondStartAsksTheFirstToShowItsWindowAndNeverHoldsTheLedger) {
    testing::TempFolder folder;
    const LedgerInstanceGuard::Places places = guardPlacesIn(folder, QStringLiteral("ledger"));
    {
        RunningFirst first(places);
        ASSERT_EQ(first.claimed, Claim::held);

        LedgerInstanceGuard second(places);
        EXPECT_EQ(second.claim(60s), Claim::shownElsewhere);
        EXPECT_FALSE(second.holds());
        EXPECT_EQ(first.shown.load(), 1);

        // Another ledger is another guard.
        LedgerInstanceGuard other(guardPlacesIn(folder, QStringLiteral("other")));
        EXPECT_EQ(other.claim(), Claim::held);
    }
    // Once the first has ended, the next start holds the ledger.
    LedgerInstanceGuard next(places);
    EXPECT_EQ(next.claim(), Claim::held);
    EXPECT_TRUE(next.holds());
}

// Another session of the same user (ssh, su, a launcher with a runtime
// folder of its own) starts on the same ledger: it meets the first one's
// lock beside the ledger and finds its socket through it.
TEST(LedgerInstanceGuardTest, AStartFromAnotherRuntimeFolderMeetsTheFirstAndAsksItToShow) {
    testing::TempFolder root;
    const QString documents = root.file(QStringLiteral("Documents"));
    ASSERT_TRUE(QDir().mkpath(documents));
    const QString runtime[] = {root.file(QStringLiteral("run-1")), root.file(QStringLiteral("run-2"))};
    for (const QString& folder : runtime) {
        ASSERT_TRUE(QDir().mkpath(folder));
        // A runtime folder is its user's alone.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
    const auto placesFrom = [&](const QString& folder) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
        return LedgerInstanceGuard::Places::forLedgerIn(documents);
    };
    const LedgerInstanceGuard::Places first = placesFrom(runtime[0]);
    const LedgerInstanceGuard::Places second = placesFrom(runtime[1]);
    qputenv("XDG_RUNTIME_DIR", before);
    ASSERT_TRUE(first.serverName.startsWith(runtime[0])) << first.serverName.toStdString();
    ASSERT_TRUE(second.serverName.startsWith(runtime[1])) << second.serverName.toStdString();
    {
        RunningFirst running(first);
        ASSERT_EQ(running.claimed, Claim::held);

        LedgerInstanceGuard later(second);
        EXPECT_EQ(later.claim(60s), Claim::shownElsewhere);
        EXPECT_FALSE(later.holds());
        EXPECT_EQ(running.shown.load(), 1);
        EXPECT_FALSE(QFile::exists(second.serverName)) << "no second server";
    }
    // Once the first has ended, a start from the other session holds the ledger.
    LedgerInstanceGuard next(second);
    EXPECT_EQ(next.claim(), Claim::held);
}

TEST(LedgerInstanceGuardTest, AFirstThatDoesNotAnswerIsStillOpenAndACrashedOneKeepsNoOneOut) {
    testing::TempFolder folder;
    const LedgerInstanceGuard::Places places = guardPlacesIn(folder, QStringLiteral("ledger"));
    // Busy: its event loop is this thread's, which waits in the second claim.
    auto busy = std::make_unique<LedgerInstanceGuard>(places);
    ASSERT_EQ(busy->claim(), Claim::held);
    {
        LedgerInstanceGuard second(places);
        EXPECT_EQ(second.claim(200ms), Claim::openElsewhere);
        EXPECT_FALSE(second.holds());
    }
    QCoreApplication::processEvents();
    busy.reset();

    // A holder that ended without closing its server left the socket's file;
    // its lock went with its process.
    QFile stale(places.serverName);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    {
        RunningFirst next(places);
        ASSERT_EQ(next.claimed, Claim::held);
        LedgerInstanceGuard asking(places);
        EXPECT_EQ(asking.claim(60s), Claim::shownElsewhere) << "answered where the stale file was";
    }

    // No lock file can be made: the start goes on without a guard.
    LedgerInstanceGuard nowhere(guardPlacesIn(folder, QStringLiteral("missing/ledger")));
    EXPECT_EQ(nowhere.claim(), Claim::unguarded);
    EXPECT_FALSE(nowhere.holds());
}

}  // namespace
}  // namespace fenmor
