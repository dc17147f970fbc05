// Measures how well the window thread keeps its pace: the largest gap between the ticks of a
// 250 ms timer on it, counting the time since the last tick.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

namespace bkf::test {

class TickGaps {
public:
    TickGaps()
    {
        timer_.setInterval(250);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            largest_ = std::max(largest_, now - last_);
            last_ = now;
            ++ticks_;
        });
        clock_.start();
        timer_.start();
    }
    qint64 largest_ms() const { return std::max(largest_, clock_.elapsed() - last_); }
    int ticks() const { return ticks_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 largest_ = 0;
    int ticks_ = 0;
};

}  // namespace bkf::test
