#pragma once
// The settings page (ShellPage::settings in the main frame, and the page pushed under
// "Settings" on compact windows): one scrolling list that sets the
// appearance, the data defaults and the crash-report opt-in, and opens the
// other settings and maintenance pages. It keeps no state of its own: it is
// rebuilt from the observed settings and lists after every committed change,
// and every choice is written at once through the repository.

#include <QFuture>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "ui/app_services.h"
#include "ui/widgets/page_components.h"
#include "ui/widgets/page_rebuilds.h"

class QVBoxLayout;

namespace fenmor {

class AppLocalizations;
class AppProviders;

class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(const AppServices& services, QWidget* parent = nullptr);
    ~SettingsScreen() override;

    // The export flow: an optional password, the backup written off the UI
    // thread, then its result dialog. `onDone` gets true once a backup was
    // written and its result closed; false on cancel, failure, or when the
    // page was gone once the export finished.
    static void exportBackup(QWidget* context, std::function<void(bool saved)> onDone = {});
    // The restore flow: a backup or legacy JSON file, after the confirmation.
    static void importBackup(QWidget* context);
    // The saved tags editor, the integrity report and the attachment cleanup.
    static void manageTags(QWidget* context);
    static void checkIntegrity(QWidget* context);
    static void cleanAttachments(QWidget* context);
    // The audit history page over the log as it stands now; `onClosed` runs
    // once the page is closed, or at once when no page could be shown.
    static void showAudit(QWidget* context, std::function<void()> onClosed = {});
    // The labels of an audit row's action and entity codes.
    static QString auditAction(const AppLocalizations& texts, const QString& code);
    static QString auditEntity(const AppLocalizations& texts, const QString& code);

    // Builds the list again from the observed values now instead of on the
    // next turn of the event loop.
    void rebuildNow() { rebuilds_.now(); }

private:
    struct ItemList;

    void build();
    // The list's sections, top to bottom.
    void addAppearance(ItemList& rows);
    void addData(ItemList& rows);
    void addHomeScreen(ItemList& rows);
    void addSecurity(ItemList& rows);
    void addBackup(ItemList& rows);
    void addMaintenance(ItemList& rows);
    void chooseCurrency(const QString& code);
    // Says the currency was not changed and shows the stored one again.
    void refuseCurrency();
    void pushPage(QWidget* page, const QString& title, const QString& objectName);

    AppServices services_;
    AppProviders* providers_ = nullptr;
    std::unique_ptr<AppProviders> ownProviders_;
    QVBoxLayout* column_ = nullptr;
    RebuiltSection items_{RebuiltSection::Old::deletedLater};
    PageRebuilds rebuilds_{this, [this] { build(); }, PageRebuilds::Also::languageAndDirection};
};

}  // namespace fenmor
