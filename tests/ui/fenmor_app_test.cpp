/*
 * Runs the app's root widget over a test ledger and checks that stored settings reach the look of
 * the whole process: texts, layout direction, digits, dates, week start, palette and style sheet.
 * A test writes a setting through the repository, lets the app settle, then reads the result from
 * the app, its main frame or Qt's global state. What the system prefers comes from two fixture
 * fields that the app reads through callbacks. Start-up waits for the lock gate to unlock before a
 * test makes its checks.
 */
#include "ui/fenmor_app.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include "core/date_text.h"
#include "core/money.h"
#include "ui/app_fixture.h"
#include "ui/lock/app_lock_gate.h"
#include "ui/providers/app_providers.h"
#include "ui/theme.h"

namespace fenmor {
namespace {

using testing::PlaceholderFrame;
using testing::settle;

class FenmorAppTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }

    // Builds a new scope and root over the same ledger and store. A test can call it again after
    // dropping the old scope, to see a start-up under other system preferences.
    void start() {
        AppServices services;
        services.repository = ledger_.repository.get();
        scope_ = std::make_unique<ProviderScope>(std::make_unique<AppProviders>(services));
        FenmorAppOptions options;
        options.channels = &host_.channels;
        // The callbacks capture the fixture instead of copying the values, so a field changed
        // later is what the app gets the next time it asks.
        options.platformLocale = [this] { return platformLocale_; };
        options.platformPrefersDark = [this] { return platformDark_; };
        options.security = [this] { return testing::securityOver(store_); };
        options.mainFrame = [](const AppServices&, QWidget* parent) -> QWidget* {
            return new PlaceholderFrame(parent);
        };
        app_ = new FenmorApp(scope_->providers(), std::move(options), scope_.get());
        scope_->setContent(app_);
        scope_->resize(800, 600);
        // The gate may still be locked when the widget has just been built, so wait for it here.
        // If the wait fails during SetUp, the test body does not run.
        ASSERT_TRUE(testing::waitUntil([&] { return app_->lockGate()->phase() == AppLockGate::Phase::unlocked; }));
    }

    // The settle() call has to stay: the tests check the look right after this returns, so the
    // change must have reached the app by then.
    void write(const QString& key, const QString& value) {
        ledger_.repository->setSetting(key, value);
        settle();
    }

    // Looks the frame up by object name on each call, so it also finds the frame of a root that
    // was built later. The result is null when there is no such child or it has another type.
    PlaceholderFrame* frame() const {
        return dynamic_cast<PlaceholderFrame*>(app_->findChild<QWidget*>(QStringLiteral("main-frame")));
    }

    // Members are destroyed in reverse order, so scope_ goes before the ledger, host and store
    // that the app was given access to, and the guard goes last.
    testing::ProcessLookGuard guard_;
    testing::Ledger ledger_;
    testing::RecordingHost host_;
    std::shared_ptr<InMemorySecureStore> store_ = std::make_shared<InMemorySecureStore>();
    QLocale platformLocale_{QLocale::English, QLocale::UnitedStates};
    bool platformDark_ = false;
    std::unique_ptr<ProviderScope> scope_;
    FenmorApp* app_ = nullptr;
};

TEST_F(FenmorAppTest, ArabicTurnsTextsDirectionQtControlsAndTitleRightToLeftAndBack) {
    ASSERT_NE(frame(), nullptr);
    EXPECT_EQ(frame()->text(), QStringLiteral("Fenmor"));
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    // The list holds one title now and grows by one with each language change: two after Arabic,
    // three after the return to English.
    EXPECT_EQ(host_.titles, QStringList{QStringLiteral("Fenmor")});

    write(settings_keys::language, QStringLiteral("ar"));
    EXPECT_TRUE(AppLocalizations::active().isArabic());
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(app_->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(frame()->text(), QStringLiteral("فنمور")) << "open views are told to show their texts again";
    EXPECT_EQ(QLocale().language(), QLocale::Arabic);
    // Qt's own standard buttons speak Arabic too.
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    const QString cancel = buttons.button(QDialogButtonBox::Cancel)->text();
    // The next check reads the first character, which an empty text does not have.
    ASSERT_FALSE(cancel.isEmpty());
    EXPECT_EQ(cancel.at(0).script(), QChar::Script_Arabic) << cancel.toStdString();
    EXPECT_EQ(host_.titles, (QStringList{QStringLiteral("Fenmor"), QStringLiteral("فنمور")}));

    write(settings_keys::language, QStringLiteral("en"));
    EXPECT_FALSE(AppLocalizations::active().isArabic());
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(frame()->text(), QStringLiteral("Fenmor"));
    QDialogButtonBox english(QDialogButtonBox::Cancel);
    // The label may carry an & that marks its keyboard shortcut, so it is removed before the
    // comparison.
    EXPECT_EQ(english.button(QDialogButtonBox::Cancel)->text().remove(u'&'), QStringLiteral("Cancel"));
    EXPECT_EQ(host_.titles.size(), 3);
}

TEST_F(FenmorAppTest, DigitsAndDateStyleFollowTheSettingsAtOnce) {
    // Only growth is checked, because the frame may already have counted changes during start-up.
    const int changesBefore = frame()->languageChanges;
    write(settings_keys::numberFormat, QStringLiteral("arabic"));
    EXPECT_TRUE(DisplaySettings::useArabicDigits());
    // The amount is in hundredths: 123456 is 1,234.56, shown here with Arabic digits and
    // separators.
    EXPECT_EQ(Money::decimal(123456), QStringLiteral("١٬٢٣٤٫٥٦"));
    EXPECT_FALSE(AppLocalizations::active().isArabic()) << "Arabic-Indic digits with English texts";
    EXPECT_GT(frame()->languageChanges, changesBefore);

    write(settings_keys::dateFormat, QStringLiteral("dmy"));
    EXPECT_EQ(DisplaySettings::dateStyle(), DateStyle::dmy);
    // The expected date is written in western digits, so these come back first. With the dmy
    // style, 9 March 2024 then gives 09/03/2024, day and month padded to two digits.
    write(settings_keys::numberFormat, QStringLiteral("western"));
    EXPECT_EQ(DateText::format(LocalDateTime::of(QDate(2024, 3, 9))), QStringLiteral("09/03/2024"));

    // A setting the root does not follow changes nothing it shows.
    const int changes = frame()->languageChanges;
    // This is a copy, so a title sent after the write would make the two lists differ.
    const QStringList titles = host_.titles;
    write(settings_keys::savedTags, QStringLiteral("[\"rent\"]"));
    EXPECT_EQ(frame()->languageChanges, changes);
    EXPECT_EQ(host_.titles, titles) << "no title is sent again without a language change";
}

TEST_F(FenmorAppTest, DatePickersStartTheWeekWhereTheSettingSays) {
    // Builds a new picker for each call and reads its first day, which shows what a picker opened
    // at this moment would do.
    auto opened = [] { return ui::DatePickerSheet({}, QDate(2025, 3, 12)).calendar()->firstDayOfWeek(); };
    // Monday while the setting is absent, though the locale would start on
    // Sunday in English and on Saturday in Arabic.
    EXPECT_EQ(opened(), Qt::Monday);
    write(settings_keys::language, QStringLiteral("ar"));
    EXPECT_EQ(opened(), Qt::Monday);
    // A picker already open follows a change as well.
    ui::DatePickerSheet open({}, QDate(2025, 3, 12));
    ui::DateRangePickerSheet range({}, QDate(2025, 3, 12));
    // The stored text is the Qt day number, 1 for Monday up to 7 for Sunday, and text that is no
    // number gives Monday. Each of the first four values differs from the day before it, so the
    // open pickers have to react to pass.
    const std::pair<const char*, Qt::DayOfWeek> cases[] = {
        {"6", Qt::Saturday}, {"7", Qt::Sunday}, {"3", Qt::Wednesday}, {"1", Qt::Monday}, {"x", Qt::Monday}};
    for (const auto& [stored, day] : cases) {
        SCOPED_TRACE(stored);
        write(settings_keys::firstDayWeek, QString::fromLatin1(stored));
        EXPECT_EQ(opened(), day);
        EXPECT_EQ(open.calendar()->firstDayOfWeek(), day);
        EXPECT_EQ(range.calendar()->firstDayOfWeek(), day);
    }
    // The loop ran in Arabic; this shows that the stored day also holds after a change to English.
    write(settings_keys::language, QStringLiteral("en"));
    write(settings_keys::firstDayWeek, QStringLiteral("7"));
    EXPECT_EQ(opened(), Qt::Sunday);
}

TEST_F(FenmorAppTest, SystemLanguageOfTheSystemDecidesTextsAndDigitsUntilOneIsChosen) {
    // The old root has to go before start() builds the next one on the same repository. Until
    // start() returns, app_ must not be used.
    scope_.reset();
    platformLocale_ = QLocale(QLocale::Arabic, QLocale::Egypt);
    start();
    EXPECT_TRUE(AppLocalizations::active().isArabic());
    EXPECT_TRUE(DisplaySettings::useArabicDigits());
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);

    write(settings_keys::language, QStringLiteral("en"));
    EXPECT_FALSE(AppLocalizations::active().isArabic());
    // The system locale is still Arabic here and no number format is stored, so the digits follow
    // the chosen language.
    EXPECT_FALSE(DisplaySettings::useArabicDigits()) << "switching the language switches the digits too";
}

TEST_F(FenmorAppTest, ThemeFollowsTheSettingTheSystemAndTheAccent) {
    auto window = [] { return QGuiApplication::palette().color(QPalette::Active, QPalette::Window).rgba(); };
    EXPECT_EQ(window(), 0xFFF8F9FAu);
    EXPECT_EQ(app_->theme().brightness, ui::Brightness::light);

    write(settings_keys::theme, QStringLiteral("dark"));
    EXPECT_EQ(window(), 0xFF121416u);
    EXPECT_EQ(ui::KitTheme::current().surfaceContainerLow.rgba(), 0xFF1B1D20u);

    // An unknown value follows the system, which now prefers light.
    write(settings_keys::theme, QStringLiteral("blue"));
    EXPECT_EQ(window(), 0xFFF8F9FAu);
    // Changing this field alone tells the app nothing. The write that follows makes it ask again.
    platformDark_ = true;
    write(settings_keys::theme, QStringLiteral("system"));
    EXPECT_EQ(window(), 0xFF121416u);

    // Both primaries are taken in the dark theme, so the accent is the only thing that differs
    // between them.
    const QColor tealPrimary = app_->theme().colors.primary;
    write(settings_keys::accentColor, QStringLiteral("0xFFE53935"));
    const QColor redPrimary = app_->theme().colors.primary;
    EXPECT_NE(redPrimary, tealPrimary);
    EXPECT_EQ(ui::KitTheme::current().primary, redPrimary);
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight), redPrimary);
    EXPECT_TRUE(qApp->styleSheet().contains(redPrimary.name(QColor::HexArgb)));
    // The primary is not expected to equal the accent itself, only to keep its hue to within 3.
    EXPECT_LT(std::fabs(ui::hueOf(redPrimary) - ui::hueOf(QColor(0xFFE53935u))), 3.0);
}

}  // namespace
}  // namespace fenmor
