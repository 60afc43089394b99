// The reset tile with its real dialogs, used as a person would: delete a
// settled month through the date dialog and the PIN check, and reset the
// ledger after a backup through the real export flow. A wrong PIN keeps the
// dialog open with nothing deleted; the progress dialog is up while the work
// runs; the tile is disabled from the tap to the last message. With
// FENMOR_SCREENSHOT_DIR set, every dialog is also saved as a picture, in
// English and in Arabic:
//   FENMOR_SCREENSHOT_DIR=/tmp QT_QPA_PLATFORM=xcb xvfb-run ./tests/test_ui --gtest_filter='FinancialResetTile*'

#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTest>
#include <utility>

#include "frame_services/security/user_verification.h"
#include "support/fake_file_picker.h"
#include "support/in_memory_secure_store.h"
#include "support/ledger_fingerprint.h"
#include "support/manual_time.h"
#include "support/picture_support.h"
#include "support/shown_text.h"
#include "support/typing.h"
#include "ui/home_fixture.h"
#include "ui/kit/date_picker_sheet.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/settings/financial_reset_flow.h"
#include "ui/settings/financial_reset_tile.h"
#include "ui/settings/settings_screen.h"
#include "ui/theme.h"
#include "ui/widgets/attachment_actions.h"

namespace fenmor::testing {
namespace {

class NoDevice final : public UserVerification {
public:
    QFuture<bool> isDeviceSupported() override { return QtFuture::makeReadyFuture(false); }
    QFuture<bool> canCheckBiometrics() override { return QtFuture::makeReadyFuture(false); }
    QFuture<bool> authenticate(const VerificationPrompt&) override { return QtFuture::makeReadyFuture(false); }
};

// Asks nothing back: every question stays open.
class FinancialResetPromptsThatWait final : public FinancialResetPrompts {
public:
    bool stillShown() const override { return true; }
    void askToSetPin(Answer<bool>) override {}
    void openSecuritySettings(std::function<void()>) override {}
    void chooseScope(Answer<QString>) override {}
    void warn(const QString&, Answer<bool>) override {}
    void confirmReset(Answer<QString>) override {}
    void backUp(std::function<void(bool)>) override {}
    void verify(const SecurityService&, FinancialDeletion, Answer<bool>) override {}
    void showProgress(FinancialDeletion, std::function<void()>) override {}
    void closeProgress() override {}
    void snack(const QString&) override {}
    void pickRange(Answer<ui::DayRange>) override {}
    void closeRangePicker() override {}
    void confirmRange(const QString&, Answer<bool>) override {}
    void message(const QString&, std::function<void()>) override {}
};

class QuietDesktop final : public DesktopServices {
public:
    bool openUrl(const QUrl&) override { return false; }
    void copyToClipboard(const QString& text) override { copied << text; }
    FilePicker& filePicker() override { return picker; }
    QStringList copied;
    FakeFilePicker picker;
};

// The columns where a word-wrapped label's lines put ink, drawn as the label
// draws them but on a canvas wider than the label, so that ink running past
// its edges shows: in the label's coordinates.
std::pair<int, int> unclippedInk(const QLabel* label) {
    constexpr int pad = 24;
    QImage canvas(label->width() + 2 * pad, label->height(), QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.setLayoutDirection(label->layoutDirection());
    painter.setFont(label->font());
    painter.setPen(Qt::black);
    const Qt::LayoutDirection direction = label->text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    painter.drawText(label->contentsRect().translated(pad, 0),
                     int(QStyle::visualAlignment(direction, label->alignment())) | Qt::TextWordWrap, label->text());
    painter.end();
    int first = -1;
    int last = -1;
    for (int x = 0; x < canvas.width(); ++x) {
        for (int y = 0; y < canvas.height(); ++y) {
            if (qGray(canvas.pixel(x, y)) < 160) {
                if (first < 0) first = x;
                last = x;
                break;
            }
        }
    }
    return {first - pad, last - pad};
}

// The columns of a button's icon and text: what differs from its fill across
// its middle band, inside its outline.
std::pair<int, int> contentInk(QWidget* button) {
    const QImage picture = button->grab().toImage();
    const qreal ratio = picture.devicePixelRatio() > 0 ? picture.devicePixelRatio() : 1.0;
    const int middle = picture.height() / 2;
    const int inset = int(6 * ratio);
    const QRgb fill = picture.pixel(inset, middle);
    int first = -1;
    int last = -1;
    for (int x = inset; x < picture.width() - inset; ++x) {
        for (int y = middle - int(8 * ratio); y <= middle + int(8 * ratio); ++y) {
            const QRgb pixel = picture.pixel(x, y);
            if (std::abs(qRed(pixel) - qRed(fill)) + std::abs(qGreen(pixel) - qGreen(fill)) +
                    std::abs(qBlue(pixel) - qBlue(fill)) >
                60) {
                if (first < 0) first = x;
                last = x;
                break;
            }
        }
    }
    return {int(first / ratio), int(last / ratio)};
}

class FinancialResetTileTest : public HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        DesktopServices::setOverride(&desktop);
        if (!shots.isEmpty()) {
            // The application's looks, for pictures a person looks at.
            ui::installUiFont();
            const ui::FenmorTheme theme = ui::buildFenmorTheme(QColor(0xFF177E71), ui::Brightness::light);
            ui::KitTheme::setCurrent(theme.kitTheme());
            qApp->setPalette(theme.palette());
            qApp->setStyleSheet(theme.styleSheet());
        }
        QFuture<void> pin = SecurityService(store, device, store->pinMarker()).setPin(QStringLiteral("2468"));
        ASSERT_TRUE(waitUntil([&] { return pin.isFinished(); }));
    }
    void TearDown() override {
        DesktopServices::setOverride(nullptr);
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QApplication::style()->standardPalette());
        ui::KitTheme::setCurrent(ui::KitTheme::lightDefault());
        HomeTest::TearDown();
    }

    // A page holding only the tile, as the settings page holds it.
    void openPage(Qt::LayoutDirection direction = Qt::LeftToRight) {
        QApplication::setLayoutDirection(direction);
        QWidget* root = shots.isEmpty() ? open(900, 760) : openForPicture(900, 760);
        page = new QWidget(root);
        auto* column = new QVBoxLayout(page);
        column->addWidget(new FinancialResetTile(
            page,
            [this](std::function<void(bool)> done) {
                ++backups;
                SettingsScreen::exportBackup(page, std::move(done));
            },
            page, [this] { return SecurityService(store, device, store->pinMarker()); }));
        column->addStretch(1);
        root->layout()->addWidget(page);
        settle();
    }
    QAbstractButton* tile() const { return find<QAbstractButton>(QStringLiteral("reset-financial-data")); }
    ui::DialogFrame* dialog(const QString& key) const { return find<ui::DialogFrame>(key); }
    void click(const QString& key) {
        auto* button = find<QAbstractButton>(key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        ASSERT_TRUE(button->isEnabled()) << key.toStdString();
        button->click();
        settle();
    }
    // Waits until the dialog is up (the PIN check and the work report from a worker).
    ui::DialogFrame* await(const QString& key) {
        EXPECT_TRUE(waitUntil([&] { return dialog(key) && dialog(key)->isVisible(); })) << key.toStdString();
        settle();
        return dialog(key);
    }
    void shoot(const QString& name) {
        if (shots.isEmpty()) return;
        EXPECT_TRUE(savePicture(*window_, time, shots, name)) << name.toStdString();
    }
    void pickDay(const QString& button, QDate day) {
        click(button);
        auto* sheet = window_->findChild<ui::DatePickerSheet*>();
        ASSERT_NE(sheet, nullptr);
        sheet->calendar()->setSelectedDate(day);
        sheet->confirmButton()->click();
        settle();
    }
    // Pressing the delete button, or with `byKeys` typing key by key and
    // pressing Enter.
    void typePin(const QString& pin, bool byKeys = false) {
        auto* field = find<QLineEdit>(QStringLiteral("reset-verification"));
        ASSERT_NE(field, nullptr);
        if (byKeys) {
            field->clear();
            typeText(field, pin);
            QTest::keyClick(field, Qt::Key_Return);
        } else {
            field->setText(pin);
            dialog(QStringLiteral("reset-verification-dialog"))->actionButton()->click();
        }
        ASSERT_TRUE(waitUntil([&] {
            ui::DialogFrame* d = dialog(QStringLiteral("reset-verification-dialog"));
            return !d || !d->isBusy();
        }));
        settle();
    }

    QuietDesktop desktop;
    ManualTime time;
    std::shared_ptr<InMemorySecureStore> store = std::make_shared<InMemorySecureStore>();
    std::shared_ptr<NoDevice> device = std::make_shared<NoDevice>();
    QWidget* page = nullptr;
    int backups = 0;
    QString shots = pictureFolder();
};

TEST_F(FinancialResetTileTest, DeletingASettledMonthThroughTheDialogs) {
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        const QString lang = direction == Qt::RightToLeft ? QStringLiteral("ar") : QStringLiteral("en");
        SCOPED_TRACE(lang.toStdString());
        AppLocalizations::setActive(QLocale(lang));
        income(5000, "2025-02-10T10:00:00.000Z");
        income(700, "2025-03-05T10:00:00.000Z");
        expense(700, "2025-03-20T10:00:00.000Z");
        openPage(direction);
        shoot(QStringLiteral("range-%1-0-tile").arg(lang));

        click(QStringLiteral("reset-financial-data"));
        ASSERT_NE(await(QStringLiteral("reset-scope-dialog")), nullptr);
        EXPECT_FALSE(tile()->isEnabled()) << "busy from the tap on";
        shoot(QStringLiteral("range-%1-1-scope").arg(lang));
        click(QStringLiteral("delete-date-range"));

        ui::DialogFrame* dates = await(QStringLiteral("range-date-dialog"));
        ASSERT_NE(dates, nullptr);
        EXPECT_EQ(dates->width(), 440) << "its full width on a window wide enough";
        EXPECT_FALSE(dates->actionButton()->isEnabled());
        // The missing days are said once, not repeated on each button.
        const AppLocalizations& t = AppLocalizations::active();
        EXPECT_EQ(find<QPushButton>(QStringLiteral("range-from-date"))->text(),
                  t.rangeFromDate() + QStringLiteral(": ") + t.rangeDayNotChosen());
        EXPECT_EQ(find<QPushButton>(QStringLiteral("range-to-date"))->text(),
                  t.rangeToDate() + QStringLiteral(": ") + t.rangeDayNotChosen());
        EXPECT_TRUE(find<QLabel>(QStringLiteral("range-select-dates"))->isVisible());
        shoot(QStringLiteral("range-%1-2-dates-empty").arg(lang));
        pickDay(QStringLiteral("range-from-date"), QDate(2025, 3, 31));
        pickDay(QStringLiteral("range-to-date"), QDate(2025, 3, 1));
        EXPECT_FALSE(dates->actionButton()->isEnabled()) << "the first day after the last";
        pickDay(QStringLiteral("range-from-date"), QDate(2025, 3, 1));
        pickDay(QStringLiteral("range-to-date"), QDate(2025, 3, 31));
        EXPECT_TRUE(dates->actionButton()->isEnabled());
        EXPECT_TRUE(find<QPushButton>(QStringLiteral("range-from-date"))->text().endsWith(shownText("[[2025-03-01]]")))
            << find<QPushButton>(QStringLiteral("range-from-date"))->text().toStdString();
        EXPECT_FALSE(find<QLabel>(QStringLiteral("range-select-dates"))->isVisible());
        shoot(QStringLiteral("range-%1-3-dates").arg(lang));
        click(QStringLiteral("range-continue"));

        ASSERT_NE(await(QStringLiteral("range-confirm-dialog")), nullptr);
        shoot(QStringLiteral("range-%1-4-confirm").arg(lang));
        dialog(QStringLiteral("range-confirm-dialog"))->actionButton()->click();
        settle();

        ASSERT_NE(await(QStringLiteral("reset-verification-dialog")), nullptr);
        // The PIN asked for one period is not the full reset's.
        EXPECT_EQ(dialog(QStringLiteral("reset-verification-dialog"))->findChild<QLabel*>("dialog-title")->text(),
                  t.rangeDeleteAction());
        EXPECT_EQ(find<QLabel>(QStringLiteral("reset-verification-text"))->text(), t.rangeVerifyText());
        const auto before = ledgerFingerprint(repository->database());
        typePin(QStringLiteral("1111"));
        ASSERT_NE(dialog(QStringLiteral("reset-verification-dialog")), nullptr) << "a wrong PIN keeps it open";
        EXPECT_EQ(find<QLabel>(QStringLiteral("reset-verification-error"))->text(),
                  AppLocalizations::active().resetIncorrectPin());
        EXPECT_EQ(ledgerFingerprint(repository->database()), before);
        shoot(QStringLiteral("range-%1-5-wrong-pin").arg(lang));
        // On an Arabic keyboard the same PIN is typed in Arabic-Indic digits.
        if (lang == QStringLiteral("ar")) {
            typePin(QStringLiteral("٢٤٦٨"), true);
        } else {
            typePin(QStringLiteral("2468"));
        }

        ASSERT_TRUE(waitUntil([&] { return tile()->isEnabled(); }));
        settle();
        EXPECT_EQ(snackText(), AppLocalizations::active().rangeDeleted(shownText("[[2]]")));
        EXPECT_EQ(repository->entries().size(), 1);
        shoot(QStringLiteral("range-%1-6-done").arg(lang));

        window_.reset();
        settle();
        sql::exec(repository->database(), "DELETE FROM postings");
        sql::exec(repository->database(), "DELETE FROM entries");
    }
}

TEST_F(FinancialResetTileTest, ResettingTheLedgerAfterABackup) {
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        const QString lang = direction == Qt::RightToLeft ? QStringLiteral("ar") : QStringLiteral("en");
        SCOPED_TRACE(lang.toStdString());
        AppLocalizations::setActive(QLocale(lang));
        income(5000, "2025-02-10T10:00:00.000Z");
        expense(1200, "2025-03-05T10:00:00.000Z");
        openPage(direction);

        click(QStringLiteral("reset-financial-data"));
        ASSERT_NE(await(QStringLiteral("reset-scope-dialog")), nullptr);
        click(QStringLiteral("delete-entire-period"));
        ASSERT_NE(await(QStringLiteral("reset-warning-dialog")), nullptr);
        shoot(QStringLiteral("reset-%1-1-warning").arg(lang));
        dialog(QStringLiteral("reset-warning-dialog"))->actionButton()->click();
        settle();

        ASSERT_NE(await(QStringLiteral("reset-confirm-dialog")), nullptr);
        shoot(QStringLiteral("reset-%1-2-confirm").arg(lang));
        const auto before = ledgerFingerprint(repository->database());
        const int backupsBefore = backups;
        click(QStringLiteral("reset-confirm-backup"));
        ui::DialogFrame* exporting = await(QStringLiteral("export-backup-dialog"));
        ASSERT_NE(exporting, nullptr);
        exporting->actionButton()->click();
        ASSERT_NE(await(QStringLiteral("backup-saved-dialog")), nullptr);
        dialog(QStringLiteral("backup-saved-dialog"))->findChild<QPushButton*>(QStringLiteral("backup-copy"))->click();
        settle();
        EXPECT_EQ(backups, backupsBefore + 1);
        EXPECT_EQ(ledgerFingerprint(repository->database()), before) << "a backup changes nothing";

        ASSERT_NE(await(QStringLiteral("reset-confirm-dialog")), nullptr) << "asked again after the backup";
        click(QStringLiteral("reset-confirm-delete"));
        ASSERT_NE(await(QStringLiteral("reset-verification-dialog")), nullptr);
        shoot(QStringLiteral("reset-%1-3-verification").arg(lang));
        find<QLineEdit>(QStringLiteral("reset-verification"))->setText(QStringLiteral("2468"));
        dialog(QStringLiteral("reset-verification-dialog"))->actionButton()->click();

        // The progress dialog is up (painted before the work starts) until the worker reports.
        QPixmap progress;
        ASSERT_TRUE(waitUntil([&] {
            ui::DialogFrame* d = dialog(QStringLiteral("reset-progress-dialog"));
            if (d && d->isVisible() && progress.isNull()) progress = window_->grab();
            return !progress.isNull() || tile()->isEnabled();
        }));
        if (!shots.isEmpty() && !progress.isNull()) {
            EXPECT_TRUE(progress.save(QDir(shots).filePath(QStringLiteral("reset-%1-4-progress.png").arg(lang))));
        }
        ASSERT_TRUE(waitUntil([&] { return tile()->isEnabled(); }));
        settle();
        EXPECT_EQ(snackText(), AppLocalizations::active().resetSucceeded());
        EXPECT_TRUE(repository->entries().isEmpty());
        shoot(QStringLiteral("reset-%1-5-done").arg(lang));

        window_.reset();
        settle();
    }
}

TEST_F(FinancialResetTileTest, WithoutAPinOrWithAnEmptyPeriodTheRunEndsBeforeThePinIsAsked) {
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        const QString lang = direction == Qt::RightToLeft ? QStringLiteral("ar") : QStringLiteral("en");
        SCOPED_TRACE(lang.toStdString());
        AppLocalizations::setActive(QLocale(lang));
        income(700, "2025-03-05T10:00:00.000Z");
        openPage(direction);
        const auto before = ledgerFingerprint(repository->database());

        // No PIN: only the question, then the app-lock page; back from it, nothing more.
        QFuture<void> off = SecurityService(store, device, store->pinMarker()).disable();
        ASSERT_TRUE(waitUntil([&] { return off.isFinished(); }));
        click(QStringLiteral("reset-financial-data"));
        ui::DialogFrame* needsPin = await(QStringLiteral("reset-needs-pin-dialog"));
        ASSERT_NE(needsPin, nullptr);
        shoot(QStringLiteral("early-%1-1-needs-pin").arg(lang));
        needsPin->actionButton()->click();
        ASSERT_TRUE(waitUntil([&] { return topRouteKey() == QStringLiteral("security-settings-page"); }));
        shoot(QStringLiteral("early-%1-2-app-lock-page").arg(lang));
        EXPECT_FALSE(tile()->isEnabled()) << "busy until the user leaves the app-lock page";
        navigator().pop();
        ASSERT_TRUE(waitUntil([&] { return tile()->isEnabled(); }));
        EXPECT_EQ(navigator().depth(), 0);

        // With a PIN again: a period without entries gives the message and never the PIN check.
        QFuture<void> pin = SecurityService(store, device, store->pinMarker()).setPin(QStringLiteral("2468"));
        ASSERT_TRUE(waitUntil([&] { return pin.isFinished(); }));
        click(QStringLiteral("reset-financial-data"));
        ASSERT_NE(await(QStringLiteral("reset-scope-dialog")), nullptr);
        click(QStringLiteral("delete-date-range"));
        ASSERT_NE(await(QStringLiteral("range-date-dialog")), nullptr);
        pickDay(QStringLiteral("range-from-date"), QDate(2025, 4, 1));
        pickDay(QStringLiteral("range-to-date"), QDate(2025, 4, 30));
        click(QStringLiteral("range-continue"));
        ASSERT_NE(await(QStringLiteral("range-message-dialog")), nullptr);
        EXPECT_EQ(dialog(QStringLiteral("range-message-dialog"))
                      ->findChild<QLabel*>(QStringLiteral("dialog-message"))
                      ->text(),
                  AppLocalizations::active().rangeNoEntries());
        shoot(QStringLiteral("early-%1-3-empty-period").arg(lang));
        click(QStringLiteral("range-message-done"));
        ASSERT_TRUE(waitUntil([&] { return tile()->isEnabled(); }));
        EXPECT_EQ(dialog(QStringLiteral("reset-verification-dialog")), nullptr);
        EXPECT_EQ(ledgerFingerprint(repository->database()), before);

        window_.reset();
        settle();
        sql::exec(repository->database(), "DELETE FROM postings");
        sql::exec(repository->database(), "DELETE FROM entries");
    }
}

TEST_F(FinancialResetTileTest, TheDateDialogWaitsBusyWhileThePeriodIsRead) {
    income(700, "2025-03-05T10:00:00.000Z");
    expense(700, "2025-03-20T10:00:00.000Z");
    openPage();
    // The preview's answer is held back until the test gives it.
    QPromise<FinancialRangeDeletePreview> held;
    int reads = 0;
    FinancialResetTile::flowOf(page)->setRangePreview([&](UtcTime, UtcTime) {
        ++reads;
        held.start();
        return held.future();
    });
    click(QStringLiteral("reset-financial-data"));
    ASSERT_NE(await(QStringLiteral("reset-scope-dialog")), nullptr);
    click(QStringLiteral("delete-date-range"));
    ui::DialogFrame* dates = await(QStringLiteral("range-date-dialog"));
    ASSERT_NE(dates, nullptr);
    pickDay(QStringLiteral("range-from-date"), QDate(2025, 3, 1));
    pickDay(QStringLiteral("range-to-date"), QDate(2025, 3, 31));
    click(QStringLiteral("range-continue"));

    ASSERT_EQ(reads, 1);
    EXPECT_EQ(dialog(QStringLiteral("range-date-dialog")), dates) << "still up while the period is read";
    EXPECT_TRUE(dates->isBusy());
    EXPECT_FALSE(dates->actionButton()->isEnabled());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("range-from-date"))->isEnabled());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("range-to-date"))->isEnabled());
    EXPECT_FALSE(navigator().topRoute()->layer()->isDismissible());
    shoot(QStringLiteral("range-en-3-reading"));

    held.addResult(FinancialRangeDeletePreview{2, std::nullopt});
    held.finish();
    ASSERT_NE(await(QStringLiteral("range-confirm-dialog")), nullptr);
    EXPECT_EQ(dialog(QStringLiteral("range-date-dialog")), nullptr);
    EXPECT_EQ(navigator().depth(), 1);
    navigator().pop();
    ASSERT_TRUE(waitUntil([&] { return tile()->isEnabled(); }));
    EXPECT_EQ(reads, 1);
}

// Under the application's theme, each day button of the date dialog holds
// its icon and its text together in its middle, in Arabic as in English.
TEST_F(FinancialResetTileTest, TheDayButtonsHoldTheirIconAndTextTogetherInBothLanguages) {
    usePictureTheme(ui::Brightness::light);
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        const QString lang = direction == Qt::RightToLeft ? QStringLiteral("ar") : QStringLiteral("en");
        SCOPED_TRACE(lang.toStdString());
        AppLocalizations::setActive(QLocale(lang));
        openPage(direction);
        click(QStringLiteral("reset-financial-data"));
        ASSERT_NE(await(QStringLiteral("reset-scope-dialog")), nullptr);
        click(QStringLiteral("delete-date-range"));
        ASSERT_NE(await(QStringLiteral("range-date-dialog")), nullptr);
        pickDay(QStringLiteral("range-from-date"), QDate(2025, 3, 1));
        pickDay(QStringLiteral("range-to-date"), QDate(2025, 3, 31));
        for (const char* key : {"range-from-date", "range-to-date"}) {
            auto* button = find<QPushButton>(QString::fromLatin1(key));
            ASSERT_NE(button, nullptr);
            const auto [first, last] = contentInk(button);
            EXPECT_NEAR(first, button->width() - 1 - last, 16)
                << key << " ink " << first << "-" << last << " of " << button->width();
        }
        navigator().closeAll();
        ASSERT_TRUE(waitUntil([&] { return tile()->isEnabled(); }));
        window_.reset();
        settle();
    }
}

// A refused period is said in full: every line of the reason lies inside the
// dialog's text column, in both languages and for both reasons, on a wide
// window and on a narrow one.
TEST_F(FinancialResetTileTest, ARefusedPeriodShowsItsWholeReasonInsideTheDialog) {
    income(700, "2025-03-05T10:00:00.000Z");
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        const QString lang = direction == Qt::RightToLeft ? QStringLiteral("ar") : QStringLiteral("en");
        AppLocalizations::setActive(QLocale(lang));
        for (const FinancialRangeBlockReason reason :
             {FinancialRangeBlockReason::linkedBalance, FinancialRangeBlockReason::linkedLoan}) {
            for (const int width : {900, 400}) {
                const bool loan = reason == FinancialRangeBlockReason::linkedLoan;
                SCOPED_TRACE(lang.toStdString() + (loan ? " loan " : " balance ") + std::to_string(width));
                openPage(direction);
                window_->resize(width, 760);
                settle();
                FinancialResetTile::flowOf(page)->setRangePreview([reason](UtcTime, UtcTime) {
                    QPromise<FinancialRangeDeletePreview> answer;
                    answer.start();
                    answer.addResult(FinancialRangeDeletePreview{2, reason});
                    answer.finish();
                    return answer.future();
                });
                click(QStringLiteral("reset-financial-data"));
                ASSERT_NE(await(QStringLiteral("reset-scope-dialog")), nullptr);
                click(QStringLiteral("delete-date-range"));
                ASSERT_NE(await(QStringLiteral("range-date-dialog")), nullptr);
                pickDay(QStringLiteral("range-from-date"), QDate(2025, 3, 1));
                pickDay(QStringLiteral("range-to-date"), QDate(2025, 3, 31));
                click(QStringLiteral("range-continue"));
                ui::DialogFrame* refused = await(QStringLiteral("range-message-dialog"));
                ASSERT_NE(refused, nullptr);
                // As it stands once the dialog has come in.
                time.advance(std::chrono::milliseconds(400));
                settle();
                shoot(QStringLiteral("range-%1-refused-%2-%3").arg(lang, loan ? "loan" : "balance").arg(width));
                auto* message = refused->findChild<QLabel*>(QStringLiteral("dialog-message"));
                ASSERT_NE(message, nullptr);
                const AppLocalizations& t = AppLocalizations::active();
                EXPECT_EQ(message->text(), loan ? t.rangeBlockedLoan() : t.rangeBlockedBalance());
                // The label across lies inside every widget around it up to
                // the dialog, and is tall enough for its lines at its width.
                auto* area = qobject_cast<QScrollArea*>(message->parentWidget()->parentWidget()->parentWidget());
                ASSERT_NE(area, nullptr);
                const QRect label(message->mapTo(refused, QPoint(0, 0)), message->size());
                for (QWidget* up = message->parentWidget(); up && up != refused; up = up->parentWidget()) {
                    const QRect around(up->mapTo(refused, QPoint(0, 0)), up->size());
                    EXPECT_LE(around.left(), label.left())
                        << up->metaObject()->className() << " " << up->objectName().toStdString();
                    EXPECT_GE(around.right(), label.right())
                        << up->metaObject()->className() << " " << up->objectName().toStdString();
                }
                EXPECT_GE(message->height(), message->heightForWidth(message->width()));
                // No letter's ink runs past the label's edge, where it is cut.
                const auto [first, last] = unclippedInk(message);
                EXPECT_GE(first, 0);
                EXPECT_LT(last, message->width());
                click(QStringLiteral("range-message-done"));
                ASSERT_TRUE(waitUntil([&] { return tile()->isEnabled(); }));
                window_.reset();
                settle();
            }
        }
    }
}

TEST_F(FinancialResetTileTest, TheSettingsPageHoldsTheTileUnderTheTourKeyAndARebuildKeepsTheRun) {
    QWidget* root = open(900, 900);
    auto* settings = new SettingsScreen(services(), root);
    root->layout()->addWidget(settings);
    settle();
    auto* holder = find<QWidget>(QStringLiteral("tutorial-settings-reset"));
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(holder->findChild<FinancialResetTile*>(QStringLiteral("reset-financial-data")), nullptr);

    // A run waiting on its first question, then a committed change rebuilds the list.
    FinancialResetFlow* flow = FinancialResetTile::flowOf(settings);
    ASSERT_NE(flow, nullptr);
    flow->setSecurity([this] { return SecurityService(store, device, store->pinMarker()); });
    flow->start(std::make_shared<FinancialResetPromptsThatWait>());
    ASSERT_TRUE(waitUntil([&] { return flow->isBusy(); }));
    income(100);
    settle();
    FinancialResetTile* rebuilt = find<FinancialResetTile>(QStringLiteral("reset-financial-data"));
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_FALSE(rebuilt->isEnabled());
    EXPECT_EQ(FinancialResetTile::flowOf(settings), flow) << "the run lives on the page, not in the tile";
}

}  // namespace
}  // namespace fenmor::testing
