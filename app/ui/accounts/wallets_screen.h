#pragma once
// The wallets page (ShellPage::wallets in the main frame): every wallet, archived ones
// included, with its balance; a card's tap opens the wallet's own page, a long
// press reconciles it, its menu edits, reconciles, archives or unarchives it,
// and dragging a card stores the new order. The wallet's own page shows its
// balance, a transfer and a reconcile button and its entries, which it reads a
// page at a time (the shared entry list), so a wallet of any size opens at once.
// The rules are in wallets_screen_model.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "records/balance_records.h"
#include "records/ledger_records.h"
#include "ui/accounts/record_pages.h"
#include "ui/app_services.h"
#include "ui/entries/entry_sheet.h"
#include "ui/kit/queued_call.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace fenmor {

class AppProviders;
class CardColumn;
class EntityBalanceHeader;
class EntryList;
class SectionHeading;

class WalletsScreen : public QWidget {
    Q_OBJECT
public:
    explicit WalletsScreen(const AppServices& services, QWidget* parent = nullptr);
    ~WalletsScreen() override;

    // Asks for the wallet's actual balance and records the adjustment for the
    // difference; `onDone` runs when the whole operation has ended.
    static void reconcile(QWidget* context, const AppServices& services, const WalletBalance& wallet,
                          std::function<void()> onDone = {});
    // Pushes the page of one wallet over the frame; `onClosed` runs when it closes.
    static void details(QWidget* context, const AppServices& services, const WalletBalance& wallet,
                        std::function<void()> onClosed = {});
    // The wallet editor (none: a new wallet); `onDone` runs once the editor
    // has closed and the save, if any, has ended.
    static void editWallet(QWidget* context, const AppServices& services, const std::optional<Wallet>& wallet,
                           std::function<void()> onDone = {});

    // The ids of the cards shown, in their order.
    QStringList shownIds() const;
    // What dropping the card at `from` into the gap `slot` does.
    void dropCard(int from, int slot);
    // What a card's menu item does.
    void runMenuAction(const QString& code, const WalletBalance& wallet);
    // Opens the menu of the wallet's card.
    void openMenu(const WalletBalance& wallet);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    // A new list while the frame keeps the page hidden is built once it shows.
    void follow();

    AppServices services_;
    std::unique_ptr<AppProviders> ownProviders_;  // only outside a provider scope
    AppProviders* providers_ = nullptr;
    RecordListFrame frame_;
    CardColumn* cards_ = nullptr;
    QList<WalletBalance> shown_;
    bool rebuildOnShow_ = false;
};

// The page of one wallet, as WalletsScreen::details pushes it.
class WalletDetailsPage : public QWidget {
    Q_OBJECT
public:
    using EntrySheetOpener =
        std::function<void(QWidget* context, EntryKind kind, const EntrySheetOptions& options, EntrySheetResult)>;

    WalletDetailsPage(const AppServices& services, const WalletBalance& wallet, QWidget* parent = nullptr);

    // The wallet as now shown: the current one of the same id, else the one
    // the page was opened with.
    const WalletBalance& wallet() const { return wallet_; }
    EntryList& list() const { return *list_; }
    // The bar's actions, handed to the navigator.
    QWidget* takeBarAction();
    void setEntrySheetOpener(EntrySheetOpener opener) { openEntrySheet_ = std::move(opener); }

    void transfer();

signals:
    // The wallet was renamed while the page is shown: the bar says the new name.
    void titleChanged(const QString& title);

private:
    void follow();
    void scheduleRefresh();

    AppServices services_;
    AppProviders* providers_ = nullptr;
    WalletBalance wallet_;
    EntrySheetOpener openEntrySheet_;
    EntityBalanceHeader* header_ = nullptr;
    EntryList* list_ = nullptr;
    QPointer<QWidget> barAction_;
    ui::QueuedCall refreshes_;
};

}  // namespace fenmor
