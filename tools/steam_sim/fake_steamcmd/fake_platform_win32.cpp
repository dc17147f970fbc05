#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "fake_steamcmd/fake_platform.h"

namespace bkf::sim {

namespace {

// A process that TerminateProcess ends runs no code, so the termination line is written at once,
// at the record's end, and replaced or taken back as the run goes on (runs on one record follow
// each other, so nobody else appends meanwhile).
std::filesystem::path armed_file;
std::optional<std::uintmax_t> armed_at;  // the record's size before the armed line

}  // namespace

std::filesystem::path running_program_folder(const char* /*argv0*/)
{
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(length);
    return std::filesystem::path(buffer).parent_path();
}

void die_by_signal(const std::string& kind)
{
    clear_termination_record();  // a crash leaves no line, as a signal that runs no handler
    if (kind == "abort") {
        std::abort();
    }
    // STATUS_ACCESS_VIOLATION for "segv", an external kill's status 1 otherwise.
    TerminateProcess(GetCurrentProcess(), kind == "segv" ? 0xC0000005u : 1u);
    std::abort();
}

void set_termination_record(const std::filesystem::path& file, const std::string& line)
{
    clear_termination_record();
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::exists(file, ec) ? std::filesystem::file_size(file, ec) : 0;
    if (ec) {
        return;
    }
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << line << std::flush;
    armed_file = file;
    armed_at = size;
}

void clear_termination_record()
{
    if (armed_at) {
        std::error_code ec;
        std::filesystem::resize_file(armed_file, *armed_at, ec);
        armed_at.reset();
    }
}

}  // namespace bkf::sim
