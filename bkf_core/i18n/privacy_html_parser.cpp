/*
 * Collects the tokenizer's tag and text callbacks into blocks. A block tag finishes the open block
 * and starts the next, text pieces gather in `current_parts`, and _flush_block joins them into one
 * entry. Call close() after the last feed(), or the block still open is missing from the results.
 */
#include "i18n/privacy_html_parser.h"

#include "text/text_helpers.h"

namespace bkf {

namespace {

constexpr std::string_view BULLET = "\u2022 ";
constexpr std::string_view LINE_BREAK = "\n";

bool hides_content(std::string_view tag)
{
    return tag == "style" || tag == "script" || tag == "head";
}

}  // namespace

void PrivacyHtmlParser::close()
{
    tokenizer_.close();
    _flush_block();
}

std::string PrivacyHtmlParser::text() const
{
    std::string joined;
    for (const PrivacyBlock& block : blocks) {
        if (!joined.empty()) {
            joined += "\n\n";
        }
        joined += block.text;
    }
    return trim_whitespace(joined);
}

// Can be called with no block open; a block whose text trims to nothing is dropped.
void PrivacyHtmlParser::_flush_block()
{
    if (current_tag) {
        std::string joined;
        for (const std::string& part : current_parts) {
            joined += part;
        }
        std::string text = trim_whitespace(joined);
        if (!text.empty()) {
            blocks.push_back({*current_tag, std::move(text)});
        }
    }
    current_tag.reset();
    current_parts.clear();
}

void PrivacyHtmlParser::handle_starttag(std::string_view name)
{
    if (hides_content(name)) {
        // Text before the hidden element is finished as its own block; visible text after it
        // starts a new one.
        _flush_block();
        ++ignored_depth;
        return;
    }
    if (ignored_depth > 0) {
        return;
    }
    if (name == "h1" || name == "h2" || name == "p") {
        _flush_block();
        current_tag = std::string(name);
    } else if (name == "li") {
        _flush_block();
        current_tag = "li";
        current_parts.emplace_back(BULLET);
    } else if (name == "br") {
        // Breaks are dropped in headings, before a paragraph's first text and directly after
        // another break, so "a<br><br>b" gives one line break.
        if ((current_tag == "p" || current_tag == "li") && !current_parts.empty() &&
            !current_parts.back().ends_with(LINE_BREAK)) {
            current_parts.emplace_back(LINE_BREAK);
        }
    }
}

void PrivacyHtmlParser::handle_endtag(std::string_view name)
{
    if (hides_content(name)) {
        // A stray end tag must not take the depth below zero, or the next hidden element would not
        // be hidden.
        if (ignored_depth > 0) {
            --ignored_depth;
        }
        return;
    }
    if (ignored_depth > 0) {
        return;
    }
    if (name == "h1" || name == "h2" || name == "li" || name == "p") {
        _flush_block();
    }
}

void PrivacyHtmlParser::handle_data(std::string_view text)
{
    _append_text(text);
}

void PrivacyHtmlParser::_append_text(std::string_view text)
{
    if (ignored_depth > 0) {
        return;
    }
    std::string cleaned = trim_whitespace(collapse_whitespace(text));
    if (cleaned.empty()) {
        return;
    }
    // Text outside a block tag becomes a paragraph.
    if (!current_tag) {
        current_tag = "p";
    }
    // Each piece was trimmed, so the space between them is put back: "<b>Your</b> data" arrives as
    // two pieces and becomes "Your data".
    if (!current_parts.empty()) {
        const std::string& last = current_parts.back();
        if (!last.ends_with(' ') && !last.ends_with(LINE_BREAK) && !last.ends_with(BULLET)) {
            current_parts.emplace_back(" ");
        }
    }
    current_parts.push_back(std::move(cleaned));
}

}  // namespace bkf
