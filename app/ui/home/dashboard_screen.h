#pragma once
// The home page: four quick-add tiles, the money cards in the stored order,
// the wallet and people strips and the five newest entries. It keeps no state
// of its own: it follows the shared data providers and builds itself anew
// whenever one of them changes, which is after every committed ledger write;
// when only amounts and the newest entries changed (as after a save), it
// sets the new amounts into the widgets it has and builds only the entries.
// It reaches the main frame only through its five callbacks.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/clock.h"
#include "records/enums.h"
#include "ui/app_services.h"
#include "ui/home/dashboard_screen_model.h"
#include "ui/widgets/page_components.h"
#include "ui/widgets/page_rebuilds.h"

class QVBoxLayout;

namespace fenmor {

class AppProviders;
class MoneyCard;

// What the home page's controls ask the frame to do.
struct DashboardCallbacks {
    std::function<void()> onWallets{};
    std::function<void()> onPeople{};
    std::function<void()> onTransactions{};
    std::function<void(EntryKind kind)> onQuickAdd{};
    std::function<void()> onDebt{};
};

// The card area: the balance group around the full-width "Total Money" card,
// the 16-pixel gap and the activity group under its heading, laid out as
// grids from 700 pixels of its own width and as strips below.
class DashboardCardArea : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 700;
    static constexpr int kGridColumns = 4;
    static constexpr int kGridRowHeight = 160;
    static constexpr int kStripHeight = 132;
    static constexpr int kStripCardWidth = 172;
    static constexpr int kCompactPhysicalHeight = 136;
    static constexpr int kGap = 6;

    // `makeCard` builds one card widget.
    using CardFactory = std::function<QWidget*(const DashboardCard& card, bool balanceGroup, QWidget* parent)>;

    DashboardCardArea(CardGroups groups, CardFactory makeCard, QWidget* parent = nullptr);

    bool isWide() const { return wide_; }
    const CardGroups& groups() const { return groups_; }
    // New amounts for the same cards: each card shown takes its own, and a
    // later build (the width crossing kWideFrom) builds them with these.
    void setAmounts(const CardGroups& groups);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build(bool wide);

    CardGroups groups_;
    CardFactory makeCard_;
    bool wide_ = false;
    bool built_ = false;
};

class DashboardScreen : public QWidget {
    Q_OBJECT
public:
    DashboardScreen(const AppServices& services, DashboardCallbacks callbacks, QWidget* parent = nullptr);
    ~DashboardScreen() override;

    // The clock the period bounds are read from; the system clock unless a
    // test hands in its own. Builds the page anew.
    void setClock(const Clock& clock);

    // Builds the page from the providers' current values now (it otherwise
    // does so on the next turn of the event loop after a change).
    void rebuildNow() { rebuilds_.now(); }

private:
    struct Shape;
    void build();
    // The amounts of the built page set anew, and its newest entries built again.
    void updateInPlace(const CardGroups& groups);
    QWidget* buildQuickActions(QWidget* parent);
    QWidget* buildOverview(QWidget* parent, const std::optional<CardGroups>& groups);
    QWidget* buildRecent(QWidget* parent);
    // The newest entries after a save, in the tiles already shown where they can be.
    void updateRecent(QWidget* section);
    QWidget* buildCard(const DashboardCard& card, bool balanceGroup, QWidget* parent);
    QString currency();
    // The card lists: the entries behind a card, the people behind a loan total.
    void showHistory(const HistoryQuery& query);
    void showLoanPositions(bool borrowed);
    // A list that cannot be read opens nothing; the failure shows in a snack bar.
    void showFailure(const std::exception_ptr& failure);

    AppServices services_;
    DashboardCallbacks callbacks_;
    const Clock* clock_;
    std::unique_ptr<AppProviders> ownProviders_;  // only outside a provider scope (tests of the frame)
    AppProviders* providers_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    // The old widgets go at once, so keyed controls are never found twice.
    RebuiltSection section_{RebuiltSection::Old::deletedNow};
    QPointer<QWidget> recent_;
    // What the recent tiles were built for besides their entry: the
    // currency and the digits.
    QString recentLook_;
    // What the built page shows besides its amounts and newest entries; none
    // while a part of it is loading or failed.
    std::unique_ptr<Shape> shape_;
    PageRebuilds rebuilds_{this, [this] { build(); }};
};

}  // namespace fenmor
