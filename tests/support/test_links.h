// Links in the tests, made the way the program makes its own: a junction for a folder on Windows,
// a symbolic link elsewhere. Where Windows (or Wine) cannot make one, the test is skipped with the
// reason; elsewhere a link that cannot be made fails the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/links.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace bkf::test {

// Makes `link` lead to the folder `target`; empty when made, else the system's reason.
inline std::string make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link)
{
    try {
        platform::create_directory_link(link, target);
        return {};
    } catch (const std::exception& error) {
        return error.what();
    }
}

// Makes `link` a symbolic link to the file `target`; empty when made, else the system's reason.
inline std::string make_file_link(const std::filesystem::path& target, const std::filesystem::path& link)
{
#ifdef _WIN32
    if (::CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        return {};
    }
    return "no symbolic link to a file can be made here (CreateSymbolicLinkW: error " +
           std::to_string(::GetLastError()) + ")";
#else
    std::error_code error;
    std::filesystem::create_symlink(target, link, error);
    return error ? error.message() : std::string();
#endif
}

}  // namespace bkf::test

#ifdef _WIN32
#define BKF_LINK_NOT_MADE(why) GTEST_SKIP() << "this system cannot make the link the test needs: " << (why)
#else
#define BKF_LINK_NOT_MADE(why) FAIL() << "the link the test needs was not made: " << (why)
#endif

// Makes a folder link (a junction on Windows) or ends the test: skipped on Windows, failed elsewhere.
#define BKF_FOLDER_LINK(target, link)                                                           \
    do {                                                                                        \
        if (const std::string bkf_link_error = ::bkf::test::make_folder_link((target), (link)); \
            !bkf_link_error.empty()) {                                                          \
            BKF_LINK_NOT_MADE(bkf_link_error);                                                  \
        }                                                                                       \
    } while (false)

// Makes a symbolic link to a file or ends the test the same way.
#define BKF_FILE_LINK(target, link)                                                           \
    do {                                                                                      \
        if (const std::string bkf_link_error = ::bkf::test::make_file_link((target), (link)); \
            !bkf_link_error.empty()) {                                                        \
            BKF_LINK_NOT_MADE(bkf_link_error);                                                \
        }                                                                                     \
    } while (false)
