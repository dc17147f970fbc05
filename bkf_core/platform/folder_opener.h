// Opening a folder in the desktop's file manager. The manager and the window are given a
// FolderOpener, so tests can record the calls instead of starting a file manager.
#pragma once

#include <filesystem>
#include <functional>

namespace bkf {

// Opens the path in the file manager and returns without waiting. Throws OsError when the file
// manager cannot be started.
using FolderOpener = std::function<void(const std::filesystem::path&)>;

namespace platform {

// Starts the system's file manager on the path: "explorer.exe PATH" on Windows, "xdg-open PATH"
// elsewhere. The path is passed as one argument, never through a command interpreter; the child's
// output is discarded and it is not waited for. Throws OsError when it cannot be started.
void open_folder_in_file_manager(const std::filesystem::path& path);

}  // namespace platform

// The opener the program uses: platform::open_folder_in_file_manager.
FolderOpener system_folder_opener();

}  // namespace bkf
