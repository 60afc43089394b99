/*
 * Pins which refusal reason, and so which wire code, each sync failure ends in. The tests start at
 * the plain mapping from reason to code, go on to the exception type that carries a reason, and
 * end at failures raised by the version check, the pairing session, the seals and the engine. All
 * of them read the reason back through syncRefusalOf, which takes any standard exception and falls
 * back to syncRejected when it carries no reason.
 */
#include "sync/sync_refusal.h"

#include <gtest/gtest.h>

#include <QFile>
#include <functional>
#include <stdexcept>

#include "core/errors.h"
#include "services/attachment_service.h"
#include "sync/pairing_session.h"
#include "sync/sync_crypto.h"
#include "sync/sync_request_fields.h"
#include "sync_fixture.h"

namespace fenmor {
namespace {

TEST(SyncRefusalTest, EachReasonHasItsWireCode) {
    // The codes are spelled out as literals so that a changed string on the wire fails here even
    // if the enum still compiles.
    const std::vector<std::pair<SyncRefusal, const char*>> cases = {
        {SyncRefusal::updateRequired, "update_required"},
        {SyncRefusal::pairingExpired, "pairing_expired"},
        {SyncRefusal::authRejected, "auth_rejected"},
        {SyncRefusal::ledgerRejected, "ledger_rejected"},
        {SyncRefusal::backupFailed, "backup_failed"},
        {SyncRefusal::reconciliationRequired, "reconciliation_required"},
        {SyncRefusal::syncRejected, "sync_rejected"},
    };
    for (const auto& [reason, code] : cases) {
        EXPECT_EQ(syncRefusalCode(reason), QString::fromLatin1(code)) << code;
        // The reason reaches the code through the failure that carries it.
        EXPECT_EQ(syncRefusalCode(syncRefusalOf(SyncRefused<StateError>(reason, QStringLiteral("x")))),
                  QString::fromLatin1(code));
    }
}

// Both a StateError and a plain std::runtime_error are tried, so the fallback is shown to depend
// on the missing reason and not on the exception class.
TEST(SyncRefusalTest, AFailureWithoutAReasonIsRejectedWhateverItsTextSays) {
    // Words that once chose a code must not choose one any more.
    for (const char* text : {"Backup could not be written", "Financial ledger", "Pairing session expired",
                             "Device authentication failed"}) {
        EXPECT_EQ(syncRefusalOf(StateError(QString::fromLatin1(text))), SyncRefusal::syncRejected) << text;
        EXPECT_EQ(syncRefusalOf(std::runtime_error(text)), SyncRefusal::syncRejected) << text;
    }
}

TEST(SyncRefusalTest, ARefusalKeepsTheKindAndTextOfItsFailure) {
    // Catching by the base class shows that existing StateError handlers still see a refusal, and
    // that the reason survives being read through a base reference.
    try {
        throw SyncRefused<StateError>(SyncRefusal::authRejected, QStringLiteral("Device is not trusted"));
    } catch (const StateError& error) {
        // what() puts the kind in front of the text, while message() returns the bare text.
        EXPECT_STREQ(error.what(), "Bad state: Device is not trusted");
        EXPECT_EQ(error.message(), QStringLiteral("Device is not trusted"));
        EXPECT_EQ(syncRefusalOf(error), SyncRefusal::authRejected);
    }
    try {
        throw SyncRefused<FormatError>(SyncRefusal::ledgerRejected,
                                       QStringLiteral("Invalid financial conflict snapshot"));
    } catch (const FormatError& error) {
        EXPECT_STREQ(error.what(), "FormatException: Invalid financial conflict snapshot");
        EXPECT_EQ(syncRefusalOf(error), SyncRefusal::ledgerRejected);
    }
}

// The failure that `call` raises, as the hub would map it.
SyncRefusal refusalOfCall(const std::function<void()>& call) {
    // A call that raises nothing must fail by itself: it returns syncRejected, which is also the
    // expected reason of the wrong key length case, so the comparison alone would pass.
    try {
        call();
    } catch (const std::exception& error) {
        return syncRefusalOf(error);
    }
    ADD_FAILURE() << "nothing was raised";
    return SyncRefusal::syncRejected;
}

TEST(SyncRefusalTest, TheFailuresOfSealsSessionsAndVersionsCarryTheirReason) {
    const UtcTime now = UtcTime::parse(QStringLiteral("2026-03-01T10:00:00.000Z"));
    const QByteArray key = SyncCrypto::randomBytes(SyncCrypto::kKeyLength);
    // One good seal serves the three open() cases; each changes just the key or the context.
    const QString sealed = SyncCrypto::seal(Json{{"a", 1}}, key, QStringLiteral("context"));
    struct Case {
        const char* what;
        std::function<void()> call;
        SyncRefusal reason;
    };
    const std::vector<Case> cases = {
        {"another protocol",
         [] {
             // This case and the next vary protocol and schema separately, so neither check can
             // stand in for the other.
             syncrequest::requireCompatible(Json{{"protocol", 2}, {"schema", 7}});
         },
         SyncRefusal::updateRequired},
        {"another schema",
         [] {
             syncrequest::requireCompatible(Json{{"protocol", 1}, {"schema", 6}});
         },
         SyncRefusal::updateRequired},
        {"a session used past its life",
         [&] {
             PairingSession session = PairingSession::create(now);
             // One second past the lifetime is the first whole second that is clearly too late.
             session.consume(now.addSeconds(PairingSession::kLifetimeSeconds + 1));
         },
         SyncRefusal::pairingExpired},
        {"a seal under another key",
         [&] { SyncCrypto::open(sealed, SyncCrypto::randomBytes(SyncCrypto::kKeyLength), QStringLiteral("context")); },
         SyncRefusal::authRejected},
        {"a seal under another context", [&] { SyncCrypto::open(sealed, key, QStringLiteral("other")); },
         SyncRefusal::authRejected},
        {"a key of the wrong length", [&] { SyncCrypto::open(sealed, QByteArray(3, 'k'), QStringLiteral("context")); },
         SyncRefusal::syncRejected},
    };
    for (const Case& each : cases) EXPECT_EQ(refusalOfCall(each.call), each.reason) << each.what;
}

TEST(SyncRefusalTest, TheEnginesRefusalsCarryTheirReason) {
    testing::SyncDevice hub("2024-03-15T10:00:00.000Z");
    // The batch is empty, so the refusal can only come from the unknown device id.
    EXPECT_EQ(refusalOfCall([&] { hub.engine->applyBatch(QStringLiteral("stranger"), {}); }),
              SyncRefusal::authRejected);

    // A ledger that fails its check refuses every batch, an empty one too.
    hub.engine->markTrusted(QStringLiteral("phone"), QStringLiteral("Phone"), QStringLiteral("android"));
    const QString source = hub.folder.file(QStringLiteral("r.pdf"));
    {
        // The inner scope destroys the QFile, which closes it and flushes the byte before
        // storeFile reads the source.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    EntryDraft draft = hub.expense(100, hub.cash);
    draft.attachmentPath =
        AttachmentService::storeFile(source, AttachmentService::attachmentsFolder(hub.folder.path()));
    hub.repository->saveEntry(draft);
    // The stored copy goes, not the source: the saved entry now points at a missing file, which is
    // what makes the ledger check fail. The phone was trusted above, so authRejected cannot come
    // first.
    QFile::remove(*draft.attachmentPath);
    EXPECT_EQ(refusalOfCall([&] { hub.engine->applyBatch(QStringLiteral("phone"), {}); }), SyncRefusal::ledgerRejected);
}

}  // namespace
}  // namespace fenmor
