#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/file_replace.h"

#include "platform/win32_text.h"
#include "text/os_error.h"
#include "text/path_text.h"

namespace bkf::platform {

namespace {

// How long a replace waits for readers of the old file.
constexpr auto REPLACE_WAIT_LIMIT = std::chrono::seconds(2);

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, DWORD error)
{
    throw OsError(what + " " + path_to_utf8(path) + ": " + system_error_text(error));
}

}  // namespace

void write_new_file_synced(const std::filesystem::path& path, std::string_view bytes)
{
    HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        fail("Could not create", path, ::GetLastError());
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        DWORD done = 0;
        if (!::WriteFile(file, bytes.data() + written, chunk, &done, nullptr)) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(file);
            fail("Could not write", path, error);
        }
        written += done;
    }
    if (!::FlushFileBuffers(file)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        fail("Could not write", path, error);
    }
    if (!::CloseHandle(file)) {
        fail("Could not write", path, ::GetLastError());
    }
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // A reader of the old file (the C runtime opens files without sharing their deletion, and so do
    // virus scanners and indexers) makes the replace fail with a refused access while it reads:
    // the replace is tried again until the reader is done, for a while.
    const auto deadline = std::chrono::steady_clock::now() + REPLACE_WAIT_LIMIT;
    while (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = ::GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
            std::chrono::steady_clock::now() >= deadline) {
            fail("Could not replace", to, error);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::error_code rename_entry(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // Not std::filesystem::rename: MinGW's asks the system to copy across volumes, which it cannot
    // do for a folder, and then reports a refused access instead of another volume.
    if (::MoveFileExW(from.c_str(), to.c_str(), 0)) {
        return {};
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_NOT_SAME_DEVICE) {
        return std::make_error_code(std::errc::cross_device_link);
    }
    return {static_cast<int>(error), std::system_category()};
}

}  // namespace bkf::platform
