#pragma once
// The category manager: every category, archived ones too, as an indented
// tree in the ledger's order. A tap edits a category in the shared entity
// editor, the bar's plus button adds one, a drag reorders, and the star
// marks favourites for the entry sheet. Categories are never deleted here.
// The page keeps no state: it rebuilds from the stored categories and
// favourites after every committed change. The rules live in
// category_manager_model.h.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "records/ledger_records.h"
#include "ui/app_services.h"
#include "ui/widgets/page_rebuilds.h"

class QLabel;
class QStackedWidget;
class QToolButton;

namespace fenmor {

class AppLocalizations;
class AppProviders;
class CardColumn;

class CategoryManager : public QWidget {
    Q_OBJECT
public:
    explicit CategoryManager(const AppServices& services, QWidget* parent = nullptr);
    ~CategoryManager() override;

    static QString pageTitle(const AppLocalizations& texts);
    // Pushes the page, with its add button in the bar, over the window `from` lies in.
    static void open(QWidget* from, const AppServices& services);

    // The bar's plus button ("Add"); the route that shows the page takes it over.
    QToolButton* addButton() const { return add_; }

    // Opens the editor for `category`, or for a new one; `onDone` runs once
    // the editor is closed and any save has finished.
    void edit(const std::optional<Category>& category, std::function<void()> onDone = {});
    void pressStar(const QString& id);
    // The row at `from` dropped into the gap `slot` (0 before the first row).
    void dropRow(int from, int slot);

    void rebuildNow() { rebuilds_.now(); }

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();

    AppServices services_;
    std::unique_ptr<AppProviders> ownProviders_;  // only outside a provider scope
    AppProviders* providers_ = nullptr;
    QToolButton* add_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* error_ = nullptr;
    CardColumn* rows_ = nullptr;
    QList<Category> shown_;
    PageRebuilds rebuilds_{this, [this] { build(); }, PageRebuilds::Also::languageAndDirection};
};

}  // namespace fenmor
