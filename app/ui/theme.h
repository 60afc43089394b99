#pragma once
// The application's look, built from one accent colour: a tonal colour scheme
// for light and for dark, turned into a QPalette, one style sheet and the
// kit's own surface colours.
//
// The scheme follows the tonal model of Material Design 3: each role is a
// tone (CIE L*, 0 black to 100 white) of one of five palettes that share the
// accent's hue. Light schemes take dark tones for accents and light tones
// for containers; dark schemes the reverse. The surfaces are fixed values,
// the same for every accent.

#include <QColor>
#include <QPalette>
#include <QString>
#include <optional>

#include "ui/kit/kit_theme.h"

namespace fenmor::ui {

enum class Brightness { light, dark };

// The colour roles the screens paint with.
struct ColorScheme {
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor tertiary;
    QColor onTertiary;
    QColor tertiaryContainer;
    QColor onTertiaryContainer;
    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor onErrorContainer;
    QColor surface;  // also the page background
    QColor onSurface;
    QColor onSurfaceVariant;
    QColor surfaceContainerLowest;
    QColor surfaceContainerLow;  // cards, dialogs, the fill of text fields
    QColor surfaceContainer;
    QColor surfaceContainerHigh;
    QColor surfaceContainerHighest;
    QColor outline;
    QColor outlineVariant;
    QColor inverseSurface;
    QColor onInverseSurface;
    QColor inversePrimary;
    QColor shadow;
    QColor scrim;
    // The charts' two series: expenses in the accent, income a third of the
    // colour circle away from it and a step apart in lightness.
    QColor chartExpense;
    QColor chartIncome;
};

// The text fields' frame: the border and the padding inside it, which a
// field that sizes itself for a number of lines adds to their height.
inline constexpr int kFieldBorder = 1;
inline constexpr int kFieldPaddingVertical = 14;
inline constexpr int kFieldPaddingHorizontal = 16;

struct FenmorTheme {
    Brightness brightness = Brightness::light;
    ColorScheme colors;

    QPalette palette() const;
    // Rounded cards (20), filled text fields (corners 14, padding 16 by 14),
    // filled buttons 48 high with corners 14, outlined buttons 48 high.
    QString styleSheet() const;
    KitTheme kitTheme() const;
};

// The theme of `brightness` for the accent `seed`.
FenmorTheme buildFenmorTheme(const QColor& seed, Brightness brightness);

// The tone (CIE L*, 0 to 100) of a colour, and a colour's hue angle and
// chroma in CIE LCh; exposed for tests of the scheme.
double toneOf(const QColor& color);
double hueOf(const QColor& color);
double chromaOf(const QColor& color);

// The accent colour stored under `accent_color`: the text read as an integer
// (decimal, or hexadecimal after "0x"), whose low 32 bits are alpha, red,
// green and blue; absent or unreadable text gives 0xFF177E71.
QColor accentColorFrom(const std::optional<QString>& text);
inline constexpr quint32 kDefaultAccentArgb = 0xFF177E71u;

// Whether the desktop prefers a dark look: the freedesktop appearance setting
// when the desktop offers one, else the lightness of the platform's own
// palette as it was before the application set one. Read once per run.
bool systemPrefersDark();

}  // namespace fenmor::ui
