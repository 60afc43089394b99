#pragma once
// The rules of the wallets page, its wallet page and its editor, kept apart
// from the widgets so they are tested without a window: what a card says,
// what its menu offers and what archiving and the editor store (the order a
// dragged card leaves behind is ui/widgets/drag_order.h).

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

#include "l10n/app_localizations.h"
#include "records/balance_records.h"
#include "records/ledger_records.h"
#include "repositories/finance_repository.h"
#include "ui/widgets/entity_editor_dialog.h"

namespace fenmor {

// The colour and icon of a new wallet.
inline constexpr char kNewWalletColor[] = "0xFF177E71";
inline constexpr char kNewWalletIcon[] = "wallet";

// "EGP · Bank", with " · Archive" after it for an inactive wallet.
QString walletSubtitle(const AppLocalizations& texts, const Wallet& wallet);

// The menu of a card as (code, label): "edit", "reconcile", then "archive"
// labelled "Archive" for an active wallet or "Unarchive" for an inactive one.
QList<std::pair<QString, QString>> walletMenuItems(const AppLocalizations& texts, const Wallet& wallet);

// What the "archive" item stores: the wallet as it is with the active flag
// turned over. The name is the stored one, never the label the card shows,
// so the seeded cash wallet keeps its name and with it its system key.
WalletFields archiveToggled(const Wallet& wallet);

// The editor's starting values: the wallet's own, or a new active cash
// wallet in the default colour and icon.
EntityEditorOptions walletEditorOptions(const std::optional<Wallet>& wallet);
// What a saved editor result stores; the wallet's id when editing.
WalletFields walletFields(const EntityEditorResult& result, const std::optional<Wallet>& wallet);

// The wallet of the same id in the current list, or the one the page was
// opened with when the list does not hold it (not loaded, or gone).
WalletBalance currentWallet(const QList<WalletBalance>* wallets, const WalletBalance& opened);

// The entries a wallet's page lists: from or into the wallet, newest first.
FinanceRepository::EntryListFilter walletEntryFilter(const QString& walletId);

}  // namespace fenmor
