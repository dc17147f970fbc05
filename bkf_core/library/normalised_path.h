// Paths as the library keeps them: a leading "~" expanded to the home folder, made absolute
// against the working folder, and resolved through junctions and symbolic links as far as the path
// exists. Every output root and game folder the library stores or returns has this form.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace bkf {

// The path with a leading "~" (alone or followed by a separator) replaced by the home folder.
std::filesystem::path expand_user(const std::filesystem::path& path);

// The normalised form described above, without a trailing separator. Throws OsError whose text is
// the path when the system cannot resolve it (or the home folder is unknown).
std::filesystem::path normalise_path(const std::filesystem::path& path);
std::filesystem::path normalise_path_text(std::string_view utf8_path);

// normalise_path for the many paths of one listing of the library. It remembers what it resolved:
// a text it resolved before costs nothing, and a path whose parent folder it resolved before costs
// one look at its last name instead of a look at every part of it. Gives what normalise_path gives
// as long as the folders do not change meanwhile, so one is kept for one listing only.
class PathNormaliser {
public:
    // normalise_path_text, or nullopt where that throws.
    std::optional<std::filesystem::path> try_normalise(std::string_view utf8_path);

    // The normalised path of an entry found by listing a folder given in its normalised form (an
    // existing folder, so its normalised form is resolved all through): the entry's path itself
    // unless the entry is a link, which costs no look where resolving_keeps_plain_names. Nullopt
    // where normalise_path throws.
    std::optional<std::filesystem::path> try_normalise_listed(const std::filesystem::directory_entry& entry);

private:
    bool normalise_in_known_folder(const std::filesystem::path& path,
                                   std::optional<std::filesystem::path>& result);
    const std::optional<std::filesystem::path>& resolved_folder(const std::filesystem::path& folder);

    std::unordered_map<std::string, std::optional<std::filesystem::path>> texts_;
    // By the folder's path as written: its normalised form when that is an existing folder.
    std::unordered_map<std::filesystem::path::string_type, std::optional<std::filesystem::path>> folders_;
};

// A comparison key for a path: its UTF-8 text, lexically normalised, and case folded where the file
// system ignores case (platform::paths_ignore_case), so that two spellings the system takes for the
// same path have the same key.
std::string path_compare_key(const std::filesystem::path& path);

// True when the two paths are the same by path_compare_key.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// True when `inner` lies below `outer` (not equal), by path_compare_key.
bool path_is_inside(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace bkf
