#include "i18n/html_tokenizer.h"

#include "text/html_entities.h"
#include "text/text_helpers.h"

namespace bkf {

namespace {

bool is_ascii_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_html_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Position just after the tag name that starts at `pos`.
std::size_t tag_name_end(std::string_view text, std::size_t pos)
{
    while (pos < text.size() && !is_html_space(text[pos]) && text[pos] != '/' && text[pos] != '>') {
        ++pos;
    }
    return pos;
}

}  // namespace

void HtmlTokenizer::feed(std::string_view data)
{
    if (closed_) {
        return;
    }
    buffer_.append(data);
    _parse(false);
}

void HtmlTokenizer::close()
{
    if (closed_) {
        return;
    }
    _parse(true);
    closed_ = true;
}

void HtmlTokenizer::_emit_text(std::string_view text)
{
    pending_text_.append(text);
}

// Reports the text gathered so far as one run. Raw text (script, style) keeps its references.
void HtmlTokenizer::_flush_text()
{
    if (pending_text_.empty()) {
        return;
    }
    const std::string text = raw_text_tag_.empty() ? decode_html_references(pending_text_) : pending_text_;
    pending_text_.clear();
    handler_.handle_data(text);
}

void HtmlTokenizer::_parse(bool at_end)
{
    std::size_t pos = 0;
    while (pos < buffer_.size()) {
        if (!raw_text_tag_.empty()) {
            if (_parse_raw_text(pos, at_end) == Step::need_more) {
                break;
            }
            continue;
        }
        const std::size_t lt = buffer_.find('<', pos);
        if (lt == std::string::npos) {
            _emit_text(std::string_view(buffer_).substr(pos));
            pos = buffer_.size();
            break;
        }
        _emit_text(std::string_view(buffer_).substr(pos, lt - pos));
        pos = lt;
        if (_parse_markup(pos) == Step::need_more) {
            break;
        }
    }
    buffer_.erase(0, pos);

    if (at_end) {
        // Whatever could not be completed is text now.
        _emit_text(buffer_);
        buffer_.clear();
        _flush_text();
    }
}

// `pos` is at a '<' outside raw text. Reports the construct that starts there and moves past it,
// or returns need_more (pos unchanged) when the construct is not complete yet.
HtmlTokenizer::Step HtmlTokenizer::_parse_markup(std::size_t& pos)
{
    const std::string_view text(buffer_);
    if (pos + 1 >= text.size()) {
        return Step::need_more;  // a lone '<' at the end becomes text on closing
    }
    const char next = text[pos + 1];
    if (is_ascii_alpha(next)) {
        return _parse_start_tag(pos);
    }
    if (next == '/') {
        return _parse_end_tag(pos);
    }
    if (next == '!' || next == '?') {
        const bool comment = text.substr(pos, 4) == "<!--";
        if (!comment && text.size() - pos < 4 && std::string_view("<!--").starts_with(text.substr(pos))) {
            return Step::need_more;  // could still become a comment
        }
        const std::size_t end = comment ? text.find("-->", pos + 4) : text.find('>', pos + 2);
        if (end == std::string_view::npos) {
            return Step::need_more;
        }
        pos = end + (comment ? 3 : 1);
        return Step::done;
    }
    // A '<' that opens no markup is an ordinary character.
    _emit_text("<");
    ++pos;
    return Step::done;
}

HtmlTokenizer::Step HtmlTokenizer::_parse_start_tag(std::size_t& pos)
{
    const std::string_view text(buffer_);
    const std::size_t name_end = tag_name_end(text, pos + 1);
    // Walk over the attributes; quoted values may hold '>' and '<'.
    std::size_t i = name_end;
    bool self_closing = false;
    while (true) {
        if (i >= text.size()) {
            return Step::need_more;
        }
        const char c = text[i];
        if (c == '>') {
            break;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '>') {
            self_closing = true;
            ++i;
            break;
        }
        ++i;
        if (c != '=') {
            continue;
        }
        // An attribute value: a quoted one may hold '>', '<' and '/'.
        while (i < text.size() && is_html_space(text[i])) {
            ++i;
        }
        if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
            const std::size_t close_quote = text.find(text[i], i + 1);
            if (close_quote == std::string_view::npos) {
                return Step::need_more;
            }
            i = close_quote + 1;
        }
    }
    const std::string name = ascii_lower(text.substr(pos + 1, name_end - pos - 1));
    pos = i + 1;

    _flush_text();
    handler_.handle_starttag(name);
    if (self_closing) {
        handler_.handle_endtag(name);
    } else if (name == "script" || name == "style") {
        raw_text_tag_ = name;
    }
    return Step::done;
}

HtmlTokenizer::Step HtmlTokenizer::_parse_end_tag(std::size_t& pos)
{
    const std::string_view text(buffer_);
    const std::size_t gt = text.find('>', pos + 2);
    if (gt == std::string_view::npos) {
        return Step::need_more;
    }
    const bool has_name = pos + 2 < text.size() && is_ascii_alpha(text[pos + 2]);
    const std::string name =
        has_name ? ascii_lower(text.substr(pos + 2, tag_name_end(text, pos + 2) - pos - 2)) : std::string();
    pos = gt + 1;
    if (!has_name) {
        return Step::done;  // "</>" and "</ ...>" are passed over
    }
    _flush_text();
    handler_.handle_endtag(name);
    return Step::done;
}

// Inside script or style: everything up to the matching end tag is raw text.
HtmlTokenizer::Step HtmlTokenizer::_parse_raw_text(std::size_t& pos, bool at_end)
{
    const std::string_view text(buffer_);
    const std::string closing = "</" + raw_text_tag_;
    std::size_t search = pos;
    while (true) {
        std::size_t lt = text.find("</", search);
        if (lt == std::string_view::npos || lt + closing.size() >= text.size()) {
            // No complete end tag yet: keep the text (the tail might start the end tag).
            if (at_end) {
                return Step::need_more;
            }
            std::size_t keep_from = lt == std::string_view::npos ? text.size() : lt;
            if (keep_from == text.size() && text.ends_with('<')) {
                keep_from = text.size() - 1;
            }
            _emit_text(text.substr(pos, keep_from - pos));
            pos = keep_from;
            return Step::need_more;
        }
        const char after = text[lt + closing.size()];
        if (ascii_lower(text.substr(lt, closing.size())) == closing &&
            (is_html_space(after) || after == '/' || after == '>')) {
            _emit_text(text.substr(pos, lt - pos));
            pos = lt;
            _flush_text();
            raw_text_tag_.clear();
            return _parse_end_tag(pos) == Step::need_more ? Step::need_more : Step::done;
        }
        search = lt + 2;
    }
}

}  // namespace bkf
