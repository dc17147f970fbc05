/*
 * Keeps the folders of running downloads in three forms (normalised path, comparison key and
 * on-disk identity) and answers from them whether a folder must be left alone. add_download fills
 * both lists; contains compares key and identity, touches adds a test for parent folders, and
 * holds_game looks at the game texts alone. The identity is read once, in add_download, so a
 * folder created later is recognised by its key.
 */
#include "library/folders_in_use.h"

#include <algorithm>

#include "library/game_routes.h"
#include "library/normalised_path.h"
#include "platform/folder_identity.h"
#include "text/os_error.h"
#include "text/text_helpers.h"

namespace bkf {

namespace fs = std::filesystem;

void FoldersInUse::add_download(std::string_view app_id, std::string_view app_name,
                                const fs::path& game_folder, const fs::path& item_folder)
{
    games_.push_back({trim_whitespace(app_id), trim_whitespace(app_name)});
    for (const fs::path& folder : {game_folder, item_folder}) {
        if (folder.empty()) {
            continue;
        }
        fs::path normal;
        try {
            normal = normalise_path(folder);
        } catch (const OsError&) {
            // A folder that cannot be normalised still goes into the set in its lexical form,
            // since leaving it out would leave it unprotected.
            normal = folder.lexically_normal();
        }
        folders_.push_back({normal, path_compare_key(normal), platform::folder_identity(normal)});
    }
}

bool FoldersInUse::contains(const fs::path& folder) const
{
    if (folders_.empty()) {
        return false;
    }
    return contains(folder, platform::folder_identity(folder));
}

bool FoldersInUse::contains(const fs::path& folder, const std::optional<std::string>& identity) const
{
    if (folders_.empty()) {
        return false;
    }
    const std::string key = path_compare_key(folder);
    return std::any_of(folders_.begin(), folders_.end(), [&](const Folder& used) {
        // Two missing identities do not count as a match, which comparing the optionals directly
        // would make them.
        return used.key == key || (identity && used.identity && *identity == *used.identity);
    });
}

bool FoldersInUse::touches(const fs::path& folder) const
{
    if (contains(folder)) {
        return true;
    }
    fs::path normal;
    try {
        normal = normalise_path(folder);
    } catch (const OsError&) {
        normal = folder;
    }
    return std::any_of(folders_.begin(), folders_.end(), [&](const Folder& used) {
        return path_is_inside(used.path, normal) || path_is_inside(used.path, folder);
    });
}

bool FoldersInUse::holds_game(std::string_view app_id, std::string_view app_name) const
{
    const std::string id = trim_whitespace(app_id);
    const std::string name = trim_whitespace(app_name);
    return std::any_of(games_.begin(), games_.end(), [&](const Game& game) {
        if (game.app_id.empty() && game.app_name.empty()) {
            return true;
        }
        if (!id.empty() && id == game.app_id) {
            return true;
        }
        // normalise_game_name turns an empty name into "game", so without the empty checks a
        // nameless download would match a game called "Game".
        return !name.empty() && !game.app_name.empty() &&
               normalise_game_name(name) == normalise_game_name(game.app_name);
    });
}

}  // namespace bkf
