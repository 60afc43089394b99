#pragma once
// One ledger for the wallets and people pages and the position action: the
// seeded cash wallet, a bank wallet, an archived savings wallet, and owners
// with every shape of balance the pages tell apart.
//
//   amal   person, nothing at all
//   basem  person, lent 5.00, custody 0
//   carla  person, borrowed 3.00 and lent 5.00, custody 0
//   dina   person, custody -15.00 (the user paid for her)
//   eman   person, custody +7.00 and lent 2.00 (a repaid borrow of 1.00 too)
//   trip   purpose, custody +20.00

#include <QAbstractButton>
#include <QTest>

#include "ui/home_fixture.h"
#include "ui/widgets/entity_card.h"

namespace fenmor::testing {

class AccountsTest : public HomeTest {
public:
    void SetUp() override {
        HomeTest::SetUp();
        savings = addWallet(QStringLiteral("Savings box"));
        repository->saveWallet({.name = QStringLiteral("Savings box"),
                                .type = QStringLiteral("savings"),
                                .color = QStringLiteral("0xFF3F51B5"),
                                .icon = QStringLiteral("savings"),
                                .active = false,
                                .id = savings});
        income(100000, "2025-03-01T08:00:00Z");
        basem = addOwner(QStringLiteral("Basem"), OwnerKind::person);
        carla = addOwner(QStringLiteral("Carla"), OwnerKind::person);
        dina = addOwner(QStringLiteral("Dina"), OwnerKind::person);
        eman = addOwner(QStringLiteral("Eman"), OwnerKind::person);
        lend(500, basem, "2025-03-02T08:00:00Z");
        borrow(300, carla, "2025-03-03T08:00:00Z");
        lend(500, carla, "2025-03-04T08:00:00Z");
        expense(1500, "2025-03-05T08:00:00Z", dina);
        income(700, "2025-03-06T08:00:00Z", eman);
        lend(200, eman, "2025-03-07T08:00:00Z");
        borrow(100, eman, "2025-03-08T08:00:00Z");
        repayBorrowed(100, eman, "2025-03-09T08:00:00Z");
        income(2000, "2025-03-10T08:00:00Z", trip);
    }

    OwnerBalance ownerBalance(const QString& id) const {
        for (const OwnerBalance& owner : repository->ownerBalances()) {
            if (owner.owner.id == id) return owner;
        }
        return {};
    }
    std::optional<OwnerFinancialPosition> position(const QString& id) const {
        for (const OwnerFinancialPosition& p : repository->ownerFinancialPositions()) {
            if (p.owner.id == id) return p;
        }
        return std::nullopt;
    }
    WalletBalance walletBalance(const QString& id) const {
        for (const WalletBalance& wallet : repository->walletBalances()) {
            if (wallet.wallet.id == id) return wallet;
        }
        return {};
    }
    // The fixture's owner ids by their names.
    QString idOf(const QString& name) const {
        for (const Owner& owner : repository->owners()) {
            if (owner.name == name) return owner.id;
        }
        return {};
    }

    QString savings;
    QString basem;
    QString carla;
    QString dina;
    QString eman;
};

// The same ledger with one of its list pages (the wallets or the people)
// shown as the main content of the window.
template <class Page>
class AccountsPageTest : public AccountsTest {
protected:
    Page& page(int width = 1100, int height = 760) {
        QWidget* root = open(width, height);
        page_ = new Page(services(), root);
        root->layout()->addWidget(page_);
        settle();
        return *page_;
    }
    EntityCard* card(const QString& id) const { return page_->template findChild<EntityCard*>(id); }
    void click(const QString& key) {
        auto* button = find<QAbstractButton>(key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    Page* page_ = nullptr;
};

}  // namespace fenmor::testing
