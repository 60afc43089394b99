#pragma once
// Where a tapped recurring or budget alert leads.
//
// RecurringNotificationScreen shows the occurrence the alert announced: the
// template, the due day, whether it is still pending, and "Post now" (after a
// confirmation) while it can be posted. It loads once when it opens and again
// after every post attempt.
//
// BudgetNotificationScreen shows one budget's limit, spending, what remains
// and its period, and follows every ledger change.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "core/utc_time.h"
#include "ui/app_services.h"
#include "ui/kit/queued_call.h"
#include "ui/notifications/notification_pages_model.h"

class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace fenmor {

class AppLocalizations;
class AppProviders;

class RecurringNotificationScreen : public QWidget {
    Q_OBJECT
public:
    RecurringNotificationScreen(const AppServices& services, const QString& templateId, UtcTime dueAt,
                                QWidget* parent = nullptr);
    ~RecurringNotificationScreen() override;

    static QString pageTitle(const AppLocalizations& texts);

    const QString& templateId() const { return templateId_; }
    UtcTime dueAt() const { return dueAt_; }
    // None while loading (and after a failed load).
    const std::optional<RecurringLanding>& current() const { return current_; }
    bool isBusy() const { return busy_; }
    const std::optional<QString>& errorText() const { return errorText_; }

    // Loads the template and the occurrence's record again and rebuilds.
    void reload();
    // Asks, then posts the occurrence.
    void post();

protected:
    void changeEvent(QEvent* event) override;

private:
    void postConfirmed();
    void rebuild();

    AppServices services_;
    QString templateId_;
    UtcTime dueAt_;
    std::unique_ptr<AppProviders> ownProviders_;
    AppProviders* providers_ = nullptr;
    std::optional<RecurringLanding> current_;
    bool busy_ = false;
    std::optional<QString> errorText_;
    QVBoxLayout* column_ = nullptr;
    QPointer<QWidget> body_;
};

class BudgetNotificationScreen : public QWidget {
    Q_OBJECT
public:
    BudgetNotificationScreen(const AppServices& services, const QString& budgetId, QWidget* parent = nullptr);
    ~BudgetNotificationScreen() override;

    static QString pageTitle(const AppLocalizations& texts);
    const QString& budgetId() const { return budgetId_; }

    void rebuild();

protected:
    void changeEvent(QEvent* event) override;

private:
    AppServices services_;
    QString budgetId_;
    std::unique_ptr<AppProviders> ownProviders_;
    AppProviders* providers_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QPointer<QWidget> body_;
    ui::QueuedCall rebuilds_{this, [this] { rebuild(); }};
};

}  // namespace fenmor
