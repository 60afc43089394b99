#pragma once
// The people page (ShellPage::people in the main frame): every person and purpose with
// the money held for it, a loan line for people, a favourite star and drag to
// reorder, under two sums of what others owe the user and what the user owes.
// A card's tap opens the owner's own page, a long press its editor. The
// owner's page shows its balances, the settle and repayment buttons its
// balances allow, a person's loans by direction and every entry naming the
// owner (the shared entry list, read a page at a time), all on one scroll. "Settle balance" runs
// positionAction: a repayment through the entry sheet when only loans are
// open, else the allocation, release and settlement dialog.
// The rules are in owners_screen_model and position_action_model.

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "records/balance_records.h"
#include "records/ledger_records.h"
#include "records/loan_records.h"
#include "ui/accounts/record_pages.h"
#include "ui/app_services.h"
#include "ui/entries/entry_sheet.h"
#include "ui/kit/queued_call.h"
#include "ui/providers/worker_provider.h"

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace fenmor {

class AppProviders;
class CardColumn;
class EntryList;
class SectionHeading;

using EntrySheetOpener =
    std::function<void(QWidget* context, EntryKind kind, const EntrySheetOptions& options, EntrySheetResult)>;

class OwnersScreen : public QWidget {
    Q_OBJECT
public:
    explicit OwnersScreen(const AppServices& services, QWidget* parent = nullptr);
    ~OwnersScreen() override;

    // One summary card taking an equal share of its row.
    static QWidget* positionSummary(QWidget* parent, const QString& label, qint64 amount, const QString& currency,
                                    const QString& iconName, const QString& key);

    // Opens the details sheet of one loan over the page `context` lies in;
    // `onClosed` runs when it closes.
    static void showLoanDetails(QWidget* context, const AppServices& services, const LoanRecord& loan,
                                const QString& currency, std::function<void()> onClosed = {});
    // Pushes the page of one person or purpose; `onClosed` runs when it closes.
    static void details(QWidget* context, const AppServices& services, const OwnerBalance& owner,
                        std::function<void()> onClosed = {});
    // The owner editor (none: a new owner); `onDone` runs once it has closed
    // and the save, if any, has ended.
    static void editOwner(QWidget* context, const AppServices& services, const std::optional<Owner>& owner,
                          std::function<void()> onDone = {});
    // Settles, allocates or releases, or opens the repayment sheet, for
    // `owner` as the calling page showed it; `onDone` runs once the sheet or
    // the dialog has closed and the write, if any, has ended. Without an
    // opener the entry sheet is the application's.
    static void positionAction(QWidget* context, const AppServices& services, const OwnerBalance& owner,
                               std::function<void()> onDone = {}, EntrySheetOpener openEntrySheet = {});

    // The ids of the cards shown, in their order.
    QStringList shownIds() const;
    // What dropping the card at `from` into the gap `slot` does.
    void dropCard(int from, int slot);
    // What the star of the owner does.
    void pressStar(const QString& ownerId);

protected:
    void changeEvent(QEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();

    AppServices services_;
    std::unique_ptr<AppProviders> ownProviders_;
    AppProviders* providers_ = nullptr;
    RecordListFrame frame_;
    QWidget* summary_ = nullptr;
    CardColumn* cards_ = nullptr;
    QList<OwnerBalance> shown_;
    ui::QueuedCall rebuilds_{this, [this] { rebuild(); }};
};

// The page of one owner, as OwnersScreen::details pushes it.
class OwnerDetailsPage : public QWidget {
    Q_OBJECT
public:
    OwnerDetailsPage(const AppServices& services, const OwnerBalance& owner, QWidget* parent = nullptr);

    const OwnerBalance& owner() const { return owner_; }
    EntryList& list() const { return *list_; }
    // The bar's action area, handed to the navigator.
    QWidget* barActions() const { return bar_; }
    void setEntrySheetOpener(EntrySheetOpener opener) { openEntrySheet_ = std::move(opener); }

    void settle();
    void repayBorrowed();
    void receiveLent();
    // Builds the page again from the current lists (a commit does it on the next turn).
    void rebuild();
    // Whether the person's loans are being read on their worker.
    bool readingLoans() const { return loans_ && loans_->isComputing(); }

private:
    void scheduleRebuild();
    // The list as tall as the rows read so far.
    void fitList();
    // Reads the next page of entries once the page's scroll nears the last row.
    void readOnNearEnd();
    QString currency() const;

    AppServices services_;
    AppProviders* providers_ = nullptr;
    OwnerBalance opened_;
    OwnerBalance owner_;
    EntrySheetOpener openEntrySheet_;
    QPointer<QWidget> bar_;
    QScrollArea* pageScroll_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    // The balances, buttons and loans above the entries; made anew by rebuild().
    QWidget* top_ = nullptr;
    EntryList* list_ = nullptr;
    std::optional<bool> barForPerson_;
    // This owner's loans only, read on a worker with its own connection.
    WorkerProvider<QList<LoanRecord>>* loans_ = nullptr;
    ui::QueuedCall rebuilds_{this, [this] { rebuild(); }};
};

}  // namespace fenmor
