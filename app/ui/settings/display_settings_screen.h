#pragma once
// The layout page of the home cards and the report charts: two tabs, each a
// list the user reorders by dragging, with a switch per row for whether it
// is shown; the home cards also take a colour each and have the two reset
// buttons. Every change is written at once and the page rebuilds from the
// stored values, as the home and reports pages do. The rules live in
// display_settings_model.h.

#include <QFuture>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "ui/app_services.h"
#include "ui/settings/display_settings_model.h"
#include "ui/widgets/page_components.h"
#include "ui/widgets/page_rebuilds.h"

class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace fenmor {

class AppLocalizations;
class AppProviders;

class DisplaySettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit DisplaySettingsScreen(const AppServices& services, QWidget* parent = nullptr);
    ~DisplaySettingsScreen() override;

    static QString pageTitle(const AppLocalizations& texts);
    static QString cardName(const AppLocalizations& texts, const QString& key) { return fenmor::cardName(texts, key); }
    static QString chartName(const AppLocalizations& texts, const QString& key) {
        return fenmor::chartName(texts, key);
    }

    // The five settings as shown now.
    HomeLayout layout() const;
    // 0: "Rearrange cards", 1: "Report charts".
    int currentTab() const;
    void setCurrentTab(int index);

    // What the rows, switches and buttons do.
    void moveCard(int from, int to);
    void switchCard(const QString& key, bool shown);
    void moveChart(int from, int to);
    void switchChart(const QString& key, bool shown);
    void resetHomeLayout();
    void resetCardColors();
    // Opens the colour chooser for `card`; the choice is stored once made.
    void chooseCardColor(const QString& card);

    void rebuildNow() { rebuilds_.now(); }

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void write(const QString& key, const QString& value);
    // Says that a write failed, once it is done.
    void reportWrite(QFuture<void> written);

    AppServices services_;
    std::unique_ptr<AppProviders> ownProviders_;  // only outside a provider scope
    AppProviders* providers_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QVBoxLayout* cardsColumn_ = nullptr;
    QVBoxLayout* chartsColumn_ = nullptr;
    RebuiltSection cards_{RebuiltSection::Old::deletedLater};
    RebuiltSection charts_{RebuiltSection::Old::deletedLater};
    PageRebuilds rebuilds_{this, [this] { build(); }};
};

}  // namespace fenmor
