// The privacy document parser, fed the document in pieces cut where the input says: whatever the
// cuts, the blocks are those of the whole document fed at once, and each block is well formed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "i18n/privacy_html_parser.h"

namespace {

bkf::PrivacyBlocks parse_pieces(const std::vector<std::string_view>& pieces)
{
    bkf::PrivacyHtmlParser parser;
    for (const std::string_view piece : pieces) {
        parser.feed(piece);
    }
    parser.close();
    return parser.sections();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto input = bkf::fuzz::cut_into_chunks(bkf::fuzz::as_text(data, size));
    const bkf::PrivacyBlocks whole = parse_pieces({input.stream});
    const bkf::PrivacyBlocks cut = parse_pieces(input.pieces);
    BKF_FUZZ_CHECK(cut == whole, "the blocks do not depend on where the document was cut");
    for (const bkf::PrivacyBlock& block : whole) {
        BKF_FUZZ_CHECK(block.kind == "h1" || block.kind == "h2" || block.kind == "p" || block.kind == "li",
                       "a block is a heading, a paragraph or a list item");
        BKF_FUZZ_CHECK(!block.text.empty(), "a block has text");
        BKF_FUZZ_CHECK(block.text.front() != ' ' && block.text.back() != ' ', "a block's text is trimmed");
        BKF_FUZZ_CHECK(block.text.find("  ") == std::string::npos, "a block's white space is folded");
        if (input.stream.find('\0') == std::string_view::npos && bkf::fuzz::is_valid_utf8(input.stream)) {
            BKF_FUZZ_CHECK(bkf::fuzz::is_valid_utf8(block.text), "valid UTF-8 gives valid UTF-8 blocks");
        }
    }
    return 0;
}
