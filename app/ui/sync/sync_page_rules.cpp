#include "ui/sync/sync_page_rules.h"

#include <QHash>
#include <QSet>

#include "core/display_settings.h"
#include "core/display_text.h"
#include "core/errors.h"
#include "core/money.h"
#include "core/timestamp_text.h"
#include "l10n/app_localizations.h"

namespace fenmor {

namespace {

QString line(const QString& label, const QString& value) { return label + QStringLiteral(": ") + value; }

QString number(qint64 value) { return DisplayText::count(value); }

}  // namespace

// ---- failures -------------------------------------------------------------

QString syncErrorMessage(const AppLocalizations& t, SyncRefusal reason) {
    switch (reason) {
        case SyncRefusal::updateRequired: return t.syncErrorUpdate();
        case SyncRefusal::pairingExpired: return t.syncErrorExpired();
        case SyncRefusal::reconciliationRequired: return t.syncMergeCardText();
        case SyncRefusal::authRejected: return t.syncErrorAuthentication();
        case SyncRefusal::ledgerRejected: return t.syncErrorIntegrity();
        case SyncRefusal::backupFailed: return t.syncErrorBackup();
        case SyncRefusal::busy: return t.syncErrorAlreadyRunning();
        case SyncRefusal::noNetwork: return t.syncErrorNoNetwork();
        case SyncRefusal::interfaceUnavailable: return t.syncErrorUnreachable();
        case SyncRefusal::noTrustedDevices: return t.syncNoTrustedDevicesYet();
        case SyncRefusal::syncRejected: return t.syncOperationFailed();
    }
    return t.syncOperationFailed();
}

QString syncErrorMessage(const AppLocalizations& t, SyncRefusal reason, const std::optional<RefusedRecord>& record) {
    if (record) return t.syncErrorRecordRefused(record->entityType, record->field);
    return syncErrorMessage(t, reason);
}

QString syncErrorMessage(const AppLocalizations& t, const std::exception& error) {
    return syncErrorMessage(t, syncRefusalOf(error), refusedRecordOf(error));
}

QString syncPeerStateLabel(const AppLocalizations& t, const std::optional<SyncPeerState>& state) {
    if (!state) return t.syncStateNotChecked();
    switch (*state) {
        case SyncPeerState::connecting: return t.syncStateConnecting();
        case SyncPeerState::connected: return t.syncStateConnected();
        case SyncPeerState::rediscovering: return t.syncStateRediscovering();
        case SyncPeerState::unavailable: return t.syncStateUnavailable();
        case SyncPeerState::error: return t.syncStateError();
    }
    return t.syncStateNotChecked();
}

QList<SyncInterfaceItem> syncInterfaceItems(const QList<HubInterface>& ranked) {
    QList<SyncInterfaceItem> items;
    QSet<QString> seen;
    for (const HubInterface& candidate : ranked) {
        if (seen.contains(candidate.name)) continue;
        seen.insert(candidate.name);
        items.append({candidate.name, candidate.name + QStringLiteral("  ") + candidate.address.toString()});
    }
    return items;
}

// ---- pairing ----------------------------------------------------------------

QString groupedPairingCode(const QString& code) {
    QStringList groups;
    for (int i = 0; i < code.size(); i += 4) groups << code.mid(i, 4);
    return groups.join(QLatin1Char(' '));
}

int pairingSecondsLeft(UtcTime now, const std::optional<UtcTime>& expiresAt) {
    if (!expiresAt) return 0;
    const std::int64_t micros = expiresAt->micros() - now.micros();
    if (micros <= 0) return 0;
    return int(micros / 1000000);
}

QString countdownText(int seconds) {
    const int value = std::max(seconds, 0);
    // Minutes and seconds as a clock shows them, in the digits of the setting.
    const QString clock =
        QStringLiteral("%1:%2").arg(value / 60, 2, 10, QLatin1Char('0')).arg(value % 60, 2, 10, QLatin1Char('0'));
    return DisplayText::leftToRight(DisplaySettings::useArabicDigits() ? Money::localizeDigits(clock) : clock);
}

// ---- conflicts --------------------------------------------------------------

IncomingChange parseIncomingChange(const QString& json) {
    IncomingChange change;
    const Json value = Json::parse(json.toStdString(), nullptr, false);
    if (!value.is_object()) return change;
    const auto text = [&](const char* key) {
        const auto found = value.find(key);
        return found != value.end() && found->is_string() ? fromStd(found->get<std::string>()) : QString();
    };
    change.groupId = text("group_id");
    change.changeId = text("change_id");
    change.createdAt = text("created_at");
    const auto payload = value.find("payload");
    if (payload != value.end() && payload->is_object()) change.payload = *payload;
    return change;
}

std::vector<SyncConflict> conflictCards(const std::vector<SyncConflict>& conflicts) {
    std::vector<SyncConflict> cards;
    QHash<QString, std::size_t> places;
    for (const SyncConflict& conflict : conflicts) {
        const QString group = parseIncomingChange(conflict.incomingChangeJson).groupId;
        const QString key = group.isEmpty() ? conflict.id : conflict.peerDeviceId + QLatin1Char('|') + group;
        const auto found = places.constFind(key);
        if (found == places.constEnd()) {
            places.insert(key, cards.size());
            cards.push_back(conflict);
        } else if (conflict.entityType == QLatin1String("entries")) {
            cards[*found] = conflict;
        }
    }
    return cards;
}

QStringList conflictVersionLines(const AppLocalizations& t, const std::optional<Json>& row) {
    if (!row || !row->is_object()) return {t.syncConflictDeletes()};
    QStringList lines;
    const Json& r = *row;
    const auto deleted = r.find("deleted_at");
    if (deleted != r.end() && !deleted->is_null()) lines << t.syncConflictDeletes();
    const auto amount = r.find("amount");
    if (amount != r.end() && amount->is_number()) {
        const qint64 minor =
            amount->is_number_integer() ? amount->get<qint64>() : qint64(std::llround(amount->get<double>()));
        lines << line(t.amount(), Money::plainDecimal(minor));
    }
    const auto description = r.find("description");
    if (description != r.end() && description->is_string() && !description->get<std::string>().empty()) {
        lines << fromStd(description->get<std::string>());
    }
    const auto kind = r.find("kind");
    if (kind != r.end() && kind->is_string()) lines << fromStd(kind->get<std::string>());
    return lines;
}

std::optional<QString> conflictAttachmentPath(const std::optional<Json>& row) {
    if (!row || !row->is_object()) return std::nullopt;
    const auto path = row->find("attachment_path");
    if (path == row->end() || !path->is_string() || path->get<std::string>().empty()) return std::nullopt;
    return fromStd(path->get<std::string>());
}

QString conflictAttachmentLabel(const AppLocalizations& t, const QString& path,
                                const std::optional<SyncAttachmentDescriptor>& descriptor) {
    if (path.startsWith(QLatin1String("fenmor-attachment:"))) {
        if (!descriptor) return t.syncConflictFile();
        return descriptor->sha256.left(12) + descriptor->extension;
    }
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// ---- diagnostics ------------------------------------------------------------

QStringList syncDiagnosticsLines(const AppLocalizations& t, const SyncDiagnosticsSnapshot& d) {
    const auto when = [&](const std::optional<UtcTime>& time) {
        return time ? localTimestampText(*time) : t.syncNeverSynced();
    };
    const QString dash = QStringLiteral("—");
    return {
        line(t.syncLastSuccessful(), when(d.status.lastSuccessfulSync)),
        line(t.syncLastAttempted(), when(d.status.lastAttemptAt)),
        line(t.syncLastFailed(), when(d.lastFailedAt)),
        line(t.syncPendingOutgoing(), number(d.status.pendingOutgoing)),
        line(t.syncPendingIncoming(), dash),
        line(t.syncConflictsLine(), number(d.status.conflicts)),
        line(t.syncAttachmentQueue(), number(d.status.pendingAttachments)),
        line(t.syncOutboxSize(), number(d.outbox)),
        line(t.syncTombstones(), number(d.tombstones)),
        line(t.syncProtocolVersion(), number(d.protocol)),
        line(t.syncSchemaVersion(), number(d.schema)),
        line(t.syncSelectedInterface(), d.interfaceName.value_or(dash)),
        line(t.syncCurrentEndpoint(), d.endpoint.value_or(dash)),
    };
}

QStringList syncDeviceDiagnosticLines(const AppLocalizations& t, const SyncDeviceDiagnostic& device) {
    const QString dash = QStringLiteral("—");
    const QString standing = device.revoked                             ? t.syncTrustRevoked()
                             : device.state == SyncPeerState::connected ? t.syncReachable()
                                                                        : t.syncHealthOffline();
    return {
        device.platform + QStringLiteral(" • ") + standing,
        line(t.syncCurrentEndpoint(), device.endpoint.value_or(dash)),
        line(t.syncLastSync(), device.lastSync.value_or(t.syncNeverSynced())),
        line(t.syncLastSeen(), device.lastSeen.value_or(dash)),
    };
}

}  // namespace fenmor
