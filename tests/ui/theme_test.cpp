/*
 * Checks the colours, palette and style sheet that buildFenmorTheme makes from an accent and a
 * brightness. Some tests work on the scheme's numbers alone, comparing hue, tone and contrast;
 * others draw real widgets and measure the pixels, because a style sheet can give a widget another
 * colour or inset than the scheme intends. The contrast helper serves both kinds. The style sheet,
 * kit theme and motion setting used by some tests belong to the whole application, so those tests
 * put them back when they finish.
 */
#include "ui/theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHoverEvent>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "ui/hosted_window.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/reduced_motion.h"
#include "ui/kit/snack_bar_queue.h"

namespace fenmor::ui {
namespace {

// Relative luminance from 0 for black to 1 for white. The sRGB curve is undone for each channel
// before weighting, since the stored values are not proportional to light: a mid grey of 0x80 is
// 0.502 as stored but comes out near 0.216. Alpha is ignored, so colours are taken as opaque.
double luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Runs from 1 for equal colours to 21 for black on white (1.05 / 0.05). The order of the arguments
// does not matter, and the added 0.05 keeps black from dividing by zero.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Hues lie on a circle, so the shorter way round counts: 350 and 10 differ by 340 one way and 20
// the other, and the result is 20. Both hues must lie within 0 to 360.
double hueDistance(double a, double b) {
    const double d = std::fabs(a - b);
    return std::min(d, 360.0 - d);
}

// Expected values carry a full alpha byte because they are compared with rgba(), which includes
// it.
struct SurfaceRow {
    Brightness brightness;
    quint32 surface, lowest, low, container, high, highest;
};

// Exact values, not tolerances: three quite different accents must give the same six surfaces for
// a brightness. In light mode the lowest, low and plain containers are all white; in dark mode the
// lowest is darker than the page.
TEST(ThemeTest, SurfacesAreFixedWhateverTheAccent) {
    const SurfaceRow rows[] = {
        {Brightness::light, 0xFFF8F9FA, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFF0F1F2, 0xFFE7E8EA},
        {Brightness::dark, 0xFF121416, 0xFF0E1012, 0xFF1B1D20, 0xFF1B1D20, 0xFF25282C, 0xFF303338},
    };
    for (const quint32 seed : {0xFF177E71u, 0xFFE53935u, 0xFF1E88E5u}) {
        for (const SurfaceRow& row : rows) {
            SCOPED_TRACE(QString::number(seed, 16).toStdString());
            const ColorScheme c = buildFenmorTheme(QColor::fromRgba(seed), row.brightness).colors;
            EXPECT_EQ(c.surface.rgba(), row.surface);
            EXPECT_EQ(c.surfaceContainerLowest.rgba(), row.lowest);
            EXPECT_EQ(c.surfaceContainerLow.rgba(), row.low);
            EXPECT_EQ(c.surfaceContainer.rgba(), row.container);
            EXPECT_EQ(c.surfaceContainerHigh.rgba(), row.high);
            EXPECT_EQ(c.surfaceContainerHighest.rgba(), row.highest);
        }
    }
}

TEST(ThemeTest, AccentRolesShareTheSeedHueAtTheToneOfTheirBrightness) {
    for (const quint32 seed : {0xFF177E71u, 0xFFE53935u, 0xFF1E88E5u, 0xFF7B1FA2u, 0xFFFFC107u}) {
        SCOPED_TRACE(QString::number(seed, 16).toStdString());
        const QColor accent = QColor::fromRgba(seed);
        const ColorScheme light = buildFenmorTheme(accent, Brightness::light).colors;
        const ColorScheme dark = buildFenmorTheme(accent, Brightness::dark).colors;

        // Accent and container may differ from the seed in tone but keep its hue to within 3
        // degrees, in both modes.
        for (const QColor& role : {light.primary, light.primaryContainer, dark.primary, dark.primaryContainer}) {
            EXPECT_LT(hueDistance(hueOf(role), hueOf(accent)), 3.0);
        }
        // Light: dark accents on light containers; dark: the reverse.
        EXPECT_NEAR(toneOf(light.primary), 40, 1);
        // Tone runs from 0 for black to 100 for white. Light mode puts a primary of 40 on a
        // container of 90, dark mode an 80 on a 30, so the two stay about 50 apart whichever way
        // round they are.
        EXPECT_NEAR(toneOf(light.primaryContainer), 90, 1);
        EXPECT_NEAR(toneOf(dark.primary), 80, 1);
        EXPECT_NEAR(toneOf(dark.primaryContainer), 30, 1);
        EXPECT_NEAR(toneOf(light.onSurface), 10, 1);
        EXPECT_NEAR(toneOf(dark.onSurface), 90, 1);

        // Text on the accent, on containers and on the page stays readable.
        for (const ColorScheme* c : {&light, &dark}) {
            // 4.5 is the usual floor for normal text. The page's main text is held to a stricter
            // 7, while the error colour on the page needs 3 here.
            EXPECT_GE(contrast(c->primary, c->onPrimary), 4.5);
            EXPECT_GE(contrast(c->primaryContainer, c->onPrimaryContainer), 4.5);
            EXPECT_GE(contrast(c->errorContainer, c->onErrorContainer), 4.5);
            EXPECT_GE(contrast(c->surface, c->onSurface), 7.0);
            EXPECT_GE(contrast(c->surface, c->error), 3.0);
        }
    }
}

// The accents a user can pick (the eight palette colours) and a few far from them.
const quint32 kAccents[] = {0xFF177E71u, 0xFF3E6FA8u, 0xFF8C5CB2u, 0xFFB07744u, 0xFFC35A63u, 0xFF597888u,
                            0xFF758B37u, 0xFF777777u, 0xFFE53935u, 0xFFFFC107u, 0xFF00E5FFu};

TEST(ThemeTest, TheChartsIncomeAndExpenseDifferInHueAndLightnessAndStandOutOnTheCards) {
    for (const quint32 seed : kAccents) {
        for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
            SCOPED_TRACE(QString::number(seed, 16).toStdString() +
                         (brightness == Brightness::light ? " light" : " dark"));
            const ColorScheme c = buildFenmorTheme(QColor::fromRgba(seed), brightness).colors;
            // Expense takes the accent itself, so income has to move with the accent to stay apart
            // from it. A fixed income colour could land close to some accent in the list.
            EXPECT_EQ(c.chartExpense, c.primary);
            // A quarter of the colour circle apart, and 20 tones as well, so the bars can still be
            // told apart by lightness where their hues look alike.
            EXPECT_GE(hueDistance(hueOf(c.chartIncome), hueOf(c.chartExpense)), 90.0);
            EXPECT_GE(std::fabs(toneOf(c.chartIncome) - toneOf(c.chartExpense)), 20.0);
            // Never the error red's hue, which marks money out elsewhere.
            EXPECT_GE(hueDistance(hueOf(c.chartIncome), hueOf(c.error)), 30.0);
            // Bars read against the cards they are drawn on.
            EXPECT_GE(contrast(c.chartIncome, c.surfaceContainerLow), 2.9);
            EXPECT_GE(contrast(c.chartExpense, c.surfaceContainerLow), 3.0);
        }
    }
}

// Covers 11 accents in two modes. A scheme yields 35 text and background pairs: two roles on six
// surfaces, three on five and eight on a single one. That makes 770 comparisons, and a failure
// names its colours, accent and mode.
TEST(ThemeTest, EveryTextRoleReadsAtLeastFourAndAHalfToOneOnEverySurfaceItIsShownOn) {
    for (const quint32 seed : kAccents) {
        for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
            const ColorScheme c = buildFenmorTheme(QColor::fromRgba(seed), brightness).colors;
            const QList<QColor> pages{c.surface, c.surfaceContainerLowest, c.surfaceContainerLow, c.surfaceContainer,
                                      c.surfaceContainerHigh};
            // A copy, so that appending the highest container leaves `pages` without it. Only the
            // two on-surface roles are held to that surface; primary, outline and error are
            // checked on the five others.
            QList<QColor> allSurfaces = pages;
            allSurfaces << c.surfaceContainerHighest;
            struct Pair {
                // Used in the failure message alone; the check works on the colours.
                const char* text;
                QColor foreground;
                QList<QColor> backgrounds;
            };
            const Pair pairs[] = {
                {"on-surface", c.onSurface, allSurfaces},
                {"on-surface-variant (labels, placeholders)", c.onSurfaceVariant, allSurfaces},
                {"primary (text buttons, links)", c.primary, pages},
                {"outline (zero amounts)", c.outline, pages},
                {"error (negative amounts, error lines)", c.error, pages},
                {"on-primary", c.onPrimary, {c.primary}},
                {"on-primary-container", c.onPrimaryContainer, {c.primaryContainer}},
                {"on-secondary-container", c.onSecondaryContainer, {c.secondaryContainer}},
                {"on-tertiary-container", c.onTertiaryContainer, {c.tertiaryContainer}},
                {"on-error", c.onError, {c.error}},
                {"on-error-container", c.onErrorContainer, {c.errorContainer}},
                {"on-inverse-surface (snack bars)", c.onInverseSurface, {c.inverseSurface}},
                {"inverse-primary (a snack bar's action)", c.inversePrimary, {c.inverseSurface}},
            };
            for (const Pair& pair : pairs) {
                for (const QColor& background : pair.backgrounds) {
                    EXPECT_GE(contrast(pair.foreground, background), 4.5)
                        << pair.text << " " << pair.foreground.name().toStdString() << " on "
                        << background.name().toStdString() << ", accent " << QString::number(seed, 16).toStdString()
                        << (brightness == Brightness::light ? " light" : " dark");
                }
            }
        }
    }
}

// The colour in `image` that stands out most from `background`: the core of
// the glyphs drawn on it, whatever the antialiasing around them.
QColor strongestAgainst(const QImage& image, const QColor& background) {
    // Starts from the background, whose contrast with itself is 1. An image with nothing drawn on
    // it therefore returns the background, and a caller's check for 4.5 fails as it should.
    QColor best = background;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Contrast has no direction, so light text on dark and dark text on light are both
            // found. The strict comparison keeps the first of equally strong pixels.
            if (contrast(pixel, background) > contrast(best, background)) best = pixel;
        }
    }
    return best;
}

// Draws the labels and measures them, since a rule in the style sheet can override the colour that
// the scheme holds for a button.
TEST(ThemeTest, ButtonLabelsAsDrawnByTheStyleSheetReadOnTheirSurfaces) {
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        const FenmorTheme theme = buildFenmorTheme(QColor(0xFF177E71u), brightness);
        const ColorScheme& c = theme.colors;
        struct Case {
            const char* kind;
            QColor surface;  // what the button stands on
            QColor label;    // the colour its label must have
        };
        const Case cases[] = {
            {"filled", c.primary, c.onPrimary},
            {"text", c.surfaceContainerLow, c.primary},
            {"outlined", c.surfaceContainerLow, c.primary},
            {"inverse-text", c.inverseSurface, c.inversePrimary},
        };
        for (const Case& test : cases) {
            SCOPED_TRACE(test.kind);
            QWidget root;
            // The extra rule matches by object name, so it paints this widget with the surface
            // under test and leaves the button to the theme's own rules.
            root.setStyleSheet(theme.styleSheet() +
                               QStringLiteral("QWidget#root { background-color: %1; }").arg(test.surface.name()));
            root.setObjectName(QStringLiteral("root"));
            root.setAttribute(Qt::WA_StyledBackground);
            auto* layout = new QVBoxLayout(&root);
            auto* button = new QPushButton(QStringLiteral("Undo HHH"), &root);
            // The style sheet picks its rules by this property when the widget is polished, so it
            // is set before that. Changed afterwards, it would have no effect until the widget was
            // polished again.
            button->setProperty("fenmorButton", QString::fromLatin1(test.kind));
            layout->addWidget(button);
            root.resize(240, 80);
            root.ensurePolished();
            // The window is never shown; grab() renders it to a picture. The button is a direct
            // child of root, so its geometry can be used to cut it out of the image, given one
            // image pixel per widget pixel.
            const QImage image = root.grab().toImage();
            const QColor drawn = strongestAgainst(image.copy(button->geometry()), test.surface);
            // Compares lightness, with a little slack for antialiasing, and so catches a label
            // drawn in the wrong role. The next check asks separately that the drawn colour can be
            // read.
            EXPECT_LT(std::abs(luminance(drawn) - luminance(test.label)), 0.02) << drawn.name().toStdString();
            EXPECT_GE(contrast(drawn, test.surface), 4.5) << drawn.name().toStdString();
        }
    }
}

// The saved snack bar's "Undo" as the application draws it, in both modes.
TEST(ThemeTest, TheSnackBarsActionReadsOnTheSnackBar) {
    // Without motion the bar is at its final place and opacity at once, and the picture is not
    // taken halfway through an animation.
    ReducedMotion::setOverride(true);
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(brightness == Brightness::light ? "light" : "dark");
        const FenmorTheme theme = buildFenmorTheme(QColor(0xFF177E71u), brightness);
        // Kit theme and style sheet are both set before the window is made, so its widgets start
        // out with this mode's colours.
        KitTheme::setCurrent(theme.kitTheme());
        qApp->setStyleSheet(theme.styleSheet());
        // Holds the window and host that the two references below point into, so it has to stay in
        // scope as long as they are used.
        const fenmor::testing::HostedWindow made = fenmor::testing::hostedWindow(600, 400);
        QMainWindow& window = *made.window;
        OverlayHost& host = *made.host;
        window.show();
        host.snackBars().show({.message = QStringLiteral("Saved"), .actionLabel = QStringLiteral("Undo")});
        // Delivers the events that showing the bar has queued, such as layout requests, without
        // running an event loop.
        QCoreApplication::sendPostedEvents();
        auto* action = window.findChild<QPushButton*>(QStringLiteral("snack-bar-action"));
        ASSERT_NE(action, nullptr);
        const QColor bar = theme.colors.inverseSurface;
        const QColor drawn = strongestAgainst(action->grab().toImage(), bar);
        EXPECT_GE(contrast(drawn, bar), 4.5) << drawn.name().toStdString() << " on " << bar.name().toStdString();
        host.snackBars().hideCurrent();
    }
    // These settings reach every widget in the process, so they are undone for the tests that
    // follow.
    qApp->setStyleSheet(QString());
    KitTheme::setCurrent(KitTheme::lightDefault());
    ReducedMotion::setOverride(std::nullopt);
}

// Where the text of the drop-down's row `row` begins: its first column, seen
// from the start side, whose pixel stands out from the row's own background.
int textStart(const QImage& list, const QRect& row, bool rightToLeft) {
    // The background is sampled one pixel inside the end of the row, away from where the text
    // starts. Each row is judged against its own background, so a hover or selection colour is not
    // taken for text.
    const QColor background = list.pixelColor(rightToLeft ? row.left() + 1 : row.right() - 1, row.center().y());
    for (int i = 0; i < row.width(); ++i) {
        // right() is the last column inside the rectangle, so i from 0 to width - 1 covers the row
        // in both directions. The result is a distance from the start side: an inset of 12 reads
        // as the same offset left to right and right to left.
        const int x = rightToLeft ? row.right() - i : row.left() + i;
        for (int y = row.top(); y <= row.bottom(); ++y) {
            // The threshold passes over the faint edge pixels of antialiased glyphs.
            if (contrast(list.pixelColor(x, y), background) > 3.0) return i;
        }
    }
    // No text found. The test below asks for more than 8, so this fails there and does not count
    // as an inset.
    return -1;
}

// The row under the mouse keeps its text where the others have theirs, to the
// pixel. The items share one text, so that the glyphs at the measured end (a
// "1" against a "2") cannot differ.
TEST(ThemeTest, ADropDownsItemsShareOneInsetHoveredOrNot) {
    const FenmorTheme theme = buildFenmorTheme(QColor(0xFF177E71u), Brightness::light);
    qApp->setStyleSheet(theme.styleSheet());
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        const bool rightToLeft = direction == Qt::RightToLeft;
        SCOPED_TRACE(rightToLeft ? "right to left" : "left to right");
        QWidget window;
        window.setLayoutDirection(direction);
        auto* combo = new QComboBox(&window);
        combo->addItems({QStringLiteral("Week"), QStringLiteral("Week"), QStringLiteral("Week")});
        // Choosing the last item gives each row a state of its own: row 0 is plain, row 1 comes
        // under the mouse and row 2 is chosen.
        combo->setCurrentIndex(2);
        window.resize(300, 100);
        window.show();
        combo->showPopup();
        QCoreApplication::sendPostedEvents();
        QAbstractItemView* list = combo->view();
        // visualRect is in the viewport's coordinates. The events are therefore sent to the
        // viewport, and it is the viewport that is grabbed below, so the same rectangles fit the
        // image.
        const QPoint over = list->visualRect(list->model()->index(1, 0)).center();
        // Hover and mouse movement are both delivered by hand, so the row counts as under the
        // mouse wherever the real pointer is.
        QHoverEvent hover(QEvent::HoverMove, QPointF(over), list->viewport()->mapToGlobal(QPointF(over)),
                          QPointF(over));
        QApplication::sendEvent(list->viewport(), &hover);
        QMouseEvent move(QEvent::MouseMove, QPointF(over), list->viewport()->mapToGlobal(QPointF(over)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &move);
        QCoreApplication::sendPostedEvents();
        const QImage image = list->viewport()->grab().toImage();
        const int plain = textStart(image, list->visualRect(list->model()->index(0, 0)), rightToLeft);
        const int hovered = textStart(image, list->visualRect(list->model()->index(1, 0)), rightToLeft);
        const int chosen = textStart(image, list->visualRect(list->model()->index(2, 0)), rightToLeft);
        // The fault was the whole 12 px inset on the rows under the mouse or
        // chosen only.
        EXPECT_GT(plain, 8);
        EXPECT_EQ(hovered, plain);
        EXPECT_EQ(chosen, plain);
        // The popup is a window of its own and is closed before the next direction opens another.
        combo->hidePopup();
    }
    qApp->setStyleSheet(QString());
}

// The room a line edit leaves for its text inside the style sheet's frame.
int textRoom(QLineEdit* edit) {
    // QLineEdit keeps its own way of filling this option protected, so the parts that matter for
    // the contents rectangle are filled in here: the widget's state and size, and the frame width,
    // which is 0 without a frame.
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    // What is left inside frame and padding, which is less than the height of the widget.
    return edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).height();
}

TEST(ThemeTest, ALineEditSqueezedToItsMinimumStillHoldsAWholeLineOfText) {
    const FenmorTheme theme = buildFenmorTheme(QColor(0xFF177E71u), Brightness::light);
    // 0 leaves the height to the style sheet; 40 and 44 are minimums set in code.
    for (const int asked : {0, 40, 44}) {
        SCOPED_TRACE(asked);
        QWidget root;
        root.setStyleSheet(theme.styleSheet());
        auto* layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* edit = new QLineEdit(QStringLiteral("groceries"), &root);
        // What a screen asks for; the style sheet's own minimum must win when it is higher.
        if (asked > 0) edit->setMinimumHeight(asked);
        layout->addWidget(edit);
        // Takes up spare height, so the layout does not stretch the field and hide a minimum that
        // is too small.
        layout->addStretch(1);
        root.show();
        root.resize(300, 10);  // far less than the field wants: it drops to its minimum
        QCoreApplication::sendPostedEvents();
        // Compares the inner room with the font's full line height, since a field can look tall
        // enough and still clip its text between the paddings.
        EXPECT_GE(textRoom(edit), edit->fontMetrics().height()) << "field " << edit->height() << " high";
    }
}

// The error colour must not follow the accent, or a change of accent would change how errors look.
TEST(ThemeTest, DifferentAccentsGiveDifferentAccentColoursButTheSameError) {
    const ColorScheme teal = buildFenmorTheme(QColor(0xFF177E71u), Brightness::light).colors;
    const ColorScheme blue = buildFenmorTheme(QColor(0xFF1E88E5u), Brightness::light).colors;
    EXPECT_NE(teal.primary, blue.primary);
    EXPECT_NE(teal.secondaryContainer, blue.secondaryContainer);
    EXPECT_EQ(teal.error, blue.error);
}

TEST(ThemeTest, PaletteAndKitColoursComeFromTheScheme) {
    const FenmorTheme theme = buildFenmorTheme(QColor(0xFF177E71u), Brightness::dark);
    const QPalette palette = theme.palette();
    // The colour group is named because the disabled group has a different text colour, which is
    // checked further down.
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Window), theme.colors.surface);
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::WindowText), theme.colors.onSurface);
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Base), theme.colors.surfaceContainerLow);
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Highlight), theme.colors.primary);
    // Disabled text sits between the page and the normal text.
    const double disabledTone = toneOf(palette.color(QPalette::Disabled, QPalette::Text));
    // Strictly between the two: equal to the page it would vanish, equal to normal text it would
    // not look disabled.
    EXPECT_GT(disabledTone, toneOf(theme.colors.surface));
    EXPECT_LT(disabledTone, toneOf(theme.colors.onSurface));

    const KitTheme kit = theme.kitTheme();
    EXPECT_EQ(kit.primary, theme.colors.primary);
    // A literal and not the scheme's own field, so a wrong value cannot agree with itself. It is
    // the dark low container from the surfaces test.
    EXPECT_EQ(kit.surfaceContainerLow, QColor(0xFF1B1D20u));
    EXPECT_EQ(kit.error, theme.colors.error);
    // Neither invisible nor opaque: the page behind a dialog has to be dimmed and still be seen.
    EXPECT_GT(kit.scrim.alpha(), 0);
    EXPECT_LT(kit.scrim.alpha(), 255);
}

TEST(ThemeTest, StyleSheetGivesFilledButtonsTheAccentAndTheirSize) {
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        const FenmorTheme theme = buildFenmorTheme(QColor(0xFF177E71u), brightness);
        QWidget root;
        root.setStyleSheet(theme.styleSheet());
        auto* layout = new QVBoxLayout(&root);
        auto* filled = new QPushButton(QStringLiteral("Save"), &root);
        filled->setProperty("fenmorButton", QStringLiteral("filled"));
        auto* outlined = new QPushButton(QStringLiteral("More"), &root);
        outlined->setProperty("fenmorButton", QStringLiteral("outlined"));
        layout->addWidget(filled);
        layout->addWidget(outlined);
        root.resize(300, 200);
        root.ensurePolished();
        filled->ensurePolished();
        outlined->ensurePolished();
        EXPECT_GE(filled->minimumSizeHint().height(), 48);
        EXPECT_GE(outlined->minimumSizeHint().height(), 48);

        // Wide enough that the short centred label stays clear of the sampled column at x = 20.
        filled->resize(200, 48);
        const QImage image = filled->grab().toImage();
        // Beside the label, clear of the rounded corners.
        EXPECT_EQ(QColor(image.pixel(20, image.height() / 2)).rgb(), theme.colors.primary.rgb());
    }
}

TEST(ThemeTest, AccentSettingIsReadAsAStoredColour) {
    // accentColorFrom is given no fallback, so this has to equal the default built into it.
    const QColor fallback(0xFF177E71u);
    struct Row {
        // An absent setting is a case apart from an empty one, though both give the default.
        std::optional<QString> text;
        QColor expected;
    };
    // A text must be a number as a whole: "12abc" is refused and not read as 12. An accepted
    // number is cut to its low 32 bits, so -15237519 becomes 4294967296 - 15237519 = 4279729777,
    // which is 0xFF177E71, and in 0x1FF177E71 the leading 1 falls away.
    const Row rows[] = {
        {std::nullopt, fallback},
        {QStringLiteral(""), fallback},
        {QStringLiteral("red"), fallback},
        {QStringLiteral("0xZZ112233"), fallback},
        {QStringLiteral("0x"), fallback},
        {QStringLiteral("12abc"), fallback},
        {QStringLiteral("99999999999999999999"), fallback},  // beyond 64 bits
        {QStringLiteral("0xFF1E88E5"), QColor::fromRgba(0xFF1E88E5u)},
        {QStringLiteral("0xff1e88e5"), QColor::fromRgba(0xFF1E88E5u)},
        {QStringLiteral("4279729777"), QColor::fromRgba(0xFF177E71u)},   // the same number in decimal
        {QStringLiteral("-15237519"), QColor::fromRgba(0xFF177E71u)},    // its low 32 bits
        {QStringLiteral("0x80FF0000"), QColor::fromRgba(0x80FF0000u)},   // alpha kept
        {QStringLiteral("0x1FF177E71"), QColor::fromRgba(0xFF177E71u)},  // only the low 32 bits count
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.value_or(QStringLiteral("<none>")).toStdString());
        // rgba() includes alpha, so the half-transparent row would fail if its 0x80 were replaced
        // by full opacity.
        EXPECT_EQ(accentColorFrom(row.text).rgba(), row.expected.rgba());
    }
}

}  // namespace
}  // namespace fenmor::ui
