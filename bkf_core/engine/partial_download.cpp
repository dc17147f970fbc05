/*
 * Carries one interrupted download over to a later run by means of a small JSON note holding an
 * app id, a file id and a time. keep_partial_download writes the note once the item's folder is
 * known to hold bytes, and partial_download_usable reads it back before a run for the same item.
 * Before a run for another item, remove_other_partial_downloads clears the downloads folder and
 * asks spared_partial_download whether the noted item has to survive. The bytes themselves stay
 * where they are, so the note is compared with the ids in the current paths each time it is read.
 */
#include "engine/partial_download.h"

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/steam_fields.h"
#include "storage/file_ops.h"
#include "storage/settings_file.h"
#include "text/path_text.h"

namespace bkf {

namespace fs = std::filesystem;

namespace {

fs::path note_path(const RuntimePaths& paths)
{
    return paths.steamcmd.parent_path() / "kept_download.json";
}

// The ids are the last folder names of the runtime paths, so the note, the comparisons and the
// patch-state file names are all built from the same text.
std::string app_id_of(const RuntimePaths& paths)
{
    return path_to_utf8(paths.runtime_download_app_root.filename());
}

std::string file_id_of(const RuntimePaths& paths)
{
    return path_to_utf8(paths.runtime_download_item_root.filename());
}

struct Note {
    std::string app_id;
    std::string file_id;
    std::int64_t kept_at = 0;  // seconds since the epoch
};

std::optional<Note> read_note(const RuntimePaths& paths)
{
    const auto object = load_settings_object(note_path(paths));
    if (!object) {
        return std::nullopt;
    }
    const auto app = object->find("appId");
    const auto file = object->find("fileId");
    const auto at = object->find("keptAt");
    // A field that is absent or of another type voids the whole note, so callers never see one
    // that is half filled; a keptAt of 3.5, for instance, is refused.
    if (app == object->end() || !app->is_string() || file == object->end() || !file->is_string() ||
        at == object->end() || !at->is_number_integer()) {
        return std::nullopt;
    }
    return Note{app->get<std::string>(), file->get<std::string>(), at->get<std::int64_t>()};
}

}  // namespace

std::uint64_t keep_partial_download(const RuntimePaths& paths)
{
    const std::uint64_t filled = directory_measure(paths.runtime_download_item_root).filled;
    // Returning here comes before the save, so a note written earlier is left as it was.
    if (filled == 0) {
        return 0;
    }
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    nlohmann::ordered_json note;
    note["appId"] = app_id_of(paths);
    note["fileId"] = file_id_of(paths);
    note["keptAt"] = now.count();
    try {
        save_settings_object(note_path(paths), note);
    } catch (const std::exception&) {
        return 0;  // without its note the download would not be found again: nothing is kept
    }
    return filled;
}

bool partial_download_usable(const RuntimePaths& paths, std::chrono::system_clock::time_point now)
{
    const std::optional<Note> note = read_note(paths);
    if (!note || note->app_id != app_id_of(paths) || note->file_id != file_id_of(paths)) {
        return false;
    }
    const std::chrono::system_clock::time_point kept_at{std::chrono::seconds(note->kept_at)};
    std::error_code ec;
    const fs::path& folder = paths.runtime_download_item_root;
    // The age alone would accept a note from the future, since a negative age is also below 24
    // hours; `now >= kept_at` refuses it, for example after the clock was set back. The link test
    // is separate because is_directory follows links.
    return now - kept_at < PARTIAL_DOWNLOAD_KEPT_FOR && now >= kept_at && !fs::is_symlink(folder, ec) &&
           fs::is_directory(folder, ec) && directory_holds_bytes(folder);
}

std::string spared_partial_download(const RuntimePaths& paths,
                                    const std::function<bool(const std::string& file_id)>& spare)
{
    const std::optional<Note> note = read_note(paths);
    // The order matters: an empty `spare` must not be called, and the noted ids have to pass
    // is_steam_id because the caller builds a path from them. `spare` is asked last, about an item
    // other than this run's.
    if (!spare || !note || (note->app_id == app_id_of(paths) && note->file_id == file_id_of(paths)) ||
        !is_steam_id(note->app_id) || !is_steam_id(note->file_id) || !spare(note->file_id)) {
        return {};
    }
    const auto now = std::chrono::system_clock::now();
    const std::chrono::system_clock::time_point kept_at{std::chrono::seconds(note->kept_at)};
    return now - kept_at < PARTIAL_DOWNLOAD_KEPT_FOR && now >= kept_at ? note->file_id : std::string();
}

void remove_other_partial_downloads(const RuntimePaths& paths,
                                    const std::function<bool(const std::string& file_id)>& spare)
{
    const std::optional<Note> note = read_note(paths);
    const std::string spared = spared_partial_download(paths, spare);
    // The note goes before the folders, so a removal that stops halfway leaves plain leftovers and
    // no note that still vouches for them.
    if (note && spared.empty() && (note->app_id != app_id_of(paths) || note->file_id != file_id_of(paths))) {
        remove_path_safe(note_path(paths));
    }
    // Path comparison is textual, so both sides are normalised first; otherwise "a/./b" and "a/b"
    // would count as different and the item's own folder would be removed.
    const fs::path own_item = paths.runtime_download_item_root.lexically_normal();
    const std::string own_patch = "state_" + app_id_of(paths) + "_" + file_id_of(paths) + ".patch";
    const fs::path spared_item =
        spared.empty() ? fs::path()
                       : (paths.downloads_root / path_from_utf8(note->app_id) / path_from_utf8(spared))
                             .lexically_normal();
    const std::string spared_patch =
        spared.empty() ? std::string() : "state_" + note->app_id + "_" + spared + ".patch";
    // Paths are gathered first and removed after the walk, so the folders do not change under
    // their iterators.
    std::vector<fs::path> doomed;
    std::error_code ec;
    for (fs::directory_iterator app(paths.downloads_root, ec), end; !ec && app != end; app.increment(ec)) {
        const std::string name = path_to_utf8(app->path().filename());
        std::error_code kind;
        // A link to a folder is handled like a file here, so the walk does not enter it. Only
        // names of the form state_*.patch are collected at this level.
        if (app->is_symlink(kind) || !app->is_directory(kind)) {
            if (name.starts_with("state_") && name.ends_with(".patch") && name != own_patch &&
                name != spared_patch) {
                doomed.push_back(app->path());
            }
            continue;
        }
        std::error_code inner;
        for (fs::directory_iterator item(app->path(), inner); !inner && item != end; item.increment(inner)) {
            // With nothing spared, spared_item is empty and matches no entry. If 10/111 is this
            // run's item, then 10/222 and 20/333 are collected, while the app folders 10 and 20
            // themselves are not.
            if (item->path().lexically_normal() != own_item &&
                item->path().lexically_normal() != spared_item) {
                doomed.push_back(item->path());
            }
        }
    }
    for (const fs::path& path : doomed) {
        remove_path_safe(path);
    }
}

}  // namespace bkf
