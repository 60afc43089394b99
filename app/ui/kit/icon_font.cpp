/*
 * Turns an icon name into pixels: load() fills one shared FontState from a font file and a name
 * list, glyphText() picks the text to draw from it, and paintGlyph() draws that text or the boxed
 * question mark. GlyphIconEngine keeps just the name, colour and mirroring, so an icon made
 * earlier follows a later load() or palette change the next time it is painted. The engine loads
 * nothing itself, which is why the functions that hand out icons and pixmaps call ensureLoaded()
 * first. installUiFont() touches none of this state; it sets the application's text font.
 */
#include "ui/kit/icon_font.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QRegularExpression>

namespace fenmor::ui {

namespace {

const char* const kFontFile = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
// The package ships its code points as a Sass map ("name": hex,).
const char* const kCodepointsFile = "/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss";

// `loaded` says that a load was tried, not that it worked. An empty `family` is what marks a
// missing font, and an empty `codepoints` sends names to the ligatures.
struct FontState {
    bool loaded = false;
    int fontId = -1;
    QString family;
    QHash<QString, char32_t> codepoints;
};

FontState& state() {
    static FontState s;
    return s;
}

void load(const QString& fontFile, const QString& codepointsFile) {
    FontState& s = state();
    // Set before anything can fail, so a missing font is not looked for again by each
    // ensureLoaded(); loadFrom() or loadInstalled() must be called to retry.
    s.loaded = true;
    s.family.clear();
    s.codepoints.clear();
    // Unregisters the font of the previous load, so repeated loads do not pile up fonts in the
    // application's database.
    if (s.fontId >= 0) QFontDatabase::removeApplicationFont(s.fontId);
    const int id = QFile::exists(fontFile) ? QFontDatabase::addApplicationFont(fontFile) : -1;
    s.fontId = id;
    if (id >= 0) {
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) s.family = families.first();
    }
    if (codepointsFile.isEmpty()) return;
    QFile list(codepointsFile);
    // An unreadable list counts as no list: the table stays empty and names are drawn by ligature.
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    // An entry such as "add": e145 yields the name add and the hexadecimal digits e145, stored as
    // 0xE145. If a name occurs twice, the later entry replaces the earlier one.
    static const QRegularExpression entry(QStringLiteral("\"([a-z0-9_]+)\"\\s*:\\s*([0-9a-fA-F]{4,6})"));
    const QString text = QString::fromUtf8(list.readAll());
    for (auto it = entry.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        bool ok = false;
        const uint value = match.captured(2).toUInt(&ok, 16);
        if (ok) s.codepoints.insert(match.captured(1), char32_t(value));
    }
}

// The text to draw for a name, or none when only the stand-in can show it.
std::optional<QString> glyphText(const QString& name) {
    const FontState& s = state();
    if (s.family.isEmpty() || name.isEmpty()) return std::nullopt;
    if (!s.codepoints.isEmpty()) {
        const auto it = s.codepoints.constFind(name);
        if (it == s.codepoints.constEnd()) return std::nullopt;
        const char32_t point = *it;
        // Goes through UCS-4 because the list may hold five or six digits; a point above 0xFFFF
        // becomes a surrogate pair in the QString.
        return QString::fromUcs4(&point, 1);
    }
    return name;  // the font's ligature turns the name into its glyph
}

void paintGlyph(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color, bool mirrored) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (mirrored) {
        // Together the two steps map x to twice the centre minus x, so the glyph flips in place:
        // with the centre at 12, a point at 4 lands at 20.
        painter.translate(rect.center().x() * 2, 0);
        painter.scale(-1, 1);
    }
    const qreal side = qMin(rect.width(), rect.height());
    // The largest centred square that fits: a 40 by 24 rectangle at the origin gives a 24 pixel
    // square starting at x = 8.
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    if (const auto text = glyphText(name)) {
        QFont font(state().family);
        font.setPixelSize(qMax(1, qRound(side)));
        // Keeps Qt from borrowing a glyph the icon font lacks from some other font.
        font.setStyleStrategy(QFont::NoFontMerging);
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(box, Qt::AlignCenter, *text);
    } else {
        // For a side of 24 the box is inset by 2.88, its line is 2 wide, its corners have radius 3
        // and the question mark is 14 pixels high.
        const qreal inset = side * 0.12;
        const QRectF frame = box.adjusted(inset, inset, -inset, -inset);
        QPen pen(color);
        pen.setWidthF(qMax(1.0, side / 12));
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame, side / 8, side / 8);
        QFont font = QGuiApplication::font();
        font.setPixelSize(qMax(1, qRound(side * 0.6)));
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(frame, Qt::AlignCenter, QStringLiteral("?"));
    }
    painter.restore();
}

// A valid colour is kept, except that Disabled multiplies its alpha by 0.38. An invalid one is
// taken from the palette at paint time, where the modes other than Disabled share the Active
// group.
QColor colorFor(const QColor& requested, QIcon::Mode mode) {
    if (requested.isValid()) {
        if (mode != QIcon::Disabled) return requested;
        QColor faded = requested;
        faded.setAlphaF(requested.alphaF() * 0.38f);
        return faded;
    }
    const QPalette palette = QGuiApplication::palette();
    return palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText);
}

class GlyphIconEngine final : public QIconEngine {
public:
    GlyphIconEngine(QString name, QColor color, bool mirrored)
        : name_(std::move(name)), color_(std::move(color)), mirrored_(mirrored) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        paintGlyph(*painter, rect, name_, colorFor(color_, mode), mirrored_);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        // `size` is in logical pixels: 24 at scale 2 allocates 48 by 48 device pixels, while the
        // painter still works in 0 to 24 because of the device pixel ratio set below.
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        // A new QPixmap has undefined content, so it is cleared before the glyph is drawn over it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintGlyph(painter, QRectF(QPointF(0, 0), QSizeF(size)), name_, colorFor(color_, mode), mirrored_);
        return pixmap;
    }

    QIconEngine* clone() const override { return new GlyphIconEngine(name_, color_, mirrored_); }
    QString key() const override { return QStringLiteral("fenmor-glyph"); }

private:
    QString name_;
    QColor color_;
    bool mirrored_;
};

}  // namespace

void IconFont::ensureLoaded() {
    if (!state().loaded) loadInstalled();
}

void IconFont::loadInstalled() { load(QString::fromLatin1(kFontFile), QString::fromLatin1(kCodepointsFile)); }

void IconFont::loadFrom(const QString& fontFile, const QString& codepointsFile) { load(fontFile, codepointsFile); }

bool IconFont::isAvailable() {
    ensureLoaded();
    return !state().family.isEmpty();
}

QString IconFont::family() {
    ensureLoaded();
    return state().family;
}

std::optional<char32_t> IconFont::codepoint(const QString& name) {
    ensureLoaded();
    const auto it = state().codepoints.constFind(name);
    if (it == state().codepoints.constEnd()) return std::nullopt;
    return *it;
}

QPixmap IconFont::pixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
    ensureLoaded();
    GlyphIconEngine engine(name, color, false);
    return engine.scaledPixmap(QSize(size, size), QIcon::Normal, QIcon::Off, devicePixelRatio);
}

QIcon IconFont::icon(const QString& name, const QColor& color, bool mirrored) {
    ensureLoaded();
    // The QIcon takes ownership of the engine.
    return QIcon(new GlyphIconEngine(name, color, mirrored));
}

QIcon icon(const QString& name, const QColor& color) { return IconFont::icon(name, color); }

bool installUiFont() {
    const QStringList families = QFontDatabase::families();
    const QString latin = QStringLiteral("Noto Sans");
    const QString arabic = QStringLiteral("Noto Sans Arabic");
    if (!families.contains(latin) && !families.contains(arabic)) return false;
    QFont font = QGuiApplication::font();
    QStringList chosen;
    // The order sets the preference: Arabic serves the characters Latin lacks, and becomes the
    // main family when it is the only one installed.
    if (families.contains(latin)) chosen << latin;
    if (families.contains(arabic)) chosen << arabic;
    font.setFamilies(chosen);
    QGuiApplication::setFont(font);
    return true;
}

}  // namespace fenmor::ui
