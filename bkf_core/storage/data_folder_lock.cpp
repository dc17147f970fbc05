/*
 * Takes the instance lock in the per-user folder and, when the data root is a different folder,
 * there too, and hands back both or none.
 */
#include "storage/data_folder_lock.h"

#include "storage/app_folders.h"
#include "text/path_text.h"

namespace bkf {

namespace fs = std::filesystem;

std::optional<std::vector<platform::InstanceLock>> lock_data_folders()
{
    const fs::path per_user = per_user_root();
    fs::create_directories(per_user);
    std::vector<fs::path> folders{per_user};
    const fs::path data_root = app_data_root();
    std::error_code ec;
    if (!fs::equivalent(data_root, per_user, ec)) {
        folders.push_back(data_root);
    }
    std::vector<platform::InstanceLock> locks;
    for (const fs::path& folder : folders) {
        auto lock = platform::InstanceLock::try_acquire(folder / path_from_utf8(INSTANCE_LOCK_FILE_NAME));
        if (!lock) {
            // Leaving here destroys `locks`, so a lock already taken on the per-user folder is
            // given up.
            return std::nullopt;
        }
        locks.push_back(std::move(*lock));
    }
    return locks;
}

}  // namespace bkf
