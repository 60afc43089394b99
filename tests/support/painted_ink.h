#pragma once
// Where a widget's own drawing puts ink: the horizontal extent of the pixels
// that differ from its background, as a picture of it shows them. For
// checking which edge a line of text stands at, whatever its alignment flags
// and its text's direction say.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <optional>
#include <utility>

namespace fenmor::testing {

// The first and last column (in the widget's own coordinates) holding a
// pixel unlike the picture's most common colour; none for a blank picture.
inline std::optional<std::pair<int, int>> paintedInk(QWidget* widget) {
    const QImage picture = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) ++counts[picture.pixel(x, y)];
    }
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    auto unlike = [background](QRgb pixel) {
        return std::abs(qRed(pixel) - qRed(background)) + std::abs(qGreen(pixel) - qGreen(background)) +
                   std::abs(qBlue(pixel) - qBlue(background)) >
               60;
    };
    int first = -1;
    int last = -1;
    for (int x = 0; x < picture.width(); ++x) {
        for (int y = 0; y < picture.height(); ++y) {
            if (unlike(picture.pixel(x, y))) {
                if (first < 0) first = x;
                last = x;
                break;
            }
        }
    }
    if (first < 0) return std::nullopt;
    const qreal ratio = picture.devicePixelRatio() > 0 ? picture.devicePixelRatio() : 1.0;
    return std::pair<int, int>{int(first / ratio), int(last / ratio)};
}

}  // namespace fenmor::testing
