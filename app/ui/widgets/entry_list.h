#pragma once
// The one list of entries of every page that lists them: a model that reads
// the repository's paged entry list a page at a time as the view scrolls, a
// delegate that paints each row as TransactionListTile lays it out (avatar,
// label, date and time after an optional prefix, amount), and a view that
// asks only for the rows it shows. Whatever the ledger's size, a list costs
// the rows on screen.
//
// A filter change reads the first page again (a typed search after a short
// pause); a commit reads again the rows already loaded, in place, so the
// scroll position and the current row stay; a selection changes no row.
//
// Tests and the guided tour find the rows by their data: KeyRole holds the
// row's key "transaction-" + the entry id, TitleRole, SubtitleRole and
// AmountRole its texts, Qt::AccessibleTextRole "title, amount".

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "records/ledger_records.h"
#include "repositories/finance_repository.h"
#include "ui/widgets/paged_list_model.h"

class QStackedWidget;
class QTimer;

namespace fenmor {

class EmptyState;

class EntryListModel : public PagedListModel<FinanceRepository::EntryPage> {
    Q_OBJECT
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,  // "transaction-" + id
        IdRole,
        TitleRole,
        SubtitleRole,
        AmountRole,
        IconRole,      // the avatar's Material icon name
        SpendingRole,  // whether the amount shows in the error colour (money going out)
    };
    static constexpr int kPageSize = 100;

    // Reads nothing until setFilter().
    explicit EntryListModel(QObject* parent = nullptr);

    // The rows' amounts are written in `currency`; `prefix` gives the
    // subtitle's prefix of an entry (none: the date and time alone).
    void setCurrency(const QString& currency);
    void setSubtitlePrefix(std::function<std::optional<QString>(const FinanceEntry&)> prefix);
    // A list of one wallet's entries: the error colour marks every entry that
    // took money out of that wallet (an expense, a transfer away, a downward
    // adjustment or settlement), not only expenses as in a list of all.
    // `movement` tells what an entry moved on the wallet, asked only for the
    // kinds whose rows do not say it (adjustments and settlements).
    void setWalletView(const QString& walletId, std::function<qint64(const FinanceEntry&)> movement);

    // Lists the entries of `filter` from `repository`, from the first page.
    // A failing read leaves the model without rows and failed() true.
    void setFilter(const FinanceRepository* repository, const FinanceRepository::EntryListFilter& filter);
    // Reads the rows loaded so far again (at least one page), keeping the rows
    // that stay in place; for a committed change.
    void refresh();
    // The texts of every row computed again (a language or currency change).
    void retranslate();

    bool hasQueried() const { return repository_ != nullptr; }
    bool failed() const { return failed_; }
    const FinanceRepository::EntryListFilter& filter() const { return filter_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const FinanceEntry& entryAt(int row) const { return rows_.at(std::size_t(row)).entry; }
    // The row of the entry with that id among the loaded rows, or -1.
    int rowOf(const QString& entryId) const;
    // The rows loaded so far.
    QList<FinanceEntry> loaded() const;

signals:
    // After setFilter() or refresh() read the list (or failed to).
    void listRead();

private:
    struct Row {
        explicit Row(FinanceEntry e) : entry(std::move(e)) {}
        FinanceEntry entry;
        // Computed on the first paint of the row.
        mutable bool hasTexts = false;
        mutable QString title, subtitle, amount;
        mutable std::optional<bool> leavesWallet;
    };
    void ensureTexts(const Row& row) const;
    bool showsAsOutgoing(const Row& row) const;
    bool canRead() const override { return repository_ != nullptr; }
    FinanceRepository::EntryPage readAfter(const FinanceRepository::EntryCursor& cursor) const override;
    int rowsIn(const FinanceRepository::EntryPage& page) const override { return int(page.entries.size()); }
    void append(const FinanceRepository::EntryPage& page) override;

    const FinanceRepository* repository_ = nullptr;
    FinanceRepository::EntryListFilter filter_;
    QString currency_;
    std::function<std::optional<QString>(const FinanceEntry&)> prefix_;
    std::optional<QString> walletView_;
    std::function<qint64(const FinanceEntry&)> movement_;
    std::vector<Row> rows_;
    bool failed_ = false;
};

// Paints a row of EntryListModel as the entry row looks: hover and focus
// tints, the round avatar, label over date and time on the reading side, the
// amount at the end; with `cards` each row sits on a card of the theme.
class EntryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 64;
    static constexpr int kCardGap = 6;

    explicit EntryRowDelegate(bool cards, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    bool cards_;
};

// The view: uniform rows, a tap (click, Enter or Space) and a long press
// (held 500 ms, a right click or the menu key). Without a tap handler a tap
// opens the entry's details.
class EntryListView : public QListView {
    Q_OBJECT
public:
    explicit EntryListView(QWidget* parent = nullptr);
    void setTapHandler(std::function<void(const FinanceEntry&)> handler) { onTap_ = std::move(handler); }
    void setLongPressHandler(std::function<void(const FinanceEntry&)> handler) { onLongPress_ = std::move(handler); }
    // What a tap on the row does.
    void activateRow(int row);
    // Empty room below the rows.
    void setBottomRoom(int pixels) { setViewportMargins(0, 0, 0, pixels); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    const FinanceEntry* entryOf(const QModelIndex& index) const;
    std::function<void(const FinanceEntry&)> onTap_;
    std::function<void(const FinanceEntry&)> onLongPress_;
    QTimer* holdTimer_;
    QPersistentModelIndex pressed_;
    bool longPressed_ = false;
};

// The list with its loading and empty states, ready for a page: a loading
// state before the first read (and while reads fail), the empty state with
// the text the page gives, else the rows.
class EntryList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSearchPauseMs = 250;

    // `cards`: rows on cards with gaps (the transactions page); else plain
    // rows (sheets, the home page).
    explicit EntryList(bool cards, QWidget* parent = nullptr);

    EntryListModel& model() const { return *model_; }
    EntryListView& view() const { return *view_; }

    // Lists `filter` now, or after the search pause when `typed` (a later
    // change within the pause replaces it).
    void setFilter(const FinanceRepository* repository, const FinanceRepository::EntryListFilter& filter,
                   bool typed = false);
    // The pause after a keystroke; tests set 0 and let the event loop turn.
    void setSearchPause(int milliseconds);
    bool hasPendingQuery() const;
    // Runs a query that waits for its pause now.
    void runPendingQuery();
    // For a committed change: the loaded rows read again, in place.
    void refresh();
    void setEmptyText(const QString& text);
    EmptyState* emptyState() const { return empty_; }
    // Room below the last row (for a floating button over the list).
    void setBottomRoom(int pixels);

signals:
    void listRead();

private:
    void showState();

    EntryListModel* model_;
    EntryListView* view_;
    QStackedWidget* stack_;
    QWidget* loading_;
    EmptyState* empty_;
    QTimer* pause_;
    const FinanceRepository* pendingRepository_ = nullptr;
    FinanceRepository::EntryListFilter pendingFilter_;
};

}  // namespace fenmor
