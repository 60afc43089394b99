// The settings page over a fixture ledger: what an empty settings table
// shows without writing anything, the writes of each kind of control, the
// fallbacks for stored values the page has no item for, the currency
// refusal, and the pages its tiles open.

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThreadPool>
#include <QWheelEvent>

#include "support/refused_setting_writes.h"
#include "support/shown_text.h"
#include "ui/home_fixture.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/toggle_switch.h"
#include "ui/kit/top_banner.h"
#include "ui/kit/wheel_guard.h"
#include "ui/planning/planning_screen.h"
#include "ui/settings/settings_screen.h"
#include "ui/widgets/page_components.h"

namespace fenmor::testing {
namespace {

// Tests seed the settings table through the repository, build the page with showPage(), drive its
// controls by object name, and compare what a control shows with what the table holds. The two are
// checked apart because the page may show a default that was not stored. settle() stands between
// an action and its check, since a write goes through a writer thread and the page then follows
// the stored value.
class SettingsScreenTest : public HomeTest {
protected:
    // Rows a test wants the page to find at its first build must be written before this call, and
    // so must a change of language. A test that calls it again drops the old window first, so
    // lookups by name can only meet the new page.
    SettingsScreen& showPage() {
        QWidget* root = open(900, 900);
        page_ = new SettingsScreen(services(), root);
        root->layout()->addWidget(page_);
        settle();
        return *page_;
    }

    // The object name is the settings key behind a fixed prefix, so one key constant finds both
    // the control and its row. A missing box is reported here but still returned as null, so a
    // caller that dereferences the result has to check it.
    QComboBox* combo(const QString& key) const {
        auto* box = find<QComboBox>(QStringLiteral("settings-") + key);
        EXPECT_NE(box, nullptr) << key.toStdString();
        return box;
    }
    // Gives an empty text when the box is missing: the comparison then fails in the test instead
    // of crashing on a null pointer.
    QString shown(const QString& key) const {
        QComboBox* box = combo(key);
        return box ? box->currentText() : QString();
    }
    // As a user's pick: the drop-down moves, then reports the activation.
    void choose(const QString& key, const QString& label) {
        QComboBox* box = combo(key);
        // An ASSERT inside a helper leaves only the helper. The calling test runs on, and its own
        // checks then fail on the unchanged value.
        ASSERT_NE(box, nullptr);
        // findText() compares the whole label and gives -1 when there is none. Index 0 is a real
        // item, hence the check for at least 0.
        const int index = box->findText(label);
        ASSERT_GE(index, 0) << label.toStdString();
        box->setCurrentIndex(index);
        // QComboBox sends activated() only for a user's action, so moving the index from code does
        // not send it and the test has to.
        emit box->activated(index);
        settle();
    }
    // No row gives nullopt, while a row holding an empty text gives an optional with an empty
    // string. The tests depend on that difference: "None" as category is a stored empty text, not
    // a missing row.
    std::optional<QString> stored(const QString& key) const { return repository->setting(key); }
    // The swatches share one object name, so they are told apart only by their position in this
    // list. The indexes 0 and 3 used below are such positions.
    QList<QAbstractButton*> swatches() const {
        return window_->findChildren<QAbstractButton*>(QStringLiteral("accent-swatch"));
    }
    // Gives the position of the first swatch whose "marked" property is true, or -1 when none is.
    // A button without the property counts as unmarked, because an invalid QVariant converts to
    // false.
    int markedSwatch() const {
        const auto all = swatches();
        for (int i = 0; i < all.size(); ++i) {
            // The marked swatch is the one painted with the check; the page
            // exposes it through its accessible description.
            if (all[i]->property("marked").toBool()) return i;
        }
        return -1;
    }

    // Owned by its Qt parent, so it goes with the window. A test that deletes the page itself sets
    // this back to null.
    SettingsScreen* page_ = nullptr;
};

// Keys that must have no row before the page opens and still none afterwards. The default wallet
// is not listed because its row may exist already; the test compares it with its earlier value
// instead. The array holds addresses, so the key strings are neither copied nor read while it is
// initialised.
const QString* const kPageKeys[] = {&settings_keys::theme,        &settings_keys::accentColor,
                                    &settings_keys::language,     &settings_keys::numberFormat,
                                    &settings_keys::dateFormat,   &settings_keys::defaultExpenseCategory,
                                    &settings_keys::firstDayWeek, &settings_keys::crashReports};

TEST_F(SettingsScreenTest, AnEmptySettingsTableShowsEveryDefaultAndWritesNothing) {
    // Proves the starting point: if one of these rows existed, the texts checked below could come
    // from storage and not from the page's defaults.
    for (const QString* key : kPageKeys) ASSERT_FALSE(stored(*key)) << key->toStdString();
    const std::optional<QString> wallet = stored(settings_keys::defaultWallet);
    showPage();
    EXPECT_EQ(shown(settings_keys::theme), QStringLiteral("System"));
    // With no accent stored the first swatch is marked. A stored accent that matches no swatch is
    // a different case and marks none, as a later test shows.
    EXPECT_EQ(markedSwatch(), 0);
    EXPECT_EQ(swatches().size(), 8);
    EXPECT_EQ(shown(settings_keys::language), QStringLiteral("System"));
    EXPECT_EQ(shown(settings_keys::numberFormat), QStringLiteral("System"));
    EXPECT_EQ(shown(settings_keys::dateFormat), QStringLiteral("YYYY-MM-DD"));
    EXPECT_EQ(shown(settings_keys::currency), QStringLiteral("EGP"));
    EXPECT_EQ(shown(settings_keys::defaultWallet), QStringLiteral("Cash"));
    EXPECT_EQ(shown(settings_keys::defaultExpenseCategory), QStringLiteral("None"));
    EXPECT_EQ(shown(settings_keys::firstDayWeek), QStringLiteral("Monday"));
    auto* crash = find<ui::ToggleSwitch>(QStringLiteral("settings-crash-reports"));
    ASSERT_NE(crash, nullptr);
    EXPECT_FALSE(crash->isChecked());
    // Filling a control can fire the same change signals as a user's choice. This second pass
    // catches a page that stores its own defaults while it is being built.
    for (const QString* key : kPageKeys) EXPECT_FALSE(stored(*key)) << key->toStdString();
    EXPECT_EQ(stored(settings_keys::defaultWallet), wallet);
    // The keys the guided tour and the frame look for.
    for (const char* key : {"tutorial-settings-security", "tutorial-settings-backup", "tutorial-settings-reset"}) {
        EXPECT_NE(find(QString::fromLatin1(key)), nullptr) << key;
    }
}

// One page goes through all the writes in turn, so the checks at the end also show that a later
// write does not disturb an earlier choice.
TEST_F(SettingsScreenTest, EachControlWritesItsChoiceAtOnceAndThePageFollowsTheStoredValue) {
    showPage();
    choose(settings_keys::theme, QStringLiteral("Dark"));
    EXPECT_EQ(stored(settings_keys::theme), QStringLiteral("dark"));
    choose(settings_keys::firstDayWeek, QStringLiteral("Saturday"));
    // The row holds the item's data, not its label: "Saturday" is stored as the text 6.
    EXPECT_EQ(stored(settings_keys::firstDayWeek), QStringLiteral("6"));
    choose(settings_keys::defaultWallet, QStringLiteral("Bank"));
    // The list shows wallet names, while the row holds the wallet's id.
    EXPECT_EQ(stored(settings_keys::defaultWallet), bank);
    choose(settings_keys::defaultExpenseCategory, QStringLiteral("None"));
    // Choosing "None" writes an empty text. Had the row been removed instead, stored() would give
    // nullopt and this comparison would fail.
    EXPECT_EQ(stored(settings_keys::defaultExpenseCategory), QString());

    swatches().at(3)->click();
    settle();
    EXPECT_EQ(stored(settings_keys::accentColor), QStringLiteral("0xFFB07744"));
    EXPECT_EQ(markedSwatch(), 3);

    // The switch starts off because nothing is stored, so a single click turns it on and stores
    // the exact text "true".
    find<ui::ToggleSwitch>(QStringLiteral("settings-crash-reports"))->click();
    settle();
    EXPECT_EQ(stored(settings_keys::crashReports), QStringLiteral("true"));

    // A write from elsewhere (a paired device) is shown like a local one.
    repository->setSetting(settings_keys::dateFormat, QStringLiteral("dmy"));
    settle();
    EXPECT_EQ(shown(settings_keys::dateFormat), QStringLiteral("DD/MM/YYYY"));
    // Showing the new date format must not put the other controls back to their defaults.
    EXPECT_EQ(shown(settings_keys::theme), QStringLiteral("Dark"));
    EXPECT_TRUE(find<ui::ToggleSwitch>(QStringLiteral("settings-crash-reports"))->isChecked());
}

TEST_F(SettingsScreenTest, AChoiceMadeByWheelOrKeysIsStoredLikeAPickAndAWheelPassingByChangesNothing) {
    // A plain QComboBox takes a wheel turn even without focus, so scrolling the page with the
    // pointer over one would change a setting. The guard sits on the application and has to be in
    // place before the first wheel event is sent.
    ui::WheelGuard::installOnApplication();
    showPage();
    // One notch of a usual wheel is 120 units, and a negative y turns it downwards, which moves a
    // drop-down to its next item. sendEvent() delivers at once, so the box has handled the turn
    // when this returns.
    auto wheelDown = [](QWidget* widget) {
        const QPointF at = widget->rect().center();
        QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &wheel);
    };
    // Passing over it on the way down the page: nothing changes.
    wheelDown(combo(settings_keys::dateFormat));
    settle();
    EXPECT_EQ(shown(settings_keys::dateFormat), QStringLiteral("YYYY-MM-DD"));
    // The text shown could be right by way of a write of the default, so the missing row is
    // checked as well.
    EXPECT_EQ(stored(settings_keys::dateFormat), std::nullopt);

    // A way to change a box without opening its list, and the text that must then be stored. The
    // same text must be the data of the item shown.
    struct Case {
        QString key;
        std::function<void(QComboBox*)> change;
        const char* stored;
    };
    // The keys differ, so each case starts from its box's default item. One wheel notch moves the
    // date format from YYYY-MM-DD to the next item, "dmy"; Down goes from "System" to "en"; End
    // jumps to the last theme, "dark".
    const Case cases[] = {
        {settings_keys::dateFormat, wheelDown, "dmy"},
        {settings_keys::language, [](QComboBox* box) { QTest::keyClick(box, Qt::Key_Down); }, "en"},
        {settings_keys::numberFormat, [](QComboBox* box) { box->setCurrentIndex(box->currentIndex() + 1); }, "western"},
        {settings_keys::theme, [](QComboBox* box) { QTest::keyClick(box, Qt::Key_End); }, "dark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        QComboBox* box = combo(c.key);
        ASSERT_NE(box, nullptr);
        // Focus is what separates this from the wheel turn above: the same wheelDown on the same
        // date box was ignored without it and counts with it.
        box->setFocus(Qt::TabFocusReason);
        c.change(box);
        settle();
        EXPECT_EQ(stored(c.key), QString::fromLatin1(c.stored));
        // The box is looked up again after settle(), so this reads the control the page has now
        // and not the pointer taken before the change.
        EXPECT_EQ(combo(c.key)->currentData().toString(), QString::fromLatin1(c.stored));
    }
}

TEST_F(SettingsScreenTest, AChoiceThatCannotBeStoredSaysItWasNotSavedAndWhy) {
    showPage();
    {
        // A ledger that refuses every setting, as a read-only file does, on
        // every connection (the writer thread's too).
        const RefusedSettingWrites refused(repository->database());
        // The choice is made and settled while the refusal is in force. It ends with the enclosing
        // block, so the checks below read the table under normal conditions.
        choose(settings_keys::theme, QStringLiteral("Dark"));
        settle();
    }
    EXPECT_FALSE(stored(settings_keys::theme));
    QWidget* banner = host().banner().current();
    // The failure is told in the top banner and not in the snack bar, where the currency refusal
    // appears.
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->objectName(), QStringLiteral("top-error-notice"));
    const auto* message = banner->findChild<QLabel*>(QStringLiteral("top-banner-message"));
    ASSERT_NE(message, nullptr);
    const AppLocalizationsEn en;
    // The banner joins two sentences with a space: that the setting was not saved, then the
    // reason. The expected text is built from the English texts directly, so the page must be
    // running in English.
    EXPECT_EQ(message->text(), en.settingNotSaved() + QLatin1Char(' ') + en.errorLedgerReadOnly());
}

// The values are written before the page is built and are unknown in different ways: a day not
// offered, a theme and a colour that match no item, ids with no record behind them, and a switch
// value in the wrong case.
TEST_F(SettingsScreenTest, UnknownStoredValuesShowTheDefaultItemAndStayStored) {
    const QString archived = testing::addWallet(*repository, QStringLiteral("Old account"), /*active=*/false);
    repository->setSetting(settings_keys::firstDayWeek, QStringLiteral("2"));
    repository->setSetting(settings_keys::theme, QStringLiteral("sepia"));
    repository->setSetting(settings_keys::accentColor, QStringLiteral("0xff3e6fa8"));
    repository->setSetting(settings_keys::defaultWallet, QStringLiteral("wallet-not-yet-synced"));
    repository->setSetting(settings_keys::defaultExpenseCategory, QStringLiteral("category-gone"));
    // Only the exact text "true" turns the switch on, so the capital letter makes this value count
    // as off.
    repository->setSetting(settings_keys::crashReports, QStringLiteral("True"));
    showPage();
    EXPECT_EQ(shown(settings_keys::firstDayWeek), QStringLiteral("Monday"));
    EXPECT_EQ(shown(settings_keys::theme), QStringLiteral("System"));
    // Unlike the drop-downs, the swatches have no fallback here: an unmatched colour leaves them
    // all unmarked instead of marking the first.
    EXPECT_EQ(markedSwatch(), -1);
    EXPECT_EQ(shown(settings_keys::defaultWallet), QStringLiteral("Cash"));
    EXPECT_EQ(shown(settings_keys::defaultExpenseCategory), QStringLiteral("None"));
    EXPECT_FALSE(find<ui::ToggleSwitch>(QStringLiteral("settings-crash-reports"))->isChecked());
    // Showing a fallback must not write it back. A wallet id that is unknown now may belong to a
    // wallet a later sync brings, and overwriting it would lose the user's choice.
    EXPECT_EQ(stored(settings_keys::firstDayWeek), QStringLiteral("2"));
    EXPECT_EQ(stored(settings_keys::theme), QStringLiteral("sepia"));
    EXPECT_EQ(stored(settings_keys::defaultWallet), QStringLiteral("wallet-not-yet-synced"));
    // The archived wallet is still a choice.
    EXPECT_GE(combo(settings_keys::defaultWallet)->findData(archived), 0);
}

TEST_F(SettingsScreenTest, CurrencyChangesOnlyBeforeTheFirstEntryEvenADeletedOne) {
    showPage();
    choose(settings_keys::currency, QStringLiteral("USD"));
    EXPECT_EQ(stored(settings_keys::currency), QStringLiteral("USD"));
    EXPECT_EQ(shown(settings_keys::currency), QStringLiteral("USD"));
    // The change reaches further than the settings row: the wallets take the new currency too, so
    // amounts and setting stay in step.
    for (const Wallet& w : repository->wallets()) EXPECT_EQ(w.currency, QStringLiteral("USD"));
    EXPECT_EQ(snacks().current(), nullptr);

    // The entry is saved and deleted straight away, so the ledger shows no transaction when the
    // next change is tried. It is refused all the same: a deleted entry still counts as the first
    // one.
    repository->deleteEntry(expense(500));
    settle();
    choose(settings_keys::currency, QStringLiteral("SAR"));
    EXPECT_EQ(stored(settings_keys::currency), QStringLiteral("USD"));
    // choose() has already moved the box to SAR, so the page must put it back to the stored USD
    // after refusing.
    EXPECT_EQ(shown(settings_keys::currency), QStringLiteral("USD"));
    ASSERT_NE(snacks().current(), nullptr);
    EXPECT_TRUE(labelTexts(snacks().current())
                    .contains(QStringLiteral("Currency can only change before the first transaction")));
}

TEST_F(SettingsScreenTest, PlanningTileOpensThePlanningPage) {
    showPage();
    auto* tile = find<QAbstractButton>(QStringLiteral("settings-planning"));
    ASSERT_NE(tile, nullptr);
    tile->click();
    settle();
    // The cast gives null both when no page was opened and when it is a page of another type, so
    // this one check covers both.
    EXPECT_NE(qobject_cast<PlanningScreen*>(topRoute()), nullptr);
}

TEST_F(SettingsScreenTest, TagsEditorShowsTheSortedListAndStoresWhatWasTyped) {
    repository->setSetting(settings_keys::savedTags, QStringLiteral("[\"rent\",\"Food\",\"car\"]"));
    showPage();
    find<QAbstractButton>(QStringLiteral("settings-tags"))->click();
    settle();
    auto* field = find<QPlainTextEdit>(QStringLiteral("manage-tags-field"));
    ASSERT_NE(field, nullptr);
    // The sort goes by character code, where capitals come before small letters: rent, Food, car
    // becomes Food, car, rent. A sort that ignored case would put car first.
    EXPECT_EQ(field->toPlainText(), QStringLiteral("Food, car, rent"));
    field->setPlainText(QStringLiteral("food , Food,, food"));
    find<ui::DialogFrame>(QStringLiteral("manage-tags-dialog"))->actionButton()->click();
    settle();
    // Traced from the typed text: splitting at the commas gives "food", "Food", an empty part and
    // "food" again. Spaces are trimmed, the empty part and the exact repeat go, and case keeps the
    // first two apart. The typed order is stored; sorting happens only on display.
    EXPECT_EQ(stored(settings_keys::savedTags), QStringLiteral("[\"food\",\"Food\"]"));
    EXPECT_EQ(find<ui::DialogFrame>(QStringLiteral("manage-tags-dialog")), nullptr);
}

TEST_F(SettingsScreenTest, IntegrityOfAHealthyLedgerAndCleanupWithNothingToClean) {
    showPage();
    find<QAbstractButton>(QStringLiteral("settings-integrity"))->click();
    // The check runs on the thread pool; the dialog comes when it reports.
    waitUntil([&] { return find<ui::DialogFrame>(QStringLiteral("integrity-dialog")) != nullptr; });
    // The wait may end because its time ran out, so the dialog is asserted before anything in it
    // is used.
    ASSERT_NE(find<ui::DialogFrame>(QStringLiteral("integrity-dialog")), nullptr);
    EXPECT_NE(find(QStringLiteral("integrity-healthy-icon")), nullptr);
    EXPECT_EQ(find<QLabel>(QStringLiteral("integrity-text"))->text(),
              QStringLiteral("All financial records verified."));
    // Enter closes it, as "Done" does.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // The key goes to the widget that holds the focus, as from a real keyboard, so this also needs
    // the dialog to have taken the focus when it opened.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(find<ui::DialogFrame>(QStringLiteral("integrity-dialog")), nullptr);

    find<QAbstractButton>(QStringLiteral("settings-clean-attachments"))->click();
    waitUntil([&] { return snacks().current() != nullptr; });
    ASSERT_NE(snacks().current(), nullptr);
    // With nothing to delete the page asks no question: the answer comes straight in the snack
    // bar.
    EXPECT_TRUE(labelTexts(snacks().current()).contains(QStringLiteral("No unused attachments were found")));
}

TEST_F(SettingsScreenTest, IntegrityIssuesAndACleanupThatDeletesReportAsBeforeFromTheWorker) {
    const QString attachments = QDir(folder.path()).filePath(QStringLiteral("attachments"));
    const QString id = expense(500);
    // Writing the path by SQL gives the entry an attachment that has no file behind it, which is
    // the issue the report must name.
    sql::exec(repository->database(), "UPDATE entries SET attachment_path = ? WHERE id = ?",
              QDir(attachments).filePath(QStringLiteral("gone.pdf")), id);
    QDir().mkpath(attachments);
    // None of these files is named by an entry. Their sizes add up to 1048576 + 262144 + 262144 =
    // 1572864 bytes, which is 1.5 times 1048576 and gives the "1.5 MB" asked about below.
    const QList<QPair<const char*, int>> files = {{"a.png", 1048576}, {"b.png", 262144}, {"c.png", 262144}};
    for (const auto& [name, size] : files) {
        QFile file(QDir(attachments).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The QFile closes at the end of each pass, so the full size is on disk before the page
        // counts it.
        file.write(QByteArray(size, 'x'));
    }
    for (const char* language : {"en", "ar"}) {
        SCOPED_TRACE(language);
        // Set before the page is built, and before t is taken, so that the page and the expected
        // text use the same language.
        AppLocalizations::setActive(QLocale(QString::fromLatin1(language)));
        const AppLocalizations& t = AppLocalizations::active();
        showPage();
        find<QAbstractButton>(QStringLiteral("settings-integrity"))->click();
        waitUntil([&] { return find<ui::DialogFrame>(QStringLiteral("integrity-dialog")) != nullptr; });
        ASSERT_NE(find<ui::DialogFrame>(QStringLiteral("integrity-dialog")), nullptr);
        EXPECT_NE(find(QStringLiteral("integrity-warning-icon")), nullptr);
        // Only the heading follows the language. The line naming the entry is the same English
        // text in both passes.
        EXPECT_EQ(find<QLabel>(QStringLiteral("integrity-text"))->text(),
                  t.integrityIssues() + QStringLiteral("\nMissing attachment for entry ") + id);
        find<ui::DialogFrame>(QStringLiteral("integrity-dialog"))->actionButton()->click();
        settle();
        // Drops the whole window, and the page with it, so the next pass cannot find this pass's
        // dialog or tile by name.
        window_.reset();
        settle();
    }
    // The texts expected below are English, and the active language outlives this test, so it is
    // put back here.
    AppLocalizations::setActive(QLocale(QStringLiteral("en")));
    showPage();
    find<QAbstractButton>(QStringLiteral("settings-clean-attachments"))->click();
    waitUntil([&] { return find<ui::DialogFrame>(QStringLiteral("clean-attachments-dialog")) != nullptr; });
    auto* ask = find<ui::DialogFrame>(QStringLiteral("clean-attachments-dialog"));
    ASSERT_NE(ask, nullptr);
    EXPECT_TRUE(labelTexts(ask).contains(
        shownText("Delete only files that are not referenced by any active or recoverable transaction.\n\n"
                  "Unused files found: [[3]] \u2022 [[1.5]] MB")));
    ask->actionButton()->click();
    waitUntil([&] { return snacks().current() != nullptr; });
    EXPECT_EQ(snackText(), shownText("Unused attachments deleted: [[3]]"));
    // The folder ends empty because the one entry with an attachment names gone.pdf, which was
    // never created.
    EXPECT_TRUE(QDir(attachments).entryList(QDir::Files).isEmpty());
}

// A budget whose start another program stored as "later": the planning list
// leaves it out, so the integrity report names it and removes it.
TEST_F(SettingsScreenTest, ARecordThatCannotBeReadIsNamedAndRemovedFromTheIntegrityReport) {
    const QString category = *sql::scalarText(repository->database(), "SELECT id FROM categories LIMIT 1");
    const QString budget = repository->saveBudget(500, category, testing::utc("2024-03-01T00:00:00.000Z"));
    // The budget is saved with a proper start first, since saveBudget() takes a time value; only
    // plain SQL can then put a text in its place.
    sql::exec(repository->database(), "UPDATE budgets SET starts_at = 'later' WHERE id = ?", budget);
    showPage();
    find<QAbstractButton>(QStringLiteral("settings-integrity"))->click();
    waitUntil([&] { return find<ui::DialogFrame>(QStringLiteral("integrity-dialog")) != nullptr; });
    ASSERT_NE(find<ui::DialogFrame>(QStringLiteral("integrity-dialog")), nullptr);
    const AppLocalizations& t = AppLocalizations::active();
    EXPECT_EQ(find<QLabel>(QStringLiteral("integrity-text"))->text(),
              t.integrityIssues() + QLatin1Char('\n') +
                  t.integrityUnreadableRecord(QStringLiteral("budgets"), budget, QStringLiteral("starts_at")));
    // The button's name is made of the table and the record's id, and its outcome label adds a
    // suffix. Both are needed to find the row of one particular record.
    const QString remove = QStringLiteral("integrity-remove-budgets-") + budget;
    auto* button = find<QAbstractButton>(remove);
    ASSERT_NE(button, nullptr);
    button->click();
    auto* outcome = find<QLabel>(remove + QStringLiteral("-outcome"));
    ASSERT_NE(outcome, nullptr);
    // The label is there, empty, before the removal has run, so its text and not its presence
    // tells when the worker has reported.
    waitUntil([&] { return !outcome->text().isEmpty(); });
    EXPECT_EQ(outcome->text(), t.integrityRecordRemoved());
    EXPECT_FALSE(button->isEnabled());
    // The record is deleted, not repaired. The fresh check below asks the ledger itself and does
    // not rely on what the dialog shows.
    EXPECT_EQ(sql::scalarInt(repository->database(), "SELECT COUNT(*) FROM budgets"), 0);
    EXPECT_TRUE(repository->checkIntegrity().isHealthy());
}

TEST_F(SettingsScreenTest, ASecondTapWhileTheCheckRunsStartsNothingAndAClosedPageGetsNoDialog) {
    showPage();
    auto* tile = find<QAbstractButton>(QStringLiteral("settings-integrity"));
    // The two clicks follow each other without a turn of the event loop, so the second comes
    // before the first run can have reported to the page.
    tile->click();
    tile->click();
    waitUntil([&] { return find<ui::DialogFrame>(QStringLiteral("integrity-dialog")) != nullptr; });
    // A second check, had one started, could still be running when the first dialog appears.
    // Waiting for the pool and then settling gives its dialog time to show; counting earlier could
    // miss it.
    QThreadPool::globalInstance()->waitForDone();
    settle();
    EXPECT_EQ(window_->findChildren<ui::DialogFrame*>(QStringLiteral("integrity-dialog")).size(), 1);
    find<ui::DialogFrame>(QStringLiteral("integrity-dialog"))->actionButton()->click();
    settle();

    // Once the first run has reported, the tile runs the check again.
    tile->click();
    waitUntil([&] { return find<ui::DialogFrame>(QStringLiteral("integrity-dialog")) != nullptr; });
    ASSERT_NE(find<ui::DialogFrame>(QStringLiteral("integrity-dialog")), nullptr);
    find<ui::DialogFrame>(QStringLiteral("integrity-dialog"))->actionButton()->click();
    settle();

    // The page goes while the work runs: neither flow reports.
    find<QAbstractButton>(QStringLiteral("settings-integrity"))->click();
    find<QAbstractButton>(QStringLiteral("settings-clean-attachments"))->click();
    // The page is deleted directly, with both jobs started and no turn of the event loop since, so
    // their reports find it gone.
    delete page_;
    page_ = nullptr;
    // The work must be finished and its reports handed over before the checks below mean
    // something; otherwise they would pass merely because nothing had arrived yet.
    QThreadPool::globalInstance()->waitForDone();
    settle();
    EXPECT_EQ(find<ui::DialogFrame>(QStringLiteral("integrity-dialog")), nullptr);
    EXPECT_EQ(snacks().current(), nullptr);
}

}  // namespace
}  // namespace fenmor::testing
