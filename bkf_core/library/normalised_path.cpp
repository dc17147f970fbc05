/*
 * Brings paths into the one form the library compares and stores, and compares them.
 * normalise_path asks the file system about the whole path, while PathNormaliser first tries to
 * get the same answer from a parent folder it has already resolved and falls back to
 * normalise_path when it cannot. The comparison functions at the end work on the text alone and
 * follow no links, so two paths should be normalised before they are compared.
 */
#include "library/normalised_path.h"

#include <system_error>

#include "platform/home_folder.h"
#include "platform/links.h"
#include "platform/path_case.h"
#include "text/os_error.h"
#include "text/path_text.h"
#include "text/text_helpers.h"

namespace bkf {

namespace fs = std::filesystem;

fs::path expand_user(const fs::path& path)
{
    auto it = path.begin();
    // Only a first part that is exactly "~" counts: "~/mods" is expanded, "~bob/mods" is left
    // alone. The test for an empty path must come before `it` is read.
    if (path.empty() || path.has_root_path() || it->native() != fs::path("~").native()) {
        return path;
    }
    fs::path result = platform::home_folder();
    for (++it; it != path.end(); ++it) {
        result /= *it;
    }
    return result;
}

fs::path normalise_path(const fs::path& path)
{
    try {
        std::error_code ec;
        // Made absolute first, because weakly_canonical may leave a relative path relative when no
        // part of it exists.
        fs::path absolute = fs::absolute(expand_user(path), ec);
        if (ec) {
            throw OsError(path_to_utf8(path));
        }
        fs::path resolved = fs::weakly_canonical(absolute, ec);
        if (ec) {
            throw OsError(path_to_utf8(absolute));
        }
        // "/mods/" has an empty file name and becomes "/mods". A bare root such as "/" has no
        // relative part, so the loop leaves it whole.
        while (!resolved.has_filename() && resolved.has_relative_path()) {
            resolved = resolved.parent_path();
        }
        return resolved;
    } catch (const OsError&) {
        // The throws above land here too and keep their own text; other exceptions are turned into
        // OsError below, the one type try_normalise catches.
        throw;
    } catch (const std::exception&) {
        throw OsError(path_to_utf8(path));
    }
}

fs::path normalise_path_text(std::string_view utf8_path)
{
    return normalise_path(path_from_utf8(utf8_path));
}

namespace {

std::optional<fs::path> normalise_or_nothing(const fs::path& path)
{
    try {
        return normalise_path(path);
    } catch (const OsError&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<fs::path> PathNormaliser::try_normalise(std::string_view utf8_path)
{
    std::string text(utf8_path);
    if (const auto known = texts_.find(text); known != texts_.end()) {
        return known->second;
    }
    const fs::path path = path_from_utf8(utf8_path);
    std::optional<fs::path> result;
    if (!normalise_in_known_folder(path, result)) {
        result = normalise_or_nothing(path);
    }
    // Failures are remembered as well, so a path that cannot be resolved is tried once.
    texts_.emplace(std::move(text), result);
    return result;
}

std::optional<fs::path> PathNormaliser::try_normalise_listed(const fs::directory_entry& entry)
{
    std::error_code ec;
    if (platform::resolving_keeps_plain_names() && !entry.is_symlink(ec) && !ec) {
        return entry.path();
    }
    return try_normalise(path_to_utf8(entry.path()));
}

// An absolute path, written without "." or ".." or doubled or trailing separators, has the
// normalised form of its parent folder joined with its name when the parent folder exists and the
// name is no link there (or names nothing). Sets `result` and returns true when that decides it.
bool PathNormaliser::normalise_in_known_folder(const fs::path& path, std::optional<fs::path>& result)
{
    if (!platform::resolving_keeps_plain_names() || !path.is_absolute()) {
        return false;
    }
    const fs::path name = path.filename();
    // A ".." has to be applied after links are resolved, so a path that is not already in its
    // plain form goes the full way.
    if (name.empty() || name == "." || name == ".." || path.native() != path.lexically_normal().native()) {
        return false;
    }
    const std::optional<fs::path>& folder = resolved_folder(path.parent_path());
    if (!folder) {
        return false;
    }
    fs::path joined = *folder / name;
    std::error_code ec;
    const fs::file_status own = fs::symlink_status(joined, ec);
    // A name that does not exist is accepted before `ec` is looked at; a link or any other error
    // needs the full resolution. If "/srv/mods" resolves to "/data/mods", then "/srv/mods/a"
    // becomes "/data/mods/a".
    if (own.type() != fs::file_type::not_found && (ec || fs::is_symlink(own))) {
        return false;
    }
    result = std::move(joined);
    return true;
}

const std::optional<fs::path>& PathNormaliser::resolved_folder(const fs::path& folder)
{
    const auto [it, inserted] = folders_.try_emplace(folder.native());
    if (inserted) {
        std::optional<fs::path> resolved = normalise_or_nothing(folder);
        std::error_code ec;
        if (resolved && fs::is_directory(fs::symlink_status(*resolved, ec))) {
            it->second = std::move(resolved);
        }
    }
    // The reference stays valid while more folders are added, since an unordered_map does not move
    // its elements.
    return it->second;
}

std::string path_compare_key(const fs::path& path)
{
    fs::path normal = path.lexically_normal();
    while (!normal.has_filename() && normal.has_relative_path()) {
        normal = normal.parent_path();
    }
    std::string text = path_to_utf8(normal.make_preferred());
    return platform::paths_ignore_case() ? casefold(text) : text;
}

bool same_path(const fs::path& a, const fs::path& b)
{
    return path_compare_key(a) == path_compare_key(b);
}

bool path_is_inside(const fs::path& inner, const fs::path& outer)
{
    const std::string inner_key = path_compare_key(inner);
    std::string outer_key = path_compare_key(outer);
    const std::string separator = path_to_utf8(fs::path("/").make_preferred());
    if (outer_key.empty() || inner_key.size() <= outer_key.size()) {
        return false;
    }
    // Without the closing separator, "/mods2/a" would pass as lying inside "/mods". A root such as
    // "/" already ends with one and must not get a second.
    if (outer_key.compare(outer_key.size() - separator.size(), separator.size(), separator) != 0) {
        outer_key += separator;
    }
    return inner_key.compare(0, outer_key.size(), outer_key) == 0;
}

}  // namespace bkf
