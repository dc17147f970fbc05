// SteamCMD's two logs in `logs/`: content_log.txt ("[YYYY-MM-DD HH:MM:SS] EVENT") and
// workshop_log.txt ("[YYYY-MM-DD HH:MM:SS] [AppID APP] EVENT"). Each line is appended on its own, so
// several processes sharing one runtime folder interleave their lines as SteamCMD's do.
#pragma once

#include <filesystem>
#include <string>

namespace bkf::sim {

class SteamLogs {
public:
    explicit SteamLogs(std::filesystem::path logs_dir);

    void content(const std::string& event) const;
    void workshop(const std::string& app_id, const std::string& event) const;

private:
    void append(const std::filesystem::path& file, const std::string& line) const;
    std::filesystem::path dir_;
};

// "[YYYY-MM-DD HH:MM:SS] " for the current local time.
std::string log_timestamp();

}  // namespace bkf::sim
