/*
 * Builds a column with a wrapping row of round colour buttons and a wrapping row of icon buttons,
 * and shows which of each is chosen. The choice is held as two strings, and refresh() derives the
 * look of the buttons from them. A click leaves those strings alone: it restores the old look and
 * runs the owner's callback. The shown choice moves only through setSelectedColor or
 * setSelectedIcon, which store the string and refresh again.
 */
#include "ui/widgets/style_picker.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "ui/kit/focus_marks.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/widgets/finance_style.h"

namespace fenmor {

namespace {

// Lays its items out in rows from the reading start, starting a new row when
// the next item would pass the end.
class WrapLayout final : public QLayout {
public:
    explicit WrapLayout(int spacing) {
        setSpacing(spacing);
        setContentsMargins(0, 0, 0, 0);
    }
    // A QLayout subclass has to free its own items. Deleting an item does not delete the widget it
    // wraps, which belongs to its parent widget.
    ~WrapLayout() override {
        while (QLayoutItem* item = takeAt(0)) delete item;
    }

    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override {
        return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // Runs the same row breaking as setGeometry without moving anything, so the height asked for
    // matches the rows laid out at that width.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override {
        QSize size;
        for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
        return size;
    }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

private:
    // Walks the items with x counted from the reading start and returns the height used, 0 when
    // there are none. With a width of 200, items of 40 by 40 and a spacing of 8, the items start
    // at 0, 48, 96 and 144; a fifth at 192 would end at 232, so it opens a second row at 48, and
    // the total height is 88.
    int arrange(const QRect& rect, bool apply) const {
        const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
        int x = 0;
        int y = rect.y();
        int rowHeight = 0;
        for (QLayoutItem* item : items_) {
            const QSize size = item->sizeHint();
            // The first item of a row is never moved on, so one wider than the whole rectangle
            // still gets a row of its own and no empty row appears.
            if (x > 0 && x + size.width() > rect.width()) {
                x = 0;
                y += rowHeight + spacing();
                rowHeight = 0;
            }
            if (apply) {
                // QRect::right() is one less than the true edge, hence the + 1. In a rectangle at
                // 0 and 200 wide, a first item 40 wide gets left = 199 + 1 - 0 - 40 = 160.
                const int left = rtl ? rect.right() + 1 - x - size.width() : rect.x() + x;
                item->setGeometry(QRect(QPoint(left, y), size));
            }
            x += size.width() + spacing();
            rowHeight = qMax(rowHeight, size.height());
        }
        return y + rowHeight - rect.y();
    }

    QList<QLayoutItem*> items_;
};

// A round swatch; the selected one carries a white check mark.
class ColorSwatch final : public QAbstractButton {
public:
    ColorSwatch(const QColor& color, QWidget* parent) : QAbstractButton(parent), color_(color) {
        setCheckable(true);
        setFixedSize(40, 40);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(ui::FocusMarks::shown(this) ? QPen(ui::KitTheme::current().onSurface, 2) : Qt::NoPen);
        painter.setBrush(color_);
        // The inset of 3 leaves a circle of 34 and room for the outer half of the 2 wide focus
        // ring, which would be cut off at the widget's edge.
        painter.drawEllipse(QRectF(rect()).adjusted(3, 3, -3, -3));
        if (isChecked()) {
            painter.drawPixmap(QPoint(8, 8),
                               ui::IconFont::pixmap(QStringLiteral("check"), 24, Qt::white, devicePixelRatioF()));
        }
    }

private:
    QColor color_;
};

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setWeight(QFont::Medium);
    label->setFont(font);
    return label;
}

}  // namespace

StylePicker::StylePicker(const StylePickerOptions& options, QWidget* parent)
    : QWidget(parent), selectedColor_(options.selectedColor), selectedIcon_(options.selectedIcon) {
    setObjectName(QStringLiteral("style-picker"));
    const AppLocalizations& texts = AppLocalizations::active();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* colorLabel = heading(texts.styleColor(), this);
    colorLabel->setObjectName(QStringLiteral("style-color-label"));
    column->addWidget(colorLabel);
    auto* colors = new QWidget(this);
    auto* colorRow = new WrapLayout(8);
    colors->setLayout(colorRow);
    const QStringList& palette = stylePalette();
    for (int i = 0; i < palette.size(); ++i) {
        const QString text = palette.at(i);
        auto* swatch = new ColorSwatch(financeColor(text), colors);
        swatch->setObjectName(QStringLiteral("style-color-%1").arg(i));
        swatch->setToolTip(texts.styleColor());
        swatch->setAccessibleName(texts.styleColor());
        swatch->setProperty("paletteColor", text);
        // The callback and the text are copied into the lambda, since options is a reference that
        // need not outlive the constructor. A checkable button has already toggled itself when
        // clicked arrives, so refresh() is needed to undo that.
        connect(swatch, &QAbstractButton::clicked, this, [this, text, callback = options.onColor] {
            refresh();  // the editor decides; until it does, the shown choice stays
            if (callback) callback(text);
        });
        colorRow->addWidget(swatch);
        colorButtons_.append(swatch);
    }
    column->addWidget(colors);

    auto* iconLabel = heading(texts.styleIcon(), this);
    iconLabel->setObjectName(QStringLiteral("style-icon-label"));
    column->addWidget(iconLabel);
    auto* icons = new QWidget(this);
    auto* iconRow = new WrapLayout(8);
    icons->setLayout(iconRow);
    for (const QString& key : financeIconKeys()) {
        auto* button = new QToolButton(icons);
        button->setObjectName(QStringLiteral("style-icon-") + key);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setIcon(financeIcon(key));
        button->setIconSize(QSize(24, 24));
        button->setFixedSize(44, 44);
        button->setToolTip(texts.styleIcon());
        button->setAccessibleName(texts.styleIcon());
        connect(button, &QToolButton::clicked, this, [this, key, callback = options.onIcon] {
            refresh();
            if (callback) callback(key);
        });
        iconRow->addWidget(button);
        iconButtons_.append(button);
    }
    column->addWidget(icons);
    refresh();
}

void StylePicker::setSelectedColor(const QString& color) {
    selectedColor_ = color;
    refresh();
}

void StylePicker::setSelectedIcon(const QString& iconKey) {
    selectedIcon_ = iconKey;
    refresh();
}

// setChecked emits toggled but not clicked, so calling this from the setters or a click handler
// does not run the callbacks. A selection that matches no button leaves that group wholly
// unchecked.
void StylePicker::refresh() {
    for (QAbstractButton* swatch : colorButtons_) {
        swatch->setChecked(swatch->property("paletteColor").toString() == selectedColor_);
    }
    const ui::KitTheme& theme = ui::KitTheme::current();
    const QColor fill = theme.primaryContainer.isValid() ? theme.primaryContainer : theme.primary;
    const QStringList& keys = financeIconKeys();
    for (int i = 0; i < iconButtons_.size(); ++i) {
        QToolButton* button = iconButtons_.at(i);
        // Works by position: iconButtons_ was filled from financeIconKeys() in the same order, so
        // the two must stay in step.
        const bool selected = keys.at(i) == selectedIcon_;
        button->setChecked(selected);
        // A filled background marks the chosen icon.
        button->setStyleSheet(
            selected ? QStringLiteral("QToolButton { background: %1; border-radius: 12px; }").arg(fill.name())
                     : QString());
    }
}

}  // namespace fenmor
