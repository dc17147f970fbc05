/*
 * Starts the simulator with pipes on its standard input and output and reads the base URL from its
 * first output line. Closing the input pipe is the request to stop, which wait_for_stop_request()
 * in the child sees as the end of its input. pid_ holds the open process handle, and stop() closes
 * it and resets it to -1, so a second call does nothing.
 */
#include <windows.h>

#include <future>
#include <stdexcept>
#include <string>

#include "sim_process.h"

namespace bkf::sim {

namespace {

// Quotes one argument the way CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& arg)
{
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Backslashes are special only before a quote, so they are counted until the next
        // character decides. Before a quote they are doubled, plus one for the quote itself: a\"b
        // becomes "a\\\"b". Before another character they stay as they are.
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace

std::filesystem::path SimProcess::default_exe()
{
#ifdef BKF_SIM_EXE
    return BKF_SIM_EXE;
#else
    return "steam-sim.exe";
#endif
}

SimProcess::SimProcess(const std::filesystem::path& catalog, std::filesystem::path exe,
                       std::chrono::milliseconds limit)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in_read = nullptr;
    HANDLE in_write = nullptr;
    HANDLE out_read = nullptr;
    HANDLE out_write = nullptr;
    if (!CreatePipe(&in_read, &in_write, &inherit, 0) || !CreatePipe(&out_read, &out_write, &inherit, 0)) {
        throw std::runtime_error("steam-sim: cannot make a pipe");
    }
    // Both pipes were made inheritable. If the child inherited this write end, it would keep its
    // own input open and not notice stop() closing it.
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);

    std::wstring command = quoted(exe.wstring()) + L" serve --catalog " + quoted(catalog.wstring());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_read;
    startup.hStdOutput = out_write;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, hence data() of a string that is not const.
    // Inheriting handles must be on for the child to get its pipe ends.
    const BOOL started = CreateProcessW(exe.wstring().c_str(), command.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
    CloseHandle(in_read);
    // Once this copy is closed, the child's end breaks the pipe and lets the reader below finish.
    CloseHandle(out_write);
    if (!started) {
        const DWORD error = GetLastError();
        CloseHandle(in_write);
        CloseHandle(out_read);
        throw std::runtime_error("steam-sim: cannot start " + exe.string() + " (Windows error " +
                                 std::to_string(error) + ")");
    }
    CloseHandle(info.hThread);
    pid_ = reinterpret_cast<long long>(info.hProcess);
    input_ = reinterpret_cast<long long>(in_write);

    // Read the first line on a helper thread so the wait can give up at the limit.
    auto line = std::async(std::launch::async, [out_read] {
        std::string text;
        char c = 0;
        DWORD got = 0;
        // Reading byte by byte stops right at the newline; a larger read could block for more
        // output.
        while (ReadFile(out_read, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
            text += c;
        }
        return text;
    });
    if (line.wait_for(limit) == std::future_status::ready) {
        base_url_ = line.get();
        // A child writing in text mode ends its line with \r\n.
        if (!base_url_.empty() && base_url_.back() == '\r') {
            base_url_.pop_back();
        }
    }
    if (base_url_.rfind("http://127.0.0.1:", 0) != 0) {
        stop();       // ends the child, which closes the pipe's far end
        line.wait();  // and so ends the reader before its handle goes
        CloseHandle(out_read);
        throw std::runtime_error("steam-sim: no base URL from " + exe.string());
    }
    CloseHandle(out_read);
}

SimProcess::~SimProcess()
{
    stop();
}

int SimProcess::stop()
{
    if (pid_ <= 0) {
        return -1;
    }
    const HANDLE process = reinterpret_cast<HANDLE>(pid_);
    // Closing its input is the simulator's way to stop cleanly on Windows.
    CloseHandle(reinterpret_cast<HANDLE>(input_));
    // The child gets five seconds to end by itself; after that it is ended by force, with exit
    // code 1.
    if (WaitForSingleObject(process, 5000) != WAIT_OBJECT_0) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    pid_ = -1;
    input_ = -1;
    return static_cast<int>(code);
}

}  // namespace bkf::sim
