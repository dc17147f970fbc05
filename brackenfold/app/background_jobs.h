// Runs the window's slow engine calls that may overlap (cancelling a download) away from the window
// thread, each on a thread of its own; what a job found comes back on the window thread through a
// queued call. Destroying it waits for every job, so none outlives what it uses; the answers of
// jobs that end after that are dropped.
#pragma once

#include <QObject>
#include <functional>
#include <list>
#include <memory>
#include <thread>

namespace bkf::ui {

class BackgroundJobs : public QObject {
    Q_OBJECT
public:
    BackgroundJobs() = default;
    ~BackgroundJobs() override;
    BackgroundJobs(const BackgroundJobs&) = delete;
    BackgroundJobs& operator=(const BackgroundJobs&) = delete;

    // Runs `job` on a thread of its own, then `done` on this object's thread. `job` must catch
    // what it throws and touch nothing of the window; it may post calls to the window's objects
    // (QMetaObject::invokeMethod, queued), which Qt drops when the object is gone first. The
    // window destroys this object (which waits for every job) before its own members go.
    void run(std::function<void()> job, std::function<void()> done);
    // Jobs started whose answer has not been handled yet.
    int running() const { return running_; }

private:
    struct Job {
        std::thread thread;
        std::shared_ptr<bool> finished;
    };
    void join_finished();
    std::list<Job> jobs_;
    int running_ = 0;
};

}  // namespace bkf::ui
