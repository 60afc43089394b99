#pragma once
// The one read-only view of an entry: what kind of movement it is, which
// wallet received or paid, whose money it was, its category, texts and dates,
// the loans it opens or repays with what is still outstanding, and its
// attached file. Shown by itself in a dialog or sheet (with a title bar), or
// embedded in a page's own layout (the transactions page on wide windows).
//
// The lines are worked out by entryDetailLines from the entry and the ledger
// data, so they are tested without widgets; the view renders them and builds
// again whenever the ledger changes.

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

#include "core/setting_keys.h"
#include "l10n/app_localizations.h"
#include "records/balance_records.h"
#include "records/ledger_records.h"
#include "records/loan_records.h"

class QVBoxLayout;

namespace fenmor {

// One line of the details: a caption above its value. The key names the line
// for tests and the tour ("details-amount", "details-wallet", ...).
struct EntryDetailLine {
    QString key;
    QString caption;
    QString value;
    bool operator==(const EntryDetailLine&) const = default;
};

// The ledger data the lines look names and positions up in.
struct EntryDetailsData {
    QList<WalletBalance> wallets;
    QList<OwnerBalance> owners;
    QList<Category> categories;
    QList<OwnerFinancialPosition> positions;
    QString currency = settings_defaults::currency;
};

// The lines of `entry`, in the order shown, each only when it applies.
QList<EntryDetailLine> entryDetailLines(const AppLocalizations& texts, const FinanceEntry& entry,
                                        const EntryDetailsData& data);

// Whether the entry's role opens or repays a loan, so its loans are listed.
bool listsLoans(const FinanceEntry& entry);
// One row per loan: its title ("Loans" when empty) and its outstanding amount.
QList<EntryDetailLine> entryLoanLines(const AppLocalizations& texts, const QList<LoanRecord>& loans,
                                      const QString& currency);

class TransactionDetails : public QWidget {
    Q_OBJECT
public:
    // Reads the ledger through the providers of the scope it is shown in.
    TransactionDetails(const FinanceEntry& entry, bool embedded, QWidget* parent = nullptr);

    const FinanceEntry& entry() const { return entry_; }
    bool isEmbedded() const { return embedded_; }

    // Builds the lines again from the current ledger data.
    void rebuild();

signals:
    // The close button of the title bar (not embedded only).
    void closeRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // What a provider's news does: rebuilds the lines, or marks them to be
    // built when the view is shown again.
    void follow();

    FinanceEntry entry_;
    bool embedded_;
    bool connected_ = false;
    bool rebuildWhenShown_ = false;
    QVBoxLayout* lines_ = nullptr;
    QWidget* body_ = nullptr;
};

// Opens the details of `entry` over the page `context` lies in: from a window
// 700 wide in a dialog at most 680 wide and 760 high, below that in a bottom
// sheet 90% of the window high. `onClosed` runs when it closes.
void showTransactionDetails(QWidget* context, const FinanceEntry& entry, std::function<void()> onClosed = {});

}  // namespace fenmor
