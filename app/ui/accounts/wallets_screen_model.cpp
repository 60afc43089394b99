/*
 * Turns wallet records into what the wallets page shows and stores, through plain functions that
 * keep no state between calls. A wallet goes out as card text, menu items or the editor's starting
 * values, and comes back as WalletFields after an archive toggle or a finished edit.
 */
#include "ui/accounts/wallets_screen_model.h"

#include "ui/widgets/finance_labels.h"

namespace fenmor {

namespace {
const QString kSeparator = QStringLiteral(" · ");
}

QString walletSubtitle(const AppLocalizations& texts, const Wallet& wallet) {
    QString text = wallet.currency + kSeparator + walletTypeLabel(texts, wallet.type);
    if (!wallet.active) text += kSeparator + texts.walletsArchivedMarker();
    return text;
}

QList<std::pair<QString, QString>> walletMenuItems(const AppLocalizations& texts, const Wallet& wallet) {
    return {{QStringLiteral("edit"), texts.walletsEdit()},
            {QStringLiteral("reconcile"), texts.walletsReconcile()},
            {QStringLiteral("archive"), wallet.active ? texts.walletsArchive() : texts.walletsUnarchive()}};
}

// Only the active flag differs from the input; the other values are copied so that the result
// describes the whole wallet. The designated initialisers must keep the order in which
// WalletFields declares its members.
WalletFields archiveToggled(const Wallet& wallet) {
    return {.name = wallet.name,
            .type = wallet.type,
            .color = wallet.color,
            .icon = wallet.icon,
            .notes = wallet.notes,
            .active = !wallet.active,
            .id = wallet.id};
}

EntityEditorOptions walletEditorOptions(const std::optional<Wallet>& wallet) {
    EntityEditorOptions options;
    options.kind = EntityEditorKind::wallet;
    options.active = wallet ? wallet->active : true;
    options.color = wallet ? wallet->color : QString::fromLatin1(kNewWalletColor);
    options.icon = wallet ? wallet->icon : QString::fromLatin1(kNewWalletIcon);
    options.name = wallet ? wallet->name : QString();
    options.notes = wallet ? wallet->notes : QString();
    options.walletType = wallet ? wallet->type : QStringLiteral("cash");
    options.editing = wallet.has_value();
    return options;
}

// `wallet` supplies nothing but the id: every other value is the editor's. Without a wallet the id
// stays empty, which marks the fields as those of a new one.
WalletFields walletFields(const EntityEditorResult& result, const std::optional<Wallet>& wallet) {
    return {.name = result.name,
            .type = result.walletType,
            .color = result.color,
            .icon = result.icon,
            .notes = result.notes,
            .active = result.active,
            .id = wallet ? std::optional<QString>(wallet->id) : std::nullopt};
}

// A null list and a list without the id give the same answer. The result is a copy, so it outlives
// a list that is replaced later.
WalletBalance currentWallet(const QList<WalletBalance>* wallets, const WalletBalance& opened) {
    if (wallets) {
        for (const WalletBalance& wallet : *wallets) {
            if (wallet.wallet.id == opened.wallet.id) return wallet;
        }
    }
    return opened;
}

FinanceRepository::EntryListFilter walletEntryFilter(const QString& walletId) {
    FinanceRepository::EntryListFilter filter;
    filter.entries.walletId = walletId;
    return filter;
}

}  // namespace fenmor
