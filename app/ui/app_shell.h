#pragma once
// The main frame: the six pages (ShellPage, in the order of the
// navigation), a navigation
// rail on wide windows and a bottom bar on compact ones, the app bar with its
// actions and notification bell, the floating add button and the keyboard
// shortcuts, quick add with "Saved" and "Undo", and the routing of tapped
// notifications to their pages. The guided tour runs inside this frame too.
//
// Each page is created on its first visit and then kept (with its scroll
// position, filters and loaded data) until the frame goes; pages not shown are
// hidden. Every asynchronous step (a sheet, a pushed page, a delete) checks
// that the frame is still shown before it touches the frame again.

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "records/enums.h"
#include "records/loan_records.h"
#include "ui/app_services.h"
#include "ui/entries/entry_sheet.h"
#include "ui/shell_page.h"

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QStackedWidget;
class QToolButton;

namespace fenmor {

namespace ui {
class OverlayHost;
}

class TourEngine;
class TransactionsScreen;

// What the frame asks of the rest of the application; tests hand in fakes.
// Members left empty get the application's own.
struct AppShellDependencies {
    // Opens the entry sheet over `context` (showEntrySheet with the frame's services).
    std::function<void(QWidget* context, EntryKind kind, const EntrySheetOptions& options, EntrySheetResult onClosed)>
        showEntrySheet{};
    // Deletes an entry again, as the undo of a quick add, through the ledger
    // writer; the future fails as the delete did.
    std::function<QFuture<void>(const QString& entryId)> deleteEntry{};
    // The loan with the id, as the loan list shows it; none when it is gone.
    std::function<std::optional<LoanRecord>(const QString& loanId)> loan{};
    // A stored setting, or none when absent.
    std::function<std::optional<QString>(const QString& key)> setting{};
};

class AppShell : public QWidget {
    Q_OBJECT
public:
    // Below this width the window is compact: bottom bar instead of the rail.
    static constexpr int kCompactBelow = 700;
    static constexpr int kBottomBarHeight = 70;

    explicit AppShell(const AppServices& services, QWidget* parent = nullptr);
    AppShell(const AppServices& services, AppShellDependencies dependencies, QWidget* parent = nullptr);
    ~AppShell() override;

    ShellPage currentPage() const { return currentPage_; }
    // Medium or expanded: 700 pixels wide or more.
    bool isWide() const { return width() >= kCompactBelow; }

    // Hides the current snack bar, takes the keyboard focus back from the
    // control holding it and shows the page (also when it is already shown).
    void selectPage(ShellPage page);
    // Opens the entry sheet for a new entry; after a save, "Saved" with "Undo"
    // for 5 s. No role: the sheet's default.
    void quickAdd(EntryKind kind = EntryKind::expense, std::optional<FinancialRole> role = std::nullopt);
    // The transactions page with the focus in its search field; nothing while
    // a text field is being edited.
    void openSearch();
    // Pushes the notification centre and routes the payload it closes with.
    void openNotificationCenter();
    // Routes a notification payload to its page or screen; `done` runs when
    // the routing is over (a pushed page closed, or nothing to open).
    void openNotification(const QString& payload, std::function<void()> done = {});

    // Whether the keyboard focus lies inside an editable text field.
    bool editingText() const;

    // The page views created so far, in the order of first visit.
    std::vector<QWidget*> builtPages() const;
    QWidget* builtPage(ShellPage page) const;

    // The guided tour running in this frame.
    TourEngine* tour() const { return tour_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildFrame();
    void retranslate();
    // Brings every part of the frame in line with the page and the width.
    void refresh();
    QWidget* ensurePage(ShellPage page);
    QWidget* createPage(ShellPage page);
    void placeAddButton();
    void updateBell();
    void shortcutQuickAdd();
    void showSavedWithUndo(const QString& entryId);
    void onNotificationTapped();
    void openLoan(const QString& loanId, std::function<void()> done);
    void pushSettingsPage();
    // Settings on a compact window is the pushed page the gear opens: the
    // settings page selected on a wide window that is then narrowed (or
    // selected while compact) becomes that page over the page shown before
    // Settings, once nothing else is open above the frame. The tour shows the
    // settings page in the frame at any width and is left alone.
    void placeSettings();
    void pushDisplaySettings();
    ui::OverlayHost* host() const;

    // The guided tour engine takes up the controller's requests here; the
    // controller keeps the counter last taken up, so a request is taken up
    // once, also across frames.
    void onTutorialRequest();
    void buildTour();

    AppServices services_;
    AppShellDependencies dependencies_;
    ShellPage currentPage_ = ShellPage::home;
    ShellPage pageBeforeSettings_ = ShellPage::home;
    bool focusClaimed_ = false;
    bool watchingRoutes_ = false;
    std::map<ShellPage, QWidget*> builtPages_;
    std::vector<ShellPage> visitOrder_;
    QPointer<TransactionsScreen> transactions_;
    mutable QPointer<ui::OverlayHost> host_;

    QWidget* stack_ = nullptr;  // the outer stack: the scaffold, later the tour overlay
    QWidget* appBar_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* syncStatus_ = nullptr;
    QToolButton* homeReports_ = nullptr;
    QToolButton* customizeHome_ = nullptr;
    QToolButton* bell_ = nullptr;
    QLabel* badge_ = nullptr;
    QToolButton* mobileSettings_ = nullptr;
    QWidget* rail_ = nullptr;
    QWidget* divider_ = nullptr;
    QWidget* pageArea_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QToolButton* addButton_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    QButtonGroup* railGroup_ = nullptr;
    QButtonGroup* barGroup_ = nullptr;
    TourEngine* tour_ = nullptr;
};

}  // namespace fenmor
