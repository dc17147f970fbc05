// Child processes on Windows: CreateProcessW without a console window, three anonymous pipes, and
// only those three handles inherited. Arguments are quoted the way CommandLineToArgvW reads them.
//
// Every child is put into one job object that kills its processes when the job's last handle
// closes. The program holds that handle for its whole life and never closes it, so when the
// program ends in any way (even killed from the Task Manager) Windows closes it and SteamCMD ends
// too, instead of running on unwatched with an account's password on its command line.
#include <windows.h>

#include <thread>

#include "platform/child_environment.h"
#include "platform/process.h"
#include "text/os_error.h"
#include "text/path_text.h"

namespace bkf {

namespace {

std::string system_text(DWORD error)
{
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
        const int size =
            WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        text.resize(static_cast<std::size_t>(size));
        WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(), size, nullptr,
                            nullptr);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
            text.pop_back();
        }
    }
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    return text.empty() ? "error " + std::to_string(error) : text;
}

// The system's sentence about a program that could not be started, its place holder ("%1 is not a
// valid Win32 application.") filled with the program's name, after the program's path.
std::string program_error(const std::filesystem::path& program, DWORD error)
{
    std::string text = system_text(error);
    const std::string name = path_to_utf8(program.filename());
    for (std::size_t at = text.find("%1"); at != std::string::npos; at = text.find("%1", at + name.size())) {
        text.replace(at, 2, name);
    }
    return path_to_utf8(program) + ": " + text;
}

std::wstring widen(std::string_view text)
{
    if (text.empty()) {
        return {};
    }
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// One argument as CommandLineToArgvW and the C runtime read it back unchanged.
void append_quoted(std::wstring& line, const std::wstring& arg)
{
    if (!line.empty()) {
        line += L' ';
    }
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

void close_handle(HANDLE& handle)
{
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
    handle = nullptr;
}

struct PipeHandles {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ~PipeHandles()
    {
        close_handle(read_end);
        close_handle(write_end);
    }
};

// A pipe whose child-side end is inheritable and whose parent-side end is not.
void open_pipe(PipeHandles& pipe, bool child_reads)
{
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&pipe.read_end, &pipe.write_end, &attributes, 0)) {
        throw OsError("Could not create a pipe: " + system_text(GetLastError()));
    }
    SetHandleInformation(child_reads ? pipe.write_end : pipe.read_end, HANDLE_FLAG_INHERIT, 0);
}

// The job that ends every child with this program; nullptr when Windows refused to make one.
HANDLE program_job()
{
    static const HANDLE job = [] {
        HANDLE created = CreateJobObjectW(nullptr, nullptr);
        if (created == nullptr) {
            return HANDLE{nullptr};
        }
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            CloseHandle(created);
            return HANDLE{nullptr};
        }
        return created;  // never closed: Windows closes it when the program ends
    }();
    return job;
}

}  // namespace

struct ChildProcess::Native {
    HANDLE process = nullptr;
    HANDLE stdin_pipe = nullptr;
    HANDLE stdout_pipe = nullptr;
    HANDLE stderr_pipe = nullptr;
    mutable std::mutex stdin_mutex;
};

ChildProcess::ChildProcess() : native_(std::make_unique<Native>()) {}

ChildProcess::~ChildProcess()
{
    close_handle(native_->stdin_pipe);
    close_handle(native_->stdout_pipe);
    close_handle(native_->stderr_pipe);
    close_handle(native_->process);
}

std::shared_ptr<ChildProcess> ChildProcess::start(const ProcessSpec& spec,
                                                  const std::vector<std::string>& environment)
{
    PipeHandles in;
    PipeHandles out;
    PipeHandles err;
    open_pipe(in, true);
    open_pipe(out, false);
    open_pipe(err, false);

    const std::wstring program = spec.program.wstring();
    std::wstring command_line;
    append_quoted(command_line, program);
    for (const std::string& arg : spec.arguments) {
        append_quoted(command_line, widen(arg));
    }

    HANDLE inherited[3] = {in.read_end, out.write_end, err.write_end};
    SIZE_T list_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<unsigned char> list_storage(list_size);
    auto* attribute_list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
    if (!InitializeProcThreadAttributeList(attribute_list, 1, 0, &list_size)) {
        throw OsError(system_text(GetLastError()));
    }
    UpdateProcThreadAttribute(attribute_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                              sizeof inherited, nullptr, nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = in.read_end;
    startup.StartupInfo.hStdOutput = out.write_end;
    startup.StartupInfo.hStdError = err.write_end;
    startup.lpAttributeList = attribute_list;

    const std::wstring working_dir = spec.working_dir.wstring();
    // The account's variables stay with this program (see child_environment.h).
    std::wstring environment_block = platform::child_environment_block(environment);
    PROCESS_INFORMATION info{};
    // Started suspended, so it is in the job before it can start processes of its own.
    const BOOL started = CreateProcessW(
        program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
        CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
        environment_block.data(), working_dir.empty() ? nullptr : working_dir.c_str(), &startup.StartupInfo,
        &info);
    const DWORD error = GetLastError();
    DeleteProcThreadAttributeList(attribute_list);
    if (!started) {
        throw OsError(program_error(spec.program, error));
    }
    // A child outside the job still works; it only would not end with the program. Windows 8 and
    // later nest jobs, so this fails only when the job cannot be made at all.
    if (HANDLE job = program_job()) {
        AssignProcessToJobObject(job, info.hProcess);
    }
    if (ResumeThread(info.hThread) == static_cast<DWORD>(-1)) {
        const DWORD resume_error = GetLastError();
        TerminateProcess(info.hProcess, 1);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        throw OsError(program_error(spec.program, resume_error));
    }
    CloseHandle(info.hThread);

    std::shared_ptr<ChildProcess> child(new ChildProcess());
    child->pid_ = static_cast<long>(info.dwProcessId);
    child->native_->process = info.hProcess;
    std::swap(child->native_->stdin_pipe, in.write_end);
    std::swap(child->native_->stdout_pipe, out.read_end);
    std::swap(child->native_->stderr_pipe, err.read_end);
    return child;
}

bool ChildProcess::write_stdin(std::string_view bytes)
{
    std::lock_guard lock(native_->stdin_mutex);
    if (native_->stdin_pipe == nullptr) {
        return false;
    }
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(native_->stdin_pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                       nullptr)) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    // No FlushFileBuffers: on a pipe it waits until the child has read everything, and SteamCMD
    // does not read while it fails a login. A pipe write is in the pipe once WriteFile returns.
    return true;
}

void ChildProcess::close_stdin()
{
    std::lock_guard lock(native_->stdin_mutex);
    close_handle(native_->stdin_pipe);
}

bool ChildProcess::stdin_open() const
{
    std::lock_guard lock(native_->stdin_mutex);
    return native_->stdin_pipe != nullptr;
}

ReadResult ChildProcess::read(ProcessStream stream, std::chrono::milliseconds limit)
{
    HANDLE pipe = stream == ProcessStream::out ? native_->stdout_pipe : native_->stderr_pipe;
    if (pipe == nullptr) {
        return {ReadStatus::closed, {}};
    }
    // Anonymous pipes have no overlapped reads: look for bytes until some arrive or time is up.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            return {ReadStatus::closed, {}};
        }
        if (available > 0) {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return {ReadStatus::timeout, {}};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    char buffer[8192];
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) {
        return {ReadStatus::closed, {}};
    }
    return {ReadStatus::data, std::string(buffer, got)};
}

std::optional<int> ChildProcess::poll()
{
    std::lock_guard lock(state_mutex_);
    if (exit_code_ || native_->process == nullptr) {
        return exit_code_;
    }
    if (WaitForSingleObject(native_->process, 0) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(native_->process, &code);
    exit_code_ = static_cast<int>(code);
    return exit_code_;
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds limit)
{
    if (native_->process != nullptr) {
        WaitForSingleObject(native_->process, static_cast<DWORD>(limit.count()));
    }
    return poll();
}

bool ChildProcess::terminate()
{
    std::lock_guard lock(state_mutex_);
    if (exit_code_ || native_->process == nullptr) {
        return true;
    }
    return TerminateProcess(native_->process, 1) != 0 ||
           WaitForSingleObject(native_->process, 0) == WAIT_OBJECT_0;
}

bool ChildProcess::kill()
{
    return terminate();
}

}  // namespace bkf
