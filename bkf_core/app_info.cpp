/*
 * Returns the version text fixed at compile time by BKF_VERSION.
 */
#include "app_info.h"

namespace bkf {

std::string_view app_version()
{
    return BKF_VERSION;
}

}  // namespace bkf
