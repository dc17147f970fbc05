// Runs the game library's slow calls (listing the games, moving a game's folder) away from the
// window thread, one at a time, each on a thread of its own. What a job found comes back on the
// window thread through a queued call. Destroying the worker waits for the job in progress (a move
// is never cut off half-way) and drops its answer.
#pragma once

#include <QObject>
#include <functional>
#include <thread>

namespace bkf::ui {

class LibraryWorker : public QObject {
    Q_OBJECT
public:
    explicit LibraryWorker(QObject* parent = nullptr);
    ~LibraryWorker() override;
    LibraryWorker(const LibraryWorker&) = delete;
    LibraryWorker& operator=(const LibraryWorker&) = delete;

    // Whether a job runs or its answer has not been handled yet.
    bool busy() const { return busy_; }

    // Runs `job` on a thread of its own, then `done` on this object's thread. The worker must not
    // be busy. `job` must catch what it throws and touch nothing of the window.
    void run(std::function<void()> job, std::function<void()> done);

private:
    std::thread thread_;
    bool busy_ = false;
};

}  // namespace bkf::ui
