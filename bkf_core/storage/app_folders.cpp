/*
 * Works out where the program reads its resources and keeps its data, starting from the path of
 * the running executable. detect_app_layout turns that path into an AppLayout, current_app_layout
 * keeps the result for the process, and app_data_root chooses a writable root from it. The
 * settings paths and the Steam account functions take a root as a parameter, so they work below
 * whatever folder the caller hands them.
 */
#include "storage/app_folders.h"

#include <fstream>

#include "platform/known_folders.h"
#include "storage/settings_file.h"
#include "text/path_text.h"
#include "text/text_helpers.h"

namespace bkf {

namespace fs = std::filesystem;

namespace {

constexpr const char* APP_FOLDER_NAME = "Brackenfold";

// Follows links as far as the path exists and keeps the rest; when the file system reports an
// error, the path is only tidied as text, so the caller still gets a result.
fs::path resolved(const fs::path& path)
{
    std::error_code ec;
    fs::path result = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : result;
}

bool is_folder(const fs::path& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

}  // namespace

AppLayout detect_app_layout(const fs::path& executable_path)
{
    if (!executable_path.empty()) {
        // Links are resolved before the parent is taken, so a program started through a symbolic
        // link looks beside its real file.
        const fs::path folder = resolved(executable_path).parent_path();
        if (is_folder(folder / "resources")) {
            return AppLayout{true, resolved(folder / "resources"), folder, false};
        }
        // The installation's own folders, relative to the two it puts programs in.
        for (const char* to_resources : {BKF_BIN_TO_RESOURCE_DIR, BKF_LIBEXEC_TO_RESOURCE_DIR}) {
            const fs::path candidate = folder / fs::path(to_resources);
            if (is_folder(candidate)) {
                return AppLayout{true, resolved(candidate), folder, true};
            }
        }
    }
    return AppLayout{false, resolved(fs::path(BKF_SOURCE_RESOURCE_DIR)),
                     resolved(fs::path(BKF_SOURCE_CORE_DIR)), false};
}

const AppLayout& current_app_layout()
{
    static const AppLayout layout = detect_app_layout(platform::executable_path());
    return layout;
}

bool is_frozen()
{
    return current_app_layout().frozen;
}

fs::path resource_root()
{
    return current_app_layout().resource_root;
}

fs::path install_dir()
{
    return current_app_layout().install_dir;
}

bool can_write_to(const fs::path& folder)
{
    try {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) {
            return false;
        }
        const fs::path probe = folder / ".write_test";
        // An old probe goes first, so that a link left under that name is never written through.
        fs::remove(probe, ec);
        {
            std::ofstream out(probe, std::ios::binary | std::ios::trunc);
            out << "ok";
            // The two bytes may wait in the stream's buffer until the close, so a full disk can
            // show only here; the state is checked afterwards.
            out.close();
            if (!out) {
                return false;
            }
        }
        fs::remove(probe, ec);
        // A probe that cannot be deleted also makes the folder count as not writable.
        return !ec;
    } catch (...) {
        return false;
    }
}

fs::path per_user_root()
{
    return platform::per_user_data_base() / APP_FOLDER_NAME;
}

fs::path app_data_root(const AppLayout& layout)
{
    // The order matters: for a packaged program the probe does not run, so nothing is created in
    // its install folder.
    if (!layout.frozen && can_write_to(layout.install_dir)) {
        return layout.install_dir;
    }
    const fs::path root = per_user_root();
    fs::create_directories(root);
    return root;
}

fs::path app_data_root()
{
    return app_data_root(current_app_layout());
}

fs::path internal_root()
{
    const fs::path root = per_user_root() / "runtime";
    fs::create_directories(root);
    return root;
}

fs::path config_dir(const fs::path& root)
{
    return root / "config";
}

fs::path settings_file_path(const fs::path& root, std::string_view file_name)
{
    return config_dir(root) / path_from_utf8(file_name);
}

fs::path steam_account_settings_path(const fs::path& root)
{
    return settings_file_path(root, "steam_account.json");
}

SteamAccount load_steam_account(const fs::path& root)
{
    const auto settings = load_settings_object(steam_account_settings_path(root));
    if (!settings) {
        return {};
    }
    const auto member = settings->find("username");
    if (member == settings->end() || member->is_null()) {
        return {};
    }
    // A value that is not a string, such as a number, is taken as text instead of being rejected.
    const std::string text = member->is_string() ? member->get<std::string>() : dump_settings_form(*member);
    return SteamAccount{trim_whitespace(text)};
}

SteamAccount save_steam_account(const fs::path& root, std::string_view username)
{
    SteamAccount account{trim_whitespace(username)};
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    settings["username"] = account.username;
    save_settings_object(steam_account_settings_path(root), settings);
    return account;
}

void clear_steam_account(const fs::path& root)
{
    // This overload throws when the deletion fails.
    fs::remove(steam_account_settings_path(root));
}

}  // namespace bkf
