/*
 * Asks the child to end, waits up to grace, and kills it when the request failed, threw or ran out
 * of time.
 */
#include "platform/process.h"

namespace bkf {

void stop_process(ChildProcess& process, std::chrono::milliseconds grace)
{
    if (!process.running()) {
        return;
    }
    bool ended = false;
    try {
        ended = process.terminate() && process.wait_for(grace).has_value();
    } catch (...) {
        ended = false;
    }
    if (!ended) {
        try {
            process.kill();
            process.wait_for(std::chrono::seconds(2));
        } catch (...) {
        }
    }
}

}  // namespace bkf
