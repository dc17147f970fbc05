// The folders and games of downloads in progress. A download's item folder stays empty until
// SteamCMD commits its files, so clean-ups and listings that run meanwhile must leave its item
// folder and its game folder alone, and a game being downloaded must not be moved.
//
// The manager builds one under its lock from its active download (queued or running) and hands it
// to the clean-up, listing and relocation functions; a download's own clean-up passes a set that
// leaves that download out.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bkf {

class FoldersInUse {
public:
    // Adds a download in progress: its game (empty texts while its details are not read yet, which
    // makes it stand for any game) and its game and item folders (empty paths when not known yet).
    void add_download(std::string_view app_id, std::string_view app_name,
                      const std::filesystem::path& game_folder, const std::filesystem::path& item_folder);

    bool empty() const { return folders_.empty() && games_.empty(); }

    // True when the folder is one of the folders in use: the same folder on disk, or the same path
    // (by path_compare_key, so also a folder that was created after this set).
    bool contains(const std::filesystem::path& folder) const;
    // The same with the folder's identity (platform::folder_identity) already known.
    bool contains(const std::filesystem::path& folder, const std::optional<std::string>& identity) const;

    // True when the folder is in use or lies above a folder in use.
    bool touches(const std::filesystem::path& folder) const;

    // True when a download of the game is in progress: same app id, same normalised name, or a
    // download whose game is not known yet.
    bool holds_game(std::string_view app_id, std::string_view app_name) const;

private:
    struct Folder {
        std::filesystem::path path;
        std::string key;
        std::optional<std::string> identity;
    };
    struct Game {
        std::string app_id;
        std::string app_name;
    };
    std::vector<Folder> folders_;
    std::vector<Game> games_;
};

}  // namespace bkf
