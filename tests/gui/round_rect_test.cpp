/*
 * Checks the geometry and painting of rounded rectangles: the point list of rounded_rect_points,
 * the path smoothed_polygon makes of it, and the pixels draw_round_rect leaves on an image. The
 * point list is compared with one built here from an already clamped radius, so the cases put the
 * clamping itself to the test. The other two tests probe chosen spots inside and outside the
 * shape.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "widgets/round_rect.h"

namespace bkf::ui {
namespace {

QVector<QPointF> outline(double x1, double y1, double x2, double y2, double r)
{
    // Eight edge points stand twice and four corners once, 2 x 8 + 4 = 20, clockwise from the left
    // end of the top edge.
    return {{x1 + r, y1}, {x1 + r, y1}, {x2 - r, y1}, {x2 - r, y1}, {x2, y1},     {x2, y1 + r}, {x2, y1 + r},
            {x2, y2 - r}, {x2, y2 - r}, {x2, y2},     {x2 - r, y2}, {x2 - r, y2}, {x1 + r, y2}, {x1 + r, y2},
            {x1, y2},     {x1, y2 - r}, {x1, y2 - r}, {x1, y1 + r}, {x1, y1 + r}, {x1, y1}};
}

struct PointsCase {
    const char* name;
    double x1, y1, x2, y2, radius;
    // The radius expected in the points: 100 x 40 allows at most 20, so 30 becomes 20, and -5
    // becomes 0.
    double clamped;
};

TEST(RoundedRectPoints, ListsTwentyPointsWithTheRadiusClampedToHalfTheShorterSide)
{
    const PointsCase cases[] = {
        {"radius fits", 0, 0, 200, 100, 18, 18},
        {"clamped by the height", 0, 0, 100, 40, 30, 20},
        {"clamped by the width", 10, 0, 30, 100, 50, 10},
        {"fractional half height", 0, 0, 100, 25, 30, 12.5},
        {"negative radius is a plain rectangle", 0, 0, 100, 40, -5, 0},
        {"offset rectangle", 3, 3, 117, 43, 16, 16},
    };
    for (const PointsCase& c : cases) {
        const QVector<QPointF> points = rounded_rect_points(c.x1, c.y1, c.x2, c.y2, c.radius);
        EXPECT_EQ(points, outline(c.x1, c.y1, c.x2, c.y2, c.clamped)) << c.name;
    }
}

TEST(RoundedRectPoints, SmoothedOutlineBendsWithinHalfTheRadiusOfEachCorner)
{
    // (0,0)-(100,40), r = 20: the top edge is straight up to x = 90, the corner curve ends at y = 10.
    const QPainterPath path = smoothed_polygon(rounded_rect_points(0, 0, 100, 40, 30));
    EXPECT_TRUE(path.contains(QPointF(50, 0.5)));
    EXPECT_TRUE(path.contains(QPointF(89, 0.5)));
    EXPECT_TRUE(path.contains(QPointF(99.5, 20)));
    EXPECT_FALSE(path.contains(QPointF(99.5, 0.5)));  // the corner itself is cut off
    EXPECT_FALSE(path.contains(QPointF(0.5, 39.5)));
    EXPECT_EQ(path.boundingRect(), QRectF(0, 0, 100, 40));
}

TEST(DrawRoundRect, FillsTheShapeAndOutlinesItWithTheFillWhenNoOutlineIsGiven)
{
    QImage image(100, 40, QImage::Format_ARGB32);
    image.fill(Qt::black);
    {
        // The painter has its own block so that it has ended before the pixels are read.
        QPainter painter(&image);
        draw_round_rect(painter, 1, 1, 99, 39, 16, QColor(0x24, 0x32, 0x3d), std::nullopt, 2);
    }
    EXPECT_EQ(image.pixelColor(50, 20), QColor(0x24, 0x32, 0x3d));
    EXPECT_EQ(image.pixelColor(1, 20), QColor(0x24, 0x32, 0x3d));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
}

}  // namespace
}  // namespace bkf::ui
