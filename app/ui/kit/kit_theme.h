#pragma once
// The colours the kit's own surfaces paint with (dialog and sheet cards,
// scrims, snack bars, banners, error lines). QPalette has no roles for
// containers or the error colour, so the theme code hands them over here when
// it builds a theme from the accent colour; until then a light default stands.

#include <QColor>

namespace fenmor::ui {

struct KitTheme {
    QColor primary{};
    QColor onPrimary{};
    QColor primaryContainer{};
    QColor onPrimaryContainer{};
    QColor error{};
    QColor onError{};
    QColor errorContainer{};
    QColor onErrorContainer{};
    QColor surfaceContainerLow{};  // dialog and sheet cards
    QColor onSurface{};
    QColor onSurfaceVariant{};  // drag handle, secondary text
    QColor outline{};
    QColor inverseSurface{};  // snack bars
    QColor onInverseSurface{};
    QColor inversePrimary{};  // a snack bar's action
    QColor scrim{};           // dimmed backdrop of sheets and dialogs, alpha included

    // The light look of the default accent, used until the theme sets one.
    static KitTheme lightDefault();

    // The colours in force. Widgets read them when they are built or painted,
    // so a change reaches what is opened afterwards and what repaints.
    static const KitTheme& current();
    static void setCurrent(const KitTheme& theme);
};

}  // namespace fenmor::ui
