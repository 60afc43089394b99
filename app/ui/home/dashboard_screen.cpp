/*
 * Shows the home page: quick actions, money cards, wallet and people strips, and the newest
 * entries. build() reads the current provider values and condenses everything that shapes the
 * page, apart from the figures, into a Shape. When that equals the Shape of the previous build,
 * updateInPlace() writes new amounts into the widgets already there; otherwise the whole section
 * is built again. DashboardCardArea lays out the cards and switches between grid and strip by its
 * width, while buildCard() makes the single card for it. Object names made from ids are the link
 * between building a widget and finding it later for an update.
 */
#include "ui/home/dashboard_screen.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/display_settings.h"
#include "core/display_text.h"
#include "core/errors.h"
#include "frame_services/preferences/display_preferences.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "ui/accounts/owners_screen.h"
#include "ui/accounts/wallets_screen.h"
#include "ui/home/history_sheet.h"
#include "ui/kit/focus_marks.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/progress_ring.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/still_shown.h"
#include "ui/providers/app_providers.h"
#include "ui/theme.h"
#include "ui/widgets/finance_labels.h"
#include "ui/widgets/finance_style.h"
#include "ui/widgets/localized_ui_error.h"
#include "ui/widgets/money_card.h"
#include "ui/widgets/page_components.h"
#include "ui/widgets/transaction_list_tile.h"

namespace fenmor {

namespace {

// What a recent entry's tile shows besides the entry: the ledger's currency
// and the digits of its figures.
QString recentLookOf(const QString& currency) {
    // The control character keeps the two parts apart. With "EUR" and Arabic digits on, the look
    // is "EUR", the separator and "1"; switching the digits off ends it in "0" and so counts as a
    // different look.
    return currency + QChar(0x1f) + QString::number(int(DisplaySettings::useArabicDigits()));
}

constexpr int kQuickActionHeight = 78;
constexpr int kQuickActionIcon = 22;
constexpr int kEntityStripHeight = 104;
constexpr int kEntityTileWidth = 184;
constexpr int kRecentCount = 5;
constexpr int kBottomRoom = 90;  // room for the frame's floating add button
// Room at the end of a strip for the same button (its 56 pixels and the 16 of
// its margin): a strip that the page shows beside the button scrolls its last
// tile out from under it.
constexpr int kStripEndRoom = 72;

const AppLocalizations& texts() { return AppLocalizations::active(); }

// The colour roles of the theme in force, rebuilt from the stored accent.
ui::ColorScheme schemeFor(const std::optional<QString>& accent) {
    // The surfaces in force decide between light and dark, so the scheme matches the cards painted
    // from the same surfaces.
    return ui::buildFenmorTheme(ui::accentColorFrom(accent),
                                financeSurfaces().dark ? ui::Brightness::dark : ui::Brightness::light)
        .colors;
}

// A setting's current text, none while absent, loading or failed.
std::optional<QString> settingValue(AppProviders& providers, const QString& key) {
    const auto& value = providers.setting(key).value();
    if (const auto* data = value.data()) return *data;
    return std::nullopt;
}

// A tappable rounded tile of the wallet and people strips, and of the
// quick-add row: its children are labels, the tile takes the clicks.
class HomeTile : public QAbstractButton {
public:
    HomeTile(const QColor& background, QWidget* parent) : QAbstractButton(parent), background_(background) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    // QAbstractButton does not measure a layout placed on it, so the tile asks its layout itself.
    // The fixed size serves a tile without one.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(120, 48); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = background_;
        // Pressed wins over hovered, since the pointer is normally over the tile in both cases.
        if (isDown()) {
            fill = fill.darker(108);
        } else if (underMouse()) {
            fill = fill.darker(104);
        }
        QPainterPath path;
        // The half-pixel inset keeps the smoothed edge inside the widget. The focus ring below
        // uses the same corner radius of 16.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        painter.fillPath(path, fill);
        if (ui::FocusMarks::shown(this)) ui::FocusMarks::paintRing(painter, rect(), 16);
    }

private:
    QColor background_;
};

// A horizontal row of items `height` high that scrolls by itself; its scroll
// bar gets room of its own below the items, and its end room for the frame's
// floating add button.
QScrollArea* horizontalStrip(int height, QHBoxLayout** row, QWidget* parent) {
    // The caller receives the inner row through `row`, adds its items there and closes it with a
    // stretch. Items should take the strip's widget as parent, not the strip itself, or they would
    // not scroll.
    auto* strip = new QScrollArea(parent);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setWidgetResizable(true);
    strip->setFocusPolicy(Qt::NoFocus);  // Tab goes through its tiles, not through the strip
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The bar's height is added whether or not the bar shows: with a bar 14 high, the 104 of a
    // wallet tile give a strip of 118. The page below therefore does not move when the bar
    // appears.
    strip->setFixedHeight(height + strip->horizontalScrollBar()->sizeHint().height());
    strip->setAttribute(Qt::WA_TranslucentBackground);
    strip->viewport()->setAutoFillBackground(false);
    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    // The room follows the items in either direction, as an item of the
    // layout: a layout's margins keep their sides in Arabic.
    auto* withRoom = new QHBoxLayout(inner);
    withRoom->setContentsMargins(0, 0, 0, 0);
    withRoom->setSpacing(0);
    *row = new QHBoxLayout;
    (*row)->setContentsMargins(0, 0, 0, 0);
    (*row)->setSpacing(DashboardCardArea::kGap);
    // The row takes the width that the end room leaves: in a strip 800 wide it gets 728 and the
    // room 72. When the tiles need more than that, the content grows wider than the viewport and
    // scrolls.
    withRoom->addLayout(*row, 1);
    withRoom->addSpacing(kStripEndRoom);
    // The scroll area takes ownership of the inner widget, which was made without a parent.
    strip->setWidget(inner);
    return strip;
}

}  // namespace

// ---- DashboardCardArea ----

DashboardCardArea::DashboardCardArea(CardGroups groups, CardFactory makeCard, QWidget* parent)
    : QWidget(parent), groups_(std::move(groups)), makeCard_(std::move(makeCard)) {
    setObjectName(QStringLiteral("home-overview"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kGap);
    // The width is not settled yet, so the area starts narrow; the first resize to a wide size
    // builds it again.
    build(false);
}

void DashboardCardArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool wide = width() >= kWideFrom;
    // Rebuilds when the threshold is crossed, not on each resize, so dragging the window edge
    // within one form keeps the cards.
    if (wide != wide_) build(wide);
}

// Clears the column and fills it for the given form: the balance cards before the physical one,
// that card on its own, the balance cards after it, then the heading with the activity cards. The
// cards come from groups_, so it must hold the amounts to show.
void DashboardCardArea::build(bool wide) {
    wide_ = wide;
    // The constructor installed a QVBoxLayout, which the cast relies on.
    auto* column = static_cast<QVBoxLayout*>(layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        // Deleting a layout item does not delete its widget, so both go. For a spacer the widget
        // is null, and deleting null does nothing.
        delete item->widget();
        delete item;
    }

    auto grid = [this](const QList<DashboardCard>& cards, bool balance) {
        auto* area = new QWidget(this);
        area->setObjectName(QStringLiteral("home-card-grid"));
        auto* layout = new QGridLayout(area);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(kGap);
        for (int i = 0; i < cards.size(); ++i) {
            QWidget* card = makeCard_(cards.at(i), balance, area);
            card->setFixedHeight(kGridRowHeight);
            // Fills row by row. With three columns, the card at index 4 would go to row 1, column
            // 1.
            layout->addWidget(card, i / kGridColumns, i % kGridColumns);
        }
        // Equal stretch keeps the columns the same width, also when a row is not full: a lone card
        // does not spread over the whole grid.
        for (int c = 0; c < kGridColumns; ++c) layout->setColumnStretch(c, 1);
        return area;
    };
    auto strip = [this](const QList<DashboardCard>& cards, bool balance) {
        QHBoxLayout* row = nullptr;
        QScrollArea* area = horizontalStrip(kStripHeight, &row, this);
        area->setObjectName(QStringLiteral("home-card-strip"));
        for (const DashboardCard& card : cards) {
            QWidget* widget = makeCard_(card, balance, area->widget());
            widget->setFixedSize(kStripCardWidth, kStripHeight);
            row->addWidget(widget);
        }
        // Takes up the spare width at the end, so a few cards stay together at the start of the
        // strip.
        row->addStretch(1);
        return area;
    };
    auto lay = [&](const QList<DashboardCard>& cards, bool balance) -> QWidget* {
        // An empty grid or strip takes no space.
        if (cards.isEmpty()) return nullptr;
        return wide ? grid(cards, balance) : strip(cards, balance);
    };
    auto add = [column](QWidget* widget) {
        if (widget) column->addWidget(widget);
    };

    // The physical card splits the balance group in two and spans the full width between the
    // halves. Without such a card that step is skipped.
    const BalanceSplit split = splitAroundPhysical(groups_.balance);
    add(lay(split.before, true));
    if (split.physical) {
        QWidget* physical = makeCard_(*split.physical, true, this);
        // The compact height applies to the narrow form; in the wide form the card keeps its own
        // height.
        if (!wide) physical->setFixedHeight(kCompactPhysicalHeight);
        add(physical);
    }
    add(lay(split.after, true));
    // The column already puts kGap between its widgets, so the spacer adds just what is missing to
    // 16. With a gap of 10 it would add 6.
    column->addSpacing(16 - kGap);
    if (!groups_.activity.isEmpty()) {
        auto* heading = new SectionHeading(
            {.title = texts().homeFinancialOverview(), .objectName = QStringLiteral("home-financial-overview")}, this);
        add(heading);
        add(lay(groups_.activity, false));
    }
    built_ = true;
}

// Changes the figures without building a card. It expects the same cards as before; a card whose
// widget is not found is passed over. The groups are stored first, so a later switch between grid
// and strip starts from the new amounts.
void DashboardCardArea::setAmounts(const CardGroups& groups) {
    groups_ = groups;
    for (const QList<DashboardCard>* cards : {&groups_.balance, &groups_.activity}) {
        for (const DashboardCard& card : *cards) {
            // The name has to match the one buildCard() gives the card.
            if (auto* shown = findChild<MoneyCard*>(QStringLiteral("home-card-") + card.id))
                shown->setAmount(card.amount);
        }
    }
}

// ---- DashboardScreen ----

struct DashboardScreen::Shape {
    // What a card shows and where a tap leads, without its amount, since setAmounts() can change
    // that alone. The tap targets belong here because buildCard() copies them into the handler,
    // where a later build could not replace them.
    struct Card {
        QString id;
        QString title;
        QString iconName;
        bool prominent = false;
        std::optional<HistoryQuery> history;
        std::optional<bool> loanPositionsBorrowed;
        // Compares member by member, so a field added to the struct takes part in the comparison
        // without further code.
        bool operator==(const Card&) const = default;
    };
    QString language;  // one of the page's texts, for the language in force
    Qt::LayoutDirection direction = Qt::LeftToRight;
    bool dark = false;
    // The currency, accent colour and card colours, in that order; none stands for a setting
    // without a value.
    QList<std::optional<QString>> settings;
    QList<Card> balance;
    QList<Card> activity;
    QStringList wallets;  // per tile: its id, name, icon and currency
    QStringList owners;   // per tile, in the strip's order: its id and name
    bool operator==(const Shape&) const = default;
};

DashboardScreen::DashboardScreen(const AppServices& services, DashboardCallbacks callbacks, QWidget* parent)
    : QWidget(parent), services_(services), callbacks_(std::move(callbacks)), clock_(&SystemClock::instance()) {
    setObjectName(QStringLiteral("dashboard-screen"));
    providers_ = AppProviders::findOrOwn(this, services_, ownProviders_);

    column_ = scrollingPageColumn(this, QStringLiteral("dashboard-scroll"), 16);

    AppProviders& p = *providers_;
    // The values that build() and its helpers read. A provider read there in future belongs in
    // this list too, so that its changes are followed as well.
    const QList<ProviderBase*> watched = {
        &p.dashboard(),
        &p.recentEntries(),
        &p.wallets(),
        &p.owners(),
        &p.setting(settings_keys::currency),
        &p.setting(layout_keys::cardOrder),
        &p.setting(layout_keys::hiddenCards),
        &p.setting(layout_keys::cardColors),
        &p.setting(settings_keys::firstDayWeek),
        &p.setting(settings_keys::accentColor),
    };
    rebuilds_.follow(watched);
    rebuilds_.now();
}

DashboardScreen::~DashboardScreen() = default;

void DashboardScreen::setClock(const Clock& clock) {
    // Just the address is kept, so the clock has to outlive the screen. The rebuild follows
    // because the card periods depend on the time.
    clock_ = &clock;
    rebuilds_.now();
}

QString DashboardScreen::currency() { return currencyFrom(settingValue(*providers_, settings_keys::currency)); }

// Works in two steps: collect the cards and the Shape from the values at hand, then either update
// the widgets in place or build the section anew. The groups exist once the totals are loaded,
// while a Shape also needs the wallets and the owners.
void DashboardScreen::build() {
    const AppLocalizations& t = texts();
    std::optional<CardGroups> groups;
    std::unique_ptr<Shape> shape;
    const AsyncValue<DashboardTotals>& totals = providers_->dashboard().value();
    const QList<WalletBalance>* wallets = providers_->wallets().value().data();
    const QList<OwnerBalance>* owners = providers_->owners().value().data();
    if (totals.hasData()) {
        // The periods come from the current time and the setting for the first day of the week, so
        // a new day can give the cards other queries although no data changed.
        const DashboardPeriods periods =
            dashboardPeriods(clock_->now(), settingValue(*providers_, settings_keys::firstDayWeek));
        groups =
            arrangeCards(dashboardCards(t, *totals.data(), periods), settingValue(*providers_, layout_keys::cardOrder),
                         settingValue(*providers_, layout_keys::hiddenCards));
        // While one of the three is without data there is no Shape, and the page is built in full.
        if (wallets && owners) {
            shape = std::make_unique<Shape>();
            // One translated text stands for the language: after a switch it normally differs, and
            // the whole page is built with the new texts.
            shape->language = t.homeFinancialOverview();
            shape->direction = layoutDirection();
            shape->dark = financeSurfaces().dark;
            // Card order and hidden cards are not listed, because their effect is already in the
            // card lists: moving or hiding a card changes those.
            for (const QString& key : {settings_keys::currency, settings_keys::accentColor, layout_keys::cardColors}) {
                shape->settings.append(settingValue(*providers_, key));
            }
            const auto cardShapes = [](const QList<DashboardCard>& cards) {
                QList<Shape::Card> shapes;
                for (const DashboardCard& card : cards) {
                    shapes.append(
                        {card.id, card.title, card.iconName, card.prominent, card.history, card.loanPositionsBorrowed});
                }
                return shapes;
            };
            shape->balance = cardShapes(groups->balance);
            shape->activity = cardShapes(groups->activity);
            // Stops at the wallets the strip shows, so renaming one further down the list does not
            // cause a rebuild. Balances are left out on purpose; updateInPlace() handles them.
            for (int i = 0; i < wallets->size() && i < kHomeWalletStripCount; ++i) {
                const Wallet& wallet = wallets->at(i).wallet;
                shape->wallets.append(
                    QStringList{wallet.id, localizedWalletName(t, wallet), wallet.icon, wallet.currency}.join(
                        QChar(0x1f)));
            }
            // The strip's order depends on the balances, so a balance can change the Shape after
            // all. With A at 50 and B at 30 the list is A, B; once B rises to 60 it is B, A, and
            // the strip is built again in the new order.
            for (const OwnerBalance& owner : peopleStripOrder(*owners)) {
                shape->owners.append(owner.owner.id + QChar(0x1f) + owner.owner.name);
            }
        }
    }
    // Equal Shapes mean the widgets on the page still fit the data. The section and the recent
    // list are checked too, since the update works on them. A Shape is made only with groups
    // present, so dereferencing them holds.
    if (shape && shape_ && *shape == *shape_ && section_.widget() && recent_) {
        updateInPlace(*groups);
        return;
    }
    // Stored even when null. After a build with something still loading, the next one therefore
    // finds nothing to compare with and builds in full.
    shape_ = std::move(shape);
    QVBoxLayout* layout = section_.renew(column_, QStringLiteral("dashboard-content"));
    QWidget* section = layout->parentWidget();
    layout->addWidget(buildQuickActions(section));
    layout->addWidget(buildOverview(section, groups));
    // Kept apart from the overview so that updateRecent() can replace the list without touching
    // the strips.
    recent_ = buildRecent(section);
    layout->addWidget(recent_);
    layout->addSpacing(kBottomRoom);
    layout->addStretch(1);
}

// Called from build() when the Shape is unchanged. That guarantees loaded wallets and owners,
// which are dereferenced below without a check.
void DashboardScreen::updateInPlace(const CardGroups& groups) {
    QWidget* section = section_.widget();
    if (auto* cards = section->findChild<DashboardCardArea*>(QStringLiteral("home-overview")))
        cards->setAmounts(groups);
    // Finds the tile by the id in its name and then the label inside it, because the label's name
    // is the same in each tile of a strip. A tile that is not there is skipped.
    const auto setBalance = [this, section](const QString& tile, const QString& label, qint64 balance,
                                            const QString& currency) {
        auto* shown = section->findChild<QWidget*>(tile);
        auto* text = shown ? shown->findChild<ClampedLabel*>(label) : nullptr;
        if (!text) return;
        text->setText(DisplayText::amount(balance, currency));
        // The colour depends on the balance, so it is set together with the text: a wallet going
        // from 20 to -5 would otherwise keep its old colour.
        text->setColor(financialValueColor(this, balance));
    };
    const QList<WalletBalance>& wallets = *providers_->wallets().value().data();
    // The same limit as when the strip was built; wallets past it have no tile.
    for (int i = 0; i < wallets.size() && i < kHomeWalletStripCount; ++i) {
        const WalletBalance& wallet = wallets.at(i);
        setBalance(QStringLiteral("home-wallet-") + wallet.wallet.id, QStringLiteral("home-wallet-balance"),
                   wallet.balance, wallet.wallet.currency);
    }
    const QString ledgerCurrency = currency();
    for (const OwnerBalance& owner : *providers_->owners().value().data()) {
        // People's balances are in the ledger's currency, while a wallet's balance above is shown
        // in its own.
        setBalance(QStringLiteral("home-person-") + owner.owner.id, QStringLiteral("home-person-balance"),
                   owner.balance, ledgerCurrency);
    }
    updateRecent(section);
}

void DashboardScreen::updateRecent(QWidget* section) {
    // A save adds one entry to the newest few and drops the last: the tiles
    // of the entries that stay are moved, and only a new or changed entry's
    // is built. Building all of them again, and their polish and first paint,
    // held the window after every save.
    const AsyncValue<QList<FinanceEntry>>& entries = providers_->recentEntries().value();
    auto* column = recent_ ? qobject_cast<QVBoxLayout*>(recent_->layout()) : nullptr;
    // Direct children only, so that the list holds just the tiles placed in this column.
    const QList<TransactionListTile*> shown =
        recent_ ? recent_->findChildren<TransactionListTile*>(Qt::FindDirectChildrenOnly)
                : QList<TransactionListTile*>();
    const QString ledgerCurrency = currency();
    const QString look = recentLookOf(ledgerCurrency);
    // True when the column consists of tiles alone. With an error, the loading bar or the empty
    // text there are no tiles to reuse.
    const bool tilesOnly = column && !shown.isEmpty() && column->count() == shown.size();
    // Moving tiles makes sense only from tiles to tiles with the same look. A different currency
    // or digit style, an error, missing data or an empty list leads to a new list instead.
    if (!tilesOnly || look != recentLook_ || entries.hasError() || !entries.hasData() || entries.data()->isEmpty()) {
        auto* layout = static_cast<QVBoxLayout*>(section->layout());
        const int place = layout->indexOf(recent_);
        QWidget* fresh = buildRecent(section);
        // The new list goes in at the old one's index and pushes it down by one; deleting the old
        // one then takes it out of the layout. The content above and below keeps its place.
        layout->insertWidget(place, fresh);
        delete recent_;
        recent_ = fresh;
        return;
    }
    // Tiles by entry id. Whatever is still in here after the loop belongs to entries that left the
    // list.
    QHash<QString, TransactionListTile*> kept;
    for (TransactionListTile* tile : shown) kept.insert(tile->entry().id, tile);
    while (QLayoutItem* item = column->takeAt(0)) delete item;
    const QList<FinanceEntry>& list = *entries.data();
    QList<TransactionListTile*> tiles;
    for (int i = 0; i < list.size() && i < kRecentCount; ++i) {
        // Takes the tile out of the map, or gives null for an entry not shown before. If e5 to e1
        // are shown and the list is now e6 to e2, a tile is built for e6, four are moved and e1
        // stays in the map.
        TransactionListTile* tile = kept.take(list.at(i).id);
        // The same id with other content means the entry was edited, and its tile is built again
        // from the new data.
        if (tile && !(tile->entry() == list.at(i))) {
            delete tile;
            tile = nullptr;
        }
        if (!tile) tile = new TransactionListTile(list.at(i), ledgerCurrency, {}, recent_);
        column->addWidget(tile);
        // The children and the Tab order in the order shown, as if built anew.
        tile->raise();
        // Links each tile to the one before it, so Tab follows the new order and not the order in
        // which the tiles were made.
        if (!tiles.isEmpty()) setTabOrder(tiles.last(), tile);
        tiles.append(tile);
    }
    // Removes the tiles of entries that are no longer among those shown, such as e1 in the case
    // above.
    qDeleteAll(kept);
}

// Builds the row of four tiles. Their colours come from the stored accent, which is part of the
// Shape, so a new accent brings a full build and with it new tiles.
QWidget* DashboardScreen::buildQuickActions(QWidget* parent) {
    const AppLocalizations& t = texts();
    const ui::ColorScheme colors = schemeFor(settingValue(*providers_, settings_keys::accentColor));
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("home-quick-actions"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto tile = [&](const QString& key, const QString& icon, const QString& label, const QColor& background,
                    const QColor& foreground, std::function<void()> onTap) {
        auto* button = new HomeTile(background, row);
        button->setObjectName(key);
        // The visible text is a child label, so the button itself needs the name for screen
        // readers.
        button->setAccessibleName(label);
        button->setFixedHeight(kQuickActionHeight);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* column = new QVBoxLayout(button);
        column->setContentsMargins(8, 10, 8, 10);
        column->setSpacing(6);
        auto* glyph = new QLabel(button);
        glyph->setPixmap(ui::IconFont::pixmap(icon, kQuickActionIcon, foreground, devicePixelRatioF()));
        glyph->setAlignment(Qt::AlignCenter);
        column->addWidget(glyph);
        auto* text = new ClampedLabel(label, 1, button);
        text->setColor(foreground);
        setPixelFont(text, 14, true);
        column->addWidget(text, 0, Qt::AlignHCenter);
        // The action moves into the handler, which lives as long as the connection; the local one
        // ends with this call.
        connect(button, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
            if (onTap) onTap();
        });
        // The same stretch for each tile shares the width evenly among the four, whatever the
        // length of their labels.
        layout->addWidget(button, 1);
    };
    tile(QStringLiteral("home-add-expense"), QStringLiteral("north_east"), t.expense(), colors.primary,
         colors.onPrimary, [this] {
             // The callback is checked at the tap, so a page created without it shows the tile and
             // the tap does nothing.
             if (callbacks_.onQuickAdd) callbacks_.onQuickAdd(EntryKind::expense);
         });
    tile(QStringLiteral("home-add-income"), QStringLiteral("south_west"), t.income(), colors.secondaryContainer,
         colors.onSecondaryContainer, [this] {
             if (callbacks_.onQuickAdd) callbacks_.onQuickAdd(EntryKind::income);
         });
    tile(QStringLiteral("home-add-transfer"), QStringLiteral("swap_horiz"), t.transfer(), colors.surfaceContainerHigh,
         colors.onSurface, [this] {
             if (callbacks_.onQuickAdd) callbacks_.onQuickAdd(EntryKind::transfer);
         });
    tile(QStringLiteral("home-add-debt"), QStringLiteral("handshake"), t.debt(), colors.tertiaryContainer,
         colors.onTertiaryContainer, [this] {
             if (callbacks_.onDebt) callbacks_.onDebt();
         });
    return row;
}

// Serves as the card factory of DashboardCardArea, which calls it again when its width crosses the
// threshold. The settings are therefore read here on each call and not handed in.
QWidget* DashboardScreen::buildCard(const DashboardCard& card, bool balanceGroup, QWidget* parent) {
    const ui::ColorScheme colors = schemeFor(settingValue(*providers_, settings_keys::accentColor));
    const QMap<QString, QString> accents =
        DisplayPreferences::colors(settingValue(*providers_, layout_keys::cardColors));
    MoneyCardOptions options;
    options.title = card.title;
    options.currency = currency();
    options.amount = card.amount;
    options.iconName = card.iconName;
    options.emphasized = card.prominent;
    // Only the balances are coloured by sign; the period totals keep the
    // plain text colour.
    options.colorBySign = balanceGroup;
    // Money under this id is shown in the error colour when positive, and the next case has a
    // colour of its own. Both apply just in the balance group, where colouring by sign is on.
    if (balanceGroup && card.id == QStringLiteral("advanced")) options.positiveColor = colors.error;
    if (balanceGroup && card.id == QStringLiteral("held")) options.positiveColor = colors.secondary;
    // A colour stored for this card id; cards without an entry get no accent of their own.
    if (accents.contains(card.id)) options.accentColor = financeColor(accents.value(card.id));
    options.objectName = QStringLiteral("home-card-") + card.id;
    // Copied, because the handler outlives the card it was built from: setAmounts() replaces the
    // stored groups while the widget stays.
    const std::optional<HistoryQuery> history = card.history;
    const std::optional<bool> borrowed = card.loanPositionsBorrowed;
    options.onTap = [this, history, borrowed] {
        // A history query comes first, then the loan positions. The second test asks whether a
        // value is present, so a stored false still opens the sheet, with false passed on. A card
        // with neither ignores the tap.
        if (history) {
            showHistory(*history);
        } else if (borrowed) {
            showLoanPositions(*borrowed);
        }
    };
    return new MoneyCard(options, parent);
}

// Builds the cards, the two strips and the heading of the recent list. The entries under that
// heading come from buildRecent().
QWidget* DashboardScreen::buildOverview(QWidget* parent, const std::optional<CardGroups>& groups) {
    const AppLocalizations& t = texts();
    auto* overview = new QWidget(parent);
    overview->setObjectName(QStringLiteral("home-overview-section"));
    auto* column = new QVBoxLayout(overview);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const AsyncValue<DashboardTotals>& totals = providers_->dashboard().value();
    // build() leaves the groups empty exactly when the totals have no data, so past this return
    // they can be dereferenced.
    if (!totals.hasData()) {
        // Loading, or failed: nothing below the quick actions but the state.
        if (totals.hasError()) {
            auto* failure = new QLabel(localizedUiError(t, totals.error()), overview);
            failure->setObjectName(QStringLiteral("home-overview-error"));
            failure->setWordWrap(true);
            failure->setAlignment(Qt::AlignCenter);
            failure->setMargin(24);
            column->addWidget(failure);
        } else {
            auto* ring = new ui::ProgressRing(24, 2.5, overview);
            ring->setObjectName(QStringLiteral("home-overview-loading"));
            column->addWidget(ring, 0, Qt::AlignCenter);
        }
        return overview;
    }

    column->addSpacing(12);
    // The area keeps this function for later rebuilds of its cards. It is a descendant of the
    // screen, so `this` is still there when the function is called.
    column->addWidget(new DashboardCardArea(
        *groups,
        [this](const DashboardCard& card, bool balance, QWidget* where) { return buildCard(card, balance, where); },
        overview));
    column->addSpacing(12);

    const QString ledgerCurrency = currency();
    const ui::ColorScheme colors = schemeFor(settingValue(*providers_, settings_keys::accentColor));
    // A copy for the handlers below, which run long after this call has ended.
    const AppServices services = services_;

    // Wallets: the first four, in the wallets' order.
    column->addWidget(
        new SectionHeading({.title = t.wallets(),
                            .actionLabel = t.homeSeeAll(),
                            .onAction =
                                [this] {
                                    if (callbacks_.onWallets) callbacks_.onWallets();
                                },
                            .iconName = QStringLiteral("add"),
                            .iconTooltip = t.homeAddWallet(),
                            .iconKey = QStringLiteral("home-add-wallet"),
                            .onIcon = [this, services] { WalletsScreen::editWallet(this, services, std::nullopt); },
                            .objectName = QStringLiteral("home-wallets-heading")},
                           overview));
    const QList<WalletBalance>* wallets = providers_->wallets().value().data();
    if (!wallets || wallets->isEmpty()) {
        auto* none = new QLabel(t.homeNoWallets(), overview);
        none->setObjectName(QStringLiteral("home-no-wallets"));
        none->setMargin(8);
        column->addWidget(none);
    } else {
        QHBoxLayout* row = nullptr;
        QScrollArea* strip = horizontalStrip(kEntityStripHeight, &row, overview);
        strip->setObjectName(QStringLiteral("home-wallet-strip"));
        for (int i = 0; i < wallets->size() && i < kHomeWalletStripCount; ++i) {
            const WalletBalance wallet = wallets->at(i);
            auto* tile = new HomeTile(financeSurfaces().card, strip->widget());
            // updateInPlace() finds the tile by this name, and its balance by the fixed name of
            // the label inside.
            tile->setObjectName(QStringLiteral("home-wallet-") + wallet.wallet.id);
            tile->setFixedSize(kEntityTileWidth, kEntityStripHeight);
            auto* tileColumn = new QVBoxLayout(tile);
            tileColumn->setContentsMargins(14, 10, 14, 10);
            tileColumn->setSpacing(4);
            auto* icon = new QLabel(tile);
            icon->setPixmap(financeIcon(wallet.wallet.icon, colors.primary).pixmap(22, 22));
            tileColumn->addWidget(icon);
            tileColumn->addWidget(new ClampedLabel(localizedWalletName(t, wallet.wallet), 1, tile));
            auto* balance = new ClampedLabel(DisplayText::amount(wallet.balance, wallet.wallet.currency), 1, tile);
            balance->setObjectName(QStringLiteral("home-wallet-balance"));
            balance->setColor(financialValueColor(this, wallet.balance));
            setPixelFont(balance, 15, true);
            tileColumn->addWidget(balance);
            // The tile outlives the balance it was built with (updateInPlace).
            const QString id = wallet.wallet.id;
            connect(tile, &QAbstractButton::clicked, this, [this, services, id] {
                // Looks the wallet up by id at the tap, so the details open with the current
                // balance. If the wallet is gone or the list is not loaded, nothing opens.
                if (const QList<WalletBalance>* now = providers_->wallets().value().data()) {
                    for (const WalletBalance& current : *now) {
                        if (current.wallet.id == id) WalletsScreen::details(this, services, current);
                    }
                }
            });
            row->addWidget(tile);
        }
        // Keeps a few tiles together at the start instead of spreading them over the strip.
        row->addStretch(1);
        column->addWidget(strip);
    }

    // People: every owner, the largest balances first.
    column->addWidget(
        new SectionHeading({.title = t.people(),
                            .actionLabel = t.homeSeeAll(),
                            .onAction =
                                [this] {
                                    if (callbacks_.onPeople) callbacks_.onPeople();
                                },
                            .iconName = QStringLiteral("add"),
                            .iconTooltip = t.homeAddPerson(),
                            .iconKey = QStringLiteral("home-add-person"),
                            .onIcon = [this, services] { OwnersScreen::editOwner(this, services, std::nullopt); },
                            .objectName = QStringLiteral("home-people-heading")},
                           overview));
    const QList<OwnerBalance>* owners = providers_->owners().value().data();
    if (!owners || owners->isEmpty()) {
        auto* none = new QLabel(t.homeNoPeople(), overview);
        none->setObjectName(QStringLiteral("home-no-people"));
        none->setMargin(8);
        column->addWidget(none);
    } else {
        QHBoxLayout* row = nullptr;
        QScrollArea* strip = horizontalStrip(kEntityStripHeight, &row, overview);
        strip->setObjectName(QStringLiteral("home-people-strip"));
        // The same ordering function as in the Shape. The two must agree, or a changed order would
        // go unnoticed and the tiles would stay where they are.
        for (const OwnerBalance& owner : peopleStripOrder(*owners)) {
            auto* tile = new HomeTile(financeSurfaces().card, strip->widget());
            tile->setObjectName(QStringLiteral("home-person-") + owner.owner.id);
            tile->setFixedSize(kEntityTileWidth, kEntityStripHeight);
            auto* tileColumn = new QVBoxLayout(tile);
            tileColumn->setContentsMargins(14, 10, 14, 10);
            tileColumn->setSpacing(4);
            auto* icon = new QLabel(tile);
            icon->setPixmap(ui::IconFont::pixmap(QStringLiteral("person"), 22, colors.primary, devicePixelRatioF()));
            tileColumn->addWidget(icon);
            tileColumn->addWidget(new ClampedLabel(owner.owner.name, 1, tile));
            auto* balance = new ClampedLabel(DisplayText::amount(owner.balance, ledgerCurrency), 1, tile);
            // Shared by the people's tiles; the search for it starts at a single tile, so the
            // repeated name does no harm.
            balance->setObjectName(QStringLiteral("home-person-balance"));
            balance->setColor(financialValueColor(this, owner.balance));
            setPixelFont(balance, 15, true);
            tileColumn->addWidget(balance);
            // The id alone is captured, as for the wallets: the owner's data is fetched again at
            // the tap.
            const QString id = owner.owner.id;
            connect(tile, &QAbstractButton::clicked, this, [this, services, id] {
                if (const QList<OwnerBalance>* now = providers_->owners().value().data()) {
                    for (const OwnerBalance& current : *now) {
                        if (current.owner.id == id) OwnersScreen::details(this, services, current);
                    }
                }
            });
            row->addWidget(tile);
        }
        row->addStretch(1);
        column->addWidget(strip);
    }

    // Belongs to the overview and not to the list below it, so the heading stays when
    // updateRecent() replaces the list.
    column->addWidget(new SectionHeading({.title = t.homeRecentActivity(),
                                          .actionLabel = t.homeViewAll(),
                                          .onAction =
                                              [this] {
                                                  if (callbacks_.onTransactions) callbacks_.onTransactions();
                                              },
                                          .objectName = QStringLiteral("home-recent-transactions-heading")},
                                         overview));
    return overview;
}

// Gives the list in one of four states: an error, a loading bar, a text for no entries, or the
// tiles. The widget is returned without being placed; build() appends it and updateRecent()
// inserts it where the old one was.
QWidget* DashboardScreen::buildRecent(QWidget* parent) {
    const AppLocalizations& t = texts();
    auto* recent = new QWidget(parent);
    recent->setObjectName(QStringLiteral("home-recent"));
    auto* column = new QVBoxLayout(recent);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const AsyncValue<QList<FinanceEntry>>& entries = providers_->recentEntries().value();
    // Tested first, so an error is shown even if entries from before are still at hand.
    if (entries.hasError()) {
        auto* failure = new QLabel(localizedUiError(t, entries.error()), recent);
        failure->setObjectName(QStringLiteral("home-recent-error"));
        failure->setWordWrap(true);
        column->addWidget(failure);
    } else if (!entries.hasData()) {
        auto* bar = new QProgressBar(recent);
        bar->setObjectName(QStringLiteral("home-recent-loading"));
        // Equal limits of 0 turn the bar into a busy indicator without a percentage.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(4);
        column->addWidget(bar);
    } else if (entries.data()->isEmpty()) {
        auto* none = new QLabel(t.homeNoTransactionsYet(), recent);
        none->setObjectName(QStringLiteral("home-no-transactions"));
        none->setMargin(8);
        column->addWidget(none);
    } else {
        const QString ledgerCurrency = currency();
        // Noted just when tiles are made, as the look they were built with. The other states hold
        // no tiles, so updateRecent() replaces them without needing it.
        recentLook_ = recentLookOf(ledgerCurrency);
        const QList<FinanceEntry>& list = *entries.data();
        for (int i = 0; i < list.size() && i < kRecentCount; ++i) {
            column->addWidget(new TransactionListTile(list.at(i), ledgerCurrency, {}, recent));
        }
    }
    return recent;
}

void DashboardScreen::showHistory(const HistoryQuery& query) {
    try {
        // An exception on the way to the sheet, from the repository or from opening it, ends in a
        // message on the page and does not escape into the click handler.
        showHistorySheet(this, *providers_->repository(), currency(), query);
    } catch (...) {
        showFailure(std::current_exception());
    }
}

void DashboardScreen::showLoanPositions(bool borrowed) {
    // Taken before the sheet opens and copied into its callback. The choice of a position can come
    // much later, and the history then opens only if this page is still shown.
    const ui::StillShown shown(this);
    try {
        showLoanPositionsSheet(this, *providers_->repository(), currency(), borrowed,
                               [this, shown](const HistoryQuery& query) {
                                   if (shown) showHistory(query);
                               });
    } catch (...) {
        showFailure(std::current_exception());
    }
}

void DashboardScreen::showFailure(const std::exception_ptr& failure) {
    // Without the page in view the message would have no context, so it is dropped. The same
    // happens when no overlay host is found.
    if (!ui::StillShown(this)) return;
    if (ui::OverlayHost* host = ui::OverlayHost::of(this)) {
        host->snackBars().show({.message = localizedUiError(texts(), failure)});
    }
}

}  // namespace fenmor
