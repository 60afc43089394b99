/*
 * Checks the card that shows a titled amount of money, along with the label, amount and header
 * widgets it is used with. The tests cover formatting, colours, fitting text to the width, the
 * fade between amounts, clicks and keys, and layout at small heights. Motion, theme and digit
 * style are process-wide settings, so a fixture sets a still starting point and resets them after
 * each test. Tests about the fade turn motion back on and move time by hand, which lets them look
 * at the middle of a fade without waiting.
 */
#include <QCoreApplication>
#include <QFontMetrics>
#include <QTest>
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "core/display_settings.h"
#include "core/display_text.h"
#include "core/money.h"
#include "support/manual_time.h"
#include "support/shown_text.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/reduced_motion.h"
#include "ui/widgets/finance_style.h"
#include "ui/widgets/money_card.h"
#include "ui/widgets/page_components.h"

namespace fenmor {
namespace {

class MoneyCardTest : public ::testing::Test {
protected:
    // Motion is reduced by default so that a new amount is in its final state at once. Tests of
    // the fade override this themselves.
    void SetUp() override { ui::ReducedMotion::setOverride(true); }
    // Runs even when a test stops at a failed ASSERT, so a changed theme, digit style or motion
    // setting cannot leak into the next test.
    void TearDown() override {
        ui::ReducedMotion::setOverride(std::nullopt);
        ui::KitTheme::setCurrent(ui::KitTheme::lightDefault());
        DisplaySettings::setUseArabicDigits(false);
    }
    // Asks for the current theme on each call instead of keeping one, because some tests replace
    // it halfway through.
    const ui::KitTheme& theme() const { return ui::KitTheme::current(); }
};

TEST_F(MoneyCardTest, TheAmountIsFormattedWithTheCardsCurrency) {
    // Amounts are whole numbers of hundredths: 123456 is shown as 1,234.56, and -5 below as -0.05,
    // with the leading zero filled in.
    MoneyCard card({.title = "Total Money", .currency = "EGP", .amount = 123456, .iconName = "account_balance_wallet"});
    EXPECT_EQ(card.amountText(), DisplayText::amount(123456, "EGP"));
    EXPECT_EQ(card.amountText(), testing::shownText("[[1,234.56 EGP]]"));
    // The setting changes after the card was built; the next setAmount must format with the new
    // digits. The currency code stays in Latin letters.
    DisplaySettings::setUseArabicDigits(true);
    card.setAmount(-5);
    EXPECT_EQ(card.amountText(), testing::shownText("[[-٠٫٠٥ EGP]]"));
}

TEST_F(MoneyCardTest, ColourBySignUsesTheValueColoursAndThePositiveColourOnlyAboveZero) {
    const QColor positive(0xFF2E7D32u);
    // The optional positive colour matters in one of the three signs only: at -100 and 0 the
    // expected colour is the same with and without it.
    struct Case {
        qint64 amount;
        std::optional<QColor> positiveColor;
        QColor expected;
    };
    // clang-format off
    const std::vector<Case> cases{
        {-100, positive, theme().error},   {-100, std::nullopt, theme().error},
        {0, positive, theme().outline},    {0, std::nullopt, theme().outline},
        {100, positive, positive},         {100, std::nullopt, theme().onSurface},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        MoneyCard card({.title = "Net cash flow",
                        .currency = "EGP",
                        .amount = c.amount,
                        .colorBySign = true,
                        .positiveColor = c.positiveColor});
        EXPECT_EQ(card.amountColor(), c.expected);
    }
}

TEST_F(MoneyCardTest, WithoutColourBySignTheAmountKeepsTheTextColour) {
    MoneyCard card({.title = "Spent today", .currency = "EGP", .amount = -100, .positiveColor = QColor(Qt::green)});
    // The label's own palette is the reference, read before the amount changes, so the test does
    // not assume which theme colour the text uses.
    const QColor text = card.amountLabel()->palette().color(QPalette::WindowText);
    EXPECT_EQ(card.amountColor(), text);
    // Going from -100 to 500 crosses zero, so a colour that depended on the sign would change
    // here. The positive colour is ignored as well, since colorBySign is off.
    card.setAmount(500);
    EXPECT_EQ(card.amountColor(), text);
}

TEST_F(MoneyCardTest, BackgroundAndIconFollowTheAccentOrTheEmphasis) {
    const FinanceSurfaces light = financeSurfaces();
    MoneyCard plain({.title = "A", .currency = "EGP"});
    MoneyCard emphasized({.title = "B", .currency = "EGP", .emphasized = true});
    EXPECT_EQ(plain.backgroundColor(), light.card);
    EXPECT_EQ(emphasized.backgroundColor(), light.surfaceContainerHigh);
    EXPECT_EQ(plain.iconColor(), theme().primary);

    // The accent at 14% over the surface in the light theme.
    const QColor accent(0xFF3E6FA8u);
    MoneyCard tinted({.title = "C", .currency = "EGP", .accentColor = accent});
    // The expected value moves from the surface towards the accent by 14%. With a surface red of
    // 255 and the accent's 62, that is 255 - 193 * 0.14, about 228. The tolerance of 1 leaves room
    // for rounding to whole channel values.
    EXPECT_NEAR(tinted.backgroundColor().red(), light.surface.red() + (accent.red() - light.surface.red()) * 0.14, 1);
    EXPECT_NEAR(tinted.backgroundColor().blue(), light.surface.blue() + (accent.blue() - light.surface.blue()) * 0.14,
                1);
    // The icon starts from the accent and moves 30% towards the text colour, the other way round
    // from the background, which starts from the surface.
    EXPECT_NEAR(tinted.iconColor().red(), accent.red() + (theme().onSurface.red() - accent.red()) * 0.3, 1);

    // 24% and 0.48 in the dark theme.
    ui::KitTheme dark = ui::KitTheme::lightDefault();
    // Changing the text colour to a light one is enough for the surfaces to count as dark; the
    // rest is still the light default.
    dark.onSurface = QColor(0xFFE1E3E0u);
    ui::KitTheme::setCurrent(dark);
    const FinanceSurfaces darkSurfaces = financeSurfaces();
    // If the theme were not taken as dark, the checks below would compare against the wrong
    // shares, so the test stops here.
    ASSERT_TRUE(darkSurfaces.dark);
    MoneyCard darkTinted({.title = "D", .currency = "EGP", .accentColor = accent});
    EXPECT_NEAR(darkTinted.backgroundColor().red(),
                darkSurfaces.surface.red() + (accent.red() - darkSurfaces.surface.red()) * 0.24, 1);
    // For green this is 111 + (227 - 111) * 0.48, about 166.7, so 166 and 167 are both accepted.
    EXPECT_NEAR(darkTinted.iconColor().green(), accent.green() + (dark.onSurface.green() - accent.green()) * 0.48, 1);
}

TEST_F(MoneyCardTest, AVeryLargeAmountShrinksToTheCardWidthInsteadOfOverflowing) {
    // In hundredths this is 9,000,000,000,000,000.00, far too wide for a 180-pixel card but still
    // within 64 bits.
    MoneyCard card({.title = "Total Money", .currency = "EGP", .amount = 900000000000000000LL, .emphasized = true});
    card.resize(180, 200);
    card.show();
    AmountText* amount = card.amountLabel();
    // The amount has to be laid out first: with a width of zero, the comparisons below would say
    // nothing about fitting.
    ASSERT_GT(amount->width(), 0);
    EXPECT_LT(amount->fittedPixelSize(), 28);
    // Measures the text again with a font rebuilt from the fitted size, so the widget's own claim
    // that the text fits is not simply believed. The weight must be bold, as a lighter font would
    // measure narrower.
    QFont font = amount->font();
    font.setWeight(QFont::Bold);
    font.setPixelSize(amount->fittedPixelSize());
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(card.amountText()), amount->width());

    // A small amount is never enlarged.
    card.setAmount(100);
    // 28 pixels is the upper limit for the emphasized card. The size must also come back up after
    // shrinking, and not stay at what the large amount needed.
    EXPECT_EQ(amount->fittedPixelSize(), 28);
}

TEST_F(MoneyCardTest, ANewAmountCrossFadesButTheSameAmountDoesNot) {
    testing::ManualTime time;
    // Undoes the fixture's setting, since with reduced motion there would be no fade to look at.
    // TearDown clears the override.
    ui::ReducedMotion::setOverride(false);
    MoneyCard card({.title = "Total Money", .currency = "EGP", .amount = 100});
    EXPECT_FALSE(card.amountLabel()->isFading());
    card.setAmount(100);
    EXPECT_FALSE(card.amountLabel()->isFading());
    card.setAmount(250);
    EXPECT_TRUE(card.amountLabel()->isFading());
    // The text already reports the new amount while the picture is still fading, so callers need
    // not wait for the end of the fade.
    EXPECT_EQ(card.amountText(), testing::shownText("[[2.50 EGP]]"));
    time.advance(std::chrono::milliseconds(10));
    EXPECT_TRUE(card.amountLabel()->isFading()) << "the fade takes its time";
    time.advance(std::chrono::seconds(1));
    EXPECT_FALSE(card.amountLabel()->isFading());

    // With motion reduced again, a different amount is set without any fade.
    ui::ReducedMotion::setOverride(true);
    card.setAmount(300);
    EXPECT_FALSE(card.amountLabel()->isFading());
}

// Counts the paints and layout requests a widget receives.
class EventCount final : public QObject {
public:
    // Watches from outside through an event filter, so the widget needs no hook for the test. The
    // counter must not outlive its use: it is declared after the widget and so is destroyed before
    // it.
    explicit EventCount(QObject* watched, QEvent::Type type) : type_(type) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_) ++count;
        // Returning false lets the event go on to the widget; true would swallow the paint or
        // layout that is being counted.
        return false;
    }

private:
    QEvent::Type type_;
};

TEST_F(MoneyCardTest, TheSameAmountAgainNeitherRepaintsNorStopsAFade) {
    testing::ManualTime time;
    ui::ReducedMotion::setOverride(false);
    MoneyCard card({.title = "Total Money", .currency = "EGP", .amount = 100});
    card.resize(240, 160);
    card.show();
    // The first show causes paints and layouts of its own. Waiting for exposure and draining the
    // queue gets them out of the way before the counters are installed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    QCoreApplication::processEvents();
    EventCount paints(card.amountLabel(), QEvent::Paint);
    EventCount layouts(&card, QEvent::LayoutRequest);
    // A refresh that changed other cards sets this one to what it shows.
    card.setAmount(100);
    QCoreApplication::processEvents();
    // Checked after the queue has run, because update() and layout requests are only posted by a
    // widget and arrive later.
    EXPECT_EQ(paints.count, 0);
    EXPECT_EQ(layouts.count, 0);

    card.setAmount(250);
    time.advance(std::chrono::milliseconds(10));
    // Sets the amount that the running fade is heading for. It must neither jump to the end nor
    // start again.
    card.setAmount(250);
    EXPECT_TRUE(card.amountLabel()->isFading()) << "the fade to the new figure runs on";
    time.advance(std::chrono::seconds(1));
    EXPECT_FALSE(card.amountLabel()->isFading());
    EXPECT_EQ(card.amountText(), testing::shownText("[[2.50 EGP]]"));
}

TEST_F(MoneyCardTest, TheCardIsAButtonOnlyWithATapCallback) {
    int taps = 0;
    MoneyCard tappable({.title = "Spent today", .currency = "EGP", .onTap = [&] { ++taps; }});
    tappable.resize(200, 140);
    tappable.show();
    // The point is the middle of the 200 by 140 card, so the click lands on whatever child lies
    // there and must still reach the card.
    QTest::mouseClick(&tappable, Qt::LeftButton, {}, QPoint(100, 70));
    tappable.setFocus();
    QTest::keyClick(&tappable, Qt::Key_Space);
    // One tap from the mouse and one from the Space key; a callback fired on both press and
    // release would give more.
    EXPECT_EQ(taps, 2);
    EXPECT_EQ(tappable.focusPolicy(), Qt::StrongFocus);

    MoneyCard still({.title = "Spent today", .currency = "EGP"});
    // Without a callback the card must also stay out of the Tab order, or keyboard users would
    // stop at something that does nothing.
    EXPECT_EQ(still.focusPolicy(), Qt::NoFocus);
}

TEST_F(MoneyCardTest, TheTitleStopsAfterTwoLinesAndTheSubtitleAfterOne) {
    const QString longTitle = QStringLiteral("Paid on Behalf of Others and a few more words that never end here");
    MoneyCard card(
        {.title = longTitle, .currency = "EGP", .subtitle = QString("this subtitle is long as well, very long")});
    // Asks for the wrapping at 90 pixels directly, so the card needs neither a size nor to be
    // shown.
    const QStringList title = card.titleLabel()->linesFor(90);
    ASSERT_EQ(title.size(), 2);
    // U+2026 is the ellipsis. It marks that text was cut, which a plain break after the second
    // line would hide.
    EXPECT_TRUE(title.last().endsWith(QChar(0x2026)));
    const QStringList subtitle = card.subtitleLabel()->linesFor(90);
    ASSERT_EQ(subtitle.size(), 1);
    EXPECT_TRUE(subtitle.first().endsWith(QChar(0x2026)));
    MoneyCard without({.title = "Short", .currency = "EGP"});
    // A card without a subtitle has no label for it at all, so code that uses subtitleLabel() has
    // to check for null.
    EXPECT_EQ(without.subtitleLabel(), nullptr);
    EXPECT_EQ(without.titleLabel()->linesFor(300), QStringList{"Short"});
}

// A card given less height than its usual padding needs (the home page's
// compact strip) keeps both lines of a wrapped title whole above the amount.
TEST_F(MoneyCardTest, AShortCardKeepsATwoLineTitleWholeAboveTheAmount) {
    for (const int height : {132, 150, 200}) {
        SCOPED_TRACE(height);
        QWidget host;
        // The card is a child of host but lives on the stack. Being declared after host, it is
        // destroyed first and leaves its parent; the other way round, host would delete it.
        MoneyCard card({.title = "Other People's Money", .currency = "EGP", .iconName = "lock"}, &host);
        card.setFixedSize(172, height);
        host.resize(200, 240);
        host.show();
        // Delivers the pending layout requests, so the geometry read below is the final one.
        QCoreApplication::sendPostedEvents();
        ClampedLabel* title = card.titleLabel();
        // A wider font or a shorter title would fit on one line, and the checks below would then
        // pass without testing anything.
        ASSERT_EQ(title->linesFor(title->width()).size(), 2) << "the title wraps at this width";
        EXPECT_GE(title->height(), title->heightForWidth(title->width())) << "a line of the title is cut off";
        EXPECT_LE(title->geometry().bottom(), card.amountLabel()->geometry().top());
        // The room for the title must not be gained by pushing the amount out of the bottom of the
        // card.
        EXPECT_LE(card.amountLabel()->geometry().bottom(), card.contentsRect().bottom());
    }
}

TEST_F(MoneyCardTest, TheBalanceHeaderColoursItsAmountBySign) {
    EntityBalanceHeader header("Cash", "Balance", -2500, "EGP", "account_balance_wallet");
    EXPECT_EQ(header.amountLabel()->text(), testing::shownText("[[-25.00 EGP]]"));
    EXPECT_EQ(header.amountLabel()->color(), theme().error);
    // The colour is worked out again on each setAmount: negative gives the error colour, zero the
    // outline and one hundredth the normal text colour.
    header.setAmount(0);
    EXPECT_EQ(header.amountLabel()->color(), theme().outline);
    header.setAmount(1);
    EXPECT_EQ(header.amountLabel()->color(), theme().onSurface);
}

// The texts are drawn once and their picture copied on every paint after:
// each change a label or an amount is given shows at once, as on one built
// with it, and one that changes nothing shows the same.
TEST_F(MoneyCardTest, ATextsPictureFollowsEveryChangeOfWhatItShows) {
    // What a picture depends on. The defaults let a case name just the part that it changes.
    struct Look {
        QString text;
        QColor color;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        int width = 160;
    };
    const Look before{"Total Money", QColor(0xFF1B5E20u)};
    struct Case {
        const char* change;
        Look after;
    };
    const std::vector<Case> cases{
        {"text", {"Money held", before.color}},
        {"colour", {before.text, QColor(0xFFB71C1Cu)}},
        {"direction", {before.text, before.color, Qt::RightToLeft}},
        {"width", {before.text, before.color, Qt::LeftToRight, 60}},
        {"nothing", before},
    };
    // grab() renders the widget without showing it. The picture is taken after the last change, so
    // a stale copy from the earlier look would appear in the result.
    const auto showLabel = [](ClampedLabel& label, const Look& look) {
        label.setText(look.text);
        label.setColor(look.color);
        label.setLayoutDirection(look.direction);
        label.resize(look.width, 40);
        return label.grab().toImage();
    };
    const auto showAmount = [](AmountText& amount, const Look& look) {
        // The text length serves as the amount: 11 for "Total Money" and 10 for "Money held". It
        // changes when the text does and stays equal otherwise. The fixture's reduced motion keeps
        // a fade out of the picture.
        amount.setAmount(look.text.size(), look.text, look.color);
        amount.setLayoutDirection(look.direction);
        amount.resize(look.width, 40);
        return amount.grab().toImage();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // The string_view compares the characters; comparing two char pointers would only compare
        // addresses.
        const bool changed = std::string_view(c.change) != "nothing";
        ClampedLabel label(QString(), 2), freshLabel(QString(), 2);
        // Drawing the first look is needed even apart from the comparison: it fills the stored
        // picture that the second look must replace.
        const QImage labelBefore = showLabel(label, before);
        const QImage labelAfter = showLabel(label, c.after);
        EXPECT_TRUE(labelAfter == showLabel(freshLabel, c.after));
        // Guards the check above, which could also pass if nothing were drawn at all: a real
        // change must alter the image, and the "nothing" case must not.
        EXPECT_EQ(labelAfter != labelBefore, changed);

        AmountText amount(22), freshAmount(22);
        const QImage amountBefore = showAmount(amount, before);
        const QImage amountAfter = showAmount(amount, c.after);
        EXPECT_TRUE(amountAfter == showAmount(freshAmount, c.after));
        EXPECT_EQ(amountAfter != amountBefore, changed);
    }
}

}  // namespace
}  // namespace fenmor
