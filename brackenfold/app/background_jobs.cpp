#include "app/background_jobs.h"

namespace bkf::ui {

BackgroundJobs::~BackgroundJobs()
{
    for (Job& job : jobs_) {
        if (job.thread.joinable()) {
            job.thread.join();
        }
    }
}

void BackgroundJobs::join_finished()
{
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        if (*it->finished) {
            it->thread.join();
            it = jobs_.erase(it);
        } else {
            ++it;
        }
    }
}

void BackgroundJobs::run(std::function<void()> job, std::function<void()> done)
{
    join_finished();
    ++running_;
    auto finished = std::make_shared<bool>(false);
    std::thread thread([this, finished, job = std::move(job), done = std::move(done)]() mutable {
        job();
        // Posted to this object: Qt drops the call when the object is gone before it is handled.
        QMetaObject::invokeMethod(
            this,
            [this, finished, done = std::move(done)] {
                *finished = true;  // set on the window thread: the thread is about to end
                --running_;
                done();
            },
            Qt::QueuedConnection);
    });
    jobs_.push_back({std::move(thread), std::move(finished)});
}

}  // namespace bkf::ui
