#include <windows.h>

#include <string>

#include "platform/links.h"
#include "platform/tree_size.h"

namespace bkf::platform {

namespace {

// Junctions are entered; this bounds how many may be nested, so a junction that leads back into
// its own tree cannot keep the walk going for ever.
constexpr int MAX_JUNCTION_NESTING = 16;

std::uint64_t file_size_through_link(const std::wstring& path)
{
    HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 0;
    }
    LARGE_INTEGER size{};
    const BOOL known = ::GetFileSizeEx(file, &size);
    ::CloseHandle(file);
    return known && size.QuadPart > 0 ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

std::uint64_t walk(const std::wstring& folder, int junctions)
{
    WIN32_FIND_DATAW data{};
    const std::wstring pattern = folder + L"\\*";
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        return 0;
    }
    std::uint64_t total = 0;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        const std::wstring path = folder + L"\\" + name;
        const bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // The listing gives a reparse point's tag: only junctions and symbolic links are links, and
        // another reparse point (a cloud-storage placeholder) is sized as the folder or file it is.
        const bool reparse = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (!is_link_entry(data.dwFileAttributes, reparse ? data.dwReserved0 : 0)) {
            if (directory) {
                total += walk(path, junctions);
            } else {
                total += (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            }
        } else if (data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT) {
            if (directory && junctions < MAX_JUNCTION_NESTING) {
                total += walk(path, junctions + 1);
            }
        } else if (!directory) {
            total += file_size_through_link(path);  // a symbolic link to a file
        }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return total;
}

}  // namespace

std::uint64_t tree_size(const std::filesystem::path& folder)
{
    std::wstring top = folder.wstring();
    while (top.size() > 3 && (top.back() == L'\\' || top.back() == L'/')) {
        top.pop_back();
    }
    return walk(top, 0);
}

bool tree_holds_bytes(const std::filesystem::path& folder)
{
    return tree_size(folder) > 0;
}

}  // namespace bkf::platform
