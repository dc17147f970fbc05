// Paths as the library keeps them: a leading "~" expanded to the home folder, made absolute
// against the working folder, and resolved through junctions and symbolic links as far as the path
// exists. Every output root and game folder the library stores or returns has this form.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace bkf {

// The path with a leading "~" (alone or followed by a separator) replaced by the home folder.
std::filesystem::path expand_user(const std::filesystem::path& path);

// The normalised form described above, without a trailing separator. Throws OsError whose text is
// the path when the system cannot resolve it (or the home folder is unknown).
std::filesystem::path normalise_path(const std::filesystem::path& path);
std::filesystem::path normalise_path_text(std::string_view utf8_path);

// A comparison key for a path: its UTF-8 text, lexically normalised, and case folded where the file
// system ignores case (platform::paths_ignore_case), so that two spellings the system takes for the
// same path have the same key.
std::string path_compare_key(const std::filesystem::path& path);

// True when the two paths are the same by path_compare_key.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// True when `inner` lies below `outer` (not equal), by path_compare_key.
bool path_is_inside(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace bkf
