/*
 * Reads stored style texts and paints the shared card. financeColor parses colour text and
 * financeIconName maps icon keys, both with a fallback for what they do not know. The functions
 * that depend on the theme ask KitTheme::current() on each call and keep nothing, so they follow a
 * theme change at the next call. paintCard takes its fill from financeSurfaces, which picks
 * between two fixed sets.
 */
#include "ui/widgets/finance_style.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QRegularExpression>
#include <QWidget>

#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"

namespace fenmor {

// Built once, on first use; callers may keep the reference. Each text has the form financeColor
// reads.
const QStringList& stylePalette() {
    static const QStringList palette{
        QStringLiteral("0xFF177E71"), QStringLiteral("0xFF3E6FA8"), QStringLiteral("0xFF8C5CB2"),
        QStringLiteral("0xFFB07744"), QStringLiteral("0xFFC35A63"), QStringLiteral("0xFF597888"),
        QStringLiteral("0xFF758B37"), QStringLiteral("0xFF777777"),
    };
    return palette;
}

// These are the keys of the table in financeIconName; a key added here alone would show as
// "label_outline".
const QStringList& financeIconKeys() {
    static const QStringList keys{
        QStringLiteral("wallet"), QStringLiteral("bank"),     QStringLiteral("card"), QStringLiteral("savings"),
        QStringLiteral("person"), QStringLiteral("group"),    QStringLiteral("home"), QStringLiteral("car"),
        QStringLiteral("work"),   QStringLiteral("category"), QStringLiteral("flag"), QStringLiteral("star"),
    };
    return keys;
}

QColor financeColor(const QString& text) {
    // An optional sign, then decimal digits or "0x" and hexadecimal digits;
    // blanks around the number are allowed, as in typed settings.
    static const QRegularExpression number(QStringLiteral("^([+-]?)(?:0[xX]([0-9A-Fa-f]+)|([0-9]+))$"));
    const QRegularExpressionMatch match = number.match(text.trimmed());
    if (!match.hasMatch()) return QColor::fromRgba(kDefaultFinanceColor);
    bool ok = false;
    quint64 value = 0;
    if (!match.captured(2).isEmpty()) {
        // Hexadecimal text may use all 64 bits, as a 64-bit literal may.
        value = match.captured(2).toULongLong(&ok, 16);
        // Unsigned subtraction wraps as two's complement does: "-0x1" becomes 64 one bits, whose
        // low 32 are opaque white.
        if (match.captured(1) == QStringLiteral("-")) value = quint64(0) - value;
    } else {
        // Decimal text must fit a signed 64-bit integer.
        value = quint64(QString(match.captured(1) + match.captured(3)).toLongLong(&ok, 10));
    }
    // Digits that overflow end here: more than 16 significant hexadecimal digits, or the decimal
    // 9223372036854775808, one past the signed maximum.
    if (!ok) return QColor::fromRgba(kDefaultFinanceColor);
    // Higher bits are dropped and the alpha is taken as stored: "4279729777" equals "0xFF177E71",
    // while "0x177E71" has alpha 0 and is fully transparent.
    return QColor::fromRgba(QRgb(value & 0xFFFFFFFFu));
}

QString financeIconName(const QString& key) {
    // The installed icon font has no outlined form of some glyphs; those keys
    // use the filled glyph of the same subject.
    static const QHash<QString, QString> names{
        {QStringLiteral("wallet"), QStringLiteral("account_balance_wallet")},
        {QStringLiteral("bank"), QStringLiteral("account_balance")},
        {QStringLiteral("card"), QStringLiteral("credit_card")},
        {QStringLiteral("savings"), QStringLiteral("savings")},
        {QStringLiteral("person"), QStringLiteral("person_outline")},
        {QStringLiteral("group"), QStringLiteral("groups")},
        {QStringLiteral("home"), QStringLiteral("home")},
        {QStringLiteral("car"), QStringLiteral("directions_car")},
        {QStringLiteral("work"), QStringLiteral("work_outline")},
        {QStringLiteral("category"), QStringLiteral("category")},
        {QStringLiteral("flag"), QStringLiteral("outlined_flag")},
        {QStringLiteral("star"), QStringLiteral("star_outline")},
    };
    return names.value(key, QStringLiteral("label_outline"));
}

QIcon financeIcon(const QString& key, const QColor& color) { return ui::IconFont::icon(financeIconName(key), color); }

QColor financialValueColor(const QWidget* context, qint64 value) {
    const ui::KitTheme& theme = ui::KitTheme::current();
    if (value < 0) return theme.error;
    if (value > 0) return theme.onSurface;
    if (theme.outline.isValid()) return theme.outline;
    // The context may be null; a default-constructed palette then supplies the colour.
    return (context ? context->palette() : QPalette()).color(QPalette::WindowText);
}

FinanceSurfaces financeSurfaces() {
    // A light text colour on surfaces means the dark theme is in force.
    const bool dark = ui::KitTheme::current().onSurface.lightness() > 127;
    if (dark) {
        return {true, QColor::fromRgba(0xFF121416u), QColor::fromRgba(0xFF1B1D20u), QColor::fromRgba(0xFF25282Cu)};
    }
    return {false, QColor::fromRgba(0xFFF8F9FAu), QColor::fromRgba(0xFFFFFFFFu), QColor::fromRgba(0xFFF0F1F2u)};
}

// Call it while `widget` handles its paint event, because QPainter may paint a widget only there.
void paintCard(QWidget* widget, bool hover, bool down, bool focusRing) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = financeSurfaces().card;
    // Pressed is tested first, so it wins when the card is hovered too. 108 divides the brightness
    // by 1.08, 104 by 1.04.
    if (down) {
        fill = fill.darker(108);
    } else if (hover) {
        fill = fill.darker(104);
    }
    QPainterPath path;
    // The half-pixel inset puts the outline on pixel centres along the card's edge.
    path.addRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(path, fill);
    if (focusRing) {
        // No brush is set, so this strokes the ring and leaves the fill as it is.
        painter.setPen(QPen(widget->palette().color(QPalette::Highlight), 2));
        painter.drawPath(path);
    }
}

}  // namespace fenmor
