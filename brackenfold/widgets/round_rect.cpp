/*
 * Builds an outline as a list of points, smooths it into a path and paints that; the smoothing
 * relies on the list's doubled points to keep the edges straight.
 */
#include "widgets/round_rect.h"

#include <QPainter>
#include <QPen>
#include <algorithm>

namespace bkf::ui {

QVector<QPointF> rounded_rect_points(double x1, double y1, double x2, double y2, double radius)
{
    // For a 100 by 30 rectangle a radius of 18 becomes 15; a rectangle whose x2 is below x1 gets 0
    // instead of a negative radius.
    const double r = std::max(0.0, std::min({radius, (x2 - x1) / 2.0, (y2 - y1) / 2.0}));
    return {
        {x1 + r, y1}, {x1 + r, y1}, {x2 - r, y1}, {x2 - r, y1}, {x2, y1},     {x2, y1 + r}, {x2, y1 + r},
        {x2, y2 - r}, {x2, y2 - r}, {x2, y2},     {x2 - r, y2}, {x2 - r, y2}, {x1 + r, y2}, {x1 + r, y2},
        {x1, y2},     {x1, y2 - r}, {x1, y2 - r}, {x1, y1 + r}, {x1, y1 + r}, {x1, y1},
    };
}

QPainterPath smoothed_polygon(const QVector<QPointF>& points)
{
    QPainterPath path;
    const qsizetype n = points.size();
    if (n < 3) {
        return path;
    }
    const auto mid = [](const QPointF& a, const QPointF& b) { return (a + b) / 2.0; };
    // Starts halfway between the last point and the first, where the loop's last curve ends, so
    // the outline closes without an extra edge.
    path.moveTo(mid(points[n - 1], points[0]));
    for (qsizetype i = 0; i < n; ++i) {
        path.quadTo(points[i], mid(points[i], points[(i + 1) % n]));
    }
    path.closeSubpath();
    return path;
}

void draw_round_rect(QPainter& painter, double x1, double y1, double x2, double y2, double radius,
                     const QColor& fill, const std::optional<QColor>& outline, double width)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(fill);
    painter.setPen(QPen(outline.value_or(fill), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(smoothed_polygon(rounded_rect_points(x1, y1, x2, y2, radius)));
    painter.restore();
}

}  // namespace bkf::ui
