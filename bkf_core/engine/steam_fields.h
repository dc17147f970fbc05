// Reading Steam's answers leniently, in one place: Steam writes its numbers sometimes as numbers
// and sometimes as decimal text, and an id from an answer, the queue's file or an address may be
// anything. An id is accepted only as 1 to 20 ASCII digits (a 64-bit number has at most 20), so
// nothing but a number ever reaches SteamCMD's command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace bkf {

inline constexpr std::size_t STEAM_ID_MAX_DIGITS = 20;

// 1 to STEAM_ID_MAX_DIGITS ASCII digits, nothing else (no sign, no space).
bool is_steam_id(std::string_view text);

// The whole number of `object`'s member `key`, sent as a number or as decimal text (white space
// around it allowed); nothing when the member is missing, null, empty or not a whole number.
// Never throws.
std::optional<std::int64_t> steam_number(const nlohmann::json& object, std::string_view key);
std::optional<std::int64_t> steam_number(const nlohmann::ordered_json& object, std::string_view key);

// The id in `object`'s member `key` (text or an unsigned number) as text; empty when it is
// missing or is no id (is_steam_id).
std::string steam_id_member(const nlohmann::json& object, std::string_view key);
std::string steam_id_member(const nlohmann::ordered_json& object, std::string_view key);

}  // namespace bkf
