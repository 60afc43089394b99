#pragma once
// The page of one person or purpose, as OwnersScreen::details pushes it: its
// balances, the settle and repayment buttons its balances allow, a person's
// loans by direction and every entry naming the owner (the shared entry list,
// read a page at a time), all on one scroll. "Settle balance" runs
// runPositionAction (position_action_dialog.h). The rules are in
// owners_screen_model.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "records/balance_records.h"
#include "records/loan_records.h"
#include "ui/accounts/position_action_dialog.h"
#include "ui/app_services.h"
#include "ui/providers/worker_provider.h"
#include "ui/theme.h"
#include "ui/widgets/page_components.h"
#include "ui/widgets/page_rebuilds.h"

class QScrollArea;
class QVBoxLayout;

namespace fenmor {

class AppProviders;
class EntryList;
struct OwnerDetailsLayout;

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
    void rebuild() { rebuilds_.now(); }
    // Whether the person's loans are being read on their worker.
    bool readingLoans() const { return loans_ && loans_->isComputing(); }

signals:
    // The owner was renamed while the page is shown: the bar says the new name.
    void titleChanged(const QString& title);

private:
    void buildEntryList(QWidget* content);
    void followLedger();
    // The balances, buttons and loans above the entries, made anew.
    void build();
    // The bar: a person's edit and delete menu, a purpose's edit button.
    void showBarAction(bool person, const QString& currency);
    void addBalances(QVBoxLayout* column, const OwnerDetailsLayout& layout, const QString& currency,
                     const ui::ColorScheme& colors);
    QWidget* buildButtons(const OwnerDetailsLayout& layout, const ui::ColorScheme& colors, QWidget* parent);
    QWidget* buildLoanArea(const QString& currency, const ui::ColorScheme& colors, QWidget* parent);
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
    // The balances, buttons and loans above the entries.
    RebuiltSection top_{RebuiltSection::Old::deletedNow};
    EntryList* list_ = nullptr;
    std::optional<bool> barForPerson_;
    // This owner's loans only, read on a worker with its own connection.
    WorkerProvider<QList<LoanRecord>>* loans_ = nullptr;
    // The ledger's changes only: no part of this page follows a change of language.
    PageRebuilds rebuilds_{this, [this] { build(); }, PageRebuilds::Also::nothing};
};

}  // namespace fenmor
