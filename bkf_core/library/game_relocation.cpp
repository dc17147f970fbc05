/*
 * Moves a game's folder to another output root and records that root as the game's route.
 * set_game_output_root checks the root and the downloads in progress, finds the game through the
 * listing hook, moves its folder and then stores the route through another hook. The move comes
 * before the store, so a move that throws leaves the old route in force. move_game_folder tries a
 * rename and turns to move_folder_across_volumes when the system reports a cross-device link.
 */
#include "library/game_relocation.h"

#include <system_error>

#include "library/library_index.h"
#include "library/normalised_path.h"
#include "platform/file_replace.h"
#include "storage/app_folders.h"
#include "storage/file_ops.h"
#include "text/os_error.h"
#include "text/path_text.h"
#include "text/text_helpers.h"

namespace bkf {

namespace fs = std::filesystem;

namespace {

// The result is an owned, trimmed copy, so callers may pass views of temporaries. Texts of white
// space alone are skipped: "  " followed by "70" gives "70".
std::string first_non_empty(std::initializer_list<std::string_view> texts)
{
    for (std::string_view text : texts) {
        std::string trimmed = trim_whitespace(text);
        if (!trimmed.empty()) {
            return trimmed;
        }
    }
    return {};
}

bool anything_at(const fs::path& path)
{
    std::error_code ec;
    // fs::exists follows links and reads a dangling one as absent, so path_entry_exists is asked
    // too before a place counts as free.
    return fs::exists(path, ec) || path_entry_exists(path);
}

void refuse_while_downloading(const FoldersInUse& in_use, std::string_view app_id, std::string_view app_name,
                              const fs::path& shown)
{
    if (in_use.holds_game(app_id, app_name)) {
        throw OsError(path_to_utf8(shown));
    }
}

}  // namespace

std::optional<std::string> move_folder_across_volumes(const fs::path& source, const fs::path& target)
{
    try {
        copy_tree_or_file(source, target);
    } catch (const std::exception& error) {
        // The source is whole; what was copied goes again so the game is not in two places.
        try {
            // An error from this removal is swallowed so that the copy error is the one the caller
            // sees.
            remove_path_safe(target);
        } catch (const std::exception&) {
        }
        throw OsError(error.what());
    }
    try {
        remove_path_safe(source);
    } catch (const std::exception&) {
    }
    // What is left on disk decides the result, whether or not the removal threw. It is returned as
    // text because the copy is complete and the caller still has to store the route.
    if (path_entry_exists(source)) {
        return "Could not remove all of " + path_to_utf8(source);
    }
    return std::nullopt;
}

std::optional<std::string> move_game_folder(const fs::path& source, const fs::path& target)
{
    // Without this test, moving "a" to "a/b" across volumes would copy into the tree being read.
    if (path_is_inside(target, source)) {
        throw OsError("Cannot move " + path_to_utf8(source) + " into itself");
    }
    const std::error_code ec = platform::rename_entry(source, target);
    if (!ec) {
        return std::nullopt;
    }
    // A failure such as denied access would not be cured by copying, so it is reported at once.
    if (ec != std::errc::cross_device_link) {
        throw OsError(path_to_utf8(source) + ": " + ec.message());
    }
    return move_folder_across_volumes(source, target);
}

GameEntry set_game_output_root(const GameRelocationHooks& hooks, std::string_view game_key,
                               std::string_view app_id, std::string_view app_name,
                               const fs::path& chosen_path)
{
    // 1. The target root must be usable before anything else happens.
    const fs::path target_root = normalise_path(chosen_path);
    std::error_code ec;
    fs::create_directories(target_root, ec);
    if (ec || !can_write_to(target_root)) {
        throw OsError(path_to_utf8(target_root));
    }
    // One snapshot serves all the checks below; without the hook it is empty and refuses nothing.
    const FoldersInUse in_use = hooks.folders_in_use ? hooks.folders_in_use() : FoldersInUse();
    refuse_while_downloading(in_use, app_id, app_name, target_root);

    // 2. The game as the library lists it.
    std::optional<GameEntry> entry;
    for (GameEntry& listed : hooks.list_game_entries()) {
        if (listed.game_key == game_key) {
            entry = std::move(listed);
            break;
        }
    }
    // 3. The game's folder in the new root.
    const std::string folder_name =
        safe_name(first_non_empty({app_name, entry ? entry->app_name : "", app_id}), "game");
    // The caller's name wins over the listed one, and the id comes last: an empty name, no listed
    // entry and id "70" give safe_name of "70".
    const fs::path target_folder = target_root / path_from_utf8(folder_name);

    // 4. Its current folder, which a download in progress must not have moved under it.
    std::optional<fs::path> current;
    if (entry && !entry->game_folder_path.empty()) {
        current = normalise_path_text(entry->game_folder_path);
        // The listed entry may carry an id or name that the caller did not pass, so the check is
        // repeated with its texts.
        refuse_while_downloading(in_use, entry->app_id, entry->app_name, *current);
        // This also catches a download recorded under another game whose folder lies inside this
        // one.
        if (in_use.touches(*current)) {
            throw OsError(path_to_utf8(*current));
        }
    }

    // 5. Move only into a free place, and only a folder that is there.
    std::optional<std::string> leftover;
    if (current && anything_at(*current) && !same_path(*current, target_folder) &&
        !anything_at(target_folder)) {
        fs::create_directories(target_root, ec);
        leftover = move_game_folder(*current, target_folder);
    }

    // 6. The route, stored under the manager's lock by the hook.
    const std::string route_name = first_non_empty({app_name, entry ? entry->app_name : ""});
    // Throwing the leftover text before this call would leave the route naming the old root while
    // the files are in the new one.
    const GameRoute route = hooks.store_game_route(trim_whitespace(app_id), route_name, target_root);
    if (leftover) {
        throw OsError(*leftover);
    }

    // 7. The game as the library lists it now.
    const std::string route_name_key = normalise_game_name(route.app_name);
    // The library is listed again because the entry from step 2 still holds the paths from before
    // the move. An entry without an id can match by name alone.
    for (GameEntry& listed : hooks.list_game_entries()) {
        if ((!listed.app_id.empty() && listed.app_id == route.app_id) ||
            normalise_game_name(listed.app_name) == route_name_key) {
            return listed;
        }
    }
    // 8. No items in the new place yet.
    GameEntry fresh;
    // The fields come from the returned route rather than the arguments, so the entry agrees with
    // what the hook reports as stored.
    fresh.game_key = _library_game_key(route.app_id, route.app_name);
    fresh.app_id = route.app_id;
    fresh.app_name = route.app_name;
    fresh.root_path = route.root_path;
    const std::string fresh_folder =
        safe_name(route.app_name.empty() ? route.app_id : route.app_name, "game");
    fresh.game_folder_path =
        path_to_utf8(normalise_path(path_from_utf8(route.root_path) / path_from_utf8(fresh_folder)));
    fresh.items = 0;
    fresh.configured = true;
    return fresh;
}

}  // namespace bkf
