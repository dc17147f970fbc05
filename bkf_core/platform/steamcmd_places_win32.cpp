#include "platform/steamcmd_places.h"

namespace bkf::platform {

std::vector<std::filesystem::path> steamcmd_user_places()
{
    return {std::filesystem::path(L"C:\\steamcmd")};
}

}  // namespace bkf::platform
