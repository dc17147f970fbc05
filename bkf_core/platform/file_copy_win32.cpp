/*
 * Copies the bytes first and the times last, because writing the target would change its
 * modification time again.
 */
#include "platform/file_copy.h"
#include "platform/file_times.h"

namespace bkf::platform {

namespace fs = std::filesystem;

void copy_regular_file(const fs::path& from, const fs::path& to)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::status(from).permissions(), fs::perm_options::replace);
    copy_file_times(from, to);
}

}  // namespace bkf::platform
