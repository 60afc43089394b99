#pragma once
// Reconciling a wallet: the user types what the wallet really holds, and the
// ledger records an adjustment for the difference.

#include <QString>
#include <functional>
#include <optional>

#include "records/balance_records.h"
#include "ui/app_services.h"

class QLineEdit;
class QWidget;

namespace fenmor {

// The typed actual balance: any amount Money::parse reads, zero and negative
// ones included; none for any other text.
std::optional<qint64> parseActualBalance(const QString& text);

// Asks for the actual balance of `wallet` (prefilled with the current one)
// over the page `context` lies in. With an answer it reconciles the wallet
// through the repository and, while the page is still shown, shows "Saved"
// or the failure in a snack bar. `onDone` runs once the whole operation has
// ended (also after "Cancel").
void showWalletReconcileDialog(QWidget* context, const AppServices& services, const WalletBalance& wallet,
                               std::function<void()> onDone = {});

}  // namespace fenmor
