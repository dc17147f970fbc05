/*
 * Appends timestamped event lines to two log files in one folder. Both public writers build the
 * whole line and hand it to append, which opens and closes the file within the call.
 */
#include "fake_steamcmd/steam_logs.h"

#include <ctime>
#include <fstream>

namespace bkf::sim {

SteamLogs::SteamLogs(std::filesystem::path logs_dir) : dir_(std::move(logs_dir))
{
    // The error is swallowed, so a folder that cannot be created makes later appends write nothing
    // instead of ending the run.
    std::error_code ignored;
    std::filesystem::create_directories(dir_, ignored);
}

void SteamLogs::content(const std::string& event) const
{
    append(dir_ / "content_log.txt", log_timestamp() + event);
}

void SteamLogs::workshop(const std::string& app_id, const std::string& event) const
{
    append(dir_ / "workshop_log.txt", log_timestamp() + "[AppID " + app_id + "] " + event);
}

void SteamLogs::append(const std::filesystem::path& file, const std::string& line) const
{
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << line << "\n";
}

std::string log_timestamp()
{
    const std::time_t now = std::time(nullptr);
    char text[32] = {};
    std::strftime(text, sizeof text, "[%Y-%m-%d %H:%M:%S] ", std::localtime(&now));
    return text;
}

}  // namespace bkf::sim
