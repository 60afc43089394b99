/*
 * Feeds ledger entries from a repository into a scrolling Qt list and paints them row by row. A
 * filter handed to the outer widget is run at once or held by a timer, then read by the model,
 * whose row and listRead signals pick the loading, empty or list page. The model keeps entries as
 * read and works out a row's texts and outgoing flag only when a role asks for them, so a setter
 * that affects those must clear the cached values and emit dataChanged. The delegate takes its
 * content from the model's roles, while the view turns mouse and key input into taps and long
 * presses on a copied entry.
 */
#include "ui/widgets/entry_list.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/display_text.h"
#include "l10n/app_localizations.h"
#include "ui/design.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/widgets/finance_labels.h"
#include "ui/widgets/page_components.h"
#include "ui/widgets/transaction_details.h"
#include "ui/widgets/transaction_list_tile.h"

namespace fenmor {

// ---- model ------------------------------------------------------------------

EntryListModel::EntryListModel(QObject* parent) : PagedListModel(parent) {}

void EntryListModel::setCurrency(const QString& currency) {
    if (currency == currency_) return;
    currency_ = currency;
    retranslate();
}

// Functions cannot be compared, so unlike setCurrency() each call here drops the cached texts of
// all rows, even when the same prefix is set again.
void EntryListModel::setSubtitlePrefix(std::function<std::optional<QString>(const FinanceEntry&)> prefix) {
    prefix_ = std::move(prefix);
    retranslate();
}

// Only the cached direction depends on the wallet, so the texts stay and just SpendingRole is
// announced. With no rows there is no valid index range to report, hence the check.
void EntryListModel::setWalletView(const QString& walletId, std::function<qint64(const FinanceEntry&)> movement) {
    walletView_ = walletId;
    movement_ = std::move(movement);
    for (const Row& row : rows_) row.leavesWallet.reset();
    if (!rows_.empty()) emit dataChanged(index(0), index(int(rows_.size()) - 1), {SpendingRole});
}

// Without a wallet view the tile's own rule decides; with one, the answer is worked out once per
// row and kept in leavesWallet. Seen from wallet A, a transfer from A to B is outgoing; seen from
// B the same entry is not, and neither is a transfer from A to A.
bool EntryListModel::showsAsOutgoing(const Row& row) const {
    if (!walletView_) return TransactionListTile::showsAmountAsSpending(row.entry);
    if (!row.leavesWallet) {
        const FinanceEntry& entry = row.entry;
        const QString& wallet = *walletView_;
        // Each kind has to assign leavesWallet, because the return below dereferences it. A new
        // entry kind needs its own case here.
        switch (entry.kind) {
            case EntryKind::expense: row.leavesWallet = entry.walletId == wallet; break;
            case EntryKind::income:
            case EntryKind::allocation: row.leavesWallet = false; break;
            case EntryKind::transfer:
                row.leavesWallet = entry.walletId == wallet && entry.destinationWalletId != wallet;
                break;
            case EntryKind::adjustment:
            case EntryKind::settlement:
                // Their amount is kept without a sign; the posting has it.
                try {
                    // Without a movement function the result is false, and so is a movement of
                    // exactly zero: only a negative posting counts as outgoing.
                    row.leavesWallet = movement_ && movement_(entry) < 0;
                } catch (...) {
                    // This runs while a row is being painted, where an exception must not escape
                    // into Qt's event handling. The fallback is cached like a real answer and
                    // lasts until the row is replaced or the wallet view is set again.
                    row.leavesWallet = false;
                }
                break;
        }
    }
    return *row.leavesWallet;
}

// Nothing is formatted here: the flag is cleared and the dataChanged signal, which names no roles
// and so covers them all, makes the view ask again. The fields are mutable, which is why const
// rows can be marked.
void EntryListModel::retranslate() {
    for (const Row& row : rows_) row.hasTexts = false;
    if (!rows_.empty()) emit dataChanged(index(0), index(int(rows_.size()) - 1));
}

void EntryListModel::setFilter(const FinanceRepository* repository, const FinanceRepository::EntryListFilter& filter) {
    // The pointer is kept, not owned, and is used again by refresh() and readAfter(), so the
    // repository must outlive its use by this model.
    repository_ = repository;
    filter_ = filter;
    // The rows are cleared and refilled inside one reset, so the view never sees a half-filled
    // list. The listRead signal comes after endResetModel(), when listeners can query a consistent
    // model.
    beginResetModel();
    rows_.clear();
    next_.reset();
    failed_ = false;
    try {
        append(repository_->entryPage(filter_, kPageSize));
    } catch (...) {
        rows_.clear();
        next_.reset();
        failed_ = true;
    }
    endResetModel();
    emit listRead();
}

// Emits no row signals itself, so the caller must announce the change; setFilter() does so with
// its model reset. The page's cursor replaces the old one, so the next read continues after these
// rows.
void EntryListModel::append(const FinanceRepository::EntryPage& page) {
    rows_.reserve(rows_.size() + std::size_t(page.entries.size()));
    for (const FinanceEntry& entry : page.entries) rows_.push_back(Row(entry));
    next_ = page.next;
}

void EntryListModel::refresh() {
    if (!repository_) return;
    // One read covers everything already loaded: with 250 rows it asks for 250 entries, with 30
    // rows for a full page of 100.
    const int wanted = std::max(int(rows_.size()), kPageSize);
    FinanceRepository::EntryPage page;
    // The read goes into a local page before any row is touched, so a throw cannot leave old and
    // new rows mixed. On failure the old rows are dropped as well, and the state matches that of a
    // failed setFilter().
    try {
        page = repository_->entryPage(filter_, wanted);
    } catch (...) {
        beginResetModel();
        rows_.clear();
        next_.reset();
        failed_ = true;
        endResetModel();
        emit listRead();
        return;
    }
    failed_ = false;
    // The rows keep their indexes (replaced in place, the texts computed
    // again on their next paint: a wallet's name may have changed), so the
    // view keeps its scroll position and current row; rows that are gone
    // are removed at the end, new ones added there. An entry added or removed
    // above shifts the others by a row, so whatever a row computed belongs to
    // the entry it held and goes with it: each row starts afresh.
    const int before = int(rows_.size());
    const int after = int(page.entries.size());
    // With 100 rows before and 98 after, rows 0 to 97 are replaced and rows 98 to 99 removed. With
    // 30 before and 31 after, rows 0 to 29 are replaced and row 30 is inserted. Qt takes both ends
    // of such a range as inclusive, hence the "- 1".
    const int common = std::min(before, after);
    for (int i = 0; i < common; ++i) rows_[std::size_t(i)] = Row(page.entries.at(i));
    if (common > 0) emit dataChanged(index(0), index(common - 1));
    if (after < before) {
        beginRemoveRows({}, after, before - 1);
        rows_.erase(rows_.begin() + after, rows_.end());
        endRemoveRows();
    } else if (after > before) {
        beginInsertRows({}, before, after - 1);
        for (int i = before; i < after; ++i) rows_.push_back(Row(page.entries.at(i)));
        endInsertRows();
    }
    next_ = page.next;
    emit listRead();
}

// A flat list: a valid parent is a row, and rows have no children.
int EntryListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

FinanceRepository::EntryPage EntryListModel::readAfter(const FinanceRepository::EntryCursor& cursor) const {
    return repository_->entryPage(filter_, kPageSize, cursor);
}

// Fills the row's three texts together under one flag. Anything that changes an input of these
// texts has to go through retranslate() or replace the row, or the old text stays on screen.
void EntryListModel::ensureTexts(const Row& row) const {
    if (row.hasTexts) return;
    const AppLocalizations& texts = AppLocalizations::active();
    row.title = entryLabel(texts, row.entry);
    row.subtitle = TransactionListTile::subtitle(row.entry, prefix_ ? prefix_(row.entry) : std::nullopt);
    row.amount = DisplayText::amount(row.entry.amount, currency_);
    row.hasTexts = true;
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const Row& row = rows_[std::size_t(index.row())];
    // These roles are answered before ensureTexts(), so looking up a key, id, icon or colour does
    // not format any text.
    switch (role) {
        case KeyRole: return QStringLiteral("transaction-") + row.entry.id;
        case IdRole: return row.entry.id;
        case IconRole: return TransactionListTile::iconName(row.entry);
        case SpendingRole: return showsAsOutgoing(row);
        default: break;
    }
    ensureTexts(row);
    switch (role) {
        case Qt::DisplayRole:
        case TitleRole: return row.title;
        case SubtitleRole: return row.subtitle;
        case AmountRole: return row.amount;
        case Qt::AccessibleTextRole: return row.title + QStringLiteral(", ") + row.amount;
        case Qt::ToolTipRole: return {};
        default: return {};
    }
}

QHash<int, QByteArray> EntryListModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(KeyRole, "key");
    names.insert(IdRole, "entryId");
    names.insert(TitleRole, "title");
    names.insert(SubtitleRole, "subtitle");
    names.insert(AmountRole, "amount");
    names.insert(IconRole, "icon");
    names.insert(SpendingRole, "spending");
    return names;
}

int EntryListModel::rowOf(const QString& entryId) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].entry.id == entryId) return int(i);
    }
    return -1;
}

// Returns copies, so the result stays usable after a later refresh() replaces the rows.
QList<FinanceEntry> EntryListModel::loaded() const {
    QList<FinanceEntry> out;
    out.reserve(qsizetype(rows_.size()));
    for (const Row& row : rows_) out.append(row.entry);
    return out;
}

// ---- delegate ---------------------------------------------------------------

namespace {

constexpr int kAvatarSize = 40;
constexpr int kPadding = 16;  // at the row's sides, as the tile's layout has it
constexpr int kCardInset = 4;

}  // namespace

EntryRowDelegate::EntryRowDelegate(bool cards, QObject* parent) : QStyledItemDelegate(parent), cards_(cards) {}

// The height is 64, or 70 with cards, whatever the index. The view's uniform item sizes rely on
// that.
QSize EntryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), kRowHeight + (cards_ ? kCardGap : 0));
}

// Works from both ends inward: the avatar and the amount get their full width first, and the label
// and subtitle are elided to what remains between them. Left and right are swapped by hand for
// right-to-left layouts.
void EntryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const ui::KitTheme& theme = ui::KitTheme::current();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool rtl = option.direction == Qt::RightToLeft;

    QRect row = option.rect;
    if (cards_) {
        // The card, with the gap to the next one below it.
        row.setHeight(kRowHeight);
        QPainterPath card;
        card.addRoundedRect(QRectF(row), 20, 20);
        painter->fillPath(card, theme.surfaceContainerLow);
        // From here on the tint and content are laid out in the smaller rectangle, 4 pixels in at
        // the sides and 2 at top and bottom, so the tint stays inside the card.
        row.adjust(kCardInset, 2, -kCardInset, -2);
    }
    paintRowTint(painter, row, option);

    // The leading avatar.
    const int avatarX = rtl ? row.right() - kPadding - kAvatarSize + 1 : row.left() + kPadding;
    const QRect avatar(avatarX, row.center().y() - kAvatarSize / 2, kAvatarSize, kAvatarSize);
    painter->setPen(Qt::NoPen);
    painter->setBrush(theme.primaryContainer);
    painter->drawEllipse(avatar);
    // The glyph is requested for the device's pixel ratio, then centred by its device-independent
    // size; its raw pixel size would put it off centre on a scaled screen.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap glyph =
        ui::IconFont::pixmap(index.data(EntryListModel::IconRole).toString(), 22, theme.onPrimaryContainer, ratio);
    const QSizeF glyphSize = glyph.deviceIndependentSize();
    painter->drawPixmap(QPointF(avatar.x() + (kAvatarSize - glyphSize.width()) / 2,
                                avatar.y() + (kAvatarSize - glyphSize.height()) / 2),
                        glyph);

    // The amount at the trailing end, bold; the error colour for spending.
    QFont strong = option.font;
    strong.setBold(true);
    const QString amount = index.data(EntryListModel::AmountRole).toString();
    const QFontMetrics strongMetrics(strong);
    const int amountWidth = strongMetrics.horizontalAdvance(amount);
    const int amountX = rtl ? row.left() + kPadding : row.right() - kPadding - amountWidth + 1;
    const QRect amountRect(amountX, row.top(), amountWidth, row.height());
    painter->setFont(strong);
    painter->setPen(index.data(EntryListModel::SpendingRole).toBool() ? theme.error
                                                                      : option.palette.color(QPalette::WindowText));
    // AlignAbsolute stops Qt from mirroring the alignment in right-to-left layouts, as amountX
    // already accounts for the direction.
    painter->drawText(amountRect, Qt::AlignVCenter | Qt::AlignAbsolute | Qt::AlignLeft | Qt::TextSingleLine, amount);

    // Label over date and time, between them, on the reading side.
    const int textStart = rtl ? amountRect.right() + kPadding : avatar.right() + kPadding + 1;
    const int textEnd = rtl ? avatar.left() - kPadding : amountRect.left() - kPadding;
    const QFont regular = option.font;
    QFont small = option.font;
    small.setPixelSize(13);
    const QFontMetrics regularMetrics(regular);
    const QFontMetrics smallMetrics(small);
    const int textHeight = regularMetrics.height() + 2 + smallMetrics.height();
    const int top = row.center().y() - textHeight / 2 + 1;
    // A long amount in a narrow row can push the end before the start; the width is then held at
    // zero instead of going negative.
    const int width = std::max(0, textEnd - textStart);
    const Qt::Alignment side = Qt::AlignAbsolute | Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft);
    const QString title =
        regularMetrics.elidedText(index.data(EntryListModel::TitleRole).toString(), Qt::ElideRight, width);
    painter->setFont(regular);
    painter->setPen(option.palette.color(QPalette::WindowText));
    painter->drawText(QRect(textStart, top, width, regularMetrics.height()), side | Qt::TextSingleLine, title);
    const QString subtitle =
        smallMetrics.elidedText(index.data(EntryListModel::SubtitleRole).toString(), Qt::ElideRight, width);
    painter->setFont(small);
    painter->setPen(theme.onSurfaceVariant);
    painter->drawText(QRect(textStart, top + regularMetrics.height() + 2, width, smallMetrics.height()),
                      side | Qt::TextSingleLine, subtitle);
    painter->restore();
}

// ---- view -------------------------------------------------------------------

EntryListView::EntryListView(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("entry-list"));
    setUniformItemSizes(true);
    setLayoutMode(QListView::SinglePass);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setCursor(Qt::PointingHandCursor);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    holdTimer_ = new QTimer(this);
    holdTimer_->setSingleShot(true);
    holdTimer_->setInterval(TransactionListTile::kLongPressMs);
    // The flag is set before the handler runs, so the release that follows is not taken as a tap.
    // Without a handler the flag stays false and a long hold still ends as a tap. The entry is
    // copied because the handler may change the rows it lives in.
    connect(holdTimer_, &QTimer::timeout, this, [this] {
        const FinanceEntry* entry = entryOf(pressed_);
        if (!entry || !onLongPress_) return;
        longPressed_ = true;
        const FinanceEntry copy = *entry;
        onLongPress_(copy);
    });
}

// The pointer leads into the model's own rows and is good only until they change, so callers copy
// the entry before running a handler. It is null for a stale or invalid index or another kind of
// model.
const FinanceEntry* EntryListView::entryOf(const QModelIndex& index) const {
    auto* list = qobject_cast<EntryListModel*>(model());
    if (!list || !index.isValid() || index.row() >= list->rowCount()) return nullptr;
    return &list->entryAt(index.row());
}

void EntryListView::activateRow(int row) {
    const FinanceEntry* entry = entryOf(model() ? model()->index(row, 0) : QModelIndex());
    if (!entry) return;
    // A copy: the handler may refresh the list.
    const FinanceEntry copy = *entry;
    if (onTap_) {
        onTap_(copy);
        return;
    }
    showTransactionDetails(this, copy);
}

void EntryListView::mousePressEvent(QMouseEvent* event) {
    // The left button is handled here in full and does not reach QListView; the current row is set
    // by hand so that the keyboard continues from the clicked row. A press off the rows starts no
    // hold timer.
    if (event->button() == Qt::LeftButton) {
        pressed_ = indexAt(event->position().toPoint());
        longPressed_ = false;
        if (pressed_.isValid()) {
            setCurrentIndex(pressed_);
            holdTimer_->start();
        }
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void EntryListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QListView::mouseReleaseEvent(event);
        return;
    }
    // Must be read before the timer is stopped, since a stopped timer looks the same as one that
    // has run out.
    const bool wasHeld = longPressed_ || !holdTimer_->isActive();
    holdTimer_->stop();
    event->accept();
    // The member is cleared before any handler runs. The copy is persistent as well, so if the
    // pressed row was removed in the meantime it is invalid and the release does nothing.
    const QPersistentModelIndex pressed = pressed_;
    pressed_ = QPersistentModelIndex();
    if (longPressed_) {
        longPressed_ = false;
        return;
    }
    // A press that ends on another row, or off the rows, is no tap.
    if (!pressed.isValid() || indexAt(event->position().toPoint()) != pressed) return;
    if (wasHeld && onLongPress_) return;
    activateRow(pressed.row());
}

void EntryListView::contextMenuEvent(QContextMenuEvent* event) {
    // A request from the keyboard does not point at a row with the mouse, so the current row is
    // used instead.
    const QModelIndex at = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    const FinanceEntry* entry = entryOf(at);
    if (entry && onLongPress_) {
        event->accept();
        const FinanceEntry copy = *entry;
        onLongPress_(copy);
        return;
    }
    QListView::contextMenuEvent(event);
}

void EntryListView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        currentIndex().isValid()) {
        event->accept();
        activateRow(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(event);
}

// ---- list with its states ---------------------------------------------------

EntryList::EntryList(bool cards, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("entry-list-area"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);
    loading_ = new ui::FenmorLoadingState(stack_);
    empty_ = new EmptyState(QString(), QStringLiteral("inbox"), stack_);
    empty_->setObjectName(QStringLiteral("entry-list-empty"));
    model_ = new EntryListModel(this);
    view_ = new EntryListView(stack_);
    view_->setItemDelegate(new EntryRowDelegate(cards, view_));
    view_->setModel(model_);
    // The first widget added to a QStackedWidget becomes the current one, so the loading state
    // shows until showState() picks another.
    stack_->addWidget(loading_);
    stack_->addWidget(empty_);
    stack_->addWidget(view_);
    pause_ = new QTimer(this);
    pause_->setSingleShot(true);
    pause_->setInterval(kSearchPauseMs);
    connect(pause_, &QTimer::timeout, this, &EntryList::runPendingQuery);
    connect(model_, &EntryListModel::listRead, this, [this] {
        showState();
        emit listRead();
    });
    // refresh() inserts or removes rows before it emits listRead, so the shown page also follows
    // the row count directly.
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &EntryList::showState);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &EntryList::showState);
}

void EntryList::setFilter(const FinanceRepository* repository, const FinanceRepository::EntryListFilter& filter,
                          bool typed) {
    pendingRepository_ = repository;
    pendingFilter_ = filter;
    if (typed && pause_->interval() > 0) {
        // Starting a running timer restarts it: keystrokes at 0, 100 and 200 ms with the 250 ms
        // pause lead to one query at 450 ms, with the last filter.
        pause_->start();
        return;
    }
    if (typed) {
        // No pause: still once per turn of the event loop, however many
        // keystrokes arrived in it.
        pause_->start(0);
        return;
    }
    runPendingQuery();
}

// Negative values become 0, which setFilter() treats as no pause.
void EntryList::setSearchPause(int milliseconds) { pause_->setInterval(std::max(0, milliseconds)); }

bool EntryList::hasPendingQuery() const { return pause_->isActive(); }

void EntryList::runPendingQuery() {
    // Stopping first keeps the timer from running the same query again after a direct call. The
    // pending filter is not cleared, so another call reads the last one again from its first page.
    pause_->stop();
    if (!pendingRepository_) return;
    model_->setFilter(pendingRepository_, pendingFilter_);
    view_->scrollToTop();
}

void EntryList::refresh() {
    // A query waiting for its pause reads everything anyway.
    if (pause_->isActive()) return;
    model_->refresh();
}

void EntryList::setEmptyText(const QString& text) { empty_->messageLabel()->setText(text); }

void EntryList::setBottomRoom(int pixels) { view_->setBottomRoom(pixels); }

void EntryList::showState() {
    // Failure is checked before the row count because a failed read also leaves zero rows, which
    // would otherwise show as an empty list.
    if (!model_->hasQueried() || model_->failed()) {
        stack_->setCurrentWidget(loading_);
    } else if (model_->rowCount() == 0) {
        stack_->setCurrentWidget(empty_);
    } else {
        stack_->setCurrentWidget(view_);
    }
}

}  // namespace fenmor
