/*
 * Shows the list of entries with a search field, a filter sheet and, on wide windows, a details
 * pane beside the list. Search text, filters and the selected entry are held in state_; query()
 * hands the filter to the list, and the list's listRead signal updates the pane through
 * showDetails(). The filter controls write to state_ as they change; Apply and Clear then call
 * rebuilds_ and close the sheet. entryActions() passes the chosen code to runAction(), which opens
 * the entry sheet or writes through remove(). layOut() adds or removes the pane when the window's
 * width class changes.
 */
#include "ui/entries/transactions_screen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/display_text.h"
#include "core/errors.h"
#include "core/timestamp_text.h"
#include "frame_services/ui_thread/when_done.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "ui/design.h"
#include "ui/kit/action_sheet.h"
#include "ui/kit/date_picker_sheet.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/still_shown.h"
#include "ui/kit/toggle_switch.h"
#include "ui/providers/app_providers.h"
#include "ui/widgets/finance_labels.h"
#include "ui/widgets/localized_ui_error.h"
#include "ui/widgets/page_components.h"
#include "ui/widgets/transaction_details.h"
#include "ui/widgets/transaction_list_tile.h"

namespace fenmor {

namespace {

constexpr int kBottomRoom = 90;  // room for the frame's floating add button

const AppLocalizations& texts() { return AppLocalizations::active(); }

// Gives no value while the provider holds no data, so callers handle a setting that cannot be read
// yet the same way as a missing one.
std::optional<QString> settingValue(AppProviders& providers, const QString& key) {
    const auto& value = providers.setting(key).value();
    if (const auto* data = value.data()) return *data;
    return std::nullopt;
}

// A labelled control of the filter sheet: the caption above the control.
QWidget* labelled(const QString& caption, QWidget* control, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* label = new QLabel(caption, box);
    // The buddy ties the caption to its control, which also gives assistive tools a name for it.
    label->setBuddy(control);
    column->addWidget(label);
    // choice() and the field builders below create their controls without a parent; from here on
    // the box owns them and they are deleted with the sheet.
    control->setParent(box);
    column->addWidget(control);
    return box;
}

// A drop-down of "All" (no value) and the given items; the current value is selected.
QComboBox* choice(const QString& key, const QList<std::pair<QString, QString>>& items,
                  const std::optional<QString>& current) {
    auto* combo = new QComboBox;
    combo->setObjectName(key);
    // "All" sits at index 0 and carries an empty string as its data, which chosen() turns back
    // into no value.
    combo->addItem(texts().transactionsFilterAll(), QString());
    for (const auto& [value, label] : items) combo->addItem(label, value);
    // findData() gives -1 for a value that is not among the items, such as the id of a wallet no
    // longer listed; the box then shows "All". The callers connect their handlers after this, so
    // the first selection does not write to the state.
    const int index = current ? combo->findData(*current) : 0;
    combo->setCurrentIndex(index < 0 ? 0 : index);
    return combo;
}

std::optional<QString> chosen(const QComboBox* combo) {
    const QString value = combo->currentData().toString();
    // The reverse of choice(). An empty string stands for "All", so an item must not use an empty
    // value of its own.
    if (value.isEmpty()) return std::nullopt;
    return value;
}

// The header of an entry's action sheet: its label, and under it the time.
QWidget* actionHeader(const FinanceEntry& entry, QWidget* parent) {
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("entry-actions-header"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(24, 4, 24, 8);
    column->setSpacing(2);
    auto* title = new QLabel(entryLabel(texts(), entry), header);
    title->setObjectName(QStringLiteral("entry-actions-title"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    auto* time = new QLabel(localTimestampText(entry.occurredAt), header);
    time->setObjectName(QStringLiteral("entry-actions-time"));
    ui::alignToReadingStart(time);
    column->addWidget(time);
    return header;
}

}  // namespace

TransactionsScreen::TransactionsScreen(const AppServices& services, QWidget* parent)
    : QWidget(parent), services_(services), clock_(&SystemClock::instance()) {
    setObjectName(QStringLiteral("transactions-screen"));
    // The lambda holds its own copy of `services`, so it does not depend on the constructor's
    // argument staying alive.
    openEntrySheet_ = [services](QWidget* context, EntryKind kind, const EntrySheetOptions& options,
                                 EntrySheetResult onClosed) {
        showEntrySheet(context, services, kind, options, std::move(onClosed));
    };
    providers_ = AppProviders::findOrOwn(this, services_, ownProviders_);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(12);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    search_ = new QLineEdit(content);
    search_->setObjectName(QStringLiteral("tutorial-transactions-search"));
    search_->addAction(ui::IconFont::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    search_->setClearButtonEnabled(true);
    search_->setMinimumHeight(44);
    row->addWidget(search_, 1);
    filterButton_ = new QToolButton(content);
    filterButton_->setObjectName(QStringLiteral("tutorial-transactions-filters"));
    filterButton_->setIcon(ui::IconFont::icon(QStringLiteral("filter_list")));
    filterButton_->setIconSize(QSize(24, 24));
    filterButton_->setMinimumSize(44, 44);
    filterButton_->setAutoRaise(true);
    row->addWidget(filterButton_);
    column->addLayout(row);

    listArea_ = new QWidget(content);
    listArea_->setObjectName(QStringLiteral("transactions-list-area"));
    auto* area = new QHBoxLayout(listArea_);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(0);
    list_ = new EntryList(true, listArea_);
    list_->view().setObjectName(QStringLiteral("transactions-list"));
    list_->emptyState()->setObjectName(QStringLiteral("transactions-empty"));
    list_->setBottomRoom(kBottomRoom);
    list_->setContentsMargins(0, 0, 4, 0);  // the cards clear the divider
    // The name is looked up in walletNames_ for each row. A wallet that is not in the map gets the
    // general word for a wallet. When the map changes, the rows have to be told through
    // retranslate().
    list_->model().setSubtitlePrefix([this](const FinanceEntry& entry) -> std::optional<QString> {
        return walletNames_.value(entry.walletId, texts().wallet());
    });
    list_->view().setLongPressHandler([this](const FinanceEntry& entry) { entryActions(entry); });
    // On wide windows a tap selects; otherwise it opens the entry's details.
    list_->view().setTapHandler([this](const FinanceEntry& entry) {
        // Checked at the time of the tap, so the same handler fits both layouts as the window
        // changes.
        if (laidOutWide_) {
            select(entry.id);
        } else {
            showTransactionDetails(this, entry);
        }
    });
    // The list has stretch 5 and the details pane 4: of 900 pixels to share, about 500 go to the
    // list and 400 to the pane. Without a pane the list takes the full width.
    area->addWidget(list_, 5);
    column->addWidget(listArea_, 1);
    outer->addWidget(new PageBody(content));

    // textChanged also fires when code sets the text, so state_ follows the field in that case
    // too.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        state_.searchText = text;
        query(true);
    });
    connect(filterButton_, &QToolButton::clicked, this, [this] { filters(); });
    // A new reading can bring another first row or lose the selected one, so the pane checks which
    // entry it should show.
    connect(list_, &EntryList::listRead, this, [this] { showDetails(false); });

    AppProviders& p = *providers_;
    connect(&p.revision(), &RevisionProvider::changed, this, &TransactionsScreen::scheduleRefresh);
    connect(&p.wallets(), &ProviderBase::valueChanged, this, [this] {
        // Hidden, the rows take the wallets' names as they are read again.
        if (isHidden()) {
            namesWhenShown_ = true;
            return;
        }
        // The names come first, because the rows fetch them from walletNames_ when they are
        // written again.
        readWalletNames();
        list_->model().retranslate();
    });
    connect(&p.setting(settings_keys::currency), &ProviderBase::valueChanged, this,
            [this] { list_->model().setCurrency(currencyFrom(settingValue(*providers_, settings_keys::currency))); });
    // The signals above report later changes only, so the names and the currency known by now are
    // read once here.
    readWalletNames();
    list_->model().setCurrency(currencyFrom(settingValue(p, settings_keys::currency)));
    retranslate();
    rebuilds_.now();
}

void TransactionsScreen::readWalletNames() {
    // Emptied even when the provider has no wallets to give; the rows then fall back to the
    // general word instead of keeping old names.
    walletNames_.clear();
    if (const QList<WalletBalance>* wallets = providers_->wallets().value().data()) {
        for (const WalletBalance& wallet : *wallets) {
            walletNames_.insert(wallet.wallet.id, localizedWalletName(texts(), wallet.wallet));
        }
    }
}

std::optional<QList<FinanceEntry>> TransactionsScreen::listed() const {
    const EntryListModel& model = list_->model();
    // No value means that the list has not asked yet or that its reading failed. An empty list
    // means that it was read and nothing matched.
    if (!model.hasQueried() || model.failed()) return std::nullopt;
    return model.loaded();
}

// The controls of an open filter sheet write into this screen's state_, so the sheet must not
// outlive the screen.
TransactionsScreen::~TransactionsScreen() { filterRoute_.dismiss(); }

void TransactionsScreen::focusSearch() { search_->setFocus(Qt::ShortcutFocusReason); }

// Covers the search field and the filter button alone; changeEvent() brings the list and the
// details pane up to date after it.
void TransactionsScreen::retranslate() {
    search_->setPlaceholderText(texts().transactionsSearchHint());
    search_->setAccessibleName(texts().transactionsSearchHint());
    filterButton_->setToolTip(texts().filters());
    filterButton_->setAccessibleName(texts().filters());
}

void TransactionsScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        // Wallet names can depend on the language, so the map is filled again before the rows are
        // rewritten from it.
        readWalletNames();
        list_->setEmptyText(state_.searching() ? texts().transactionsNoMatching() : texts().homeNoTransactionsYet());
        list_->model().retranslate();
        // The entry may be the same, but its pane was built with the former language's texts, so
        // it is rebuilt regardless.
        showDetails(true);
    }
}

// The window's width decides, not the screen's own.
bool TransactionsScreen::wide() const { return ui::fenmorWindowFor(window()->width()) == ui::FenmorWindow::expanded; }

void TransactionsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Resizing within the same width class leaves the pane alone; it is added or removed only when
    // the limit is crossed.
    if (wide() != laidOutWide_) layOut();
}

void TransactionsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Before its first paint (the rows were read again as it was shown).
    if (namesWhenShown_) {
        namesWhenShown_ = false;
        readWalletNames();
        list_->model().retranslate();
    }
    // Before the screen is placed in its window, window() can be another widget with another
    // width, so the layout is checked again here.
    if (wide() != laidOutWide_) layOut();
}

void TransactionsScreen::scheduleRefresh() { refreshes_.schedule(); }

void TransactionsScreen::query(bool typed) {
    const AppLocalizations& t = texts();
    // Set before the filter, so an empty result finds the right words: nothing matches the search,
    // or there are no entries yet.
    list_->setEmptyText(state_.searching() ? t.transactionsNoMatching() : t.homeNoTransactionsYet());
    const FinanceRepository* repository = nullptr;
    try {
        repository = providers_->repository().get();
    } catch (...) {
        // Without a repository the list keeps the filter and the rows it had.
        return;
    }
    list_->setFilter(repository, {.entries = state_.filter()}, typed);
}

void TransactionsScreen::layOut() {
    const bool wideNow = wide();
    // The second test makes sure that the pane exists exactly when the layout is wide. If both
    // agree, only the entry shown may need a change.
    if (wideNow == laidOutWide_ && (detailsPane_ != nullptr) == wideNow) {
        showDetails(false);
        return;
    }
    // Stored before the widgets change: a resize event arriving meanwhile finds it equal to wide()
    // and does not enter layOut() a second time.
    laidOutWide_ = wideNow;
    delete divider_;
    delete detailsPane_;
    // The id described the pane just deleted; a new pane starts with nothing shown.
    detailsEntryId_.reset();
    if (!laidOutWide_) return;
    // The constructor gave listArea_ a QHBoxLayout, which is what makes this unchecked cast valid.
    auto* row = static_cast<QHBoxLayout*>(listArea_->layout());
    auto* divider = new QFrame(listArea_);
    divider->setObjectName(QStringLiteral("transactions-divider"));
    divider->setFixedWidth(1);
    // A plain widget does not paint its palette's window colour by itself; with this set, the
    // one-pixel line gets the colour chosen below.
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, ui::KitTheme::current().outline.lighter(160));
    divider->setPalette(palette);
    row->addWidget(divider);
    divider_ = divider;
    auto* pane = new QWidget(listArea_);
    pane->setObjectName(QStringLiteral("transactions-details-pane"));
    auto* paneLayout = new QVBoxLayout(pane);
    paneLayout->setContentsMargins(12, 0, 0, 0);
    row->addWidget(pane, 4);
    detailsPane_ = pane;
    showDetails(true);
}

void TransactionsScreen::showDetails(bool rebuildSame) {
    if (!detailsPane_) return;
    // The selected entry when it is among the rows read, else the first.
    const EntryListModel& model = list_->model();
    std::optional<FinanceEntry> shown;
    if (model.hasQueried() && !model.failed() && model.rowCount() > 0) {
        // rowOf() gives a negative number for an entry that is not in the list. A selected entry
        // in row 7 gives row 7; one that the filter hides gives -1, and row 0 is shown. The
        // selection itself is kept, so the entry comes back to the pane once it is listed again.
        const int selected = state_.selectedEntryId ? model.rowOf(*state_.selectedEntryId) : -1;
        shown = model.entryAt(selected >= 0 ? selected : 0);
    }
    const std::optional<QString> id = shown ? std::optional<QString>(shown->id) : std::nullopt;
    // Two missing ids count as equal, so an empty pane is not emptied again. With rebuildSame the
    // pane is built anew even for the same entry.
    if (id == detailsEntryId_ && !rebuildSame) return;
    // Built from scratch for the entry shown; the list is left as it is.
    for (QWidget* old : detailsPane_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
    detailsEntryId_ = id;
    // With no entry to show, the pane stays empty beside the list.
    if (shown) detailsPane_->layout()->addWidget(new TransactionDetails(*shown, true, detailsPane_));
}

void TransactionsScreen::select(const QString& entryId) {
    // The selection is kept as an id and not as a row number, so it still points to the same entry
    // after the list is read again.
    state_.selectedEntryId = entryId;
    // After the tap that chose it has been handled.
    QTimer::singleShot(0, this, [this] { showDetails(false); });
}

// ---- entry actions ----

ui::Route<QString> TransactionsScreen::entryActions(const FinanceEntry& entry) {
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    // Without an overlay host there is nowhere to show the sheet, and the caller gets an empty
    // route.
    if (!host) return {};
    const AppLocalizations& t = texts();
    QVBoxLayout* column = sheetColumn(QStringLiteral("entry-actions"), QMargins(0, 0, 0, 16));
    QWidget* sheet = column->parentWidget();
    column->addWidget(actionHeader(entry, sheet));
    // The rows are collected because their clicks need the route, which exists only after the
    // sheet has been shown.
    QList<ui::ActionRow*> rows;
    for (const QString& code : entryActionCodes(entry)) {
        ui::SheetAction action{.code = code};
        if (code == QStringLiteral("edit")) {
            action.label = t.transactionsActionEdit();
            action.iconName = QStringLiteral("edit");
        } else if (code == QStringLiteral("duplicate")) {
            action.label = t.transactionsActionDuplicate();
            action.iconName = QStringLiteral("content_copy");
        } else if (code == QStringLiteral("delete")) {
            action.label = t.transactionsActionDelete();
            action.iconName = QStringLiteral("delete");
        } else {
            // Codes other than the three above are labelled as a restore. A new code from
            // entryActionCodes() therefore needs its own branch here and another in runAction().
            action.label = t.transactionsActionRestore();
            action.iconName = QStringLiteral("restore");
        }
        auto* row = new ui::ActionRow(action, sheet);
        rows.append(row);
        column->addWidget(row);
    }
    const ui::StillShown shown(this);
    auto route = host->navigator().showSheet<QString>(sheet, {.objectName = QStringLiteral("entry-actions-sheet")},
                                                      [this, shown, entry](std::optional<QString> code) {
                                                          // No code means that the sheet closed without a
                                                          // choice; the second test stops the action when this
                                                          // screen is no longer shown. The handler keeps its
                                                          // own copy of the entry, as the caller's reference
                                                          // may be gone by then.
                                                          if (!code || !shown) return;
                                                          runAction(*code, entry);
                                                      });
    for (ui::ActionRow* row : rows) {
        // finish() closes the sheet and passes the code to the handler given to showSheet() above.
        // The sheet is the context object, so the connections end with it.
        connect(row, &ui::ActionRow::clicked, sheet, [route, code = row->code()] { route.finish(code); });
    }
    return route;
}

void TransactionsScreen::runAction(const QString& code, const FinanceEntry& entry) {
    if (code == QStringLiteral("edit") || code == QStringLiteral("duplicate")) {
        // The list follows through the change signal, not the sheet's result.
        EntrySheetOptions options;
        options.entry = entry;
        // The one difference between the two actions: both open the sheet with the same entry, and
        // this flag marks a copy.
        options.duplicate = code == QStringLiteral("duplicate");
        openEntrySheet_(this, entry.kind, options, {});
        return;
    }
    if (code == QStringLiteral("restore")) {
        // A restore runs at once, while a delete asks first.
        remove(entry, true);
        return;
    }
    // A code that is not known here ends without doing anything.
    if (code != QStringLiteral("delete")) return;
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host) return;
    const AppLocalizations& t = texts();
    const ui::StillShown shown(this);
    ui::showConfirmDialog(host->navigator(),
                          {.dialog = {.title = t.transactionsDeleteQuestion(),
                                      .cancelLabel = t.transactionsCancel(),
                                      .actionLabel = t.transactionsActionDelete(),
                                      .objectName = QStringLiteral("delete-entry-dialog"),
                                      .cancelObjectName = QStringLiteral("delete-entry-cancel"),
                                      .actionObjectName = QStringLiteral("delete-entry-confirm")}},
                          [this, shown, entry](bool confirmed) {
                              // Both are needed: the user agreed, and the screen was still shown
                              // when the answer came.
                              if (confirmed && shown) remove(entry, false);
                          });
}

void TransactionsScreen::remove(const FinanceEntry& entry, bool restore) {
    UiLedger repository = providers_->repository();
    // Through the writer thread, which commits off this one.
    ui::whenWritten(this, repository.write([id = entry.id, restore](FinanceRepository& ledger) {
        // Runs on the writer thread, so the lambda carries its own copy of the id and does not
        // touch `entry`.
        ledger.deleteEntry(id, restore);
    }),
                    [this](QFuture<void> written) {
                        try {
                            // The write is over by now, so this does not hold up the screen; it is
                            // called because it throws again what the write threw.
                            written.waitForFinished();
                        } catch (...) {
                            // Has to be taken inside the catch block, where the exception is still
                            // the current one.
                            const auto failure = std::current_exception();
                            if (ui::OverlayHost* host = ui::OverlayHost::of(this)) {
                                host->snackBars().show({.message = localizedUiError(texts(), failure)});
                            }
                        }
                    });
}

// ---- filter sheet ----

// The kind of entry.
void TransactionsScreen::addKindFilter(QVBoxLayout* column, QWidget* form) {
    const AppLocalizations& t = texts();
    QList<std::pair<QString, QString>> kinds;
    for (EntryKind kind : {EntryKind::income, EntryKind::expense, EntryKind::transfer, EntryKind::allocation,
                           EntryKind::settlement, EntryKind::adjustment}) {
        // The kind's text form is the item's data and is turned back by fromString() in the
        // handler below, so the two functions have to agree for each kind in this list.
        kinds.append({toString(kind), entryTitle(t, kind)});
    }
    QComboBox* kindBox =
        choice(QStringLiteral("filter-kind"), kinds,
               state_.kindFilter ? std::optional<QString>(toString(*state_.kindFilter)) : std::nullopt);
    column->addWidget(labelled(t.transactionsFilterType(), kindBox, form));
    // The box is its own context object, so the connection ends when the sheet deletes it. The
    // choice goes into state_ at once, but nothing here asks the list to read again.
    connect(kindBox, &QComboBox::currentIndexChanged, kindBox, [this, kindBox] {
        const std::optional<QString> value = chosen(kindBox);
        state_.kindFilter = value ? std::optional<EntryKind>(fromString<EntryKind>(*value)) : std::nullopt;
    });
}

// Wallet, person or purpose, category: "All" and every row the providers list.
void TransactionsScreen::addListFilters(QVBoxLayout* column, QWidget* form) {
    const AppLocalizations& t = texts();
    AppProviders& p = *providers_;
    QList<std::pair<QString, QString>> walletItems;
    // A provider without data adds no items, and the box then offers "All" alone.
    if (const auto* wallets = p.wallets().value().data()) {
        for (const WalletBalance& wallet : *wallets) {
            walletItems.append({wallet.wallet.id, localizedWalletName(t, wallet.wallet)});
        }
    }
    QComboBox* walletBox = choice(QStringLiteral("filter-wallet"), walletItems, state_.walletFilter);
    column->addWidget(labelled(t.wallet(), walletBox, form));
    connect(walletBox, &QComboBox::currentIndexChanged, walletBox,
            [this, walletBox] { state_.walletFilter = chosen(walletBox); });

    QList<std::pair<QString, QString>> ownerItems;
    if (const auto* owners = p.owners().value().data()) {
        // A person's name is shown as it is stored, while wallet and category names go through the
        // translations.
        for (const OwnerBalance& owner : *owners) ownerItems.append({owner.owner.id, owner.owner.name});
    }
    QComboBox* ownerBox = choice(QStringLiteral("filter-owner"), ownerItems, state_.ownerFilter);
    column->addWidget(labelled(t.transactionsFilterOwner(), ownerBox, form));
    connect(ownerBox, &QComboBox::currentIndexChanged, ownerBox,
            [this, ownerBox] { state_.ownerFilter = chosen(ownerBox); });

    QList<std::pair<QString, QString>> categoryItems;
    if (const auto* categories = p.categories().value().data()) {
        for (const Category& category : *categories) {
            categoryItems.append({category.id, localizedCategoryName(t, category)});
        }
    }
    QComboBox* categoryBox = choice(QStringLiteral("filter-category"), categoryItems, state_.categoryFilter);
    column->addWidget(labelled(t.category(), categoryBox, form));
    connect(categoryBox, &QComboBox::currentIndexChanged, categoryBox,
            [this, categoryBox] { state_.categoryFilter = chosen(categoryBox); });
}

// The amounts side by side, then the tag.
void TransactionsScreen::addAmountAndTagFilters(QVBoxLayout* column, QWidget* form) {
    const AppLocalizations& t = texts();
    auto* amounts = new QHBoxLayout;
    amounts->setSpacing(12);
    // Both fields are filled before their signals are connected, so putting the current text in
    // does not write it back to the state.
    auto amountField = [&](const QString& key, const QString& text) {
        auto* field = new QLineEdit;
        field->setObjectName(key);
        field->setText(text);
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        return field;
    };
    QLineEdit* minField = amountField(QStringLiteral("filter-min-amount"), state_.minAmountText);
    QLineEdit* maxField = amountField(QStringLiteral("filter-max-amount"), state_.maxAmountText);
    amounts->addWidget(labelled(t.transactionsFilterMinAmount(), minField, form), 1);
    amounts->addWidget(labelled(t.transactionsFilterMaxAmount(), maxField, form), 1);
    column->addLayout(amounts);
    // The amounts are stored as typed, without being read as numbers here, so a half-written
    // amount is still there when the sheet is opened again.
    connect(minField, &QLineEdit::textChanged, minField, [this](const QString& text) { state_.minAmountText = text; });
    connect(maxField, &QLineEdit::textChanged, maxField, [this](const QString& text) { state_.maxAmountText = text; });
    auto* tagField = new QLineEdit;
    tagField->setObjectName(QStringLiteral("filter-tag"));
    tagField->setText(state_.tagText);
    column->addWidget(labelled(t.transactionsFilterTags(), tagField, form));
    connect(tagField, &QLineEdit::textChanged, tagField, [this](const QString& text) { state_.tagText = text; });
}

// The dates: "All" or the day, each opening the date picker; a day picked
// after the sheet closed is dropped.
void TransactionsScreen::addDateFilters(QVBoxLayout* column, QWidget* form, QWidget* sheet, ui::OverlayHost* host) {
    const AppLocalizations& t = texts();
    auto* fromButton = new QPushButton;
    fromButton->setObjectName(QStringLiteral("filter-from-date"));
    fromButton->setProperty("fenmorButton", QStringLiteral("outlined"));
    auto* toButton = new QPushButton;
    toButton->setObjectName(QStringLiteral("filter-to-date"));
    toButton->setProperty("fenmorButton", QStringLiteral("outlined"));
    // Used to fill the buttons now and again after each pick. It holds plain pointers to them, so
    // it may run only while the sheet exists.
    auto showDates = [this, fromButton, toButton] {
        const AppLocalizations& now = texts();
        fromButton->setText(state_.fromDate ? DisplayText::date(*state_.fromDate) : now.transactionsFilterAll());
        // The end of the range is handled as a day, through toDateShown() and setToDate(), while
        // the start is kept as a point in time.
        const std::optional<QDate> last = state_.toDateShown();
        toButton->setText(last ? DisplayText::date(LocalDateTime::of(*last)) : now.transactionsFilterAll());
    };
    showDates();
    column->addWidget(labelled(t.transactionsFilterFromDate(), fromButton, form));
    column->addWidget(labelled(t.transactionsFilterToDate(), toButton, form));
    // The buttons live inside the sheet, so this one guard, which turns null when the sheet is
    // deleted, covers both of them.
    const QPointer<QWidget> sheetGuard(sheet);
    auto pick = [this, host, sheetGuard, showDates](bool from) {
        const AppLocalizations& now = texts();
        std::optional<UtcTime> initial = from ? state_.fromDate : std::nullopt;
        if (!from) {
            // The picker takes a point in time, so the last day is passed as the start of that
            // day.
            if (const std::optional<QDate> last = state_.toDateShown()) initial = LocalCalendar::startOfDay(*last);
        }
        ui::showDatePicker(host->navigator(), *clock_,
                           {.title = from ? now.transactionsFilterFromDate() : now.transactionsFilterToDate(),
                            .cancelLabel = now.transactionsCancel(),
                            .confirmLabel = now.transactionsPickDateConfirm(),
                            .initial = initial,
                            .dayText = [](QDate day) { return DisplayText::date(LocalDateTime::of(day)); }},
                           [this, sheetGuard, showDates, from](std::optional<UtcTime> picked) {
                               // Ends without a change when no day was picked, when the sheet is
                               // gone, or when the screen is no longer shown. The guard has to
                               // come before showDates(), which uses the sheet's buttons.
                               if (!picked || !sheetGuard || !ui::StillShown(this)) return;
                               if (from) {
                                   state_.fromDate = *picked;
                               } else {
                                   // Reduced to the local calendar day before it is stored.
                                   state_.setToDate(LocalCalendar::dateOf(*picked));
                               }
                               showDates();
                           });
    };
    // Each click handler keeps its own copy of `pick`, because the local one ends with this
    // method.
    connect(fromButton, &QPushButton::clicked, fromButton, [pick] { pick(true); });
    connect(toButton, &QPushButton::clicked, toButton, [pick] { pick(false); });
}
// Each part fills its controls from state_, so the sheet opens with the filters now in force. The
// returned route ends with true for Apply and false for Clear.
ui::Route<bool> TransactionsScreen::filters() {
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host) return {};
    const AppLocalizations& t = texts();

    const ScrollingSheet scrolling =
        scrollingSheetColumn(QStringLiteral("transaction-filters"), QString(), QMargins(20, 12, 20, 20), 12);
    QWidget* sheet = scrolling.sheet;
    QWidget* form = scrolling.body;
    QVBoxLayout* column = scrolling.column;

    auto* title = new QLabel(t.filters(), form);
    title->setObjectName(QStringLiteral("filters-title"));
    QFont heading = title->font();
    heading.setPixelSize(20);
    heading.setBold(true);
    title->setFont(heading);
    column->addWidget(title);

    // The order of these calls is the order of the controls in the sheet.
    addKindFilter(column, form);
    addListFilters(column, form);
    addAmountAndTagFilters(column, form);
    // The dates also need the sheet, to notice that it has closed, and the host, to open the
    // picker over it.
    addDateFilters(column, form, sheet, host);

    auto* deleted = new ui::ToggleSwitch(t.transactionsFilterDeleted(), form);
    deleted->setObjectName(QStringLiteral("filter-deleted"));
    deleted->setChecked(state_.showDeleted);
    column->addWidget(deleted);
    connect(deleted, &QCheckBox::toggled, deleted, [this](bool on) { state_.showDeleted = on; });

    auto* buttons = new QHBoxLayout;
    auto* clear = new QPushButton(t.transactionsFilterClear(), form);
    clear->setObjectName(QStringLiteral("filter-clear"));
    clear->setProperty("fenmorButton", QStringLiteral("text"));
    auto* apply = new QPushButton(t.filters(), form);
    apply->setObjectName(QStringLiteral("filter-apply"));
    apply->setProperty("fenmorButton", QStringLiteral("filled"));
    buttons->addWidget(clear);
    buttons->addStretch(1);
    buttons->addWidget(apply);
    column->addLayout(buttons);

    // Shown once its content is complete; the two buttons are connected afterwards because their
    // handlers copy the route.
    auto route = host->navigator().showSheet<bool>(
        sheet, {.objectName = QStringLiteral("transaction-filters-sheet"), .maxWidth = 600});
    connect(apply, &QPushButton::clicked, sheet, [this, route] {
        // The filters are already in state_, so applying them only takes a rebuild before the
        // sheet closes.
        rebuilds_.now();
        route.finish(true);
    });
    connect(clear, &QPushButton::clicked, sheet, [this, route] {
        // Cleared before the rebuild, which would otherwise still work with the old filters. The
        // controls are not reset, as the sheet closes right after.
        state_.clearFilters();
        rebuilds_.now();
        route.finish(false);
    });
    // Kept so that the destructor can dismiss a sheet that is still open.
    filterRoute_ = route;
    return route;
}

}  // namespace fenmor
