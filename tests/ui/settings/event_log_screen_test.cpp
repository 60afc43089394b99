// The event log page over a real log file: the empty and unavailable pages,
// the filters, the 500-row cap, the subtitle lines, the export through the
// save dialog (bytes, cancel, failure) and clear after its confirmation.

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include "core/json.h"
#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "support/fake_file_picker.h"
#include "support/file_size_limit.h"
#include "ui/home_fixture.h"
#include "ui/settings/event_log_screen.h"
#include "ui/widgets/attachment_actions.h"

namespace fenmor::testing {
namespace {

// Runs the event log page against a real DiagnosticEventLog in a temporary folder, with only the
// desktop side replaced: this class hands the page a FakeFilePicker, so a test decides what the
// save dialog answers. A test records events first, then opens the page, acts on it and compares
// its labels with the log's entries or the written file. Two clocks are in play: the log's own
// stamps the events, and the fixture's gives the page the time used in the export's file name.
class PickerDesktop final : public DesktopServices {
public:
    bool openUrl(const QUrl&) override { return true; }
    void copyToClipboard(const QString&) override {}
    FilePicker& filePicker() override { return picker; }
    // Public so that tests can set the next answer and read the requests the page made.
    FakeFilePicker picker;
};

class EventLogScreenTest : public HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        log_ = DiagnosticEventLog::open(logFolder_.path(), logClock_);
        // The fixture's services get only a plain pointer; log_ keeps ownership. It has to be set
        // before showPage, which hands services() to the page.
        eventLog = log_.get();
        DesktopServices::setOverride(&desktop_);
    }
    void TearDown() override {
        // The override points at a member of this fixture, so it must be gone before the fixture
        // is destroyed, or later tests would reach a dead object.
        DesktopServices::setOverride(nullptr);
        HomeTest::TearDown();
    }

    EventLogScreen& showPage() {
        QWidget* root = open(900, 900);
        page_ = new EventLogScreen(services(), root);
        page_->setClock(clock);
        root->layout()->addWidget(page_);
        settle();
        return *page_;
    }
    // Records `code` one second after the previous event.
    void record(DiagnosticEventCode code, const std::optional<QString>& device = std::nullopt) {
        // Advancing first puts the first event at 12:00:01 and gives each event a time of its own,
        // so newest first has one possible order.
        logClock_.advanceMillis(1000);
        log_->record(code, std::nullopt, device);
    }
    // The titles come in the order the labels were made, which the tests take as top to bottom.
    QStringList titles() const {
        QStringList out;
        for (QLabel* label : page_->findChildren<QLabel*>("event-title")) out.append(label->text());
        return out;
    }
    QStringList subtitles() const {
        QStringList out;
        for (QLabel* label : page_->findChildren<QLabel*>("event-subtitle")) out.append(label->text());
        return out;
    }
    // A missing label and an empty one both read as no message.
    QString message() const {
        auto* label = page_->findChild<QLabel*>("event-log-message");
        return label ? label->text() : QString();
    }
    // Tests that the label exists, not that it is visible; the page has it only while the list is
    // empty.
    bool showsEmpty() const { return page_->findChild<QLabel*>("event-log-empty") != nullptr; }
    void choose(EventFilter filter) {
        auto* box = page_->findChild<QComboBox*>("event-log-filter");
        ASSERT_NE(box, nullptr);
        const int index = int(eventFilters().indexOf(filter));
        // Setting the index from code does not emit activated, which Qt keeps for a choice by the
        // user, so the signal is sent by hand on the next line.
        box->setCurrentIndex(index);
        emit box->activated(index);
        settle();
    }

    TempFolder logFolder_;
    FixedClock logClock_{utc("2026-03-01T12:00:00.000Z")};
    // Declared after its folder and clock: members are destroyed in reverse order, so the log
    // closes while both still exist.
    std::unique_ptr<DiagnosticEventLog> log_;
    PickerDesktop desktop_;
    EventLogScreen* page_ = nullptr;
};

// No log (it could not be opened), or one whose file could not be made a
// log on its own thread (a full disk on the first run): both are absent.
TEST_F(EventLogScreenTest, WithoutALogThePageOnlySaysSo) {
    for (const bool opened : {false, true}) {
        SCOPED_TRACE(opened);
        // Lets go of the log that SetUp opened. In the first round nothing replaces it and the
        // page gets a null log.
        log_.reset();
        TempFolder folder;
        if (opened) {
            // The limit lasts only for this block. The flush is inside it so that the log's thread
            // does its first writing while no file may grow; the page then gets a log object that
            // has no usable file.
            const FileSizeLimit full(0);
            log_ = DiagnosticEventLog::open(folder.path(), logClock_);
            log_->flush();
        }
        eventLog = log_.get();
        showPage();
        ASSERT_NE(page_->findChild<QLabel*>("event-log-unavailable"), nullptr);
        EXPECT_EQ(page_->findChild<QLabel*>("event-log-unavailable")->text(), "The local event log is unavailable.");
        EXPECT_EQ(page_->findChild<QComboBox*>("event-log-filter"), nullptr);
        EXPECT_EQ(page_->findChild<QPushButton*>("event-log-export"), nullptr);
        // Closes the log before its folder goes out of scope at the end of the round.
        log_.reset();
    }
}

TEST_F(EventLogScreenTest, AnEmptyLogShowsTheFilterTheButtonsAndTheEmptyLine) {
    showPage();
    auto* box = page_->findChild<QComboBox*>("event-log-filter");
    ASSERT_NE(box, nullptr);
    // One entry for each filter, the same eight that eventFilters() lists.
    EXPECT_EQ(box->count(), 8);
    EXPECT_EQ(box->currentText(), "All");
    EXPECT_EQ(page_->findChild<QPushButton*>("event-log-export")->text(), "Export logs");
    EXPECT_EQ(page_->findChild<QPushButton*>("event-log-clear")->text(), "Clear logs");
    EXPECT_TRUE(showsEmpty());
    EXPECT_EQ(page_->findChild<QLabel*>("event-log-empty")->text(), "No diagnostic events");
}

TEST_F(EventLogScreenTest, FiltersListTheirEventsNewestFirstWithTheirSubtitles) {
    record(DiagnosticEventCode::appStarted);
    record(DiagnosticEventCode::syncFailed, QStringLiteral("phone-7"));
    record(DiagnosticEventCode::backupCreated);
    record(DiagnosticEventCode::notificationFailed);
    showPage();
    EXPECT_EQ(titles(), (QStringList{"Notification failed", "Backup created", "Sync failed", "App started"}));
    // 12:00:02 UTC is 14:00:02 in Cairo.
    EXPECT_EQ(subtitles().at(2), "\u20662026-03-01 14:00:02.000\u2069 • Errors\nDevice name: phone-7");
    EXPECT_EQ(subtitles().at(3), "\u20662026-03-01 14:00:01.000\u2069 • Info");
    struct Case {
        EventFilter filter;
        QStringList titles;
    };
    // Each event counts under its level and under its category: "Sync failed" is listed by both
    // errors and sync. The two filters without events check that the empty line comes back.
    const Case cases[] = {
        {EventFilter::errors, {"Notification failed", "Sync failed"}},
        {EventFilter::info, {"Backup created", "App started"}},
        {EventFilter::sync, {"Sync failed"}},
        {EventFilter::backup, {"Backup created"}},
        {EventFilter::notifications, {"Notification failed"}},
        {EventFilter::warnings, {}},
        {EventFilter::database, {}},
    };
    for (const Case& c : cases) {
        choose(c.filter);
        EXPECT_EQ(page_->filter(), c.filter);
        EXPECT_EQ(titles(), c.titles) << eventFilterLabel(AppLocalizations::active(), c.filter).toStdString();
        EXPECT_EQ(showsEmpty(), c.titles.isEmpty());
    }
}

TEST_F(EventLogScreenTest, OnlyTheNewest500OfTheFilterAreListed) {
    // With the sync event below the log holds 521 events, 21 more than the page lists.
    for (int i = 0; i < 520; ++i) record(DiagnosticEventCode::recurringProcessed);
    record(DiagnosticEventCode::syncCompleted);
    showPage();
    EXPECT_EQ(titles().size(), 500);
    EXPECT_EQ(titles().first(), "Sync completed");
    choose(EventFilter::info);
    // The cap also holds under a filter, since more than 500 of the events are of the info level.
    EXPECT_EQ(titles().size(), 500);
    choose(EventFilter::sync);
    EXPECT_EQ(titles(), QStringList{"Sync completed"});
}

TEST_F(EventLogScreenTest, ExportSavesEveryStoredEventWhateverTheFilterAndReportsEachOutcome) {
    record(DiagnosticEventCode::appStarted);
    record(DiagnosticEventCode::syncFailed, QStringLiteral("phone-7"));
    record(DiagnosticEventCode::backupCreated);
    showPage();
    // Only one of the three events passes this filter, so an export that followed it would hold
    // one entry and not three.
    choose(EventFilter::sync);

    // Cancelled: no message, nothing written.
    page_->findChild<QPushButton*>("event-log-export")->click();
    // No answer has been set yet, and the fake picker treats that as a cancel.
    settle();
    ASSERT_EQ(desktop_.picker.requests().size(), 1);
    // The number in the name is the page's clock in milliseconds, not the time of an event.
    EXPECT_EQ(desktop_.picker.requests().at(0).suggestedName,
              QStringLiteral("Fenmor-events-%1.json").arg(clock.now().millis()));
    EXPECT_EQ(message(), QString());

    const QString target = folder.path() + QStringLiteral("/events.json");
    desktop_.picker.answerSave(target);
    page_->exportLogs();
    // Waits for the message because the outcome need not be there when exportLogs returns.
    ASSERT_TRUE(waitUntil([this] { return !message().isEmpty(); }));
    EXPECT_EQ(message(), "Diagnostic events exported.");
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The file must match the log's own export byte for byte; the parse after it checks that this
    // is valid JSON with all three events.
    EXPECT_EQ(bytes, log_->exportSanitizedJson().toUtf8());
    EXPECT_EQ(Json::parse(bytes.toStdString()).size(), 3u);
    // The filter stays, and so does the message when it changes.
    choose(EventFilter::all);
    EXPECT_EQ(message(), "Diagnostic events exported.");

    // A later cancel keeps the earlier message.
    desktop_.picker.answerSave(std::nullopt);
    page_->exportLogs();
    settle();
    EXPECT_EQ(message(), "Diagnostic events exported.");

    // A place that cannot be written.
    desktop_.picker.answerSave(folder.path() + QStringLiteral("/missing/folder/events.json"));
    page_->exportLogs();
    // The earlier message is still showing, so waiting for any message would end at once; this
    // waits for it to change.
    ASSERT_TRUE(waitUntil([this] { return message() != "Diagnostic events exported."; }));
    EXPECT_EQ(message(), "The operation could not finish. Try again and check both devices.");
    // A failed export takes nothing out of the log.
    EXPECT_EQ(log_->entries().size(), 3);
}

TEST_F(EventLogScreenTest, ClearAsksFirstAndOnlyAConfirmedClearEmptiesTheLog) {
    record(DiagnosticEventCode::appStarted);
    record(DiagnosticEventCode::backupCreated);
    showPage();
    // This round goes through the button and the second calls clearLogs directly; both lead to the
    // same dialog.
    page_->findChild<QPushButton*>("event-log-clear")->click();
    settle();
    ASSERT_EQ(topRouteKey(), "event-log-clear-dialog");
    QStringList shown = labelTexts(topRoute());
    EXPECT_TRUE(shown.contains("Clear local diagnostic events? Financial history and audit records stay intact."));
    window_->findChild<QAbstractButton*>("dialog-cancel")->click();
    settle();
    // Cancelling leaves the log, the list and the message as they were.
    EXPECT_EQ(log_->entries().size(), 2);
    EXPECT_EQ(titles().size(), 2);
    EXPECT_EQ(message(), QString());

    page_->clearLogs();
    settle();
    window_->findChild<QAbstractButton*>("dialog-action")->click();
    settle();
    // Checks the log itself as well as the page, since an empty list alone would not prove that
    // the events are gone.
    EXPECT_TRUE(log_->entries().isEmpty());
    EXPECT_EQ(message(), "Diagnostic events cleared.");
    EXPECT_TRUE(showsEmpty());
    EXPECT_TRUE(titles().isEmpty());
}

}  // namespace
}  // namespace fenmor::testing
