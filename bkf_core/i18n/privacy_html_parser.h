// Turns the privacy document into a flat list of text blocks (headings, paragraphs, list items)
// that the privacy dialog renders with one style per kind.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/html_tokenizer.h"

namespace bkf {

// One block of the privacy document. `kind` is "h1", "h2", "p" or "li"; `text` is trimmed and
// never empty, with whitespace runs folded to one space and line breaks only where a `br` stood.
// A list item's text starts with the bullet "• ".
struct PrivacyBlock {
    std::string kind;
    std::string text;

    bool operator==(const PrivacyBlock&) const = default;
};

using PrivacyBlocks = std::vector<PrivacyBlock>;

class PrivacyHtmlParser : private HtmlTokenHandler {
public:
    PrivacyHtmlParser() = default;
    PrivacyHtmlParser(const PrivacyHtmlParser&) = delete;
    PrivacyHtmlParser& operator=(const PrivacyHtmlParser&) = delete;

    void feed(std::string_view html) { tokenizer_.feed(html); }
    // Lets the tokenizer report what it still holds, then finishes the open block.
    void close();

    // The finished blocks in document order.
    PrivacyBlocks sections() const { return blocks; }
    // All block texts separated by a blank line.
    std::string text() const;

private:
    void handle_starttag(std::string_view name) override;
    void handle_endtag(std::string_view name) override;
    void handle_data(std::string_view text) override;

    void _flush_block();
    void _append_text(std::string_view text);

    PrivacyBlocks blocks;
    std::optional<std::string> current_tag;
    std::vector<std::string> current_parts;
    int ignored_depth = 0;  // open style, script and head elements
    HtmlTokenizer tokenizer_{*this};
};

}  // namespace bkf
