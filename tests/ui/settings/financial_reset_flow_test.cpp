// The financial reset and date-range delete flows with scripted answers in
// place of the dialogs, over a real ledger and a real PIN check on an
// in-memory secure store: which questions come in which order, what each
// answer leads to, the texts, and that the ledger stays exactly as it was on
// every path that does not erase.

#include <QPromise>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "frame_services/security/user_verification.h"
#include "repositories/financial_deletion_worker.h"
#include "support/in_memory_secure_store.h"
#include "support/ledger_fingerprint.h"
#include "support/shown_text.h"
#include "sync/sync_service.h"
#include "ui/home_fixture.h"
#include "ui/settings/financial_reset_flow.h"

namespace fenmor::testing {
namespace {

// A device whose verification answers as the test says.
class ScriptedVerification final : public UserVerification {
public:
    // Answers both the device question and the biometrics question, so a test cannot have one
    // supported without the other.
    bool supported = true;
    bool verified = true;
    QFuture<bool> isDeviceSupported() override { return QtFuture::makeReadyFuture(supported); }
    QFuture<bool> canCheckBiometrics() override { return QtFuture::makeReadyFuture(supported); }
    QFuture<bool> authenticate(const VerificationPrompt&) override { return QtFuture::makeReadyFuture(verified); }
};

// Answers every question from its script at once and writes down what was
// asked, in order. A question without a scripted answer stays open (the run
// waits), as a dialog nobody answers.
class ScriptedPrompts final : public FinancialResetPrompts {
public:
    // Returned by stillShown(). A test turns it false, through goneAtVerify or directly while a
    // preview is held back, to play a page that goes away while the flow still waits for an
    // answer.
    bool shown = true;
    // For the optional answers here, an empty one is still handed to the flow and plays a
    // dismissed dialog, while false plays a cancel. Only answerScope = false leaves a question
    // without any answer.
    std::optional<bool> setPin;
    std::optional<QString> scope;
    std::optional<bool> warnAnswer;
    // Used up from the front, one for each confirmReset(). When the script runs out the question
    // counts as dismissed, so a flow that asks once too often ends instead of looping.
    std::deque<std::optional<QString>> confirms;
    // One result for each backUp(), taken from the front. An empty queue means false, the same as
    // a backup that was cancelled or failed.
    std::deque<bool> backups;
    std::optional<bool> verifyAnswer;
    std::optional<ui::DayRange> range;
    std::optional<bool> rangeAnswer;
    // When false, chooseScope() notes the question but does not call the answer back, which keeps
    // the run busy for as long as the test needs it.
    bool answerScope = true;
    bool goneAtVerify = false;
    // Runs inside confirmRange(), after the preview has been read and before the deletion starts.
    // A test uses that gap to change the ledger behind the preview's back.
    std::function<void()> beforeRangeAnswer;

    // Holds the questions, progress steps and messages in call order. Snacks go to their own list
    // and closing the date dialog is only counted in pickerClosed, so neither shows up in the
    // expected sequences.
    QStringList asked;
    // The date dialog stays up while the period is read; what was asked
    // while it was still up (nothing should be).
    bool pickerOpen = false;
    int pickerClosed = 0;
    QStringList askedOverPicker;
    QString warning;
    QString rangeQuestion;
    QStringList messages;
    QStringList snacks;
    // Goes up in showProgress() and down in closeProgress(). Zero after a run means the two calls
    // were paired; a progress dialog left standing would leave it at 1.
    int progressOpen = 0;

    bool stillShown() const override { return shown; }
    void askToSetPin(Answer<bool> answer) override {
        asked << QStringLiteral("set-pin");
        answer(setPin);
    }
    void openSecuritySettings(std::function<void()> left) override {
        asked << QStringLiteral("security-page");
        left();
    }
    void chooseScope(Answer<QString> answer) override {
        asked << QStringLiteral("scope");
        if (answerScope) answer(scope);
    }
    void warn(const QString& text, Answer<bool> answer) override {
        asked << QStringLiteral("warning");
        warning = text;
        answer(warnAnswer);
    }
    void confirmReset(Answer<QString> answer) override {
        asked << QStringLiteral("confirm");
        std::optional<QString> next;
        if (!confirms.empty()) {
            next = confirms.front();
            confirms.pop_front();
        }
        answer(next);
    }
    void backUp(std::function<void(bool)> done) override {
        asked << QStringLiteral("backup");
        bool saved = false;
        if (!backups.empty()) {
            saved = backups.front();
            backups.pop_front();
        }
        done(saved);
    }
    void verify(const SecurityService&, FinancialDeletion, Answer<bool> answer) override {
        asked << QStringLiteral("verify");
        // Must come before the answer: the flow has to find the page gone at the moment it
        // receives a verification that may well have succeeded.
        if (goneAtVerify) shown = false;
        answer(verifyAnswer);
    }
    void showProgress(FinancialDeletion work, std::function<void()> painted) override {
        asked << (work == FinancialDeletion::all ? QStringLiteral("progress-all") : QStringLiteral("progress-range"));
        ++progressOpen;
        // Reports the progress as painted at once, since no real frame will ever be drawn here and
        // the flow gets its signal to go on from this call.
        painted();
    }
    void closeProgress() override {
        asked << QStringLiteral("progress-closed");
        --progressOpen;
    }
    void snack(const QString& message) override {
        snacks << message;
        // A snack is not written to asked, so this is the only place where one shown too early,
        // over the open date dialog, leaves a trace.
        if (pickerOpen) askedOverPicker << QStringLiteral("snack");
    }
    void pickRange(Answer<ui::DayRange> answer) override {
        asked << QStringLiteral("range");
        // A chosen period leaves the dialog up until the flow calls closeRangePicker(). A
        // dismissed dialog is already gone, so with an empty range there is nothing to close.
        pickerOpen = range.has_value();
        answer(range);
    }
    void closeRangePicker() override {
        pickerOpen = false;
        ++pickerClosed;
    }
    void confirmRange(const QString& text, Answer<bool> answer) override {
        asked << QStringLiteral("range-confirm");
        if (pickerOpen) askedOverPicker << QStringLiteral("range-confirm");
        rangeQuestion = text;
        // Called before the answer, so that whatever it does to the ledger is in place when the
        // flow goes on to verification and deletion.
        if (beforeRangeAnswer) beforeRangeAnswer();
        answer(rangeAnswer);
    }
    void message(const QString& text, std::function<void()> closed) override {
        asked << QStringLiteral("message");
        if (pickerOpen) askedOverPicker << QStringLiteral("message");
        messages << text;
        closed();
    }
};

class FinancialResetFlowTest : public HomeTest {
public:
    void SetUp() override {
        HomeTest::SetUp();
        log = DiagnosticEventLog::open(folder.path() + QStringLiteral("/diagnostics"), clock);
        // The flow gets a function that builds the PIN service, not a finished service. The
        // store's marker is therefore read when the flow calls it, which lets a test set its PIN
        // after SetUp() has run.
        flow = std::make_unique<FinancialResetFlow>(
            *repository, log.get(), [this] { return SecurityService(store, device, store->pinMarker()); });
        sync = std::make_unique<SyncService>(repository->database(), *repository, clock);
        flow->setSyncService(sync.get());
    }
    void TearDown() override {
        // The flow goes first because it was given plain pointers to the log and the sync service
        // and works on the repository. Destroying those before it would leave it with dangling
        // pointers.
        flow.reset();
        sync.reset();
        log.reset();
        HomeTest::TearDown();
    }

    void setPin(const QString& pin) {
        // Writes through a short-lived service into the shared store, where the services built
        // later find the PIN. A failed ASSERT leaves only this helper, not the test that called
        // it.
        QFuture<void> done = SecurityService(store, device, store->pinMarker()).setPin(pin);
        ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }));
    }
    // Runs the flow to its end with `prompts`' script.
    void run(const std::shared_ptr<ScriptedPrompts>& prompts) {
        flow->start(prompts);
        // The run counts as over when the flow is no longer busy, whether it erased, was refused
        // or failed. Do not use this with a script that leaves a question open, as the wait would
        // then fail.
        ASSERT_TRUE(waitUntil([&] { return !flow->isBusy(); }));
        settle();
    }
    int resetEvents() const {
        int n = 0;
        // The comparison yields 0 or 1, so the sum is the number of entries that carry the reset
        // code.
        for (const DiagnosticEvent& e : log->entries(std::nullopt)) n += e.code == DiagnosticEventCode::financialReset;
        return n;
    }
    std::map<std::string, std::string> fingerprint() { return ledgerFingerprint(repository->database()); }
    // Starts a range delete of an empty period that cannot finish until
    // releaseDeletion(): another connection holds the write lock meanwhile.
    void holdADeletion() {
        // BEGIN IMMEDIATE takes SQLite's write lock right away instead of at the first write, so
        // the deletion started next already finds it taken. The 2030 period holds no entries, so
        // the ledger's content is the same once that deletion does finish. Each call needs a
        // releaseDeletion() before the test ends.
        blocker = repository->database().openConnection();
        blocker->connection().exec("BEGIN IMMEDIATE");
        pending =
            deleteFinancialRangeOnWorker(*repository, utc("2030-01-01T00:00:00.000Z"), utc("2030-02-01T00:00:00.000Z"));
    }
    void releaseDeletion() {
        // Without a held deletion this does nothing, so a loop may call it after each case,
        // including those that never held one.
        if (!blocker) return;
        // Nothing was written under the lock, so rolling back only frees it. The wait below then
        // lets the deletion finish, so that it cannot get in the way of the next case or of a
        // later read.
        blocker->connection().exec("ROLLBACK");
        blocker.reset();
        ASSERT_TRUE(waitUntil([&] { return pending.isFinished(); }));
    }
    // A month whose activity cancels out, beside money that stays.
    void settledMarch() {
        // February brings 5000, then March adds 700 and takes 700 away. Deleting March removes two
        // entries with a net of 0 and leaves the wallet at 5000. Each call adds three more
        // entries, so loops clear the ledger between cases.
        income(5000, "2025-02-10T10:00:00.000Z");
        income(700, "2025-03-05T10:00:00.000Z");
        expense(700, "2025-03-20T10:00:00.000Z");
    }
    // Both days belong to the period: end() is the start of 1 April, so an entry late on 31 March
    // is still inside.
    static ui::DayRange march() { return {QDate(2025, 3, 1), QDate(2025, 3, 31)}; }

    std::shared_ptr<InMemorySecureStore> store = std::make_shared<InMemorySecureStore>();
    std::shared_ptr<ScriptedVerification> device = std::make_shared<ScriptedVerification>();
    std::unique_ptr<DiagnosticEventLog> log;
    std::unique_ptr<SyncService> sync;
    std::unique_ptr<FinancialResetFlow> flow;
    // Starts out as a finished future, so it is valid to look at even in tests that never hold a
    // deletion.
    QFuture<FinancialRangeDeleteResult> pending = QtFuture::makeReadyFuture(FinancialRangeDeleteResult{});
    std::unique_ptr<AppDatabase> blocker;
};

TEST_F(FinancialResetFlowTest, WithoutAPinOnlyTheSetPinQuestionComesAndNothingResumes) {
    settledMarch();
    const auto before = fingerprint();
    const struct {
        std::optional<bool> answer;
        QStringList asked;
    } cases[] = {
        {true, {"set-pin", "security-page"}},
        {false, {"set-pin"}},
        {std::nullopt, {"set-pin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer ? (*c.answer ? "set pin" : "cancel") : "dismissed");
        auto prompts = std::make_shared<ScriptedPrompts>();
        prompts->setPin = c.answer;
        // The scope answer is ready, yet no case gets as far as the scope question. That shows the
        // run ends after the security page and does not pick up again by itself.
        prompts->scope = kResetScopeAll;
        run(prompts);
        EXPECT_EQ(prompts->asked, c.asked);
        EXPECT_TRUE(prompts->snacks.isEmpty());
        EXPECT_EQ(fingerprint(), before);
    }
}

TEST_F(FinancialResetFlowTest, EveryRefusalOrDismissalBeforeTheWorkEndsTheRunWithTheLedgerUntouched) {
    // With a PIN in the store the flow skips the set-PIN question, so the sequences here begin
    // with the scope.
    setPin(QStringLiteral("2468"));
    settledMarch();
    const auto before = fingerprint();
    // clang-format off
    const struct {
        const char* what;
        std::function<void(ScriptedPrompts&)> script;
        QStringList asked;
    } cases[] = {
        {"scope dismissed", [](ScriptedPrompts&) {}, {"scope"}},
        {"warning cancelled", [](ScriptedPrompts& p) { p.warnAnswer = false; }, {"scope", "warning"}},
        {"warning dismissed", [](ScriptedPrompts&) {}, {"scope", "warning"}},
        {"final question cancelled", [](ScriptedPrompts& p) { p.warnAnswer = true; },
         {"scope", "warning", "confirm"}},
        {"backup cancelled or failed", [](ScriptedPrompts& p) {
             p.warnAnswer = true;
             p.confirms = {kResetChoiceBackup};
             // A backup that did not succeed ends the run: the final question is not asked again
             // and nothing is erased without the copy the user wanted.
             p.backups = {false};
         }, {"scope", "warning", "confirm", "backup"}},
        {"verification cancelled", [](ScriptedPrompts& p) {
             p.warnAnswer = true;
             p.confirms = {kResetChoiceDelete};
             p.verifyAnswer = false;
         }, {"scope", "warning", "confirm", "verify"}},
        {"verification dismissed", [](ScriptedPrompts& p) {
             p.warnAnswer = true;
             p.confirms = {kResetChoiceDelete};
         }, {"scope", "warning", "confirm", "verify"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto prompts = std::make_shared<ScriptedPrompts>();
        // The first case is recognised by its label, and the rest get a scope. Rewording that
        // label would hand it a scope too and change what it tests. The std::string makes this a
        // comparison of text and not of pointers.
        if (std::string(c.what) != "scope dismissed") prompts->scope = kResetScopeAll;
        c.script(*prompts);
        run(prompts);
        EXPECT_EQ(prompts->asked, c.asked);
        EXPECT_TRUE(prompts->snacks.isEmpty());
        EXPECT_EQ(fingerprint(), before);
    }
    EXPECT_EQ(resetEvents(), 0);
}

TEST_F(FinancialResetFlowTest, BackupFirstAsksAgainThenTheResetErasesRecordsTheEventAndSaysSo) {
    setPin(QStringLiteral("2468"));
    settledMarch();
    auto prompts = std::make_shared<ScriptedPrompts>();
    prompts->scope = kResetScopeAll;
    prompts->warnAnswer = true;
    // Each successful backup leads back to the final question. Two backups and then the deletion
    // therefore give three confirms with two backups between them, and only the third answer goes
    // on to verification.
    prompts->confirms = {kResetChoiceBackup, kResetChoiceBackup, kResetChoiceDelete};
    prompts->backups = {true, true};
    prompts->verifyAnswer = true;
    // Both values are taken before the run, as the checks below are relative: the revision must
    // have grown and the number of wallets must be the same.
    const int revision = repository->revision();
    const qsizetype wallets = repository->walletBalances().size();

    run(prompts);

    EXPECT_EQ(prompts->asked, (QStringList{"scope", "warning", "confirm", "backup", "confirm", "backup", "confirm",
                                           "verify", "progress-all", "progress-closed"}));
    EXPECT_EQ(prompts->snacks, QStringList{QStringLiteral("Financial data reset successfully.")});
    EXPECT_EQ(prompts->progressOpen, 0);
    EXPECT_TRUE(repository->entries().isEmpty());
    EXPECT_EQ(repository->walletBalances().size(), wallets) << "wallets stay";
    EXPECT_GT(repository->revision(), revision) << "every open view hears of it";
    EXPECT_EQ(resetEvents(), 1);
}

TEST_F(FinancialResetFlowTest, TheWarningNamesOtherDevicesOnlyWhileOneIsStillTrusted) {
    const QString base = QStringLiteral(
        "This will permanently delete all financial transactions, balances, settlements, allocation activity, and "
        "financial history from this device. Your wallets, people, categories, and app settings will remain.");
    const QString devices =
        base + QStringLiteral(
                   "\n\nResetting financial data affects this device only. Other trusted devices are not automatically "
                   "erased. Reconciliation is required before syncing again.");
    setPin(QStringLiteral("2468"));
    const struct {
        const char* what;
        // One element per paired device. An empty one is stored as NULL and means the device is
        // still trusted; a date means it was revoked.
        std::vector<std::optional<const char*>> revokedAt;
        QString text;
    } cases[] = {
        {"no peer", {}, base},
        {"only revoked peers", {"2025-01-01T00:00:00.000Z", "2025-02-01T00:00:00.000Z"}, base},
        {"one trusted beside a revoked one", {std::nullopt, "2025-02-01T00:00:00.000Z"}, devices},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Peers of the previous case must go, or a trusted one would still bring the longer text
        // in a case that expects the short one. It also frees the ids, as the numbering starts
        // again at phone-1.
        sql::exec(repository->database(), "DELETE FROM sync_peers");
        int n = 0;
        for (const auto& revoked : c.revokedAt) {
            sql::exec(repository->database(),
                      "INSERT INTO sync_peers (device_id, device_name, platform, paired_at, revoked_at)"
                      " VALUES (?, 'Phone', 'android', '2025-01-01T00:00:00.000Z', ?)",
                      QStringLiteral("phone-%1").arg(++n),
                      revoked ? std::optional<QString>(QString::fromLatin1(*revoked)) : std::nullopt);
        }
        auto prompts = std::make_shared<ScriptedPrompts>();
        prompts->scope = kResetScopeAll;
        // The script has no answer to the warning, so it counts as dismissed and the run stops
        // right after the text was captured. That is why one ledger serves all three cases.
        run(prompts);
        EXPECT_EQ(prompts->warning, c.text);
    }
}

TEST_F(FinancialResetFlowTest, AFailedResetSaysNothingWasSavedAndRecordsNoEvent) {
    setPin(QStringLiteral("2468"));
    settledMarch();
    const auto before = fingerprint();
    auto prompts = std::make_shared<ScriptedPrompts>();
    prompts->scope = kResetScopeAll;
    prompts->warnAnswer = true;
    prompts->confirms = {kResetChoiceDelete};
    prompts->verifyAnswer = true;
    // The running deletion is what makes the reset fail, after the user has agreed to everything.
    // This way the failure comes from the real work and not from a refused question.
    holdADeletion();  // still running when the reset asks

    run(prompts);
    // Released only after the run, since an earlier release could let the reset succeed. It also
    // ends the held deletion before the ledger is read for comparison.
    releaseDeletion();

    // The first four steps are scope, warning, confirm and verify. What counts is the rest: the
    // progress is closed after a failure as well.
    EXPECT_EQ(prompts->asked.mid(4), (QStringList{"progress-all", "progress-closed"}));
    EXPECT_EQ(
        prompts->snacks,
        QStringList{QStringLiteral("Financial data could not be reset. No partial database changes were saved.")});
    EXPECT_EQ(fingerprint(), before);
    EXPECT_EQ(resetEvents(), 0);
}

TEST_F(FinancialResetFlowTest, AFailureInsideTheFlowEndsItWithTheFailureMessage) {
    // The read fails before the flow knows whether there is a PIN, so not even the first question
    // comes. The user still gets the failure snack, and the flow becomes free again.
    store->setFailing(true);  // the PIN record cannot be read
    auto prompts = std::make_shared<ScriptedPrompts>();
    prompts->scope = kResetScopeAll;
    run(prompts);
    EXPECT_TRUE(prompts->asked.isEmpty());
    EXPECT_EQ(
        prompts->snacks,
        QStringList{QStringLiteral("Financial data could not be reset. No partial database changes were saved.")});
}

TEST_F(FinancialResetFlowTest, ASecondTapWhileARunWaitsIsIgnored) {
    setPin(QStringLiteral("2468"));
    auto prompts = std::make_shared<ScriptedPrompts>();
    prompts->answerScope = false;  // the scope question stays open
    std::vector<bool> busy;
    QObject::connect(flow.get(), &FinancialResetFlow::busyChanged, [&](bool b) { busy.push_back(b); });
    flow->start(prompts);
    // Waits until the first run has really asked its question, so the second start meets a run
    // that is waiting and not one that has yet to begin.
    ASSERT_TRUE(waitUntil([&] { return prompts->asked.size() == 1; }));
    auto second = std::make_shared<ScriptedPrompts>();
    flow->start(second);
    settle();
    EXPECT_EQ(prompts->asked, QStringList{"scope"});
    EXPECT_TRUE(second->asked.isEmpty());
    EXPECT_TRUE(flow->isBusy());
    // A single true and no false: the second start neither began a run of its own nor ended the
    // first one, which is still waiting when the test is torn down.
    EXPECT_EQ(busy, std::vector<bool>{true});
}

TEST_F(FinancialResetFlowTest, APageGoneBeforeAnAnswerArrivesDropsTheRunWithoutAWord) {
    setPin(QStringLiteral("2468"));
    settledMarch();
    const auto before = fingerprint();
    auto prompts = std::make_shared<ScriptedPrompts>();
    prompts->scope = kResetScopeAll;
    prompts->warnAnswer = true;
    prompts->confirms = {kResetChoiceDelete};
    prompts->verifyAnswer = true;
    // The verification itself says yes, so the missing progress step can only come from the page
    // being gone. No snack appears either, as there is no page left to show it.
    prompts->goneAtVerify = true;
    run(prompts);
    EXPECT_EQ(prompts->asked, (QStringList{"scope", "warning", "confirm", "verify"}));
    EXPECT_TRUE(prompts->snacks.isEmpty());
    EXPECT_EQ(fingerprint(), before);
}

// ---- the date range ---------------------------------------------------------

class RangeDeleteFlowTest : public FinancialResetFlowTest {
public:
    void SetUp() override {
        FinancialResetFlowTest::SetUp();
        setPin(QStringLiteral("2468"));
    }
    // A script that agrees to everything up to the deletion. Each test then changes just the
    // answer it is about, so a run that stops early stops for that reason.
    std::shared_ptr<ScriptedPrompts> rangeScript(ui::DayRange range) {
        auto prompts = std::make_shared<ScriptedPrompts>();
        prompts->scope = kResetScopeRange;
        prompts->range = range;
        prompts->rangeAnswer = true;
        prompts->verifyAnswer = true;
        return prompts;
    }
    void clearEntries() {
        // Empties these tables directly in SQL, past the repository, so that a loop case starts
        // without the last one's activity. Wallets and people are left alone, so the fixture's ids
        // stay usable.
        for (const char* table : {"loan_repayment_links", "loans", "postings", "entries"}) {
            sql::exec(repository->database(), std::string("DELETE FROM ") + table);
        }
    }
    qint64 cashBalance() const {
        for (const WalletBalance& balance : repository->walletBalances()) {
            if (balance.wallet.id == cash) return balance.balance;
        }
        // Reached only when the cash wallet is missing. The test that reads the balance expects
        // 5000, so a lost wallet fails there and is not mistaken for an empty one.
        return -1;
    }
};

TEST_F(RangeDeleteFlowTest, PeriodsThatCannotGoOrAreNotConfirmedEndBeforeAnythingIsDeleted) {
    const QString none = QStringLiteral("There are no transactions in this date range.");
    const QString held = QStringLiteral(
        "This period still contributes to money held in a wallet or person account. It cannot be deleted while "
        "keeping today's balances unchanged. Select a complete settled period instead.");
    const QString debt = QStringLiteral(
        "This period contains a debt or repayment linked to activity outside the selected dates, or an unsettled "
        "debt. Settle the debt and select its full history before deleting.");
    // clang-format off
    const struct {
        const char* what;
        // Fills the ledger before the fingerprint is taken, while script adjusts the agreeing
        // answers afterwards. Keeping the two apart lets the same settled March serve both
        // refusals by the rules and refusals by the user.
        std::function<void(RangeDeleteFlowTest&)> ledger;
        std::function<void(ScriptedPrompts&)> script;
        QStringList asked;
        QStringList messages;
    } cases[] = {
        {"no period chosen", [](RangeDeleteFlowTest& t) { t.settledMarch(); },
         [](ScriptedPrompts& p) { p.range.reset(); }, {"scope", "range"}, {}},
        {"a period without entries", [](RangeDeleteFlowTest& t) { t.settledMarch(); },
         [](ScriptedPrompts& p) { p.range = ui::DayRange{QDate(2025, 4, 1), QDate(2025, 4, 30)}; },
         {"scope", "range", "message"}, {none}},
        {"money still held", [](RangeDeleteFlowTest& t) { t.income(300, "2025-03-05T10:00:00.000Z"); },
         [](ScriptedPrompts&) {}, {"scope", "range", "message"}, {held}},
        {"an unsettled debt", [](RangeDeleteFlowTest& t) {
             // Nothing repays the 300, so the period contains an open debt and gets the text about
             // debts, not the one about money held.
             t.borrow(300, t.amal, "2025-03-05T10:00:00.000Z");
         }, [](ScriptedPrompts&) {}, {"scope", "range", "message"}, {debt}},
        {"confirmation declined", [](RangeDeleteFlowTest& t) { t.settledMarch(); },
         [](ScriptedPrompts& p) { p.rangeAnswer = false; }, {"scope", "range", "range-confirm"}, {}},
        {"confirmation dismissed", [](RangeDeleteFlowTest& t) { t.settledMarch(); },
         [](ScriptedPrompts& p) { p.rangeAnswer.reset(); }, {"scope", "range", "range-confirm"}, {}},
        {"verification refused", [](RangeDeleteFlowTest& t) { t.settledMarch(); },
         [](ScriptedPrompts& p) { p.verifyAnswer = false; }, {"scope", "range", "range-confirm", "verify"}, {}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearEntries();
        c.ledger(*this);
        const auto before = fingerprint();
        auto prompts = rangeScript(march());
        c.script(*prompts);
        run(prompts);
        EXPECT_EQ(prompts->asked, c.asked);
        EXPECT_EQ(prompts->messages, c.messages);
        EXPECT_TRUE(prompts->snacks.isEmpty());
        EXPECT_EQ(fingerprint(), before);
    }
    EXPECT_EQ(resetEvents(), 0);
}

TEST_F(RangeDeleteFlowTest, ASettledMonthGoesWithTheCountAskedAndToldAndBalancesUnchanged) {
    // March holds the income of 5 March and the expense of 20 March, hence the 2 in both texts.
    // The February income is the one entry that remains, and with it the 5000.
    settledMarch();
    auto prompts = rangeScript(march());
    run(prompts);
    EXPECT_EQ(prompts->asked,
              (QStringList{"scope", "range", "range-confirm", "verify", "progress-range", "progress-closed"}));
    EXPECT_EQ(prompts->rangeQuestion, shownText("Permanently delete [[2]] transactions in this period? Current "
                                                "balances will stay unchanged. This cannot be undone."));
    EXPECT_EQ(prompts->snacks, QStringList{shownText("Deleted [[2]] transactions. Current balances are unchanged.")});
    EXPECT_EQ(repository->entries().size(), 1);
    EXPECT_EQ(cashBalance(), 5000);
    EXPECT_EQ(resetEvents(), 0) << "a range deletion records no event";
}

TEST_F(RangeDeleteFlowTest, TheDaysRunFromTheFirstRealInstantOfEachLocalDayAcrossCairosSpringChange) {
    // 25 April 2025 began at 01:00 in Cairo (22:00 UTC the day before); 26 April at 00:00 (21:00 UTC).
    const QString early = income(10, "2025-04-24T21:59:00.000Z");
    income(10, "2025-04-24T22:00:00.000Z");
    expense(10, "2025-04-25T20:59:00.000Z");
    const QString late = expense(10, "2025-04-25T21:00:00.000Z");
    auto prompts = rangeScript({QDate(2025, 4, 25), QDate(2025, 4, 25)});
    run(prompts);
    EXPECT_TRUE(prompts->rangeQuestion.startsWith(shownText("Permanently delete [[2]] transactions")))
        << prompts->rangeQuestion.toStdString();
    QStringList left;
    for (const FinanceEntry& e : repository->entries()) left << e.id;
    // Both lists are sorted, as the test is about which entries stay and not about the order the
    // repository returns them in.
    left.sort();
    QStringList expected{early, late};
    expected.sort();
    EXPECT_EQ(left, expected);
}

TEST_F(RangeDeleteFlowTest, FailuresFoundOnlyByTheDeletionShowTheirMessageAndKeepTheLedger) {
    const struct {
        const char* what;
        // Runs between the preview and the deletion. In the first case March goes from 700 - 700 =
        // 0 to a net of 50, so a period that passed the preview is refused by the deletion's own
        // check. In the second the period is fine but another deletion is in the way.
        std::function<void(RangeDeleteFlowTest&)> meanwhile;
        QString message;
    } cases[] = {
        {"money recorded in the period after the preview",
         [](RangeDeleteFlowTest& t) { t.income(50, "2025-03-25T10:00:00.000Z"); },
         QStringLiteral("This period still contributes to money held in a wallet or person account. It cannot be "
                        "deleted while keeping today's balances unchanged. Select a complete settled period "
                        "instead.")},
        {"another deletion still running", [](RangeDeleteFlowTest& t) { t.holdADeletion(); },
         QStringLiteral("The selected period could not be deleted. No partial changes were saved.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settledMarch();
        std::map<std::string, std::string> before;
        auto prompts = rangeScript(march());
        prompts->beforeRangeAnswer = [&] {
            c.meanwhile(*this);
            // Taken after the change, because the entry recorded meanwhile is part of the ledger
            // that must survive the failure.
            before = fingerprint();
        };
        run(prompts);
        releaseDeletion();
        // Skips scope, range, range-confirm and verify. A failed range deletion closes its
        // progress first and then reports in a message, where a failed full reset uses a snack.
        EXPECT_EQ(prompts->asked.mid(4), (QStringList{"progress-range", "progress-closed", "message"}));
        EXPECT_EQ(prompts->messages, QStringList{c.message});
        EXPECT_TRUE(prompts->snacks.isEmpty());
        EXPECT_EQ(fingerprint(), before);
        clearEntries();
    }
}

TEST_F(RangeDeleteFlowTest, WhileThePeriodIsReadOnlyTheDateDialogWaitsAndItClosesWhateverTheAnswer) {
    const QString none = QStringLiteral("There are no transactions in this date range.");
    const QString failed = QStringLiteral("Financial data could not be reset. No partial database changes were saved.");
    // clang-format off
    const struct {
        const char* what;
        std::function<void(QPromise<FinancialRangeDeletePreview>&)> answer;
        // Hides the page after the period was chosen but before its preview arrives. The preview
        // then holds two entries to confirm, and still no question may follow.
        bool goneMeanwhile;
        QStringList asked;
        QStringList messages;
        QStringList snacks;
    } cases[] = {
        {"entries to confirm", [](QPromise<FinancialRangeDeletePreview>& p) { p.addResult(FinancialRangeDeletePreview{2, std::nullopt}); },
         false, {"scope", "range", "range-confirm"}, {}, {}},
        {"no entries", [](QPromise<FinancialRangeDeletePreview>& p) { p.addResult(FinancialRangeDeletePreview{0, std::nullopt}); },
         false, {"scope", "range", "message"}, {none}, {}},
        {"the read failed", [](QPromise<FinancialRangeDeletePreview>& p) {
             // A failed read ends the run with the general failure snack and no message box. Like
             // the other outcomes it must close the date dialog first.
             p.setException(std::make_exception_ptr(StateError(QStringLiteral("Ledger database is closed"))));
         }, false, {"scope", "range"}, {}, {failed}},
        {"the page went away meanwhile", [](QPromise<FinancialRangeDeletePreview>& p) {
             p.addResult(FinancialRangeDeletePreview{2, std::nullopt});
         }, true, {"scope", "range"}, {}, {}},
    };
    // clang-format on
    settledMarch();
    const auto before = fingerprint();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The test keeps this promise and decides when the preview arrives. That makes the short
        // time in which the period is being read last long enough to look at.
        QPromise<FinancialRangeDeletePreview> held;
        std::vector<std::pair<UtcTime, UtcTime>> periods;
        flow->setRangePreview([&](UtcTime from, UtcTime until) {
            periods.emplace_back(from, until);
            held.start();
            return held.future();
        });
        auto prompts = rangeScript(march());
        // Declining keeps the ledger as it is in the case that reaches the question, so the one
        // fingerprint taken before the loop holds for each pass.
        prompts->rangeAnswer = false;
        flow->start(prompts);
        ASSERT_TRUE(waitUntil([&] { return !periods.empty(); }));
        settle();
        // The answer is held back: the run waits with the date dialog up.
        EXPECT_EQ(prompts->asked, (QStringList{"scope", "range"}));
        EXPECT_TRUE(prompts->pickerOpen);
        EXPECT_TRUE(flow->isBusy());
        // Exactly one read, from the start of 1 March up to the start of 1 April. A second request
        // for the same period would show up as a second pair.
        EXPECT_EQ(periods, (std::vector<std::pair<UtcTime, UtcTime>>{{march().start(), march().end()}}));

        // Set before the promise is answered, so the flow finds the page gone when it takes up the
        // result.
        if (c.goneMeanwhile) prompts->shown = false;
        c.answer(held);
        held.finish();
        ASSERT_TRUE(waitUntil([&] { return !flow->isBusy(); }));
        settle();
        // Closed once and not twice, also when the read failed or the page is gone. The empty
        // askedOverPicker below shows that it was closed before anything else appeared.
        EXPECT_EQ(prompts->pickerClosed, 1);
        EXPECT_FALSE(prompts->pickerOpen);
        EXPECT_TRUE(prompts->askedOverPicker.isEmpty()) << prompts->askedOverPicker.join(", ").toStdString();
        EXPECT_EQ(prompts->asked, c.asked);
        EXPECT_EQ(prompts->messages, c.messages);
        EXPECT_EQ(prompts->snacks, c.snacks);
        EXPECT_EQ(fingerprint(), before);
        // The function refers to held and periods, which end with this pass of the loop. It must
        // be taken out before they are gone.
        flow->setRangePreview({});
    }
}

TEST(FinancialResetTexts, OutcomesArePickedInTheirOrder) {
    const AppLocalizations& t = AppLocalizations::active();
    const IntegrityReport healthy;
    const IntegrityReport sick{{QStringLiteral("orphan posting")}, {}};
    // The integrity report is looked at first and the attachments second. A sick ledger asks for
    // attention even if the files were cleaned up, and only a healthy one can report success or
    // leftover attachments. The range text names its count, here 3, only on success.
    const struct {
        IntegrityReport report;
        bool cleaned;
        QString reset;
        QString range;
    } cases[] = {
        {sick, false, t.resetNeedsAttention(), t.resetNeedsAttention()},
        {sick, true, t.resetNeedsAttention(), t.resetNeedsAttention()},
        {healthy, true, t.resetSucceeded(), t.rangeDeleted(shownText("[[3]]"))},
        {healthy, false, t.resetAttachmentsLeft(), t.resetAttachmentsLeft()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FinancialResetFlow::resetOutcomeText(t, {c.report, c.cleaned}), c.reset);
        EXPECT_EQ(FinancialResetFlow::rangeOutcomeText(t, {3, c.report, c.cleaned}), c.range);
    }
}

TEST(RangePickerRules, ContinueNeedsBothDaysInOrderAndThePickersOpenOnTheRightDay) {
    const QDate today(2025, 3, 12);
    const QDate a(2025, 3, 1);
    const QDate b(2025, 3, 31);
    const struct {
        // The first picker opens on the first day, or on today without one. The last picker opens
        // on the last day, else on the first day, else on today: with only 1 March chosen, both
        // open there. Days in the wrong order are kept and shown again, but they give no range.
        std::optional<QDate> first, last;
        bool canContinue;
        QDate firstOpens, lastOpens;
    } cases[] = {
        {std::nullopt, std::nullopt, false, today, today},
        {a, std::nullopt, false, a, a},
        {std::nullopt, b, false, today, b},
        {a, b, true, a, b},
        {a, a, true, a, a},
        {b, a, false, b, a},
    };
    for (const auto& c : cases) {
        const RangePickerState state{c.first, c.last};
        EXPECT_EQ(state.canContinue(), c.canContinue);
        EXPECT_EQ(state.range().has_value(), c.canContinue);
        EXPECT_EQ(state.firstStart(today), c.firstOpens);
        EXPECT_EQ(state.lastStart(today), c.lastOpens);
    }
    // One day is a period: from its first instant to the next day's.
    const ui::DayRange one = *RangePickerState{a, a}.range();
    EXPECT_EQ(one.end(), LocalCalendar::startOfDay(QDate(2025, 3, 2)));
    // The day after the last one may lie in the next month: 31 January gives an end at the start
    // of 1 February.
    const RangePickerState january{QDate(2025, 1, 1), QDate(2025, 1, 31)};
    EXPECT_EQ(january.range()->end(), LocalCalendar::startOfDay(QDate(2025, 2, 1)));
}

// ---- the PIN check -------------------------------------------------------------

class ResetVerificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The PIN is saved through a separate service, and the models under test get services of
        // their own. They share nothing but the store and the device, so the check has to go by
        // what was stored.
        QFuture<void> done = SecurityService(store, device, store->pinMarker()).setPin(QStringLiteral("2468"));
        ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }));
    }
    // The model after the check `act` started has ended.
    void settleCheck(ResetVerificationModel& model) {
        ASSERT_TRUE(waitUntil([&] { return !model.isVerifying(); }));
    }
    std::shared_ptr<InMemorySecureStore> store = std::make_shared<InMemorySecureStore>();
    std::shared_ptr<ScriptedVerification> device = std::make_shared<ScriptedVerification>();
};

TEST_F(ResetVerificationTest, OnlyTheRightPinPassesAndAFailingStoreSaysOperationFailed) {
    const struct {
        // The text is compared as typed: a leading space makes the right digits wrong, and empty
        // input is an incorrect PIN and not a failure. The last case types the right PIN, so its
        // error can only come from the store.
        QString typed;
        bool failing;
        bool passes;
        QString error;
    } cases[] = {
        {QStringLiteral("2468"), false, true, {}},
        {QStringLiteral("2469"), false, false, QStringLiteral("Incorrect PIN")},
        {QString(), false, false, QStringLiteral("Incorrect PIN")},
        {QStringLiteral(" 2468"), false, false, QStringLiteral("Incorrect PIN")},
        {QStringLiteral("2468"), true, false, QStringLiteral("Operation failed")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        store->setFailing(c.failing);
        ResetVerificationModel model(SecurityService(store, device, store->pinMarker()));
        // Counts the signals instead of noting that one came, so a check that reports its success
        // twice fails as well.
        int verified = 0;
        QObject::connect(&model, &ResetVerificationModel::verified, [&] { ++verified; });
        model.checkPin(c.typed);
        settleCheck(model);
        EXPECT_EQ(verified, c.passes ? 1 : 0);
        EXPECT_EQ(model.error(), c.error);
        store->setFailing(false);
    }
}

TEST_F(ResetVerificationTest, ASecondPressWhileTheCheckRunsIsIgnored) {
    ResetVerificationModel model(SecurityService(store, device, store->pinMarker()));
    int verified = 0;
    QObject::connect(&model, &ResetVerificationModel::verified, [&] { ++verified; });
    model.checkPin(QStringLiteral("2468"));  // the hash is checked on a worker
    // Makes sure the first check is still running. If it had already ended, the presses below
    // would start checks of their own and the test would prove nothing.
    ASSERT_TRUE(model.isVerifying());
    model.checkPin(QStringLiteral("2468"));
    model.checkBiometrics();
    settleCheck(model);
    settle();
    // Three presses, the last of them for biometrics, and one success. The ones that came during
    // the check were dropped and not queued for later.
    EXPECT_EQ(verified, 1);
}

TEST_F(ResetVerificationTest, BiometricsShowOnlyWhenSwitchedOnAndARefusalSaysOperationFailed) {
    ResetVerificationModel off(SecurityService(store, device, store->pinMarker()));
    off.load();
    settle();
    EXPECT_FALSE(off.biometrics());
    int verified = 0;
    QObject::connect(&off, &ResetVerificationModel::verified, [&] { ++verified; });
    off.checkBiometrics();  // the switch is off: refused at once
    settleCheck(off);
    EXPECT_EQ(off.error(), QStringLiteral("Operation failed"));

    // Saves the switch in the shared store. The models built in the loop read it from there when
    // load() runs, while the earlier model keeps its own signal counter.
    QFuture<void> on = SecurityService(store, device, store->pinMarker()).setBiometrics(true);
    ASSERT_TRUE(waitUntil([&] { return on.isFinished(); }));
    for (const bool answers : {false, true}) {
        // The device is shared with the model's service, so this decides how the next
        // authenticate() answers.
        device->verified = answers;
        ResetVerificationModel model(SecurityService(store, device, store->pinMarker()));
        model.load();
        // The switch is read asynchronously after load(), so the model has to be given time to
        // offer biometrics before the test uses them.
        ASSERT_TRUE(waitUntil([&] { return model.biometrics(); }));
        int passed = 0;
        QObject::connect(&model, &ResetVerificationModel::verified, [&] { ++passed; });
        model.checkBiometrics();
        settleCheck(model);
        EXPECT_EQ(passed, answers ? 1 : 0);
        EXPECT_EQ(model.error(), answers ? QString() : QStringLiteral("Operation failed"));
        if (!answers) {
            // The refusal left passed at 0, so the 1 below comes from the PIN alone: a refused
            // biometric check does not lock the model.
            model.checkPin(QStringLiteral("2468"));  // the PIN stays usable
            settleCheck(model);
            EXPECT_EQ(passed, 1);
        }
    }
    // Belongs to the model from the start of the test, whose only attempt came while the switch
    // was off. The successes in the loop are counted in passed.
    EXPECT_EQ(verified, 0);
}

}  // namespace
}  // namespace fenmor::testing
