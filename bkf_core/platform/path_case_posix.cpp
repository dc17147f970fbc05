#include "platform/path_case.h"

namespace bkf::platform {

// POSIX file systems tell "Beta" and "BETA" apart.
bool paths_ignore_case()
{
    return false;
}

}  // namespace bkf::platform
