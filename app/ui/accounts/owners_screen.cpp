/*
 * Builds the people page from the providers' lists and passes each gesture on to the ledger or to
 * another page. The constructor sets up the fixed frame once; build() then refills the two sums
 * and the cards whenever the owners, their positions, the currency or the favourites change. A
 * star press or a drop sends a change to the ledger without altering the cards here, and the page
 * catches up when a provider's change leads back to build(). The static operations need no
 * OwnersScreen, just a widget lying in the page they open over.
 */
#include "ui/accounts/owners_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/display_text.h"
#include "frame_services/diagnostics/crash_reporter.h"
#include "frame_services/ui_thread/when_done.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "ui/accounts/loan_details_sheet.h"
#include "ui/accounts/owner_details_page.h"
#include "ui/accounts/owner_page_parts.h"
#include "ui/accounts/owners_screen_model.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/providers/app_providers.h"
#include "ui/widgets/entity_card.h"
#include "ui/widgets/favorite_ids.h"
#include "ui/widgets/finance_style.h"
#include "ui/widgets/money_card.h"
#include "ui/widgets/page_components.h"

namespace fenmor {

namespace {

constexpr int kBottomRoom = 90;  // room for the frame's floating add button

const AppLocalizations& texts() { return AppLocalizations::active(); }

using ownerparts::CardFrame;
using ownerparts::ledgerCurrency;
using ownerparts::settingValue;

}  // namespace

// ---- the page ----

QWidget* OwnersScreen::positionSummary(QWidget* parent, const QString& label, qint64 amount, const QString& currency,
                                       const QString& iconName, const QString& key) {
    auto* card = new CardFrame(parent);
    card->setObjectName(key);
    // With its width hint ignored, the card's width comes from the row's equal stretch alone, so a
    // long caption or amount cannot make one card wider than the other.
    card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    auto* icon = new QLabel(card);
    icon->setPixmap(ui::IconFont::pixmap(iconName, 24, ui::KitTheme::current().primary, card->devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* caption = new QLabel(label, card);
    caption->setTextFormat(Qt::PlainText);
    caption->setWordWrap(true);
    caption->setAlignment(Qt::AlignHCenter);
    // Room for two lines of the caption's font and 2 pixels more: at a line spacing of 17 the
    // caption stops at 36, and the rest of a longer text is cut off.
    caption->setMaximumHeight(caption->fontMetrics().lineSpacing() * 2 + 2);
    column->addWidget(caption);
    auto* value = new AmountText(18, card);
    value->setObjectName(QStringLiteral("summary-amount"));
    value->setAmount(amount, DisplayText::amount(amount, currency), QColor());
    column->addWidget(value, 0, Qt::AlignHCenter);
    return card;
}

OwnersScreen::OwnersScreen(const AppServices& services, QWidget* parent) : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("owners-screen"));
    // Has to come before the first build below, as build() dereferences providers_ without a
    // check.
    providers_ = AppProviders::findOrOwn(this, services_, ownProviders_);
    frame_ = buildRecordListFrame(
        this, QStringLiteral("people"), texts().people(), [this] { editOwner(this, services_, std::nullopt); },
        texts().homeNoPeople());
    // Made without a parent, because setWidget below hands it to the scroll area, which owns it
    // from then on.
    auto* body = new QWidget;
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(12);
    summary_ = new QWidget(body);
    summary_->setObjectName(QStringLiteral("people-summary"));
    auto* summaryRow = new QHBoxLayout(summary_);
    summaryRow->setContentsMargins(0, 0, 0, 0);
    summaryRow->setSpacing(12);
    bodyColumn->addWidget(summary_);
    cards_ = new CardColumn(body);
    cards_->setObjectName(QStringLiteral("people-list"));
    cards_->setBottomRoom(kBottomRoom);
    bodyColumn->addWidget(cards_, 1);
    frame_.scroll->setWidget(body);

    connect(cards_, &CardColumn::dropped, this, &OwnersScreen::dropCard);
    AppProviders& p = *providers_;
    // These are the four providers build() reads. One that is newly read there has to be followed
    // here too, or the page keeps showing old values after it changes.
    rebuilds_.follow({&p.owners(), &p.ownerFinancialPositions(), &p.setting(settings_keys::currency),
                      &p.setting(settings_keys::favoriteOwnerIds)});
    rebuilds_.now();
}

OwnersScreen::~OwnersScreen() = default;

void OwnersScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The heading is made once in the constructor and build() does not renew it, so a change of
    // language has to. The check covers an event that arrives before the frame exists.
    if (event->type() == QEvent::LanguageChange && frame_.heading) frame_.retitle(texts().people());
}

QStringList OwnersScreen::shownIds() const {
    QStringList ids;
    for (const OwnerBalance& owner : shown_) ids.append(owner.owner.id);
    return ids;
}

void OwnersScreen::build() {
    const AppLocalizations& t = texts();
    AppProviders& p = *providers_;
    // Null means there is no list to show now; shown_, the sums and the cards then stay as they
    // were.
    const QList<OwnerBalance>* owners = frame_.listToShow(p.owners().value(), *cards_);
    if (!owners) return;
    shown_ = *owners;
    // An empty list has already cleared shown_, but it ends here too: no sums or cards are made,
    // and showList() is not reached.
    if (shown_.isEmpty()) return;
    const QString currency = ledgerCurrency(providers_);
    // May be null while the positions load. The sums are then 0 and each person has the plain
    // subtitle, until the positions arrive and the page is built again.
    const QList<OwnerFinancialPosition>* positions = p.ownerFinancialPositions().value().data();
    const QStringList favorites = favoriteOwnerIds(settingValue(providers_, settings_keys::favoriteOwnerIds));

    // The two sums.
    for (QWidget* old : summary_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
    // The old sum cards are gone by now: deleting a widget also takes it out of its layout. The
    // loop above keeps to direct children because a card deletes its own labels, and a deeper
    // search would leave pointers to labels that died with their card.
    const PositionSums sums = positionSums(positions);
    auto* row = static_cast<QHBoxLayout*>(summary_->layout());
    row->addWidget(positionSummary(summary_, t.peopleOwesYou(), sums.owesYou, currency, QStringLiteral("south_west"),
                                   QStringLiteral("people-owes-you")),
                   1);
    row->addWidget(positionSummary(summary_, t.peopleYouOwe(), sums.youOwe, currency, QStringLiteral("north_east"),
                                   QStringLiteral("people-you-owe")),
                   1);

    QList<EntityCard*> cards;
    for (const OwnerBalance& owner : shown_) {
        auto* card = new EntityCard(owner.owner.id, financeColor(owner.owner.color), financeIconName(owner.owner.icon),
                                    owner.owner.name,
                                    ownerSubtitle(t, owner.owner, positionOf(positions, owner.owner.id), currency));
        ClampedLabel* balance =
            cardAmount(DisplayText::amount(owner.balance, currency), QStringLiteral("owner-balance"));
        balance->setColor(financialValueColor(this, owner.balance));
        card->addTrailing(balance);
        const bool favorite = favorites.contains(owner.owner.id);
        auto* star = new QToolButton;
        star->setObjectName(QStringLiteral("owner-star"));
        star->setIcon(ui::IconFont::icon(favorite ? QStringLiteral("star") : QStringLiteral("star_border"),
                                         favorite ? ui::KitTheme::current().primary : QColor()));
        star->setIconSize(QSize(24, 24));
        star->setFixedSize(40, 40);
        star->setAutoRaise(true);
        star->setFocusPolicy(Qt::TabFocus);  // a click leaves no focus mark
        // The button holds no state of its own. A press changes the stored setting, and the star
        // looks different once build() has made a new card from it.
        star->setCheckable(false);
        star->setProperty("favorite", favorite);
        const QString tip = favorite ? t.peopleRemoveFavorite() : t.peopleAddFavorite();
        star->setToolTip(tip);
        star->setAccessibleName(tip);
        card->addTrailing(star);
        const QString id = owner.owner.id;
        connect(star, &QToolButton::clicked, this, [this, id] { pressStar(id); });
        // The lambdas hold their own copy of the owner, so they stay valid when a later build
        // replaces shown_. The page or the editor opens with the values this build showed.
        connect(card, &EntityCard::tapped, this, [this, owner] { details(this, services_, owner); });
        connect(card, &EntityCard::longPressed, this, [this, owner] { editOwner(this, services_, owner.owner); });
        cards.append(card);
    }
    cards_->setCards(cards);
    frame_.showList();
}

void OwnersScreen::dropCard(int from, int slot) {
    // Both numbers are read against shown_, the list the cards were made from, so the two have to
    // be replaced together as build() does.
    reorderAfterDrop(providers_->repository(), QStringLiteral("owners"), shownIds(), from, slot);
}

void OwnersScreen::pressStar(const QString& ownerId) {
    // From the stored list as the write finds it, so that a press made
    // while an earlier one waits for the ledger builds on it. Through the
    // writer thread, which commits off this one.
    UiLedger repository = providers_->repository();
    // The id is copied into the write, which runs later on another thread, when the caller's
    // reference may no longer be valid.
    ui::whenWritten(repository.get(), repository.write([ownerId](FinanceRepository& ledger) {
        const QString& key = settings_keys::favoriteOwnerIds;
        ledger.setSetting(key, favoritesAfterToggle(ledger.setting(key), ownerId));
    }),
                    [](QFuture<void> written) {
                        try {
                            // Rethrows whatever the write threw. It is caught and reported here so
                            // that it does not escape from the callback into the event loop.
                            written.waitForFinished();
                        } catch (...) {
                            captureUnhandled(DiagnosticEventCode::uncaughtAsyncError);
                        }
                    });
}

// ---- the operations other pages call ----

void OwnersScreen::showLoanDetails(QWidget* context, const AppServices& services, const LoanRecord& loan,
                                   const QString& currency, std::function<void()> onClosed) {
    showLoanDetailsSheet(context, services, loan, currency, std::move(onClosed));
}

void OwnersScreen::editOwner(QWidget* context, const AppServices& services, const std::optional<Owner>& owner,
                             std::function<void()> onDone) {
    // One way for new and existing owners: ownerFields sets an id just when there is an owner to
    // edit, and the lambda keeps a copy of that owner for as long as the editor is open.
    editRecord(
        context, services.repository, ownerEditorOptions(owner),
        [owner](FinanceRepository& repository, const EntityEditorResult& result) {
            repository.saveOwner(ownerFields(result, owner));
        },
        std::move(onDone));
}

void OwnersScreen::details(QWidget* context, const AppServices& services, const OwnerBalance& owner,
                           std::function<void()> onClosed) {
    // Without an overlay host there is nothing to push the page onto. onClosed still runs, at
    // once, so a caller that waits for it can go on.
    ui::OverlayHost* host = ui::OverlayHost::of(context);
    if (!host) {
        if (onClosed) onClosed();
        return;
    }
    // Built before the push, because the route takes its title and its bar actions from the page.
    auto* page = new OwnerDetailsPage(services, owner, host->hostWidget());
    const ui::Route<bool> route = host->navigator().pushPage<bool>(page,
                                                                   {.title = page->owner().owner.name,
                                                                    .backTooltip = texts().pageBackTooltip(),
                                                                    .objectName = QStringLiteral("owner-details-page"),
                                                                    .actions = {page->barActions()}},
                                                                   [onClosed](std::optional<bool>) {
                                                                       // The page's result is ignored; the caller learns
                                                                       // just that it has closed.
                                                                       if (onClosed) onClosed();
                                                                   });
    // The page is both the sender and the context, so the connection, with its copy of the route,
    // ends when the page is destroyed.
    QObject::connect(page, &OwnerDetailsPage::titleChanged, page,
                     [route](const QString& title) { route.setTitle(title); });
}

}  // namespace fenmor
