/*
 * Holds the one set of colours the kit paints with, which starts as the light default and is
 * replaced as a whole by setCurrent().
 */
#include "ui/kit/kit_theme.h"

namespace fenmor::ui {

namespace {

KitTheme& currentTheme() {
    static KitTheme theme = KitTheme::lightDefault();
    return theme;
}

}  // namespace

KitTheme KitTheme::lightDefault() {
    KitTheme t;
    t.primary = QColor(0xFF006A60u);
    t.onPrimary = QColor(0xFFFFFFFFu);
    t.primaryContainer = QColor(0xFF9EF2E4u);
    t.onPrimaryContainer = QColor(0xFF00201Cu);
    t.error = QColor(0xFFBA1A1Au);
    t.onError = QColor(0xFFFFFFFFu);
    t.errorContainer = QColor(0xFFFFDAD6u);
    t.onErrorContainer = QColor(0xFF410002u);
    t.surfaceContainerLow = QColor(0xFFFFFFFFu);
    t.onSurface = QColor(0xFF191C1Bu);
    t.onSurfaceVariant = QColor(0xFF3F4946u);
    t.outline = QColor(0xFF5F6A67u);  // dark enough for zero amounts written in it
    t.inverseSurface = QColor(0xFF2D3130u);
    t.onInverseSurface = QColor(0xFFEFF1EFu);
    t.inversePrimary = QColor(0xFF82D5C8u);
    // Given as four channels because QColor's constructor from a single number ignores the alpha;
    // 82 of 255 is about 32 percent.
    t.scrim = QColor(0, 0, 0, 82);
    return t;
}

const KitTheme& KitTheme::current() { return currentTheme(); }

// Assigns into the same object, so a reference got earlier from current() shows the new colours
// too.
void KitTheme::setCurrent(const KitTheme& theme) { currentTheme() = theme; }

}  // namespace fenmor::ui
