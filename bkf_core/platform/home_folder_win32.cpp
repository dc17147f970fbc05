/*
 * Asks the shell for the profile folder, falls back to a non-empty USERPROFILE, and throws OsError
 * when neither gives a folder.
 */
#include "platform/home_folder.h"

#include <shlobj.h>
#include <windows.h>

#include <cstdlib>

#include "text/os_error.h"

namespace bkf::platform {

std::filesystem::path home_folder()
{
    PWSTR profile = nullptr;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &profile)) && profile != nullptr) {
        // The path takes its own copy before the shell's buffer is freed.
        std::filesystem::path result(profile);
        ::CoTaskMemFree(profile);
        return result;
    }
    ::CoTaskMemFree(profile);
    if (const wchar_t* env = ::_wgetenv(L"USERPROFILE"); env != nullptr && *env != L'\0') {
        return std::filesystem::path(env);
    }
    throw OsError("The home folder is not known.");
}

}  // namespace bkf::platform
