// Opening a folder in the desktop's file manager and a web page in the default browser. The
// manager and the window are given a FolderOpener (the window also a UrlOpener), so tests can
// record the calls instead of starting a file manager or a browser.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace bkf {

// Opens the path in the file manager and returns without waiting. Throws OsError when the file
// manager cannot be started.
using FolderOpener = std::function<void(const std::filesystem::path&)>;

// Opens an http or https address in the default browser and returns without waiting. Throws
// OsError for any other address or when the browser cannot be started.
using UrlOpener = std::function<void(const std::string&)>;

// Whether the address is one the browser may be handed: http:// or https://, no control characters.
bool is_web_address(std::string_view url);

namespace platform {

// Starts the system's file manager on the path: "explorer.exe PATH" on Windows, "xdg-open PATH"
// elsewhere. The path is passed as one argument, never through a command interpreter; the child's
// output is discarded and it is not waited for. Throws OsError when it cannot be started.
void open_folder_in_file_manager(const std::filesystem::path& path);

// Starts the default browser on the address: ShellExecute's "open" on Windows, "xdg-open URL"
// elsewhere, the address again one argument. Anything but an http or https address is refused
// with OsError, so a file or program address from outside never reaches the opener.
void open_url_in_browser(const std::string& url);

}  // namespace platform

// The opener the program uses: platform::open_folder_in_file_manager.
FolderOpener system_folder_opener();

// The opener the window uses for web pages: platform::open_url_in_browser.
UrlOpener system_url_opener();

}  // namespace bkf
