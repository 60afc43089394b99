#pragma once
// The transactions page: every entry, newest first, with a free-text search,
// a filter sheet, an action sheet per entry (edit, duplicate, delete,
// restore) and, on windows 1100 wide or more, the details of the selected
// entry beside the list. The main frame creates it once and keeps it while
// other pages are shown, so its choices (TransactionsScreenState) live as
// long as the frame. It runs the whole entry query again on every rebuild:
// after each committed ledger change and after each change of its choices.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/clock.h"
#include "models/ledger_records.h"
#include "ui/app_services.h"
#include "ui/kit/navigator.h"
#include "ui/screens/transactions_screen_state.h"
#include "ui/sheets/entry_sheet.h"

class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace fenmor {

class AppProviders;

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

    // Runs the query and lays the page out now (it otherwise does so on the
    // next turn of the event loop after a change).
    void rebuildNow();

    // The entries of the last query that succeeded; none before the first.
    const std::optional<QList<FinanceEntry>>& listed() const { return listed_; }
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
    void scheduleRebuild();
    void rebuild();
    bool wide() const;
    void select(const QString& entryId);
    void runAction(const QString& code, const FinanceEntry& entry);
    void remove(const FinanceEntry& entry, bool restore);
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
    QPointer<QWidget> listContent_;
    QPointer<QScrollArea> listScroll_;
    QPointer<QWidget> detailsPane_;
    std::optional<QList<FinanceEntry>> listed_;
    std::optional<QString> detailsEntryId_;
    // The open filter sheet writes into the state; it closes with the page.
    ui::Route<bool> filterRoute_;
    bool rebuildQueued_ = false;
    bool laidOutWide_ = false;
};

}  // namespace fenmor
