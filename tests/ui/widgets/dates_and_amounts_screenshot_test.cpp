// Pictures of the date pickers (light and dark) and of amounts and dates
// beside names in the other script (entry rows, a money card), in English and
// Arabic, for a person to look at. Written only when FENMOR_SCREENSHOT_DIR
// names a folder. Under Xvfb:
//   FENMOR_SCREENSHOT_DIR=/tmp QT_QPA_PLATFORM=xcb xvfb-run ./tests/test_ui --gtest_filter='DatesAndAmountsScreenshot*'

#include <QApplication>
#include <QDir>
#include <QStyle>

#include "core/clock.h"
#include "support/manual_time.h"
#include "support/picture_support.h"
#include "ui/kit/date_picker_sheet.h"
#include "ui/kit/icon_font.h"
#include "ui/widgets/money_card.h"
#include "ui/widgets/transaction_list_tile.h"
#include "views_fixture.h"

namespace fenmor::testing {
namespace {

using DatesAndAmountsScreenshotTest = ViewsTest;

TEST_F(DatesAndAmountsScreenshotTest, PickersRowsAndCardsInBothLanguages) {
    FENMOR_PICTURE_FOLDER(folder);
    ManualTime time;
    ui::installUiFont();
    const auto save = [&](const QString& name) {
        EXPECT_TRUE(savePicture(*window_, time, folder, name)) << name.toStdString();
    };
    // 01:30 on 15 June 2024 in Cairo, still the 14th in UTC.
    const FixedClock clock{utc("2024-06-14T22:30:00Z")};

    for (const char* language : {"en", "ar"}) {
        useLanguage(language);
        const QString lang = QString::fromLatin1(language);
        const AppLocalizations& t = AppLocalizations::active();
        for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
            usePictureTheme(brightness);
            const QString shade = brightness == ui::Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
            show(1000, 760);
            ui::showDatePicker(
                navigator(), clock,
                {.title = t.entryDate(), .cancelLabel = t.entryCancel(), .confirmLabel = t.entryConfirmDate()},
                [](auto) {});
            save(QStringLiteral("picker-%1-%2").arg(lang, shade));
            navigator().closeAll();
            settle();
            ui::showDateRangePicker(navigator(), clock,
                                    {.title = t.reportsRangeTitle(),
                                     .cancelLabel = t.entryCancel(),
                                     .confirmLabel = t.entryConfirmDate(),
                                     .initial = ui::DayRange{QDate(2024, 6, 3), QDate(2024, 6, 12)}},
                                    [](auto) {});
            save(QStringLiteral("range-picker-%1-%2").arg(lang, shade));
            navigator().closeAll();
            settle();
        }
        usePictureTheme(ui::Brightness::light);

        // Rows with a wallet name in either script before the date, and
        // amounts of both signs on cards.
        show(1000, 760);
        FinanceEntry entry;
        entry.id = QStringLiteral("e1");
        entry.kind = EntryKind::expense;
        entry.amount = 1500;
        entry.description = QStringLiteral("Groceries");
        entry.occurredAt = LocalCalendar::at(QDate(2026, 11, 4), 19, 28);
        for (const char* wallet : {"محفظة البيت", "Home wallet"}) {
            content_->layout()->addWidget(new TransactionListTile(
                entry, QStringLiteral("EGP"), {.subtitlePrefix = QString::fromUtf8(wallet)}, content_));
        }
        for (const qint64 amount : {-1500, 123456}) {
            content_->layout()->addWidget(new MoneyCard({.title = t.reportsYouOwe(),
                                                         .currency = QStringLiteral("EGP"),
                                                         .amount = amount,
                                                         .iconName = QStringLiteral("insights_outlined"),
                                                         .colorBySign = true},
                                                        content_));
        }
        qobject_cast<QVBoxLayout*>(content_->layout())->addStretch(1);
        save(QStringLiteral("rows-%1").arg(lang));
    }
    dropPictureTheme();
}

}  // namespace
}  // namespace fenmor::testing
