// One Fenmor per ledger: the guard's places, and what a second start on the
// same ledger gets while the first holds it, answering or not.
#include "frame_services/instance/ledger_instance_guard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace fenmor {
namespace {

using Claim = LedgerInstanceGuard::Claim;
using namespace std::chrono_literals;

// Places in a folder of the test's own, so no two runs meet.
LedgerInstanceGuard::Places guardPlacesIn(const testing::TempFolder& folder, const QString& name) {
    return {folder.file(name + QStringLiteral(".lock")), folder.file(name + QStringLiteral(".socket"))};
}

TEST(LedgerInstanceGuardTest, EveryPathToOneLedgerFolderNamesTheSamePlacesOutsideIt) {
    testing::TempFolder root;
    const QString documents = root.file(QStringLiteral("Documents"));
    ASSERT_TRUE(QDir().mkpath(documents + QStringLiteral("/sub")));
    ASSERT_TRUE(QFile::link(documents, root.file(QStringLiteral("link"))));
    ASSERT_TRUE(QDir().mkpath(root.file(QStringLiteral("Other"))));

    const LedgerInstanceGuard::Places places = LedgerInstanceGuard::Places::forLedgerIn(documents);
    EXPECT_FALSE(places.lockFile.startsWith(documents)) << "never beside the ledger's files";
    EXPECT_FALSE(places.serverName.startsWith(documents));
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
        QMetaObject::invokeMethod(
            &context_,
            [this, places] {
                guard_ = new LedgerInstanceGuard(places);
                QObject::connect(guard_, &LedgerInstanceGuard::showRequested, guard_, [this] { ++shown; });
                claimed = guard_->claim();
            },
            Qt::BlockingQueuedConnection);
    }
    ~RunningFirst() {
        QMetaObject::invokeMethod(
            &context_, [this] { delete guard_; }, Qt::BlockingQueuedConnection);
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
