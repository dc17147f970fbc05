/*
 * Accepts an address by its scheme, compared without regard to ASCII case, and by the absence of
 * control characters.
 */
#include "platform/folder_opener.h"

#include <algorithm>

namespace bkf {

bool is_web_address(std::string_view url)
{
    const auto starts = [&](std::string_view prefix) {
        if (url.size() <= prefix.size()) {
            return false;
        }
        return std::equal(prefix.begin(), prefix.end(), url.begin(), [](char a, char b) {
            return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
        });
    };
    if (!starts("http://") && !starts("https://")) {
        return false;
    }
    return std::none_of(url.begin(), url.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace bkf
