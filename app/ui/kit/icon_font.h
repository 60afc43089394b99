#pragma once
// Material icons drawn from the icon font of the system's font package, and
// the Noto text fonts of the interface.
//
// Icons are named by their Material name ("add", "check_circle", "arrow_back").
// The glyph comes from the name's code point when the package's code-point
// list is found, else from the font's ligature for the name. A name the font
// does not know, or a missing font, gives a visible stand-in (an outlined box
// with a question mark) rather than an empty space.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <optional>

namespace fenmor::ui {

class IconFont {
public:
    IconFont() = delete;

    // Loads the font and its code points from the installed package, once.
    // Every other member calls it; calling it early only moves the cost.
    static void ensureLoaded();
    // Loads other files instead (tests: a missing font, a missing list). An
    // empty codepointsFile means there is no list and ligatures are used.
    static void loadFrom(const QString& fontFile, const QString& codepointsFile);
    // Loads the installed package's files again.
    static void loadInstalled();

    static bool isAvailable();
    static QString family();
    // The code point of a name, when the list is loaded and holds it.
    static std::optional<char32_t> codepoint(const QString& name);

    // A glyph of `size` logical pixels. An invalid colour paints in the
    // application palette's text colour of the mode being drawn.
    static QPixmap pixmap(const QString& name, int size, const QColor& color = {}, qreal devicePixelRatio = 1.0);
    // An icon that draws the glyph crisply at any size; `mirrored` flips it
    // left to right (directional icons such as arrows in right-to-left).
    static QIcon icon(const QString& name, const QColor& color = {}, bool mirrored = false);
};

// Shorthand for IconFont::icon.
QIcon icon(const QString& name, const QColor& color = {});

// Sets Noto Sans, falling back to Noto Sans Arabic for Arabic script, as the
// application font when the fonts are installed; keeps the point size.
// Returns whether the Noto fonts were found.
bool installUiFont();

}  // namespace fenmor::ui
