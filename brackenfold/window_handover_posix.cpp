// Opening the window on Linux: `brackenfold` hands the process over to `brackenfold-window` (same
// process, same arguments), so that the windowless self-test never loads Qt and the libraries below
// it, which would cost most of its start. The window program lies beside `brackenfold`, or, in an
// installation, among the installation's private programs (libexec/brackenfold).
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/known_folders.h"
#include "storage/app_folders.h"
#include "window_entry.h"

namespace bkf {

int run_window(int, char** argv)
{
    const std::filesystem::path folder = current_app_layout().installed
                                             ? current_app_layout().install_dir / BKF_BIN_TO_WINDOW_DIR
                                             : platform::executable_path().parent_path();
    const std::filesystem::path window_program = (folder / "brackenfold-window").lexically_normal();
    ::execv(window_program.c_str(), argv);
    const int error = errno;
    std::cerr << "Brackenfold cannot open its window: " << window_program.string()
              << " could not be started: " << std::strerror(error) << ".\n";
    return 1;
}

}  // namespace bkf
