// Pictures of the audit history page and of the detail of an edited entry,
// in English and Arabic, with the application's theme, for a person to look
// at. Written only when FENMOR_SCREENSHOT_DIR names a folder. Under Xvfb:
//   FENMOR_SCREENSHOT_DIR=/tmp QT_QPA_PLATFORM=xcb xvfb-run ./tests/test_ui --gtest_filter='AuditScreenshot*'

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QStyle>
#include <QToolButton>

#include "support/event_loop.h"
#include "support/manual_time.h"
#include "support/picture_support.h"
#include "ui/home_fixture.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/settings/audit_history_screen.h"
#include "ui/settings/settings_screen.h"
#include "ui/theme.h"

namespace fenmor::testing {
namespace {

using AuditScreenshotTest = PictureTest<HomeTest>;

TEST_F(AuditScreenshotTest, HistoryAndDetailInBothLanguages) {
    // A short history: an expense for Food, edited to a transfer for Amal, a
    // deleted one, and a currency change.
    clock.advanceMillis(60000);
    EntryDraft d = draft(EntryKind::expense, FinancialRole::standard, 2500, std::nullopt, "2025-03-12T07:30:00.000Z");
    d.categoryId = category(QStringLiteral("category.food"));
    const QString id = repository->saveEntry(d);
    clock.advanceMillis(60000);
    d.kind = EntryKind::transfer;
    d.destinationWalletId = bank;
    d.ownerId = amal;
    d.categoryId.reset();
    d.amount = 4000;
    repository->saveEntry(d, {.id = id});
    clock.advanceMillis(60000);
    repository->deleteEntry(expense(990));

    for (const char* language : {"en", "ar"}) {
        const QString lang = QString::fromLatin1(language);
        AppLocalizations::setActive(QLocale(lang));
        QApplication::setLayoutDirection(lang == QStringLiteral("ar") ? Qt::RightToLeft : Qt::LeftToRight);
        QWidget* root = open(900, 800);
        auto* page = new SettingsScreen(services(), root);
        root->layout()->addWidget(page);
        settle();
        SettingsScreen::showAudit(page);
        save(QStringLiteral("audit-%1-history").arg(lang));
        auto* history = window_->findChild<AuditHistoryScreen*>(QStringLiteral("audit-history"));
        ASSERT_NE(history, nullptr);
        for (int row = 0; row < history->model().rowCount(); ++row) {
            if (history->model().rowAt(row).value(QStringLiteral("action")).toString() == QStringLiteral("edited")) {
                history->openRow(row);
                break;
            }
        }
        save(QStringLiteral("audit-%1-detail").arg(lang));
        if (auto* toggle = window_->findChild<QToolButton*>(QStringLiteral("audit-technical-toggle"))) {
            toggle->click();
            save(QStringLiteral("audit-%1-detail-technical").arg(lang));
            // A narrow window and a wide, short one: the dialog keeps its
            // columns and its Cancel inside.
            window_->resize(600, 800);
            save(QStringLiteral("audit-%1-detail-600").arg(lang));
            window_->resize(1360, 700);
            save(QStringLiteral("audit-%1-detail-1360").arg(lang));
        }
        window_.reset();
        settle();
    }
}

}  // namespace
}  // namespace fenmor::testing
