#include <gtest/gtest.h>

#include <QCoreApplication>

#include "gui_pixels.h"
#include "widgets/progress_line.h"

namespace bkf::ui {
namespace {

using test::centre_of_colour;
using test::extent_of_colour;
using test::rendered;

const QColor FILL{0x19, 0xd8, 0xef};
const QColor TRACK{0x12, 0x37, 0x42};
const QColor KNOB_RING{0x0a, 0x2c, 0x34};

// 400 wide, so the track runs from 14 to 386 (372 long); tall enough to read the knob's ring.
class ProgressLineTest : public testing::Test {
protected:
    ProgressLineTest() { line.resize(400, 40); }
    static constexpr int CY = 20;
    ProgressLine line;
};

TEST_F(ProgressLineTest, PlacesTheKnobAtThePercentageClampedToTheTrack)
{
    struct Case {
        double percent;
        double stored;
        double knob_x;
    };
    const Case cases[] = {{0, 0, 14}, {42.5, 42.5, 14 + 372 * 0.425}, {150, 100, 386}, {-3, 0, 14}};
    for (const Case& c : cases) {
        line.set_progress(c.percent);
        const QImage image = rendered(line);
        EXPECT_EQ(line.mode(), ProgressLine::Mode::determinate);
        EXPECT_DOUBLE_EQ(line.percent(), c.stored) << c.percent;
        // The ring of the outer disc, 11 pixels above the centre line, is centred on the knob.
        const auto ring = centre_of_colour(image, CY - 11, KNOB_RING);
        ASSERT_TRUE(ring) << c.percent;
        EXPECT_NEAR(*ring, c.knob_x, 1.0) << c.percent;
        // Filled up to the knob, bare track beyond it.
        if (c.knob_x > 40) {
            EXPECT_EQ(image.pixelColor(30, CY), FILL) << c.percent;
        } else {
            EXPECT_EQ(image.pixelColor(40, CY), TRACK) << c.percent;
        }
        if (c.knob_x < 360) {
            EXPECT_EQ(image.pixelColor(static_cast<int>(c.knob_x) + 30, CY), TRACK) << c.percent;
        }
    }
}

TEST_F(ProgressLineTest, IdleAndResetShowTheBareTrack)
{
    EXPECT_EQ(line.mode(), ProgressLine::Mode::idle);
    line.set_progress(60);
    line.reset();
    const QImage image = rendered(line);
    EXPECT_EQ(line.mode(), ProgressLine::Mode::idle);
    EXPECT_EQ(line.percent(), 0.0);
    EXPECT_FALSE(extent_of_colour(image, CY, FILL));
    EXPECT_EQ(image.pixelColor(200, CY), TRACK);
    EXPECT_FALSE(centre_of_colour(image, CY - 11, KNOB_RING));
}

TEST_F(ProgressLineTest, MovesASegmentTwelvePixelsPerFrameAndWrapsAtTheWidgetWidth)
{
    line.start_indeterminate();  // draws the first frame at once
    EXPECT_EQ(line.mode(), ProgressLine::Mode::indeterminate);
    EXPECT_TRUE(line.frame_pending());
    EXPECT_EQ(line.offset(), 12.0);
    // The segment is max(372 * 0.16, 42) = 59.52 long: its line starts at 14 + 12 (less the
    // 3-pixel round end) and its knob sits at the right end.
    QImage image = rendered(line);
    const auto segment = extent_of_colour(image, CY, FILL);
    ASSERT_TRUE(segment);
    const auto knob = centre_of_colour(image, CY - 10, KNOB_RING);
    ASSERT_TRUE(knob);
    EXPECT_NEAR(segment->first, 26 - 3, 1.0);
    EXPECT_NEAR(*knob - 26, 59.52, 1.0);

    line._animate();
    EXPECT_EQ(line.offset(), 24.0);
    image = rendered(line);
    EXPECT_NEAR(*centre_of_colour(image, CY - 10, KNOB_RING), 38 + 59.52, 1.0);

    // 33 frames reach 396, the 34th wraps at the widget's 400 pixels to 8.
    for (int frame = 3; frame <= 33; ++frame) {
        line._animate();
    }
    EXPECT_EQ(line.offset(), 396.0);
    // Past the track's 372 pixels the segment starts over from the left (396 mod 372 = 24) ...
    image = rendered(line);
    EXPECT_NEAR(extent_of_colour(image, CY, FILL)->first, 14 + 24 - 3, 1.0);
    line._animate();
    EXPECT_EQ(line.offset(), 8.0);
    EXPECT_TRUE(line.frame_pending());
}

TEST_F(ProgressLineTest, CutsTheSegmentShortAtTheTrackEnd)
{
    line.start_indeterminate();
    for (int frame = 1; frame < 30; ++frame) {  // offset 360: left at 374, right cut to 386
        line._animate();
    }
    ASSERT_EQ(line.offset(), 360.0);
    const QImage image = rendered(line);
    EXPECT_NEAR(*centre_of_colour(image, CY - 10, KNOB_RING), 386, 1.0);
    EXPECT_NEAR(extent_of_colour(image, CY, FILL)->first, 374 - 3, 1.0);
}

TEST_F(ProgressLineTest, AStoppedSegmentStaysFrozenAndContinuesFromThere)
{
    line.start_indeterminate();
    line._animate();
    line.stop();
    EXPECT_FALSE(line.frame_pending());
    EXPECT_EQ(line.mode(), ProgressLine::Mode::indeterminate);
    const QImage frozen = rendered(line);
    QCoreApplication::processEvents();
    EXPECT_EQ(line.offset(), 24.0);
    EXPECT_EQ(rendered(line), frozen);

    line.start_indeterminate();  // continues from the frozen offset
    EXPECT_EQ(line.offset(), 36.0);
    line.start_indeterminate();  // already moving: no extra frame, no second timer
    EXPECT_EQ(line.offset(), 36.0);
    EXPECT_TRUE(line.frame_pending());

    line.set_progress(10);  // another mode stops the animation
    EXPECT_FALSE(line.frame_pending());
    line._animate();
    EXPECT_EQ(line.offset(), 36.0);
}

}  // namespace
}  // namespace bkf::ui
