#include "library/normalised_path.h"

#include <system_error>

#include "platform/home_folder.h"
#include "platform/path_case.h"
#include "text/os_error.h"
#include "text/path_text.h"
#include "text/text_helpers.h"

namespace bkf {

namespace fs = std::filesystem;

fs::path expand_user(const fs::path& path)
{
    auto it = path.begin();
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
        fs::path absolute = fs::absolute(expand_user(path), ec);
        if (ec) {
            throw OsError(path_to_utf8(path));
        }
        fs::path resolved = fs::weakly_canonical(absolute, ec);
        if (ec) {
            throw OsError(path_to_utf8(absolute));
        }
        while (!resolved.has_filename() && resolved.has_relative_path()) {
            resolved = resolved.parent_path();
        }
        return resolved;
    } catch (const OsError&) {
        throw;
    } catch (const std::exception&) {
        throw OsError(path_to_utf8(path));
    }
}

fs::path normalise_path_text(std::string_view utf8_path)
{
    return normalise_path(path_from_utf8(utf8_path));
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
    if (outer_key.compare(outer_key.size() - separator.size(), separator.size(), separator) != 0) {
        outer_key += separator;
    }
    return inner_key.compare(0, outer_key.size(), outer_key) == 0;
}

}  // namespace bkf
