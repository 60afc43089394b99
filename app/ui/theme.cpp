#include "ui/theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFontMetrics>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace fenmor::ui {

namespace {

// ---- CIE colour conversions (sRGB, D65 white) ---------------------------------

struct Lab {
    double l = 0;
    double a = 0;
    double b = 0;
};

constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;
constexpr double kWhiteX = 0.95047;
constexpr double kWhiteY = 1.0;
constexpr double kWhiteZ = 1.08883;

double toLinear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double fromLinear(double channel) {
    return channel <= 0.0031308 ? channel * 12.92 : 1.055 * std::pow(channel, 1.0 / 2.4) - 0.055;
}

double labF(double t) { return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0; }

double labFInverse(double f) {
    const double cube = f * f * f;
    return cube > kEpsilon ? cube : (116.0 * f - 16.0) / kKappa;
}

Lab labOf(const QColor& color) {
    const double r = toLinear(color.redF());
    const double g = toLinear(color.greenF());
    const double b = toLinear(color.blueF());
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const double fx = labF(x / kWhiteX);
    const double fy = labF(y / kWhiteY);
    const double fz = labF(z / kWhiteZ);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// The linear sRGB channels of a Lab colour; outside 0..1 when out of gamut.
void linearOf(const Lab& lab, double& r, double& g, double& b) {
    const double fy = (lab.l + 16.0) / 116.0;
    const double fx = fy + lab.a / 500.0;
    const double fz = fy - lab.b / 200.0;
    const double x = labFInverse(fx) * kWhiteX;
    const double y = (lab.l > kKappa * kEpsilon ? fy * fy * fy : lab.l / kKappa) * kWhiteY;
    const double z = labFInverse(fz) * kWhiteZ;
    r = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
    g = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z;
    b = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
}

Lab labFromLch(double tone, double chroma, double hueDegrees) {
    const double radians = hueDegrees * std::numbers::pi / 180.0;
    return {tone, chroma * std::cos(radians), chroma * std::sin(radians)};
}

bool inGamut(const Lab& lab) {
    double r = 0;
    double g = 0;
    double b = 0;
    linearOf(lab, r, g, b);
    constexpr double slack = 1e-4;
    return r >= -slack && r <= 1 + slack && g >= -slack && g <= 1 + slack && b >= -slack && b <= 1 + slack;
}

// The colour of `tone` with the hue and as much of `chroma` as sRGB can show
// at that tone; the tone is kept exactly, the chroma gives way.
QColor colorAt(double hue, double chroma, double tone) {
    if (tone <= 0) return QColor(0, 0, 0);
    if (tone >= 100) return QColor(255, 255, 255);
    double low = 0;
    double high = chroma;
    if (!inGamut(labFromLch(tone, high, hue))) {
        for (int i = 0; i < 24; ++i) {
            const double middle = (low + high) / 2;
            (inGamut(labFromLch(tone, middle, hue)) ? low : high) = middle;
        }
        high = low;
    }
    double r = 0;
    double g = 0;
    double b = 0;
    linearOf(labFromLch(tone, high, hue), r, g, b);
    auto channel = [](double linear) { return std::clamp(fromLinear(std::clamp(linear, 0.0, 1.0)), 0.0, 1.0); };
    return QColor::fromRgbF(float(channel(r)), float(channel(g)), float(channel(b)));
}

// One hue and chroma, read at any tone.
struct TonalPalette {
    double hue = 0;
    double chroma = 0;
    QColor tone(double t) const { return colorAt(hue, chroma, t); }
};

struct CorePalette {
    TonalPalette primary;
    TonalPalette secondary;
    TonalPalette tertiary;
    TonalPalette neutral;
    TonalPalette neutralVariant;
    TonalPalette error;
};

CorePalette corePaletteOf(const QColor& seed) {
    const double hue = hueOf(seed);
    const double chroma = chromaOf(seed);
    // The error palette keeps the hue of the standard error red.
    const QColor standardError(0xFFB3261Eu);
    CorePalette core;
    core.primary = {hue, std::max(48.0, chroma)};
    core.secondary = {hue, 16.0};
    core.tertiary = {std::fmod(hue + 60.0, 360.0), 24.0};
    core.neutral = {hue, 4.0};
    core.neutralVariant = {hue, 8.0};
    core.error = {hueOf(standardError), 84.0};
    return core;
}

QString css(const QColor& color) { return color.name(QColor::HexArgb); }

// `color` at `opacity`, to lay over any surface.
QString translucent(QColor color, double opacity) {
    color.setAlphaF(float(opacity));
    return css(color);
}

QColor over(const QColor& bottom, const QColor& top, double opacity) {
    auto mix = [opacity](double b, double t) { return b + (t - b) * opacity; };
    return QColor::fromRgbF(float(mix(bottom.redF(), top.redF())), float(mix(bottom.greenF(), top.greenF())),
                            float(mix(bottom.blueF(), top.blueF())));
}

std::optional<bool> portalPrefersDark() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    // The value arrives wrapped in one or two variants.
    QVariant value = reply.arguments().constFirst();
    for (int i = 0; i < 3 && value.userType() == qMetaTypeId<QDBusVariant>(); ++i) {
        value = value.value<QDBusVariant>().variant();
    }
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (!ok) return std::nullopt;
    if (scheme == 1) return true;   // prefers dark
    if (scheme == 2) return false;  // prefers light
    return std::nullopt;            // no preference
}

}  // namespace

double toneOf(const QColor& color) { return labOf(color).l; }

double hueOf(const QColor& color) {
    const Lab lab = labOf(color);
    double degrees = std::atan2(lab.b, lab.a) * 180.0 / std::numbers::pi;
    if (degrees < 0) degrees += 360.0;
    return degrees;
}

double chromaOf(const QColor& color) {
    const Lab lab = labOf(color);
    return std::hypot(lab.a, lab.b);
}

FenmorTheme buildFenmorTheme(const QColor& seed, Brightness brightness) {
    const CorePalette core = corePaletteOf(seed);
    const bool light = brightness == Brightness::light;
    // Accent roles: tone 40 on light, 80 on dark; containers 90 and 30.
    const double accent = light ? 40 : 80;
    const double onAccent = light ? 100 : 20;
    const double container = light ? 90 : 30;
    const double onContainer = light ? 10 : 90;

    ColorScheme c;
    c.primary = core.primary.tone(accent);
    c.onPrimary = core.primary.tone(onAccent);
    // The light container keeps the hue at a gentler chroma: at full chroma
    // a teal accent's tone 90 is a loud cyan behind selections, avatars and
    // unread rows.
    c.primaryContainer = light ? TonalPalette{core.primary.hue, std::min(core.primary.chroma, 24.0)}.tone(container)
                               : core.primary.tone(container);
    c.onPrimaryContainer = core.primary.tone(onContainer);
    c.secondary = core.secondary.tone(accent);
    c.onSecondary = core.secondary.tone(onAccent);
    c.secondaryContainer = core.secondary.tone(container);
    c.onSecondaryContainer = core.secondary.tone(onContainer);
    c.tertiary = core.tertiary.tone(accent);
    c.onTertiary = core.tertiary.tone(onAccent);
    c.tertiaryContainer = core.tertiary.tone(container);
    c.onTertiaryContainer = core.tertiary.tone(onContainer);
    c.error = core.error.tone(accent);
    c.onError = core.error.tone(onAccent);
    c.errorContainer = core.error.tone(container);
    c.onErrorContainer = core.error.tone(onContainer);
    c.onSurface = core.neutral.tone(light ? 10 : 90);
    c.onSurfaceVariant = core.neutralVariant.tone(light ? 30 : 80);
    // Zero amounts and secondary marks are written in the outline colour, so
    // it is a step darker (lighter on dark) than a border alone would need:
    // text in it keeps 4.5:1 on every card and container of the theme.
    c.outline = core.neutralVariant.tone(light ? 44 : 66);
    c.outlineVariant = core.neutralVariant.tone(light ? 80 : 30);
    c.inverseSurface = core.neutral.tone(light ? 20 : 90);
    c.onInverseSurface = core.neutral.tone(light ? 95 : 20);
    c.inversePrimary = core.primary.tone(light ? 80 : 40);
    c.shadow = QColor(0, 0, 0);
    c.scrim = QColor(0, 0, 0);
    // Income beside expenses in the charts: of the two hues a third of the
    // circle from the accent, the one farther from the error red (which marks
    // money out elsewhere), lighter than the accent on light surfaces and
    // darker on dark ones, so the two series differ in hue and in lightness.
    {
        const auto distance = [](double a, double b) {
            const double d = std::fabs(std::fmod(a - b + 360.0, 360.0));
            return std::min(d, 360.0 - d);
        };
        const double up = std::fmod(core.primary.hue + 120.0, 360.0);
        const double down = std::fmod(core.primary.hue + 240.0, 360.0);
        const double incomeHue = distance(up, core.error.hue) >= distance(down, core.error.hue) ? up : down;
        c.chartExpense = c.primary;
        c.chartIncome = TonalPalette{incomeHue, 48.0}.tone(light ? 62 : 55);
    }

    // The surfaces are fixed, whatever the accent.
    if (light) {
        c.surface = QColor(0xFFF8F9FAu);
        c.surfaceContainerLowest = QColor(0xFFFFFFFFu);
        c.surfaceContainerLow = QColor(0xFFFFFFFFu);
        c.surfaceContainer = QColor(0xFFFFFFFFu);
        c.surfaceContainerHigh = QColor(0xFFF0F1F2u);
        c.surfaceContainerHighest = QColor(0xFFE7E8EAu);
    } else {
        c.surface = QColor(0xFF121416u);
        c.surfaceContainerLowest = QColor(0xFF0E1012u);
        c.surfaceContainerLow = QColor(0xFF1B1D20u);
        c.surfaceContainer = QColor(0xFF1B1D20u);
        c.surfaceContainerHigh = QColor(0xFF25282Cu);
        c.surfaceContainerHighest = QColor(0xFF303338u);
    }
    return {brightness, c};
}

QPalette FenmorTheme::palette() const {
    const ColorScheme& c = colors;
    QPalette p;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        // Disabled content is the on-surface colour at 38% over the surface.
        const QColor text = disabled ? over(c.surface, c.onSurface, 0.38) : c.onSurface;
        p.setColor(group, QPalette::Window, c.surface);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, c.surfaceContainerLow);
        p.setColor(group, QPalette::AlternateBase, c.surfaceContainerHigh);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::PlaceholderText, c.onSurfaceVariant);
        p.setColor(group, QPalette::Button, disabled ? over(c.surface, c.onSurface, 0.12) : c.surfaceContainerHigh);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, c.error);
        p.setColor(group, QPalette::Highlight, disabled ? over(c.surface, c.onSurface, 0.12) : c.primary);
        p.setColor(group, QPalette::HighlightedText, disabled ? text : c.onPrimary);
        p.setColor(group, QPalette::Link, c.primary);
        p.setColor(group, QPalette::LinkVisited, c.tertiary);
        p.setColor(group, QPalette::ToolTipBase, c.inverseSurface);
        p.setColor(group, QPalette::ToolTipText, c.onInverseSurface);
        // The bevel colours of the native style, from the outlines.
        p.setColor(group, QPalette::Light, c.surfaceContainerLowest);
        p.setColor(group, QPalette::Midlight, c.outlineVariant);
        p.setColor(group, QPalette::Mid, c.outline);
        p.setColor(group, QPalette::Dark, c.outline);
        p.setColor(group, QPalette::Shadow, c.shadow);
    }
    return p;
}

namespace {

// The disabled controls' fill and text: the text colour over the surface.
QColor disabledFillOf(const ColorScheme& c) { return over(c.surface, c.onSurface, 0.12); }
QColor disabledTextOf(const ColorScheme& c) { return over(c.surface, c.onSurface, 0.38); }

// The four kinds of push button and the text button of the inverse surface.
QString buttonRules(const ColorScheme& c) {
    const QColor disabledFill = disabledFillOf(c);
    const QColor disabledText = disabledTextOf(c);
    QString sheet;
    // Filled buttons: the accent, at least 48 by 48, corners of 14.
    sheet += QStringLiteral(
                 "QPushButton[fenmorButton=\"filled\"] { background-color: %1; color: %2; border: none;"
                 " border-radius: 14px; min-height: 48px; min-width: 48px; padding: 0px 24px; }\n"
                 "QPushButton[fenmorButton=\"filled\"]:hover { background-color: %3; }\n"
                 "QPushButton[fenmorButton=\"filled\"]:pressed { background-color: %4; }\n"
                 "QPushButton[fenmorButton=\"filled\"]:disabled { background-color: %5; color: %6; }\n")
                 .arg(css(c.primary), css(c.onPrimary), css(over(c.primary, c.onPrimary, 0.08)),
                      css(over(c.primary, c.onPrimary, 0.12)), css(disabledFill), css(disabledText));
    // Outlined buttons: at least 48 by 48. Their icon and text are centred
    // by the style sheet's own alignment: the platform's, on a button wider
    // than its content, put an Arabic text at the far left and its icon at
    // the middle.
    sheet += QStringLiteral(
                 "QPushButton[fenmorButton=\"outlined\"] { background-color: transparent; color: %1;"
                 " border: 1px solid %2; border-radius: 14px; min-height: 48px; min-width: 48px;"
                 " padding: 0px 24px; text-align: center; }\n"
                 "QPushButton[fenmorButton=\"outlined\"]:hover { background-color: %3; }\n"
                 "QPushButton[fenmorButton=\"outlined\"]:disabled { color: %4; border-color: %5; }\n")
                 .arg(css(c.primary), css(c.outline), css(over(c.surface, c.primary, 0.08)), css(disabledText),
                      css(disabledFill));
    // Tonal buttons: the secondary container, at least 48 high.
    sheet +=
        QStringLiteral(
            "QPushButton[fenmorButton=\"tonal\"] { background-color: %1; color: %2; border: none;"
            " border-radius: 14px; min-height: 48px; min-width: 48px; padding: 0px 24px; }\n"
            "QPushButton[fenmorButton=\"tonal\"]:hover { background-color: %3; }\n"
            "QPushButton[fenmorButton=\"tonal\"]:disabled { background-color: %4; color: %5; }\n")
            .arg(css(c.secondaryContainer), css(c.onSecondaryContainer),
                 css(over(c.secondaryContainer, c.onSecondaryContainer, 0.08)), css(disabledFill), css(disabledText));
    // Text buttons: the accent's colour on nothing.
    sheet += QStringLiteral(
                 "QPushButton[fenmorButton=\"text\"] { background-color: transparent; color: %1; border: none;"
                 " border-radius: 14px; min-height: 40px; padding: 0px 12px; }\n"
                 "QPushButton[fenmorButton=\"text\"]:hover { background-color: %2; }\n"
                 "QPushButton[fenmorButton=\"text\"]:disabled { color: %3; }\n")
                 .arg(css(c.primary), css(over(c.surface, c.primary, 0.08)), css(disabledText));
    // Text buttons on the inverse surface (a snack bar's action): the
    // inverse accent, which keeps its contrast there in both modes.
    sheet += QStringLiteral(
                 "QPushButton[fenmorButton=\"inverse-text\"] { background-color: transparent; color: %1;"
                 " border: none; border-radius: 14px; min-height: 40px; padding: 0px 12px; }\n"
                 "QPushButton[fenmorButton=\"inverse-text\"]:hover { background-color: %2; }\n")
                 .arg(css(c.inversePrimary), css(over(c.inverseSurface, c.inversePrimary, 0.08)));
    return sheet;
}

// The text fields, the drop-downs and the editors inside compound controls.
QString fieldRules(const ColorScheme& c, Brightness brightness) {
    const QColor disabledFill = disabledFillOf(c);
    const QColor disabledText = disabledTextOf(c);
    QString sheet;
    // Text fields and drop-downs: filled with the low container, outlined,
    // corners of 14, padding 16 across and 14 down. The focused border is
    // thicker, so the padding shrinks by the difference and the text stays
    // where it was. The content is never lower than a line of the font,
    // whatever height a screen asks for, so descenders are not cut off.
    const QString frame = QStringLiteral(
                              "background-color: %1; color: %2; border: %3px solid %4;"
                              " border-radius: 14px; padding: %5px %6px;")
                              .arg(css(c.surfaceContainerLow), css(c.onSurface))
                              .arg(kFieldBorder)
                              .arg(css(c.outline))
                              .arg(kFieldPaddingVertical)
                              .arg(kFieldPaddingHorizontal);
    const QString focusedFrame = QStringLiteral("border: %1px solid %2; padding: %3px %4px;")
                                     .arg(kFieldBorder + 1)
                                     .arg(css(c.primary))
                                     .arg(kFieldPaddingVertical - 1)
                                     .arg(kFieldPaddingHorizontal - 1);
    const QString disabledFrame =
        QStringLiteral("color: %1; border-color: %2;").arg(css(disabledText), css(disabledFill));
    const QString lineHeight = QStringLiteral("min-height: %1px;").arg(QFontMetrics(QGuiApplication::font()).height());
    sheet += QStringLiteral(
                 "QLineEdit, QPlainTextEdit, QTextEdit { %1 selection-background-color: %4; selection-color: %5; }\n"
                 "QLineEdit { %6 }\n"
                 "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { %2 }\n"
                 "QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled { %3 }\n")
                 .arg(frame, focusedFrame, disabledFrame, css(c.primary), css(c.onPrimary), lineHeight);
    // Drop-downs look like the text fields, with the list in the same colours;
    // the arrow is a chevron image of the theme's brightness.
    sheet += QStringLiteral(
                 "QComboBox { %1 %4 }\n"
                 "QComboBox:focus, QComboBox:on { %2 }\n"
                 "QComboBox:disabled { %3 }\n"
                 "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right;"
                 " width: 20px; border: none; }\n"
                 "QComboBox::down-arrow { image: url(:/fenmor/images/combo-arrow-%5-theme.png); }\n"
                 "QComboBox::down-arrow:disabled { image: url(:/fenmor/images/combo-arrow-disabled.png); }\n"
                 "QComboBox QAbstractItemView { background-color: %6; color: %7; border: 1px solid %8;"
                 " selection-background-color: %9; outline: none; }\n")
                 .arg(frame, focusedFrame, disabledFrame, lineHeight,
                      brightness == Brightness::light ? QStringLiteral("light") : QStringLiteral("dark"),
                      css(c.surfaceContainerLow), css(c.onSurface), css(c.outline), css(c.primaryContainer));
    sheet += QStringLiteral("QComboBox QAbstractItemView { selection-color: %1; }\n").arg(css(c.onPrimaryContainer));
    // The editors inside compound controls (spin boxes, combo boxes, the
    // calendar's year field) keep their control's own frame.
    sheet += QStringLiteral(
        "QAbstractSpinBox QLineEdit, QComboBox QLineEdit { background-color: transparent; border: none;"
        " border-radius: 0px; padding: 0px; min-height: 0px; }\n");
    return sheet;
}

// The keyboard focus of the buttons, and the segmented choice.
QString focusAndSegmentRules(const ColorScheme& c) {
    QString sheet;
    // Buttons show the keyboard focus by their own tint or border, never by
    // the native dotted rectangle drawn inside a flat button; an icon button
    // is tinted like a text button. Only a focus the keyboard brought carries
    // the mark (ui::FocusMarks): a click, or the focus coming back to a
    // button when a page the mouse opened closes, leaves it plain. The
    // pointer on an icon button tints it in the same rounded shape, over
    // whatever surface it stands on: the platform's raised panel drew a
    // frame, which over a button that a page opened under the resting
    // pointer read as a focus mark. The keyboard's mark on an icon button
    // rings the tint, which alone was too faint to find. A disclosure toggle
    // ("Technical details") says by its arrow whether it is open: checked,
    // it keeps the flat look instead of the platform's sunken panel, which
    // read as a focus box left by the click.
    sheet +=
        QStringLiteral(
            "QPushButton, QToolButton { outline: none; }\n"
            "QToolButton:hover:!checked { background-color: %5; border: none; border-radius: 12px; }\n"
            "QToolButton:pressed:!checked { background-color: %6; border: none; border-radius: 12px; }\n"
            "QToolButton[fenmorDisclosure=\"true\"]:checked { background-color: transparent; border: none; }\n"
            "QToolButton[fenmorDisclosure=\"true\"]:hover { background-color: %5; border: none; border-radius: 12px; }\n"
            "QToolButton[fenmorFocusMark=\"true\"]:focus { background-color: %1; border: 2px solid %2;"
            " border-radius: 12px; }\n"
            "QPushButton[fenmorButton=\"text\"][fenmorFocusMark=\"true\"]:focus,"
            " QPushButton[fenmorButton=\"inverse-text\"][fenmorFocusMark=\"true\"]:focus { background-color: %1; }\n"
            "QPushButton[fenmorButton=\"outlined\"][fenmorFocusMark=\"true\"]:focus { border: 2px solid %2; }\n"
            "QPushButton[fenmorButton=\"filled\"][fenmorFocusMark=\"true\"]:focus { background-color: %3; }\n"
            "QPushButton[fenmorButton=\"tonal\"][fenmorFocusMark=\"true\"]:focus { background-color: %4; }\n")
            .arg(css(over(c.surface, c.primary, 0.12)), css(c.primary), css(over(c.primary, c.onPrimary, 0.12)),
                 css(over(c.secondaryContainer, c.onSecondaryContainer, 0.12)), translucent(c.onSurface, 0.08),
                 translucent(c.onSurface, 0.12));
    // A segmented choice (person or purpose): outlined segments side by
    // side, the chosen one filled with the secondary container.
    sheet += QStringLiteral(
                 "QPushButton[fenmorSegment=\"true\"] { background-color: transparent; color: %1;"
                 " border: 1px solid %2; border-radius: 14px; min-height: 40px; padding: 0px 16px; }\n"
                 "QPushButton[fenmorSegment=\"true\"]:hover { background-color: %3; }\n"
                 "QPushButton[fenmorSegment=\"true\"]:checked { background-color: %4; color: %5; border-color: %4; }\n"
                 "QPushButton[fenmorSegment=\"true\"][fenmorFocusMark=\"true\"]:focus { border: 2px solid %6; }\n")
                 .arg(css(c.onSurface), css(c.outline), css(over(c.surface, c.onSurface, 0.08)),
                      css(c.secondaryContainer), css(c.onSecondaryContainer), css(c.primary));
    return sheet;
}

// The scroll bars and the drop-down lists.
QString scrollAndListRules(const ColorScheme& c) {
    QString sheet;
    // Scroll bars: a thin rounded thumb on nothing, without arrows; the
    // wheel, a drag or the keys scroll.
    const QColor thumb(c.onSurfaceVariant.red(), c.onSurfaceVariant.green(), c.onSurfaceVariant.blue(), 90);
    const QColor thumbHover(c.onSurfaceVariant.red(), c.onSurfaceVariant.green(), c.onSurfaceVariant.blue(), 150);
    sheet +=
        QStringLiteral(
            "QScrollBar:vertical { background: transparent; width: 10px; margin: 0px; border: none; }\n"
            "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0px; border: none; }\n"
            "QScrollBar::handle:vertical { background: %1; min-height: 32px; border-radius: 3px; margin: 2px; }\n"
            "QScrollBar::handle:horizontal { background: %1; min-width: 32px; border-radius: 3px; margin: 2px; }\n"
            "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %2; }\n"
            "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }\n"
            "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n")
            .arg(css(thumb), css(thumbHover));
    // Drop-down lists: a plain list with its own scroll bar (not the
    // menu-like popup with scroll arrows), rows high enough for their text.
    // The style sheet applies an item's padding only to an item it paints
    // itself, one whose rule has a background: without the transparent one
    // only the row under the mouse or chosen got the inset, and its text
    // jumped.
    sheet += QStringLiteral(
                 "QComboBox { combobox-popup: 0; }\n"
                 "QComboBox QAbstractItemView { padding: 4px 0px; }\n"
                 "QComboBox QAbstractItemView::item { min-height: 36px; padding: 0px 12px;"
                 " background-color: transparent; }\n"
                 "QComboBox QAbstractItemView::item:hover { background-color: %1; }\n"
                 "QComboBox QAbstractItemView::item:selected { background-color: %2; color: %3; }\n")
                 .arg(css(over(c.surfaceContainerLow, c.onSurface, 0.08)), css(c.primaryContainer),
                      css(c.onPrimaryContainer));
    return sheet;
}

// The tabs, the cards and the tool tips.
QString tabCardAndTipRules(const ColorScheme& c) {
    QString sheet;
    // Tabs: the label in the accent over an underline when chosen.
    sheet +=
        QStringLiteral(
            "QTabBar { qproperty-drawBase: 0; }\n"
            "QTabBar::tab { background: transparent; color: %1; border: none; border-bottom: 3px solid transparent;"
            " padding: 10px 20px; min-height: 24px; }\n"
            "QTabBar::tab:hover { background-color: %2; }\n"
            "QTabBar::tab:selected { color: %3; border-bottom: 3px solid %3; }\n"
            "QTabBar[fenmorFocusMark=\"true\"]::tab:focus { background-color: %4; }\n")
            .arg(css(c.onSurfaceVariant), css(over(c.surface, c.onSurface, 0.08)), css(c.primary),
                 css(over(c.surface, c.primary, 0.12)));
    // Cards: the low container, no elevation, corners of 20.
    sheet +=
        QStringLiteral("QFrame[fenmorCard=\"true\"] { background-color: %1; border: none; border-radius: 20px; }\n")
            .arg(css(c.surfaceContainerLow));
    // The frame's destinations (rail and bottom bar): flat, the chosen one
    // on the secondary container. The keyboard focus tints one not chosen
    // and rings the chosen one (its border, transparent otherwise, keeps the
    // content in place; the whole border is given, since the icon buttons'
    // focus rule before it takes the border away).
    sheet +=
        QStringLiteral(
            "QToolButton[fenmorNavigation=\"true\"] { background: transparent; color: %1;"
            " border: 2px solid transparent; border-radius: 16px; padding: 2px 6px; }\n"
            "QToolButton[fenmorNavigation=\"true\"]:hover { background-color: %2; }\n"
            "QToolButton[fenmorNavigation=\"true\"]:checked { background-color: %3; color: %4; }\n"
            "QToolButton[fenmorNavigation=\"true\"][fenmorFocusMark=\"true\"]:focus:!checked { background-color: %5; }\n"
            "QToolButton[fenmorNavigation=\"true\"][fenmorFocusMark=\"true\"]:focus:checked { border: 2px solid %6; }\n")
            .arg(css(c.onSurfaceVariant), css(over(c.surface, c.onSurface, 0.08)), css(c.secondaryContainer),
                 css(c.onSecondaryContainer), css(over(c.surface, c.primary, 0.12)), css(c.primary));
    sheet += QStringLiteral("QToolTip { background-color: %1; color: %2; border: none; padding: 4px 8px; }\n")
                 .arg(css(c.inverseSurface), css(c.onInverseSurface));
    return sheet;
}

}  // namespace

QString FenmorTheme::styleSheet() const {
    return buttonRules(colors) + fieldRules(colors, brightness) + focusAndSegmentRules(colors) +
           scrollAndListRules(colors) + tabCardAndTipRules(colors);
}

KitTheme FenmorTheme::kitTheme() const {
    const ColorScheme& c = colors;
    KitTheme kit;
    kit.primary = c.primary;
    kit.onPrimary = c.onPrimary;
    kit.primaryContainer = c.primaryContainer;
    kit.onPrimaryContainer = c.onPrimaryContainer;
    kit.error = c.error;
    kit.onError = c.onError;
    kit.errorContainer = c.errorContainer;
    kit.onErrorContainer = c.onErrorContainer;
    kit.surfaceContainerLow = c.surfaceContainerLow;
    kit.onSurface = c.onSurface;
    kit.onSurfaceVariant = c.onSurfaceVariant;
    kit.outline = c.outline;
    kit.inverseSurface = c.inverseSurface;
    kit.onInverseSurface = c.onInverseSurface;
    kit.inversePrimary = c.inversePrimary;
    // 32% black over the light surfaces; the dark ones are near black
    // already, so a sheet or dialog there needs a deeper dim to stand out.
    kit.scrim = QColor(0, 0, 0, brightness == Brightness::light ? 82 : 160);
    return kit;
}

QColor accentColorFrom(const std::optional<QString>& text) {
    const QColor fallback(kDefaultAccentArgb);
    if (!text) return fallback;
    QString digits = text->trimmed();
    bool negative = false;
    if (digits.startsWith(u'-') || digits.startsWith(u'+')) {
        negative = digits.startsWith(u'-');
        digits.remove(0, 1);
    }
    int base = 10;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits.remove(0, 2);
    }
    // Only plain digits of the base: toULongLong would also take a second sign or spaces.
    if (digits.isEmpty()) return fallback;
    for (const QChar ch : digits) {
        const bool digit = base == 16 ? ch.isDigit() || QStringLiteral("abcdefABCDEF").contains(ch) : ch.isDigit();
        if (!digit || ch.unicode() > 0x7F) return fallback;
    }
    bool ok = false;
    const qulonglong magnitude = digits.toULongLong(&ok, base);
    // The number must fit a signed 64-bit integer, as stored colour values do.
    if (!ok || magnitude > qulonglong(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0)) return fallback;
    const quint64 value = negative ? quint64(0) - magnitude : magnitude;
    return QColor::fromRgba(QRgb(quint32(value & 0xFFFFFFFFu)));
}

bool systemPrefersDark() {
    static const bool dark = [] {
        if (const auto fromPortal = portalPrefersDark()) return *fromPortal;
        // Dark when the platform's window is darker than its text.
        const QPalette platform = QGuiApplication::palette();
        return platform.color(QPalette::Window).lightnessF() < platform.color(QPalette::WindowText).lightnessF();
    }();
    return dark;
}

}  // namespace fenmor::ui
