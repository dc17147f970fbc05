/*
 * Drives RoundedButton with synthetic pointer events and judges it by the pixels it paints, its
 * hover flag and the runs of its command. The colours expected are written out here, and the
 * styles passed in change the canvas colour alone, so the tests also pin the button's default
 * look. Enter and leave events are sent straight to the widget, which makes the hover tests
 * independent of where the real pointer is.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QTest>

#include "gui_pixels.h"
#include "widgets/rounded_button.h"

namespace bkf::ui {
namespace {

using test::rendered;

// Fill, text and outline colours a button has by default; CANVAS is also what a button without
// parent or style reports.
const QColor BG{0x17, 0xd9, 0xf0};
const QColor HOVER_BG{0x4e, 0xf3, 0xff};
const QColor FG{0x0d, 0x14, 0x1b};
const QColor OUTLINE{0x0c, 0x8f, 0xa0};
const QColor HOVER_OUTLINE{0x9d, 0xfb, 0xff};
const QColor CANVAS{0x0b, 0x0e, 0x13};

void enter(QWidget& widget)
{
    // sendEvent delivers at once, so the hover state can be checked right after the call.
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&widget, &event);
}

void leave(QWidget& widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&widget, &event);
}

RoundedButtonStyle on_canvas(const QColor& colour)
{
    RoundedButtonStyle style;
    style.canvas_bg = colour;
    return style;
}

bool holds_colour(const QImage& image, const QRect& area, const QColor& colour)
{
    // QRect's bottom() and right() are the last row and column inside it, hence <=. The comparison
    // by rgb() leaves alpha out.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y).rgb() == colour.rgb()) {
                return true;
            }
        }
    }
    return false;
}

TEST(RoundedButton, SwitchesFillAndOutlineWithThePointerButNeverTheCaptionColour)
{
    RoundedButton button(nullptr, QStringLiteral("MMMM"), {}, on_canvas(CANVAS));
    button.resize(160, 46);
    struct Look {
        const char* name;
        void (*move)(QWidget&);
        bool hover;
        QColor fill;
        QColor outline;
    };
    // The rows share one button and run in order: "pointer out" means something only after
    // "pointer in" has set the hover state.
    const Look looks[] = {
        {"normal", [](QWidget&) {}, false, BG, OUTLINE},
        {"pointer in", enter, true, HOVER_BG, HOVER_OUTLINE},
        {"pointer out", leave, false, BG, OUTLINE},
    };
    for (const Look& look : looks) {
        look.move(button);
        const QImage image = rendered(button);
        EXPECT_EQ(button.is_hover(), look.hover) << look.name;
        EXPECT_EQ(image.pixelColor(20, 23), look.fill) << look.name;
        EXPECT_EQ(image.pixelColor(1, 23), look.outline) << look.name;
        EXPECT_EQ(image.pixelColor(0, 0), CANVAS) << look.name;  // corners blend into what lies behind
        // The area lies round the middle of the 160 x 46 button, where the caption is; one pixel
        // of the pure text colour is enough, since smoothed glyph edges are blends.
        EXPECT_TRUE(holds_colour(image, QRect(50, 10, 60, 26), FG)) << look.name;
    }
}

TEST(RoundedButton, DrawsAsFortyByTwentyFourWhenNotYetLaidOut)
{
    RoundedButton button(nullptr, QString(), {}, on_canvas(CANVAS));
    button.resize(1, 1);
    QImage image(40, 24, QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    // DrawChildren without DrawWindowBackground leaves out the widget's own background, so what
    // replaces the magenta comes from the button's painting.
    button.render(&image, QPoint(), QRegion(0, 0, 40, 24), QWidget::DrawChildren);
    // With the 40 x 24 extent the shape's middle is filled; with 1 x 1 nothing would be.
    EXPECT_EQ(image.pixelColor(20, 12), BG);
    EXPECT_EQ(image.pixelColor(1, 12), OUTLINE);
}

TEST(RoundedButton, RunsItsCommandOnThePressOfTheLeftButtonOnly)
{
    int runs = 0;
    RoundedButton button(nullptr, QStringLiteral("Go"), [&runs] { ++runs; });
    button.resize(100, 46);
    QTest::mousePress(&button, Qt::RightButton, {}, QPoint(50, 23));
    EXPECT_EQ(runs, 0);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(50, 23));
    EXPECT_EQ(runs, 1);  // on the press, before any release
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(50, 23));
    EXPECT_EQ(runs, 1);
}

TEST(RoundedButton, TakesItsCanvasColourFromTheParentUnlessGiven)
{
    QWidget parent;
    QPalette palette = parent.palette();
    palette.setColor(parent.backgroundRole(), QColor(0x5a, 0x61, 0x6c));
    parent.setPalette(palette);
    // The buttons are declared after their parent and so destroyed before it; the parent never
    // tries to delete these stack objects.
    RoundedButton inherited(&parent, QStringLiteral("a"), {});
    RoundedButton given(&parent, QStringLiteral("a"), {}, on_canvas(CANVAS));
    RoundedButton orphan(nullptr, QStringLiteral("a"), {});
    EXPECT_EQ(inherited.canvas_bg(), QColor(0x5a, 0x61, 0x6c));
    EXPECT_EQ(given.canvas_bg(), CANVAS);
    EXPECT_EQ(orphan.canvas_bg(), CANVAS);
    EXPECT_EQ(inherited.sizeHint().height(), 46);
}

}  // namespace
}  // namespace bkf::ui
