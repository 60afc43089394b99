#pragma once
// The fixed texts of the device-sync wire protocol that every device must
// share: the labels that bind a sealed message to its kind, and the label of
// the pairing key derivation. Each context is its label immediately followed
// by what the message is bound to; counters are plain decimal digits. A phone
// builds the same texts (docs/sync-protocol.md), so none of them may change.

#include <QString>
#include <QtGlobal>
#include <string_view>

namespace fenmor::syncprotocol {

inline constexpr std::string_view kPairRequestLabel = "pair-request:";
inline constexpr std::string_view kPairResponseLabel = "pair-response:";
inline constexpr std::string_view kSyncRequestLabel = "sync-request-v1:";
inline constexpr std::string_view kSyncResponseLabel = "sync-response-v1:";
inline constexpr std::string_view kAttachmentRequestLabel = "attachment-request-v1:";
inline constexpr std::string_view kAttachmentResponseLabel = "attachment-response-v1:";
// The HKDF info of the pairing key is this label followed by the session id.
inline constexpr std::string_view kPairKeyInfoLabel = "fenmor-pair-v1:";

inline constexpr int kProtocolVersion = 1;
inline constexpr int kSchemaVersion = 7;
inline constexpr quint16 kHubPort = 48698;
inline constexpr quint16 kAnnouncementPort = 48699;

inline QString label(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

inline QString pairRequestContext(const QString& sessionId) { return label(kPairRequestLabel) + sessionId; }
inline QString pairResponseContext(const QString& sessionId) { return label(kPairResponseLabel) + sessionId; }

// Messages from a device to the hub name the sender first; replies name the hub first.
inline QString directedContext(std::string_view labelText, const QString& from, const QString& to, qint64 counter) {
    return label(labelText) + from + QLatin1Char(':') + to + QLatin1Char(':') + QString::number(counter);
}
inline QString syncRequestContext(const QString& deviceId, const QString& hubId, qint64 counter) {
    return directedContext(kSyncRequestLabel, deviceId, hubId, counter);
}
inline QString syncResponseContext(const QString& hubId, const QString& deviceId, qint64 counter) {
    return directedContext(kSyncResponseLabel, hubId, deviceId, counter);
}
inline QString attachmentRequestContext(const QString& deviceId, const QString& hubId, qint64 counter) {
    return directedContext(kAttachmentRequestLabel, deviceId, hubId, counter);
}
inline QString attachmentResponseContext(const QString& hubId, const QString& deviceId, qint64 counter) {
    return directedContext(kAttachmentResponseLabel, hubId, deviceId, counter);
}
inline QString pairKeyInfo(const QString& sessionId) { return label(kPairKeyInfoLabel) + sessionId; }

}  // namespace fenmor::syncprotocol
