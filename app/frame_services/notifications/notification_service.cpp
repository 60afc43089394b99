#include "frame_services/notifications/notification_service.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/clock.h"
#include "core/display_text.h"
#include "core/errors.h"
#include "core/worker.h"
#include "database/sql.h"
#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "frame_services/sync/sync_controller.h"
#include "frame_services/ui_thread/ui_timer.h"
#include "frame_services/ui_thread/when_done.h"
#include "l10n/app_localizations.h"
#include "l10n/built_in_names.h"
#include "repositories/finance_repository.h"
#include "services/analytics.h"
#include "sync/sync_service.h"

namespace fenmor {

namespace {

constexpr std::int64_t dueWindowSeconds = 30LL * 24 * 3600;
constexpr std::int64_t syncFailureQuietSeconds = 6LL * 3600;
constexpr int reminderHour = 9;
constexpr int recurringUpcomingLimit = 20;

// Due when its time has come within the last 30 days; older reminders are
// never shown (a ledger opened after a long pause does not flood the desktop).
bool isDue(UtcTime at, UtcTime now) { return at <= now && now.seconds() - at.seconds() <= dueWindowSeconds; }

// "2025-01-05T00:00:00.000": the local wall time of the instant, without zone.
QString localIsoText(UtcTime instant) {
    const LocalDateTime local = LocalCalendar::toLocal(instant);
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
        .arg(local.year, 4, 10, QLatin1Char('0'))
        .arg(local.month, 2, 10, QLatin1Char('0'))
        .arg(local.day, 2, 10, QLatin1Char('0'))
        .arg(local.hour, 2, 10, QLatin1Char('0'))
        .arg(local.minute, 2, 10, QLatin1Char('0'))
        .arg(local.second, 2, 10, QLatin1Char('0'))
        .arg(local.microsecond / 1000, 3, 10, QLatin1Char('0'));
}

QString dayKey(QDate day) { return QStringLiteral("%1-%2-%3").arg(day.year()).arg(day.month()).arg(day.day()); }

// The balance snapshot as the compact text of a JSON object whose members
// keep the order they are added in. Written out directly: the keys are unique
// by construction, while an ordered JSON object looks every key up in a list,
// which with thousands of loans cost more than reading the balances.
class SnapshotText {
public:
    void add(std::string_view prefix, const QString& id, qint64 value) {
        text_ += text_.empty() ? '{' : ',';
        std::string key(prefix);
        key += id.toStdString();
        // Ids and the fixed prefixes need no escape; anything else is
        // written as the JSON library writes it.
        const auto needsEscape = [](char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; };
        if (std::any_of(key.begin(), key.end(), needsEscape)) {
            text_ += Json(key).dump();
        } else {
            text_ += '"';
            text_ += key;
            text_ += '"';
        }
        text_ += ':';
        text_ += std::to_string(value);
    }
    QString finish() const { return QString::fromStdString(text_.empty() ? std::string("{}") : text_ + '}'); }

private:
    std::string text_;
};

// The integer members of a stored snapshot; a text that is not a JSON object
// has none. Read as the parser meets them, without building the document: an
// ordered object looks every key up in a list, which with thousands of loans
// cost more than reading the balances. A key given twice keeps its last value.
std::unordered_map<std::string, qint64> snapshotFigures(const std::string& text) {
    class Reader final : public nlohmann::json_sax<Json> {
    public:
        std::unordered_map<std::string, qint64> figures;
        bool isObject = false;

        bool null() override { return value(); }
        bool boolean(bool) override { return value(); }
        bool number_integer(number_integer_t v) override { return value(static_cast<qint64>(v)); }
        bool number_unsigned(number_unsigned_t v) override { return value(static_cast<qint64>(v)); }
        bool number_float(number_float_t, const string_t&) override { return value(); }
        bool string(string_t&) override { return value(); }
        bool binary(binary_t&) override { return value(); }
        bool start_object(std::size_t) override {
            if (depth_ == 0) isObject = true;
            if (depth_ == 1) figures.erase(key_);
            ++depth_;
            return true;
        }
        bool key(string_t& name) override {
            if (depth_ == 1) key_ = name;
            return true;
        }
        bool end_object() override {
            --depth_;
            return true;
        }
        bool start_array(std::size_t) override {
            if (depth_ == 1) figures.erase(key_);
            ++depth_;
            return true;
        }
        bool end_array() override {
            --depth_;
            return true;
        }
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    private:
        // A member's value at the top level replaces what its key held.
        bool value(std::optional<qint64> figure = std::nullopt) {
            if (depth_ == 1) {
                if (figure) {
                    figures[key_] = *figure;
                } else {
                    figures.erase(key_);
                }
            }
            return true;
        }
        int depth_ = 0;
        std::string key_;
    };
    Reader reader;
    reader.figures.reserve(text.size() / 40);  // a member is some 40 characters or more
    if (!Json::sax_parse(text, &reader) || !reader.isObject) return {};
    return std::move(reader.figures);
}

using SpendingRange = std::pair<qint64, qint64>;  // from and until, in microseconds

SpendingRange spendingRange(UtcTime from, UtcTime until) { return {from.micros(), until.micros()}; }

}  // namespace

QString loanReminderKey(const QString& loanId) { return notification_keys::loanReminder(loanId); }

std::optional<int> reminderLeadDays(const std::optional<QString>& text) {
    if (!text || *text == QStringLiteral("none")) return std::nullopt;
    const std::optional<std::int64_t> days = parseStoredInteger(*text);
    if (!days || *days < 0 || *days > 365) return std::nullopt;
    return static_cast<int>(*days);
}

std::optional<LocalNotification> planDebtReminder(const QString& currency, const AppLocalizations& texts,
                                                  const LoanRecord& loan, UtcTime earliest, const QString& personName,
                                                  const std::optional<QString>& leadSetting) {
    if (!loan.dueAt) return std::nullopt;
    const std::optional<int> lead = reminderLeadDays(leadSetting);
    if (!lead || loan.outstanding == 0) return std::nullopt;
    const QDate dueDay = LocalCalendar::dateOf(*loan.dueAt);
    // Counted in calendar days, so the reminder stays at 09:00 across a clock change.
    const UtcTime at = LocalCalendar::at(dueDay.addDays(-*lead), reminderHour, 0);
    if (!(at > earliest)) return std::nullopt;
    const QString amount = DisplayText::amount(loan.outstanding, currency);
    const QString date = DisplayText::date(dueDay);
    const QString body = loan.direction == FinancialRole::borrow
                             ? texts.notifyDebtDueBorrowBody(amount, DisplayText::name(personName), date)
                             : texts.notifyDebtDueLendBody(amount, DisplayText::name(personName), date);
    return LocalNotification{debtNotificationId(loan.id), at, texts.notifyDebtDueTitle(), body,
                             notification_payload::loan(loan.id)};
}

SpendingRating rateSpending(qint64 current, const std::vector<qint64>& previous) {
    if (previous.size() != 3 || std::any_of(previous.begin(), previous.end(), [](qint64 v) { return v < 0; })) {
        throw ArgumentError(QStringLiteral("Three previous spending totals are required"));
    }
    const qint64 sum = previous[0] + previous[1] + previous[2];
    if (15 * current <= 4 * sum) return SpendingRating::excellent;
    if (15 * current <= 6 * sum) return SpendingRating::moderate;
    return SpendingRating::high;
}

bool shouldNotifySyncFailure(int consecutiveFailures, UtcTime now, std::optional<UtcTime> lastAlert) {
    if (consecutiveFailures < 3) return false;
    if (lastAlert && now.micros() - lastAlert->micros() < syncFailureQuietSeconds * 1000000) return false;
    return true;
}

// ---- the service --------------------------------------------------------------

namespace {
// Where alerts go when there is no desktop service: nowhere but the inbox.
class InboxOnlyGateway final : public NotificationGateway {
public:
    void initialize(TapHandler) override {}
    void show(const LocalNotification&) override {}
    void close(int) override {}
    bool requestPermission() override { return true; }
    bool isAvailable() const override { return false; }
};
}  // namespace

NotificationService::NotificationService(UiLedger repository, DiagnosticEventLog* eventLog, QObject* parent)
    : NotificationService(repository, eventLog, nullptr, parent) {}

NotificationService::NotificationService(UiLedger repository, DiagnosticEventLog* eventLog,
                                         std::unique_ptr<NotificationGateway> gateway, QObject* parent)
    : QObject(parent),
      repository_(repository),
      eventLog_(eventLog),
      gateway_(gateway ? std::move(gateway) : std::make_unique<InboxOnlyGateway>()),
      inbox_(repository) {}

// ---- one cycle: the plan, the reads, the passes --------------------------------

// What the passes of one cycle decide before anything of the ledger is read:
// the time, the switches and the spending periods. Made on the UI thread.
struct NotificationService::CyclePlan {
    UtcTime now = UtcTime::fromSeconds(0);
    bool debt = false;
    bool recurring = false;
    bool budget = false;
    bool balance = false;
    bool spending = false;
    // The debt category alone, which gates the debt-increased alerts.
    bool debtCategory = false;
    int firstWeekday = 1;
    std::vector<SpendingRange> spendingRanges;
};

// What the passes read of the ledger, all in one go. The passes write only
// settings, so one read serves the whole cycle.
struct NotificationService::CycleReads {
    QHash<QString, QString> personNames;
    QHash<QString, QString> reminderLeads;
    QList<LoanBalance> loans;
    QList<RecurringTemplate> templates;
    QList<BudgetStatus> budgets;
    QList<WalletBalance> wallets;
    QList<OwnerBalance> owners;
    DashboardTotals totals;
    QString balanceSnapshot;
    std::map<SpendingRange, qint64> personalSpending;

    qint64 spent(UtcTime from, UtcTime until) const { return personalSpending.at(spendingRange(from, until)); }
};

NotificationService::~NotificationService() { awaitRead(); }

void NotificationService::awaitRead() {
    if (!awaitRead_) return;
    const std::function<void()> wait = std::move(awaitRead_);
    awaitRead_ = nullptr;
    try {
        wait();
    } catch (...) {
        // The failure of a read whose cycle is dropped with the service.
    }
}

void NotificationService::start() {
    inbox_.load();
    if (!inboxListenerAttached_) {
        connect(&inbox_, &NotificationInbox::changed, this, &NotificationService::changed);
        connect(&inbox_, &NotificationInbox::writeFailed, this,
                [this] { recordDiagnosticEvent(eventLog_, DiagnosticEventCode::notificationFailed); });
        inboxListenerAttached_ = true;
    }
    gateway_->initialize([this](const QString& payload) { onTap(payload); });
    initialized_ = true;
}

void NotificationService::initialize() {
    if (initialized_ || disposed_) return;
    start();
    refreshDebtReminders();
}

void NotificationService::initializeInBackground() {
    if (initialized_ || disposed_) return;
    // Chosen before the start, so that a retry after a failed start (switching
    // notifications on) keeps the reads off the UI thread too.
    backgroundRefresh_ = true;
    start();
    refreshInBackground();
}

void NotificationService::onTap(const QString& payload) {
    try {
        inbox_.markTappedPayload(payload);
    } catch (const std::exception&) {
        recordDiagnosticEvent(eventLog_, DiagnosticEventCode::notificationFailed);
    }
    if (notification_payload::isRoutable(payload)) setTappedPayload(payload);
}

void NotificationService::setTappedPayload(std::optional<QString> payload) {
    tappedPayload_ = std::move(payload);
    emit tappedPayloadChanged();
}

void NotificationService::refreshDebtReminders() {
    if (!initialized_ || disposed_) return;
    if (refreshRunning_) {
        rerunRequested_ = true;
        return;
    }
    refreshRunning_ = true;
    try {
        do {
            rerunRequested_ = false;
            runCycle();
        } while (rerunRequested_);
    } catch (...) {
        refreshRunning_ = false;
        throw;
    }
    refreshRunning_ = false;
}

void NotificationService::runCycle() {
    ++cyclesStarted_;
    const CyclePlan plan = planCycle();
    applyCycle(plan, readCycle(*repository_, plan));
}

void NotificationService::refreshInBackground() {
    if (!initialized_ || disposed_) return;
    if (refreshRunning_) {
        rerunRequested_ = true;
        return;
    }
    refreshRunning_ = true;
    startBackgroundCycle();
}

void NotificationService::requestRefresh(QObject* context, RefreshDone done) {
    // A disposed service refreshes nothing, as one not yet started.
    if (disposed_) {
        if (done) done(true);
        return;
    }
    if (!backgroundRefresh_) {
        const QPointer<QObject> guard(context);
        refreshDebtReminders();
        if (done && (!context || guard)) done(true);
        return;
    }
    // The next cycle to begin reads after this call: the one this request
    // starts, or the one more that it asks of the refresh under way.
    if (done) waiters_.push_back({cyclesStarted_ + 1, context != nullptr, context, std::move(done)});
    refreshInBackground();
    // Nothing under way: an uninitialized service has nothing to refresh.
    if (!refreshRunning_) tellWaiters(std::nullopt, true);
}

void NotificationService::tellWaiters(std::optional<std::uint64_t> cycle, bool refreshed) {
    // Taken out first: a caller told may ask for the next refresh at once.
    std::vector<RefreshWaiter> ready;
    for (auto waiter = waiters_.begin(); waiter != waiters_.end();) {
        if (!cycle || waiter->cycle <= *cycle) {
            ready.push_back(std::move(*waiter));
            waiter = waiters_.erase(waiter);
        } else {
            ++waiter;
        }
    }
    for (RefreshWaiter& waiter : ready) {
        if (!waiter.hasContext || waiter.context) waiter.done(refreshed);
    }
}

void NotificationService::startBackgroundCycle() {
    rerunRequested_ = false;
    const std::uint64_t cycle = ++cyclesStarted_;
    std::optional<CyclePlan> plan;
    try {
        plan = planCycle();
    } catch (...) {
        endBackgroundRefresh(true);
        return;
    }
    const FinanceRepository::SnapshotSource source = repository_->snapshotSource();
    QFuture<CycleReads> read = runOnWorker([source, plan = *plan] {
        // The repository's reads that depend on the time see the plan's.
        const FixedClock clock(plan.now);
        const FinanceRepository::ReadSnapshot snapshot = source.open(clock);
        return readCycle(snapshot.ledger(), plan);
    });
    awaitRead_ = [read]() mutable { read.waitForFinished(); };
    ui::whenDone(this, read, [this, plan = *plan, cycle](QFuture<CycleReads> done) {
        awaitRead_ = nullptr;
        if (disposed_) return;
        try {
            applyCycle(plan, done.result());
        } catch (...) {
            endBackgroundRefresh(true);
            return;
        }
        // Those who asked before this cycle's read hear now, not after the
        // cycles that later requests add.
        tellWaiters(cycle, true);
        // A request while this cycle ran: the ledger may have changed since its read.
        if (rerunRequested_) {
            startBackgroundCycle();
            return;
        }
        endBackgroundRefresh(false);
    });
}

void NotificationService::endBackgroundRefresh(bool failed) {
    refreshRunning_ = false;
    if (failed) recordDiagnosticEvent(eventLog_, DiagnosticEventCode::notificationFailed);
    // A failed cycle ends the refresh: no later cycle covers those still waiting.
    tellWaiters(std::nullopt, !failed);
    emit refreshFinished();
}

NotificationService::CyclePlan NotificationService::planCycle() const {
    CyclePlan plan;
    plan.now = now();
    const bool master = masterEnabled(repository_->setting(notification_keys::enabled));
    const auto category = [this](const QString& key) { return categoryEnabled(repository_->setting(key)); };
    plan.debtCategory = category(notification_keys::debt);
    plan.debt = master && plan.debtCategory;
    plan.recurring = master && category(notification_keys::recurring);
    plan.budget = master && category(notification_keys::budget);
    plan.balance = master && category(notification_keys::balance);
    plan.spending = master && category(notification_keys::spending);
    if (plan.spending) {
        plan.firstWeekday = firstDayOfWeekFrom(repository_->setting(settings_keys::firstDayWeek));
        // Per period: the three before the finished one, the finished one and
        // the running one (the daily cap's day is the running day).
        for (const SpendingPeriod period : {SpendingPeriod::day, SpendingPeriod::week, SpendingPeriod::month}) {
            UtcTime from = spendingPeriodStart(period, plan.now, plan.firstWeekday);
            for (int back = 0; back < 4; ++back) from = previousSpendingPeriod(period, from);
            for (int k = 0; k < 5; ++k) {
                const UtcTime until = nextSpendingPeriod(period, from);
                plan.spendingRanges.push_back(spendingRange(from, until));
                from = until;
            }
        }
    }
    return plan;
}

NotificationService::CycleReads NotificationService::readCycle(const FinanceRepository& ledger, const CyclePlan& plan) {
    CycleReads reads;
    if (plan.debt) {
        for (const Owner& owner : ledger.owners()) reads.personNames[owner.id] = owner.name;
        reads.reminderLeads = ledger.settingsWithPrefix(notification_keys::loanReminder(QString()));
    }
    reads.loans = ledger.loanBalances();
    if (plan.recurring) reads.templates = ledger.recurringTemplates();
    if (plan.budget) reads.budgets = ledger.budgets();
    reads.wallets = ledger.walletBalances();
    reads.owners = ledger.ownerBalances();
    reads.totals = ledger.dashboard(plan.now);

    SnapshotText snapshot;
    for (const WalletBalance& wallet : reads.wallets) snapshot.add("wallet:", wallet.wallet.id, wallet.balance);
    for (const OwnerBalance& owner : reads.owners) {
        if (owner.owner.kind == OwnerKind::person) snapshot.add("person:", owner.owner.id, owner.balance);
    }
    for (const LoanBalance& loan : reads.loans) snapshot.add("loan:", loan.id, loan.outstanding);
    snapshot.add("personal_available", QString(), reads.totals.personal);
    reads.balanceSnapshot = snapshot.finish();

    for (const SpendingRange& range : plan.spendingRanges) {
        FinanceRepository::EntryFilter filter;
        filter.kind = EntryKind::expense;
        filter.personalOnly = true;
        filter.from = UtcTime::fromMicros(range.first);
        filter.until = UtcTime::fromMicros(range.second);
        reads.personalSpending[range] = std::max<qint64>(ledger.entryAmountTotal(filter), 0);
    }
    return reads;
}

void NotificationService::applyCycle(const CyclePlan& plan, const CycleReads& reads) {
    refreshDebtRemindersOnce(plan, reads);
    refreshRecurringReminders(plan, reads);
    refreshBudgetAlerts(plan, reads);
    refreshBalanceAlerts(plan, reads);
    refreshSpendingAlerts(plan, reads);
}

bool NotificationService::enableNotifications(QObject* context, RefreshDone done) {
    if (!initialized_) {
        if (backgroundRefresh_) {
            initializeInBackground();
        } else {
            initialize();
        }
    }
    if (!gateway_->requestPermission()) return false;
    follow(repository_.setSettingAsync(notification_keys::enabled, QStringLiteral("true")));
    requestRefresh(context, std::move(done));
    return true;
}

void NotificationService::setEnabled(QObject* context, RefreshDone done) {
    follow(repository_.setSettingAsync(notification_keys::enabled, QStringLiteral("false")));
    requestRefresh(context, std::move(done));
}

void NotificationService::dispose() {
    awaitRead();
    // Nothing more is refreshed: the callers still waiting are not told.
    waiters_.clear();
    if (midnightTimer_) midnightTimer_->stop();
    midnightTimer_.reset();
    midnightDue_.reset();
    tappedPayload_.reset();
    if (inboxListenerAttached_) {
        disconnect(&inbox_, &NotificationInbox::changed, this, &NotificationService::changed);
        disconnect(&inbox_, &NotificationInbox::writeFailed, this, nullptr);
        inboxListenerAttached_ = false;
    }
    disposed_ = true;
    initialized_ = false;
}

void NotificationService::show(const LocalNotification& notification) {
    gateway_->show(notification);
    inbox_.recordShown(notification);
}

void NotificationService::mark(const QString& key, const QString& value) {
    follow(repository_.setSettingQuietlyAsync(key, value));
}

void NotificationService::follow(QFuture<void> written) {
    if (written.isFinished()) {
        written.waitForFinished();
        return;
    }
    ui::whenDone(this, std::move(written), [this](QFuture<void> done) {
        try {
            done.waitForFinished();
        } catch (...) {
            recordDiagnosticEvent(eventLog_, DiagnosticEventCode::notificationFailed);
        }
    });
}

void NotificationService::showBalanceAlert(const LocalNotification& notification) {
    try {
        show(notification);
        recordDiagnosticEvent(eventLog_, DiagnosticEventCode::notificationScheduled);
    } catch (const std::exception&) {
        recordDiagnosticEvent(eventLog_, DiagnosticEventCode::notificationFailed);
    }
}

std::unique_ptr<AppLocalizations> NotificationService::texts() const {
    const bool arabic = repository_->setting(settings_keys::language) == QStringLiteral("ar");
    return lookupAppLocalizations(arabic ? QStringLiteral("ar") : QStringLiteral("en"));
}

QString NotificationService::currency() const { return currencyFrom(repository_->setting(settings_keys::currency)); }

UtcTime NotificationService::now() const { return repository_->clock().now(); }

// ---- loan and recurring reminders --------------------------------------------

void NotificationService::refreshDebtRemindersOnce(const CyclePlan& plan, const CycleReads& reads) {
    const UtcTime current = plan.now;
    if (!plan.debt) {
        inbox_.syncUpcoming(QStringLiteral("loan:"), {}, current);
        return;
    }
    const auto language = texts();
    const QString code = currency();
    const QHash<QString, QString>& names = reads.personNames;
    const UtcTime earliest = LocalCalendar::fromLocal(LocalDateTime{});
    const QHash<QString, QString>& leads = reads.reminderLeads;
    std::vector<std::pair<LocalNotification, QString>> planned;
    for (const LoanBalance& balance : reads.loans) {
        const auto lead = leads.find(balance.id);
        if (lead == leads.end()) continue;  // no reminder asked for
        const auto name = names.find(balance.personId);
        const QString personName = name != names.end() ? *name : language->notifyPersonFallback();
        LoanRecord loan;
        loan.id = balance.id;
        loan.personId = balance.personId;
        loan.title = balance.title;
        loan.direction = balance.direction;
        loan.outstanding = balance.outstanding;
        if (balance.dueAtText) {
            // A due time that does not read (a row from an older build, or
            // another program) leaves the loan out, as the loan lists do.
            loan.dueAt = UtcTime::tryParse(*balance.dueAtText);
            if (!loan.dueAt) continue;
        }
        auto reminder = planDebtReminder(code, *language, loan, earliest, personName, *lead);
        if (reminder) planned.emplace_back(std::move(*reminder), loan.id);
    }
    std::stable_sort(planned.begin(), planned.end(),
                     [](const auto& a, const auto& b) { return a.first.at < b.first.at; });
    std::vector<LocalNotification> upcoming;
    for (const auto& entry : planned) upcoming.push_back(entry.first);
    inbox_.syncUpcoming(QStringLiteral("loan:"), upcoming, current);
    for (const auto& [reminder, loanId] : planned) {
        if (!isDue(reminder.at, current)) continue;
        const QString key = notification_keys::shown(reminder.id, reminder.at.millis());
        if (repository_->setting(key) == QStringLiteral("true")) continue;
        try {
            show(reminder);
            mark(key, QStringLiteral("true"));
            recordDiagnosticEvent(eventLog_, DiagnosticEventCode::notificationScheduled, loanId);
        } catch (const std::exception&) {
            recordDiagnosticEvent(eventLog_, DiagnosticEventCode::notificationFailed);
        }
    }
}

void NotificationService::refreshRecurringReminders(const CyclePlan& plan, const CycleReads& reads) {
    const UtcTime current = plan.now;
    if (!plan.recurring) {
        inbox_.syncUpcoming(QStringLiteral("recurring:"), {}, current);
        return;
    }
    const auto language = texts();
    std::vector<std::pair<LocalNotification, QString>> planned;
    for (const RecurringTemplate& item : reads.templates) {
        if (!item.active) continue;
        const QDate dueDay = LocalCalendar::dateOf(item.nextDue);
        const QString payload = notification_payload::recurring(item.id, item.nextDue.millis());
        // Both at 09:00 local: the day before and the day itself.
        planned.emplace_back(
            LocalNotification{recurringTomorrowNotificationId(item.id),
                              LocalCalendar::at(dueDay.addDays(-1), reminderHour, 0),
                              language->notifyRecurringTomorrowTitle(),
                              language->notifyRecurringTomorrowBody(DisplayText::name(item.name)), payload},
            item.id);
        planned.emplace_back(
            LocalNotification{recurringDueNotificationId(item.id), LocalCalendar::at(dueDay, reminderHour, 0),
                              language->notifyRecurringDueTitle(),
                              language->notifyRecurringDueBody(DisplayText::name(item.name)), payload},
            item.id);
    }
    std::stable_sort(planned.begin(), planned.end(),
                     [](const auto& a, const auto& b) { return a.first.at < b.first.at; });
    std::vector<LocalNotification> upcoming;
    for (const auto& entry : planned) {
        if (entry.first.at > current && upcoming.size() < static_cast<std::size_t>(recurringUpcomingLimit)) {
            upcoming.push_back(entry.first);
        }
    }
    inbox_.syncUpcoming(QStringLiteral("recurring:"), upcoming, current);
    for (const auto& [reminder, templateId] : planned) {
        if (!isDue(reminder.at, current)) continue;
        const QString key = notification_keys::recurringShown(reminder.id, reminder.at.millis());
        if (repository_->setting(key) == QStringLiteral("true")) continue;
        try {
            show(reminder);
            mark(key, QStringLiteral("true"));
            recordDiagnosticEvent(eventLog_, DiagnosticEventCode::notificationScheduled, templateId);
        } catch (const std::exception&) {
            recordDiagnosticEvent(eventLog_, DiagnosticEventCode::notificationFailed);
        }
    }
}

// ---- budget and balance alerts ------------------------------------------------

void NotificationService::refreshBudgetAlerts(const CyclePlan& plan, const CycleReads& reads) {
    if (!plan.budget) return;
    const auto language = texts();
    const UtcTime current = plan.now;
    for (const BudgetStatus& budget : reads.budgets) {
        if (!budget.active || current < budget.start || !(current < budget.end) || budget.amount < 1) continue;
        int percentage = 0;
        if (budget.spent >= budget.amount) {
            percentage = 100;
        } else if (budget.spent * 100 >= budget.amount * 80) {
            percentage = 80;
        } else {
            continue;
        }
        const QString key = notification_keys::budgetShown(budget.id, budget.start.millis(), percentage);
        if (repository_->setting(key) == QStringLiteral("true")) continue;
        const LocalNotification alert{
            budgetNotificationId(budget.id, percentage), current, language->notifyBudgetTitle(),
            language->notifyBudgetBody(
                DisplayText::name(builtInCategoryName(*language, budget.categorySystemKey, budget.categoryName)),
                DisplayText::count(percentage)),
            notification_payload::budget(budget.id)};
        try {
            show(alert);
            mark(key, QStringLiteral("true"));
            recordDiagnosticEvent(eventLog_, DiagnosticEventCode::notificationScheduled, budget.id);
        } catch (const std::exception&) {
            recordDiagnosticEvent(eventLog_, DiagnosticEventCode::notificationFailed);
        }
    }
}

void NotificationService::refreshBalanceAlerts(const CyclePlan& plan, const CycleReads& reads) {
    const QList<WalletBalance>& wallets = reads.wallets;
    const QList<OwnerBalance>& owners = reads.owners;
    const QList<LoanBalance>& loans = reads.loans;
    const DashboardTotals& totals = reads.totals;
    const QString& text = reads.balanceSnapshot;

    const std::optional<QString> stored = repository_->setting(notification_keys::balanceSnapshot);
    if (stored == text) return;
    const std::unordered_map<std::string, qint64> previous =
        stored ? snapshotFigures(toStd(*stored)) : std::unordered_map<std::string, qint64>{};
    mark(notification_keys::balanceSnapshot, text);

    if (!plan.balance) return;
    const auto language = texts();
    const QString code = currency();
    const auto before = [&](const QString& key) -> std::optional<qint64> {
        const auto found = previous.find(toStd(key));
        if (found == previous.end()) return std::nullopt;
        return found->second;
    };

    const std::optional<std::int64_t> minimumSetting =
        parseStoredInteger(repository_->setting(notification_keys::personalMinimum).value_or(QString()));
    if (minimumSetting && *minimumSetting > 0) {
        const qint64 minimum = *minimumSetting;
        const auto was = before(QStringLiteral("personal_available"));
        if (was && *was > minimum && totals.personal <= minimum) {
            showBalanceAlert({personalMinimumNotificationId, now(), language->notifyPersonalMinimumTitle(),
                              language->notifyPersonalMinimumBody(DisplayText::amount(totals.personal, code),
                                                                  DisplayText::amount(minimum, code)),
                              notification_payload::home});
        }
    }
    for (const WalletBalance& wallet : wallets) {
        const auto was = before(QStringLiteral("wallet:") + wallet.wallet.id);
        if (was && *was >= 1 && wallet.balance <= 0) {
            showBalanceAlert(
                {walletDepletedNotificationId(wallet.wallet.id), now(), language->notifyWalletDepletedTitle(),
                 language->notifyWalletDepletedBody(
                     DisplayText::name(builtInWalletName(*language, wallet.wallet.systemKey, wallet.wallet.name))),
                 notification_payload::wallet(wallet.wallet.id)});
        }
    }
    for (const OwnerBalance& owner : owners) {
        if (owner.owner.kind != OwnerKind::person) continue;
        const auto was = before(QStringLiteral("person:") + owner.owner.id);
        if (was && *was != 0 && owner.balance == 0) {
            showBalanceAlert({personSettledNotificationId(owner.owner.id), now(), language->notifyPersonSettledTitle(),
                              language->notifyPersonSettledBody(DisplayText::name(owner.owner.name)),
                              notification_payload::person(owner.owner.id)});
        }
    }
    const bool debtAlerts = plan.debtCategory;
    for (const LoanBalance& loan : loans) {
        const QString label = loan.title.isEmpty() ? language->notifyLoansFallback() : loan.title;
        const auto was = before(QStringLiteral("loan:") + loan.id);
        // A loan missing from the earlier snapshot is new: all of it is an increase.
        if (stored && was.value_or(0) < loan.outstanding && debtAlerts) {
            showBalanceAlert({debtIncreasedNotificationId(loan.id), now(), language->notifyDebtIncreasedTitle(),
                              language->notifyDebtIncreasedBody(DisplayText::name(label),
                                                                DisplayText::amount(loan.outstanding, code)),
                              notification_payload::loan(loan.id)});
        }
        if (was && *was >= 1 && loan.outstanding == 0) {
            showBalanceAlert({loanRepaidNotificationId(loan.id), now(), language->notifyLoanRepaidTitle(),
                              language->notifyLoanRepaidBody(DisplayText::name(label)),
                              notification_payload::loan(loan.id)});
        }
    }
}

// ---- spending reviews and the daily cap ------------------------------------------

UtcTime NotificationService::spendingPeriodStart(SpendingPeriod period, UtcTime at, int firstWeekday) {
    const QDate day = LocalCalendar::dateOf(at);
    switch (period) {
        case SpendingPeriod::day: return LocalCalendar::startOfDay(day);
        case SpendingPeriod::week: {
            // Calendar days back, never k × 24 h: a clock change inside the week
            // would otherwise land an hour off midnight.
            const int back = ((day.dayOfWeek() + 7 - firstWeekday) % 7 + 7) % 7;
            return LocalCalendar::startOfDay(day.addDays(-back));
        }
        case SpendingPeriod::month: return LocalCalendar::startOfDay(QDate(day.year(), day.month(), 1));
    }
    return LocalCalendar::startOfDay(day);
}

UtcTime NotificationService::nextSpendingPeriod(SpendingPeriod period, UtcTime start) {
    const QDate day = LocalCalendar::dateOf(start);
    switch (period) {
        case SpendingPeriod::day: return LocalCalendar::startOfDay(day.addDays(1));
        case SpendingPeriod::week: return LocalCalendar::startOfDay(day.addDays(7));
        case SpendingPeriod::month: return LocalCalendar::startOfDay(QDate(day.year(), day.month(), 1).addMonths(1));
    }
    return start;
}

UtcTime NotificationService::previousSpendingPeriod(SpendingPeriod period, UtcTime start) {
    const QDate day = LocalCalendar::dateOf(start);
    switch (period) {
        case SpendingPeriod::day: return LocalCalendar::startOfDay(day.addDays(-1));
        case SpendingPeriod::week: return LocalCalendar::startOfDay(day.addDays(-7));
        case SpendingPeriod::month: return LocalCalendar::startOfDay(QDate(day.year(), day.month(), 1).addMonths(-1));
    }
    return start;
}

std::optional<LocalNotification> NotificationService::spendingReview(SpendingPeriod period, UtcTime start, UtcTime at,
                                                                     const CycleReads& reads,
                                                                     const AppLocalizations& texts,
                                                                     const QString& currencyCode) const {
    const UtcTime p1 = previousSpendingPeriod(period, start);
    const UtcTime p2 = previousSpendingPeriod(period, p1);
    const UtcTime p3 = previousSpendingPeriod(period, p2);
    const std::vector<qint64> previous{reads.spent(p1, start), reads.spent(p2, p1), reads.spent(p3, p2)};
    if (previous[0] == 0 && previous[1] == 0 && previous[2] == 0) return std::nullopt;
    const qint64 current = reads.spent(start, nextSpendingPeriod(period, start));
    const SpendingRating rating = rateSpending(current, previous);
    const QString periodWord = period == SpendingPeriod::day    ? texts.notifyPeriodDaily()
                               : period == SpendingPeriod::week ? texts.notifyPeriodWeekly()
                                                                : texts.notifyPeriodMonthly();
    const QString ratingWord = rating == SpendingRating::excellent  ? texts.notifyRatingExcellent()
                               : rating == SpendingRating::moderate ? texts.notifyRatingModerate()
                                                                    : texts.notifyRatingHigh();
    const qint64 average = (previous[0] + previous[1] + previous[2]) / 3;
    return LocalNotification{spendingReviewNotificationId(period), at,
                             texts.notifySpendingReviewTitle(periodWord, ratingWord),
                             texts.notifySpendingReviewBody(DisplayText::amount(current, currencyCode),
                                                            DisplayText::amount(average, currencyCode)),
                             notification_payload::spending(period)};
}

void NotificationService::armMidnightTimer(UtcTime current) {
    if (!midnightTimer_) {
        midnightTimer_ = std::make_unique<ui::UiTimer>();
        connect(midnightTimer_.get(), &ui::UiTimer::timeout, this, [this] {
            midnightDue_.reset();
            if (backgroundRefresh_) {
                refreshInBackground();
                return;
            }
            try {
                refreshDebtReminders();
            } catch (const std::exception&) {
                recordDiagnosticEvent(eventLog_, DiagnosticEventCode::notificationFailed);
            }
        });
    }
    midnightTimer_->stop();
    // 00:01 local of the next calendar day, found on the calendar so that a
    // day of 23 or 25 hours still fires at the right wall time.
    const UtcTime due = LocalCalendar::at(LocalCalendar::dateOf(current).addDays(1), 0, 1);
    midnightDue_ = due;
    const std::int64_t millis = std::max<std::int64_t>(due.millis() - current.millis(), 0);
    midnightTimer_->setInterval(std::chrono::milliseconds(millis));
    midnightTimer_->start();
}

void NotificationService::refreshSpendingAlerts(const CyclePlan& plan, const CycleReads& reads) {
    // The periods are the plan's; the timer counts from the time it is armed.
    const UtcTime current = plan.now;
    armMidnightTimer(now());
    if (!plan.spending) {
        inbox_.syncUpcoming(QStringLiteral("spending:"), {}, current);
        return;
    }
    const auto language = texts();
    const QString code = currency();
    const int firstWeekday = plan.firstWeekday;

    const std::optional<std::int64_t> cap =
        parseStoredInteger(repository_->setting(notification_keys::dailySpendingCap).value_or(QString()));
    if (cap && *cap > 0) {
        const UtcTime today = spendingPeriodStart(SpendingPeriod::day, current, firstWeekday);
        const qint64 spent = reads.spent(today, nextSpendingPeriod(SpendingPeriod::day, today));
        const QString key = dayKey(LocalCalendar::dateOf(today));
        if (spent >= *cap && repository_->setting(notification_keys::spendingCapLast) != key) {
            showBalanceAlert(
                {dailyCapNotificationId, current, language->notifyDailyCapTitle(),
                 language->notifyDailyCapBody(DisplayText::amount(spent, code), DisplayText::amount(*cap, code)),
                 notification_payload::spending(SpendingPeriod::day)});
            mark(notification_keys::spendingCapLast, key);
        }
    }

    std::vector<LocalNotification> upcoming;
    for (const SpendingPeriod period : {SpendingPeriod::day, SpendingPeriod::week, SpendingPeriod::month}) {
        const UtcTime start = spendingPeriodStart(period, current, firstWeekday);
        const UtcTime next = nextSpendingPeriod(period, start);
        const UtcTime previous = previousSpendingPeriod(period, start);
        const QString key = notification_keys::spendingReview(spendingPeriodName(period));
        const QString previousText = localIsoText(previous);
        if (repository_->setting(key) != previousText) {
            if (auto review = spendingReview(period, previous, start.addSeconds(-60), reads, *language, code)) {
                showBalanceAlert(*review);
                mark(key, previousText);
            }
        }
        if (auto running = spendingReview(period, start, next.addSeconds(-60), reads, *language, code)) {
            if (current < running->at) upcoming.push_back(std::move(*running));
        }
    }
    inbox_.syncUpcoming(QStringLiteral("spending:"), upcoming, current);
}

// ---- sync alerts ------------------------------------------------------------

void NotificationService::refreshSyncAlerts(SyncController* syncController) {
    if (!syncController) return;
    runSyncAlerts([this, syncController] {
        SyncAlertState state;
        // The controller's sync service reads them, started or not.
        if (const SyncService* sync = syncController->service()) {
            state.unresolvedConflicts = sync->engine().unresolvedConflictCount();
            state.newestConflictId = sync->engine().newestOpenConflictId();
        }
        state.consecutiveAutoFailures = syncController->consecutiveAutoFailures();
        state.lastError = syncController->lastError();
        return state;
    });
}

void NotificationService::refreshSyncAlertsFrom(const SyncAlertState& state) {
    runSyncAlerts([&state] { return state; });
}

void NotificationService::runSyncAlerts(const std::function<SyncAlertState()>& readState) {
    if (!initialized_ || disposed_ || syncAlertsRunning_) return;
    // Set before the first read and cleared on every return, so a call that
    // overlaps this one is dropped instead of raising the same alert again.
    syncAlertsRunning_ = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{syncAlertsRunning_};
    if (!masterEnabled(repository_->setting(notification_keys::enabled))) return;
    const SyncAlertState state = readState();

    const auto language = texts();
    if (categoryEnabled(repository_->setting(notification_keys::syncConflicts)) && state.unresolvedConflicts > 0) {
        const std::optional<QString>& newest = state.newestConflictId;
        if (newest && repository_->setting(notification_keys::conflictLast) != newest) {
            try {
                show({syncConflictsNotificationId, now(), language->notifySyncConflictsTitle(),
                      language->notifySyncConflictsBody(DisplayText::count(state.unresolvedConflicts)),
                      notification_payload::conflicts});
                mark(notification_keys::conflictLast, *newest);
                recordDiagnosticEvent(eventLog_, DiagnosticEventCode::notificationScheduled);
            } catch (const std::exception&) {
                recordDiagnosticEvent(eventLog_, DiagnosticEventCode::notificationFailed);
            }
        }
    }
    if (categoryEnabled(repository_->setting(notification_keys::syncErrors)) && state.consecutiveAutoFailures > 2 &&
        state.lastError) {
        const std::optional<QString> lastText = repository_->setting(notification_keys::syncErrorLast);
        const std::optional<UtcTime> last = lastText ? UtcTime::tryParse(*lastText) : std::nullopt;
        const UtcTime current = now();
        if (shouldNotifySyncFailure(state.consecutiveAutoFailures, current, last)) {
            try {
                show({syncFailuresNotificationId, current, language->notifySyncFailuresTitle(),
                      language->notifySyncFailuresBody(), notification_payload::sync});
                mark(notification_keys::syncErrorLast, current.toIsoText());
                recordDiagnosticEvent(eventLog_, DiagnosticEventCode::notificationScheduled);
            } catch (const std::exception&) {
                recordDiagnosticEvent(eventLog_, DiagnosticEventCode::notificationFailed);
            }
        }
    }
}

}  // namespace fenmor
