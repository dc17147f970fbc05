#include "engine/self_test.h"

#include <algorithm>
#include <charconv>
#include <ostream>
#include <thread>

#include "engine/download_manager.h"

namespace bkf {

std::string format_snapshot_json(const nlohmann::ordered_json& snapshot)
{
    return snapshot.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string format_percent(double percent)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, percent);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".en") == std::string::npos) {
        text += ".0";
    }
    return text;
}

namespace {

std::string text_of(const nlohmann::ordered_json& value)
{
    return value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace

std::string format_status_line(const nlohmann::ordered_json& snapshot)
{
    const double percent = snapshot.value("progressPercent", 0.0);
    std::string access;
    if (const auto found = snapshot.find("access"); found != snapshot.end() && found->is_object()) {
        access = text_of(found->value("status", nlohmann::ordered_json("")));
    }
    return "state=" + text_of(snapshot.value("state", nlohmann::ordered_json(""))) +
           " phase=" + text_of(snapshot.value("phase", nlohmann::ordered_json(""))) +
           " progress=" + format_percent(percent) + " access=" + access;
}

namespace {

bool has_ended(const nlohmann::ordered_json& snapshot)
{
    const std::string state = snapshot.value("state", std::string());
    return state != "queued" && state != "running";
}

void print_end(const nlohmann::ordered_json& snapshot, std::ostream& out)
{
    out << format_status_line(snapshot) << '\n' << std::flush;
    out << format_snapshot_json(snapshot) << '\n' << std::flush;
}

// Cancels the download for a stop request and prints its end; returns the program's exit status.
// A cancelled download is waited for up to the limit and ends with the stop's status. A download
// that refuses the cancel because its files are being put in place (or that has just ended) is
// waited for until it ends and told as it ended: a completed download is no interrupted one.
int stop_download(DownloadManager& manager, const std::string& job_id, std::ostream& out, int stop_status,
                  std::optional<nlohmann::ordered_json>& last)
{
    const bool cancelled = manager.cancel_download(job_id);
    const auto deadline = std::chrono::steady_clock::now() + SELF_TEST_CANCEL_LIMIT;
    std::optional<nlohmann::ordered_json> snapshot = manager.get_session(job_id);
    while (snapshot && !has_ended(*snapshot) && (!cancelled || std::chrono::steady_clock::now() < deadline)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        snapshot = manager.get_session(job_id);
    }
    if (!snapshot) {
        return stop_status;
    }
    last = snapshot;
    print_end(*snapshot, out);
    if (!cancelled && has_ended(*snapshot)) {
        return snapshot->value("state", std::string()) == "completed" ? 0 : 1;
    }
    return stop_status;
}

}  // namespace

int self_test(DownloadManager& manager, const std::string& workshop_url, std::ostream& out,
              std::chrono::milliseconds poll_interval, const StopWait& wait_for_stop)
{
    return self_test_item(manager, workshop_url, out, poll_interval, wait_for_stop).status;
}

SelfTestEnd self_test_item(DownloadManager& manager, const std::string& workshop_url, std::ostream& out,
                           std::chrono::milliseconds poll_interval, const StopWait& wait_for_stop)
{
    const nlohmann::ordered_json first = manager.start_download(workshop_url);
    out << format_snapshot_json(first) << '\n' << std::flush;
    return follow_download(manager, first.value("jobId", std::string()), out, poll_interval, wait_for_stop);
}

SelfTestEnd follow_download(DownloadManager& manager, const std::string& job_id, std::ostream& out,
                            std::chrono::milliseconds poll_interval, const StopWait& wait_for_stop)
{
    SelfTestEnd end;
    using Clock = std::chrono::steady_clock;
    const StopWait stop_arrived =
        wait_for_stop ? wait_for_stop : [](std::chrono::milliseconds) { return std::optional<int>(); };
    std::uint64_t seen = 0;
    auto next_status = Clock::now() + poll_interval;
    while (true) {
        // The session wakes this wait when it changes, so its end is printed at once; the status
        // line keeps its pace, and a stop request is looked at between two short waits.
        const auto until_status = std::chrono::ceil<std::chrono::milliseconds>(
            std::max(next_status - Clock::now(), Clock::duration{}));
        const auto update =
            manager.wait_for_session(job_id, seen, std::min(until_status, SELF_TEST_STOP_CHECK));
        if (const std::optional<int> stop_status = stop_arrived(std::chrono::milliseconds(0))) {
            end.stop_request = *stop_status;
            end.status = stop_download(manager, job_id, out, *stop_status, end.snapshot);
            return end;
        }
        if (!update) {
            end.status = 1;
            return end;
        }
        seen = update->changes;
        if (has_ended(update->snapshot)) {
            print_end(update->snapshot, out);
            end.snapshot = update->snapshot;
            end.status = update->snapshot.value("state", std::string()) == "completed" ? 0 : 1;
            return end;
        }
        if (Clock::now() >= next_status) {
            out << format_status_line(update->snapshot) << '\n' << std::flush;
            next_status += poll_interval;
        }
    }
}

}  // namespace bkf
