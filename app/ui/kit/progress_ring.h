#pragma once
// A small spinning progress circle: the busy mark of a dialog's action button
// and of loading views. It keeps turning while motion is reduced, since it
// says that work is running rather than decorating a change.

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace fenmor::ui {

class ProgressRing : public QWidget {
    Q_OBJECT
public:
    // `diameter` and `strokeWidth` in logical pixels; an invalid colour uses
    // the palette's text colour.
    explicit ProgressRing(int diameter = 18, qreal strokeWidth = 2.0, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int diameter_;
    qreal strokeWidth_;
    QColor color_;
    QVariantAnimation* spin_;
};

}  // namespace fenmor::ui
