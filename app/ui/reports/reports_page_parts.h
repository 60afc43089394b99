#pragma once
// The building blocks of the reports page: its cards, the tappable areas and
// tiles, the bars and day columns of the charts, and the grid that lays the
// figures and loan cards out by the page's width.

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QList>
#include <QString>
#include <QWidget>

#include "ui/reports/reports_screen_model.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace fenmor::reportparts {

// The gap between the page's parts and between the cells of a grid.
inline constexpr int kGap = 8;
inline constexpr int kColumnsHeight = 130;
inline constexpr int kPeriodLabelWidth = 64;

// The quiet colour of subtitles and chevrons.
QColor muted();

// A rounded card of the theme holding a column of children.
class ReportCard : public QFrame {
public:
    explicit ReportCard(QWidget* parent) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent*) override;
};

// A tappable area whose children are labels and bars; painted as a card
// when `card`, else only tinted under the mouse.
class TapArea : public QAbstractButton {
public:
    TapArea(bool card, QWidget* parent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool card_;
};

// The bar of every chart row: rounded ends, grown from 0 to its fraction
// over 260 ms (at once when animations are off).
class ReportBar : public QWidget {
public:
    ReportBar(double fraction, int height, const QColor& color, QWidget* parent);
    double fraction() const { return target_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double target_;
    double shown_ = 0.0;
    QColor color_;
};

// A day column: the filled part stands at the bottom, the day below it.
class DayColumn : public QAbstractButton {
public:
    DayColumn(const ChartBar& bar, const QColor& color, QWidget* parent);
    double fraction() const { return fraction_; }
    QSize sizeHint() const override { return {32, kColumnsHeight}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double fraction_;
    QColor color_;
};

// A grid whose cells keep a width-to-height ratio (or a fixed height, or with
// a ratio of 0 the height the tallest cell needs at its width), with the
// column count chosen from its own width.
class AspectGrid : public QWidget {
public:
    AspectGrid(int wideFrom, int wideColumns, double wideRatio, int narrowColumns, double narrowRatio, int fixedHeight,
               QWidget* parent);
    void add(QWidget* cell);
    int columnsFor(int width) const { return width >= wideFrom_ ? wideColumns_ : narrowColumns_; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {600, heightForWidth(600)}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int cellHeight(int width) const;

    int wideFrom_, wideColumns_, narrowColumns_;
    double wideRatio_, narrowRatio_;
    int fixedHeight_;
    QList<QWidget*> cells_;
};

// A card's title line.
QLabel* cardTitle(const QString& text, QWidget* parent);
// The column of a card's children, inside its margins.
QVBoxLayout* cardColumn(QWidget* card);
// A list tile: leading icon, title over subtitle, optional trailing widget
// (added to the row handed back in `rowOut`).
TapArea* listTile(const QString& key, const QString& icon, const QString& title, const QString& subtitle,
                  QWidget* parent, QHBoxLayout** rowOut = nullptr);

}  // namespace fenmor::reportparts
