/*
 * Puts the entry sheet into a real window over a ledger kept in a temporary folder, and records
 * what the sheet hands back. SetUp fills the ledger with a bank wallet and a person, open builds
 * the window if there is none and then shows the sheet, and fakes supplies its callbacks. Those
 * callbacks read the answer fields when they are called and append to the recorded lists, so a
 * test sets an answer before the click that needs it and reads the lists afterwards.
 */
#pragma once
// The entry sheet in a main window as the application shows it: the
// providers' scope around the overlay host, over a new seeded ledger on a
// fixed clock, with the entity editor, the attachment picker and sharing
// replaced by fakes the test controls. Motion is reduced so layers land at once.

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

#include "database/app_database.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "support/event_loop.h"
#include "support/test_support.h"
#include "support/windows.h"
#include "ui/app_services.h"
#include "ui/entries/entry_sheet.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/reduced_motion.h"
#include "ui/providers/app_providers.h"
#include "ui/window_fixture.h"

namespace fenmor::testing {

class EntrySheetWidgetTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        repository_ = std::make_unique<FinanceRepository>(AppDatabase::open(folder_.path(), clock_), clock_);
        repository_->initialize();
        // The setting is dereferenced unchecked, so this has to come after initialize, which is
        // relied on to have stored a default wallet.
        cash = *repository_->setting(settings_keys::defaultWallet);
        WalletFields bankFields;
        bankFields.name = QStringLiteral("Bank");
        bankFields.type = QStringLiteral("bank");
        bank = repository_->saveWallet(bankFields);
        OwnerFields amalFields;
        amalFields.name = QStringLiteral("Amal");
        amal = repository_->saveOwner(amalFields);
    }

    const AppLocalizations& texts() const { return AppLocalizations::active(); }
    // The repository is the one service given; the other four pointers are null.
    AppServices services() const { return {repository_.get(), nullptr, nullptr, nullptr, nullptr}; }

    // The window with the providers' scope and the overlay host.
    void show(int width = 1100, int height = 900) {
        content_ = new QWidget;
        buildScopedWindow(services(), content_, width, height);
        window_->show();
        EXPECT_TRUE(fenmor::testing::isExposedNow(window_.get()));
        settle();
    }

    // The callbacks capture this fixture, so the sheet must not call them after the fixture is
    // gone.
    EntrySheetDependencies fakes() {
        EntrySheetDependencies dependencies;
        dependencies.clock = &clock_;
        dependencies.editEntity = [this](QWidget*, EntrySheetEntityKind kind, const QList<Category>& categories,
                                         std::function<void(std::optional<EntrySheetNewEntity>)> done) {
            // The number of categories is noted before answering, because done runs here and now,
            // before editEntity returns.
            editorCalls.push_back({kind, int(categories.size())});
            done(editorAnswer);
        };
        dependencies.pickAttachment = [this](QWidget*) -> QFuture<std::optional<QString>> {
            if (attachmentFailure) {
                // Builds a future that has already finished with the stored exception, so the
                // sheet meets the failure when it reads the result.
                QFutureInterface<std::optional<QString>> failed(QFutureInterfaceBase::Started);
                failed.reportException(*attachmentFailure);
                failed.reportFinished();
                return failed.future();
            }
            return QtFuture::makeReadyFuture(attachmentAnswer);
        };
        dependencies.shareAttachment = [this](QWidget*, const QString& path) { shared.push_back(path); };
        return dependencies;
    }

    // Opens the sheet over the content; every result is recorded.
    void open(EntryKind kind, EntrySheetOptions options = {}) {
        // A test that wants another window size calls show itself first; this call is then
        // skipped.
        if (!window_) show();
        showEntrySheet(
            content_, services(), kind, options, [this](std::optional<QString> id) { results.push_back(id); }, fakes());
        settle();
    }

    bool shown(const QString& name) const {
        // A missing widget and a hidden one both count as not shown.
        const QWidget* widget = find(name);
        return widget && widget->isVisible();
    }

    struct EditorCall {
        EntrySheetEntityKind kind;
        int categories;
    };

    testing::TempFolder folder_;
    FixedClock clock_{utc("2026-03-05T08:30:00.000Z")};
    std::unique_ptr<FinanceRepository> repository_;
    QWidget* content_ = nullptr;
    QString cash;
    QString bank;
    QString amal;

    std::vector<std::optional<QString>> results;
    std::vector<EditorCall> editorCalls;
    std::optional<EntrySheetNewEntity> editorAnswer;
    std::optional<QString> attachmentAnswer;
    // When set, it wins over attachmentAnswer.
    std::optional<std::exception_ptr> attachmentFailure;
    std::vector<QString> shared;
};

}  // namespace fenmor::testing
