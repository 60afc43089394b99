#pragma once
// The page behind the main frame's bell: the inbox in two sections (recent
// alerts, upcoming reminders), "Mark all as read" and the way to the
// notification settings. Tapping a card marks it read and closes the page
// with the card's payload, which the frame routes. The page keeps no state of
// its own: it rebuilds whenever the inbox changes.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/clock.h"
#include "frame_services/notifications/notification_inbox.h"

class QToolButton;
class QVBoxLayout;

namespace fenmor {

class AppLocalizations;
class DiagnosticEventLog;
class NotificationService;

class NotificationCenterScreen : public QWidget {
    Q_OBJECT
public:
    explicit NotificationCenterScreen(NotificationService* service, QWidget* parent = nullptr);

    static QString pageTitle(const AppLocalizations& texts);
    // Pushes the page above the frame that holds `from`; `onClosed` receives
    // the payload of the tapped card, or none when the page was left.
    static void open(QWidget* from, NotificationService* service, DiagnosticEventLog* eventLog,
                     std::function<void(std::optional<QString>)> onClosed);

    NotificationService* service() const { return service_; }
    // Where a failed read mark is recorded.
    void setEventLog(DiagnosticEventLog* eventLog) { eventLog_ = eventLog; }
    // "Now" for the sections; the system clock unless a test hands in its own.
    void setClock(const Clock& clock);

    // The bar's buttons: "Mark all as read" (with a service) and "Settings".
    // The page bar takes them over when the page is pushed.
    QList<QWidget*> barActions() const;

    // Marks the item read (a failure is only logged: the mark is cosmetic)
    // and closes the page with its payload.
    void openItem(const InboxNotification& item);
    void markAllRead();
    void rebuild();

signals:
    // The user tapped a card: the page should close with this payload.
    void payloadChosen(const QString& payload);

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* card(const InboxNotification& item, QWidget* parent);
    void retranslate();

    NotificationService* service_;
    DiagnosticEventLog* eventLog_ = nullptr;
    const Clock* clock_;
    QVBoxLayout* column_ = nullptr;
    QPointer<QWidget> body_;
    QPointer<QToolButton> markAll_;
    QPointer<QToolButton> settings_;
};

}  // namespace fenmor
