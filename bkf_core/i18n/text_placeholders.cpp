/*
 * Copies the text once from left to right, putting the value in place of each mark.
 */
#include "i18n/text_placeholders.h"

namespace bkf {

std::string fill_placeholder(std::string_view text, std::string_view name, std::string_view value)
{
    const std::string mark = "{" + std::string(name) + "}";
    std::string out;
    out.reserve(text.size() + value.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(mark); at != std::string_view::npos; at = text.find(mark, from)) {
        out.append(text.substr(from, at - from));
        out.append(value);
        // Searching resumes in the source text, so a value that itself contains the mark is not
        // expanded again.
        from = at + mark.size();
    }
    out.append(text.substr(from));
    return out;
}

}  // namespace bkf
