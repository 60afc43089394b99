#pragma once
// What a widget paints the same way frame after frame (an antialiased
// rounded card, lines of shaped text), drawn once into a picture and then
// only copied. Opening or closing a sheet repaints the whole page under its
// scrim, and shaping text and filling curves again for every card and label
// held the window for milliseconds after each save.

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <utility>

namespace fenmor::ui {

class PaintedOnce {
public:
    // The picture that `paint` draws on a transparent `size` at `ratio` for
    // `key` (everything else the drawing depends on: colours, text, font,
    // direction): drawn again only when one of them changes.
    template <class Paint>
    const QPixmap& picture(const QByteArray& key, const QSize& size, qreal ratio, Paint&& paint) {
        if (pixmap_.isNull() || key != key_ || size != size_ || ratio != ratio_) {
            key_ = key;
            size_ = size;
            ratio_ = ratio;
            pixmap_ = QPixmap((QSizeF(size) * ratio).toSize());
            if (!pixmap_.isNull()) {
                pixmap_.setDevicePixelRatio(ratio);
                pixmap_.fill(Qt::transparent);
                QPainter painter(&pixmap_);
                std::forward<Paint>(paint)(painter);
            }
        }
        return pixmap_;
    }

    // The key of a picture of `text` in `color` and `font`, laid out in `direction`.
    static QByteArray textKey(const QString& text, const QColor& color, const QFont& font,
                              Qt::LayoutDirection direction) {
        return text.toUtf8() + '\0' + QByteArray::number(color.rgba()) + ' ' + font.key().toUtf8() + ' ' +
               QByteArray::number(int(direction));
    }

private:
    QByteArray key_;
    QSize size_;
    qreal ratio_ = 0;
    QPixmap pixmap_;
};

}  // namespace fenmor::ui
