// Conversions between UTF-8 text and file-system paths. Texts in the program are UTF-8; on
// Windows a path holds UTF-16, so every conversion goes through these two functions.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace bkf {

std::filesystem::path path_from_utf8(std::string_view text);
// Never throws: a Windows name may hold half of a UTF-16 surrogate pair, which becomes U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace bkf
