// How the preview picture fills the picture area: letterboxed on a dark canvas, scaled up or down
// to the largest size that keeps its proportions.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

namespace bkf::ui {

// The smallest canvas the preview is drawn on, whatever the size of its area.
inline constexpr int PREVIEW_MIN_WIDTH = 420;
inline constexpr int PREVIEW_MIN_HEIGHT = 220;

// The largest picture the preview panel can show: the panel is never wider than 420 pixels, and a
// tall picture never takes more than 1200 pixels of height.
inline constexpr int PREVIEW_LARGEST_WIDTH = 420;
inline constexpr int PREVIEW_LARGEST_HEIGHT = 1200;

// The picture scaled down (smoothly, keeping its proportions) to fit 420 x 1200; a smaller one as
// it is. Done once, where the picture is fetched, so the window keeps and redraws only what it shows.
QImage fit_preview_picture(const QImage& picture);

// The canvas for a picture area of `area`: the area, but at least 420 x 220.
QSize preview_canvas_size(QSize area);

// Where a picture of `picture` size lands on a canvas of `canvas` size: a picture relatively
// wider than the canvas takes its width (height scaled and rounded), any other its height; centred
// with the leftover halved and rounded down.
QRect preview_fit_rect(QSize picture, QSize canvas);

// The picture drawn on a canvas of `canvas` size filled with #050709.
QImage render_preview(const QImage& picture, QSize canvas);

}  // namespace bkf::ui
