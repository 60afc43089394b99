// Amounts, dates and names keep their own reading order beside text in the
// other script: laid out the way a label or a list row lays out its text, the
// pieces come out in the order they are read.

#include <QTextLayout>
#include <gtest/gtest.h>

#include "core/display_settings_scope.h"
#include "core/display_text.h"
#include "core/utc_time.h"

namespace fenmor {
namespace {

using testing::DisplaySettingsScope;

// Caret positions once `text` is laid out as one line of a paragraph in
// `direction`. Only positions between two characters of one piece are asked
// for: at the edge of a piece the caret may stand on either side of it.
class Line {
public:
    Line(const QString& text, Qt::LayoutDirection direction) : layout_(text) {
        QTextOption option;
        option.setTextDirection(direction);
        layout_.setTextOption(option);
        layout_.beginLayout();
        layout_.createLine().setLineWidth(2000);
        layout_.endLayout();
    }
    qreal x(qsizetype index) const { return layout_.lineAt(0).cursorToX(int(index)); }

private:
    QTextLayout layout_;
};

// The direction a label gives a plain text: that of its first letter outside
// an isolate, left to right without one.
Qt::LayoutDirection labelDirection(const QString& text) {
    return text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

TEST(DisplayTextDirectionTest, PiecesKeepTheirOrderInEitherDirection) {
    const QString arabicName = QString::fromUtf8("محفظة البيت");
    const LocalDateTime at = LocalDateTime::of(QDate(2026, 11, 4), 19, 28);
    for (const bool arabicDigits : {false, true}) {
        DisplaySettingsScope scope(arabicDigits);
        SCOPED_TRACE(arabicDigits ? "Arabic-Indic digits" : "Western digits");

        // An amount in an Arabic sentence and alone on an Arabic page: the
        // minus before the number, the code after it.
        const QString amount = DisplayText::amount(-1500, QStringLiteral("EGP"));
        for (const QString& text : {QString::fromUtf8("المتبقي: ") + amount, amount}) {
            const Line line(text, Qt::RightToLeft);
            // Between the minus and the first digit, then between the digits,
            // then before the code's second letter: left to right.
            const qsizetype minus = text.indexOf(QLatin1Char('-'));
            const qsizetype code = text.indexOf(QStringLiteral("EGP"));
            EXPECT_LT(line.x(minus + 1), line.x(minus + 2));
            EXPECT_LT(line.x(minus + 2), line.x(code + 1));
        }

        // An English row's subtitle with an Arabic wallet name: the name, then
        // the date, then the time; on an Arabic page the name stands at the
        // right and the date and time still read left to right.
        const QString date = DisplayText::date(at, true);
        const QString subtitle = DisplayText::name(arabicName) + QStringLiteral(" · ") + date;
        for (const Qt::LayoutDirection page : {Qt::LeftToRight, Qt::RightToLeft}) {
            const QString shown = DisplayText::inDirection(subtitle, page);
            ASSERT_EQ(labelDirection(shown), page);
            const Line line(shown, labelDirection(shown));
            // Inside the name, the year and the hour.
            const qsizetype name = shown.indexOf(arabicName) + 1;
            const qsizetype year = shown.indexOf(date) + 2;
            const qsizetype hour = shown.indexOf(date) + date.lastIndexOf(QLatin1Char(':')) - 1;
            EXPECT_LT(line.x(year), line.x(hour));
            if (page == Qt::LeftToRight) {
                EXPECT_LT(line.x(name), line.x(year));
            } else {
                EXPECT_GT(line.x(name), line.x(hour));
            }
        }
    }
}

// A period and an amount out of another read from their first piece, in the
// direction of the page: on an Arabic page the first day and the amount
// spent stand at the right.
TEST(DisplayTextDirectionTest, PairsReadFromTheirFirstPieceInThePagesDirection) {
    for (const bool arabicDigits : {false, true}) {
        DisplaySettingsScope scope(arabicDigits);
        SCOPED_TRACE(arabicDigits ? "Arabic-Indic digits" : "Western digits");
        const QString first = DisplayText::date(QDate(2026, 12, 1));
        const QString last = DisplayText::date(QDate(2026, 12, 31));
        const QString part = DisplayText::amount(2500, QStringLiteral("EGP"));
        const QString whole = DisplayText::amount(2000, QStringLiteral("EGP"));
        for (const Qt::LayoutDirection page : {Qt::LeftToRight, Qt::RightToLeft}) {
            SCOPED_TRACE(page == Qt::RightToLeft ? "Arabic page" : "English page");
            struct Pair {
                QString shown;
                QString first;
                QString second;
            };
            const Pair pairs[] = {
                {DisplayText::period(QDate(2026, 12, 1), QDate(2026, 12, 31), page), first, last},
                {DisplayText::amountOf(2500, 2000, QStringLiteral("EGP"), page), part, whole},
            };
            for (const Pair& pair : pairs) {
                ASSERT_EQ(labelDirection(pair.shown), page);
                const Line line(pair.shown, labelDirection(pair.shown));
                // Inside each piece, away from its edges.
                const qreal one = line.x(pair.shown.indexOf(pair.first) + 2);
                const qreal two = line.x(pair.shown.lastIndexOf(pair.second) + 2);
                if (page == Qt::LeftToRight) {
                    EXPECT_LT(one, two) << pair.shown.toStdString();
                } else {
                    EXPECT_GT(one, two) << pair.shown.toStdString();
                }
            }
        }
    }
}

}  // namespace
}  // namespace fenmor
