#include "text/path_text.h"

#include <type_traits>

#include "text/utf8_text.h"

namespace bkf {

std::filesystem::path path_from_utf8(std::string_view text)
{
    const std::u8string utf8(reinterpret_cast<const char8_t*>(text.data()), text.size());
    return std::filesystem::path(utf8);
}

std::string path_to_utf8(const std::filesystem::path& path)
{
    if constexpr (std::is_same_v<std::filesystem::path::value_type, wchar_t>) {
        // UTF-16, where a name may hold half of a surrogate pair (path::u8string throws on one):
        // each unpaired half becomes U+FFFD.
        const auto& units = path.native();
        std::string out;
        out.reserve(units.size());
        for (std::size_t i = 0; i < units.size(); ++i) {
            const auto unit = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(units[i]));
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size()) {
                const auto next =
                    static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(units[i + 1]));
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                    ++i;
                    continue;
                }
            }
            // append_utf8 writes U+FFFD for a surrogate.
            append_utf8(out, unit);
        }
        return out;
    } else {
        const std::u8string utf8 = path.u8string();
        return std::string(reinterpret_cast<const char*>(utf8.data()), utf8.size());
    }
}

}  // namespace bkf
