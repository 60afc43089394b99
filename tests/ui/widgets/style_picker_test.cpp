/*
 * Builds pickers with a chosen colour and icon, drives them by simulated clicks and setters, and
 * reads back which buttons are checked. Two helpers turn the checked buttons into lists of texts,
 * so one comparison shows both that the right button is checked and that no other is. A click
 * reports through the callbacks and leaves the checked state alone; the setters move it, so the
 * tests read it before and after them. The last test lays the picker out narrow and compares
 * swatch positions.
 */
#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "ui/widgets/finance_style.h"
#include "ui/widgets/style_picker.h"

namespace fenmor {
namespace {

// Gives the palette texts in button order; an empty list means no colour is checked.
QStringList checkedColors(const StylePicker& picker) {
    QStringList checked;
    for (QAbstractButton* button : picker.colorButtons()) {
        if (button->isChecked()) checked << button->property("paletteColor").toString();
    }
    return checked;
}

// Icons are told apart by object name, "style-icon-" plus the key, while onIcon passes the bare
// key.
QStringList checkedIcons(const StylePicker& picker) {
    QStringList checked;
    for (QToolButton* button : picker.iconButtons()) {
        if (button->isChecked()) checked << button->objectName();
    }
    return checked;
}

TEST(StylePickerTest, TheSelectionIsComparedAsText) {
    StylePicker picker({.selectedColor = "0xFF8C5CB2", .selectedIcon = "savings"});
    EXPECT_EQ(checkedColors(picker), QStringList{"0xFF8C5CB2"});
    EXPECT_EQ(checkedIcons(picker), QStringList{"style-icon-savings"});

    // The same colour stored in another form selects nothing.
    StylePicker lower({.selectedColor = "0xff8c5cb2", .selectedIcon = "unknown"});
    EXPECT_TRUE(checkedColors(lower).isEmpty());
    EXPECT_TRUE(checkedIcons(lower).isEmpty());
    // The same number as the first picker's colour, but its decimal text is "4287388850", which
    // equals no palette text.
    StylePicker decimal({.selectedColor = QString::number(0xFF8C5CB2u)});
    EXPECT_TRUE(checkedColors(decimal).isEmpty());
}

TEST(StylePickerTest, TapsCallBackWithThePaletteTextOrTheKeyAndTheEditorDecides) {
    QStringList colors;
    QStringList icons;
    StylePicker picker({.selectedColor = "0xFF177E71",
                        .selectedIcon = "wallet",
                        .onColor = [&](const QString& c) { colors << c; },
                        .onIcon = [&](const QString& k) { icons << k; }});
    picker.resize(300, 400);
    picker.show();
    // The sizes are asserted first because at(4) and at(7) below need lists that long.
    ASSERT_EQ(picker.colorButtons().size(), 8);
    ASSERT_EQ(picker.iconButtons().size(), 12);
    QTest::mouseClick(picker.colorButtons().at(4), Qt::LeftButton);
    QTest::mouseClick(picker.iconButtons().at(7), Qt::LeftButton);
    EXPECT_EQ(colors, QStringList{"0xFFC35A63"});
    EXPECT_EQ(icons, QStringList{"car"});
    // Until the editor sets the new choice, the old one stays shown.
    EXPECT_EQ(checkedColors(picker), QStringList{"0xFF177E71"});
    EXPECT_EQ(checkedIcons(picker), QStringList{"style-icon-wallet"});
    picker.setSelectedColor("0xFFC35A63");
    picker.setSelectedIcon("car");
    EXPECT_EQ(checkedColors(picker), QStringList{"0xFFC35A63"});
    EXPECT_EQ(checkedIcons(picker), QStringList{"style-icon-car"});
}

TEST(StylePickerTest, ButtonsCarryTheirTooltipsAndRowsWrapWhenNarrow) {
    StylePicker picker({});
    EXPECT_EQ(picker.findChild<QLabel*>("style-color-label")->text(), "Color");
    EXPECT_EQ(picker.findChild<QLabel*>("style-icon-label")->text(), "Icon");
    EXPECT_EQ(picker.colorButtons().first()->toolTip(), "Color");
    EXPECT_EQ(picker.iconButtons().first()->toolTip(), "Icon");
    // With an unknown icon the colours still work.
    picker.setSelectedIcon("nothing");
    picker.setSelectedColor(stylePalette().last());
    EXPECT_EQ(checkedColors(picker), QStringList{stylePalette().last()});

    // heightForWidth() gives -1 where the height does not depend on the width, hence the fallback
    // of 600.
    picker.resize(140, picker.heightForWidth(140) > 0 ? picker.heightForWidth(140) : 600);
    picker.show();
    QCoreApplication::processEvents();  // the layout that showing posted
    const QList<QAbstractButton*>& swatches = picker.colorButtons();
    // A larger y for the last swatch means the row has wrapped at 140 pixels.
    EXPECT_GT(swatches.last()->y(), swatches.first()->y());
    for (QAbstractButton* swatch : swatches) EXPECT_LE(swatch->geometry().right(), picker.width());
}

}  // namespace
}  // namespace fenmor
