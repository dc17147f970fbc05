// The window's rounded rectangle: 20 control points whose smoothed outline has straight edges and a
// quadratic curve at each corner, drawn with a painter.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QVector>
#include <optional>

class QPainter;

namespace bkf::ui {

// The outline's 20 points, clockwise from the top edge; the radius is first clamped to
// 0..min(width, height) / 2. Every end point of a straight edge appears twice, each corner once.
QVector<QPointF> rounded_rect_points(double x1, double y1, double x2, double y2, double radius);

// The closed curve through the midpoints of consecutive points, each point a quadratic control
// point: where two points coincide it runs straight, at a corner it bends within r / 2 of it.
QPainterPath smoothed_polygon(const QVector<QPointF>& points);

// Fills the rounded rectangle with `fill` and outlines it with `outline` (the fill colour when none
// is given) `width` pixels wide.
void draw_round_rect(QPainter& painter, double x1, double y1, double x2, double y2, double radius,
                     const QColor& fill, const std::optional<QColor>& outline = std::nullopt,
                     double width = 1);

}  // namespace bkf::ui
