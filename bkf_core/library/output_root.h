// The default output root: the folder that receives the games of every download without a route
// of its own. Read once at start (before the manager exists), saved only when the user chooses a
// new default. No locks are taken here.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace bkf {

// The error text for an output root that cannot be created or written: the `outputRootUnwritable`
// sentence with the folder. `sentence` is that text in the current language; empty takes the
// built-in English one.
std::string output_root_unwritable_text(const std::filesystem::path& root, std::string_view sentence = {});

// Creates the folder with its parents and checks that a file can be written there; throws OsError
// with output_root_unwritable_text when it cannot.
void ensure_usable_output_root(const std::filesystem::path& root, std::string_view sentence = {});

// writable root / "config" / "output_path.json", holding {"path": the chosen root}.
std::filesystem::path output_root_settings_path(const std::filesystem::path& writable_root);

// The folder used when no valid root is configured: "downloads" in the install folder when a file
// can be written there, else "Downloads" in the home folder; created when missing. An installed
// program (AppLayout::installed) goes straight to the home folder. Throws OsError with
// output_root_unwritable_text when the home folder's "Downloads" cannot be created.
std::filesystem::path _default_output_root();
// The same rule for a given install folder (empty: none to try) and home folder.
std::filesystem::path _default_output_root(const std::filesystem::path& install_folder,
                                           const std::filesystem::path& home);
// Same as _default_output_root().
std::filesystem::path output_root();

// The default output root for this run: the saved root (normalised, created, writable), or the
// default root when none is saved or the saved one cannot be used. The default root is computed
// (and created) first in every case.
std::filesystem::path load_output_root(const std::filesystem::path& writable_root);
// The same with the default root already computed by the caller.
std::filesystem::path load_output_root(const std::filesystem::path& writable_root,
                                       const std::filesystem::path& default_root);

// Normalises the chosen path, creates it, checks that a file can be written there and saves it as
// the default root. Returns the normalised path; throws OsError with output_root_unwritable_text
// for that path (in `sentence`'s language) when it cannot be created or written. Errors while
// writing the settings file pass to the caller.
std::filesystem::path save_output_root(const std::filesystem::path& writable_root,
                                       const std::filesystem::path& chosen_path,
                                       std::string_view sentence = {});

}  // namespace bkf
