/*
 * Looks up variables and shell folders as UTF-16 and converts to UTF-8 only in
 * environment_variable. per_user_data_base takes the first source that gives a folder and ends at
 * "." when none does.
 */
#include <shlobj.h>
#include <windows.h>

#include <vector>

#include "platform/known_folders.h"
#include "platform/win32_text.h"

namespace bkf::platform {

namespace fs = std::filesystem;

namespace {

std::optional<std::wstring> wide_environment_variable(const std::wstring& name)
{
    // This size counts the closing null, the second call's length does not: "abc" gives 4 here and
    // 3 there. A variable set to nothing gives 1, which keeps it apart from one that is not set.
    const DWORD size = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (size == 0) {
        return std::nullopt;
    }
    std::wstring value(size, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(name.c_str(), value.data(), size);
    if (length == 0 || length >= size) {
        return length == 0 ? std::optional<std::wstring>(std::wstring()) : std::nullopt;
    }
    value.resize(length);
    return value;
}

std::optional<fs::path> known_folder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    std::optional<fs::path> result;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path) {
        result = fs::path(path);
    }
    ::CoTaskMemFree(path);
    return result;
}

}  // namespace

std::optional<std::string> environment_variable(const std::string& name)
{
    const auto value = wide_environment_variable(utf8_to_wide(name));
    if (!value) {
        return std::nullopt;
    }
    return wide_to_utf8(*value);
}

fs::path per_user_data_base()
{
    if (const auto local = wide_environment_variable(L"LOCALAPPDATA"); local && !local->empty()) {
        return fs::path(*local);
    }
    // Without the variable the per-user folder lives in the home folder.
    if (const auto home = known_folder(FOLDERID_Profile)) {
        return *home;
    }
    if (const auto profile = wide_environment_variable(L"USERPROFILE"); profile && !profile->empty()) {
        return fs::path(*profile);
    }
    return fs::path(L".");
}

fs::path executable_path()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return fs::path();
        }
        // A length equal to the buffer's size means the path was cut, so the buffer doubles, from
        // 260 to 520 and on, until the path fits with room to spare.
        if (length < buffer.size()) {
            return fs::path(std::wstring(buffer.data(), length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace bkf::platform
