/*
 * Hands a normalised path to the caller's opener once it is known to exist; a download's UTF-8
 * path text is converted and takes the same route.
 */
#include "library/folder_opening.h"

#include <system_error>

#include "library/normalised_path.h"
#include "text/path_text.h"

namespace bkf {

namespace fs = std::filesystem;

void open_path_in_explorer(const fs::path& path, const FolderOpener& opener)
{
    const fs::path normal = normalise_path(path);
    std::error_code ec;
    // With the error code, a failed look-up also gives false, so an unreadable path is reported as
    // not found.
    if (!fs::exists(normal, ec)) {
        throw NotFoundError(path_to_utf8(normal));
    }
    opener(normal);
}

void open_download_folder(std::string_view download_path, const FolderOpener& opener)
{
    if (download_path.empty()) {
        throw NotFoundError("The download has no folder");
    }
    open_path_in_explorer(path_from_utf8(download_path), opener);
}

}  // namespace bkf
