// Reading members of the library's JSON records leniently: a member that is missing or null reads as
// the empty text, any other value as its text.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace bkf {

// The value as text: a string as itself, null as "", anything else as its JSON text.
std::string json_value_text(const nlohmann::ordered_json& value);

// The member of an object as text, trimmed of white space; "" when the object has no such member
// or is not an object.
std::string json_member_text(const nlohmann::ordered_json& object, std::string_view key);

}  // namespace bkf
