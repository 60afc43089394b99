// The wallet, owner and category editor: its form rules without widgets, then
// the dialog as the pages open it.

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "ui/kit/dialog_frame.h"
#include "ui/theme.h"
#include "ui/widgets/entity_editor_dialog.h"
#include "ui/widgets/finance_style.h"
#include "views_fixture.h"

namespace fenmor::testing {
namespace {

// Builds a category with just the fields the parent list needs. Without a systemKey it stands for
// one the user made, whose name is shown as typed.
Category editorCategory(const QString& id, const QString& name, std::optional<QString> systemKey = std::nullopt) {
    Category c;
    c.id = id;
    c.name = name;
    c.systemKey = std::move(systemKey);
    return c;
}

// ---- the form's rules ----

TEST(EntityEditorStateTest, TitleAndControlsFollowTheKind) {
    // Pairs a kind and its two flags with the title in both languages and with the controls the
    // form should offer.
    struct Case {
        EntityEditorKind kind;
        bool editing;
        // Matters for the owner rows: with false, the choice between person and purpose disappears
        // while the title stays the same.
        bool allowPurpose;
        const char* english;
        const char* arabic;
        // Expected answers of showsWalletType(), showsOwnerKind() and showsParent(). At most one
        // is true in a row, and none is when an owner may not be a purpose.
        bool type, ownerKind, parent;
    };
    const Case cases[] = {
        {EntityEditorKind::wallet, false, true, "Add wallet", "إضافة محفظة", true, false, false},
        {EntityEditorKind::wallet, true, true, "Edit wallet", "تعديل محفظة", true, false, false},
        {EntityEditorKind::owner, false, true, "Add person", "إضافة شخص", false, true, false},
        {EntityEditorKind::owner, true, true, "Edit person", "تعديل شخص", false, true, false},
        {EntityEditorKind::owner, false, false, "Add person", "إضافة شخص", false, false, false},
        {EntityEditorKind::category, false, true, "Add category", "إضافة فئة", false, false, true},
        {EntityEditorKind::category, true, true, "Edit category", "تعديل فئة", false, false, true},
    };
    const auto en = lookupAppLocalizations(QStringLiteral("en"));
    const auto ar = lookupAppLocalizations(QStringLiteral("ar"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english);
        const EntityEditorState state({.kind = c.kind, .allowPurpose = c.allowPurpose, .editing = c.editing});
        EXPECT_EQ(state.title(*en), QString::fromUtf8(c.english));
        EXPECT_EQ(state.title(*ar), QString::fromUtf8(c.arabic));
        EXPECT_EQ(state.showsWalletType(), c.type);
        EXPECT_EQ(state.showsOwnerKind(), c.ownerKind);
        EXPECT_EQ(state.showsParent(), c.parent);
    }
}

// Trimming comes before the check for a blank name, so a name made of spaces, tabs or line breaks
// is refused just like an empty one.
TEST(EntityEditorStateTest, SaveTrimsNameAndNotesAndRefusesABlankName) {
    struct Case {
        const char* name;
        const char* notes;
        // No value means that result() refuses to save; savedNotes is then not looked at.
        std::optional<QString> savedName;
        QString savedNotes;
    };
    const Case cases[] = {
        {"  Bank account \t", "  main one  ", QStringLiteral("Bank account"), QStringLiteral("main one")},
        {"Cash", "", QStringLiteral("Cash"), QString()},
        {"   ", "notes", std::nullopt, {}},
        {"", "", std::nullopt, {}},
        {"\n\t", "", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntityEditorState state({.kind = EntityEditorKind::wallet});
        state.setName(QString::fromUtf8(c.name));
        state.setNotes(QString::fromUtf8(c.notes));
        const auto result = state.result();
        // Has to hold before the values are read. A refused row ends at the continue below, as
        // there is no result to compare.
        ASSERT_EQ(result.has_value(), c.savedName.has_value());
        if (!result) continue;
        EXPECT_EQ(result->name, *c.savedName);
        EXPECT_EQ(result->notes, c.savedNotes);
    }
}

// A category is given a wallet type and an owner kind that its form does not show. They must still
// come back in the result, so hidden fields keep their starting values instead of falling back to
// defaults.
TEST(EntityEditorStateTest, EveryFieldIsFilledFromTheStartingValuesWhateverTheKind) {
    EntityEditorState state({.kind = EntityEditorKind::category,
                             .name = QStringLiteral("Food"),
                             .notes = QStringLiteral("n"),
                             .color = QStringLiteral("0xFF597888"),
                             .icon = QStringLiteral("category"),
                             .active = false,
                             .ownerKind = OwnerKind::purpose,
                             .parentId = QStringLiteral("p1"),
                             .walletType = QStringLiteral("bank")});
    // Filled by position, in an order that differs from the options above: the wallet type comes
    // before the active flag here. Reordering the fields of EntityEditorResult would change what
    // this line means.
    const EntityEditorResult expected{QStringLiteral("Food"),     QStringLiteral("n"),    QStringLiteral("0xFF597888"),
                                      QStringLiteral("category"), QStringLiteral("bank"), false,
                                      OwnerKind::purpose,         QStringLiteral("p1")};
    EXPECT_EQ(state.result(), expected);
}

// Changing the kind swaps the icon just when it is still the default of the old kind. "person"
// becomes "flag" for a purpose, while "home" is left alone.
TEST(EntityEditorStateTest, TheIconFollowsTheOwnersKindUntilAnotherIsPicked) {
    struct Case {
        const char* start;
        OwnerKind to;
        const char* icon;
    };
    const Case cases[] = {
        {"person", OwnerKind::purpose, "flag"},
        {"person", OwnerKind::person, "person"},
        {"home", OwnerKind::purpose, "home"},  // picked by the user: kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        EntityEditorState state({.kind = EntityEditorKind::owner, .icon = QString::fromLatin1(c.start)});
        state.setOwnerKind(c.to);
        EXPECT_EQ(state.icon(), QString::fromLatin1(c.icon));
        // Going back to a person must undo the swap: "flag" returns to "person", and "home" has
        // stayed put through both changes.
        state.setOwnerKind(OwnerKind::person);
        EXPECT_EQ(state.icon(), QString::fromLatin1(c.start));
    }
}

// An empty choice means different things to the two setters: setWalletType() ignores it and keeps
// "savings", while setParentId() takes it as "All" and drops the parent.
TEST(EntityEditorStateTest, AChoiceWithoutATypeKeepsThePreviousTypeAndAllClearsTheParent) {
    // The name is needed although the test is about the type, because result() returns nothing for
    // a blank name.
    EntityEditorState state({.kind = EntityEditorKind::wallet, .name = QStringLiteral("W")});
    state.setWalletType(QStringLiteral("savings"));
    state.setWalletType(std::nullopt);
    EXPECT_EQ(state.result()->walletType, "savings");

    EntityEditorState category(
        {.kind = EntityEditorKind::category, .name = QStringLiteral("C"), .parentId = QStringLiteral("p1")});
    category.setParentId(std::nullopt);
    EXPECT_EQ(category.result()->parentId, std::nullopt);
}

// A category with a systemKey is shown by its translation, so "Food" appears as its Arabic word,
// while "My own" has no key and keeps its name.
TEST(EntityEditorStateTest, ParentItemsStartWithAllAndShowSeededCategoriesInTheActiveLanguage) {
    const EntityEditorState state({.kind = EntityEditorKind::category,
                                   .categories = {editorCategory("c1", "Food", QStringLiteral("category.food")),
                                                  editorCategory("c2", "My own")}});
    const auto ar = lookupAppLocalizations(QStringLiteral("ar"));
    const auto items = state.parentItems(*ar);
    // The "All" entry plus the two categories. It is an ASSERT because the lines below index into
    // the list.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].first, std::nullopt);
    EXPECT_EQ(items[0].second, QString::fromUtf8("الكل"));
    EXPECT_EQ(items[1], std::make_pair(std::optional<QString>("c1"), QString::fromUtf8("طعام")));
    EXPECT_EQ(items[2], std::make_pair(std::optional<QString>("c2"), QStringLiteral("My own")));
}

// ---- the dialog ----

class EntityEditorDialogTest : public ViewsTest {
protected:
    // Opens the editor; the result lands in `result` (`closed` tells whether it closed).
    void open(const EntityEditorOptions& options) {
        show();
        // Both are cleared first, since several tests open the editor more than once and an old
        // result would otherwise pass for the new one.
        closed = false;
        result.reset();
        // The callback writes into the fixture. It receives no value when the editor is cancelled
        // and the filled form when it is saved.
        showEntityEditorDialog(content_, options, [this](std::optional<EntityEditorResult> value) {
            closed = true;
            result = std::move(value);
        });
        settle();
        ASSERT_NE(find("entity-editor-dialog"), nullptr);
    }
    void type(const QString& key, const QString& text) {
        auto* field = find<QLineEdit>(key);
        ASSERT_NE(field, nullptr);
        // Selecting the old text makes the typed keys replace it; without this they would be added
        // to a name the editor started with.
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    void choose(const QString& key, int index) {
        auto* box = find<QComboBox>(key);
        ASSERT_NE(box, nullptr);
        box->setCurrentIndex(index);
        // Qt emits activated for a choice made by the user but not for setCurrentIndex(), so it is
        // sent by hand to make this look like a real choice.
        emit box->activated(index);
    }
    QString title() const { return find<QLabel>("dialog-title")->text(); }

    // Needed beside result because an empty result can mean either that the editor was cancelled
    // or that it is still open.
    bool closed = false;
    std::optional<EntityEditorResult> result;
};

// The labels are what the user sees, but the result carries a key: index 1 shows "Bank" and comes
// back as "bank". Colour and icon are not touched, so they return as given.
TEST_F(EntityEditorDialogTest, ANewWalletOffersTheSixTypesAndReturnsTheChosenOne) {
    open({.kind = EntityEditorKind::wallet, .color = "0xFF177E71", .icon = "wallet"});
    EXPECT_EQ(title(), "Add wallet");
    // The name takes the focus when the dialog opens.
    EXPECT_EQ(QApplication::focusWidget(), find("entity-editor-name"));
    auto* types = find<QComboBox>("entity-editor-type");
    ASSERT_NE(types, nullptr);
    QStringList labels;
    for (int i = 0; i < types->count(); ++i) labels << types->itemText(i);
    EXPECT_EQ(labels, QStringList({"Cash", "Bank", "Card", "Mobile wallet", "Savings", "Other"}));
    EXPECT_EQ(types->currentText(), "Cash");
    EXPECT_FALSE(shown("entity-editor-owner-kind"));
    EXPECT_FALSE(shown("entity-editor-parent"));

    type("entity-editor-name", "  Main bank  ");
    choose("entity-editor-type", 1);
    type("entity-editor-notes", " salary ");
    click("entity-editor-save");
    settle();
    ASSERT_TRUE(closed);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->name, "Main bank");
    EXPECT_EQ(result->notes, "salary");
    EXPECT_EQ(result->walletType, "bank");
    EXPECT_EQ(result->color, "0xFF177E71");
    EXPECT_EQ(result->icon, "wallet");
    // The options did not mention the active flag, so a new wallet starts out active.
    EXPECT_TRUE(result->active);
    EXPECT_EQ(find("entity-editor-dialog"), nullptr);
}

// Save is ignored in silence: the callback does not run, the dialog stays and its error label
// remains hidden.
TEST_F(EntityEditorDialogTest, SaveWithABlankNameKeepsTheDialogOpenWithoutAMessage) {
    open({.kind = EntityEditorKind::wallet, .color = "0xFF177E71", .icon = "wallet"});
    type("entity-editor-name", "    ");
    click("entity-editor-save");
    settle();
    EXPECT_FALSE(closed);
    EXPECT_TRUE(shown("entity-editor-dialog"));
    EXPECT_TRUE(find<QLabel>("dialog-error")->isHidden());
}

TEST_F(EntityEditorDialogTest, EditingAWalletStartsFromItsValues) {
    open({.kind = EntityEditorKind::wallet,
          .name = "Visa",
          .notes = "gold",
          .color = "0xFF2E7D32",
          .icon = "card",
          .active = false,
          .editing = true,
          .walletType = "card"});
    EXPECT_EQ(title(), "Edit wallet");
    EXPECT_EQ(find<QLineEdit>("entity-editor-name")->text(), "Visa");
    EXPECT_EQ(find<QLineEdit>("entity-editor-notes")->text(), "gold");
    EXPECT_EQ(find<QComboBox>("entity-editor-type")->currentText(), "Card");
    EXPECT_FALSE(find<QAbstractButton>("entity-editor-active")->isChecked());
    // The wallet starts inactive, so one click turns the switch on, and the result must show the
    // changed value beside the untouched wallet type.
    click("entity-editor-active");
    click("entity-editor-save");
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->active);
    EXPECT_EQ(result->walletType, "card");
}

TEST_F(EntityEditorDialogTest, AnOwnerChoosesPersonOrPurposeOnlyWhenPurposeIsAllowed) {
    open({.kind = EntityEditorKind::owner, .color = "0xFFB07744", .icon = "person"});
    ASSERT_TRUE(shown("entity-editor-owner-kind"));
    EXPECT_TRUE(find<QAbstractButton>("entity-editor-person")->isChecked());
    EXPECT_FALSE(find<QAbstractButton>("entity-editor-purpose")->isChecked());
    EXPECT_FALSE(shown("entity-editor-type"));
    click("entity-editor-purpose");
    // The two buttons exclude each other: choosing the purpose has to release the person.
    EXPECT_FALSE(find<QAbstractButton>("entity-editor-person")->isChecked());
    type("entity-editor-name", "Charity");
    click("entity-editor-save");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ownerKind, OwnerKind::purpose);
    EXPECT_EQ(result->icon, "flag");  // not the person's figure

    // The entry sheet's new person: no choice, and a person it stays.
    open({.kind = EntityEditorKind::owner, .color = "0xFFB07744", .icon = "person", .allowPurpose = false});
    EXPECT_FALSE(shown("entity-editor-owner-kind"));
    // The purpose button is not built at all in this case, rather than being built and hidden.
    EXPECT_EQ(find("entity-editor-purpose"), nullptr);
    type("entity-editor-name", "Sara");
    click("entity-editor-save");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ownerKind, OwnerKind::person);
}

// Enter saves a new purpose from whichever control of the form has the
// focus, the person-or-purpose choice included, as Save would: it keeps the
// kind chosen and the title the editor opened with.
TEST_F(EntityEditorDialogTest, EnterSavesAPurposeFromEveryControlOfTheForm) {
    // The key is taken from the list itself, so the test does not depend on which icon comes
    // first.
    const QString icon = QStringLiteral("style-icon-") + financeIconKeys().first();
    const QString controls[] = {"entity-editor-name",  "entity-editor-person", "entity-editor-purpose",
                                "entity-editor-notes", "style-color-2",        icon,
                                "entity-editor-active"};
    // Qt has separate key codes for the main Return and the keypad's Enter, and a handler for one
    // does not cover the other.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        for (const QString& control : controls) {
            SCOPED_TRACE(control.toStdString() + (key == Qt::Key_Enter ? " keypad Enter" : " Return"));
            open({.kind = EntityEditorKind::owner, .color = "0xFFB07744", .icon = "person"});
            // The purpose is chosen before the focus moves. When the person button then has the
            // focus, Enter must save the purpose and not press that button, which would change the
            // kind back.
            click("entity-editor-purpose");
            type("entity-editor-name", "Charity");
            QWidget* focus = find(control);
            ASSERT_NE(focus, nullptr);
            // Focus is set directly because a click would also operate the control, for example
            // switching the kind or the active flag.
            focus->setFocus();
            ASSERT_TRUE(focus->hasFocus());
            EXPECT_EQ(title(), "Add person");
            QTest::keyClick(focus, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            settle();
            ASSERT_TRUE(closed);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->name, "Charity");
            EXPECT_EQ(result->ownerKind, OwnerKind::purpose);
            EXPECT_EQ(find("entity-editor-dialog"), nullptr);
            // Leaves nothing open on the navigator, so the next round finds the controls of its
            // own dialog by name.
            navigator().closeAll();
            settle();
        }
    }
}

TEST_F(EntityEditorDialogTest, ACategoryParentCanBeChosenAndSetBackToAll) {
    const QList<Category> categories = repository_->categories();
    // The test uses the first two categories, so it stops here if the repository has fewer.
    ASSERT_GE(categories.size(), 2);
    open({.kind = EntityEditorKind::category,
          .name = "Snacks",
          .color = "0xFF597888",
          .icon = "category",
          .categories = categories,
          .editing = true,
          .parentId = categories[1].id});
    auto* parents = find<QComboBox>("entity-editor-parent");
    ASSERT_NE(parents, nullptr);
    EXPECT_EQ(parents->count(), categories.size() + 1);
    EXPECT_EQ(parents->itemText(0), "All");
    // The "All" entry takes row 0, so categories[1] sits at row 2. In the same way, row 1 gives
    // categories[0] further down.
    EXPECT_EQ(parents->currentIndex(), 2);
    choose("entity-editor-parent", 0);
    click("entity-editor-save");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->parentId, std::nullopt);

    // Opened without a parent, the list starts on "All" rather than on the first category.
    open({.kind = EntityEditorKind::category, .name = "Snacks", .categories = categories});
    EXPECT_EQ(find<QComboBox>("entity-editor-parent")->currentIndex(), 0);
    choose("entity-editor-parent", 1);
    click("entity-editor-save");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->parentId, categories[0].id);
}

TEST_F(EntityEditorDialogTest, AColourOutsideThePaletteIsKeptUntilAPaletteColourIsPicked) {
    open({.kind = EntityEditorKind::wallet, .name = "W", .color = "0xFF123456", .icon = "wallet"});
    // No swatch may be checked, since marking one would claim a colour that the wallet does not
    // have.
    for (int i = 0; i < stylePalette().size(); ++i) {
        EXPECT_FALSE(find<QAbstractButton>(QStringLiteral("style-color-%1").arg(i))->isChecked()) << i;
    }
    // Saving without touching the palette must return the odd colour unchanged, not the nearest or
    // first swatch.
    click("entity-editor-save");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->color, "0xFF123456");

    // The first editor closed when it was saved, so a second one is opened to show that picking a
    // swatch does replace the odd colour.
    open({.kind = EntityEditorKind::wallet, .name = "W", .color = "0xFF123456", .icon = "wallet"});
    click("style-color-2");
    EXPECT_TRUE(find<QAbstractButton>("style-color-2")->isChecked());
    click(QStringLiteral("style-icon-") + financeIconKeys().last());
    click("entity-editor-save");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->color, stylePalette().at(2));
    EXPECT_EQ(result->icon, financeIconKeys().last());
}

// Several fields are changed first, so that an edit slipping through would show up. Both ways out
// still run the callback, but with no value, which is why closed is true while result is empty.
TEST_F(EntityEditorDialogTest, ChangesThenCancelOrEscapeCloseWithNothing) {
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "escape" : "cancel");
        open({.kind = EntityEditorKind::owner, .name = "Ali", .color = "0xFFB07744", .icon = "person"});
        type("entity-editor-name", "Changed");
        click("entity-editor-purpose");
        click("entity-editor-active");
        click("style-color-3");
        if (escape) {
            pressEscape();
        } else {
            click("entity-editor-cancel");
        }
        settle();
        EXPECT_TRUE(closed);
        EXPECT_EQ(result, std::nullopt);
        EXPECT_EQ(find("entity-editor-dialog"), nullptr);
    }
}

TEST_F(EntityEditorDialogTest, ArabicShowsTheArabicLabels) {
    // Set before opening, so that the dialog is built with the Arabic texts.
    useLanguage("ar");
    open({.kind = EntityEditorKind::owner, .color = "0xFFB07744", .icon = "person"});
    EXPECT_EQ(title(), QString::fromUtf8("إضافة شخص"));
    EXPECT_EQ(find<QPushButton>("entity-editor-person")->text(), QString::fromUtf8("شخص"));
    EXPECT_EQ(find<QPushButton>("entity-editor-purpose")->text(), QString::fromUtf8("غرض"));
    EXPECT_EQ(find<QPushButton>("entity-editor-save")->text(), QString::fromUtf8("حفظ"));
    EXPECT_EQ(find<QPushButton>("entity-editor-cancel")->text(), QString::fromUtf8("إلغاء"));
}

// Every control of the form can be brought into view inside the dialog,
// with and without the application's style sheet (whose fields are taller),
// compact and wide, in both reading directions.
TEST_F(EntityEditorDialogTest, EveryControlCanBeScrolledIntoViewInsideTheDialog) {
    // Built once and switched on and off through the application's style sheet in the loop below.
    const ui::FenmorTheme theme = ui::buildFenmorTheme(QColor(0xFF177E71u), ui::Brightness::light);
    const QList<Category> categories = repository_->categories();
    struct Kind {
        const char* name;
        EntityEditorOptions options;
    };
    // clang-format off
    const Kind kinds[] = {
        {"wallet", {.kind = EntityEditorKind::wallet, .color = QStringLiteral("0xFF177E71"), .icon = QStringLiteral("wallet")}},
        {"owner", {.kind = EntityEditorKind::owner, .color = QStringLiteral("0xFFB07744"), .icon = QStringLiteral("person")}},
        // The category's preselected icon is the last but two of the twelve.
        {"category",
         {.kind = EntityEditorKind::category, .color = QStringLiteral("0xFF597888"), .icon = QStringLiteral("category"),
          .categories = categories}},
    };
    // clang-format on
    for (const bool styled : {false, true}) {
        // The style sheet applies to the whole application, so it is set before the dialog is
        // built and measured.
        qApp->setStyleSheet(styled ? theme.styleSheet() : QString());
        for (const char* language : {"en", "ar"}) {
            useLanguage(language);
            // The first two sizes differ in width, and the last is much shorter, which leaves the
            // form the least height and so relies the most on scrolling.
            for (const QSize window : {QSize(600, 760), QSize(1360, 760), QSize(600, 420)}) {
                for (const Kind& kind : kinds) {
                    SCOPED_TRACE(::testing::Message() << kind.name << " " << language << " " << window.width() << "x"
                                                      << window.height() << (styled ? " styled" : ""));
                    show(window.width(), window.height());
                    // The callback is empty because the dialog is closed through the navigator and
                    // its result does not matter here.
                    showEntityEditorDialog(content_, kind.options, {});
                    settle();
                    auto* dialog = find("entity-editor-dialog");
                    auto* scroll = find<QScrollArea>("entity-editor-scroll");
                    ASSERT_NE(dialog, nullptr);
                    ASSERT_NE(scroll, nullptr);
                    // The dialog's corner is mapped into window coordinates, so that its whole
                    // rectangle can be compared with the window's.
                    const QRect inWindow(dialog->mapTo(window_.get(), QPoint()), dialog->size());
                    EXPECT_TRUE(window_->rect().contains(inWindow)) << "the dialog fits the window";

                    // The named controls depend on the kind, so a missing one is skipped. Colours
                    // and icons belong to every kind, so those are added without a check and a
                    // missing one stays in the list as a null.
                    QList<QWidget*> controls;
                    for (const char* key :
                         {"entity-editor-name", "entity-editor-type", "entity-editor-parent", "entity-editor-notes",
                          "entity-editor-person", "entity-editor-purpose", "entity-editor-active"}) {
                        if (QWidget* control = find(QString::fromLatin1(key))) controls << control;
                    }
                    for (int i = 0; i < 8; ++i) controls << find(QStringLiteral("style-color-%1").arg(i));
                    for (const QString& key : financeIconKeys()) controls << find(QStringLiteral("style-icon-") + key);
                    // Reports missing colours or icons first. The nulls are then removed, because
                    // the loop below uses every entry.
                    EXPECT_EQ(controls.count(nullptr), 0);
                    controls.removeAll(nullptr);
                    for (QWidget* control : controls) {
                        // Scrolled as a user would, until the whole control is in view
                        // (ensureWidgetVisible only shows a text field's cursor).
                        QScrollBar* bar = scroll->verticalScrollBar();
                        // Top and bottom are measured inside the scrolled content, so they do not
                        // change when the bar moves.
                        const int top = control->mapTo(scroll->widget(), QPoint()).y();
                        const int bottom = top + control->height();
                        // Scrolls down just far enough for the bottom edge. With a view 300 high,
                        // the bar at 0 and a control from 340 to 380, the bar goes to 80 and the
                        // control ends exactly at the view's lower edge.
                        if (bottom > bar->value() + scroll->viewport()->height()) {
                            bar->setValue(bottom - scroll->viewport()->height());
                        }
                        // Handles a control above the view: with the bar at 80 and a top of 20,
                        // the bar goes back to 20. It comes second, so the top edge wins if a
                        // control is taller than the view.
                        if (top < bar->value()) bar->setValue(top);
                        settle();
                        // Measured again after scrolling, this time against the view. The
                        // rectangle must fit sideways too, so a control cut off at the left or
                        // right also fails. The name hides the fixture's shown() within this loop.
                        const QRect shown(control->mapTo(scroll->viewport(), QPoint()), control->size());
                        EXPECT_TRUE(scroll->viewport()->rect().contains(shown))
                            << control->objectName().toStdString() << " at " << shown.x() << "," << shown.y()
                            << " outside the view " << scroll->viewport()->width() << "x"
                            << scroll->viewport()->height();
                    }
                    // The dialogs share their object names, so this one is closed before the next
                    // is opened and searched.
                    navigator().closeAll();
                    settle();
                }
            }
        }
    }
    // The application outlives this test, so the style sheet is cleared to keep it from changing
    // the sizes seen by later tests.
    qApp->setStyleSheet(QString());
}

}  // namespace
}  // namespace fenmor::testing
