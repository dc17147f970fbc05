/*
 * Offers one fixed folder and decides by ownership whether it may be used. The check reads the
 * owner from the security descriptor of the folder, then of the steamcmd.exe in it if one is
 * found, and compares it with the user in the process token and with the built-in Administrators
 * group. An owner that cannot be read counts as a refusal.
 */
#include "platform/steamcmd_places.h"

#include <windows.h>

#include <aclapi.h>

#include <memory>
#include <system_error>
#include <vector>

namespace bkf::platform {

namespace {

struct LocalFreeDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};

// The security id of the user this program runs as; empty when it cannot be read.
std::vector<BYTE> current_user_sid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD size = 0;
    // Called without a buffer, this fails but sets size; the length is not fixed because the SID
    // is stored behind the TOKEN_USER structure.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    const bool read = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    if (!read) {
        return {};
    }
    const PSID user = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
    const DWORD length = GetLengthSid(user);
    // User.Sid points into buffer, which is freed on return, so the SID's bytes are copied into a
    // vector of their own.
    std::vector<BYTE> sid(length);
    return CopySid(length, sid.data(), user) ? sid : std::vector<BYTE>();
}

// The current user or the administrators own the file or folder; false when its owner cannot be
// read.
bool owned_by_user_or_administrators(const std::filesystem::path& path)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                              nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    // owner points into this descriptor, so held must outlive both EqualSid calls; it frees the
    // block with LocalFree on every return.
    const std::unique_ptr<void, LocalFreeDeleter> held(descriptor);
    if (owner == nullptr || !IsValidSid(owner)) {
        return false;
    }
    std::vector<BYTE> user = current_user_sid();
    if (!user.empty() && EqualSid(owner, user.data())) {
        return true;
    }
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(administrators);
    return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size) &&
           EqualSid(owner, administrators);
}

}  // namespace

std::vector<std::filesystem::path> steamcmd_user_places()
{
    return {std::filesystem::path(L"C:\\steamcmd")};
}

bool steamcmd_place_trusted(const std::filesystem::path& place)
{
    std::error_code ec;
    const std::filesystem::path program = place / L"steamcmd.exe";
    return owned_by_user_or_administrators(place) &&
           (!std::filesystem::exists(program, ec) || owned_by_user_or_administrators(program));
}

}  // namespace bkf::platform
