// Copying one regular file with its permission bits and times.
#pragma once

#include <filesystem>

namespace bkf::platform {

// Replaces `to` by a copy of the regular file `from` (a link is followed): its bytes, permission
// bits and access and modification times. Throws std::filesystem::filesystem_error, also when
// `from` is no regular file.
void copy_regular_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace bkf::platform
