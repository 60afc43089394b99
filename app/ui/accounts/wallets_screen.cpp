/*
 * Shows the wallets as cards with a menu and drag reordering, and a details page for a single
 * wallet. In WalletsScreen a change of the wallets provider leads to follow, which rebuilds the
 * cards at once or puts that off until the page is shown. The static reconcile, editWallet and
 * details take a context widget, so other pages can call them too. Neither page alters its own
 * copy after a write; both wait for the provider's next value. WalletDetailsPage keeps its header
 * current through follow and its entry list through the revision signal.
 */
#include "ui/accounts/wallets_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/display_text.h"
#include "frame_services/diagnostics/crash_reporter.h"
#include "frame_services/ui_thread/when_done.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "ui/accounts/record_pages.h"
#include "ui/accounts/wallet_reconcile_dialog.h"
#include "ui/accounts/wallets_screen_model.h"
#include "ui/kit/action_sheet.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/progress_ring.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/still_shown.h"
#include "ui/providers/app_providers.h"
#include "ui/widgets/entity_card.h"
#include "ui/widgets/entity_delete_action.h"
#include "ui/widgets/entity_editor_dialog.h"
#include "ui/widgets/entry_list.h"
#include "ui/widgets/finance_labels.h"
#include "ui/widgets/finance_style.h"
#include "ui/widgets/localized_ui_error.h"
#include "ui/widgets/money_card.h"
#include "ui/widgets/page_components.h"
#include "ui/widgets/top_feedback.h"

namespace fenmor {

namespace {

constexpr int kBottomRoom = 90;  // room for the frame's floating add button

const AppLocalizations& texts() { return AppLocalizations::active(); }

}  // namespace

// ---- the page ----

WalletsScreen::WalletsScreen(const AppServices& services, QWidget* parent) : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("wallets-screen"));
    providers_ = AppProviders::findOrOwn(this, services_, ownProviders_);

    frame_ = buildRecordListFrame(
        this, QStringLiteral("wallets"), texts().wallets(), [this] { editWallet(this, services_, std::nullopt); },
        texts().homeNoWallets());
    cards_ = new CardColumn;
    cards_->setObjectName(QStringLiteral("wallets-list"));
    cards_->setBottomRoom(kBottomRoom);
    frame_.scroll->setWidget(cards_);

    connect(cards_, &CardColumn::dropped, this, &WalletsScreen::dropCard);
    connect(&providers_->wallets(), &ProviderBase::valueChanged, this, &WalletsScreen::follow);
    // The connection above hears later changes only, so the state the provider already has is
    // drawn here.
    rebuild();
}

WalletsScreen::~WalletsScreen() = default;

void WalletsScreen::follow() {
    // Qt also reports a widget that was never shown as hidden, and the attribute tells the two
    // apart: a page hidden by an explicit call waits for showEvent, while one not shown yet is
    // built right away. Several changes while hidden then cost a single rebuild.
    if (isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide)) {
        rebuildOnShow_ = true;
        return;
    }
    rebuild();
}

void WalletsScreen::showEvent(QShowEvent* event) {
    // Runs before the base class so that the page appears with current cards; rebuild clears the
    // flag.
    if (rebuildOnShow_) rebuild();
    QWidget::showEvent(event);
}

void WalletsScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // `heading` is null until the frame is built, so an earlier language event is passed over. The
    // cards are rebuilt as well, since their names and subtitles are made in the active language.
    if (event->type() == QEvent::LanguageChange && frame_.heading) {
        frame_.retitle(texts().wallets());
        rebuild();
    }
}

QStringList WalletsScreen::shownIds() const {
    QStringList ids;
    for (const WalletBalance& wallet : shown_) ids.append(wallet.wallet.id);
    return ids;
}

void WalletsScreen::rebuild() {
    rebuildOnShow_ = false;
    const AppLocalizations& t = texts();
    const QList<WalletBalance>* wallets = frame_.listToShow(providers_->wallets().value(), *cards_);
    // While the list is loading or has failed, the frame shows that state, and shown_ and the
    // cards stay as they were.
    if (!wallets) return;
    // Kept as a copy because a drop reports positions among the cards on screen, and shownIds must
    // give the ids in that same order.
    shown_ = *wallets;
    if (shown_.isEmpty()) return;
    QList<EntityCard*> cards;
    for (const WalletBalance& wallet : shown_) {
        auto* card =
            new EntityCard(wallet.wallet.id, financeColor(wallet.wallet.color), financeIconName(wallet.wallet.icon),
                           localizedWalletName(t, wallet.wallet), walletSubtitle(t, wallet.wallet));
        card->addTrailing(
            cardAmount(DisplayText::amount(wallet.balance, wallet.wallet.currency), QStringLiteral("wallet-balance")));
        auto* menu = new QToolButton;
        menu->setObjectName(QStringLiteral("wallet-menu"));
        menu->setIcon(ui::IconFont::icon(QStringLiteral("more_vert")));
        menu->setIconSize(QSize(24, 24));
        menu->setFixedSize(40, 40);
        menu->setAutoRaise(true);
        menu->setToolTip(t.walletsMenuTooltip());
        menu->setAccessibleName(t.walletsMenuTooltip());
        card->addTrailing(menu);
        // The handlers own a copy of the record, as the loop variable is gone when they run and
        // shown_ is replaced by the next rebuild. They act on the balance the card displays.
        connect(menu, &QToolButton::clicked, this, [this, wallet] { openMenu(wallet); });
        connect(card, &EntityCard::tapped, this, [this, wallet] { details(this, services_, wallet); });
        connect(card, &EntityCard::longPressed, this, [this, wallet] { reconcile(this, services_, wallet); });
        cards.append(card);
    }
    cards_->setCards(cards);
    frame_.showList();
}

void WalletsScreen::dropCard(int from, int slot) {
    reorderAfterDrop(providers_->repository(), QStringLiteral("wallets"), shownIds(), from, slot);
}

void WalletsScreen::openMenu(const WalletBalance& wallet) {
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host) return;
    ui::ActionSheetOptions options{.objectName = QStringLiteral("wallet-menu-sheet")};
    // Icons by menu code. A code without an entry here gets an empty icon name from value(), so a
    // new menu item needs a line in this table too.
    const QHash<QString, QString> icons{
        {QStringLiteral("edit"), QStringLiteral("edit")},
        {QStringLiteral("reconcile"), QStringLiteral("tune")},
        {QStringLiteral("archive"), wallet.wallet.active ? QStringLiteral("archive") : QStringLiteral("unarchive")}};
    for (const auto& [code, label] : walletMenuItems(texts(), wallet.wallet)) {
        options.actions.append({.code = code,
                                .label = label,
                                .iconName = icons.value(code),
                                .objectName = QStringLiteral("wallet-menu-") + code});
    }
    // Keyed by the card, which a rebuild replaces: "reconcile" needs it still shown.
    const ui::StillShown cardShown(cards_->findChild<QWidget*>(wallet.wallet.id));
    // The sheet closes later, when the page may be gone, so `shown` is tested before the callback
    // touches `this`.
    const ui::StillShown shown(this);
    ui::showActionSheet(host->navigator(), options, [this, shown, cardShown, wallet](std::optional<QString> code) {
        if (!code || !shown) return;
        if (*code == QStringLiteral("reconcile") && !cardShown) return;
        runMenuAction(*code, wallet);
    });
}

void WalletsScreen::runMenuAction(const QString& code, const WalletBalance& wallet) {
    if (code == QStringLiteral("edit")) {
        editWallet(this, services_, wallet.wallet);
    } else if (code == QStringLiteral("reconcile")) {
        reconcile(this, services_, wallet);
    } else if (code == QStringLiteral("archive")) {
        // Through the writer thread, which commits off this one.
        UiLedger repository = providers_->repository();
        // The toggled record is made while the task is built, so the writer only has to save it.
        // Success brings no message, and a failure goes to the diagnostics.
        ui::whenWritten(repository.get(),
                        repository.write([fields = archiveToggled(wallet.wallet)](FinanceRepository& ledger) {
                            return ledger.saveWallet(fields);
                        }),
                        [](QFuture<QString> written) {
                            try {
                                written.waitForFinished();
                            } catch (...) {
                                captureUnhandled(DiagnosticEventCode::uncaughtAsyncError);
                            }
                        });
    }
}

// ---- the operations other pages call ----

void WalletsScreen::reconcile(QWidget* context, const AppServices& services, const WalletBalance& wallet,
                              std::function<void()> onDone) {
    showWalletReconcileDialog(context, services, wallet, std::move(onDone));
}

void WalletsScreen::editWallet(QWidget* context, const AppServices& services, const std::optional<Wallet>& wallet,
                               std::function<void()> onDone) {
    // Without a wallet the form is for a new one, which is what the add action asks for. The
    // record is copied into the save step, since the caller's reference may have ended when that
    // runs.
    editRecord(
        context, services.repository, walletEditorOptions(wallet),
        [wallet](FinanceRepository& repository, const EntityEditorResult& result) {
            repository.saveWallet(walletFields(result, wallet));
        },
        std::move(onDone));
}

void WalletsScreen::details(QWidget* context, const AppServices& services, const WalletBalance& wallet,
                            std::function<void()> onClosed) {
    ui::OverlayHost* host = ui::OverlayHost::of(context);
    if (!host) {
        if (onClosed) onClosed();
        return;
    }
    auto* page = new WalletDetailsPage(services, wallet, host->hostWidget());
    // The title comes from the page's wallet, not from the argument, since the constructor may
    // have swapped in a newer record from the provider.
    const ui::Route<bool> route =
        host->navigator().pushPage<bool>(page,
                                         {.title = localizedWalletName(texts(), page->wallet().wallet),
                                          .backTooltip = texts().pageBackTooltip(),
                                          .objectName = QStringLiteral("wallet-details-page"),
                                          .actions = {page->takeBarAction()}},
                                         [onClosed](std::optional<bool>) {
                                             if (onClosed) onClosed();
                                         });
    // The route exists only once the page is pushed, so the link from a rename to the bar's title
    // is made here. With the page as context it ends when the page is destroyed.
    QObject::connect(page, &WalletDetailsPage::titleChanged, page,
                     [route](const QString& title) { route.setTitle(title); });
}

// ---- a wallet's own page ----

WalletDetailsPage::WalletDetailsPage(const AppServices& services, const WalletBalance& wallet, QWidget* parent)
    : QWidget(parent), services_(services), wallet_(wallet), refreshes_(this, [this] { list_->refresh(); }) {
    setObjectName(QStringLiteral("wallet-details"));
    // May find nothing; the page then shows the wallet it was given and does not follow later
    // changes.
    providers_ = AppProviders::find(parent ? parent : this);
    // Copies `services`, since the constructor's reference may be gone when the transfer button is
    // pressed.
    openEntrySheet_ = [services](QWidget* context, EntryKind kind, const EntrySheetOptions& options,
                                 EntrySheetResult onClosed) {
        showEntrySheet(context, services, kind, options, std::move(onClosed));
    };
    // The caller's record may be older than the provider's list, so it is brought up to date
    // before the title, currency and filter below are built from it.
    if (providers_) wallet_ = currentWallet(providers_->wallets().value().data(), wallet);
    const AppLocalizations& t = texts();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);
    header_ = new EntityBalanceHeader(localizedWalletName(t, wallet_.wallet), t.walletTotalMoney(), wallet_.balance,
                                      wallet_.wallet.currency, financeIconName(wallet_.wallet.icon), content);
    header_->setObjectName(QStringLiteral("wallet-balance-header"));
    column->addWidget(header_);
    column->addSpacing(12);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* transferButton = new QPushButton(ui::IconFont::icon(QStringLiteral("swap_horiz")), t.transfer(), content);
    transferButton->setObjectName(QStringLiteral("wallet-transfer"));
    transferButton->setProperty("fenmorButton", QStringLiteral("tonal"));
    auto* reconcileButton = new QPushButton(ui::IconFont::icon(QStringLiteral("tune")), t.walletsReconcile(), content);
    reconcileButton->setObjectName(QStringLiteral("wallet-reconcile"));
    reconcileButton->setProperty("fenmorButton", QStringLiteral("text"));
    buttons->addWidget(transferButton);
    buttons->addWidget(reconcileButton);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addSpacing(8);
    column->addWidget(new SectionHeading(
        {.title = t.walletTransactions(), .objectName = QStringLiteral("wallet-transactions-heading")}, content));

    list_ = new EntryList(false, content);
    list_->view().setObjectName(QStringLiteral("wallet-entries"));
    list_->emptyState()->setObjectName(QStringLiteral("wallet-entries-empty"));
    list_->setEmptyText(t.homeNoTransactionsYet());
    list_->model().setCurrency(wallet_.wallet.currency);
    if (UiLedger repository = services_.repository) {
        // The lookup is tied to this wallet's id because a transfer moves two wallets, one down
        // and one up, and the entry's id alone does not say which side is meant.
        list_->model().setWalletView(wallet_.wallet.id,
                                     [repository, id = wallet_.wallet.id](const FinanceEntry& entry) {
                                         return repository->walletMovement(entry.id, id);
                                     });
    }
    column->addWidget(list_, 1);
    outer->addWidget(new PageBody(content));

    connect(transferButton, &QPushButton::clicked, this, &WalletDetailsPage::transfer);
    // Reads wallet_ when pressed, so the dialog opens with the balance that follow last stored.
    connect(reconcileButton, &QPushButton::clicked, this,
            [this] { WalletsScreen::reconcile(this, services_, wallet_); });

    // Created without a parent, as details hands it to the route's bar through takeBarAction.
    auto* menu = new EntityDeleteAction(
        wallet_.wallet.id, wallet_.wallet.currency, false,
        [this] { WalletsScreen::reconcile(this, services_, wallet_); },
        [this] { WalletsScreen::editWallet(this, services_, wallet_.wallet); });
    barAction_ = menu;

    // Set after the currency and the wallet view, so the entries it brings in meet a model
    // prepared for this wallet.
    if (services_.repository) list_->setFilter(services_.repository.get(), walletEntryFilter(wallet_.wallet.id));
    if (providers_) {
        connect(&providers_->wallets(), &ProviderBase::valueChanged, this, &WalletDetailsPage::follow);
        // Connected once list_ exists, because the refresh it schedules calls list_->refresh().
        connect(&providers_->revision(), &RevisionProvider::changed, this, &WalletDetailsPage::scheduleRefresh);
    }
}

QWidget* WalletDetailsPage::takeBarAction() { return barAction_; }

void WalletDetailsPage::follow() {
    // The old record is kept for comparison, as the next line overwrites it. The amount is set on
    // each call, title and icon only when they differ.
    const Wallet before = wallet_.wallet;
    wallet_ = currentWallet(providers_->wallets().value().data(), wallet_);
    header_->setAmount(wallet_.balance);
    // An edit saved from this page (or anywhere else) renames it at once.
    const AppLocalizations& t = texts();
    const QString name = localizedWalletName(t, wallet_.wallet);
    // Both names are made in the same language, so a difference here comes from the record.
    // titleChanged carries the new name to the route's bar, which details has connected.
    if (name != localizedWalletName(t, before)) {
        header_->setTitle(name);
        emit titleChanged(name);
    }
    if (wallet_.wallet.icon != before.icon) header_->setIcon(financeIconName(wallet_.wallet.icon));
}

void WalletDetailsPage::scheduleRefresh() { refreshes_.schedule(); }

void WalletDetailsPage::transfer() {
    EntrySheetOptions options;
    options.initialWalletId = wallet_.wallet.id;
    // The result callback stays empty; header and list are brought up to date by the provider
    // signals connected in the constructor.
    openEntrySheet_(this, EntryKind::transfer, options, {});
}

}  // namespace fenmor
