// Opening folders in the desktop's file manager: a game's folder from its card, a finished
// download's item folder. The opener is given by the caller (system_folder_opener() in the
// program, a recorder in tests). Nothing here takes a lock; both run on the window's thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/folder_opener.h"
#include "text/os_error.h"

namespace bkf {

// The path (or session) to open does not exist.
class NotFoundError : public OsError {
public:
    using OsError::OsError;
};

// Normalises the path and opens it. Throws NotFoundError whose text is the normalised path when
// nothing exists there (nothing is started); the opener's OsError passes when the file manager
// cannot be started.
void open_path_in_explorer(const std::filesystem::path& path, const FolderOpener& opener);

// Opens a finished download's folder, its snapshot's downloadPath; throws NotFoundError when that
// is empty or missing. The manager's open_download_folder looks the session up under its lock and
// throws NotFoundError("Session not found") for an unknown id.
void open_download_folder(std::string_view download_path, const FolderOpener& opener);

}  // namespace bkf
