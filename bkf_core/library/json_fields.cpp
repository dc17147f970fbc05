/*
 * Reads JSON values as text whatever their type: json_member_text finds the member, converts it
 * with json_value_text and trims it, so 70 and " 70 " both give "70".
 */
#include "library/json_fields.h"

#include "text/text_helpers.h"

namespace bkf {

std::string json_value_text(const nlohmann::ordered_json& value)
{
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_null()) {
        return {};
    }
    // Invalid UTF-8 becomes a replacement character here, where the default handler would throw.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string json_member_text(const nlohmann::ordered_json& object, std::string_view key)
{
    if (!object.is_object()) {
        return {};
    }
    const auto it = object.find(key);
    if (it == object.end()) {
        return {};
    }
    return trim_whitespace(json_value_text(*it));
}

}  // namespace bkf
