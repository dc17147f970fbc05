// The environment the program's children get: the program's own, without the variables that carry
// the Steam account (its name, password and Steam Guard code). SteamCMD, the file manager and the
// browser never need them, and any program on the machine can read a process's environment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bkf::platform {

// Whether a "NAME=value" entry of an environment (or a bare NAME) is one of the account's variables:
// BKF_STEAM_USERNAME, BKF_STEAM_PASSWORD, BKF_STEAM_GUARD_CODE and the same without BKF_.
bool is_account_variable(std::string_view entry);

#ifdef _WIN32
// A Unicode environment block for CreateProcessW (CREATE_UNICODE_ENVIRONMENT): every entry of the
// program's environment but the account's variables and those `extra` sets, then the `extra`
// entries ("NAME=value", UTF-8), each ended by a NUL, the block by another.
std::wstring child_environment_block(const std::vector<std::string>& extra = {});
#else
// The entries of the program's environment but the account's variables and those `extra` sets, then
// the `extra` entries ("NAME=value"), ended by a null pointer, for execve and posix_spawn. The
// pointers are into the program's environment and into `extra`: build this right before the child
// starts, on the thread that starts it, with nothing changing the environment, and keep `extra`.
std::vector<char*> child_environment(const std::vector<std::string>& extra = {});
#endif

}  // namespace bkf::platform
