// A slim progress bar: a track, and either a filled line with a knob at the percentage or a moving
// segment that steps 12 pixels every 35 ms. State changes only through the operations below.
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace bkf::ui {

class ProgressLine : public QWidget {
    Q_OBJECT
public:
    enum class Mode { idle, determinate, indeterminate };

    static constexpr int FRAME_MS = 35;
    static constexpr double STEP_PX = 12;

    explicit ProgressLine(QWidget* parent = nullptr, const QColor& background = QColor(0x0b, 0x0e, 0x13));

    // Idle again: stopped, 0 percent, segment at the start.
    void reset();
    // The filled line and knob at `percent`, clamped to 0..100.
    void set_progress(double percent);
    // The moving segment; a second call while it moves neither restarts it nor adds a timer.
    void start_indeterminate();
    // Cancels the pending frame; the picture stays as it is (a moving segment freezes).
    void stop();

    // One animation frame: advances the segment, wrapping at the widget's width (at least 100),
    // redraws and schedules the next frame. Does nothing once the mode is no longer indeterminate.
    void _animate();

    Mode mode() const { return mode_; }
    double percent() const { return percent_; }
    double offset() const { return offset_; }
    bool frame_pending() const { return after_id_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Mode mode_ = Mode::idle;
    double percent_ = 0.0;
    double offset_ = 0.0;
    QColor background_;
    QTimer after_id_;
};

}  // namespace bkf::ui
