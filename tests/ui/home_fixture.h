#pragma once
// The home and transactions pages as the application shows them: a main
// window whose central widget is the provider scope, holding the widget the
// overlay host lives on (as the root application does), over a seeded ledger
// on a fixed clock. Draft builders record entries through the repository, so
// balances, loans and the change signal are the real ones. Motion is reduced
// so layers land at once.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

#include "core/clock.h"
#include "database/app_database.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "support/entries_fixture.h"
#include "support/event_loop.h"
#include "support/test_support.h"
#include "support/windows.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/reduced_motion.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/providers/app_providers.h"
#include "ui/window_fixture.h"

namespace fenmor::testing {

class HomeTest : public WindowTest, public SeededLedger {
public:
    // Wednesday 12 March 2025, 10:00 in Cairo (UTC+2).
    HomeTest() : SeededLedger("2025-03-12T08:00:00.000Z") {}

    void SetUp() override {
        WindowTest::SetUp();
        openSeededLedger();
    }

    AppServices services() const { return {repository.get(), nullptr, eventLog, nullptr, nullptr}; }

    // The window alone; pages are built inside the widget it returns (the
    // overlay host's, inside the provider scope) and added to its layout.
    QWidget* open(int width = 1100, int height = 760) {
        showWindow(width, height);
        EXPECT_TRUE(fenmor::testing::isExposedNow(window_.get()));
        settle();
        return hostWidget_;
    }

    // As open(), but for pictures under a real X server, which exposes
    // windows when it gets to them: waits for the exposure through the
    // event loop.
    QWidget* openForPicture(int width, int height) {
        showWindow(width, height);
        EXPECT_TRUE(waitUntil([this] { return window_->windowHandle() && window_->windowHandle()->isExposed(); }));
        return hostWidget_;
    }

    void showWindow(int width, int height) { showWindowWith(services(), width, height); }
    // The window with the scope over `services`, its host widget laid out as a column.
    void showWindowWith(const AppServices& services, int width, int height) {
        hostWidget_ = new QWidget;
        auto* column = new QVBoxLayout(hostWidget_);
        column->setContentsMargins(0, 0, 0, 0);
        providers_ = &buildScopedWindow(services, hostWidget_, width, height).providers();
        window_->show();
    }

    void resize(int width) {
        window_->resize(width, window_->height());
        settle();
    }

    // The texts of every label under `root`, in creation order.
    static QStringList labelTexts(const QWidget* root) {
        QStringList out;
        for (const QLabel* label : root->findChildren<QLabel*>()) out << label->text();
        return out;
    }

    QWidget* hostWidget() const { return hostWidget_; }
    AppProviders& providers() const { return *providers_; }
    // The message of the snack bar now shown, or empty.
    QString snackText() const {
        QWidget* current = snacks().current();
        if (!current) return {};
        QStringList texts = labelTexts(current);
        texts.removeAll(QString());
        return texts.join(QLatin1Char('|'));
    }

    // ---- the ledger -----------------------------------------------------------

    QString addWallet(const QString& name) { return testing::addWallet(*repository, name); }
    QString addOwner(const QString& name, OwnerKind kind) { return testing::addOwner(*repository, name, kind); }
    QString category(const QString& systemKey) const { return seededCategory(*repository, systemKey); }

    EntryDraft draft(EntryKind kind, FinancialRole role, qint64 amount, std::optional<QString> owner = std::nullopt,
                     const char* occurred = nullptr) const {
        EntryDraft d = entryDraft(kind, role, amount, cash, std::move(owner));
        if (occurred) d.occurredAt = utc(occurred);
        return d;
    }
    QString expense(qint64 amount, const char* occurred = nullptr, std::optional<QString> owner = std::nullopt,
                    const QString& description = {}) {
        EntryDraft d = draft(EntryKind::expense, FinancialRole::standard, amount, std::move(owner), occurred);
        d.description = description;
        return repository->saveEntry(d);
    }
    QString income(qint64 amount, const char* occurred = nullptr, std::optional<QString> owner = std::nullopt,
                   const QString& description = {}) {
        EntryDraft d = draft(EntryKind::income, FinancialRole::standard, amount, std::move(owner), occurred);
        d.description = description;
        return repository->saveEntry(d);
    }
    QString transfer(qint64 amount, const QString& from, const QString& to, const char* occurred = nullptr) {
        EntryDraft d = draft(EntryKind::transfer, FinancialRole::standard, amount, std::nullopt, occurred);
        d.walletId = from;
        d.destinationWalletId = to;
        return repository->saveEntry(d);
    }
    QString borrow(qint64 amount, const QString& person, const char* occurred = nullptr) {
        return repository->saveEntry(draft(EntryKind::income, FinancialRole::borrow, amount, person, occurred));
    }
    QString lend(qint64 amount, const QString& person, const char* occurred = nullptr) {
        return repository->saveEntry(draft(EntryKind::expense, FinancialRole::lend, amount, person, occurred));
    }
    QString repayBorrowed(qint64 amount, const QString& person, const char* occurred = nullptr,
                          const QString& description = {}) {
        EntryDraft d = draft(EntryKind::expense, FinancialRole::borrowRepayment, amount, person, occurred);
        d.description = description;
        return repository->saveEntry(d);
    }
    QString receiveLent(qint64 amount, const QString& person, const char* occurred = nullptr) {
        return repository->saveEntry(draft(EntryKind::income, FinancialRole::lendRepayment, amount, person, occurred));
    }

    // The diagnostic log the pages get; none unless a test opens one.
    DiagnosticEventLog* eventLog = nullptr;

    QWidget* hostWidget_ = nullptr;
    AppProviders* providers_ = nullptr;
};

}  // namespace fenmor::testing
