// Opening the window on Linux: `brackenfold` hands the process over to `brackenfold-window` beside
// it (same process, same arguments), so that the windowless self-test never loads Qt and the
// libraries below it, which would cost most of its start.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/known_folders.h"
#include "window_entry.h"

namespace bkf {

int run_window(int, char** argv)
{
    const std::filesystem::path window_program =
        platform::executable_path().parent_path() / "brackenfold-window";
    ::execv(window_program.c_str(), argv);
    const int error = errno;
    std::cerr << "Brackenfold cannot open its window: " << window_program.string()
              << " could not be started: " << std::strerror(error) << ".\n";
    return 1;
}

}  // namespace bkf
