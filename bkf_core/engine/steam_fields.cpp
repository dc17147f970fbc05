/*
 * Sorted and ordered JSON objects go through the same two templates, so a member is read alike
 * whichever kind a caller holds. Both templates check for an object and look the key up with find,
 * so a wrong shape ends as an empty result rather than an exception. Ids take a narrower path than
 * numbers: what was found is turned into text and has to pass is_steam_id.
 */
#include "engine/steam_fields.h"

#include <algorithm>
#include <charconv>

namespace bkf {

namespace {

template <typename Json>
std::optional<std::int64_t> number_member(const Json& object, std::string_view key)
{
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto it = object.find(key);
    if (it == object.end()) {
        return std::nullopt;
    }
    // Tested before is_number_integer, which is also true for unsigned values.
    // 9223372036854775808, one above INT64_MAX, gives nothing here instead of turning negative.
    if (it->is_number_unsigned()) {
        const auto value = it->template get<std::uint64_t>();
        return value <= static_cast<std::uint64_t>(INT64_MAX) ? std::optional<std::int64_t>(value)
                                                              : std::nullopt;
    }
    if (it->is_number_integer()) {
        return it->template get<std::int64_t>();
    }
    if (!it->is_string()) {
        return std::nullopt;
    }
    const std::string& text = it->template get_ref<const std::string&>();
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && (text[first] == ' ' || text[first] == '\t')) {
        ++first;
    }
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) {
        --last;
    }
    // from_chars takes a minus sign but no plus, so a plus is stepped over: " +42 " is read as 42.
    if (first < last && text[first] == '+') {
        ++first;
    }
    std::int64_t value = 0;
    const char* begin = text.data() + first;
    const char* end = text.data() + last;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // Stopping before the end means trailing text, so "12a" and "1.5" give nothing, as does a
    // number too large for 64 bits.
    if (begin == end || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

template <typename Json>
std::string id_member(const Json& object, std::string_view key)
{
    if (!object.is_object()) {
        return {};
    }
    const auto it = object.find(key);
    if (it == object.end()) {
        return {};
    }
    std::string text;
    if (it->is_string()) {
        text = it->template get<std::string>();
    } else if (it->is_number_unsigned()) {
        // Negative and fractional numbers leave the text empty, which the id check below turns
        // down.
        text = std::to_string(it->template get<std::uint64_t>());
    }
    return is_steam_id(text) ? text : std::string();
}

}  // namespace

bool is_steam_id(std::string_view text)
{
    return !text.empty() && text.size() <= STEAM_ID_MAX_DIGITS &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::int64_t> steam_number(const nlohmann::json& object, std::string_view key)
{
    return number_member(object, key);
}

std::optional<std::int64_t> steam_number(const nlohmann::ordered_json& object, std::string_view key)
{
    return number_member(object, key);
}

std::string steam_id_member(const nlohmann::json& object, std::string_view key)
{
    return id_member(object, key);
}

std::string steam_id_member(const nlohmann::ordered_json& object, std::string_view key)
{
    return id_member(object, key);
}

}  // namespace bkf
