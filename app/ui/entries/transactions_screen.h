#pragma once
// The transactions page: every entry, newest first, with a free-text search,
// a filter sheet, an action sheet per entry (edit, duplicate, delete,
// restore) and, on windows 1100 wide or more, the details of the selected
// entry beside the list. The main frame creates it once and keeps it while
// other pages are shown, so its choices (TransactionsScreenState) live as
// long as the frame. Its list (EntryList) reads what it shows a page at a
// time: a choice or a typed search (after a short pause) reads the first page
// again, a committed change reads the loaded rows again in place, and a
// selection only changes the details pane.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/clock.h"
#include "records/ledger_records.h"
#include "ui/app_services.h"
#include "ui/entries/entry_sheet.h"
#include "ui/entries/transactions_screen_state.h"
#include "ui/kit/navigator.h"
#include "ui/kit/queued_call.h"
#include "ui/widgets/entry_list.h"
#include "ui/widgets/page_rebuilds.h"

class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace fenmor {

class AppProviders;
namespace ui {
class OverlayHost;
}

class TransactionsScreen : public QWidget {
    Q_OBJECT
public:
    // Opens the entry sheet; the page's own default is showEntrySheet.
    using EntrySheetOpener =
        std::function<void(QWidget* context, EntryKind kind, const EntrySheetOptions& options, EntrySheetResult)>;

    explicit TransactionsScreen(const AppServices& services, QWidget* parent = nullptr);
    ~TransactionsScreen() override;

    TransactionsScreenState& state() { return state_; }
    const TransactionsScreenState& state() const { return state_; }

    // Gives the keyboard focus to the search field.
    void focusSearch();
    QLineEdit* searchField() const { return search_; }

    // The filter sheet, and the action sheet of one entry.
    ui::Route<bool> filters();
    ui::Route<QString> entryActions(const FinanceEntry& entry);

    // Runs the query with the current choices now, a typed search waiting
    // for its pause included.
    void rebuildNow() { rebuilds_.now(); }

    // The entries the list has read so far (its first pages); none before the
    // first query and while queries fail.
    std::optional<QList<FinanceEntry>> listed() const;
    EntryList& list() const { return *list_; }
    // The entry the details pane shows now; none without the pane.
    std::optional<QString> detailsEntryId() const { return detailsEntryId_; }
    bool showsDetailsPane() const { return detailsPane_ != nullptr; }

    // For tests: the clock the date pickers read "today" from, and the way
    // the entry sheet is opened.
    void setClock(const Clock& clock) { clock_ = &clock; }
    void setEntrySheetOpener(EntrySheetOpener opener) { openEntrySheet_ = std::move(opener); }

    // The window width from which the details pane shows.
    static constexpr int kDetailsPaneFrom = 1100;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The list read again in place after a committed change, once per turn
    // of the event loop.
    void scheduleRefresh();
    // The list queried with the current choices (a typed search after the
    // pause), the empty text chosen by them.
    void query(bool typed);
    // The details pane made or removed for the window's width, and filled
    // with the entry it should show.
    void layOut();
    void showDetails(bool rebuildSame);
    void readWalletNames();
    bool wide() const;
    void select(const QString& entryId);
    void runAction(const QString& code, const FinanceEntry& entry);
    void remove(const FinanceEntry& entry, bool restore);
    // The filter sheet's parts, top to bottom; each control writes its
    // choice into the state as it changes.
    void addKindFilter(QVBoxLayout* column, QWidget* form);
    void addListFilters(QVBoxLayout* column, QWidget* form);
    void addAmountAndTagFilters(QVBoxLayout* column, QWidget* form);
    void addDateFilters(QVBoxLayout* column, QWidget* form, QWidget* sheet, ui::OverlayHost* host);
    void retranslate();

    AppServices services_;
    const Clock* clock_;
    EntrySheetOpener openEntrySheet_;
    std::unique_ptr<AppProviders> ownProviders_;  // only outside a provider scope (tests of the frame)
    AppProviders* providers_ = nullptr;
    TransactionsScreenState state_;

    QLineEdit* search_ = nullptr;
    QToolButton* filterButton_ = nullptr;
    QWidget* listArea_ = nullptr;
    EntryList* list_ = nullptr;
    QPointer<QWidget> divider_;
    QPointer<QWidget> detailsPane_;
    std::optional<QString> detailsEntryId_;
    QHash<QString, QString> walletNames_;
    // The open filter sheet writes into the state; it closes with the page.
    ui::Route<bool> filterRoute_;
    // A failed query keeps the loading state: no message.
    // The rows read again after a commit; while the frame keeps the page
    // hidden, as it is shown (after every save the rows it cannot show, and
    // their details pane, only held the window).
    PageRebuilds refreshes_{this,
                            [this] {
                                list_->refresh();
                                showDetails(true);
                            },
                            PageRebuilds::Also::nothing};
    // The wallets changed while it was hidden: their names are read when shown.
    bool namesWhenShown_ = false;
    bool laidOutWide_ = false;
    // The query with the current choices and the layout for the window's
    // width; the language alone only retranslates what is shown.
    PageRebuilds rebuilds_{this,
                           [this] {
                               query(false);
                               layOut();
                           },
                           PageRebuilds::Also::nothing};
};

}  // namespace fenmor
