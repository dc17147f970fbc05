/*
 * Scales pictures in two stages: a one-time reduction to the largest size worth keeping, then a
 * letterboxed drawing for a given canvas. The drawing takes its target from the fitting
 * arithmetic, and an empty target leaves the plain canvas.
 */
#include "app/preview_render.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace bkf::ui {

QSize preview_canvas_size(QSize area)
{
    return {std::max(area.width(), PREVIEW_MIN_WIDTH), std::max(area.height(), PREVIEW_MIN_HEIGHT)};
}

QImage fit_preview_picture(const QImage& picture)
{
    if (picture.width() <= PREVIEW_LARGEST_WIDTH && picture.height() <= PREVIEW_LARGEST_HEIGHT) {
        return picture;
    }
    return picture.scaled(PREVIEW_LARGEST_WIDTH, PREVIEW_LARGEST_HEIGHT, Qt::KeepAspectRatio,
                          Qt::SmoothTransformation);
}

QRect preview_fit_rect(QSize picture, QSize canvas)
{
    if (picture.isEmpty() || canvas.isEmpty()) {
        return {};
    }
    const qint64 pw = picture.width();
    const qint64 ph = picture.height();
    const qint64 cw = canvas.width();
    const qint64 ch = canvas.height();
    int w = 0;
    int h = 0;
    // Compares the proportions by cross-multiplying in 64 bits, without rounding. A 1920 x 1080
    // picture on 420 x 220 gives 422400 against 453600, so it takes the height 220, the width 391
    // and x = 14.
    if (pw * ch > cw * ph) {  // relatively wider than the canvas
        w = canvas.width();
        h = static_cast<int>(
            std::lround(static_cast<double>(ph) * static_cast<double>(cw) / static_cast<double>(pw)));
    } else {
        h = canvas.height();
        w = static_cast<int>(
            std::lround(static_cast<double>(pw) * static_cast<double>(ch) / static_cast<double>(ph)));
    }
    // A very flat or thin picture can round to 0: 10000 x 1 at width 420 would have no height.
    w = std::max(1, w);
    h = std::max(1, h);
    return {(canvas.width() - w) / 2, (canvas.height() - h) / 2, w, h};
}

QImage render_preview(const QImage& picture, QSize canvas)
{
    QImage out(canvas, QImage::Format_RGB32);
    out.fill(QColor(0x05, 0x07, 0x09));
    const QRect target = preview_fit_rect(picture.size(), canvas);
    if (!target.isEmpty()) {
        QPainter painter(&out);
        painter.drawImage(target.topLeft(),
                          picture.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    return out;
}

}  // namespace bkf::ui
