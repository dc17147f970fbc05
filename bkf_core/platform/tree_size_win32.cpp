#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/links.h"
#include "platform/tree_size.h"

namespace bkf::platform {

namespace {

// Junctions are entered; this bounds how many may be nested, so a junction that leads back into
// its own tree cannot keep the walk going for ever.
constexpr int MAX_JUNCTION_NESTING = 16;

void count_file(TreeMeasure& total, std::uint64_t size, std::uint64_t filled)
{
    total.bytes += size;
    total.filled += std::min(size, filled);
    ++total.files;
}

void count_file_through_link(const std::wstring& path, TreeMeasure& total)
{
    HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    LARGE_INTEGER size{};
    const BOOL known = ::GetFileSizeEx(file, &size);
    ::CloseHandle(file);
    const std::uint64_t bytes = known && size.QuadPart > 0 ? static_cast<std::uint64_t>(size.QuadPart) : 0;
    count_file(total, bytes, bytes);
}

// A sparse file (sized before it was filled) holds on disk only what was written into it.
std::uint64_t sparse_file_filled(const std::wstring& path, std::uint64_t size)
{
    DWORD high = 0;
    const DWORD low = ::GetCompressedFileSizeW(path.c_str(), &high);
    if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) {
        return size;
    }
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

void walk(const std::wstring& folder, int junctions, bool first_byte, TreeMeasure& total)
{
    WIN32_FIND_DATAW data{};
    const std::wstring pattern = folder + L"\\*";
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        return;
    }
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
                walk(path, junctions, first_byte, total);
            } else {
                const std::uint64_t size =
                    (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
                const bool sparse = (data.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) != 0;
                count_file(total, size, sparse ? sparse_file_filled(path, size) : size);
            }
        } else if (data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT) {
            if (directory && junctions < MAX_JUNCTION_NESTING) {
                walk(path, junctions + 1, first_byte, total);
            }
        } else if (!directory) {
            count_file_through_link(path, total);  // a symbolic link to a file
        }
    } while (!(first_byte && total.bytes > 0) && ::FindNextFileW(find, &data));
    ::FindClose(find);
}

TreeMeasure measure(const std::filesystem::path& folder, bool first_byte)
{
    std::wstring top = folder.wstring();
    while (top.size() > 3 && (top.back() == L'\\' || top.back() == L'/')) {
        top.pop_back();
    }
    TreeMeasure total;
    walk(top, 0, first_byte, total);
    return total;
}

}  // namespace

std::uint64_t tree_size(const std::filesystem::path& folder)
{
    return measure(folder, false).bytes;
}

TreeMeasure tree_measure(const std::filesystem::path& folder)
{
    return measure(folder, false);
}

bool tree_holds_bytes(const std::filesystem::path& folder)
{
    return measure(folder, true).bytes > 0;
}

}  // namespace bkf::platform
