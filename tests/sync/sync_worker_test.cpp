// Device sync's writing calls on the sync worker, a connection of its own:
// the UI connection reads what they committed exactly (running totals
// included) without filling anything again, a save meanwhile waits for the
// worker's write lock, and the jobs run one at a time in the order asked.
#include <sqlite3.h>

#include <QSemaphore>
#include <atomic>
#include <chrono>
#include <thread>

#include "services/await_future.h"
#include "services/financial_summary_service.h"
#include "sync/sync_engine_worker.h"
#include "sync/sync_fixture.h"

namespace fenmor {
namespace {

using testing::SyncDevice;

// What the UI thread holds of device sync cannot write on its connection: no
// write through the service's engine, peers or attachment chunks compiles.
// The stand-in hands out what the service once did, so each check is seen
// to hold where the write can be reached.
template <class Face>
concept AppliesBatch = requires(Face& sync) {
    sync.engine().applyBatch(QString(), std::vector<SyncChange>());
};
template <class Face>
concept ResolvesConflict = requires(Face& sync) {
    sync.engine().resolveConflict(QString(), true);
};
template <class Face>
concept MarksTrusted = requires(Face& sync) {
    sync.engine().markTrusted(QString(), QString(), QString());
};
template <class Face>
concept ReachesConnection = requires(Face& sync) {
    sync.engine().database();
};
template <class Face>
concept WritesPeers = requires(Face& sync) {
    sync.peers().setEnabled(true);
};
template <class Face>
concept PublishesChunks = requires(Face& sync) {
    sync.attachments().publishReceived(SyncAttachmentDescriptor());
};
template <class Face>
constexpr int writesReached = AppliesBatch<Face> + ResolvesConflict<Face> + MarksTrusted<Face> +
                              ReachesConnection<Face> + WritesPeers<Face> + PublishesChunks<Face>;
struct WritableSyncFace {
    SyncEngine& engine();
    SyncPeerStore peers() const;
    SyncAttachmentStore& attachments();
};
static_assert(writesReached<WritableSyncFace> == 6);
static_assert(writesReached<SyncService> == 0);

// Tells when a connection finds the write lock taken: a busy handler in
// place of SQLite's own that keeps the connection's wait (its busy timeout,
// read when this is made), polls the lock as SQLite's does, and releases
// `waiting` the first time the lock is refused. The connection's own busy
// timeout is put back when this goes.
class SaveLockWait {
public:
    explicit SaveLockWait(AppDatabase& database)
        : database_(database), wait_(std::chrono::milliseconds(*sql::scalarInt(database, "PRAGMA busy_timeout"))) {
        sqlite3_busy_handler(database.connection().getHandle(), &SaveLockWait::busy, this);
    }
    ~SaveLockWait() { database_.setLockWait(wait_); }
    SaveLockWait(const SaveLockWait&) = delete;
    SaveLockWait& operator=(const SaveLockWait&) = delete;

    int refusals() const { return refusals_; }
    QSemaphore waiting;

private:
    static int busy(void* self, int) {
        auto* lock = static_cast<SaveLockWait*>(self);
        const auto now = std::chrono::steady_clock::now();
        if (lock->refusals_++ == 0) {
            lock->since_ = now;
            lock->waiting.release();
        }
        if (now - lock->since_ >= lock->wait_) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 1;
    }

    AppDatabase& database_;
    std::chrono::milliseconds wait_;
    std::chrono::steady_clock::time_point since_{};
    std::atomic<int> refusals_{0};
};

class SyncWorkerTest : public testing::TwoDevicesTest {
protected:
    // `from`'s journal after `to`'s cursor into `to`, each page on `to`'s worker.
    SyncApplyResult pullOnWorker(SyncDevice& from, SyncDevice& to) {
        SyncApplyResult total;
        qint64& cursor = to.cursors[from.id];
        for (;;) {
            const std::vector<SyncChange> page = testing::overTheWire(from.engine->preparedChangesAfter(cursor));
            if (page.empty()) break;
            const SyncApplyResult result = testing::await(to.sync->applyBatchAsync(from.id, page));
            total.applied += result.applied;
            total.conflicts += result.conflicts;
            cursor = page.back().sequence;
        }
        testing::settle();
        return total;
    }

    // The device's balances, positions and dashboard against a fresh sum of
    // its tables; reading them writes nothing on its UI connection (nothing
    // is filled again there).
    void expectTotalsExact(SyncDevice& device) {
        const FinancialSummaryService fresh(device.db(), device.clock);
        sqlite3* handle = device.db().connection().getHandle();
        const int writesBefore = sqlite3_total_changes(handle);
        const QHash<QString, qint64> wallets = fresh.walletPositions();
        for (const WalletBalance& balance : device.repository->walletBalances()) {
            EXPECT_EQ(balance.balance, wallets.value(balance.wallet.id, 0)) << balance.wallet.name.toStdString();
        }
        const QHash<QString, qint64> custody = fresh.custodyPositions();
        const QHash<QString, LoanPosition> loans = fresh.loanPositions();
        for (const OwnerFinancialPosition& position : device.repository->ownerFinancialPositions()) {
            EXPECT_EQ(position.custody, custody.value(position.owner.id, 0)) << position.owner.name.toStdString();
            EXPECT_EQ(position.borrowed, loans.value(position.owner.id).borrowed) << position.owner.name.toStdString();
            EXPECT_EQ(position.lent, loans.value(position.owner.id).lent) << position.owner.name.toStdString();
        }
        const DashboardTotals kept = device.repository->dashboard();
        const DashboardTotals summed = fresh.dashboard(device.clock.now(), 1);
        EXPECT_EQ(kept.physical, summed.physical);
        EXPECT_EQ(kept.personal, summed.personal);
        EXPECT_EQ(kept.held, summed.held);
        EXPECT_EQ(kept.borrowed, summed.borrowed);
        EXPECT_EQ(kept.lent, summed.lent);
        EXPECT_EQ(sqlite3_total_changes(handle), writesBefore) << "the totals were filled again on the UI connection";
    }

    QString person(SyncDevice& device, const char* name) {
        return testing::addOwner(*device.repository, QString::fromLatin1(name), OwnerKind::person);
    }
};

TEST_F(SyncWorkerTest, BatchesAppliedOnTheWorkerKeepTheTotalsExact) {
    // B reads its totals before anything arrives.
    expectTotalsExact(*b);
    const QString sara = person(*a, "Sara");
    a->repository->saveEntry(a->expense(1250, a->cash, QStringLiteral("lunch")));
    EntryDraft held = a->expense(5000, a->cash);
    held.kind = EntryKind::income;
    held.ownerId = sara;
    held.categoryId.reset();
    a->repository->saveEntry(held);
    EntryDraft lend = a->expense(3000, a->cash);
    lend.financialRole = FinancialRole::lend;
    lend.categoryId.reset();
    lend.ownerId = sara;
    a->repository->saveEntry(lend);
    const QString dropped = a->repository->saveEntry(a->expense(999, a->cash));
    tick();

    const int revision = b->repository->revision();
    const SyncApplyResult first = pullOnWorker(*a, *b);
    EXPECT_GT(first.applied, 0);
    EXPECT_EQ(first.conflicts, 0);
    // The commit on the worker raised the change signal here.
    EXPECT_GT(b->repository->revision(), revision);
    EXPECT_EQ(b->count("entries"), a->count("entries"));
    expectTotalsExact(*b);

    // A delete and an edit of what B holds now.
    a->repository->deleteEntry(dropped);
    EntryDraft more = held;
    more.amount = 7000;
    a->repository->saveEntry(more);
    tick();
    pullOnWorker(*a, *b);
    expectTotalsExact(*b);
    EXPECT_EQ(b->fingerprint(), a->fingerprint());

    // A batch that brings nothing new raises no change.
    const int settled = b->repository->revision();
    b->cursors[a->id] = 0;
    EXPECT_EQ(pullOnWorker(*a, *b).applied, 0);
    EXPECT_EQ(b->repository->revision(), settled);
}

// The worker keeps the statements of one batch for the next: a batch refused
// part-way and a save on the UI connection between two batches leave none
// of them holding a read of the ledger as it was.
TEST_F(SyncWorkerTest, ABatchAfterARefusedOneAndASaveBetweenAppliesOnTheLedgerAsItIsNow) {
    a->repository->saveEntry(a->expense(1250, a->cash, QStringLiteral("lunch")));
    a->repository->saveEntry(a->expense(800, a->cash, QStringLiteral("bus")));
    tick();
    const std::vector<SyncChange> page = testing::overTheWire(a->engine->preparedChangesAfter(0));
    // The entries without their postings fail the check of the whole ledger.
    std::vector<SyncChange> withoutPostings;
    for (const SyncChange& change : page) {
        if (change.entityType != QLatin1String("postings")) withoutPostings.push_back(change);
    }
    ASSERT_LT(withoutPostings.size(), page.size());
    const qint64 entries = b->count("entries");
    const std::string refused = testing::failureOf(b->sync->applyBatchAsync(a->id, withoutPostings));
    EXPECT_NE(refused.find("Incoming sync batch violates ledger integrity"), std::string::npos) << refused;
    EXPECT_EQ(b->count("entries"), entries);

    b->repository->saveEntry(b->expense(700, b->cash, QStringLiteral("tea")));
    const SyncApplyResult applied = testing::await(b->sync->applyBatchAsync(a->id, page));
    testing::settle();
    EXPECT_GT(applied.applied, 0);
    EXPECT_EQ(b->count("entries"), entries + 3);
    EXPECT_TRUE(b->repository->checkIntegrity().isHealthy());
    expectTotalsExact(*b);

    // Again after a save: the next batch reads the journal as it is now.
    b->repository->saveEntry(b->expense(300, b->cash, QStringLiteral("water")));
    EXPECT_EQ(testing::await(b->sync->applyBatchAsync(a->id, page)).applied, 0);
    testing::settle();
    EXPECT_EQ(b->count("entries"), entries + 4);
    expectTotalsExact(*b);
}

TEST_F(SyncWorkerTest, ResolutionsOnTheWorkerKeepTheTotalsExact) {
    const QString first = a->repository->saveEntry(a->expense(500, a->cash, QStringLiteral("one")));
    const QString second = a->repository->saveEntry(a->expense(800, a->cash, QStringLiteral("two")));
    tick();
    testing::exchange(*a, *b);
    expectTotalsExact(*b);
    for (const QString& id : {first, second}) {
        for (SyncDevice* side : {a.get(), b.get()}) {
            const FinanceEntry entry = *side->repository->entryById(id);
            EntryDraft edit = side->expense(entry.amount + (side == a.get() ? 100 : 200), side->cash, entry.notes);
            side->repository->saveEntry(edit, {.id = id});
        }
    }
    tick();
    EXPECT_GT(pullOnWorker(*a, *b).conflicts, 0);
    expectTotalsExact(*b);

    const auto entryConflict = [&](const QString& id) {
        for (const SyncConflict& conflict : b->engine->conflicts()) {
            if (conflict.entityType == QLatin1String("entries") && conflict.entityId == id) return conflict.id;
        }
        ADD_FAILURE() << "no conflict on " << id.toStdString();
        return QString();
    };
    const SyncChange remote = testing::await(b->sync->resolveConflictAsync(entryConflict(first), true));
    EXPECT_EQ(remote.entityId, first);
    testing::settle();
    EXPECT_EQ(b->repository->entryById(first)->amount, 600);
    expectTotalsExact(*b);

    testing::await(b->sync->resolveConflictAsync(entryConflict(second), false));
    testing::settle();
    EXPECT_EQ(b->repository->entryById(second)->amount, 1000);
    EXPECT_EQ(b->engine->unresolvedConflictCount(), 0);
    expectTotalsExact(*b);

    // A failure comes back through the future and changes nothing.
    const QString before = b->fullState();
    try {
        testing::await(b->sync->resolveConflictAsync(QStringLiteral("gone"), false));
        ADD_FAILURE() << "no refusal";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Conflict is already resolved"));
    }
    EXPECT_EQ(b->fullState(), before);
}

TEST_F(SyncWorkerTest, ASaveWaitsForAnApplyHeldOpenOnTheWorker) {
    a->repository->saveEntry(a->expense(1250, a->cash));
    tick();
    const std::vector<SyncChange> page = testing::overTheWire(a->engine->preparedChangesAfter(0));
    // The worker applies the page and keeps its transaction, and with it the
    // write lock, open until the save on the UI connection has found the lock
    // taken and waits for it.
    SaveLockWait uiWait(b->db());
    std::atomic<bool> held{false};
    QFuture<void> apply = b->sync->worker().run([&](SyncEngine& engine) {
        engine.database().transaction([&] {
            engine.applyBatch(a->id, page);
            held = true;
            // The bound only ends a hung test.
            EXPECT_TRUE(uiWait.waiting.tryAcquire(1, 60000));
        });
    });
    ASSERT_TRUE(testing::waitUntil([&] { return held.load(); }));
    // On the UI connection: waits for the worker's commit, then writes.
    const QString saved = b->repository->saveEntry(b->expense(300, b->cash, QStringLiteral("meanwhile")));
    testing::await(apply);
    EXPECT_GT(uiWait.refusals(), 0);
    ASSERT_TRUE(b->repository->entryById(saved).has_value());
    // The apply committed first: its records precede the save's in the journal.
    const qint64 appliedLast =
        *sql::scalarInt(b->db(), "SELECT MAX(sequence) FROM sync_changes WHERE origin_device_id = ?", a->id);
    const qint64 savedFirst = *sql::scalarInt(
        b->db(), "SELECT MIN(sequence) FROM sync_changes WHERE entity_type = 'entries' AND entity_id = ?", saved);
    EXPECT_LT(appliedLast, savedFirst);
    expectTotalsExact(*b);
}

TEST_F(SyncWorkerTest, JobsRunOneAtATimeAndABatchOfABusyDeviceIsRefused) {
    a->repository->saveEntry(a->expense(1250, a->cash));
    tick();
    const std::vector<SyncChange> page = testing::overTheWire(a->engine->preparedChangesAfter(0));
    // A job that holds the worker until released: what is asked after it waits.
    QSemaphore release;
    std::vector<int> order;
    QFuture<void> blocker = b->sync->worker().run([&](SyncEngine&) {
        release.acquire();
        order.push_back(1);
    });
    QFuture<SyncExchangeResult> queued = b->sync->exchangeAsync(a->id, page, 0, false);
    QFuture<void> after = b->sync->worker().run([&](SyncEngine&) { order.push_back(3); });
    // A second batch of the same device while the first waits.
    EXPECT_EQ(testing::failureOf(b->sync->applyBatchAsync(a->id, page)),
              "Bad state: Sync with this device is already running");
    // Too large is told first, whatever the device's state.
    EXPECT_EQ(
        testing::failureOf(b->sync->applyBatchAsync(a->id, std::vector<SyncChange>(SyncEngine::kMaximumBatchSize + 1))),
        "FormatException: Sync batch is too large");
    EXPECT_FALSE(queued.isFinished());
    release.release();
    const SyncExchangeResult exchanged = testing::await(queued);
    testing::await(after);
    testing::await(blocker);
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
    EXPECT_GT(exchanged.applied.applied, 0);
    EXPECT_EQ(b->count("entries"), a->count("entries"));
    // The page after the cursor holds the records just applied, as the hub answers.
    EXPECT_FALSE(exchanged.page.empty());
    EXPECT_EQ(exchanged.latestSequence, b->engine->latestSequence());
    // The device is free again.
    EXPECT_EQ(testing::await(b->sync->applyBatchAsync(a->id, page)).applied, 0);

    // Once closed, the worker refuses new work.
    b->sync->closeWorker();
    EXPECT_EQ(testing::failureOf(b->sync->seedUntrackedCurrentRowsAsync()), "Bad state: Sync worker is closed");
}

// A queued name or revocation is what the service answers at once, and only
// until its job is done: the last name asked wins, and a closed worker, which
// runs nothing, leaves nothing of what it was asked shown.
TEST_F(SyncWorkerTest, AQueuedNameOrRevocationShowsUntilItsJobIsDone) {
    b->engine->markTrusted(a->id, QStringLiteral("Phone"), QStringLiteral("android"));
    QSemaphore release;
    QFuture<void> blocker = b->sync->worker().run([&](SyncEngine&) { release.acquire(); });
    QFuture<void> first = b->sync->setDeviceNameAsync(QStringLiteral("Desk"));
    QFuture<void> second = b->sync->setDeviceNameAsync(QStringLiteral(" Study "));
    QFuture<void> revoked = b->sync->revokeAsync(a->id);
    EXPECT_EQ(b->sync->deviceName(), QStringLiteral("Study"));
    EXPECT_FALSE(b->sync->trustedPeer(a->id).has_value());
    EXPECT_TRUE(b->sync->trustedPeers().empty());
    EXPECT_TRUE(b->engine->peers().isTrusted(a->id)) << "written before its turn";

    release.release();
    for (QFuture<void>* job : {&blocker, &first, &second, &revoked}) testing::await(*job);
    EXPECT_EQ(b->engine->deviceName(), QStringLiteral("Study"));
    EXPECT_EQ(b->sync->deviceName(), QStringLiteral("Study"));
    EXPECT_FALSE(b->engine->peers().isTrusted(a->id));

    b->engine->markTrusted(a->id, QStringLiteral("Phone"), QStringLiteral("android"));
    b->sync->closeWorker();
    EXPECT_EQ(testing::failureOf(b->sync->setDeviceNameAsync(QStringLiteral("Late"))),
              "Bad state: Sync worker is closed");
    EXPECT_EQ(testing::failureOf(b->sync->revokeAsync(a->id)), "Bad state: Sync worker is closed");
    EXPECT_EQ(b->sync->deviceName(), QStringLiteral("Study"));
    EXPECT_TRUE(b->sync->trustedPeer(a->id).has_value());
}

}  // namespace
}  // namespace fenmor
