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

// The canvas for a picture area of `area`: the area, but at least 420 x 220.
QSize preview_canvas_size(QSize area);

// Where a picture of `picture` size lands on a canvas of `canvas` size: a picture relatively
// wider than the canvas takes its width (height scaled and rounded), any other its height; centred
// with the leftover halved and rounded down.
QRect preview_fit_rect(QSize picture, QSize canvas);

// The picture drawn on a canvas of `canvas` size filled with #050709.
QImage render_preview(const QImage& picture, QSize canvas);

}  // namespace bkf::ui
