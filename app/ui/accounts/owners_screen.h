#pragma once
// The people page (ShellPage::people in the main frame): every person and purpose with
// the money held for it, a loan line for people, a favourite star and drag to
// reorder, under two sums of what others owe the user and what the user owes.
// A card's tap opens the owner's own page (owner_details_page.h), a long
// press its editor. The rules are in owners_screen_model.

#include <QList>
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
#include "ui/widgets/page_rebuilds.h"

namespace fenmor {

class AppProviders;
class CardColumn;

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

    // The ids of the cards shown, in their order.
    QStringList shownIds() const;
    // What dropping the card at `from` into the gap `slot` does.
    void dropCard(int from, int slot);
    // What the star of the owner does.
    void pressStar(const QString& ownerId);

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();

    AppServices services_;
    std::unique_ptr<AppProviders> ownProviders_;
    AppProviders* providers_ = nullptr;
    RecordListFrame frame_;
    QWidget* summary_ = nullptr;
    CardColumn* cards_ = nullptr;
    QList<OwnerBalance> shown_;
    PageRebuilds rebuilds_{this, [this] { build(); }};
};

}  // namespace fenmor
