#pragma once
// The planning page: the recurring templates (a card each, a tap edits, a
// long press offers post, skip, pause or resume, history and delete) and the
// category budgets (spent against the limit, delete at once), each section
// under a heading with "Add". It keeps no state of its own: both lists follow
// their providers and the page builds them anew after each committed change.
// The rules live in planning_screen_model.h.

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "core/clock.h"
#include "records/planning_records.h"
#include "ui/app_services.h"
#include "ui/widgets/page_components.h"
#include "ui/widgets/page_rebuilds.h"

class QVBoxLayout;

namespace fenmor {

class AppLocalizations;
class AppProviders;

class PlanningScreen : public QWidget {
    Q_OBJECT
public:
    explicit PlanningScreen(const AppServices& services, QWidget* parent = nullptr);
    ~PlanningScreen() override;

    static QString pageTitle(const AppLocalizations& texts);

    // The clock a new template's next due time and a new budget's month are
    // read from; the system clock unless a test hands in its own.
    void setClock(const Clock& clock) { clock_ = &clock; }

    // The template editor: for `recurring`, or a new template when none.
    // Opens nothing when the page is gone or the ledger has no wallet.
    void editRecurring(const std::optional<RecurringTemplate>& recurring = std::nullopt);
    // The budget editor for a new budget; nothing without a category.
    void editBudget();
    // The row actions: the sheet of a long press, and one action by its code.
    void showRecurringActions(const RecurringTemplate& recurring);
    void runRecurringAction(const RecurringTemplate& recurring, const QString& code);
    void showRecurringHistory(const RecurringTemplate& recurring);

    // Builds both lists from the providers' current values now.
    void rebuildNow() { rebuilds_.now(); }

private:
    void build();
    QWidget* buildRecurring(QWidget* parent);
    QWidget* buildBudgets(QWidget* parent);
    QString currency() const;
    void showFailure(const QString& message);

    AppServices services_;
    const Clock* clock_;
    std::unique_ptr<AppProviders> ownProviders_;  // only outside a provider scope
    AppProviders* providers_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    RebuiltSection section_{RebuiltSection::Old::deletedNow};
    PageRebuilds rebuilds_{this, [this] { build(); }};
};

}  // namespace fenmor
