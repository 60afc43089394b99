#pragma once
// The pages the main frame shows or opens whose own content arrives in later
// steps. Each is a titled page saying what it will hold, with the constructor
// the frame calls and the keyed controls the guided tour and the frame rely
// on, so the frame, its routing and the tour work against them unchanged when
// the real pages replace them.

#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <functional>

#include "core/utc_time.h"
#include "l10n/app_localizations.h"
#include "models/enums.h"
#include "models/balance_records.h"
#include "models/loan_records.h"
#include "ui/app_services.h"
// The home, transactions, wallets, people, reports, planning, settings, layout and
// notification pages are real pages of their own; the frame reaches every page through this header.
#include "ui/screens/dashboard_screen.h"
#include "ui/screens/display_settings_screen.h"
#include "ui/screens/notification_center_screen.h"
#include "ui/screens/notification_landing_screens.h"
#include "ui/screens/notification_settings_screen.h"
#include "ui/screens/owners_screen.h"
#include "ui/screens/transactions_screen.h"
#include "ui/screens/planning_screen.h"
#include "ui/screens/reports_screen.h"
#include "ui/screens/settings_screen.h"
#include "ui/screens/wallets_screen.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace fenmor {

// A page made of a heading and a line on what it will show, inside the page
// frame; the texts follow the language when it changes.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    using Text = QString (AppLocalizations::*)() const;

    PlaceholderPage(const QString& objectName, Text title, Text body, QWidget* parent = nullptr);

protected:
    // Where subclasses add their keyed controls, after the body line.
    QVBoxLayout* column() const { return column_; }
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    Text title_;
    Text body_;
    QLabel* titleLabel_;
    QLabel* bodyLabel_;
    QVBoxLayout* column_;
};

// The sync center.
class SyncScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit SyncScreen(const AppServices& services, QWidget* parent = nullptr);
    static QString pageTitle(const AppLocalizations& texts);
};

// The review of sync conflicts.
class ConflictScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit ConflictScreen(SyncController* controller, QWidget* parent = nullptr);
    static QString pageTitle(const AppLocalizations& texts);
    SyncController* controller() const { return controller_; }

private:
    SyncController* controller_;
};

}  // namespace fenmor
