// A small, lenient HTML tokenizer: it reports start tags, end tags and runs of text in document
// order and never fails on malformed markup. Enough for the program's own documents; it builds
// no tree and keeps no attributes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bkf {

// Receives the tokens. Tag names arrive lower-cased (ASCII); text arrives with its character
// references decoded, except inside script and style, whose contents are raw text.
class HtmlTokenHandler {
public:
    virtual ~HtmlTokenHandler() = default;
    virtual void handle_starttag(std::string_view name) = 0;
    virtual void handle_endtag(std::string_view name) = 0;
    virtual void handle_data(std::string_view text) = 0;
};

// Feed the document in one or more pieces, then close. A self-closing tag (<br/>) is reported as
// a start tag followed by its end tag. Comments, the doctype, processing instructions and
// attributes are passed over. Text is held back until the markup that ends it has arrived, so a
// run of text is reported whole however the document was cut into pieces. Closing reports what
// is still buffered; markup left unterminated at the end is reported as text.
class HtmlTokenizer {
public:
    explicit HtmlTokenizer(HtmlTokenHandler& handler) : handler_(handler) {}

    void feed(std::string_view data);
    void close();

private:
    enum class Step { done, need_more };

    void _parse(bool at_end);
    Step _parse_markup(std::size_t& pos);
    Step _parse_raw_text(std::size_t& pos, bool at_end);
    Step _parse_start_tag(std::size_t& pos);
    Step _parse_end_tag(std::size_t& pos);
    void _emit_text(std::string_view text);

    HtmlTokenHandler& handler_;
    std::string buffer_;
    std::string pending_text_;  // text waiting for the markup that ends it
    std::string raw_text_tag_;  // "script" or "style" while inside one
    bool closed_ = false;
};

}  // namespace bkf
