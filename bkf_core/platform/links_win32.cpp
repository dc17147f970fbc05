/*
 * Tells links from ordinary entries on Windows, and creates, copies and removes them through Win32
 * calls. The link tests read an entry's attributes first, open it for its reparse tag only when
 * the reparse bit is set, and leave the decision to is_link_entry. A junction is made by building
 * its reparse data in memory and setting it on a new, empty folder. copy_link reads such data
 * back, hands a junction to create_directory_link and a symbolic link to CreateSymbolicLinkW.
 */
#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "platform/links.h"
#include "platform/win32_text.h"
#include "text/os_error.h"

namespace bkf::platform {

namespace fs = std::filesystem;

namespace {

constexpr DWORD DIRECTORY_BIT = FILE_ATTRIBUTE_DIRECTORY;
constexpr DWORD REPARSE_BIT = FILE_ATTRIBUTE_REPARSE_POINT;

// The mount-point form of REPARSE_DATA_BUFFER (declared only in the driver kit's headers).
struct MountPointReparseHeader {
    DWORD ReparseTag;
    WORD ReparseDataLength;
    WORD Reserved;
    // Offsets and lengths are in bytes, not characters. Offsets count from the end of this header,
    // or from the end of the flags that follow it in a symbolic link.
    WORD SubstituteNameOffset;
    WORD SubstituteNameLength;
    WORD PrintNameOffset;
    WORD PrintNameLength;
};
// ReparseDataLength leaves these 8 bytes out, so they are added back to get the size of the whole
// buffer.
constexpr std::size_t REPARSE_HEADER_SIZE = 8;  // tag, data length, reserved
constexpr std::size_t MAX_REPARSE_SIZE = 16 * 1024;

bool is_missing_error(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

[[noreturn]] void fail_link(DWORD error)
{
    const std::string text = system_error_text(error);
    throw OsError(text.empty() ? "mklink failed" : text);
}

// The target as the NT path a mount point stores ("\??\C:\folder") and as the name shown to users.
void junction_names(const fs::path& target, std::wstring& substitute, std::wstring& print)
{
    // A junction stores a full path, so a relative target is resolved against the working folder
    // here.
    std::wstring full = fs::absolute(target).wstring();
    if (full.rfind(L"\\\\?\\", 0) == 0) {
        full.erase(0, 4);
    }
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) {
        full.pop_back();
    }
    print = full;
    substitute = L"\\??\\" + full;
}

// The reparse tag of an entry, read without following it; 0 for an entry that is no reparse point.
// A tag that cannot be read counts as a junction's: nothing behind the entry is then touched.
std::uint32_t reparse_tag(const fs::path& path, std::uint32_t attributes)
{
    if ((attributes & REPARSE_BIT) == 0) {
        return 0;
    }
    // FILE_FLAG_OPEN_REPARSE_POINT opens the link and not its target; without
    // FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened at all.
    HANDLE handle = ::CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return IO_REPARSE_TAG_MOUNT_POINT;
    }
    FILE_ATTRIBUTE_TAG_INFO info{};
    const BOOL known = ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info);
    ::CloseHandle(handle);
    return known ? info.ReparseTag : IO_REPARSE_TAG_MOUNT_POINT;
}

}  // namespace

std::optional<std::uint32_t> file_attributes(const fs::path& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(attributes);
}

bool entry_exists(const fs::path& path)
{
    return file_attributes(path).has_value();
}

bool is_link_entry(std::uint32_t attributes, std::uint32_t reparse_tag)
{
    // Any tag that names another place (a junction, a symbolic link, a WSL link, a container's
    // link: Windows marks those "name surrogates") is a link; others are the entry itself.
    constexpr std::uint32_t NAME_SURROGATE_BIT = 0x20000000;  // IsReparseTagNameSurrogate
    // A junction's tag 0xA0000003 has the bit; a deduplicated file's 0x80000013 does not.
    return (attributes & REPARSE_BIT) != 0 && (reparse_tag & NAME_SURROGATE_BIT) != 0;
}

bool is_directory_link_entry(std::uint32_t attributes, std::uint32_t reparse_tag)
{
    return is_link_entry(attributes, reparse_tag) && (attributes & DIRECTORY_BIT) != 0;
}

bool is_link(const fs::path& path)
{
    const auto attributes = file_attributes(path);
    return attributes && is_link_entry(*attributes, reparse_tag(path, *attributes));
}

ListedKind listed_entry_kind(const fs::directory_entry& entry)
{
    // From the attributes: the C++ library's own status of an entry on Windows follows junctions.
    const auto attributes = file_attributes(entry.path());
    // An entry that went away after the listing has no attributes and ends here too, so it is
    // never reported as a folder or a file.
    if (!attributes || is_link_entry(*attributes, reparse_tag(entry.path(), *attributes))) {
        return ListedKind::other;
    }
    if ((*attributes & DIRECTORY_BIT) != 0) {
        return ListedKind::folder;
    }
    return (*attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? ListedKind::other : ListedKind::file;
}

bool resolving_keeps_plain_names()
{
    return false;
}

bool is_directory_link(const fs::path& path)
{
    const auto attributes = file_attributes(path);
    // The folder bit is that of the link entry itself, so a directory link whose target has gone
    // still counts.
    return attributes && is_directory_link_entry(*attributes, reparse_tag(path, *attributes));
}

void remove_link(const fs::path& path)
{
    const auto attributes = file_attributes(path);
    if (!attributes) {
        return;
    }
    // A folder link goes as an empty folder would: the link only, never its target's content.
    const BOOL removed =
        (*attributes & DIRECTORY_BIT) != 0 ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str());
    if (!removed) {
        const DWORD error = ::GetLastError();
        // An entry that vanished between the attribute look and the removal is already in the
        // wanted state.
        if (!is_missing_error(error)) {
            throw fs::filesystem_error("cannot remove the link", path,
                                       std::error_code(static_cast<int>(error), std::system_category()));
        }
    }
}

void create_directory_link(const fs::path& link, const fs::path& target)
{
    std::wstring substitute;
    std::wstring print;
    junction_names(target, substitute, print);
    const std::size_t names_bytes = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
    // For the target C:\data the substitute name has 11 characters and the print name 7. The names
    // then take (12 + 8) * 2 = 40 bytes with their nulls, the data length is 16 - 8 + 40 = 48, and
    // the buffer holds 56.
    const std::size_t data_length = sizeof(MountPointReparseHeader) - REPARSE_HEADER_SIZE + names_bytes;
    if (REPARSE_HEADER_SIZE + data_length > MAX_REPARSE_SIZE) {
        fail_link(ERROR_FILENAME_EXCED_RANGE);
    }
    std::vector<std::byte> buffer(REPARSE_HEADER_SIZE + data_length);
    MountPointReparseHeader header{};
    header.ReparseTag = IO_REPARSE_TAG_MOUNT_POINT;
    header.ReparseDataLength = static_cast<WORD>(data_length);
    header.SubstituteNameOffset = 0;
    header.SubstituteNameLength = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    // The print name starts after the substitute name and its null, at byte 24 for C:\data; the
    // lengths, 22 and 14 there, leave the nulls out.
    header.PrintNameOffset = static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t));
    header.PrintNameLength = static_cast<WORD>(print.size() * sizeof(wchar_t));
    std::memcpy(buffer.data(), &header, sizeof(header));
    std::byte* names = buffer.data() + sizeof(header);
    std::memcpy(names, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
    std::memcpy(names + header.PrintNameOffset, print.c_str(), (print.size() + 1) * sizeof(wchar_t));

    // The folder is made only after the data is complete, so a target that is too long leaves
    // nothing on disk. The call also fails when something is already at link, which is then left
    // untouched.
    if (!::CreateDirectoryW(link.c_str(), nullptr)) {
        fail_link(::GetLastError());
    }
    // Share mode 0 keeps others from opening the folder while it is being turned into a junction.
    HANDLE handle = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        ::RemoveDirectoryW(link.c_str());
        fail_link(error);
    }
    DWORD returned = 0;
    const BOOL set = ::DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                       static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
    // Read before CloseHandle, which may overwrite the thread's last error.
    const DWORD error = set ? ERROR_SUCCESS : ::GetLastError();
    ::CloseHandle(handle);
    // Without this removal a plain empty folder would stay at link and make the next attempt fail.
    if (!set) {
        ::RemoveDirectoryW(link.c_str());
        fail_link(error);
    }
}

void copy_link(const fs::path& link, const fs::path& copy)
{
    // The C++ library on Windows reads neither junctions nor symbolic links: the link's reparse
    // data is read here, and a link of the same kind made with what it names.
    HANDLE handle = ::CreateFileW(
        link.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        fail_link(::GetLastError());
    }
    std::vector<std::byte> buffer(MAX_REPARSE_SIZE);
    DWORD returned = 0;
    const BOOL read = ::DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                                        static_cast<DWORD>(buffer.size()), &returned, nullptr);
    const DWORD error = read ? ERROR_SUCCESS : ::GetLastError();
    ::CloseHandle(handle);
    if (!read) {
        fail_link(error);
    }
    MountPointReparseHeader header{};
    if (returned < sizeof header) {
        fail_link(ERROR_INVALID_REPARSE_DATA);
    }
    std::memcpy(&header, buffer.data(), sizeof header);
    // A symbolic link's data holds its flags between the header and the names.
    const bool symbolic = header.ReparseTag == IO_REPARSE_TAG_SYMLINK;
    // The names start at byte 16 for a junction and at byte 20 for a symbolic link.
    const std::size_t names_at = sizeof header + (symbolic ? sizeof(ULONG) : 0);
    // The name lambda copies without checks of its own, so both names must end within the bytes
    // that were returned. The sums are done in std::size_t, where two WORD values cannot wrap.
    // Tags other than the two known layouts are refused.
    if ((!symbolic && header.ReparseTag != IO_REPARSE_TAG_MOUNT_POINT) ||
        names_at + header.SubstituteNameOffset + header.SubstituteNameLength > returned ||
        names_at + header.PrintNameOffset + header.PrintNameLength > returned) {
        fail_link(ERROR_INVALID_REPARSE_DATA);
    }
    const auto name = [&buffer, names_at](WORD offset, WORD length) {
        std::wstring text(length / sizeof(wchar_t), L'\0');
        std::memcpy(text.data(), buffer.data() + names_at + offset, text.size() * sizeof(wchar_t));
        return text;
    };
    std::wstring substitute = name(header.SubstituteNameOffset, header.SubstituteNameLength);
    const std::wstring print = name(header.PrintNameOffset, header.PrintNameLength);
    ULONG flags = 0;
    if (symbolic) {
        std::memcpy(&flags, buffer.data() + sizeof header, sizeof flags);
    }
    constexpr ULONG RELATIVE_LINK = 1;  // SYMLINK_FLAG_RELATIVE
    if (!(symbolic && (flags & RELATIVE_LINK) != 0) && substitute.rfind(L"\\??\\", 0) == 0) {
        substitute.erase(0, 4);
    }
    // create_directory_link puts the prefix back and builds both names anew.
    if (!symbolic) {
        create_directory_link(copy, substitute);
        return;
    }
    const auto attributes = file_attributes(link);
    // Windows keeps file and folder symbolic links apart, so the kind comes from the link's own
    // folder bit, which is there even when the target is gone.
    const DWORD kind = attributes && (*attributes & DIRECTORY_BIT) != 0 ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    // A relative link keeps its stored text, so the copy resolves from its own folder. An absolute
    // one uses the print name, or the substitute name when there is none.
    const std::wstring& target = (flags & RELATIVE_LINK) != 0 || print.empty() ? substitute : print;
    if (!::CreateSymbolicLinkW(copy.c_str(), target.c_str(),
                               kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        fail_link(::GetLastError());
    }
}

}  // namespace bkf::platform
