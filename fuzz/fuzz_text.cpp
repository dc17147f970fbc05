// The text rules applied to what Steam and the user send: the file id taken from an address, the
// one-line reason, the folder name, the item description and its character references. The first
// byte picks the rule ('i' file id, 'r' reason, 'n' name, 'd' description, 'e' references, any
// other byte by its value); the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/download_session.h"
#include "engine/steam_fields.h"
#include "fuzz_support.h"
#include "text/html_entities.h"
#include "text/text_helpers.h"
#include "text/utf8_text.h"

namespace {

using bkf::fuzz::is_valid_utf8;

// Empty text is not a number here, although the search alone would accept it.
bool is_digits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

void check_file_id(std::string_view address)
{
    const auto id = bkf::extract_published_file_id(address);
    // Finding no id is checked too: the loop below searches the address on its own and fails if a
    // usable id was passed over.
    if (!id) {
        // The first id mark followed by digits decides: there is none, or its digits are more
        // than a Steam id holds.
        for (std::size_t at = 0; at + 4 < address.size(); ++at) {
            // The mark is four characters long, and the loop bound leaves at least one character
            // after it, so a mark at the very end is not looked at.
            if ((address[at] != '?' && address[at] != '&') || address.substr(at + 1, 3) != "id=") {
                continue;
            }
            const std::size_t start = at + 4;
            std::size_t end = start;
            while (end < address.size() && address[end] >= '0' && address[end] <= '9') {
                ++end;
            }
            // A mark without digits is passed over: in "?id=x&id=42" the second one decides. The
            // break then keeps later marks out of it.
            if (end > start) {
                BKF_FUZZ_CHECK(end - start > bkf::STEAM_ID_MAX_DIGITS,
                               "an id mark followed by at most 20 digits gives a file id");
                break;
            }
        }
        return;
    }
    BKF_FUZZ_CHECK(is_digits(*id), "a file id holds digits only");
    // The id must stand in the address as it was returned, right after one of the two marks:
    // "?a=1&id=42" satisfies only the second search.
    const bool after_query = address.find("?id=" + *id) != std::string_view::npos;
    const bool after_member = address.find("&id=" + *id) != std::string_view::npos;
    BKF_FUZZ_CHECK(after_query || after_member, "the file id follows ?id= or &id= in the address");
}

void check_reason(std::string_view text)
{
    const std::string reason = bkf::normalise_reason(text);
    BKF_FUZZ_CHECK(is_valid_utf8(reason), "a reason is valid UTF-8");
    BKF_FUZZ_CHECK(reason.find("  ") == std::string::npos, "a reason has no double space");
    BKF_FUZZ_CHECK(reason.find_first_of("\r\n\t") == std::string::npos, "a reason stays on one line");
    // A reason may be empty, and then it has no first or last character to look at.
    if (!reason.empty()) {
        // The ends are compared as code points because a white space character can take several
        // bytes in UTF-8.
        const std::u32string chars = bkf::utf8_to_u32(reason);
        for (const char32_t end : {chars.front(), chars.back()}) {
            BKF_FUZZ_CHECK(!bkf::is_white_space(end) && end != U':' && end != U',' && end != U'-',
                           "a reason is trimmed");
        }
    }
    // Cutting one character can lay bare another: without its colon, "failed :" ends in a space. A
    // second pass that still finds work shows that the first stopped too early.
    BKF_FUZZ_CHECK(bkf::normalise_reason(reason) == reason, "a reason is its own normal form");
}

void check_safe_name(std::string_view text)
{
    const std::string name = bkf::safe_name(text);
    // Holds for empty text as well, and must come before front and back are read below.
    BKF_FUZZ_CHECK(!name.empty(), "a name is never empty");
    BKF_FUZZ_CHECK(is_valid_utf8(name), "a name is valid UTF-8");
    const std::u32string chars = bkf::utf8_to_u32(name);
    // The limit counts code points, not bytes, so 80 two-byte letters pass with 160 bytes.
    BKF_FUZZ_CHECK(chars.size() <= 80, "a name has at most 80 code points");
    BKF_FUZZ_CHECK(chars.front() != U' ' && chars.front() != U'.',
                   "a name starts with neither space nor dot");
    BKF_FUZZ_CHECK(chars.back() != U' ' && chars.back() != U'.', "a name ends with neither space nor dot");
    for (const char32_t c : chars) {
        // The lower bound shuts out control characters; the list holds the characters Windows does
        // not allow in a file name.
        BKF_FUZZ_CHECK(c >= 0x20 && std::u32string_view(U"<>:\"/\\|?*").find(c) == std::u32string_view::npos,
                       "a name holds no forbidden character");
    }
    // Follows from the dot checks above, but is stated separately because such a name would lead
    // to the folder itself or its parent.
    BKF_FUZZ_CHECK(name != "." && name != "..", "a name is no folder reference");
}

void check_description(std::string_view text)
{
    const std::string description = bkf::clean_description(text);
    BKF_FUZZ_CHECK(is_valid_utf8(description), "a description is valid UTF-8");
    // Counted in code points like the name. An empty description is allowed.
    BKF_FUZZ_CHECK(bkf::utf8_length(description) <= 420, "a description has at most 420 code points");
    BKF_FUZZ_CHECK(description.find("  ") == std::string::npos, "a description has no double space");
}

void check_references(std::string_view text)
{
    const std::string decoded = bkf::decode_html_references(text);
    // Broken input promises nothing about the output. With valid input, a reference such as
    // &#xD800; is the hard case, since a lone surrogate has no valid UTF-8 form.
    if (is_valid_utf8(text)) {
        BKF_FUZZ_CHECK(is_valid_utf8(decoded), "decoding valid UTF-8 gives valid UTF-8");
    }
    // With no reference to decode, even broken bytes must come through untouched.
    if (text.find('&') == std::string_view::npos) {
        BKF_FUZZ_CHECK(decoded == text, "text without '&' stays as it is");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::string_view text = bkf::fuzz::as_text(data + 1, size - 1);
    static constexpr std::string_view RULES = "irnde";
    const auto rule = RULES.find(static_cast<char>(data[0]));
    // The position in RULES is the case number, so both must change together. Other bytes go by
    // their remainder by 5: 'z' is 122, which leaves 2 and picks the folder name.
    switch (rule != std::string_view::npos ? rule : data[0] % RULES.size()) {
        case 0:
            check_file_id(text);
            break;
        case 1:
            check_reason(text);
            break;
        case 2:
            check_safe_name(text);
            break;
        case 3:
            check_description(text);
            break;
        default:
            check_references(text);
            break;
    }
    return 0;
}
