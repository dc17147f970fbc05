#include "engine/self_test.h"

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

int self_test(DownloadManager& manager, const std::string& workshop_url, std::ostream& out,
              std::chrono::milliseconds poll_interval)
{
    const nlohmann::ordered_json first = manager.start_download(workshop_url);
    out << format_snapshot_json(first) << '\n' << std::flush;
    const std::string job_id = first.value("jobId", std::string());
    while (true) {
        std::this_thread::sleep_for(poll_interval);
        const std::optional<nlohmann::ordered_json> snapshot = manager.get_session(job_id);
        if (!snapshot) {
            return 1;
        }
        out << format_status_line(*snapshot) << '\n' << std::flush;
        const std::string state = snapshot->value("state", std::string());
        if (state != "queued" && state != "running") {
            out << format_snapshot_json(*snapshot) << '\n' << std::flush;
            return state == "completed" ? 0 : 1;
        }
    }
}

}  // namespace bkf
