/*
 * Opens the folder, asks the system for the handle's final path and lower-cases it, so that
 * spellings differing in case or leading through links give one key.
 */
#include "platform/folder_identity.h"

#include <windows.h>

#include <string>

#include "text/path_text.h"

namespace bkf::platform {

std::optional<std::string> folder_identity(const std::filesystem::path& folder)
{
    // Opening with backup semantics opens a folder; without FILE_FLAG_OPEN_REPARSE_POINT the handle
    // is the folder a junction or symbolic link leads to.
    HANDLE handle = ::CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::wstring buffer(512, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                               FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // A buffer that is too small makes the call return the size it needs, otherwise the length
    // without the terminator. A result of 600 thus leads to a second try with 601 characters.
    if (length >= buffer.size()) {
        buffer.assign(length + 1, L'\0');
        length = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    ::CloseHandle(handle);
    // Zero is a failure; a length that still does not fit means the path grew between the calls.
    if (length == 0 || length >= buffer.size()) {
        return std::nullopt;
    }
    buffer.resize(length);
    ::CharLowerBuffW(buffer.data(), static_cast<DWORD>(buffer.size()));
    return path_to_utf8(std::filesystem::path(buffer));
}

}  // namespace bkf::platform
