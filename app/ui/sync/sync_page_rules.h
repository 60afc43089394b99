#pragma once
// The rules the sync pages share, without widgets: the message of a sync
// failure, a device's state label, the interface drop-down's items, the
// pairing code and countdown texts, the conflict cards and their version
// lines, and the diagnostics lines. Every number here is written with plain
// digits, whatever the digit setting says: a user compares these figures with
// what the phone shows.

#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>
#include <vector>

#include "core/errors/sync_refused.h"
#include "core/json.h"
#include "core/utc_time.h"
#include "frame_services/sync/hub_interface.h"
#include "frame_services/sync/sync_controller.h"
#include "sync/sync_attachment_store.h"
#include "sync/sync_engine.h"
#include "sync/sync_peer_state.h"

namespace fenmor {

class AppLocalizations;

// The user message for a sync failure, chosen by the reason it carries
// (sync/sync_refusal.h) and never by the words of its text: a failure that
// carries none is "Operation failed".
QString syncErrorMessage(const AppLocalizations& texts, SyncRefusal reason);
// A failure that names a refused record says which (its table and field).
QString syncErrorMessage(const AppLocalizations& texts, SyncRefusal reason, const std::optional<RefusedRecord>& record);
QString syncErrorMessage(const AppLocalizations& texts, const std::exception& error);

// The label of a device's state in the controller's peer states; none: not checked.
QString syncPeerStateLabel(const AppLocalizations& texts, const std::optional<SyncPeerState>& state);

// One item of the interface drop-down: one per distinct name, in the order of
// first appearance, showing the name and the first address of that name.
struct SyncInterfaceItem {
    QString name;
    QString text;
};
QList<SyncInterfaceItem> syncInterfaceItems(const QList<HubInterface>& ranked);

// "ABCD EFGH JKLM": groups of four, single spaces between them.
QString groupedPairingCode(const QString& code);
// Whole seconds from `now` to `expiresAt`, cut toward zero, at least 0; 0 without a session.
int pairingSecondsLeft(UtcTime now, const std::optional<UtcTime>& expiresAt);
// "MM:SS" with at least two digits each.
QString countdownText(int seconds);

// The conflicts as the review page shows them: one per peer and financial
// group (the group's entry when it has one), in the order of first appearance.
std::vector<SyncConflict> conflictCards(const std::vector<SyncConflict>& conflicts);
// The incoming change's fields the page reads; empty or none when absent.
struct IncomingChange {
    QString groupId;
    QString changeId;
    QString createdAt;
    std::optional<Json> payload;  // the record's row; none for a delete or a non-object
};
IncomingChange parseIncomingChange(const QString& json);

// The lines of one version before its attachment lines: a delete, the
// amount, the description and the kind. A version without a row is a delete.
QStringList conflictVersionLines(const AppLocalizations& texts, const std::optional<Json>& row);
// The row's non-empty attachment path, or none.
std::optional<QString> conflictAttachmentPath(const std::optional<Json>& row);
// The attachment's label: a descriptor text shows the first 12 hexadecimal
// characters of its hash and its extension ("file" while unknown); any other
// path shows only its last component.
QString conflictAttachmentLabel(const AppLocalizations& texts, const QString& path,
                                const std::optional<SyncAttachmentDescriptor>& descriptor);

// The thirteen "label: value" lines of the diagnostics page.
QStringList syncDiagnosticsLines(const AppLocalizations& texts, const SyncDiagnosticsSnapshot& snapshot);
// The four lines of a device card on the diagnostics page.
QStringList syncDeviceDiagnosticLines(const AppLocalizations& texts, const SyncDeviceDiagnostic& device);

}  // namespace fenmor
