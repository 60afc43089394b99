#pragma once
// How the ledger's records look: the colour text that wallets, owners,
// categories, home cards and the accent colour store, the icon keys they
// store, and the colour of a signed amount. Every stored colour and icon is
// read through these functions, so a record looks the same on every page.

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class QWidget;

namespace fenmor {

// The colour a text that holds no number stands for (also the default accent).
inline constexpr QRgb kDefaultFinanceColor = 0xFF177E71;

// The eight colours the style picker offers, as stored ("0xFF177E71" first).
const QStringList& stylePalette();
// The twelve icon keys a record may store, in the order the picker offers them.
const QStringList& financeIconKeys();

// The colour of a stored colour text: an integer, decimal or hexadecimal after
// "0x", whose low 32 bits are alpha, red, green and blue. Any other text gives
// kDefaultFinanceColor.
QColor financeColor(const QString& text);

// The Material glyph name of an icon key; "label_outline" for an unknown key.
QString financeIconName(const QString& key);
// The icon of an icon key, in `color` (the palette's text colour when invalid).
QIcon financeIcon(const QString& key, const QColor& color = {});

// The colour of a signed amount: the theme's error colour below zero, its
// outline colour at zero (the context's text colour when the theme has no
// outline) and its on-surface colour above zero.
QColor financialValueColor(const QWidget* context, qint64 value);

// The theme's surfaces the shared components paint on. The surface colours are
// fixed per brightness; which brightness is in force follows the kit's theme.
struct FinanceSurfaces {
    bool dark = false;
    QColor surface;               // the page background
    QColor card;                  // the low surface container, the cards' default
    QColor surfaceContainerHigh;  // emphasized cards and balance headers
};
FinanceSurfaces financeSurfaces();

// Paints `widget` as the theme's rounded card (12 px corners, the card
// surface): darker while hovered, darker still while pressed, and with the
// palette's highlight as a 2 px ring when `focusRing` is set.
void paintCard(QWidget* widget, bool hover, bool down, bool focusRing = false);

}  // namespace fenmor
