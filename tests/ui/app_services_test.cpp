// What the screens hold of the ledger: the UI connection's reads, and its
// writes only through write(), whose lambda gets the writer's repository.
// Each row is one call; a row that compiles on the face fails the build.

#include <type_traits>

#include "records/ledger_records.h"
#include "records/maintenance_results.h"
#include "repositories/finance_repository.h"
#include "ui/app_services.h"

namespace fenmor {
namespace {

using ScreensLedger = decltype(AppServices::repository);

template <class Ledger, class Call>
constexpr bool callCompilesOn(Call) {
    return std::is_invocable_v<Call, const Ledger&>;
}

// A write at once on the repository's own connection: the owner's pointer
// makes it (so the row is spelled right), the face does not.
template <class Call>
constexpr bool ownerOnlyWrites(Call call) {
    return callCompilesOn<FinanceRepository*>(call) && !callCompilesOn<ScreensLedger>(call);
}
template <class Call>
constexpr bool faceTakes(Call call) {
    return callCompilesOn<ScreensLedger>(call);
}

static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->saveEntry(EntryDraft{}))) {}));
static_assert(ownerOnlyWrites(
    [](const auto& l) -> decltype(void(l->saveEntry(EntryDraft{}, FinanceRepository::SaveEntryOptions{}))) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->deleteEntry(QString()))) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->setSetting(QString(), QString()))) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->setSettingQuietly(QString(), QString()))) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->setCurrency(QString()))) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->saveWallet(WalletFields{}))) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->saveOwner(OwnerFields{}))) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->saveCategory(CategoryFields{}))) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->reorder(QString(), QStringList()))) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->saveBudget(1, QString(), UtcTime()))) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->deleteBudget(QString()))) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->removeUnreadableRecord(UnreadableRecord{}))) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->cleanUnusedAttachments())) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->resetFinancialData())) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->deleteFinancialRange(UtcTime(), UtcTime()))) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->deleteWallet(QString()))) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->deletePerson(QString()))) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->importBackup(QString()))) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->importJson(QString()))) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->createSyncRecoveryPoint())) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->settle(QString(), QString(), 1))) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->reconcile(QString(), 1))) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->moveAllocation({}, {}, 1, false))) {}));
static_assert(ownerOnlyWrites(
    [](const auto& l) -> decltype(void(l->saveRecurringTemplate(FinanceRepository::RecurringTemplateFields{}))) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->setRecurringActive(QString(), true))) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->deleteRecurring(QString()))) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->postRecurring(QString(), UtcTime()))) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->skipRecurring(QString(), UtcTime()))) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->initialize())) {}));
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->close())) {}));
// The connection itself, on which anything could be run.
static_assert(ownerOnlyWrites([](const auto& l) -> decltype(void(l->database())) {}));

// A snapshot's repository only reads either, although its connection is not
// the UI's: the UI thread opens one too.
static_assert(
    !faceTakes([](const auto& l) -> decltype(void(l->snapshotSource().open().ledger().saveEntry(EntryDraft{}))) {}));

// The face reads at once, and writes through the ledger writer.
struct SaveOnTheWriter {
    QString operator()(FinanceRepository& writer) const { return writer.saveEntry(EntryDraft{}); }
};
static_assert(faceTakes([](const auto& l) -> decltype(void(l->wallets())) {}));
static_assert(faceTakes([](const auto& l) -> decltype(void(l->entryPage({}, 1))) {}));
static_assert(faceTakes([](const auto& l) -> decltype(void(l->setting(QString()))) {}));
static_assert(faceTakes([](const auto& l) -> decltype(void(l.write(SaveOnTheWriter{}))) {}));
static_assert(faceTakes([](const auto& l) -> decltype(void(l.setSettingAsync(QString(), QString()))) {}));

}  // namespace
}  // namespace fenmor
