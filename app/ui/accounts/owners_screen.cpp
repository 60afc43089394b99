#include "ui/accounts/owners_screen.h"

#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <memory>

#include "core/clock.h"
#include "core/display_text.h"
#include "database/app_database.h"
#include "frame_services/diagnostics/crash_reporter.h"
#include "frame_services/ui_thread/when_done.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "ui/accounts/loan_details_sheet.h"
#include "ui/accounts/owners_screen_model.h"
#include "ui/accounts/position_action_model.h"
#include "ui/accounts/record_pages.h"
#include "ui/accounts/wallets_screen_model.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/progress_ring.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/still_shown.h"
#include "ui/providers/app_providers.h"
#include "ui/theme.h"
#include "ui/widgets/entity_card.h"
#include "ui/widgets/entity_delete_action.h"
#include "ui/widgets/entity_editor_dialog.h"
#include "ui/widgets/entry_list.h"
#include "ui/widgets/favorite_ids.h"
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

std::optional<QString> settingValue(AppProviders* providers, const QString& key) {
    if (!providers) return std::nullopt;
    if (const auto* data = providers->setting(key).value().data()) return *data;
    return std::nullopt;
}

QString ledgerCurrency(AppProviders* providers) {
    return currencyFrom(settingValue(providers, settings_keys::currency));
}

ui::ColorScheme colorScheme(AppProviders* providers) {
    return ui::buildFenmorTheme(ui::accentColorFrom(settingValue(providers, settings_keys::accentColor)),
                                financeSurfaces().dark ? ui::Brightness::dark : ui::Brightness::light)
        .colors;
}

QLabel* plainLabel(const QString& text, QWidget* parent, int pixelSize = 0, bool bold = false) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    if (pixelSize > 0) font.setPixelSize(pixelSize);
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

// A rounded card of the theme's low surface behind its layout.
class CardFrame : public QWidget {
public:
    explicit CardFrame(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        painter.fillPath(path, financeSurfaces().card);
    }
};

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

}  // namespace

// ---- the page ----

QWidget* OwnersScreen::positionSummary(QWidget* parent, const QString& label, qint64 amount, const QString& currency,
                                       const QString& iconName, const QString& key) {
    auto* card = new CardFrame(parent);
    card->setObjectName(key);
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
    providers_ = AppProviders::findOrOwn(this, services_, ownProviders_);
    frame_ = buildRecordListFrame(
        this, QStringLiteral("people"), texts().people(), [this] { editOwner(this, services_, std::nullopt); },
        texts().homeNoPeople());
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
    for (ProviderBase* provider : std::initializer_list<ProviderBase*>{&p.owners(), &p.ownerFinancialPositions(),
                                                                       &p.setting(settings_keys::currency),
                                                                       &p.setting(settings_keys::favoriteOwnerIds)}) {
        connect(provider, &ProviderBase::valueChanged, this, &OwnersScreen::scheduleRebuild);
    }
    rebuild();
}

OwnersScreen::~OwnersScreen() = default;

void OwnersScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && frame_.heading) {
        frame_.retitle(texts().people());
        scheduleRebuild();
    }
}

QStringList OwnersScreen::shownIds() const {
    QStringList ids;
    for (const OwnerBalance& owner : shown_) ids.append(owner.owner.id);
    return ids;
}

void OwnersScreen::scheduleRebuild() {
    // The owners, positions and settings of one refresh pass arrive one after
    // another: one rebuild for all of them.
    rebuilds_.schedule();
}

void OwnersScreen::rebuild() {
    const AppLocalizations& t = texts();
    AppProviders& p = *providers_;
    const QList<OwnerBalance>* owners = frame_.listToShow(p.owners().value(), *cards_);
    if (!owners) return;
    shown_ = *owners;
    if (shown_.isEmpty()) return;
    const QString currency = ledgerCurrency(providers_);
    const QList<OwnerFinancialPosition>* positions = p.ownerFinancialPositions().value().data();
    const QStringList favorites = favoriteOwnerIds(settingValue(providers_, settings_keys::favoriteOwnerIds));

    // The two sums.
    for (QWidget* old : summary_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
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
        star->setCheckable(false);
        star->setProperty("favorite", favorite);
        const QString tip = favorite ? t.peopleRemoveFavorite() : t.peopleAddFavorite();
        star->setToolTip(tip);
        star->setAccessibleName(tip);
        card->addTrailing(star);
        const QString id = owner.owner.id;
        connect(star, &QToolButton::clicked, this, [this, id] { pressStar(id); });
        connect(card, &EntityCard::tapped, this, [this, owner] { details(this, services_, owner); });
        connect(card, &EntityCard::longPressed, this, [this, owner] { editOwner(this, services_, owner.owner); });
        cards.append(card);
    }
    cards_->setCards(cards);
    frame_.showList();
}

void OwnersScreen::dropCard(int from, int slot) {
    reorderAfterDrop(providers_->repository(), QStringLiteral("owners"), shownIds(), from, slot);
}

void OwnersScreen::pressStar(const QString& ownerId) {
    // From the stored list as the write finds it, so that a press made
    // while an earlier one waits for the ledger builds on it. Through the
    // writer thread, which commits off this one.
    FinanceRepository& repository = providers_->repository();
    ui::whenWritten(&repository, repository.write([ownerId](FinanceRepository& ledger) {
        const QString& key = settings_keys::favoriteOwnerIds;
        ledger.setSetting(key, favoritesAfterToggle(ledger.setting(key), ownerId));
    }),
                    [](QFuture<void> written) {
                        try {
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
    editRecord(
        context, services.repository, ownerEditorOptions(owner),
        [owner](FinanceRepository& repository, const EntityEditorResult& result) {
            repository.saveOwner(ownerFields(result, owner));
        },
        std::move(onDone));
}

void OwnersScreen::details(QWidget* context, const AppServices& services, const OwnerBalance& owner,
                           std::function<void()> onClosed) {
    ui::OverlayHost* host = ui::OverlayHost::of(context);
    if (!host) {
        if (onClosed) onClosed();
        return;
    }
    auto* page = new OwnerDetailsPage(services, owner, host->hostWidget());
    host->navigator().pushPage<bool>(page,
                                     {.title = page->owner().owner.name,
                                      .backTooltip = texts().pageBackTooltip(),
                                      .objectName = QStringLiteral("owner-details-page"),
                                      .actions = {page->barActions()}},
                                     [onClosed](std::optional<bool>) {
                                         if (onClosed) onClosed();
                                     });
}

void OwnersScreen::positionAction(QWidget* context, const AppServices& services, const OwnerBalance& owner,
                                  std::function<void()> onDone, EntrySheetOpener openEntrySheet) {
    auto done = [onDone] {
        if (onDone) onDone();
    };
    FinanceRepository* repository = services.repository;
    ui::OverlayHost* host = ui::OverlayHost::of(context);
    if (!repository || !host) {
        done();
        return;
    }
    const ui::StillShown shown(context);
    QList<OwnerFinancialPosition> positions;
    try {
        positions = repository->ownerFinancialPositions();
    } catch (...) {
        if (shown) showFailureSnack(context, std::current_exception());
        done();
        return;
    }
    if (!shown) {
        done();
        return;
    }
    const std::optional<OwnerFinancialPosition> position = positionOf(&positions, owner.owner.id);
    if (const std::optional<RepaymentRoad> road = repaymentRoad(position)) {
        if (!openEntrySheet) {
            openEntrySheet = [services](QWidget* where, EntryKind kind, const EntrySheetOptions& options,
                                        EntrySheetResult onClosed) {
                showEntrySheet(where, services, kind, options, std::move(onClosed));
            };
        }
        EntrySheetOptions options;
        options.initialFinancialRole = road->role;
        options.initialOwnerId = owner.owner.id;
        openEntrySheet(context, road->kind, options, [done](std::optional<QString>) { done(); });
        return;
    }

    AppProviders* providers = AppProviders::find(context);
    const QList<Wallet> wallets = activeWallets(providers ? providers->wallets().value().data() : nullptr);
    if (wallets.isEmpty()) {
        done();
        return;
    }
    const AppLocalizations& t = texts();
    auto model = std::make_shared<PositionDialogModel>(owner, wallets);

    auto* dialog = new ui::DialogFrame({.title = owner.owner.name,
                                        .cancelLabel = t.positionCancel(),
                                        .actionLabel = t.save(),
                                        .objectName = QStringLiteral("position-dialog"),
                                        .cancelObjectName = QStringLiteral("position-cancel"),
                                        .actionObjectName = QStringLiteral("position-save")});
    QVBoxLayout* column = dialog->setBodyColumn(4);
    QWidget* body = column->parentWidget();
    auto* balance = plainLabel(model->balanceLine(t), body);
    balance->setObjectName(QStringLiteral("position-balance"));
    column->addWidget(balance);
    column->addSpacing(12);

    auto* actionCaption = new QLabel(t.positionAction(), body);
    column->addWidget(actionCaption);
    auto* actions = new QComboBox(body);
    actions->setObjectName(QStringLiteral("position-action"));
    for (const QString& code : model->actionCodes()) actions->addItem(PositionDialogModel::actionLabel(t, code), code);
    actions->setCurrentIndex(actions->findData(model->action()));
    actionCaption->setBuddy(actions);
    column->addWidget(actions);
    column->addSpacing(8);

    auto* amountCaption = new QLabel(t.amount(), body);
    column->addWidget(amountCaption);
    auto* amount = new QLineEdit(body);
    amount->setObjectName(QStringLiteral("position-amount"));
    amount->setText(model->amountText());
    amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly | Qt::ImhPreferNumbers);
    amount->setAccessibleName(t.amount());
    amountCaption->setBuddy(amount);
    column->addWidget(amount);
    auto* error = new QLabel(body);
    error->setObjectName(QStringLiteral("position-error"));
    error->setWordWrap(true);
    QPalette errorPalette = error->palette();
    errorPalette.setColor(QPalette::WindowText, ui::KitTheme::current().error);
    error->setPalette(errorPalette);
    error->hide();
    column->addWidget(error);
    column->addSpacing(8);

    auto* walletCaption = new QLabel(t.wallet(), body);
    column->addWidget(walletCaption);
    auto* walletBox = new QComboBox(body);
    walletBox->setObjectName(QStringLiteral("position-wallet"));
    for (const Wallet& wallet : wallets) walletBox->addItem(localizedWalletName(t, wallet), wallet.id);
    walletCaption->setBuddy(walletBox);
    column->addWidget(walletBox);

    QObject::connect(actions, &QComboBox::currentIndexChanged, dialog,
                     [model, actions] { model->setAction(actions->currentData().toString()); });
    QObject::connect(walletBox, &QComboBox::currentIndexChanged, dialog,
                     [model, walletBox] { model->setWalletId(walletBox->currentData().toString()); });
    QObject::connect(amount, &QLineEdit::textChanged, dialog,
                     [model](const QString& text) { model->setAmountText(text); });

    QPointer<QWidget> page(context);
    auto route = host->navigator().showDialog<PositionCall>(dialog, [repository, shown, page,
                                                                     done](std::optional<PositionCall> call) {
        if (!call) {
            done();
            return;
        }
        // Through the writer thread, which commits off this one.
        ui::whenWritten(repository,
                        repository->write([call = *call](FinanceRepository& ledger) { runPositionCall(ledger, call); }),
                        [shown, page, done](QFuture<void> written) {
                            try {
                                written.waitForFinished();
                            } catch (...) {
                                if (shown && page) showFailureSnack(page, std::current_exception());
                                done();
                                return;
                            }
                            if (shown && page) showSavedFeedback(page, texts());
                            done();
                        });
    });
    auto save = [route, model, error] {
        const auto outcome = model->save(texts());
        if (const QString* message = std::get_if<QString>(&outcome)) {
            error->setText(*message);
            error->show();
            return;
        }
        route.finish(std::get<PositionCall>(outcome));
    };
    QObject::connect(dialog, &ui::DialogFrame::actionTriggered, dialog, save);
    QObject::connect(amount, &QLineEdit::returnPressed, dialog, save);
}

// ---- an owner's own page ----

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
    pageScroll_ = verticalScrollArea(nullptr, QStringLiteral("owner-page-scroll"));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("owner-page-content"));
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(0, 8, 0, 16);
    column_->setSpacing(0);
    column_->addWidget(new SectionHeading(
        {.title = texts().ownerTransactions(), .objectName = QStringLiteral("owner-transactions-heading")}, content));
    list_ = new EntryList(false, content);
    list_->view().setObjectName(QStringLiteral("owner-entries"));
    list_->view().setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->emptyState()->setObjectName(QStringLiteral("owner-entries-empty"));
    list_->setEmptyText(texts().homeNoTransactionsYet());
    list_->model().setCurrency(currency());
    list_->model().setViewReadsOn(false);
    column_->addWidget(list_, 1);
    column_->addStretch(0);
    pageScroll_->setWidget(content);
    outer->addWidget(new PageBody(pageScroll_));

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
    if (services_.repository) list_->setFilter(services_.repository, ownerEntryFilter(owner_.owner.id));
    if (providers_) {
        AppProviders& p = *providers_;
        // A person can hold hundreds of loans, each read with its repayments:
        // they are read on a worker, and only this owner's, so the page's
        // first rows do not wait for them.
        AppProviders* source = providers_;
        const QString ownerId = opened_.owner.id;
        loans_ = new WorkerProvider<QList<LoanRecord>>(
            [source, ownerId]() -> WorkerProvider<QList<LoanRecord>>::Work {
                return [snapshots = source->repository().snapshotSource(), ownerId](const std::atomic_bool&) {
                    return snapshots.open().ledger().loans(ownerId);
                };
            },
            this);
        for (ProviderBase* provider : std::initializer_list<ProviderBase*>{
                 &p.owners(), &p.ownerFinancialPositions(), loans_, &p.setting(settings_keys::currency)}) {
            connect(provider, &ProviderBase::valueChanged, this, &OwnerDetailsPage::scheduleRebuild);
        }
        connect(&p.revision(), &RevisionProvider::changed, this, [this] {
            loans_->refresh();
            scheduleRebuild();
            list_->refresh();
        });
    }
    rebuild();
}

QString OwnerDetailsPage::currency() const { return ledgerCurrency(providers_); }

void OwnerDetailsPage::scheduleRebuild() { rebuilds_.schedule(); }

void OwnerDetailsPage::settle() { OwnersScreen::positionAction(this, services_, owner_, {}, openEntrySheet_); }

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

void OwnerDetailsPage::rebuild() {
    const AppLocalizations& t = texts();
    if (providers_) owner_ = currentOwner(providers_->owners().value().data(), opened_);
    const std::optional<OwnerFinancialPosition> position =
        providers_ ? positionOf(providers_->ownerFinancialPositions().value().data(), owner_.owner.id) : std::nullopt;
    const OwnerDetailsLayout layout = ownerDetailsLayout(owner_, position);
    const QString money = currency();
    const ui::ColorScheme colors = colorScheme(providers_);
    list_->model().setCurrency(money);

    // The bar: a person's edit/delete menu, a purpose's edit button.
    if (bar_ && barForPerson_ != layout.person) {
        barForPerson_ = layout.person;
        for (QWidget* old : bar_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) old->deleteLater();
        QWidget* action = nullptr;
        if (layout.person) {
            action = new EntityDeleteAction(
                owner_.owner.id, money, true, [this] { settle(); },
                [this] { OwnersScreen::editOwner(this, services_, owner_.owner); }, bar_);
        } else {
            auto* edit = new QToolButton(bar_);
            edit->setObjectName(QStringLiteral("owner-edit"));
            edit->setIcon(ui::IconFont::icon(QStringLiteral("edit")));
            edit->setIconSize(QSize(24, 24));
            edit->setFixedSize(48, 48);
            edit->setAutoRaise(true);
            edit->setToolTip(t.ownerEdit());
            edit->setAccessibleName(t.ownerEdit());
            connect(edit, &QToolButton::clicked, this,
                    [this] { OwnersScreen::editOwner(this, services_, owner_.owner); });
            action = edit;
        }
        bar_->layout()->addWidget(action);
    }

    auto* top = new QWidget(pageScroll_->widget());
    top->setObjectName(QStringLiteral("owner-top"));
    auto* column = new QVBoxLayout(top);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(8);
    if (layout.person) {
        column->addWidget(balanceRow(QStringLiteral("owner-held"), QStringLiteral("account_balance_wallet"),
                                     t.ownerHeldForPerson(), layout.custody, money, colors.primary, top));
        column->addWidget(balanceRow(QStringLiteral("owner-you-owe"), QStringLiteral("north_east"), t.peopleYouOwe(),
                                     layout.borrowed, money, colors.primary, top));
        column->addWidget(balanceRow(QStringLiteral("owner-owes-you"), QStringLiteral("south_west"), t.peopleOwesYou(),
                                     layout.lent, money, colors.primary, top));
    } else {
        auto* header = new EntityBalanceHeader(owner_.owner.name, t.ownerRemaining(), layout.custody, money,
                                               financeIconName(owner_.owner.icon), top);
        header->setObjectName(QStringLiteral("owner-balance-header"));
        column->addWidget(header);
    }
    column->addSpacing(4);
    auto* buttons = new WrapRow(top);
    buttons->setObjectName(QStringLiteral("owner-buttons"));
    auto* settleButton =
        new QPushButton(ui::IconFont::icon(QStringLiteral("swap_horiz"), colors.onPrimary), t.ownerSettleBalance());
    settleButton->setObjectName(QStringLiteral("owner-settle"));
    settleButton->setProperty("fenmorButton", QStringLiteral("filled"));
    buttons->add(settleButton);
    connect(settleButton, &QPushButton::clicked, this, &OwnerDetailsPage::settle);
    if (layout.repayBorrowed) {
        auto* repay = new QPushButton(t.roleBorrowRepayment());
        repay->setObjectName(QStringLiteral("owner-repay-borrowed"));
        repay->setProperty("fenmorButton", QStringLiteral("outlined"));
        buttons->add(repay);
        connect(repay, &QPushButton::clicked, this, &OwnerDetailsPage::repayBorrowed);
    }
    if (layout.receiveLent) {
        auto* receive = new QPushButton(t.roleLendRepayment());
        receive->setObjectName(QStringLiteral("owner-receive-lent"));
        receive->setProperty("fenmorButton", QStringLiteral("outlined"));
        buttons->add(receive);
        connect(receive, &QPushButton::clicked, this, &OwnerDetailsPage::receiveLent);
    }
    column->addWidget(buttons);

    if (layout.showsLoans) {
        column->addWidget(
            new SectionHeading({.title = t.ownerLoans(), .objectName = QStringLiteral("owner-loans")}, top));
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
        auto* area = new QWidget(top);
        area->setObjectName(QStringLiteral("owner-loan-area"));
        auto* areaColumn = new QVBoxLayout(area);
        areaColumn->setContentsMargins(0, 0, 0, 0);
        areaColumn->setSpacing(kLoanAreaSpacing);
        const int titleHeight = loanGroupTitleHeight(t, top);
        const int cardHeight = loanCardHeight(t, money, top);
        if (!loans) {
            auto* ring = new ui::ProgressRing(24, 3.0, area);
            areaColumn->addWidget(ring, 0, Qt::AlignHCenter | Qt::AlignTop);
            if (counts) {
                const int groups = int(counts->youOwe > 0) + int(counts->owesYou > 0) + int(counts->settled > 0);
                const int cards = counts->youOwe + counts->owesYou + counts->settled;
                area->setFixedHeight(loanAreaHeight(groups, cards, titleHeight, cardHeight));
                if (cards == 0) ring->hide();
            }
        } else {
            const QColor open = colors.tertiary.isValid() ? colors.tertiary : colors.secondary;
            const auto groups = loanGroups(*loans);
            for (const auto& [group, members] : groups) {
                auto* title = plainLabel(loanGroupTitle(t, group), area, 13, true);
                title->setObjectName(QStringLiteral("loan-group-title"));
                title->setFixedHeight(titleHeight);
                areaColumn->addWidget(title);
                for (const LoanRecord& loan : members) {
                    const bool settled = loan.outstanding == 0;
                    const QString icon = settled
                                             ? QStringLiteral("check_circle")
                                             : (loan.direction == FinancialRole::borrow ? QStringLiteral("north_east")
                                                                                        : QStringLiteral("south_west"));
                    auto* card = new EntityCard(QStringLiteral("loan-") + loan.id, settled ? colors.primary : open,
                                                icon, loanCardTitle(t, loan),
                                                settled ? t.ownerLoanSettled() : t.ownerLoanActive(), area, false);
                    card->addTrailing(
                        cardAmount(DisplayText::amount(loan.outstanding, money), QStringLiteral("loan-outstanding")));
                    card->setFixedHeight(cardHeight);
                    connect(card, &EntityCard::tapped, this,
                            [this, loan, money] { OwnersScreen::showLoanDetails(this, services_, loan, money); });
                    areaColumn->addWidget(card);
                }
            }
            int cards = 0;
            for (const auto& group : groups) cards += int(group.second.size());
            area->setFixedHeight(loanAreaHeight(int(groups.size()), cards, titleHeight, cardHeight));
        }
        column->addWidget(area);
    }
    if (top_) {
        column_->removeWidget(top_);
        delete top_;
    }
    column_->insertWidget(0, top);
    top_ = top;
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
