/*
 * Shows the diagnostic log as a page of cards, with a filter, an export and a clear button. What
 * the page itself remembers is the chosen filter and an optional message; setFilter and setMessage
 * store theirs and rebuild at once, and build() then reads the log anew and makes every widget
 * again. Export and clear finish after the click that began them, so their callbacks check that
 * the page is still shown before they report through setMessage.
 */
#include "ui/settings/event_log_screen.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/errors/data_exceptions.h"
#include "frame_services/diagnostics/crash_reporter.h"
#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "l10n/app_localizations.h"
#include "ui/file_dialogs/file_picker.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/still_shown.h"
#include "ui/widgets/attachment_actions.h"
#include "ui/widgets/finance_style.h"
#include "ui/widgets/page_components.h"

namespace fenmor {

namespace {

// Looked up at each use and not held, so that a callback that runs late words its message in the
// texts active by then.
const AppLocalizations& texts() { return AppLocalizations::active(); }

// One event: the level's icon, the label over the time, level and device.
class EventCard : public QFrame {
public:
    // Everything needed is copied into labels here and no reference to the event is kept, so the
    // card may outlive the list it was made from.
    EventCard(const DiagnosticEvent& event, QWidget* parent) : QFrame(parent) {
        const AppLocalizations& t = texts();
        setObjectName(QStringLiteral("event-card"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(16);
        const ui::KitTheme& theme = ui::KitTheme::current();
        // Info is the starting value and covers every level but the two tested below. The warning
        // colour is fixed, while the other two come from the theme current now, so a card has to
        // be made again to follow a theme change.
        QString icon = QStringLiteral("info");
        QColor colour = theme.primary;
        if (event.level == EventSeverity::warning) {
            icon = QStringLiteral("warning");
            colour = QColor(0xB0, 0x77, 0x44);
        } else if (event.level == EventSeverity::error) {
            icon = QStringLiteral("error");
            colour = theme.error;
        }
        auto* badge = new QLabel(this);
        badge->setObjectName(QStringLiteral("event-level-icon"));
        // The pixmap cannot tell which icon it was drawn from; the property keeps the name
        // readable on the widget.
        badge->setProperty("icon", icon);
        badge->setPixmap(ui::IconFont::pixmap(icon, 24, colour, devicePixelRatioF()));
        badge->setFixedSize(24, 24);
        row->addWidget(badge, 0, Qt::AlignTop);
        auto* words = new QVBoxLayout;
        words->setSpacing(2);
        auto* title = new QLabel(eventLabel(t, event.code), this);
        title->setObjectName(QStringLiteral("event-title"));
        setPixelFont(title, 15, true);
        title->setWordWrap(true);
        words->addWidget(title);
        auto* subtitle = new QLabel(eventSubtitle(t, event), this);
        subtitle->setObjectName(QStringLiteral("event-subtitle"));
        QPalette palette = subtitle->palette();
        palette.setColor(QPalette::WindowText, theme.onSurfaceVariant);
        subtitle->setPalette(palette);
        words->addWidget(subtitle);
        // The stretch gives the words all the width the badge leaves, which is the width the title
        // wraps to.
        row->addLayout(words, 1);
    }

protected:
    // Replaces the frame's own painting; the labels are child widgets and paint themselves on top.
    void paintEvent(QPaintEvent*) override { paintCard(this, false, false); }
};

}  // namespace

// The column has to exist before the first rebuild, since build() puts its section into it. The
// log may be null here; build() and both button actions test for that.
EventLogScreen::EventLogScreen(const AppServices& services, QWidget* parent)
    : QWidget(parent), log_(services.eventLog), clock_(&SystemClock::instance()) {
    setObjectName(QStringLiteral("event-log-screen"));
    column_ = scrollingPageColumn(this, QStringLiteral("event-log-scroll"), 16);
    rebuilds_.now();
}

EventLogScreen::~EventLogScreen() = default;

QString EventLogScreen::pageTitle(const AppLocalizations& t) { return t.eventLogTitle(); }

void EventLogScreen::open(QWidget* from, const AppServices& services) {
    ui::OverlayHost* host = ui::OverlayHost::of(from);
    // Without an overlay host there is no navigator to push onto, so the call does nothing.
    if (!host) return;
    auto* page = new EventLogScreen(services, host->hostWidget());
    host->navigator().pushPage<bool>(page, {.title = pageTitle(texts()),
                                            .backTooltip = texts().pageBackTooltip(),
                                            .objectName = QStringLiteral("event-log-page")});
}

// Rebuilds even when the filter is unchanged, which reads the log again. The message is left as it
// was.
void EventLogScreen::setFilter(EventFilter filter) {
    filter_ = filter;
    rebuilds_.now();
}

void EventLogScreen::setMessage(const QString& message) {
    message_ = message;
    rebuilds_.now();
}

// May run inside the activated signal of the very drop-down it replaces, by way of setFilter, so
// the old section has to outlive that signal.
void EventLogScreen::build() {
    const AppLocalizations& t = texts();
    QVBoxLayout* list = items_.renew(column_, QStringLiteral("event-log-items"));
    QWidget* items = list->parentWidget();
    list->setContentsMargins(0, 0, 0, 24);
    list->setSpacing(12);

    // With no log to read, the page is this notice alone, held in the middle by a stretch on
    // either side. The early return leaves out the filter, the buttons and any message.
    if (!log_ || !log_->isAvailable()) {
        auto* none = new QLabel(t.eventLogUnavailable(), items);
        none->setObjectName(QStringLiteral("event-log-unavailable"));
        none->setAlignment(Qt::AlignCenter);
        none->setWordWrap(true);
        list->addStretch(1);
        list->addWidget(none);
        list->addStretch(1);
        column_->setStretchFactor(items, 1);
        return;
    }

    auto* filterLabel = new QLabel(t.eventLogFilter(), items);
    list->addWidget(filterLabel);
    auto* box = new QComboBox(items);
    box->setObjectName(QStringLiteral("event-log-filter"));
    filterLabel->setBuddy(box);
    {
        // Adding the first item to an empty box moves its index from -1 to 0, which would be
        // signalled as a change although the user chose nothing.
        const QSignalBlocker block(box);
        for (EventFilter filter : eventFilters()) box->addItem(eventFilterLabel(t, filter));
        // Positions match because the items were added in the order of eventFilters(): sync, for
        // one, is index 4.
        box->setCurrentIndex(int(eventFilters().indexOf(filter_)));
    }
    // activated comes only from the user's choice, and also when the same entry is picked again,
    // so picking it again refreshes the list. The range is tested because indexing a QList outside
    // its size is undefined.
    connect(box, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < eventFilters().size()) setFilter(eventFilters()[index]);
    });
    list->addWidget(box);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* exportButton = new QPushButton(ui::IconFont::icon(QStringLiteral("download")), t.eventLogExport(), items);
    exportButton->setObjectName(QStringLiteral("event-log-export"));
    exportButton->setProperty("fenmorButton", QStringLiteral("outlined"));
    connect(exportButton, &QPushButton::clicked, this, &EventLogScreen::exportLogs);
    auto* clearButton = new QPushButton(ui::IconFont::icon(QStringLiteral("delete")), t.eventLogClear(), items);
    clearButton->setObjectName(QStringLiteral("event-log-clear"));
    clearButton->setProperty("fenmorButton", QStringLiteral("outlined"));
    connect(clearButton, &QPushButton::clicked, this, &EventLogScreen::clearLogs);
    // At their own widths: a stretched button with an icon spreads its
    // icon and text apart in right-to-left.
    buttons->addWidget(exportButton);
    buttons->addWidget(clearButton);
    buttons->addStretch(1);
    list->addLayout(buttons);

    if (message_) {
        auto* message = new QLabel(*message_, items);
        message->setObjectName(QStringLiteral("event-log-message"));
        message->setWordWrap(true);
        list->addWidget(message);
    }

    // The log does the filtering: for the backup filter it is given category backup and an empty
    // level, for all it is given two empty values.
    const EventQuery query = eventQuery(filter_);
    const QList<DiagnosticEvent> events = log_->entries(query.category, query.level);
    if (events.isEmpty()) {
        auto* empty = new QLabel(t.eventLogEmpty(), items);
        empty->setObjectName(QStringLiteral("event-log-empty"));
        empty->setAlignment(Qt::AlignCenter);
        list->addWidget(empty);
    }
    for (const DiagnosticEvent& event : events) list->addWidget(new EventCard(event, items));
    // Takes up the height left over, so that a few cards stay at the top instead of spreading out.
    list->addStretch(1);
    column_->setStretchFactor(items, 1);
}

// The chosen filter plays no part, as the export call is given none. The result comes through the
// future's handlers, each run with this page as context and so not called once the page is
// destroyed.
void EventLogScreen::exportLogs() {
    if (!log_) return;
    const ui::StillShown shown(this);
    try {
        const QString name = DiagnosticEventLog::exportFileName(clock_->now());
        const QByteArray bytes = log_->exportSanitizedJson().toUtf8();
        DesktopServices::current()
            .filePicker()
            .saveFile(bytes, name)
            .then(this,
                  [this, shown](const std::optional<QUrl>& where) {
                      // An empty result means no file was written to report, so the page stays as
                      // it is.
                      if (where && shown) setMessage(texts().eventLogExported());
                  })
            .onFailed(this,
                      [this, shown](const LedgerFileRefusedException&) {
                          if (shown) setMessage(texts().saveTargetLedgerFile());
                      })
            .onFailed(this, [this, shown] {
                if (shown) setMessage(texts().eventLogExportFailed());
            });
    } catch (...) {
        // Catches what is thrown before the future exists, such as a failure while the JSON is
        // made. This still runs within the click, so it needs no check that the page is shown.
        setMessage(texts().eventLogExportFailed());
    }
}

// Only asks the question; the log is emptied in the callback, after a yes.
void EventLogScreen::clearLogs() {
    if (!log_) return;
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host) return;
    const AppLocalizations& t = texts();
    const ui::StillShown shown(this);
    ui::showConfirmDialog(host->navigator(),
                          {.dialog = {.title = t.eventLogClear(),
                                      .cancelLabel = t.eventLogCancel(),
                                      .actionLabel = t.eventLogClear(),
                                      .objectName = QStringLiteral("event-log-clear-dialog")},
                           .message = t.eventLogClearQuestion()},
                          [this, shown](bool confirmed) {
                              // Tested before the log is touched, so a yes that arrives when the
                              // page is no longer shown clears nothing.
                              if (!confirmed || !shown) return;
                              try {
                                  log_->clear();
                              } catch (...) {
                                  // Not the page's to report: it goes where
                                  // every unhandled failure goes.
                                  captureUnhandled(DiagnosticEventCode::uncaughtAsyncError);
                                  // Leaves before the message below, which would otherwise claim
                                  // that the log was cleared.
                                  return;
                              }
                              // Also rebuilds the page, so the cards of the cleared events go as
                              // the message appears.
                              setMessage(texts().eventLogCleared());
                          });
}

}  // namespace fenmor
