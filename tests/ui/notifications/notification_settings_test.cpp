// The notification settings page and the loan reminder control: what each
// switch, limit and choice writes, what they refuse, the messages, and the
// busy guard that keeps one change apart from the next.

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <memory>

#include "core/display_settings_scope.h"
#include "support/shown_text.h"

#include "frame_services/notifications/notification_vocabulary.h"
#include "ui/accounts/loan_details_sheet.h"
#include "ui/kit/toggle_switch.h"
#include "ui/notifications/notification_fixture.h"
#include "ui/notifications/notification_settings_screen.h"
#include "ui/settings/settings_screen.h"
#include "ui/widgets/loan_reminder_control.h"

namespace fenmor::testing {
namespace {

// clang-format off
const QStringList kNotificationKeys{
    notification_keys::enabled,         notification_keys::debt,          notification_keys::recurring,
    notification_keys::budget,          notification_keys::balance,       notification_keys::spending,
    notification_keys::syncConflicts,   notification_keys::syncErrors,    notification_keys::security,
    notification_keys::personalMinimum, notification_keys::dailySpendingCap,
};
// clang-format on

class NotificationSettingsTest : public NotificationPagesTest {
protected:
    // Opens the window and puts the page into its root widget, which becomes the page's parent and
    // owns it. Settings the page should find on opening must be stored before this call. With
    // false the page gets a null service, although the fixture's own service still exists and can
    // be inspected.
    NotificationSettingsScreen& showPage(bool withServiceObject = true) {
        QWidget* root = openWith(withService(withServiceObject));
        page_ = new NotificationSettingsScreen(withService(withServiceObject), root);
        root->layout()->addWidget(page_);
        settle();
        return *page_;
    }
    // The placeholder keeps a missing message apart from an empty one.
    QString message() const { return page_->message().value_or(QStringLiteral("<none>")); }
    // Clicks the master switch as the user does.
    void clickMaster() { press(page_->masterSwitch()); }

    // Not owned here, and null until showPage has run; a test that does not call it must not use
    // the message or master switch helpers.
    NotificationSettingsScreen* page_ = nullptr;
};

TEST_F(NotificationSettingsTest, TurningNotificationsOnAsksFirst) {
    showPage();
    EXPECT_FALSE(page_->masterSwitch()->isChecked());
    // Compared again after both refusals, so a key written and left behind by either of them would
    // show.
    const auto before = storedSettings(kNotificationKeys);

    // "Cancel", then a dismissal: nothing is written and the switch stays off.
    clickMaster();
    ui::DialogFrame* ask = dialog("notifications-allow-dialog");
    ASSERT_NE(ask, nullptr);
    const QStringList words = labelTexts(ask);
    EXPECT_TRUE(words.contains("Allow notifications?")) << words.join('|').toStdString();
    EXPECT_TRUE(
        words.contains("Fenmor will ask your device for permission only after you turn on notifications. "
                       "You can change this later."));
    press(ask->cancelButton());
    EXPECT_FALSE(page_->masterSwitch()->isChecked());
    clickMaster();
    // Popping the route closes the question without pressing either of its buttons, which must
    // count as a refusal.
    navigator().pop();
    settle();
    EXPECT_EQ(storedSettings(kNotificationKeys), before);
    // The fixture sets the counter to zero after starting the service, so the refreshes of the
    // start are not in it.
    EXPECT_EQ(service_->refreshes, 0);
    EXPECT_FALSE(page_->masterSwitch()->isChecked());

    // "Continue": permission, the key, a refresh.
    clickMaster();
    press(dialog("notifications-allow-dialog")->actionButton());
    EXPECT_EQ(repository->setting(notification_keys::enabled), "true");
    // More than one refresh is allowed here; what matters is that turning on causes one.
    EXPECT_GE(service_->refreshes, 1);
    EXPECT_TRUE(page_->masterSwitch()->isChecked());
    EXPECT_FALSE(page_->isBusy());
    EXPECT_EQ(message(), "<none>");

    // Off asks nothing.
    clickMaster();
    // No route is open above the page, so turning off went through without a question.
    EXPECT_EQ(navigator().depth(), 0);
    EXPECT_EQ(repository->setting(notification_keys::enabled), "false");
    EXPECT_FALSE(page_->masterSwitch()->isChecked());
}

// The question answers what the user just asked for: it opens on
// "Continue", so Enter turns notifications on.
TEST_F(NotificationSettingsTest, EnterInTheQuestionTurnsNotificationsOn) {
    showPage();
    // Qt reports no focus widget unless one of the application's windows is active, so the window
    // is activated before the question opens.
    QApplication::setActiveWindow(window_.get());
    clickMaster();
    ui::DialogFrame* ask = dialog("notifications-allow-dialog");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), ask->actionButton());
    // Falls back to the dialog when nothing has focus, so the check above reports the failure and
    // keyClick does not get a null widget.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : ask, Qt::Key_Return);
    settle();
    EXPECT_EQ(dialog("notifications-allow-dialog"), nullptr);
    EXPECT_EQ(repository->setting(notification_keys::enabled), "true");
    EXPECT_TRUE(page_->masterSwitch()->isChecked());
}

TEST_F(NotificationSettingsTest, TheMasterSwitchsMessages) {
    // Permission refused on the device.
    gateway_->grantPermission = false;
    showPage();
    clickMaster();
    press(dialog("notifications-allow-dialog")->actionButton());
    EXPECT_EQ(message(), "Notifications are disabled. Allow them in your device settings to receive reminders.");
    // A refused permission leaves the key absent; it is not stored as false.
    EXPECT_EQ(repository->setting(notification_keys::enabled), std::nullopt);

    // A failing refresh: the general failure, logged, and the page usable again.
    gateway_->grantPermission = true;
    // Permission is now given, so turning on gets past the device's question and fails in the
    // refresh instead.
    service_->failRefresh = true;
    clickMaster();
    press(dialog("notifications-allow-dialog")->actionButton());
    EXPECT_EQ(message(),
              "Fenmor could not start or update notifications. Try again. If the problem continues, "
              "update the app and share the event log from Settings.");
    // The log is counted from its start, so a total of one also shows that the refused permission
    // above was not recorded as a failure.
    EXPECT_EQ(failuresLogged(), 1);
    EXPECT_FALSE(page_->isBusy());
    EXPECT_TRUE(page_->masterSwitch()->isEnabled());
}

TEST_F(NotificationSettingsTest, WithoutAServiceNeitherDirectionWritesAnything) {
    // Stored directly, because without a service the page cannot turn notifications on itself.
    repository->setSetting(notification_keys::enabled, QStringLiteral("true"));
    showPage(false);
    EXPECT_TRUE(page_->masterSwitch()->isChecked());
    const auto before = storedSettings(kNotificationKeys);
    const QString expected = "Notifications could not start on this device. Restart Fenmor and try again.";
    clickMaster();  // off
    EXPECT_EQ(message(), expected);
    // The refused change must not stay visible: the switch again agrees with the stored value.
    EXPECT_TRUE(page_->masterSwitch()->isChecked());
    // Changed behind the page's back; the open page has to follow the repository for the next
    // click to mean on.
    repository->setSetting(notification_keys::enabled, QStringLiteral("false"));
    settle();
    clickMaster();  // on, after the question
    // The question is still asked without a service. The missing service is reported after the
    // user agrees.
    press(dialog("notifications-allow-dialog")->actionButton());
    EXPECT_EQ(message(), expected);
    EXPECT_EQ(repository->setting(notification_keys::enabled), "false");
    // The test itself changed the enabled key since the snapshot, so the whole maps cannot be
    // compared here.
    EXPECT_EQ(storedSettings(kNotificationKeys)[notification_keys::debt], before.at(notification_keys::debt));
    // A missing service is told to the user but is not logged as a notification failure.
    EXPECT_EQ(failuresLogged(), 0);
}

TEST_F(NotificationSettingsTest, CategorySwitchesCanChangeOnlyWhileNotificationsAreOn) {
    // The one category stored as off. The others have no stored value, which must read as on.
    repository->setSetting(notification_keys::budget, QStringLiteral("false"));
    showPage();
    // On unless stored "false", whatever the master switch says; usable only
    // with it on.
    for (const char* master : {"false", "true", "false"}) {
        // The page is opened once and has to follow each change of the stored value. Going off, on
        // and off again covers both directions on the same widgets.
        repository->setSetting(notification_keys::enabled, QString::fromLatin1(master));
        settle();
        const bool on = QString::fromLatin1(master) == QStringLiteral("true");
        for (const auto& [key, label] : NotificationSettingsScreen::categories()) {
            SCOPED_TRACE(key.toStdString() + " with the master switch " + master);
            EXPECT_EQ(page_->categorySwitch(key)->isChecked(), key != notification_keys::budget);
            EXPECT_EQ(page_->categorySwitch(key)->isEnabled(), on);
            EXPECT_EQ(find<QLabel>(key + QStringLiteral("-label"))->isEnabled(), on);
            // With notifications off each looks off, whatever it keeps.
            ui::ToggleSwitch* toggle = page_->categorySwitch(key);
            // A fresh unchecked switch as a reference picture. It shares the parent, size and
            // enabled state of the real one, so a difference in pixels can come only from the on
            // or off look. The pointer deletes it at the end of the pass, before the next switch
            // is compared.
            const std::unique_ptr<ui::ToggleSwitch> off(new ui::ToggleSwitch(toggle->parentWidget()));
            off->setEnabled(on);
            off->setGeometry(toggle->geometry());
            const bool looksOff = toggle->grab().toImage() == off->grab().toImage();
            // With the master on, debt looks on and budget looks off. With it off both must look
            // off, although isChecked still returns true for debt: the look and the kept value are
            // separate.
            EXPECT_EQ(looksOff, !on || key == notification_keys::budget);
        }
    }
    // The rule under the master switch is the theme's light outline, not a
    // near-black line.
    const QImage rule = find<QWidget>(QStringLiteral("notification-settings-divider"))->grab().toImage();
    ASSERT_FALSE(rule.isNull());
    // Lightness runs from 0 to 255. The pixel is taken from the middle of the rule, away from its
    // ends and edges.
    EXPECT_GT(QColor(rule.pixel(rule.width() / 2, rule.height() / 2)).lightness(), 120);
    // A click on a disabled switch writes nothing.
    const auto before = storedSettings(kNotificationKeys);
    // The last pass left the master switch off. QAbstractButton::click does nothing on a disabled
    // button, so this takes the same path as a user's click.
    press(page_->categorySwitch(notification_keys::debt));
    EXPECT_EQ(storedSettings(kNotificationKeys), before);
}

TEST_F(NotificationSettingsTest, EachCategorySwitchWritesOnlyItsOwnKey) {
    // With budget starting off and the others on, the loop below tests both directions: one switch
    // is turned on and the rest are turned off.
    repository->setSetting(notification_keys::budget, QStringLiteral("false"));
    repository->setSetting(notification_keys::enabled, QStringLiteral("true"));
    showPage();
    for (const auto& [key, label] : NotificationSettingsScreen::categories()) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(page_->categorySwitch(key)->isChecked(), key != notification_keys::budget);
        EXPECT_TRUE(page_->categorySwitch(key)->isEnabled());
    }
    for (const auto& [key, label] : NotificationSettingsScreen::categories()) {
        SCOPED_TRACE(key.toStdString());
        // Taken anew in each pass, because the earlier passes have already changed their own keys.
        auto expected = storedSettings(kNotificationKeys);
        const bool wasOn = page_->categorySwitch(key)->isChecked();
        const int refreshes = service_->refreshes;
        const std::size_t shown = gateway_->shown.size();
        press(page_->categorySwitch(key));
        expected[key] = wasOn ? QStringLiteral("false") : QStringLiteral("true");
        EXPECT_EQ(storedSettings(kNotificationKeys), expected);
        EXPECT_EQ(page_->categorySwitch(key)->isChecked(), !wasOn);
        // Measured against the count before the click, so each change must cause exactly one
        // refresh.
        EXPECT_EQ(service_->refreshes, refreshes + 1);
        EXPECT_EQ(gateway_->shown.size(), shown);  // with notifications off nothing is shown
    }
}

TEST_F(NotificationSettingsTest, AChangeArrivingWhileOneIsWrittenIsIgnored) {
    repository->setSetting(notification_keys::enabled, QStringLiteral("true"));
    showPage();
    bool sawDisabled = false;
    // Runs inside the refresh that the first change starts, while that change is still unfinished.
    // The page's methods are called directly because its switches are disabled by then and would
    // swallow a click. Without the busy guard, setCategory would write its key and start another
    // refresh from within this one.
    service_->duringRefresh = [&] {
        sawDisabled =
            !page_->categorySwitch(notification_keys::spending)->isEnabled() && !page_->masterSwitch()->isEnabled();
        page_->setCategory(notification_keys::spending, false);
        page_->saveLimits();
        page_->setMaster(false);
    };
    press(page_->categorySwitch(notification_keys::debt));
    EXPECT_TRUE(sawDisabled);
    EXPECT_EQ(repository->setting(notification_keys::debt), "false");
    EXPECT_EQ(repository->setting(notification_keys::spending), std::nullopt);
    EXPECT_EQ(repository->setting(notification_keys::enabled), "true");
    // A save that got through would have stored empty text for the blank field, so an absent key
    // proves that saveLimits was turned away.
    EXPECT_EQ(repository->setting(notification_keys::personalMinimum), std::nullopt);
    EXPECT_EQ(service_->refreshes, 1);
    EXPECT_FALSE(page_->isBusy());
    // The guard has to be released when the change ends, or the page would stay locked.
    EXPECT_TRUE(page_->categorySwitch(notification_keys::spending)->isEnabled());
}

TEST_F(NotificationSettingsTest, CategoryFailureShowsTheGeneralMessageAndIsLogged) {
    repository->setSetting(notification_keys::enabled, QStringLiteral("true"));
    showPage();
    service_->failRefresh = true;
    // The key is written before the refresh runs, so a failing refresh comes too late to prevent
    // the write.
    press(page_->categorySwitch(notification_keys::recurring));
    EXPECT_EQ(repository->setting(notification_keys::recurring), "false");  // the write itself stays
    EXPECT_TRUE(message().startsWith("Fenmor could not start or update notifications."));
    EXPECT_EQ(failuresLogged(), 1);
    EXPECT_FALSE(page_->isBusy());
}

// One row of the limits table: the two typed texts, what the repository holds afterwards and which
// fields show an error. An absent stored value differs from an empty one, which is what saving a
// blank field writes.
struct LimitsCase {
    const char* name;
    const char* minimum;
    const char* cap;
    std::optional<QString> storedMinimum;  // none: nothing written
    std::optional<QString> storedCap;
    bool minimumError;
    bool capError;
};

// Lets GoogleTest name the row in its messages.
void PrintTo(const LimitsCase& c, std::ostream* os) { *os << c.name; }

// Takes the parameter interface alone: the page fixture already brings the GoogleTest base class,
// and TestWithParam would add it a second time.
class AlertLimitsTest : public NotificationSettingsTest, public ::testing::WithParamInterface<LimitsCase> {};

TEST_P(AlertLimitsTest, SavingTheLimits) {
    const LimitsCase c = GetParam();
    showPage();
    // The typed texts are entered only after the page reports its stored limits as loaded, so that
    // they replace what loading put in the fields.
    ASSERT_TRUE(page_->limitsLoaded());
    page_->minimumField()->setText(QString::fromUtf8(c.minimum));
    page_->dailyCapField()->setText(QString::fromUtf8(c.cap));
    const int refreshes = service_->refreshes;
    press(find<QAbstractButton>("save-alert-limits"));
    // The two limits are saved together or not at all. In the negative row the minimum of 10 is
    // fine by itself, yet it stays unwritten because the cap of -5 is refused.
    EXPECT_EQ(repository->setting(notification_keys::personalMinimum), c.storedMinimum);
    EXPECT_EQ(repository->setting(notification_keys::dailySpendingCap), c.storedCap);
    const char* error = "Enter a positive amount or leave the field empty.";
    // Both error labels exist even without an error. They are then hidden and their text is empty,
    // so both properties are checked.
    auto* minimumError = find<QLabel>("personal-minimum-field-error");
    auto* capError = find<QLabel>("daily-spending-cap-field-error");
    EXPECT_EQ(!minimumError->isHidden(), c.minimumError);
    EXPECT_EQ(!capError->isHidden(), c.capError);
    EXPECT_EQ(minimumError->text(), c.minimumError ? error : "");
    EXPECT_EQ(capError->text(), c.capError ? error : "");
    const bool saved = !c.minimumError && !c.capError;
    EXPECT_EQ(message(), saved ? "Alert limits saved." : "<none>");
    // A refused save must not cause a refresh, as nothing it depends on has changed.
    EXPECT_EQ(service_->refreshes, refreshes + (saved ? 1 : 0));
}

// 250.5 stores 25050, so a single decimal counts as tenths. The rows put an error on the first
// field, on the second and on both, which shows that each field is checked even when the other has
// failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlertLimitsTest,
    ::testing::Values(LimitsCase{"decimalAndBlank", "12.50", "  ", QString("1250"), QString(""), false, false},
                      LimitsCase{"bothSet", "1500", "250.5", QString("150000"), QString("25050"), false, false},
                      LimitsCase{"zero", "0", "", std::nullopt, std::nullopt, true, false},
                      LimitsCase{"negative", "10", "-5", std::nullopt, std::nullopt, false, true},
                      LimitsCase{"words", "abc", "abc", std::nullopt, std::nullopt, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NotificationSettingsTest, StoredLimitsLoadInTheDisplaysNumberStyle) {
    // Stored before the page opens, since the fields are filled when it loads.
    repository->setSetting(notification_keys::personalMinimum, QStringLiteral("150000"));
    repository->setSetting(notification_keys::dailySpendingCap, QStringLiteral("abc"));
    showPage();
    EXPECT_EQ(page_->minimumField()->text(), "1,500.00");
    EXPECT_EQ(page_->dailyCapField()->text(), "");
    // A stored text that does not parse is not rewritten until the user saves.
    EXPECT_EQ(repository->setting(notification_keys::dailySpendingCap), "abc");
    EXPECT_TRUE(find<QWidget>("alert-limits-form")->isVisible());
}

TEST_F(NotificationSettingsTest, TheSettingsPagesTileOpensThePage) {
    repository->setSetting(notification_keys::enabled, QStringLiteral("true"));
    QWidget* root = openWith(withService());
    // The settings screen is built here instead of the page, so page_ stays null and the page is
    // taken from the top route further down.
    auto* settings = new SettingsScreen(withService(), root);
    root->layout()->addWidget(settings);
    settle();
    press(find<QAbstractButton>("settings-notifications"));
    EXPECT_EQ(topRouteKey(), "notification-settings-page");
    auto* page = qobject_cast<NotificationSettingsScreen*>(topRoute());
    ASSERT_NE(page, nullptr);
    press(page->categorySwitch(notification_keys::balance));
    EXPECT_EQ(repository->setting(notification_keys::balance), "false");
    // The refresh is counted on the fixture's service, which shows that the settings screen handed
    // its services on to the page it opened.
    EXPECT_EQ(service_->refreshes, 1);
}

// ---- the loan reminder control ----

class LoanReminderTest : public NotificationPagesTest {
protected:
    // Opens a window with the control for loan-1 and may be called again within a test; control_
    // then points to the newest one. The root widget owns the control. A stored value must be
    // written before the call if the control is to start from it.
    LoanReminderControl& showControl(bool withServiceObject = true) {
        QWidget* root = openWith(withService(withServiceObject));
        control_ = new LoanReminderControl(withService(withServiceObject), QStringLiteral("loan-1"), root);
        root->layout()->addWidget(control_);
        settle();
        return *control_;
    }
    QString key() const { return loanReminderKey(QStringLiteral("loan-1")); }
    QString shownChoice() const { return control_->dropDown()->currentText(); }
    // Calls the control directly instead of working the drop-down's popup, then lets pending work
    // finish so the result can be checked at once.
    void choose(const char* value) {
        control_->choose(QString::fromLatin1(value));
        settle();
    }
    // Goes the whole way of a custom entry: choosing custom opens the dialog, and its action
    // button hands over the text. A failed ASSERT leaves this helper alone; the calling test goes
    // on.
    void enterCustom(const QString& text) {
        choose("custom");
        ui::DialogFrame* custom = dialog("loan-reminder-custom");
        ASSERT_NE(custom, nullptr);
        custom->findChild<QLineEdit*>("loan-reminder-days")->setText(text);
        press(custom->actionButton());
    }
    QString error() const { return control_->errorText().value_or(QStringLiteral("<none>")); }

    LoanReminderControl* control_ = nullptr;
};

TEST_F(LoanReminderTest, TheStoredValueSelectsItsChoice) {
    const std::pair<std::optional<QString>, const char*> cases[] = {
        {std::nullopt, "No reminder"},
        {QString("none"), "No reminder"},
        {QString("0"), "On due date"},
        {QString("7"), "One week before"},
        {QString("14"), "Custom days before: [[14]]"},
        {QString("014"), "Custom days before: [[014]]"},
        {QString("abc"), "No reminder"},
        {QString("400"), "No reminder"},
    };
    // The absent value has to stay first: later rows overwrite the key and nothing removes it
    // again. Each pass opens a new control, which reads the value from the repository.
    for (const auto& [stored, shown] : cases) {
        SCOPED_TRACE(shown);
        if (stored) repository->setSetting(key(), *stored);
        showControl();
        EXPECT_EQ(shownChoice(), shownText(shown));
        EXPECT_TRUE(control_->dropDown()->isEnabled());
        // Showing writes nothing.
        EXPECT_EQ(repository->setting(key()), stored);
    }
}

TEST_F(LoanReminderTest, ACustomValueIsTrimmedAndHeldToAYear) {
    showControl();
    // The refused texts come before the accepted ones, while the key is still absent, so any write
    // at all would be seen.
    for (const char* refused : {"366", "-1", "none", ""}) {
        SCOPED_TRACE(refused);
        enterCustom(QString::fromLatin1(refused));
        EXPECT_EQ(error(), shownText("Enter a number from [[0]] to [[365]]."));
        EXPECT_EQ(repository->setting(key()), std::nullopt);
        EXPECT_EQ(shownChoice(), "No reminder");
    }
    EXPECT_EQ(service_->refreshes, 0);

    const std::tuple<const char*, const char*, const char*> accepted[] = {
        {" 5 ", "5", "Custom days before: [[5]]"},
        {"3", "3", "[[3]] days before"},
        {"365", "365", "Custom days before: [[365]]"},
    };
    int refreshes = 0;
    // A 3 typed as a custom value is shown as the fixed three-day choice, because the stored text
    // is the same. Each accepted entry must add exactly one refresh.
    for (const auto& [typed, stored, shown] : accepted) {
        SCOPED_TRACE(typed);
        enterCustom(QString::fromLatin1(typed));
        EXPECT_EQ(error(), "<none>");
        EXPECT_EQ(repository->setting(key()), stored);
        EXPECT_EQ(shownChoice(), shownText(shown));
        EXPECT_EQ(service_->refreshes, ++refreshes);
    }

    // Cancelling the dialog keeps the choice shown.
    choose("custom");
    // Choosing custom writes nothing by itself, so after a cancel the control has to go back from
    // custom to the value still stored.
    press(dialog("loan-reminder-custom")->cancelButton());
    EXPECT_EQ(shownChoice(), shownText("Custom days before: [[365]]"));
    EXPECT_EQ(repository->setting(key()), "365");
}

// The lead time takes the digits the amount and PIN fields take, stores
// Western ones, and every number of the control follows the digit setting.
TEST_F(LoanReminderTest, ArabicIndicDigitsAreReadAndTheNumbersFollowTheDigitSetting) {
    // Set before the control is built, so its texts are made in Arabic. The language belongs to
    // the whole application and is put back at the end of the test.
    AppLocalizations::setActive(QLocale(QStringLiteral("ar")));
    const DisplaySettingsScope digits(true);
    showControl();
    struct Case {
        const char* typed;
        std::optional<QString> stored;  // none: refused
        const char* shown;
    };
    // The second row is typed in the Persian forms of the digits, stored as 21 and shown in
    // Arabic-Indic ones. An Arabic decimal separator or a word after the number is refused, as in
    // the Western texts.
    const Case cases[] = {
        {"١٤", QString("14"), "عدد أيام مخصص قبل الموعد: [[١٤]]"},
        {"۲۱", QString("21"), "عدد أيام مخصص قبل الموعد: [[٢١]]"},
        {" ٠١٤ ", QString("014"), "عدد أيام مخصص قبل الموعد: [[٠١٤]]"},
        {"٣", QString("3"), "قبل [[٣]] أيام"},
        {"٣٦٥", QString("365"), "عدد أيام مخصص قبل الموعد: [[٣٦٥]]"},
        {"٣٦٦", std::nullopt, nullptr},
        {"١٫٥", std::nullopt, nullptr},
        {"١٤ يوم", std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Read in each pass because the accepted rows have changed it: the refused rows must leave
        // the 365 stored just before them.
        const std::optional<QString> before = repository->setting(key());
        const QString shownBefore = shownChoice();
        enterCustom(QString::fromUtf8(c.typed));
        if (c.stored) {
            EXPECT_EQ(error(), "<none>");
            EXPECT_EQ(repository->setting(key()), c.stored);
            EXPECT_EQ(shownChoice(), shownText(c.shown));
        } else {
            EXPECT_EQ(error(), shownText("أدخل رقمًا من [[٠]] إلى [[٣٦٥]]."));
            EXPECT_EQ(repository->setting(key()), before);
            EXPECT_EQ(shownChoice(), shownBefore);
        }
    }
    AppLocalizations::setActive(QLocale(QStringLiteral("en")));
}

// Every choice the drop-down offers, in either language: no Western digit
// once Arabic-Indic ones are chosen, and the one number, three, in those.
TEST_F(LoanReminderTest, EveryChoiceShowsItsNumbersInTheChosenDigits) {
    // The digit setting is separate from the language, so the English labels must change their
    // digits as well.
    const DisplaySettingsScope digits(true);
    static const QRegularExpression western(QStringLiteral("[0-9]"));
    for (const char* language : {"en", "ar"}) {
        SCOPED_TRACE(language);
        AppLocalizations::setActive(QLocale(QString::fromLatin1(language)));
        // 14 is not a fixed choice, so the custom item shows it too and its number is checked
        // along with the others.
        repository->setSetting(key(), QStringLiteral("14"));
        showControl();
        QStringList labels;
        for (int i = 0; i < control_->dropDown()->count(); ++i) labels << control_->dropDown()->itemText(i);
        ASSERT_GE(labels.size(), 6) << "none, on the day, one, three and seven days, custom";
        for (const QString& label : labels) EXPECT_FALSE(label.contains(western)) << label.toStdString();
        // Counts the labels that contain the digit. Finding exactly one also rules out a list in
        // which the three-day choice is missing or doubled.
        EXPECT_EQ(labels.filter(QStringLiteral("٣")).size(), 1);
        EXPECT_EQ(labels.filter(QStringLiteral("١٤")).size(), 1) << "the custom days stored";
    }
    AppLocalizations::setActive(QLocale(QStringLiteral("en")));
}

TEST_F(LoanReminderTest, TheHintFollowsTheMasterSwitchAndTheChoiceIsStoredAnyway) {
    repository->setSetting(notification_keys::enabled, QStringLiteral("false"));
    showControl();
    auto* hint = find<QLabel>("loan-reminder-hint");
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), "Enable notifications in Settings to receive this reminder.");
    // The hint is advice and not a lock: the choice can be made and is stored with notifications
    // off.
    choose("1");
    EXPECT_EQ(repository->setting(key()), "1");
    EXPECT_EQ(shownChoice(), "One day before");
    repository->setSetting(notification_keys::enabled, QStringLiteral("true"));
    // The same control stays open, so its hint has to react to the changed setting without being
    // built again.
    settle();
    EXPECT_FALSE(hint->isVisible());
}

TEST_F(LoanReminderTest, AFailedRefreshKeepsThePreviousChoiceButTheWriteStays) {
    repository->setSetting(key(), QStringLiteral("3"));
    showControl();
    // Set after the control is shown, so the failure belongs to the choice below and not to the
    // opening.
    service_->failRefresh = true;
    choose("7");
    EXPECT_EQ(error(), "The operation could not finish. Try again and check both devices.");
    // The screen and the repository now differ: 3 is shown while 7 is stored. A maintainer must
    // not read the shown choice as the stored one after an error.
    EXPECT_EQ(shownChoice(), shownText("[[3]] days before"));
    EXPECT_EQ(repository->setting(key()), "7");
    EXPECT_FALSE(control_->isBusy());
    EXPECT_TRUE(control_->dropDown()->isEnabled());

    // The next change clears the error.
    service_->failRefresh = false;
    choose("0");
    EXPECT_EQ(error(), "<none>");
    EXPECT_EQ(shownChoice(), "On due date");
}

TEST_F(LoanReminderTest, WithoutAServiceTheChoiceIsStoredAndNothingRefreshes) {
    showControl(false);
    choose("3");
    EXPECT_EQ(repository->setting(key()), "3");
    EXPECT_EQ(shownChoice(), shownText("[[3]] days before"));
    // The fixture's service is still alive but was not handed to the control, so its counter must
    // not move.
    EXPECT_EQ(service_->refreshes, 0);
}

TEST_F(LoanReminderTest, ASecondChoiceWhileTheFirstRunsIsIgnored) {
    showControl();
    bool disabled = false;
    // Makes a second choice from inside the refresh of the first. If it were accepted, the key
    // would end as 7 and a second refresh would be counted.
    service_->duringRefresh = [&] {
        disabled = !control_->dropDown()->isEnabled();
        control_->choose(QStringLiteral("7"));
    };
    choose("1");
    EXPECT_TRUE(disabled);
    EXPECT_EQ(repository->setting(key()), "1");
    EXPECT_EQ(service_->refreshes, 1);
}

TEST_F(LoanReminderTest, TheLoanSheetHoldsTheControlForItsLoan) {
    QWidget* root = openWith(withService());
    // A borrowed amount of 20000 with a due time; saving it creates the loan that the sheet is
    // opened for.
    EntryDraft d = draft(EntryKind::income, FinancialRole::borrow, 20000, amal, "2025-03-01T08:00:00Z");
    d.dueAt = utc("2025-06-01T08:00:00Z");
    const QString principal = repository->saveEntry(d);
    LoanRecord loan;
    // Saving returns the id of the entry, not of the loan, so the loan is found through its
    // principal entry.
    for (const LoanRecord& candidate : repository->loans()) {
        if (candidate.principalEntryId == principal) loan = candidate;
    }
    // The key is built from the loan's own id and written before the sheet opens, so a control
    // tied to another loan would show no reminder.
    repository->setSetting(loanReminderKey(loan.id), QStringLiteral("1"));
    showLoanDetailsSheet(root, withService(), loan, QStringLiteral("EGP"), [] {}, {.clock = &clock});
    settle();
    // Searched below the top route, so the control found is the one in the sheet.
    auto* control = topRoute()->findChild<LoanReminderControl*>("loan-reminder-control");
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->loanId(), loan.id);
    EXPECT_EQ(control->dropDown()->currentText(), "One day before");
    control->choose(QStringLiteral("3"));
    settle();
    EXPECT_EQ(repository->setting(loanReminderKey(loan.id)), "3");
    // One refresh on the fixture's service shows that the sheet passed its services on to the
    // control.
    EXPECT_EQ(service_->refreshes, 1);
}

}  // namespace
}  // namespace fenmor::testing
