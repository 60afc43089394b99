/*
 * Compares what the sync status button, its sheet and the diagnostics page show with the English
 * texts in `en`. A test first writes its state, through the engine or as plain SQL on the device's
 * database, then calls makeController, then opens the page, so that the first figures shown
 * already reflect that state. Changes made behind an existing controller need a refresh to appear.
 * Figure lines are looked up by their position, so adding or moving a line on a page means
 * changing the indexes here.
 */
#include <QTextLayout>
#include <QToolButton>

#include "core/display_settings_scope.h"
#include "core/display_text.h"
#include "support/english_texts.h"
#include "support/shown_text.h"
#include "ui/kit/icon_font.h"
#include "ui/sync/sync_diagnostics_screen.h"
#include "ui/sync/sync_home_button.h"
#include "ui/sync/sync_page_parts.h"
#include "ui/sync/sync_pages_fixture.h"

namespace fenmor::testing {
namespace {


// Writes sync rows straight to the tables, which gives a test exact control over counts, times and
// cursors. The helpers are public because the case tables below call them through a SyncStatusTest
// reference from inside a derived test class, where protected access would not compile.
class SyncStatusTest : public SyncPagesTest {
public:
    // Ids start again at c0 on each call, so it is called once for a new device. The rows name the
    // same setting, so a count of 3 means three conflict rows and not three different entities. A
    // count of 0 writes nothing.
    void addConflicts(int count) {
        for (int i = 0; i < count; ++i) {
            sql::exec(device->db(),
                      "INSERT INTO sync_conflicts (id, peer_device_id, entity_type, entity_id, incoming_change_json, "
                      "detected_at) VALUES (?, 'peer', 'settings', 'currency', '{}', '2024-03-15T09:00:00.000Z')",
                      QStringLiteral("c%1").arg(i));
        }
    }
    // A trusted peer last seen `secondsAgo` before now, with a completed sync on record and
    // its cursor at the journal's end unless `pending`.
    void peer(const char* id, const char* name, int secondsAgo, bool pending = false) {
        // trust() has to come first, since the UPDATE below changes an existing row and would
        // quietly match none. The cursor is taken at the time of the call: an entry saved after
        // peer() counts as waiting for this device.
        trust(QString::fromLatin1(id), QString::fromLatin1(name), "2024-03-01T00:00:00.000Z");
        sql::exec(device->db(),
                  "UPDATE sync_peers SET last_seen_at = ?, last_sync_at = '2024-03-15T09:59:00.000Z', "
                  "outgoing_cursor = ? WHERE device_id = ?",
                  device->clock.now().addSeconds(-secondsAgo).toIsoTextMillis(),
                  pending ? qint64(0) : device->engine->latestSequence(), id);
    }
    SyncHomeButton* openButton() {
        open();
        return place(new SyncHomeButton(services()));
    }
    // The sheet's figure lines as shown, one a line.
    QList<QLabel*> statusLineLabels() const {
        // isVisibleTo asks whether a label would show with its window, so labels the sheet has
        // hidden are left out. The order is that of the widget tree, and the tests index into it.
        QList<QLabel*> shownLines;
        for (QLabel* label : window_->findChildren<QLabel*>(QStringLiteral("sync-status-line"))) {
            if (label->isVisibleTo(window_.get())) shownLines << label;
        }
        return shownLines;
    }
    QStringList statusLines() const {
        QStringList texts;
        for (const QLabel* label : statusLineLabels()) texts << label->text();
        return texts;
    }
};

// The rows fix which state wins when several hold: off beats conflicts, and conflicts beat having
// no device. They also bracket the reachability limit: with the clock at 10:00:00, a device last
// seen at 09:59:31 reads synced and one seen at 09:59:29 offline. A reachable device with its
// cursor at 0 gives the issue state.
TEST_F(SyncStatusTest, TheButtonShowsTheHealthIconTooltipAndConflictBadge) {
    const struct {
        const char* name;
        bool enabled;
        int conflicts;
        // Left empty by the rows that need no device. The loop tests it first, because calling an
        // empty std::function throws.
        std::function<void(SyncStatusTest&)> setup;
        SyncHealth health;
    } cases[] = {
        {"off with conflicts", false, 2, {}, SyncHealth::disabled},
        {"on without devices", true, 0, {}, SyncHealth::offline},
        {"on with conflicts", true, 3, {}, SyncHealth::conflicts},
        {"seen 29 s ago, nothing waiting", true, 0, [](SyncStatusTest& t) { t.peer("aaaa", "Pixel", 29); },
         SyncHealth::synced},
        {"seen 31 s ago", true, 0, [](SyncStatusTest& t) { t.peer("aaaa", "Pixel", 31); }, SyncHealth::offline},
        {"changes waiting", true, 0, [](SyncStatusTest& t) { t.peer("aaaa", "Pixel", 1, true); }, SyncHealth::issue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The old page and controller work on the old device, so they go before it is replaced.
        window_.reset();
        controller.reset();
        device = std::make_unique<SyncDevice>("2024-03-15T10:00:00.000Z");
        // Some journal, so that a cursor at 0 leaves changes waiting.
        device->repository->saveEntry(device->expense(100, device->cash));
        addConflicts(c.conflicts);
        if (c.setup) c.setup(*this);
        // Conflicts and devices are in place by now. Nothing here asks for a refresh, so the
        // button has to read them from a newly made controller.
        makeController(c.enabled);
        SyncHomeButton* button = openButton();
        EXPECT_EQ(button->objectName(), "home-sync-status");
        EXPECT_EQ(button->health(), c.health);
        EXPECT_EQ(button->toolTip(), syncHealthLabel(en, c.health));
        // The count is kept even with sync off: the first row expects a disabled button that still
        // carries a badge of 2. At zero the badge is hidden instead of reading 0.
        EXPECT_EQ(button->badgeCount(), c.conflicts);
        EXPECT_EQ(shown(QStringLiteral("home-sync-badge")), c.conflicts > 0);
        if (c.conflicts > 0) {
            EXPECT_EQ(labelText(QStringLiteral("home-sync-badge")),
                      testing::shownText(QStringLiteral("[[%1]]").arg(c.conflicts)));
        }
    }
}

// Calls the three lookup functions directly, with no window or controller. Offline and disabled
// are not errors; issue and conflicts are the two that take the error colour.
TEST_F(SyncStatusTest, EachHealthHasItsLabelIconAndColour) {
    const struct {
        SyncHealth health;
        QString label;
        const char* icon;
        bool error;
    } cases[] = {
        {SyncHealth::disabled, en.syncHealthDisabled(), "sync_disabled", false},
        {SyncHealth::synced, en.syncHealthSynced(), "check_circle_outline", false},
        {SyncHealth::syncing, en.syncHealthSyncing(), "sync", false},
        {SyncHealth::issue, en.syncHealthIssue(), "sync_problem", true},
        {SyncHealth::offline, en.syncHealthOffline(), "wifi_off", false},
        {SyncHealth::conflicts, en.syncHealthConflicts(), "warning", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(syncHealthLabel(en, c.health), c.label);
        EXPECT_EQ(syncHealthIcon(c.health), QLatin1String(c.icon));
        EXPECT_EQ(syncHealthIsError(c.health), c.error);
    }
}

TEST_F(SyncStatusTest, WithoutAControllerTheButtonReadsOfflineWithoutABadge) {
    open();
    // Apart from the repository, the services are null. The button must then do without a
    // controller and fall back to offline, not to disabled.
    auto* button = place(new SyncHomeButton(AppServices{device->repository.get(), nullptr, nullptr, nullptr, nullptr}));
    EXPECT_EQ(button->health(), SyncHealth::offline);
    EXPECT_EQ(button->toolTip(), en.syncHealthOffline());
    EXPECT_FALSE(shown(QStringLiteral("home-sync-badge")));
}

TEST_F(SyncStatusTest, TheSheetNamesASingleDeviceCountsSeveralAndExplainsSyncNow) {
    device->repository->saveEntry(device->expense(100, device->cash));
    peer("aaaa", "Pixel", 1);
    makeController(true);
    SyncHomeButton* button = openButton();
    button->click();
    settle();
    ASSERT_TRUE(shown(QStringLiteral("sync-status-sheet")));
    // The lines are read with value() below, which gives an empty text when the list is too short,
    // so a missing line fails its comparison instead of reading past the end.
    QStringList lines = statusLines();
    EXPECT_EQ(lines.value(0), en.syncHealthSynced());
    // peer() has put a completed sync on record, yet this line reads "never": it tells of
    // attempts, and none has been made here.
    EXPECT_EQ(lines.value(2), en.syncLastAttempted() + ": " + en.syncNeverSynced());
    EXPECT_EQ(lines.value(3), en.syncTrustedDevices() + ": Pixel");
    EXPECT_EQ(lines.value(4), en.syncReachableDevices() + testing::shownText(": [[1]]/[[1]]"));
    // A dash and not a zero, even with a reachable device: the page claims no number for incoming
    // changes.
    EXPECT_EQ(lines.value(6), en.syncPendingIncoming() + ": —");

    // A second device, not seen lately: counted, and one of two reachable.
    peer("bbbb", "Tablet", 600);
    // The second device was written behind the controller's back, so the controller is told to
    // count again. The sheet stays open and must update its lines in place: the name gives way to
    // the number 2, and a device last seen 600 s ago leaves 1 of 2 reachable.
    controller->refreshReconciliation();
    settle();
    lines = statusLines();
    EXPECT_EQ(lines.value(3), en.syncTrustedDevices() + testing::shownText(": [[2]]"));
    EXPECT_EQ(lines.value(4), en.syncReachableDevices() + testing::shownText(": [[1]]/[[2]]"));

    find<QPushButton>(QStringLiteral("sync-now"))->click();
    settle();
    EXPECT_EQ(labelText(QStringLiteral("sync-status-notice")), en.syncNowNotice());
    EXPECT_FALSE(shown(QStringLiteral("sync-status-error")));
    // A finished request leaves the button ready for another.
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("sync-now"))->isEnabled());

    // "Open Sync Center" closes the sheet and opens the sync center.
    find<QPushButton>(QStringLiteral("open-sync-center"))->click();
    settle();
    ASSERT_NE(navigator().topRoute(), nullptr);
    EXPECT_EQ(navigator().topContent()->objectName(), "sync-screen");
    // A depth of 1 shows that the sheet has left the stack and did not stay beneath the sync
    // center.
    EXPECT_EQ(navigator().depth(), 1);
}

// The figure lines keep one pitch whatever the language, and each is high
// enough for its own script.
TEST_F(SyncStatusTest, TheSheetsLinesKeepOnePitchInEnglishAndArabic) {
    // The font belongs to the whole application, so it is kept here and put back at the end for
    // the tests that follow.
    const QFont before = QGuiApplication::font();
    ui::installUiFont();
    peer("aaaa", "Pixel", 1);
    makeController(true);
    // Empty until the English pass stores its pitch; the Arabic pass is then measured against that
    // number.
    std::optional<int> englishPitch;
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "ar" : "en");
        AppLocalizations::setActive(QLocale(QString::fromLatin1(arabic ? "ar" : "en")));
        QApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        window_.reset();
        openButton()->click();
        settle();
        const QList<QLabel*> rows = statusLineLabels();
        ASSERT_EQ(rows.size(), 9);
        // The distance from top to top, so it takes in the spacing between rows as well as their
        // height. Nine rows give eight such distances, and the loop holds them to the first.
        const int pitch = rows[1]->geometry().top() - rows[0]->geometry().top();
        for (qsizetype i = 1; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i]->geometry().top() - rows[i - 1]->geometry().top(), pitch) << i;
        }
        for (const QLabel* row : rows) {
            // Laying the text out gives the height of the line as it is shaped, including fonts
            // substituted for a script the label's own font lacks. The label's plain font metrics
            // would miss those.
            QTextLayout layout(row->text(), row->font());
            layout.beginLayout();
            const QTextLine line = layout.createLine();
            layout.endLayout();
            EXPECT_GE(row->height(), line.height()) << row->text().toStdString();
        }
        if (!englishPitch) englishPitch = pitch;
        EXPECT_EQ(pitch, *englishPitch);
    }
    QGuiApplication::setFont(before);
}

// The two refusals have different messages. The revoked device was seen a second ago, so it is the
// lost trust and not its absence that leaves nothing to sync with. The error line and the notice
// must not show together.
TEST_F(SyncStatusTest, SyncNowFailuresReadAsTheirMessages) {
    const struct {
        const char* name;
        bool enabled;
        bool revokedPeer;
        QString shown;
    } cases[] = {
        {"sync off", false, false, en.syncOperationFailed()},
        {"only a revoked device", true, true, en.syncNoTrustedDevicesYet()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window_.reset();
        controller.reset();
        device = std::make_unique<SyncDevice>("2024-03-15T10:00:00.000Z");
        if (c.revokedPeer) {
            peer("aaaa", "Pixel", 1);
            device->engine->revoke(QStringLiteral("aaaa"));
        }
        makeController(c.enabled);
        openButton()->click();
        settle();
        find<QPushButton>(QStringLiteral("sync-now"))->click();
        settle();
        EXPECT_EQ(labelText(QStringLiteral("sync-status-error")), c.shown);
        EXPECT_TRUE(shown(QStringLiteral("sync-status-error")));
        EXPECT_FALSE(shown(QStringLiteral("sync-status-notice")));
    }
}

// Inherits peer() and the rest from the status tests but opens the diagnostics page, which takes
// the controller itself and not the services. makeController must therefore run before
// openDiagnostics.
class SyncDiagnosticsTest : public SyncStatusTest {
protected:
    SyncDiagnosticsScreen* openDiagnostics() {
        open();
        return place(new SyncDiagnosticsScreen(controller.get()));
    }
    QList<syncparts::Row*> deviceRows() const {
        QList<syncparts::Row*> rows;
        for (auto* row : window_->findChildren<syncparts::Row*>(QStringLiteral("sync-diagnostics-device"))) {
            if (row->isVisibleTo(window_.get())) rows << row;
        }
        return rows;
    }
    // Runs one maintenance step from click to result and answers its question with yes or no.
    // After a "no" nothing is running, so the wait ends at once; the last settle() lets the page
    // show the outcome. A missing dialog ends this helper, not the test that called it.
    void maintain(const char* button, bool confirm) {
        find<QPushButton>(QString::fromLatin1(button))->click();
        settle();
        ui::DialogFrame* ask = dialog(QStringLiteral("sync-maintenance-dialog"));
        ASSERT_NE(ask, nullptr);
        EXPECT_TRUE(labelTexts(ask).contains(en.syncMaintenanceQuestion()));
        (confirm ? ask->actionButton() : ask->cancelButton())->click();
        // The step runs on the sync worker.
        EXPECT_TRUE(waitUntil([&] { return !controller->isMaintenanceRunning(); }));
        settle();
    }
};

TEST_F(SyncDiagnosticsTest, WithoutDevicesEveryCountReadsZero) {
    makeController(false);
    openDiagnostics();
    EXPECT_TRUE(shown(QStringLiteral("sync-diagnostics-no-devices")));
    // The figures are one label with line breaks, so a figure is known by its line number. The
    // size is asserted before lines are indexed, since reading past the end of a list is
    // undefined.
    const QStringList lines = labelText(QStringLiteral("sync-diagnostics-lines")).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 13);
    for (int i : {3, 5, 6, 7}) EXPECT_TRUE(lines[i].endsWith(testing::shownText(": [[0]]"))) << lines[i].toStdString();
    EXPECT_EQ(lines[4], en.syncPendingIncoming() + ": —");
    EXPECT_EQ(lines[12], en.syncCurrentEndpoint() + ": —");
    EXPECT_EQ(find<QToolButton>(QStringLiteral("sync-diagnostics-refresh"))->toolTip(), en.syncRefreshDiagnostics());
}

TEST_F(SyncDiagnosticsTest, CountsFollowTheDigitSetting) {
    // Must live until the texts have been read. The labels stay English while the digits turn
    // Arabic, so the digit setting works apart from the language.
    const testing::DisplaySettingsScope arabicDigits(true);
    makeController(false);
    openDiagnostics();
    const QStringList lines = labelText(QStringLiteral("sync-diagnostics-lines")).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 13);
    EXPECT_EQ(lines[3], en.syncPendingOutgoing() + testing::shownText(": [[٠]]"));
    // The expected digit is a seven and has to change along with the schema version.
    EXPECT_EQ(lines[10], en.syncSchemaVersion() + testing::shownText(": [[٧]]"));
}

TEST_F(SyncDiagnosticsTest, RevokedDevicesAreListedWithTheirIconAndEveryOtherStateReadsOffline) {
    peer("aaaa", "Pixel", 1);
    peer("bbbb", "Tablet", 1);
    device->engine->revoke(QStringLiteral("bbbb"));
    makeController(true);
    openDiagnostics();
    const QList<syncparts::Row*> rows = deviceRows();
    ASSERT_EQ(rows.size(), 2);
    // Found by title, so the test does not depend on the order of the rows. The two names must
    // differ, or one row would replace the other.
    QHash<QString, syncparts::Row*> byName;
    for (auto* row : rows) byName.insert(row->titleLabel()->text(), row);
    // Checked before the lookups below, because operator[] on a missing name would insert a null
    // row and hand it back.
    ASSERT_TRUE(byName.contains("Tablet") && byName.contains("Pixel"));
    EXPECT_EQ(byName["Tablet"]->property("iconName"), "link_off");
    EXPECT_TRUE(byName["Tablet"]->subtitleLabel()->text().startsWith("android • " + en.syncTrustRevoked()));
    EXPECT_EQ(byName["Pixel"]->property("iconName"), "devices");
    // Pixel was seen one second ago and still reads offline here, unlike on the status button.
    EXPECT_TRUE(byName["Pixel"]->subtitleLabel()->text().startsWith("android • " + en.syncHealthOffline()));
    const QStringList lines = labelText(QStringLiteral("sync-diagnostics-lines")).split(QLatin1Char('\n'));
    EXPECT_EQ(lines[12], en.syncCurrentEndpoint() + ": " + *controller->hub()->endpoint());
    EXPECT_EQ(lines[11], en.syncSelectedInterface() + ": Wi-Fi");
}

TEST_F(SyncDiagnosticsTest, ClearingErrorsNeedsNoConfirmationAndSaysSoWhileMaintenanceAlwaysAsks) {
    // With no address to listen on, turning sync on leaves an error behind, which gives the test
    // something to clear.
    hubAddresses.clear();
    makeController(true);
    ASSERT_TRUE(controller->lastError().has_value());
    openDiagnostics();
    const int depth = navigator().depth();
    find<QPushButton>(QStringLiteral("sync-clear-errors"))->click();
    settle();
    // An unchanged depth shows that no dialog was opened.
    EXPECT_EQ(navigator().depth(), depth);
    EXPECT_FALSE(controller->lastError().has_value());
    EXPECT_TRUE(shown(QStringLiteral("sync-maintenance-notice")));
    EXPECT_EQ(labelText(QStringLiteral("sync-maintenance-notice")), en.syncErrorsCleared());

    sql::exec(device->db(), "UPDATE sync_peers SET outgoing_cursor = -3");
    peer("aaaa", "Pixel", 1);
    // -3 is no position in the journal, so the repair has one row to mend. Declined, it leaves -3
    // in place; confirmed, it sets the cursor to 0 and reports a count of 1.
    sql::exec(device->db(), "UPDATE sync_peers SET outgoing_cursor = -3 WHERE device_id = 'aaaa'");
    maintain("sync-repair-state", false);
    // A step not taken reports nothing of its own.
    EXPECT_EQ(labelText(QStringLiteral("sync-maintenance-notice")), en.syncErrorsCleared());
    EXPECT_EQ(sql::scalarInt(device->db(), "SELECT outgoing_cursor FROM sync_peers WHERE device_id = 'aaaa'"), -3);
    maintain("sync-repair-state", true);
    EXPECT_EQ(labelText(QStringLiteral("sync-maintenance-notice")),
              en.syncMaintenanceDone() + testing::shownText(": [[1]]"));
    EXPECT_EQ(sql::scalarInt(device->db(), "SELECT outgoing_cursor FROM sync_peers WHERE device_id = 'aaaa'"), 0);

    device->repository->saveEntry(device->expense(100, device->cash));
    maintain("sync-rebuild-index", true);
    // The expected number is read from the table, as it depends on how many heads the ledger has.
    // A failed read becomes -1 and fails the check that there is something to count.
    const qint64 heads = sql::scalarInt(device->db(), "SELECT COUNT(*) FROM sync_entity_heads").value_or(-1);
    EXPECT_GT(heads, 0);
    EXPECT_EQ(labelText(QStringLiteral("sync-maintenance-notice")),
              en.syncMaintenanceDone() + ": " + DisplayText::count(heads));
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("sync-rebuild-index"))->isEnabled());
}

}  // namespace
}  // namespace fenmor::testing
