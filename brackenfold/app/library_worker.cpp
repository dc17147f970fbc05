#include "app/library_worker.h"

#include <stdexcept>

namespace bkf::ui {

LibraryWorker::LibraryWorker(QObject* parent) : QObject(parent) {}

LibraryWorker::~LibraryWorker()
{
    if (thread_.joinable()) {
        thread_.join();
    }
}

void LibraryWorker::run(std::function<void()> job, std::function<void()> done)
{
    if (busy_) {
        throw std::logic_error("the library worker is busy");
    }
    if (thread_.joinable()) {
        thread_.join();  // ended already: its answer has been handled
    }
    busy_ = true;
    thread_ = std::thread([this, job = std::move(job), done = std::move(done)]() mutable {
        job();
        // Posted to this object: Qt drops the call when the object is gone before it is handled.
        QMetaObject::invokeMethod(
            this,
            [this, done = std::move(done)] {
                if (thread_.joinable()) {
                    thread_.join();
                }
                busy_ = false;
                done();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace bkf::ui
