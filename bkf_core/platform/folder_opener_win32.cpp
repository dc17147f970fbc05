/*
 * Starts Explorer on a folder through CreateProcessW and hands web addresses to the shell through
 * ShellExecuteW, without waiting for the started program to end. Text is passed to the system as
 * UTF-16, and failures are thrown as OsError with a message in UTF-8. The last two functions wrap
 * these openers as std::function objects.
 */
#include "platform/folder_opener.h"

#include <windows.h>
// shellapi.h needs the types windows.h declares.
#include <shellapi.h>

#include <string>
#include <vector>

#include "text/os_error.h"

namespace bkf::platform {

namespace {

std::string last_error_text(DWORD code)
{
    wchar_t* buffer = nullptr;
    // The system allocates the text and stores its address in buffer, hence the cast. It is copied
    // into a string before LocalFree releases it.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
    ::LocalFree(buffer);
    // System messages usually end in a line break, which does not belong inside a longer error
    // text.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.pop_back();
    }
    // The first call only measures, the second converts. The length is passed explicitly, so no
    // terminator is counted.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr,
                                           0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), size, nullptr,
                          nullptr);
    return utf8.empty() ? "error " + std::to_string(code) : utf8;
}

}  // namespace

void open_folder_in_file_manager(const std::filesystem::path& path)
{
    // Explorer from the Windows folder itself, never found through the search path.
    std::wstring windows_dir(MAX_PATH, L'\0');
    const UINT length = ::GetWindowsDirectoryW(windows_dir.data(), static_cast<UINT>(windows_dir.size()));
    // Success returns the length without the terminator, and a buffer that is too small returns
    // the size needed, so a length that does not fit counts as a failure.
    if (length == 0 || length >= windows_dir.size()) {
        throw OsError("Could not start explorer.exe: " + last_error_text(::GetLastError()));
    }
    windows_dir.resize(length);
    const std::wstring application = windows_dir + L"\\explorer.exe";
    // A Windows path cannot contain a double quote, so quoting the path keeps it one argument. A
    // final backslash (as in "C:\") is doubled so that it does not escape the closing quote.
    std::wstring argument = path.wstring();
    if (!argument.empty() && argument.back() == L'\\') {
        argument.push_back(L'\\');
    }
    std::wstring command_line = L"explorer.exe \"" + argument + L"\"";
    // CreateProcessW may modify the command line it is given, so it gets a writable copy that ends
    // in a NUL.
    std::vector<wchar_t> writable(command_line.begin(), command_line.end());
    writable.push_back(L'\0');

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(application.c_str(), writable.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                          nullptr, nullptr, &startup, &process)) {
        throw OsError("Could not start explorer.exe: " + last_error_text(::GetLastError()));
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
}

void open_url_in_browser(const std::string& url)
{
    // Checked before the shell sees the text, because the "open" verb also works on files and
    // programs.
    if (!is_web_address(url)) {
        throw OsError("Not a web address: " + url);
    }
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, url.data(), static_cast<int>(url.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, url.data(), static_cast<int>(url.size()), wide.data(), size);
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success by a value above 32; the result is a number in the form of a
    // handle and is not closed.
    if (result <= 32) {
        throw OsError("Could not open the browser: " + last_error_text(::GetLastError()));
    }
}

}  // namespace bkf::platform

namespace bkf {

FolderOpener system_folder_opener()
{
    return [](const std::filesystem::path& path) { platform::open_folder_in_file_manager(path); };
}

UrlOpener system_url_opener()
{
    return [](const std::string& url) { platform::open_url_in_browser(url); };
}

}  // namespace bkf
