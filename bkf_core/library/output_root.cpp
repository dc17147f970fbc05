/*
 * Picks the folder that receives downloads and remembers the user's choice. Loading computes the
 * default root first, then tries the path stored in a small JSON file and returns to the default
 * when that path is empty or cannot be used. Saving runs the same usability check before it stores
 * anything. A folder that fails the check is reported as OsError, with the text built in one place
 * from the caller's sentence or the built-in one.
 */
#include "library/output_root.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "i18n/builtin_texts.h"
#include "i18n/text_placeholders.h"
#include "library/json_fields.h"
#include "library/normalised_path.h"
#include "platform/home_folder.h"
#include "storage/app_folders.h"
#include "storage/settings_file.h"
#include "text/os_error.h"
#include "text/path_text.h"

namespace bkf {

namespace fs = std::filesystem;

std::string output_root_unwritable_text(const fs::path& root, std::string_view sentence)
{
    const std::string_view text = sentence.empty() ? builtin_text_or_key("outputRootUnwritable") : sentence;
    return fill_placeholder(text, "path", path_to_utf8(root));
}

void ensure_usable_output_root(const fs::path& root, std::string_view sentence)
{
    std::error_code ec;
    fs::create_directories(root, ec);
    // create_directories comes first so that the write test meets an existing folder; is_directory
    // rejects a path that exists as something else.
    if (ec || !fs::is_directory(root, ec) || !can_write_to(root)) {
        throw OsError(output_root_unwritable_text(root, sentence));
    }
}

fs::path output_root_settings_path(const fs::path& writable_root)
{
    return config_dir(writable_root) / "output_path.json";
}

fs::path _default_output_root(const fs::path& install_folder, const fs::path& home)
{
    if (!install_folder.empty()) {
        const fs::path candidate = install_folder / "downloads";
        if (can_write_to(candidate)) {
            fs::create_directories(candidate);
            return normalise_path(candidate);
        }
    }
    const fs::path fallback = home / "Downloads";
    std::error_code ec;
    fs::create_directories(fallback, ec);
    if (ec || !fs::is_directory(fallback, ec)) {
        throw OsError(output_root_unwritable_text(fallback));
    }
    return normalise_path(fallback);
}

fs::path _default_output_root()
{
    // An installed program writes nothing into its installation, even where it could (as root).
    const AppLayout& layout = current_app_layout();
    // An empty install folder makes the two-argument overload skip "downloads" and go straight to
    // the home folder.
    return _default_output_root(layout.installed ? fs::path() : layout.install_dir, platform::home_folder());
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
    // A saved root that fails, for instance on a drive that is not connected, must not stop the
    // start. The settings file is left as it is, so the same path is tried again at the next load.
    try {
        const fs::path root = normalise_path_text(text);
        ensure_usable_output_root(root);
        return root;
    } catch (const OsError&) {
    } catch (const fs::filesystem_error&) {
    }
    return default_root;
}

fs::path save_output_root(const fs::path& writable_root, const fs::path& chosen_path,
                          std::string_view sentence)
{
    const fs::path root = normalise_path(chosen_path);
    // Checked before the settings are touched: when this throws, the previously saved root stays
    // in force.
    ensure_usable_output_root(root, sentence);
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    settings["path"] = path_to_utf8(root);
    fs::create_directories(config_dir(writable_root));
    save_settings_object(output_root_settings_path(writable_root), settings);
    return root;
}

}  // namespace bkf
