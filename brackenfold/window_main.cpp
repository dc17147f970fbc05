// brackenfold-window: the window, as the program `brackenfold` hands over to when it is started
// without --self-test (Linux). Takes the same arguments.
#include "window_entry.h"

int main(int argc, char** argv)
{
    return bkf::run_window(argc, argv);
}
