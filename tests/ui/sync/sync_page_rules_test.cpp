/*
 * Checks the functions that turn sync state into what a person reads: failure messages, peer
 * labels, network choices, the pairing countdown, conflict cards and diagnostics. The tests mostly
 * hand fixed values to one function and compare the returned text or list, with no window
 * involved. Reading the current row of a conflict is the exception, since it needs a ledger and
 * goes through the engine of a SyncDevice. Time zone and digit style are shared settings that
 * change the printed text, so a test that depends on one sets it before formatting, and the zone
 * is reset at the end.
 */
#include "ui/sync/sync_page_rules.h"

#include <gtest/gtest.h>

#include <QTimeZone>
#include <functional>
#include <stdexcept>

#include "core/display_settings_scope.h"
#include "core/display_text.h"
#include "core/errors.h"
#include "core/timestamp_text.h"
#include "database/sql.h"
#include "l10n/app_localizations.h"
#include "support/english_texts.h"
#include "support/test_support.h"
#include "sync/sync_fixture.h"

namespace fenmor {
namespace {

using testing::en;
// Second language beside `en`, so a message is compared in both and a mapping that held for
// English alone would show up.
const AppLocalizationsAr ar;

// One row of the failure table. `fail` raises the error when called, and `message` is a pointer to
// a member of the common localization base, so the same row can be evaluated on `en` and on `ar`.
struct ErrorCase {
    const char* name;
    std::function<void()> fail;
    QString (AppLocalizations::*message)() const;
};

// A failure's message follows the reason it carries, whatever its text says:
// texts that hold words such as "unavailable", "financial", "ledger" or
// "trusted" without a reason read as what they are, not as another failure.
TEST(SyncErrorMessageTest, TheReasonAFailureCarriesChoosesTheMessage) {
    // Returns a callable that throws later, inside the loop's try block, so building the table
    // raises nothing. The inner lambda keeps just the pointer to the text, which works because the
    // rows pass string literals that live as long as the program.
    const auto refused = [](SyncRefusal reason, const char* text) {
        return [reason, text] { throw SyncRefused<StateError>(reason, QString::fromUtf8(text)); };
    };
    // The same StateError type but with no reason attached, which shows that the exception type
    // alone does not select a specific message.
    const auto plain = [](const char* text) { return [text] { throw StateError(QString::fromUtf8(text)); }; };
    // The rows with a reason expect that reason's message. The rows after them carry none and
    // expect the general failure text, even the standard runtime_error whose text is
    // "update_required".
    const ErrorCase cases[] = {
        {"update", refused(SyncRefusal::updateRequired, "Protocol incompatible"), &AppLocalizations::syncErrorUpdate},
        {"expired", refused(SyncRefusal::pairingExpired, "Pairing session expired or used"),
         &AppLocalizations::syncErrorExpired},
        {"reconciliation", refused(SyncRefusal::reconciliationRequired, "Local reset requires reconciliation"),
         &AppLocalizations::syncMergeCardText},
        {"auth", refused(SyncRefusal::authRejected, "Device is not trusted"),
         &AppLocalizations::syncErrorAuthentication},
        {"ledger", refused(SyncRefusal::ledgerRejected, "Conflict choice violates ledger integrity: wallet balance"),
         &AppLocalizations::syncErrorIntegrity},
        {"backup", refused(SyncRefusal::backupFailed, "Could not write the backup file"),
         &AppLocalizations::syncErrorBackup},
        {"busy", refused(SyncRefusal::busy, "Another sync with this device is active"),
         &AppLocalizations::syncErrorAlreadyRunning},
        {"no network", refused(SyncRefusal::noNetwork, "No usable local network interface"),
         &AppLocalizations::syncErrorNoNetwork},
        {"interface", refused(SyncRefusal::interfaceUnavailable, "Selected network interface is unavailable"),
         &AppLocalizations::syncErrorUnreachable},
        {"no devices", refused(SyncRefusal::noTrustedDevices, "No trusted devices"),
         &AppLocalizations::syncNoTrustedDevicesYet},
        // The reason, not the words, even where the words would say otherwise.
        {"words of another reason", refused(SyncRefusal::backupFailed, "Device authentication failed"),
         &AppLocalizations::syncErrorBackup},
        {"metadata merge", plain("Safe metadata merge is unavailable"), &AppLocalizations::syncOperationFailed},
        {"conflict snapshot", plain("Financial conflict snapshot is unavailable"),
         &AppLocalizations::syncOperationFailed},
        {"trusted words", plain("No trusted devices"), &AppLocalizations::syncOperationFailed},
        {"network words", plain("Socket operation timed out on the local network address"),
         &AppLocalizations::syncOperationFailed},
        {"invalid name", [] { throw FormatError(QStringLiteral("Invalid device name")); },
         &AppLocalizations::syncOperationFailed},
        {"not an error of ours", [] { throw std::runtime_error("update_required"); },
         &AppLocalizations::syncOperationFailed},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Catching by reference to std::exception keeps the thrown object's real type, so the
        // reason can still be read from it, and one handler serves the application's errors and
        // the standard one. If `fail` returns normally, the line after it records a failure for
        // the row named by the trace.
        try {
            c.fail();
            ADD_FAILURE() << "nothing was raised";
        } catch (const std::exception& error) {
            EXPECT_EQ(syncErrorMessage(en, error), (en.*c.message)());
            EXPECT_EQ(syncErrorMessage(ar, error), (ar.*c.message)());
            // A caller that kept just the refusal, not the exception, must get the same message.
            // This also covers the rows where there is no reason to extract.
            EXPECT_EQ(syncErrorMessage(en, syncRefusalOf(error)), (en.*c.message)());
        }
    }
    // On this desktop the firewall is named without naming another system.
    EXPECT_FALSE(en.syncErrorUnreachable().contains(QStringLiteral("Windows")));
}

// State texts are matched exactly: "Connected" with a capital is unknown and reads as not checked,
// the same as having no state at all.
TEST(SyncPeerStateLabelTest, EachKnownStateHasItsLabelAndAnythingElseIsNotChecked) {
    const std::pair<std::optional<QString>, QString> cases[] = {
        {QStringLiteral("connecting"), en.syncStateConnecting()},
        {QStringLiteral("connected"), en.syncStateConnected()},
        {QStringLiteral("rediscovering"), en.syncStateRediscovering()},
        {QStringLiteral("unavailable"), en.syncStateUnavailable()},
        {QStringLiteral("error"), en.syncStateError()},
        {std::nullopt, en.syncStateNotChecked()},
        {QStringLiteral("Connected"), en.syncStateNotChecked()},
    };
    for (const auto& [state, label] : cases) {
        SCOPED_TRACE(state.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(syncPeerStateLabel(en, state ? syncPeerStateFromText(*state) : std::nullopt), label);
    }
    // Round trip from state to text and back, so the two conversions cannot drift apart in
    // spelling.
    for (const SyncPeerState state : {SyncPeerState::connecting, SyncPeerState::connected, SyncPeerState::rediscovering,
                                      SyncPeerState::unavailable, SyncPeerState::error}) {
        EXPECT_EQ(syncPeerStateFromText(syncPeerStateText(state)), state);
    }
}

TEST(SyncInterfaceItemsTest, OneItemPerNameInFirstAppearanceOrderWithTheFirstAddress) {
    const QList<HubInterface> ranked{
        {QStringLiteral("wlan0"), QHostAddress(QStringLiteral("192.168.1.20"))},
        {QStringLiteral("eth0"), QHostAddress(QStringLiteral("10.0.0.5"))},
        {QStringLiteral("wlan0"), QHostAddress(QStringLiteral("192.168.1.21"))},
    };
    const QList<SyncInterfaceItem> items = syncInterfaceItems(ranked);
    // Stops the test here on a wrong count, since the lines below index items 0 and 1.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].name, "wlan0");
    EXPECT_EQ(items[0].text, "wlan0  192.168.1.20");
    EXPECT_EQ(items[1].name, "eth0");
    EXPECT_EQ(items[1].text, "eth0  10.0.0.5");
    EXPECT_TRUE(syncInterfaceItems({}).isEmpty());
}

TEST(PairingTextsTest, CodeInGroupsOfFourAndTheCountdownFromThreeMinutes) {
    EXPECT_EQ(groupedPairingCode(QStringLiteral("ABCDEFGHJKLM")), "ABCD EFGH JKLM");
    // An empty code gives empty text, with no stray group separator.
    EXPECT_EQ(groupedPairingCode(QString()), "");

    const UtcTime now = testing::utc("2024-03-15T10:00:00.000Z");
    const struct {
        // Time until expiry in microseconds; nullopt means there is no expiry.
        std::optional<std::int64_t> microsLeft;
        const char* shown;
    } cases[] = {
        {180'000'000, "03:00"}, {61'000'000, "01:01"}, {59'900'000, "00:59"},   {999'999, "00:00"},
        {0, "00:00"},           {-5'000'000, "00:00"}, {std::nullopt, "00:00"},
    };
    // Part seconds are cut, not rounded: 59,900,000 µs is 59.9 s and shows 00:59, and 999,999 µs
    // already shows 00:00. A past expiry and a missing one both stop at zero, so the clock never
    // runs negative in these rows. In a failure message a missing expiry prints as -1.
    for (const auto& c : cases) {
        const std::optional<UtcTime> expiry =
            c.microsLeft ? std::optional<UtcTime>(now.addMicros(*c.microsLeft)) : std::nullopt;
        EXPECT_EQ(countdownText(pairingSecondsLeft(now, expiry)), DisplayText::leftToRight(QLatin1String(c.shown)))
            << c.microsLeft.value_or(-1);
    }
    // Minutes do not roll over into hours: 3605 s is 60 minutes and 5 seconds, shown as 60:05.
    EXPECT_EQ(countdownText(3600 + 5), DisplayText::leftToRight(QStringLiteral("60:05")));
    // With Arabic-Indic digits on, the clock follows them like every count.
    const testing::DisplaySettingsScope arabicDigits(true);
    EXPECT_EQ(countdownText(61), DisplayText::leftToRight(QString::fromUtf8("٠١:٠١")));
}

// Builds a conflict with the fields that card grouping needs. A null `group` is written as a JSON
// null, so the key is present but names no group. The creation time is the same for all of them,
// so the order of cards in the test below cannot come from it. The entity id is derived from the
// conflict id, which therefore has to be set first.
SyncConflict conflict(const char* id, const char* peer, const char* type, const char* group) {
    SyncConflict c;
    c.id = QString::fromLatin1(id);
    c.peerDeviceId = QString::fromLatin1(peer);
    c.entityType = QString::fromLatin1(type);
    c.entityId = QStringLiteral("row-") + c.id;
    Json change = {{"change_id", id}, {"created_at", "2024-03-15T10:00:00.000Z"}};
    change["group_id"] = group ? Json(group) : Json(nullptr);
    c.incomingChangeJson = jsonText(change);
    return c;
}

// Six conflicts become four cards. p1, e1 and p2 share the phone and g1, so they make one card,
// which stands where p1 was but is represented by the entry e1. e2 has the same group id from
// another peer and gets its own card. s1 and s2 have no group and are not merged with each other.
TEST(ConflictCardsTest, OneCardPerPeerAndGroupShowingTheEntryInTheFirstPlace) {
    const std::vector<SyncConflict> cards = conflictCards({
        conflict("p1", "phone", "postings", "g1"),
        conflict("s1", "phone", "settings", nullptr),
        conflict("e1", "phone", "entries", "g1"),
        conflict("p2", "phone", "postings", "g1"),
        conflict("e2", "tablet", "entries", "g1"),
        conflict("s2", "phone", "settings", nullptr),
    });
    QStringList ids;
    for (const SyncConflict& card : cards) ids << card.id;
    EXPECT_EQ(ids, QStringList({"e1", "s1", "e2", "s2"}));
}

TEST(ConflictVersionTest, LinesOfARowADeleteAndAnAttachment) {
    // No row and a JSON null both mean that this version deletes the entry.
    EXPECT_EQ(conflictVersionLines(en, std::nullopt), QStringList{en.syncConflictDeletes()});
    EXPECT_EQ(conflictVersionLines(en, Json(nullptr)), QStringList{en.syncConflictDeletes()});

    // A row with deleted_at set leads with the delete line and still lists its contents. The
    // amount is in hundredths, so 12345 reads 123.45, and the attachment path is left out of the
    // lines because it has its own function.
    const Json entry = {{"amount", 12345},
                        {"description", "Groceries"},
                        {"kind", "expense"},
                        {"deleted_at", "2024-03-15T10:00:00.000Z"},
                        {"attachment_path", "/home/me/receipts/march.pdf"}};
    EXPECT_EQ(conflictVersionLines(en, entry),
              QStringList({en.syncConflictDeletes(), "Amount: 123.45", "Groceries", "expense"}));
    // An empty description adds no blank line, a null deleted_at adds no delete line, and the
    // amount 5 is padded to 0.05.
    const Json plain = {{"amount", 5}, {"description", ""}, {"deleted_at", nullptr}};
    EXPECT_EQ(conflictVersionLines(en, plain), QStringList({"Amount: 0.05"}));
    // A settings row has none of the fields that are listed, so the result is an empty list, not
    // an error.
    EXPECT_EQ(conflictVersionLines(en, Json{{"key", "currency"}, {"value", "USD"}}), QStringList());

    EXPECT_EQ(conflictAttachmentPath(entry), "/home/me/receipts/march.pdf");
    EXPECT_FALSE(conflictAttachmentPath(Json{{"attachment_path", ""}}).has_value());
    EXPECT_FALSE(conflictAttachmentPath(Json{{"attachment_path", nullptr}}).has_value());

    // Sixteen characters repeated four times make a 64-character hash. The label keeps its first
    // twelve and adds the extension from the descriptor.
    const QString hash = QStringLiteral("0123456789abcdef").repeated(4);
    const QString descriptorText = QStringLiteral("fenmor-attachment:%1:2048:.pdf").arg(hash);
    const auto descriptor = SyncAttachmentDescriptor::parse(descriptorText);
    ASSERT_TRUE(descriptor.has_value());
    EXPECT_EQ(conflictAttachmentLabel(en, descriptorText, descriptor), "0123456789ab.pdf");
    // Without a parsed descriptor the same text falls back to a general word, so the long hash is
    // not shown as if it were a file name.
    EXPECT_EQ(conflictAttachmentLabel(en, descriptorText, std::nullopt), "file");
    EXPECT_EQ(conflictAttachmentLabel(en, QStringLiteral("/home/me/receipts/march.pdf"), std::nullopt), "march.pdf");
    // The path may come from a device on another system, so backslashes have to separate folders
    // here too.
    EXPECT_EQ(conflictAttachmentLabel(en, QStringLiteral("C:\\Users\\me\\scan.jpg"), std::nullopt), "scan.jpg");
    EXPECT_EQ(conflictAttachmentLabel(en, QStringLiteral("photo.png"), std::nullopt), "photo.png");
}

// The conflict's entity type picks the table and its entity id picks the row. One conflict object
// is reused, so each step sets the fields that the next lookup depends on.
TEST(ConflictLocalRowTest, ReadsOnlyTheFixedTablesByTheirKey) {
    testing::SyncDevice device("2024-03-15T10:00:00.000Z");
    const QString entry = device.repository->saveEntry(device.expense(12345, device.cash, QStringLiteral("note")));
    SyncConflict c;
    c.entityType = QStringLiteral("entries");
    c.entityId = entry;
    const std::optional<Json> row = device.engine->currentRowOf(c);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ((*row)["amount"], 12345);
    EXPECT_EQ((*row)["id"], entry.toStdString());
    EXPECT_TRUE((*row)["deleted_at"].is_null());

    // Settings are found by their `key` column where entries use `id`, so the entity id here is
    // the setting's name.
    c.entityType = QStringLiteral("settings");
    c.entityId = QStringLiteral("currency");
    const std::optional<Json> setting = device.engine->currentRowOf(c);
    ASSERT_TRUE(setting.has_value());
    EXPECT_EQ((*setting)["key"], "currency");

    // A table name cannot be bound as an SQL parameter, so names outside the fixed set must give
    // no row. The id belongs to an existing entry, so for the last name a missing row cannot
    // explain the empty result.
    for (const char* type : {"loan_repayment_links", "sync_peers", "entries; DROP TABLE entries"}) {
        c.entityType = QString::fromLatin1(type);
        c.entityId = entry;
        EXPECT_FALSE(device.engine->currentRowOf(c).has_value()) << type;
    }
    c.entityType = QStringLiteral("entries");
    c.entityId = QStringLiteral("no-such-entry");
    EXPECT_FALSE(device.engine->currentRowOf(c).has_value());
    // The entries table still exists and holds its one row after the lookups above.
    EXPECT_EQ(device.count("entries"), 1);
}

TEST(SyncLocalDateTimeTest, LocalTimeWithMillisecondsAndMicrosecondsOnlyWhenNotZero) {
    // Pins the zone so the expected texts do not depend on the machine running the test.
    LocalCalendar::setZone(QTimeZone("Africa/Cairo"));
    // Cairo is two hours ahead of UTC in March 2024.
    EXPECT_EQ(localTimestampText(testing::utc("2024-03-01T12:03:27.512Z")), "2024-03-01 14:03:27.512");
    // Three decimals stay even when they are all zero.
    EXPECT_EQ(localTimestampText(testing::utc("2024-03-01T12:03:27.000Z")), "2024-03-01 14:03:27.000");
    // 22:00 UTC plus two hours crosses midnight, so the date moves to 2 March. 1234 µs is 1 ms and
    // 234 µs, and the remainder makes the fraction six digits long: .001234.
    EXPECT_EQ(localTimestampText(testing::utc("2024-03-01T22:00:00.000Z").addMicros(1234)),
              "2024-03-02 00:00:00.001234");
    LocalCalendar::resetZone();
}

TEST(SyncDiagnosticsLinesTest, ThirteenLinesFromAFixedSnapshot) {
    LocalCalendar::setZone(QTimeZone("Africa/Cairo"));
    SyncDiagnosticsSnapshot d;
    // Cairo observes summer time in May 2024 and is three hours ahead, so 11:03 UTC is expected as
    // 14:03, unlike the two hours in the March test.
    d.status.lastSuccessfulSync = testing::utc("2024-05-01T11:03:27.512Z");
    d.status.pendingOutgoing = 12;
    d.status.conflicts = 3;
    d.status.pendingAttachments = 2;
    d.outbox = 40;
    d.tombstones = 5;
    d.interfaceName = QStringLiteral("wlan0");
    d.endpoint = QStringLiteral("http://192.168.1.20:48698");
    // The order of lines is part of the check. Attempted and failed times were left unset and read
    // "Never synced", while the unset incoming count reads as a dash, not as zero. The protocol
    // and schema versions are not set above, so these expectations have to follow when either
    // number changes.
    EXPECT_EQ(syncDiagnosticsLines(en, d), QStringList({
                                               "Last successful sync: 2024-05-01 14:03:27.512",
                                               "Last attempted sync: Never synced",
                                               "Last failed sync: Never synced",
                                               "Pending outgoing changes: " + DisplayText::count(12),
                                               "Pending incoming changes: —",
                                               "Conflicts: " + DisplayText::count(3),
                                               "Attachment queue: " + DisplayText::count(2),
                                               "Outbox size: " + DisplayText::count(40),
                                               "Tombstones: " + DisplayText::count(5),
                                               "Sync protocol version: " + DisplayText::count(1),
                                               "Database schema version: " + DisplayText::count(7),
                                               "Selected network interface: wlan0",
                                               "Current endpoint: http://192.168.1.20:48698",
                                           }));
    // Arabic-Indic digits in Arabic, as every other count; absent interface
    // and endpoint read "—".
    const testing::DisplaySettingsScope arabicDigits(true);
    const QStringList arabic = syncDiagnosticsLines(ar, SyncDiagnosticsSnapshot{});
    // Index 12 is read below, so a shorter list must end the test here.
    ASSERT_EQ(arabic.size(), 13);
    EXPECT_EQ(arabic[3], ar.syncPendingOutgoing() + ": " + DisplayText::leftToRight(QString::fromUtf8("٠")));
    EXPECT_EQ(arabic[10], ar.syncSchemaVersion() + ": " + DisplayText::leftToRight(QString::fromUtf8("٧")));
    EXPECT_EQ(arabic[11], ar.syncSelectedInterface() + ": —");
    EXPECT_EQ(arabic[12], ar.syncCurrentEndpoint() + ": —");
    LocalCalendar::resetZone();
}

// Revocation outranks the connection state: the first case is connected and still reads as
// revoked. Without it, connected is the one state here that counts as reachable, and a peer with
// no state reads as offline.
TEST(SyncDiagnosticsLinesTest, DeviceLinesSayRevokedReachableOrOffline) {
    SyncDeviceDiagnostic device;
    device.name = QStringLiteral("Pixel");
    device.platform = QStringLiteral("android");
    const struct {
        bool revoked;
        std::optional<QString> state;
        QString standing;
    } cases[] = {
        {true, QStringLiteral("connected"), en.syncTrustRevoked()},
        {false, QStringLiteral("connected"), en.syncReachable()},
        {false, QStringLiteral("unavailable"), en.syncHealthOffline()},
        {false, QStringLiteral("error"), en.syncHealthOffline()},
        {false, std::nullopt, en.syncHealthOffline()},
    };
    for (const auto& c : cases) {
        device.revoked = c.revoked;
        device.state = c.state ? syncPeerStateFromText(*c.state) : std::nullopt;
        EXPECT_EQ(syncDeviceDiagnosticLines(en, device).first(), "android • " + c.standing);
    }
    // The loop leaves the device unrevoked and without a state; its endpoint and times were never
    // set. The first line was checked above, so mid(1) skips it. A missing last sync reads "Never
    // synced", but a missing last seen is a dash.
    EXPECT_EQ(syncDeviceDiagnosticLines(en, device).mid(1),
              QStringList({"Current endpoint: —", "Last sync: Never synced", "Last seen: —"}));
    device.endpoint = QStringLiteral("http://192.168.1.30:1");
    // These times are held as text and appear exactly as stored, still in UTC, unlike the
    // snapshot's times, which are converted to local time.
    device.lastSync = QStringLiteral("2024-05-01T11:03:27.512Z");
    device.lastSeen = QStringLiteral("2024-05-01T11:04:00.000Z");
    EXPECT_EQ(syncDeviceDiagnosticLines(en, device).mid(1),
              QStringList({"Current endpoint: http://192.168.1.30:1", "Last sync: 2024-05-01T11:03:27.512Z",
                           "Last seen: 2024-05-01T11:04:00.000Z"}));
}

}  // namespace
}  // namespace fenmor
