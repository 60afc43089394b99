#include "frame_services/notifications/notification_balance_pass.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/display_text.h"
#include "core/json.h"
#include "frame_services/notifications/notification_vocabulary.h"
#include "l10n/app_localizations.h"
#include "l10n/built_in_names.h"

namespace fenmor {

namespace {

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
BalanceSnapshotFigures snapshotFigures(const std::string& text) {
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

}  // namespace

BalanceSnapshotFigures NotificationBalancePass::figuresOf(const QString& stored) {
    return snapshotFigures(toStd(stored));
}

QString NotificationBalancePass::snapshotText(const NotificationCycleReads& reads) {
    SnapshotText snapshot;
    for (const WalletBalance& wallet : reads.wallets) snapshot.add("wallet:", wallet.wallet.id, wallet.balance);
    for (const OwnerBalance& owner : reads.owners) {
        if (owner.owner.kind == OwnerKind::person) snapshot.add("person:", owner.owner.id, owner.balance);
    }
    for (const LoanBalance& loan : reads.loans) snapshot.add("loan:", loan.id, loan.outstanding);
    snapshot.add("personal_available", QString(), reads.totals.personal);
    return snapshot.finish();
}

void NotificationBalancePass::run(const NotificationCyclePlan& plan, const NotificationCycleReads& reads) {
    const QList<WalletBalance>& wallets = reads.wallets;
    const QList<OwnerBalance>& owners = reads.owners;
    const QList<LoanBalance>& loans = reads.loans;
    const DashboardTotals& totals = reads.totals;
    const QString& text = reads.balanceSnapshot;

    const std::optional<QString> stored = context_.setting(notification_keys::balanceSnapshot);
    if (stored == text) return;
    // The read parsed the snapshot it found; another one stored since (the
    // last cycle's, still being written when this read ran) is parsed here.
    BalanceSnapshotFigures storedSinceTheRead;
    if (stored && stored != reads.storedBalanceSnapshot) storedSinceTheRead = figuresOf(*stored);
    const BalanceSnapshotFigures& previous =
        stored == reads.storedBalanceSnapshot ? reads.storedBalanceFigures : storedSinceTheRead;
    context_.mark(notification_keys::balanceSnapshot, text);

    if (!plan.balance) return;
    const auto language = context_.texts();
    const QString code = context_.currency();
    const auto before = [&](const QString& key) -> std::optional<qint64> {
        const auto found = previous.find(toStd(key));
        if (found == previous.end()) return std::nullopt;
        return found->second;
    };

    const std::optional<std::int64_t> minimumSetting =
        parseStoredInteger(context_.setting(notification_keys::personalMinimum).value_or(QString()));
    if (minimumSetting && *minimumSetting > 0) {
        const qint64 minimum = *minimumSetting;
        const auto was = before(QStringLiteral("personal_available"));
        if (was && *was > minimum && totals.personal <= minimum) {
            context_.showBalanceAlert({personalMinimumNotificationId, context_.now(),
                                       language->notifyPersonalMinimumTitle(),
                                       language->notifyPersonalMinimumBody(DisplayText::amount(totals.personal, code),
                                                                           DisplayText::amount(minimum, code)),
                                       notification_payload::home});
        }
    }
    for (const WalletBalance& wallet : wallets) {
        const auto was = before(QStringLiteral("wallet:") + wallet.wallet.id);
        if (was && *was >= 1 && wallet.balance <= 0) {
            context_.showBalanceAlert(
                {walletDepletedNotificationId(wallet.wallet.id), context_.now(), language->notifyWalletDepletedTitle(),
                 language->notifyWalletDepletedBody(
                     DisplayText::name(builtInWalletName(*language, wallet.wallet.systemKey, wallet.wallet.name))),
                 notification_payload::wallet(wallet.wallet.id)});
        }
    }
    for (const OwnerBalance& owner : owners) {
        if (owner.owner.kind != OwnerKind::person) continue;
        const auto was = before(QStringLiteral("person:") + owner.owner.id);
        if (was && *was != 0 && owner.balance == 0) {
            context_.showBalanceAlert({personSettledNotificationId(owner.owner.id), context_.now(),
                                       language->notifyPersonSettledTitle(),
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
            context_.showBalanceAlert({debtIncreasedNotificationId(loan.id), context_.now(),
                                       language->notifyDebtIncreasedTitle(),
                                       language->notifyDebtIncreasedBody(DisplayText::name(label),
                                                                         DisplayText::amount(loan.outstanding, code)),
                                       notification_payload::loan(loan.id)});
        }
        if (was && *was >= 1 && loan.outstanding == 0) {
            context_.showBalanceAlert(
                {loanRepaidNotificationId(loan.id), context_.now(), language->notifyLoanRepaidTitle(),
                 language->notifyLoanRepaidBody(DisplayText::name(label)), notification_payload::loan(loan.id)});
        }
    }
}

}  // namespace fenmor
