/*
 * Draws a progress track with a fixed fill or a moving segment, chosen by the mode. The setters
 * change mode and values and request a repaint; paintEvent only reads them. Movement comes from a
 * single-shot timer that _animate() arms again after each frame, so stopping that timer or leaving
 * the indeterminate mode ends it.
 */
#include "widgets/progress_line.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace bkf::ui {

namespace {

const QColor TRACK_OUTER{0x07, 0x12, 0x18};
const QColor TRACK_INNER{0x12, 0x37, 0x42};
const QColor FILL{0x19, 0xd8, 0xef};
const QColor KNOB_RING{0x0a, 0x2c, 0x34};
const QColor KNOB_EDGE{0xb6, 0xfe, 0xff};

void draw_line(QPainter& painter, double x1, double x2, double y, const QColor& colour, double width)
{
    painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(x1, y), QPointF(x2, y));
}

void draw_knob(QPainter& painter, double x, double y, double outer, double inner)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(KNOB_RING);
    painter.drawEllipse(QPointF(x, y), outer, outer);
    painter.setPen(QPen(KNOB_EDGE, 1));
    painter.setBrush(FILL);
    painter.drawEllipse(QPointF(x, y), inner, inner);
}

// std::fmod keeps the sign of its first argument; adding the modulus brings a negative rest back
// into range.
double positive_fmod(double value, double modulus)
{
    const double rest = std::fmod(value, modulus);
    return rest < 0 ? rest + modulus : rest;
}

}  // namespace

ProgressLine::ProgressLine(QWidget* parent, const QColor& background)
    : QWidget(parent), background_(background)
{
    after_id_.setSingleShot(true);
    after_id_.setInterval(FRAME_MS);
    connect(&after_id_, &QTimer::timeout, this, &ProgressLine::_animate);
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(width(), 20);
}

void ProgressLine::reset()
{
    stop();
    mode_ = Mode::idle;
    percent_ = 0.0;
    offset_ = 0.0;
    update();
}

void ProgressLine::set_progress(double percent)
{
    stop();
    mode_ = Mode::determinate;
    percent_ = std::clamp(percent, 0.0, 100.0);
    update();
}

void ProgressLine::start_indeterminate()
{
    if (mode_ != Mode::indeterminate) {
        mode_ = Mode::indeterminate;
        offset_ = 0.0;
    }
    // After stop() the mode is still indeterminate, so a new start goes on from the frozen offset.
    if (!after_id_.isActive()) {
        _animate();
    }
}

void ProgressLine::stop()
{
    after_id_.stop();
}

void ProgressLine::_animate()
{
    after_id_.stop();
    if (mode_ != Mode::indeterminate) {
        return;
    }
    // At width 300 an offset of 288 steps to 300 and wraps to 0. The minimum of 100 also keeps the
    // modulus from being zero.
    offset_ = positive_fmod(offset_ + STEP_PX, std::max(width(), 100));
    update();
    after_id_.start();
}

void ProgressLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = std::max(width(), 120);
    const double h = std::max(height(), 18);
    const double cy = h / 2;
    const double start = 14;
    const double end = w - 14;
    draw_line(painter, start, end, cy, TRACK_OUTER, 10);
    draw_line(painter, start, end, cy, TRACK_INNER, 6);
    if (mode_ == Mode::determinate) {
        // At width 228 the track runs from 14 to 214, so 25 percent puts the knob at 64.
        const double knob = start + (end - start) * percent_ / 100.0;
        // With round caps a line of no length would still leave a dot.
        if (knob > start) {
            draw_line(painter, start, knob, cy, FILL, 6);
        }
        draw_knob(painter, knob, cy, 13, 9);
    } else if (mode_ == Mode::indeterminate) {
        const double span = std::max((end - start) * 0.16, 42.0);
        // The offset wraps at the widget's width but the track is 28 shorter, hence the second
        // wrap: at width 228 an offset of 216 gives 16, so the segment starts at 30.
        const double left = start + positive_fmod(offset_, std::max(end - start, 1.0));
        // Cut at the track's end: from 206 a segment of 42 would reach 248, but stops at 214.
        const double right = std::min(left + span, end);
        draw_line(painter, left, right, cy, FILL, 6);
        draw_knob(painter, right, cy, 12, 8);
    }
}

}  // namespace bkf::ui
