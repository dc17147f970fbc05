#include "library/output_root.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "library/json_fields.h"
#include "library/normalised_path.h"
#include "platform/home_folder.h"
#include "storage/app_folders.h"
#include "storage/os_error.h"
#include "storage/path_text.h"
#include "storage/settings_file.h"

namespace bkf {

namespace fs = std::filesystem;

namespace {

// Creates the folder with its parents; throws OsError whose text is the folder.
void create_folder_or_throw(const fs::path& folder)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec)) {
        throw OsError(path_to_utf8(folder));
    }
}

}  // namespace

fs::path output_root_settings_path(const fs::path& writable_root)
{
    return config_dir(writable_root) / "output_path.json";
}

fs::path _default_output_root(const fs::path& install_folder, const fs::path& home)
{
    const fs::path candidate = install_folder / "downloads";
    if (can_write_to(candidate)) {
        fs::create_directories(candidate);
        return normalise_path(candidate);
    }
    const fs::path fallback = home / "Downloads";
    fs::create_directories(fallback);
    return normalise_path(fallback);
}

fs::path _default_output_root()
{
    return _default_output_root(install_dir(), platform::home_folder());
}

fs::path output_root()
{
    return _default_output_root();
}

fs::path load_output_root(const fs::path& writable_root)
{
    const fs::path default_root = _default_output_root();
    return load_output_root(writable_root, default_root);
}

fs::path load_output_root(const fs::path& writable_root, const fs::path& default_root)
{
    const auto settings = load_settings_object(output_root_settings_path(writable_root));
    const std::string text = settings ? json_member_text(*settings, "path") : std::string();
    if (text.empty()) {
        return default_root;
    }
    try {
        const fs::path root = normalise_path_text(text);
        create_folder_or_throw(root);
        if (can_write_to(root)) {
            return root;
        }
    } catch (const OsError&) {
    } catch (const fs::filesystem_error&) {
    }
    return default_root;
}

fs::path save_output_root(const fs::path& writable_root, const fs::path& chosen_path)
{
    const fs::path root = normalise_path(chosen_path);
    create_folder_or_throw(root);
    if (!can_write_to(root)) {
        throw OsError(path_to_utf8(root));
    }
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    settings["path"] = path_to_utf8(root);
    fs::create_directories(config_dir(writable_root));
    save_settings_object(output_root_settings_path(writable_root), settings);
    return root;
}

}  // namespace bkf
