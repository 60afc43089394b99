/*
 * Draws the categories as a column of cards indented by depth and turns taps, star presses and
 * drops into ledger writes. Data runs one way: build() reads the category list and the favourites
 * setting from the providers, makes the cards and keeps the list they came from in shown_. The
 * handlers write through the repository and leave the cards as they are; the sources followed in
 * the constructor bring on the next build(). dropRow() counts rows in shown_, so that list and the
 * cards have to change together.
 */
#include "ui/accounts/category_manager.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "frame_services/diagnostics/crash_reporter.h"
#include "frame_services/preferences/display_preferences.h"
#include "frame_services/ui_thread/when_done.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "ui/accounts/category_manager_model.h"
#include "ui/accounts/record_pages.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/progress_ring.h"
#include "ui/providers/app_providers.h"
#include "ui/widgets/entity_card.h"
#include "ui/widgets/favorite_ids.h"
#include "ui/widgets/finance_labels.h"
#include "ui/widgets/finance_style.h"
#include "ui/widgets/localized_ui_error.h"
#include "ui/widgets/page_components.h"

namespace fenmor {

namespace {

const AppLocalizations& texts() { return AppLocalizations::active(); }

// The far end of a row keeps this padding at every depth; the near end takes categoryIndent()
// instead.
constexpr int kTrailingPadding = 16;

// Keeps the list's order, which dropRow() relies on: position n here is row n on the screen.
QStringList idsOf(const QList<Category>& categories) {
    QStringList ids;
    ids.reserve(categories.size());
    for (const Category& category : categories) ids.append(category.id);
    return ids;
}

}  // namespace

CategoryManager::CategoryManager(const AppServices& services, QWidget* parent) : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("category-manager"));
    // Providers already in scope are shared; otherwise ownProviders_ holds a set that lives as
    // long as this page.
    providers_ = AppProviders::findOrOwn(this, services_, ownProviders_);

    add_ = new QToolButton;
    add_->setObjectName(QStringLiteral("category-add"));
    add_->setIcon(ui::IconFont::icon(QStringLiteral("add")));
    add_->setIconSize(QSize(24, 24));
    add_->setAutoRaise(true);
    add_->setToolTip(texts().categoryManagerAdd());
    add_->setAccessibleName(texts().categoryManagerAdd());
    // No category means a new one, so the editor opens with its default values.
    connect(add_, &QToolButton::clicked, this, [this] { edit(std::nullopt); });
    // The route takes the button over; until then the page owns it.
    add_->setParent(this);
    // A child outside any layout would be painted over the page's top corner. open() shows it
    // again just before the route takes it.
    add_->hide();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    // The order of insertion matters: build() picks the stack's pages by number, 0 for this ring,
    // 1 for the error text and 2 for the list.
    stack_->addWidget(centred(new ui::ProgressRing(32, 3.0)));
    error_ = new QLabel;
    error_->setObjectName(QStringLiteral("category-error"));
    error_->setWordWrap(true);
    error_->setAlignment(Qt::AlignCenter);
    stack_->addWidget(centred(error_));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 12, 0, 24);
    rows_ = new CardColumn(body);
    rows_->setObjectName(QStringLiteral("category-list"));
    column->addWidget(rows_);
    column->addStretch(1);
    stack_->addWidget(scrollingBody(new PageBody(body), QStringLiteral("category-scroll"), ScrollBackground::own));
    outer->addWidget(stack_);

    connect(rows_, &CardColumn::dropped, this, &CategoryManager::dropRow);
    // Both sources feed the rows: the categories give the cards, the setting gives the stars. The
    // first build comes last because build() uses stack_, error_ and rows_ without checking them.
    rebuilds_.follow({&providers_->categories(), &providers_->setting(settings_keys::favoriteCategoryIds)});
    rebuilds_.now();
}

// Defined here, where AppProviders is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
CategoryManager::~CategoryManager() = default;

QString CategoryManager::pageTitle(const AppLocalizations& t) { return t.categoryManagerTitle(); }

// Does nothing when `from` lies in no overlay host, as there is no navigator to push onto.
void CategoryManager::open(QWidget* from, const AppServices& services) {
    ui::OverlayHost* host = ui::OverlayHost::of(from);
    if (!host) return;
    auto* page = new CategoryManager(services, host->hostWidget());
    page->addButton()->show();
    host->navigator().pushPage<bool>(page, {.title = pageTitle(texts()),
                                            .backTooltip = texts().pageBackTooltip(),
                                            .objectName = QStringLiteral("category-manager-page"),
                                            .actions = {page->addButton()}});
}

// Card texts are renewed by the rebuild that follows a language change, but the add button is made
// once and sits outside the cards, so its texts are renewed here. add_ is null until the
// constructor has made it.
void CategoryManager::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && add_) {
        add_->setToolTip(texts().categoryManagerAdd());
        add_->setAccessibleName(texts().categoryManagerAdd());
    }
}

// Picks one of three states: an error wins even if older data is present, missing data means still
// loading, and anything else redraws the full list. The first two return early and leave shown_
// and the existing cards untouched.
void CategoryManager::build() {
    const AppLocalizations& t = texts();
    const AsyncValue<QList<Category>>& value = providers_->categories().value();
    if (value.hasError()) {
        error_->setText(localizedUiError(t, value.error()));
        stack_->setCurrentIndex(1);
        return;
    }
    const QList<Category>* categories = value.data();
    if (!categories) {
        stack_->setCurrentIndex(0);
        return;
    }
    // A copy, so that a later drop is counted against the rows on the screen and not against a
    // list that has changed since.
    shown_ = *categories;
    // While the setting is still loading, or was never stored, this stays empty and the favourites
    // are worked out from no stored value; the list does not wait for it.
    std::optional<QString> stored;
    if (const auto* data = providers_->setting(settings_keys::favoriteCategoryIds).value().data()) stored = *data;
    const QStringList favorites = DisplayPreferences::favorites(stored);
    const auto parents = parentLinks(shown_);
    const ui::KitTheme& theme = ui::KitTheme::current();

    QList<EntityCard*> cards;
    cards.reserve(shown_.size());
    for (const Category& category : shown_) {
        auto* card = new EntityCard(category.id, financeColor(category.color), financeIconName(category.icon),
                                    localizedCategoryName(t, category),
                                    category.active ? QString() : t.categoryManagerArchived());
        const int depth = categoryDepth(parents, category);
        card->setProperty("depth", depth);
        // The content starts further in for each level of the tree. Layout
        // margins are not mirrored, so the leading side is chosen here.
        QMargins margins = card->layout()->contentsMargins();
        // At depth 2 the indent is 16 + 24 * 2 = 64: left 64 and right 16 when reading left to
        // right, the reverse when reading right to left.
        const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
        margins.setLeft(rightToLeft ? kTrailingPadding : categoryIndent(depth));
        margins.setRight(rightToLeft ? categoryIndent(depth) : kTrailingPadding);
        card->layout()->setContentsMargins(margins);
        if (category.active) {
            // Without a subtitle the name sits in the middle of the row.
            card->subtitleLabel()->hide();
            // The cast and the index count on the card's layout being a box with the words as its
            // second item. The check on `words` covers a missing item, but nothing checks the
            // cast, so a change to EntityCard's layout has to be matched here.
            auto* row = static_cast<QBoxLayout*>(card->layout());
            if (QLayoutItem* words = row->itemAt(1); words && words->layout()) {
                row->setAlignment(words->layout(), Qt::AlignVCenter);
            }
        }
        const bool favorite = favorites.contains(category.id);
        auto* star = new QToolButton;
        star->setObjectName(QStringLiteral("category-star"));
        star->setIcon(ui::IconFont::icon(favorite ? QStringLiteral("star") : QStringLiteral("star_border"),
                                         favorite ? theme.primary : QColor()));
        star->setIconSize(QSize(24, 24));
        star->setFixedSize(40, 40);
        star->setAutoRaise(true);
        star->setFocusPolicy(Qt::TabFocus);  // a click leaves no focus mark
        star->setProperty("favorite", favorite);
        const QString tip = favorite ? t.categoryManagerRemoveFavorite() : t.categoryManagerAddFavorite();
        star->setToolTip(tip);
        star->setAccessibleName(tip);
        card->addTrailing(star);
        // The id is copied into the handler because the loop's reference ends with this pass.
        const QString id = category.id;
        connect(star, &QToolButton::clicked, this, [this, id] { pressStar(id); });
        // The editor starts from the category as it was when this card was built.
        connect(card, &EntityCard::tapped, this, [this, category] { edit(category); });
        cards.append(card);
    }
    rows_->setCards(cards);
    stack_->setCurrentIndex(2);
}

// One path for adding and editing: `category` both fills the editor and, through categoryFields(),
// decides whether the save carries an id.
void CategoryManager::edit(const std::optional<Category>& category, std::function<void()> onDone) {
    // The list as loaded now; nothing to choose from while it loads.
    QList<Category> listed;
    if (const auto* data = providers_->categories().value().data()) listed = *data;
    editRecord(
        this, providers_->findRepository(), categoryEditorOptions(category, listed),
        [category](FinanceRepository& repository, const EntityEditorResult& result) {
            repository.saveCategory(categoryFields(result, category));
        },
        std::move(onDone));
}

// The star is not redrawn here; it changes when the committed setting comes back through the
// providers, so a failed write leaves it showing the stored state.
void CategoryManager::pressStar(const QString& id) {
    UiLedger repository = providers_->findRepository();
    if (!repository) return;
    // From the stored list as the write finds it, so that a press made
    // while an earlier one waits for the ledger builds on it. Through the
    // writer thread, which commits off this one.
    ui::whenWritten(repository.get(), repository.write([id](FinanceRepository& ledger) {
        // Read inside the job, not before it: with A stored and quick presses on B and then C, the
        // second job finds B's result already there. Reading on this thread could give both jobs
        // the same old list, and the later write would drop the earlier press.
        const QString& key = settings_keys::favoriteCategoryIds;
        ledger.setSetting(key, favoritesAfterToggle(ledger.setting(key), id));
    }),
                    [](QFuture<void> written) {
                        try {
                            // The future is finished by now; waiting on it rethrows what the write
                            // threw, so that the failure is reported.
                            written.waitForFinished();
                        } catch (...) {
                            captureUnhandled(DiagnosticEventCode::uncaughtAsyncError);
                        }
                    });
}

// `from` is a row and `slot` a gap, so with three rows `from` runs from 0 to 2 and `slot` from 0
// to 3. Both refer to the order in shown_.
void CategoryManager::dropRow(int from, int slot) {
    UiLedger repository = providers_->findRepository();
    if (!repository) return;
    reorderAfterDrop(repository, QStringLiteral("categories"), idsOf(shown_), from, slot);
}

}  // namespace fenmor
