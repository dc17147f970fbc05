// A build without the Qt window: asking for the window prints the usage.
#include <iostream>

#include "command_line.h"
#include "window_entry.h"

namespace bkf {

int run_window(int, char**)
{
    std::cerr << usage_text();
    return 2;
}

}  // namespace bkf
