// Opening the window: what `brackenfold` without --self-test runs.
#pragma once

namespace bkf {

// Runs the window until it is closed; the program's exit status. A start that fails (no display,
// another Brackenfold on the data folder, a missing resource) prints the reason on standard error,
// shows it in a message box when a display is available, and returns non-zero.
int run_window(int argc, char** argv);

}  // namespace bkf
