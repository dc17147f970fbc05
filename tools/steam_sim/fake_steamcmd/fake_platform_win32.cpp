#include <windows.h>

#include <cstdlib>
#include <string>

#include "fake_steamcmd/fake_platform.h"

namespace bkf::sim {

std::filesystem::path running_program_folder(const char* /*argv0*/)
{
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(length);
    return std::filesystem::path(buffer).parent_path();
}

void die_by_signal(const std::string& kind)
{
    if (kind == "abort") {
        std::abort();
    }
    // STATUS_ACCESS_VIOLATION for "segv", an external kill's status 1 otherwise.
    TerminateProcess(GetCurrentProcess(), kind == "segv" ? 0xC0000005u : 1u);
    std::abort();
}

}  // namespace bkf::sim
