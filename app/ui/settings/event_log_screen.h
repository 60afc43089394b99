#pragma once
// The event log page: the local diagnostic events, newest first, filtered by
// level or category, with export to a JSON file through the save dialog and
// clear after a confirmation. The list is read from the log at every build
// and does not refresh by itself. The rules live in event_log_model.h.

#include <QPointer>
#include <QWidget>
#include <optional>

#include "core/clock.h"
#include "ui/app_services.h"
#include "ui/settings/event_log_model.h"
#include "ui/widgets/page_components.h"
#include "ui/widgets/page_rebuilds.h"

class QVBoxLayout;

namespace fenmor {

class AppLocalizations;
class DiagnosticEventLog;

class EventLogScreen : public QWidget {
    Q_OBJECT
public:
    explicit EventLogScreen(const AppServices& services, QWidget* parent = nullptr);
    ~EventLogScreen() override;

    static QString pageTitle(const AppLocalizations& texts);
    // Pushes the page over the window `from` lies in.
    static void open(QWidget* from, const AppServices& services);

    // The clock the export's file name is read from; the system clock unless
    // a test hands in its own.
    void setClock(const Clock& clock) { clock_ = &clock; }

    EventFilter filter() const { return filter_; }
    void setFilter(EventFilter filter);
    const std::optional<QString>& message() const { return message_; }

    void exportLogs();
    void clearLogs();

    void rebuildNow() { rebuilds_.now(); }

private:
    void build();
    void setMessage(const QString& message);

    DiagnosticEventLog* log_;
    const Clock* clock_;
    EventFilter filter_ = EventFilter::all;
    std::optional<QString> message_;
    QVBoxLayout* column_ = nullptr;
    RebuiltSection items_{RebuiltSection::Old::deletedLater};
    PageRebuilds rebuilds_{this, [this] { build(); }};
};

}  // namespace fenmor
