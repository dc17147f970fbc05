// Filling the "{name}" placeholders of a user text ("{count} items", "... in {path}.").
#pragma once

#include <string>
#include <string_view>

namespace bkf {

// The text with every "{name}" replaced by `value`; other braces stay as they are.
std::string fill_placeholder(std::string_view text, std::string_view name, std::string_view value);

}  // namespace bkf
