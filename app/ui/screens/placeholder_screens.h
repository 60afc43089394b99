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
// The home, transactions, wallets, people, reports, planning, settings, sync center and conflict pages are
// real pages of their own; the frame reaches every page through this header.
#include "ui/screens/dashboard_screen.h"
#include "ui/screens/owners_screen.h"
#include "ui/screens/transactions_screen.h"
#include "ui/screens/planning_screen.h"
#include "ui/screens/reports_screen.h"
#include "ui/screens/settings_screen.h"
#include "ui/screens/sync/conflict_screen.h"
#include "ui/screens/sync/sync_screen.h"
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

// The home-card and report-chart layout editor, pushed from the home page.
class DisplaySettingsScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit DisplaySettingsScreen(const AppServices& services, QWidget* parent = nullptr);
    static QString pageTitle(const AppLocalizations& texts);
};

// The notification centre; without a service it says there are none. When it
// lists items, tapping one closes the page with that item's payload.
class NotificationCenterScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit NotificationCenterScreen(NotificationService* service, QWidget* parent = nullptr);
    static QString pageTitle(const AppLocalizations& texts);
    NotificationService* service() const { return service_; }

private:
    NotificationService* service_;
};

// The landing page of a tapped recurring reminder: one template's occurrence
// due at `dueAt`.
class RecurringNotificationScreen : public PlaceholderPage {
    Q_OBJECT
public:
    RecurringNotificationScreen(const AppServices& services, const QString& templateId, UtcTime dueAt,
                                QWidget* parent = nullptr);
    static QString pageTitle(const AppLocalizations& texts);
    const QString& templateId() const { return templateId_; }
    UtcTime dueAt() const { return dueAt_; }

private:
    QString templateId_;
    UtcTime dueAt_;
};

// The landing page of a tapped budget notification.
class BudgetNotificationScreen : public PlaceholderPage {
    Q_OBJECT
public:
    BudgetNotificationScreen(const AppServices& services, const QString& budgetId, QWidget* parent = nullptr);
    static QString pageTitle(const AppLocalizations& texts);
    const QString& budgetId() const { return budgetId_; }

private:
    QString budgetId_;
};

}  // namespace fenmor
