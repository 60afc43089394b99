#include "ui/accounts/owner_details_page.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <memory>

#include "core/display_text.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "ui/accounts/owner_page_parts.h"
#include "ui/accounts/owners_screen.h"
#include "ui/accounts/owners_screen_model.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/progress_ring.h"
#include "ui/providers/app_providers.h"
#include "ui/widgets/entity_card.h"
#include "ui/widgets/entity_delete_action.h"
#include "ui/widgets/entry_list.h"
#include "ui/widgets/finance_style.h"
#include "ui/widgets/money_card.h"

namespace fenmor {

namespace {

using ownerparts::CardFrame;
using ownerparts::colorScheme;
using ownerparts::ledgerCurrency;

const AppLocalizations& texts() { return AppLocalizations::active(); }

QLabel* plainLabel(const QString& text, QWidget* parent, int pixelSize, bool bold) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

// The loan area of a person's page: its rows, titles and cards, lie this far apart.
constexpr int kLoanAreaSpacing = 8;

// The height of a loan group's title, as every title is laid out.
int loanGroupTitleHeight(const AppLocalizations& texts, QWidget* parent) {
    const std::unique_ptr<QLabel> probe(plainLabel(texts.peopleYouOwe(), parent, 13, true));
    return probe->sizeHint().height();
}

// The height of every loan card: one line of title and one of state whatever
// they say, so the loans' room is known from their count.
int loanCardHeight(const AppLocalizations& texts, const QString& currency, QWidget* parent) {
    const auto probe =
        std::make_unique<EntityCard>(QStringLiteral("loan-probe"), QColor(Qt::gray), QStringLiteral("check_circle"),
                                     texts.roleBorrow(), texts.ownerLoanSettled(), parent, false);
    probe->addTrailing(cardAmount(DisplayText::amount(0, currency), QStringLiteral("loan-outstanding")));
    return std::max(probe->minimumSizeHint().height(), std::max(probe->minimumHeight(), probe->sizeHint().height()));
}

// The room of `groups` titles and `cards` loan cards in the loan area.
int loanAreaHeight(int groups, int cards, int titleHeight, int cardHeight) {
    const int rows = groups + cards;
    return groups * titleHeight + cards * cardHeight + std::max(0, rows - 1) * kLoanAreaSpacing;
}

// Buttons centred on a line, wrapping onto more lines when they do not fit.
class WrapRow : public QWidget {
public:
    static constexpr int kGap = 8;
    explicit WrapRow(QWidget* parent = nullptr) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    void add(QWidget* widget) {
        widget->setParent(this);
        items_.append(widget);
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(width, false); }
    QSize sizeHint() const override {
        int w = 0, h = 0;
        for (QWidget* item : items_) {
            w += item->sizeHint().width() + (w ? kGap : 0);
            h = qMax(h, item->sizeHint().height());
        }
        return {w, h};
    }
    QSize minimumSizeHint() const override { return {0, heightForWidth(width() > 0 ? width() : 300)}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        // The page's column asks for the height at the width it had: once the
        // lines wrap differently at the new width, it asks again.
        const int height = arrange(width(), true);
        if (height != laidHeight_) {
            laidHeight_ = height;
            updateGeometry();
        }
    }

private:
    // Lays the items out in lines at `width` (when `place`); the height used.
    int arrange(int width, bool place) const {
        QList<QList<QWidget*>> lines{{}};
        int used = 0;
        for (QWidget* item : items_) {
            const int w = qMin(item->sizeHint().width(), width);
            if (!lines.last().isEmpty() && used + kGap + w > width) {
                lines.append(QList<QWidget*>());
                used = 0;
            }
            used += (lines.last().isEmpty() ? 0 : kGap) + w;
            lines.last().append(item);
        }
        int y = 0;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        for (const QList<QWidget*>& line : lines) {
            int lineWidth = 0, lineHeight = 0;
            for (QWidget* item : line) {
                lineWidth += qMin(item->sizeHint().width(), width) + (lineWidth ? kGap : 0);
                lineHeight = qMax(lineHeight, item->sizeHint().height());
            }
            int x = (width - lineWidth) / 2;
            for (QWidget* item : line) {
                const int w = qMin(item->sizeHint().width(), width);
                if (place) item->setGeometry(rtl ? width - x - w : x, y, w, lineHeight);
                x += w + kGap;
            }
            y += lineHeight + kGap;
        }
        return qMax(0, y - kGap);
    }
    QList<QWidget*> items_;
    int laidHeight_ = -1;
};

// One of a person's three balance rows: icon, label, amount.
QWidget* balanceRow(const QString& key, const QString& iconName, const QString& label, qint64 amount,
                    const QString& currency, const QColor& iconColor, QWidget* parent) {
    auto* card = new CardFrame(parent);
    card->setObjectName(key);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    auto* icon = new QLabel(card);
    icon->setPixmap(ui::IconFont::pixmap(iconName, 22, iconColor, card->devicePixelRatioF()));
    row->addWidget(icon);
    row->addWidget(new ClampedLabel(label, 2, card), 1, Qt::AlignVCenter);
    row->addWidget(cardAmount(DisplayText::amount(amount, currency), QStringLiteral("balance-row-amount"), card, 16), 0,
                   Qt::AlignVCenter);
    return card;
}

// A button of the row under the balances, in the theme's `style`.
QPushButton* ownerButton(const QString& key, const QString& text, const char* style, QWidget* parent,
                         const QIcon& icon = {}) {
    auto* button = new QPushButton(icon, text, parent);
    button->setObjectName(key);
    button->setProperty("fenmorButton", QString::fromLatin1(style));
    return button;
}

// The controls under `root` that take the focus, in the order of the
// window's focus chain.
QList<QWidget*> focusStops(QWidget* root) {
    QList<QWidget*> stops;
    for (QWidget* w = root->nextInFocusChain(); w && w != root; w = w->nextInFocusChain()) {
        if (root->isAncestorOf(w) && w->focusPolicy() != Qt::NoFocus) stops.append(w);
    }
    return stops;
}

// Puts the focus stops of `below` after those of `above` in the focus chain,
// in their own order. A widget joins the chain at its end when it is made,
// so a part rebuilt above one made once would otherwise come after it.
void focusAfter(QWidget* above, QWidget* below) {
    const QList<QWidget*> first = focusStops(above);
    if (first.isEmpty()) return;
    QWidget* previous = first.last();
    for (QWidget* stop : focusStops(below)) {
        QWidget::setTabOrder(previous, stop);
        previous = stop;
    }
}

}  // namespace

OwnerDetailsPage::OwnerDetailsPage(const AppServices& services, const OwnerBalance& owner, QWidget* parent)
    : QWidget(parent), services_(services), opened_(owner), owner_(owner) {
    setObjectName(QStringLiteral("owner-details"));
    providers_ = AppProviders::find(parent ? parent : this);
    openEntrySheet_ = [services](QWidget* context, EntryKind kind, const EntrySheetOptions& options,
                                 EntrySheetResult onClosed) {
        showEntrySheet(context, services, kind, options, std::move(onClosed));
    };
    if (providers_) owner_ = currentOwner(providers_->owners().value().data(), opened_);

    bar_ = new QWidget;
    bar_->setObjectName(QStringLiteral("owner-bar-actions"));
    auto* barRow = new QHBoxLayout(bar_);
    barRow->setContentsMargins(0, 0, 0, 0);

    // The whole page scrolls as one: the balances, the buttons and the loans,
    // then the entries at the full height of the rows read so far. They are
    // read a page at a time, the next one as the scroll nears the last row,
    // so a long history costs the rows the user has scrolled to.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const ScrollingColumn scrolling =
        scrollingColumn(QStringLiteral("owner-page-scroll"), QMargins(0, 8, 0, 16), 0, ScrollBackground::own);
    pageScroll_ = scrolling.scroll;
    scrolling.body->setObjectName(QStringLiteral("owner-page-content"));
    column_ = scrolling.column;
    column_->addWidget(new SectionHeading(
        {.title = texts().ownerTransactions(), .objectName = QStringLiteral("owner-transactions-heading")},
        scrolling.body));
    buildEntryList(scrolling.body);
    outer->addWidget(new PageBody(pageScroll_));
    followLedger();
    rebuilds_.now();
}

void OwnerDetailsPage::buildEntryList(QWidget* content) {
    list_ = new EntryList(false, content);
    list_->view().setObjectName(QStringLiteral("owner-entries"));
    list_->view().setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->emptyState()->setObjectName(QStringLiteral("owner-entries-empty"));
    list_->setEmptyText(texts().homeNoTransactionsYet());
    list_->model().setCurrency(currency());
    list_->model().setViewReadsOn(false);
    column_->addWidget(list_, 1);
    column_->addStretch(0);

    EntryListModel* model = &list_->model();
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(model, signal, this, &OwnerDetailsPage::fitList);
    }
    connect(model, &QAbstractItemModel::modelReset, this, &OwnerDetailsPage::fitList);
    QScrollBar* scrollBar = pageScroll_->verticalScrollBar();
    connect(scrollBar, &QScrollBar::valueChanged, this, &OwnerDetailsPage::readOnNearEnd);
    connect(scrollBar, &QScrollBar::rangeChanged, this, &OwnerDetailsPage::readOnNearEnd);
    // Arrow keys move through the rows: the page follows the current one
    // (a press sets it too, and must not move the row under the pointer).
    connect(list_->view().selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (!current.isValid() || QGuiApplication::mouseButtons() != Qt::NoButton) return;
                const QRect row = list_->view().visualRect(current);
                const QPoint centre = list_->view().viewport()->mapTo(pageScroll_->widget(), row.center());
                pageScroll_->ensureVisible(centre.x(), centre.y(), 0, row.height() / 2 + 8);
            });
    if (services_.repository) list_->setFilter(services_.repository.get(), ownerEntryFilter(owner_.owner.id));
}

void OwnerDetailsPage::followLedger() {
    if (!providers_) return;
    AppProviders& p = *providers_;
    // A person can hold hundreds of loans, each read with its repayments:
    // they are read on a worker, and only this owner's, so the page's
    // first rows do not wait for them.
    AppProviders* source = providers_;
    const QString ownerId = opened_.owner.id;
    loans_ = new WorkerProvider<QList<LoanRecord>>(
        [source, ownerId]() -> WorkerProvider<QList<LoanRecord>>::Work {
            return [snapshots = source->repository()->snapshotSource(), ownerId](const std::atomic_bool&) {
                return snapshots.open().ledger().loans(ownerId);
            };
        },
        this);
    rebuilds_.follow({&p.owners(), &p.ownerFinancialPositions(), loans_, &p.setting(settings_keys::currency)});
    connect(&p.revision(), &RevisionProvider::changed, this, [this] {
        loans_->refresh();
        rebuilds_.schedule();
        list_->refresh();
    });
}

QString OwnerDetailsPage::currency() const { return ledgerCurrency(providers_); }

void OwnerDetailsPage::settle() { runPositionAction(this, services_, owner_, {}, openEntrySheet_); }

void OwnerDetailsPage::repayBorrowed() {
    EntrySheetOptions options;
    options.initialFinancialRole = FinancialRole::borrowRepayment;
    options.initialOwnerId = owner_.owner.id;
    openEntrySheet_(this, EntryKind::expense, options, {});
}

void OwnerDetailsPage::receiveLent() {
    EntrySheetOptions options;
    options.initialFinancialRole = FinancialRole::lendRepayment;
    options.initialOwnerId = owner_.owner.id;
    openEntrySheet_(this, EntryKind::income, options, {});
}

void OwnerDetailsPage::build() {
    const QString shownName = owner_.owner.name;
    if (providers_) owner_ = currentOwner(providers_->owners().value().data(), opened_);
    if (owner_.owner.name != shownName) emit titleChanged(owner_.owner.name);
    const std::optional<OwnerFinancialPosition> position =
        providers_ ? positionOf(providers_->ownerFinancialPositions().value().data(), owner_.owner.id) : std::nullopt;
    const OwnerDetailsLayout layout = ownerDetailsLayout(owner_, position);
    const QString money = currency();
    const ui::ColorScheme colors = colorScheme(providers_);
    list_->model().setCurrency(money);
    showBarAction(layout.person, money);

    // The control that had the focus in the part replaced, found again by its key.
    QWidget* focus = QApplication::focusWidget();
    const QString focusKey =
        focus && top_.widget() && top_.widget()->isAncestorOf(focus) ? focus->objectName() : QString();
    QVBoxLayout* column = top_.renew(column_, QStringLiteral("owner-top"), 0, 0);
    QWidget* top = top_.widget();
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(8);
    addBalances(column, layout, money, colors);
    column->addSpacing(4);
    column->addWidget(buildButtons(layout, colors, top));
    if (layout.showsLoans) {
        column->addWidget(
            new SectionHeading({.title = texts().ownerLoans(), .objectName = QStringLiteral("owner-loans")}, top));
        column->addWidget(buildLoanArea(money, colors, top));
    }
    // Made after the entries, the part would follow them in the focus chain:
    // the page's first control, which takes the focus as it opens, would be
    // the list, whose first row then becomes current and scrolls the page
    // down to it, past every loan. Tab goes down the page instead.
    focusAfter(top, list_);
    if (!focusKey.isEmpty()) {
        if (QWidget* again = top->findChild<QWidget*>(focusKey)) again->setFocus(Qt::OtherFocusReason);
    }
}

void OwnerDetailsPage::showBarAction(bool person, const QString& currency) {
    if (!bar_ || barForPerson_ == person) return;
    barForPerson_ = person;
    for (QWidget* old : bar_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) old->deleteLater();
    QWidget* action = nullptr;
    if (person) {
        action = new EntityDeleteAction(
            owner_.owner.id, currency, true, [this] { settle(); },
            [this] { OwnersScreen::editOwner(this, services_, owner_.owner); }, bar_);
    } else {
        const AppLocalizations& t = texts();
        auto* edit = new QToolButton(bar_);
        edit->setObjectName(QStringLiteral("owner-edit"));
        edit->setIcon(ui::IconFont::icon(QStringLiteral("edit")));
        edit->setIconSize(QSize(24, 24));
        edit->setFixedSize(48, 48);
        edit->setAutoRaise(true);
        edit->setToolTip(t.ownerEdit());
        edit->setAccessibleName(t.ownerEdit());
        connect(edit, &QToolButton::clicked, this, [this] { OwnersScreen::editOwner(this, services_, owner_.owner); });
        action = edit;
    }
    bar_->layout()->addWidget(action);
}

void OwnerDetailsPage::addBalances(QVBoxLayout* column, const OwnerDetailsLayout& layout, const QString& currency,
                                   const ui::ColorScheme& colors) {
    const AppLocalizations& t = texts();
    QWidget* top = column->parentWidget();
    if (layout.person) {
        column->addWidget(balanceRow(QStringLiteral("owner-held"), QStringLiteral("account_balance_wallet"),
                                     t.ownerHeldForPerson(), layout.custody, currency, colors.primary, top));
        column->addWidget(balanceRow(QStringLiteral("owner-you-owe"), QStringLiteral("north_east"), t.peopleYouOwe(),
                                     layout.borrowed, currency, colors.primary, top));
        column->addWidget(balanceRow(QStringLiteral("owner-owes-you"), QStringLiteral("south_west"), t.peopleOwesYou(),
                                     layout.lent, currency, colors.primary, top));
    } else {
        auto* header = new EntityBalanceHeader(owner_.owner.name, t.ownerRemaining(), layout.custody, currency,
                                               financeIconName(owner_.owner.icon), top);
        header->setObjectName(QStringLiteral("owner-balance-header"));
        column->addWidget(header);
    }
}

QWidget* OwnerDetailsPage::buildButtons(const OwnerDetailsLayout& layout, const ui::ColorScheme& colors,
                                        QWidget* parent) {
    const AppLocalizations& t = texts();
    auto* buttons = new WrapRow(parent);
    buttons->setObjectName(QStringLiteral("owner-buttons"));
    QPushButton* settleButton = ownerButton(QStringLiteral("owner-settle"), t.ownerSettleBalance(), "filled", nullptr,
                                            ui::IconFont::icon(QStringLiteral("swap_horiz"), colors.onPrimary));
    buttons->add(settleButton);
    connect(settleButton, &QPushButton::clicked, this, &OwnerDetailsPage::settle);
    if (layout.repayBorrowed) {
        QPushButton* repay =
            ownerButton(QStringLiteral("owner-repay-borrowed"), t.roleBorrowRepayment(), "outlined", nullptr);
        buttons->add(repay);
        connect(repay, &QPushButton::clicked, this, &OwnerDetailsPage::repayBorrowed);
    }
    if (layout.receiveLent) {
        QPushButton* receive =
            ownerButton(QStringLiteral("owner-receive-lent"), t.roleLendRepayment(), "outlined", nullptr);
        buttons->add(receive);
        connect(receive, &QPushButton::clicked, this, &OwnerDetailsPage::receiveLent);
    }
    return buttons;
}

QWidget* OwnerDetailsPage::buildLoanArea(const QString& currency, const ui::ColorScheme& colors, QWidget* parent) {
    const AppLocalizations& t = texts();
    // The loans arrive after the first paint; until then the area they
    // fill keeps the room they will take (counted by group, cards and
    // titles of a fixed height), so nothing below it moves when they come.
    std::optional<QList<LoanRecord>> loans;
    std::optional<FinanceRepository::LoanGroupCounts> counts;
    if (loans_) {
        if (const QList<LoanRecord>* read = loans_->value().data()) {
            loans = *read;
        } else if (services_.repository) {
            try {
                counts = services_.repository->loanGroupCounts(owner_.owner.id);
            } catch (...) {
                // Without the count the area takes the indicator's room only.
            }
        }
    } else if (services_.repository) {
        try {
            loans = services_.repository->loans(owner_.owner.id);
        } catch (...) {
            // A failed read keeps the progress indicator; nothing else is said.
        }
    }
    auto* area = new QWidget(parent);
    area->setObjectName(QStringLiteral("owner-loan-area"));
    auto* areaColumn = new QVBoxLayout(area);
    areaColumn->setContentsMargins(0, 0, 0, 0);
    areaColumn->setSpacing(kLoanAreaSpacing);
    const int titleHeight = loanGroupTitleHeight(t, parent);
    const int cardHeight = loanCardHeight(t, currency, parent);
    if (!loans) {
        auto* ring = new ui::ProgressRing(24, 3.0, area);
        areaColumn->addWidget(ring, 0, Qt::AlignHCenter | Qt::AlignTop);
        if (counts) {
            const int groups = int(counts->youOwe > 0) + int(counts->owesYou > 0) + int(counts->settled > 0);
            const int cards = counts->youOwe + counts->owesYou + counts->settled;
            area->setFixedHeight(loanAreaHeight(groups, cards, titleHeight, cardHeight));
            if (cards == 0) ring->hide();
        }
        return area;
    }
    const QColor open = colors.tertiary.isValid() ? colors.tertiary : colors.secondary;
    const auto groups = loanGroups(*loans);
    int cards = 0;
    for (const auto& [group, members] : groups) {
        auto* title = plainLabel(loanGroupTitle(t, group), area, 13, true);
        title->setObjectName(QStringLiteral("loan-group-title"));
        title->setFixedHeight(titleHeight);
        areaColumn->addWidget(title);
        for (const LoanRecord& loan : members) {
            const bool settled = loan.outstanding == 0;
            const QString icon = settled ? QStringLiteral("check_circle")
                                         : (loan.direction == FinancialRole::borrow ? QStringLiteral("north_east")
                                                                                    : QStringLiteral("south_west"));
            auto* card = new EntityCard(QStringLiteral("loan-") + loan.id, settled ? colors.primary : open, icon,
                                        loanCardTitle(t, loan), settled ? t.ownerLoanSettled() : t.ownerLoanActive(),
                                        area, false);
            card->addTrailing(
                cardAmount(DisplayText::amount(loan.outstanding, currency), QStringLiteral("loan-outstanding")));
            card->setFixedHeight(cardHeight);
            connect(card, &EntityCard::tapped, this,
                    [this, loan, currency] { OwnersScreen::showLoanDetails(this, services_, loan, currency); });
            areaColumn->addWidget(card);
            ++cards;
        }
    }
    area->setFixedHeight(loanAreaHeight(int(groups.size()), cards, titleHeight, cardHeight));
    return area;
}

void OwnerDetailsPage::fitList() {
    // Every row read so far is laid out; the page's scroll shows them. With
    // no rows the loading or empty state takes the rest of the page.
    const int rows = list_->model().rowCount();
    const int at = column_->indexOf(list_);
    if (rows > 0) {
        list_->setFixedHeight(rows * list_->view().sizeHintForRow(0));
    } else {
        list_->setMinimumHeight(0);
        list_->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    column_->setStretch(at, rows > 0 ? 0 : 1);
    column_->setStretch(at + 1, rows > 0 ? 1 : 0);
}

void OwnerDetailsPage::readOnNearEnd() {
    EntryListModel& model = list_->model();
    const int rows = model.rowCount();
    if (rows == 0 || !model.hasMore()) return;
    // Wait for the layout to give the list the rows already read.
    if (list_->height() < rows * list_->view().sizeHintForRow(0)) return;
    QWidget* viewport = pageScroll_->viewport();
    const int listBottom = list_->mapTo(viewport, QPoint(0, list_->height())).y();
    if (listBottom - viewport->height() <= viewport->height()) model.readMore();
}

}  // namespace fenmor
