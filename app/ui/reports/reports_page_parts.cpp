/*
 * Paints and sizes the pieces that the reports page is put together from. ReportCard and TapArea
 * draw the background behind child widgets, ReportBar and DayColumn draw a fraction as a filled
 * shape, and AspectGrid places its cells by hand instead of using a layout. The grid works from
 * width to height: the width picks the columns, those give the cell width, and that gives the
 * height the grid then fixes for itself. The free functions build the titles, columns and list
 * tiles with the page's margins.
 */
#include "ui/reports/reports_page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "ui/design.h"
#include "ui/kit/focus_marks.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/widgets/finance_style.h"
#include "ui/widgets/page_components.h"

namespace fenmor::reportparts {

QColor muted() { return ui::KitTheme::current().onSurfaceVariant; }

void ReportCard::paintEvent(QPaintEvent*) { paintCard(this, false, false); }

TapArea::TapArea(bool card, QWidget* parent) : QAbstractButton(parent), card_(card) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

// The size comes from the layout of the children, as the button has no text or icon to measure; 64
// by 32 stands in for an area without a layout.
QSize TapArea::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(64, 32); }

QSize TapArea::minimumSizeHint() const { return layout() ? layout()->minimumSize() : QSize(0, 0); }

void TapArea::paintEvent(QPaintEvent*) {
    if (card_) {
        paintCard(this, underMouse(), isDown());
    } else if (underMouse() || ui::FocusMarks::shown(this)) {
        QPainter painter(this);
        QColor hover = palette().color(QPalette::WindowText);
        hover.setAlphaF(0.06f);
        painter.fillRect(rect(), hover);
    }
}

// The fraction is clamped, so 1.3 fills the bar and a negative value leaves just the track.
// fraction() reports the target even while the bar still grows.
ReportBar::ReportBar(double fraction, int height, const QColor& color, QWidget* parent)
    : QWidget(parent), target_(std::clamp(fraction, 0.0, 1.0)), color_(color) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const int duration = ui::FenmorMotion::of(260);
    if (duration <= 0) {
        shown_ = target_;
    } else {
        auto* grow = new QVariantAnimation(this);
        grow->setStartValue(0.0);
        grow->setEndValue(target_);
        grow->setDuration(duration);
        grow->setEasingCurve(QEasingCurve::OutCubic);
        connect(grow, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            shown_ = value.toDouble();
            update();
        });
        grow->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void ReportBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = height() / 2.0;
    QColor track = color_;
    track.setAlphaF(0.16f);
    QPainterPath trackPath;
    trackPath.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(trackPath, track);
    const qreal filled = width() * shown_;
    // At 0 just the track is seen. Above 0 the bar is at least as wide as high so that its round
    // ends fit: 200 pixels at 0.02 make 4, drawn as 9 in a bar 9 high.
    if (filled <= 0) return;
    // The bar grows from the reading start.
    QRectF bar(0, 0, std::max(filled, qreal(height())), height());
    if (layoutDirection() == Qt::RightToLeft) bar.moveRight(width());
    QPainterPath path;
    path.addRoundedRect(bar, radius, radius);
    painter.fillPath(path, color_);
}

DayColumn::DayColumn(const ChartBar& bar, const QColor& color, QWidget* parent)
    : QAbstractButton(parent), fraction_(bar.fraction), color_(color) {
    setText(bar.label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(kColumnsHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DayColumn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The label's strip is taken off first and the bar fills the rest from below. With a font 16
    // high, 20 of the 130 go to the label; a fraction of 0.5 then gives a bar 55 high starting at
    // y 55. The fraction is not clamped here and has to lie between 0 and 1.
    const int labelHeight = fontMetrics().height() + 4;
    const qreal room = height() - labelHeight;
    const qreal filled = room * fraction_;
    const qreal barWidth = std::min<qreal>(width() * 0.6, 36);
    const QRectF bar((width() - barWidth) / 2, room - filled, barWidth, filled);
    QPainterPath path;
    path.addRoundedRect(bar, 6, 6);
    painter.fillPath(path, underMouse() ? color_.darker(110) : color_);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(0, room + 2, width(), labelHeight), Qt::AlignCenter, text());
}

AspectGrid::AspectGrid(int wideFrom, int wideColumns, double wideRatio, int narrowColumns, double narrowRatio,
                       int fixedHeight, QWidget* parent)
    : QWidget(parent),
      wideFrom_(wideFrom),
      wideColumns_(wideColumns),
      narrowColumns_(narrowColumns),
      wideRatio_(wideRatio),
      narrowRatio_(narrowRatio),
      fixedHeight_(fixedHeight) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Adding a cell sets no geometry: that happens in resizeEvent, so cells are added before the grid
// is laid out.
void AspectGrid::add(QWidget* cell) {
    cell->setParent(this);
    cells_ << cell;
}

// Rows are rounded up: 5 cells in 2 columns make (5 + 1) / 2 = 3 rows with 2 gaps. The column
// counts must be at least 1, as they are divided by.
int AspectGrid::heightForWidth(int width) const {
    const int columns = columnsFor(width);
    const int rows = (int(cells_.size()) + columns - 1) / columns;
    if (rows == 0) return 0;
    return rows * cellHeight(width) + (rows - 1) * kGap;
}

void AspectGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int columns = columnsFor(width());
    const int cellWidth = (width() - (columns - 1) * kGap) / columns;
    const int h = cellHeight(width());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < cells_.size(); ++i) {
        const int row = i / columns;
        const int col = i % columns;
        // At width 600 with 4 columns a cell is (600 - 24) / 4 = 144 wide and the third one starts
        // at 304; mirrored for right to left it starts at 600 - 304 - 144 = 152.
        int x = col * (cellWidth + kGap);
        if (rtl) x = width() - x - cellWidth;
        cells_.at(i)->setGeometry(x, row * (h + kGap), cellWidth, h);
    }
    // The page's column does not ask for a height for its width: the
    // grid holds the height its cells need at the width it was given.
    const int needed = heightForWidth(width());
    // Fixing the height causes another resizeEvent; the check ends that, since the same width
    // needs the same height.
    if (minimumHeight() != needed) setFixedHeight(needed);
}

int AspectGrid::cellHeight(int width) const {
    if (fixedHeight_ > 0) return fixedHeight_;
    const int columns = columnsFor(width);
    const int cellWidth = (width - (columns - 1) * kGap) / columns;
    const double ratio = width >= wideFrom_ ? wideRatio_ : narrowRatio_;
    if (ratio > 0) return int(cellWidth / ratio);
    int tallest = 0;
    for (const QWidget* cell : cells_) {
        tallest =
            std::max(tallest, cell->hasHeightForWidth() ? cell->heightForWidth(cellWidth) : cell->sizeHint().height());
    }
    return tallest;
}

QLabel* cardTitle(const QString& text, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("report-card-title"));
    title->setWordWrap(true);
    setPixelFont(title, 16, true);
    return title;
}

QVBoxLayout* cardColumn(QWidget* card) {
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);
    return column;
}

TapArea* listTile(const QString& key, const QString& icon, const QString& title, const QString& subtitle,
                  QWidget* parent, QHBoxLayout** rowOut) {
    auto* tile = new TapArea(true, parent);
    tile->setObjectName(key);
    tile->setAccessibleName(title);
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(16);
    auto* glyph = new QLabel(tile);
    glyph->setPixmap(ui::IconFont::pixmap(icon, 24, ui::KitTheme::current().primary, tile->devicePixelRatioF()));
    row->addWidget(glyph);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new ClampedLabel(title, 2, tile);
    titleLabel->setObjectName(key + QStringLiteral("-title"));
    setPixelFont(titleLabel, 15, true);
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        auto* subtitleLabel = new ClampedLabel(subtitle, 2, tile);
        subtitleLabel->setObjectName(key + QStringLiteral("-subtitle"));
        subtitleLabel->setColor(muted());
        texts->addWidget(subtitleLabel);
    }
    row->addLayout(texts, 1);
    // The texts took the stretch, so a widget the caller appends to this row stands at the tile's
    // end.
    if (rowOut) *rowOut = row;
    return tile;
}

}  // namespace fenmor::reportparts
