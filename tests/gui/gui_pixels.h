// Reading back what a widget painted: its picture and where colours sit in it.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <optional>

namespace bkf::test {

// The widget's picture as painted now, one image pixel per widget pixel.
inline QImage rendered(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.setDevicePixelRatio(1);
    image.fill(Qt::magenta);
    widget.render(&image);
    return image;
}

inline QColor pixel(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

// The mean x of the pixels of exactly `colour` in row y, or nothing when there is none.
inline std::optional<double> centre_of_colour(const QImage& image, int y, const QColor& colour)
{
    double sum = 0;
    int count = 0;
    for (int x = 0; x < image.width(); ++x) {
        if (image.pixelColor(x, y).rgb() == colour.rgb()) {
            sum += x;
            ++count;
        }
    }
    if (count == 0) {
        return std::nullopt;
    }
    return sum / count;
}

// The first and last x of pixels of exactly `colour` in row y.
inline std::optional<std::pair<int, int>> extent_of_colour(const QImage& image, int y, const QColor& colour)
{
    std::optional<std::pair<int, int>> extent;
    for (int x = 0; x < image.width(); ++x) {
        if (image.pixelColor(x, y).rgb() == colour.rgb()) {
            if (!extent) {
                extent = std::pair{x, x};
            }
            extent->second = x;
        }
    }
    return extent;
}

}  // namespace bkf::test
