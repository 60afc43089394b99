/*
 * Types into a PIN field key by key and checks the resulting text, and then where the cursor
 * stands in each layout direction. Digits of both Arabic sets must come out as 0 to 9, while other
 * characters stay as typed. The second test sets the direction of the whole application before it
 * builds a field.
 */
#include "ui/kit/pin_field.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "support/event_loop.h"
#include "support/typing.h"
#include "ui/app_fixture.h"

namespace fenmor {
namespace {

TEST(PinFieldTest, ArabicDigitsBecomeTheDigitsZeroToNineAsTheyAreTyped) {
    struct Case {
        const char* name;
        QString typed;
        QString text;
    };
    const std::vector<Case> cases = {
        {"Arabic-Indic", QStringLiteral("٠١٢٣٤٥٦٧٨٩"), QStringLiteral("0123456789")},
        {"Eastern Arabic-Indic", QStringLiteral("۰۱۲۳۴۵۶۷۸۹"), QStringLiteral("0123456789")},
        {"mixed with Western", QStringLiteral("1٢۳4"), QStringLiteral("1234")},
        // Kept, so that the check names what is wrong instead of the field
        // dropping keys without a word.
        {"a letter and a blank", QStringLiteral("12a ٤"), QStringLiteral("12a 4")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::PinField field;
        field.show();
        testing::typeText(&field, c.typed);
        EXPECT_EQ(field.text(), c.text);
        // The cursor must end behind the last character, so \"12a 4\" gives 5. A conversion that
        // rewrote the text and left the cursor elsewhere would put the next key in the wrong
        // place.
        EXPECT_EQ(field.cursorPosition(), c.text.size());
    }
}

TEST(PinFieldTest, TheHiddenDigitsAndTheCursorStandWhereThePlaceholderDoes) {
    testing::ProcessLookGuard guard;
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
        QApplication::setLayoutDirection(direction);
        ui::PinField field;
        field.resize(300, field.sizeHint().height());
        field.setPlaceholderText(QStringLiteral("PIN"));
        field.show();
        testing::settle();
        EXPECT_EQ(field.echoMode(), QLineEdit::Password);
        QTest::keyClicks(&field, QStringLiteral("1234"));
        const QRect cursor = field.inputMethodQuery(Qt::ImCursorRectangle).toRect();
        // Four hidden digits take little of the 300 pixels, so the cursor stays in the quarter
        // where the text starts: beyond x = 225 from right to left, below x = 75 otherwise.
        if (direction == Qt::RightToLeft) {
            EXPECT_GT(cursor.center().x(), field.width() * 3 / 4);
        } else {
            EXPECT_LT(cursor.center().x(), field.width() / 4);
        }
    }
}

}  // namespace
}  // namespace fenmor
