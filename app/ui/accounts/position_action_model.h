#pragma once
// The one action behind "Settle balance" on an owner's page: when only loans
// are open it is a repayment through the entry sheet; otherwise a dialog that
// allocates the user's own money to the owner in a wallet, releases such an
// allocation, or settles a person's custody balance. The rules live here,
// tested without a window; the dialog only renders them.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

#include "l10n/app_localizations.h"
#include "records/balance_records.h"
#include "records/enums.h"
#include "records/ledger_records.h"

namespace fenmor {

class FinanceRepository;

// The entry sheet a repayment opens with.
struct RepaymentRoad {
    EntryKind kind = EntryKind::expense;
    FinancialRole role = FinancialRole::borrowRepayment;
    bool operator==(const RepaymentRoad&) const = default;
};

// The repayment when the owner's position holds no custody and some loan is
// open (a borrowed amount first); none for the dialog, which also serves an
// owner without a position and one with nothing open at all.
std::optional<RepaymentRoad> repaymentRoad(const std::optional<OwnerFinancialPosition>& position);

// The active wallets of the list, in its order; none while it loads.
QList<Wallet> activeWallets(const QList<WalletBalance>* wallets);

// One write the dialog asks for.
struct PositionCall {
    enum class Kind { settle, allocate, release };
    Kind kind = Kind::allocate;
    QString walletId;
    QString ownerId;
    qint64 amount = 0;
    bool operator==(const PositionCall&) const = default;
};
// Runs the call on the repository: settle, or moveAllocation with the
// release flag set only for a release.
void runPositionCall(FinanceRepository& repository, const PositionCall& call);

class PositionDialogModel {
public:
    static inline const QString kAllocate = QStringLiteral("allocate");
    static inline const QString kRelease = QStringLiteral("release");
    static inline const QString kSettle = QStringLiteral("settle");

    // `owner` is the balance the calling page showed; `wallets` the active
    // wallets, of which there is at least one.
    PositionDialogModel(OwnerBalance owner, QList<Wallet> wallets);

    const OwnerBalance& owner() const { return owner_; }
    const QList<Wallet>& wallets() const { return wallets_; }

    // "allocate", "release", and "settle" for a person whose balance is not 0.
    QStringList actionCodes() const;
    static QString actionLabel(const AppLocalizations& texts, const QString& code);
    // "Balance: " and the balance in the first wallet's currency.
    QString balanceLine(const AppLocalizations& texts) const;

    const QString& action() const { return action_; }
    const QString& walletId() const { return walletId_; }
    const QString& amountText() const { return amountText_; }
    // Choosing another action keeps the typed amount.
    void setAction(const QString& code);
    void setWalletId(const QString& id) { walletId_ = id; }
    void setAmountText(const QString& text) { amountText_ = text; }

    // What "Save" gives: the call to make, or the message under the field.
    std::variant<PositionCall, QString> save(const AppLocalizations& texts) const;

private:
    OwnerBalance owner_;
    QList<Wallet> wallets_;
    QString action_;
    QString walletId_;
    QString amountText_;
};

}  // namespace fenmor
