#include "platform/path_case.h"

namespace bkf::platform {

// Windows looks names up without regard to case, so "Beta" and "BETA" are one folder.
bool paths_ignore_case()
{
    return true;
}

}  // namespace bkf::platform
