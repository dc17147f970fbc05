/*
 * Builds the environment handed to a child process: the current variables, minus the account
 * variables and minus those that the caller's extra entries replace, followed by the extra
 * entries. Both platform branches filter through the same name comparison and differ in the
 * result, one wide-character block on Windows and a null-terminated pointer array elsewhere. Extra
 * entries are not filtered, so an account variable given there does reach the child.
 */
#include "platform/child_environment.h"

#include <algorithm>
#include <array>

#ifdef _WIN32
#include <windows.h>
#else
extern char** environ;
#endif

namespace bkf::platform {

namespace {

constexpr std::array<std::string_view, 6> ACCOUNT_VARIABLES{"BKF_STEAM_USERNAME",   "BKF_STEAM_PASSWORD",
                                                            "BKF_STEAM_GUARD_CODE", "STEAM_USERNAME",
                                                            "STEAM_PASSWORD",       "STEAM_GUARD_CODE"};

// Windows compares variable names without regard to case.
bool same_name(std::string_view a, std::string_view b)
{
#ifdef _WIN32
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (upper(a[i]) != upper(b[i])) {
            return false;
        }
    }
    return true;
#else
    return a == b;
#endif
}

// "PATH=/bin" gives "PATH", and "=C:=C:\work" gives "=C:" because the search starts at the second
// character. A text without "=" is returned whole, so a bare name works as well as an entry.
std::string_view name_of(std::string_view entry)
{
    // A Windows entry may start with "=" (the per-drive folders): the name is up to the next one.
    return entry.substr(0, entry.find('=', 1));
}

bool set_by(std::string_view name, const std::vector<std::string>& extra)
{
    for (const std::string& entry : extra) {
        if (same_name(name, name_of(entry))) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool is_account_variable(std::string_view entry)
{
    const std::string_view name = name_of(entry);
    for (const std::string_view variable : ACCOUNT_VARIABLES) {
        if (same_name(name, variable)) {
            return true;
        }
    }
    return false;
}

#ifdef _WIN32
std::wstring child_environment_block(const std::vector<std::string>& extra)
{
    std::wstring block;
    wchar_t* strings = ::GetEnvironmentStringsW();
    if (strings == nullptr) {
        return std::wstring(2, L'\0');
    }
    // Each entry ends with a null character and an empty entry ends the block, hence the step of
    // size plus one.
    for (const wchar_t* entry = strings; *entry != L'\0';) {
        const std::wstring_view text(entry);
        // Names are ASCII; a narrowed copy of the name is enough to compare it.
        std::string name;
        for (const wchar_t c : text.substr(0, text.find(L'=', 1))) {
            // The "?" keeps a name with other characters from matching an account variable.
            name.push_back(c < 128 ? static_cast<char>(c) : '?');
        }
        if (!is_account_variable(name) && !set_by(name, extra)) {
            block.append(text).push_back(L'\0');
        }
        entry += text.size() + 1;
    }
    ::FreeEnvironmentStringsW(strings);
    for (const std::string& entry : extra) {
        // The first call only measures. As the size is passed explicitly, no terminator is
        // counted, and the one the block needs is added below.
        const int length =
            ::MultiByteToWideChar(CP_UTF8, 0, entry.data(), static_cast<int>(entry.size()), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
        ::MultiByteToWideChar(CP_UTF8, 0, entry.data(), static_cast<int>(entry.size()), wide.data(), length);
        block.append(wide).push_back(L'\0');
    }
    // A block without entries still needs two null characters: this one and the final one below.
    if (block.empty()) {
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}
#else
// The pointers are borrowed from environ and from extra, so both must stay unchanged until the
// array has been used.
std::vector<char*> child_environment(const std::vector<std::string>& extra)
{
    std::vector<char*> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!is_account_variable(*entry) && !set_by(name_of(*entry), extra)) {
            entries.push_back(*entry);
        }
    }
    for (const std::string& entry : extra) {
        entries.push_back(const_cast<char*>(entry.c_str()));  // execve does not write through it
    }
    entries.push_back(nullptr);
    return entries;
}
#endif

}  // namespace bkf::platform
