/*
 * Sets up SteamCMD's runtime folder, derives the paths and login arguments of a download, and
 * clears leftovers before another attempt. make_runtime_paths only builds a RuntimePaths value;
 * the clean-up and log functions then work from that value. restart_steamcmd_runtime chains the
 * others: it announces the phase, clears the item's state, empties the caches, calls
 * prepare_runtime and moves the log offsets last. Session fields are written under the session's
 * lock, while the file work is done without it.
 */
#include "engine/runtime_folder.h"

#include <mutex>
#include <stdexcept>

#include "core_constants.h"
#include "engine/download_session.h"
#include "i18n/builtin_texts.h"
#include "i18n/text_placeholders.h"
#include "storage/app_folders.h"
#include "storage/file_ops.h"
#include "text/path_text.h"
#include "text/text_helpers.h"

namespace bkf {

namespace fs = std::filesystem;

std::string_view steamcmd_executable_name()
{
    // The platform's file list starts with the program itself.
    return MINIMAL_STEAM_RUNTIME_FILES.front();
}

std::string steamcmd_missing_text(const SteamcmdSource& source)
{
    // Start-up runs this before the language file is read, so the text is the English one.
    if (source.origin == SteamcmdOrigin::configured) {
        return fill_placeholder(builtin_text_or_key("steamCmdMissing"), "path", path_to_utf8(source.folder));
    }
    return std::string(builtin_text_or_key("steamCmdNotFound"));
}

namespace {

constexpr std::string_view COPY_SUFFIX = ".copying";

// Copies one file or folder under a scratch name beside its target, then renames it into place.
void copy_into_place(const fs::path& from, const fs::path& to)
{
    fs::path scratch = to;
    // Appends to the last name without a separator: "steamcmd.sh" becomes "steamcmd.sh.copying" in
    // the same folder, so the final rename stays within one file system.
    scratch += path_from_utf8(COPY_SUFFIX);
    // An interrupted copy can leave this name behind, and copy_file without an overwrite option
    // fails on an existing target.
    remove_path_safe(scratch);
    if (fs::is_directory(from)) {
        copy_tree_or_file(from, scratch);
    } else {
        fs::copy_file(from, scratch);
        // copy_file does not promise to carry the modification time over, so it is set before the
        // file gets its final name.
        fs::last_write_time(scratch, fs::last_write_time(from));
    }
    fs::rename(scratch, to);
}

}  // namespace

SteamcmdSource prepare_runtime(const fs::path& runtime_dir)
{
    const SteamcmdSource source = find_steamcmd(runtime_dir);
    const fs::path program = path_from_utf8(steamcmd_executable_name());
    // Checked before anything is created, so a throw leaves no new folder behind. A runtime folder
    // that already has its program passes even when the source has none.
    if (!holds_steamcmd(source.folder) && !path_entry_exists(runtime_dir / program)) {
        throw SteamcmdMissingError(steamcmd_missing_text(source),
                                   source.origin != SteamcmdOrigin::configured);
    }
    fs::create_directories(runtime_dir);
    if (source.origin != SteamcmdOrigin::runtime) {
        for (const std::string_view name : MINIMAL_STEAM_RUNTIME_DIRS) {
            const fs::path from = source.folder / path_from_utf8(name);
            const fs::path to = runtime_dir / path_from_utf8(name);
            // Looking at each target separately lets a later call resume a partial fill: what was
            // renamed into place is skipped, the rest is copied.
            if (fs::is_directory(from) && !path_entry_exists(to)) {
                copy_into_place(from, to);
            }
        }
        // The program last: a runtime folder with the program has everything else.
        for (auto it = MINIMAL_STEAM_RUNTIME_FILES.rbegin(); it != MINIMAL_STEAM_RUNTIME_FILES.rend(); ++it) {
            const fs::path from = source.folder / path_from_utf8(*it);
            const fs::path to = runtime_dir / path_from_utf8(*it);
            if (fs::is_regular_file(from) && !path_entry_exists(to)) {
                copy_into_place(from, to);
            }
        }
    }
    // Runs for every origin, and folders that already exist are no error, so repeated calls are
    // harmless here.
    for (const fs::path& folder :
         {fs::path("logs"), fs::path("steamapps") / "workshop" / "downloads",
          fs::path("steamapps") / "workshop" / "content", fs::path("config"),
          fs::path("userdata") / "anonymous" / "config", fs::path("appcache"), fs::path("depotcache")}) {
        fs::create_directories(runtime_dir / folder);
    }
    return source;
}

std::string game_folder_name(std::string_view app_id, std::string_view app_name)
{
    return safe_name(app_name.empty() ? app_id : app_name, "game");
}

// The id leads, so two items with the same title get different folders. Id 123 with title "Map"
// gives "123 - Map", and with an empty title "123 - 123".
std::string item_folder_name(std::string_view file_id, std::string_view title)
{
    return std::string(file_id) + " - " + safe_name(title.empty() ? file_id : title);
}

RuntimePaths make_runtime_paths(const fs::path& runtime_root, std::string_view app_id,
                                std::string_view app_name, std::string_view file_id, std::string_view title,
                                const fs::path& game_root)
{
    const fs::path app = path_from_utf8(app_id);
    const fs::path file = path_from_utf8(file_id);
    const fs::path workshop = runtime_root / "steamapps" / "workshop";
    RuntimePaths paths;
    paths.steamcmd = runtime_root / path_from_utf8(steamcmd_executable_name());
    paths.downloads_root = workshop / "downloads";
    paths.runtime_download_app_root = paths.downloads_root / app;
    // The last component must stay the file id: clear_runtime_workshop_state reads it back with
    // filename() to name the item's patch file.
    paths.runtime_download_item_root = paths.downloads_root / app / file;
    paths.runtime_content_root = workshop / "content" / app / file;
    paths.appworkshop_manifest = workshop / path_from_utf8("appworkshop_" + std::string(app_id) + ".acf");
    paths.content_log = runtime_root / "logs" / "content_log.txt";
    paths.workshop_log = runtime_root / "logs" / "workshop_log.txt";
    paths.game_root = game_root;
    paths.output_folder = game_root / path_from_utf8(game_folder_name(app_id, app_name)) /
                          path_from_utf8(item_folder_name(file_id, title));
    return paths;
}

std::vector<std::string> build_login_arguments(const std::optional<SteamAccountProfile>& profile)
{
    // A name of nothing but whitespace counts as no account.
    if (!profile || trim_whitespace(profile->username).empty()) {
        return {"+login", "anonymous"};
    }
    const std::string username = trim_whitespace(profile->username);
    const std::string password = trim_whitespace(profile->password);
    const std::string code = trim_whitespace(profile->guard_code);
    std::vector<std::string> args;
    // The code goes in front of +login because SteamCMD carries out its arguments in order.
    if (!code.empty()) {
        args.insert(args.end(), {"+set_steam_guard_code", code});
    }
    if (!password.empty()) {
        // The password is typed at SteamCMD's own prompt (see `consume`): a command line can be
        // read by every program on the machine.
        args.insert(args.end(), {"+login", username});
    } else {
        // With no password to type, the prompt is turned off so that the login cannot sit waiting
        // for input.
        args.insert(args.end(), {"+@NoPromptForPassword", "1", "+login", username});
    }
    return args;
}

void clear_runtime_workshop_state(const RuntimePaths& paths, std::string_view app_id, PartialDownload partial,
                                  std::string_view spared_item)
{
    const bool keep = partial == PartialDownload::keep;
    if (!keep) {
        remove_path_safe(paths.runtime_download_item_root);
    }
    // The content folder and the manifest go even with PartialDownload::keep; only the download
    // folder and patch files can be spared.
    remove_path_safe(paths.runtime_content_root);
    remove_path_safe(paths.appworkshop_manifest);
    // The closing underscore keeps other games out: for app 48 the prefix "state_48_" does not
    // match "state_480_7.patch".
    const std::string prefix = "state_" + std::string(app_id) + "_";
    const std::string own_patch =
        prefix + path_to_utf8(paths.runtime_download_item_root.filename()) + ".patch";
    std::error_code ec;
    // Names are gathered first and removed after the loop, since deleting entries during a
    // directory walk leaves it unspecified what the iterator still sees.
    std::vector<fs::path> patch_files;
    // The error_code forms make a missing or unreadable downloads folder end the loop instead of
    // throwing.
    for (fs::directory_iterator it(paths.downloads_root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_to_utf8(it->path().filename());
        // Six is the length of ".patch": with the prefix "state_480_" of 10 characters, a name
        // needs at least 16.
        const bool matches =
            name.size() >= prefix.size() + 6 && name.starts_with(prefix) && name.ends_with(".patch");
        const bool spared = !spared_item.empty() && name == prefix + std::string(spared_item) + ".patch";
        if (matches && !(keep && name == own_patch) && !spared && !it->is_directory(ec)) {
            patch_files.push_back(it->path());
        }
    }
    for (const fs::path& file : patch_files) {
        remove_path_safe(file);
    }
}

void skip_existing_log_lines(DownloadSession& session, const RuntimePaths& paths)
{
    const auto size_of = [](const fs::path& file) -> std::uint64_t {
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        return ec ? 0 : size;
    };
    // Both sizes are read before locking, so disk access does not hold up other users of the
    // session.
    const std::uint64_t content = size_of(paths.content_log);
    const std::uint64_t workshop = size_of(paths.workshop_log);
    std::lock_guard guard(session.lock);
    session.log_offsets.content = content;
    session.log_offsets.workshop = workshop;
}

void restart_steamcmd_runtime(DownloadSession& session, const RuntimePaths& paths,
                              const fs::path& runtime_root, const std::string& starting_message,
                              PartialDownload partial)
{
    {
        // The block releases the lock before the slow file work and before skip_existing_log_lines
        // takes it again.
        std::lock_guard guard(session.lock);
        session.phase = PHASE_STARTING;
        session.phase_message = starting_message;
        session.progress_mode = PROGRESS_INDETERMINATE;
    }
    // No spared item is passed, so patch files of the game's other items are removed even when
    // this item's partial download is kept.
    clear_runtime_workshop_state(paths, session.item.app_id, partial);
    for (const char* cache : {"appcache", "depotcache"}) {
        remove_path_safe(runtime_root / cache);
        fs::create_directories(runtime_root / cache);
    }
    // Can throw SteamcmdMissingError; the session then stays in the starting phase with its log
    // offsets unchanged.
    prepare_runtime(runtime_root);
    skip_existing_log_lines(session, paths);
}

}  // namespace bkf
