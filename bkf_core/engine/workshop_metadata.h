// Reading a Workshop item's details from the Steam Web API and its game's name from the Steam
// store's API, filling the session's item record and deciding whether the download may go on.
//
// Callers: the download worker (the manager's `_populate_metadata`, `_fetch_workshop_details` and
// `_fetch_app_name` are thin calls to these) with no lock held. The requests run without any
// lock; the app-name cache is read and written under the manager's lock, and the session under
// its own lock, never the manager's lock inside the session's.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_constants.h"
#include "engine/download_session.h"
#include "engine/engine_texts.h"
#include "net/http_client.h"

namespace bkf {

// The manager's game-name cache (app id to name, empty names included) and the lock that guards
// it (the manager's `sessions_lock`).
struct AppNameCache {
    std::map<std::string, std::string>& names;
    std::recursive_mutex& lock;
};

// `BKF_STEAM_API_URL` when set and not empty, else https://api.steampowered.com; no trailing slash.
std::string steam_api_base_url();
// `BKF_STORE_API_URL` when set and not empty, else https://store.steampowered.com; no trailing slash.
std::string store_api_base_url();

// A form POST to the Steam Web API at `path` (after steam_api_base_url()). Throws HttpStatusError
// for a status of 400 or above, HttpError with the `steamUnreachable` text followed by the
// transfer's own text in brackets when no answer came, std::runtime_error for an answer too large.
HttpResponse post_to_steam_api(HttpClient& http, std::string_view path,
                               const std::vector<std::pair<std::string, std::string>>& fields,
                               const TextLookup& t, std::chrono::milliseconds timeout = STEAM_API_TIMEOUT);

// The details of one item (an element of `publishedfiledetails`). Throws HttpStatusError for a
// status of 400 or above, HttpError with the `steamUnreachable` text followed by the transfer's
// own text in brackets when no answer came, std::runtime_error with the `itemNoAvariable` text
// when Steam has no such item, and with a readable text when the answer is not JSON. Both
// requests run with `timeout` (STEAM_API_TIMEOUT) for connecting and for each wait for data.
nlohmann::json fetch_workshop_details(HttpClient& http, const std::string& file_id, const TextLookup& t,
                                      std::chrono::milliseconds timeout = STEAM_API_TIMEOUT);

// The item's details from the body of the details call's answer; throws as fetch_workshop_details
// does for an answer that is not JSON or names no such item.
nlohmann::json workshop_details_from_answer(std::string_view body, const TextLookup& t);

// The game's name from the body of the store's answer about `app_id`, or empty text; never throws.
std::string app_name_from_answer(std::string_view body, const std::string& app_id);

// The game's name from the store, or empty text; never throws. Each app id is asked for once per
// cache, failures included.
std::string fetch_app_name(HttpClient& http, const std::string& app_id, AppNameCache cache,
                           std::chrono::milliseconds timeout = STEAM_API_TIMEOUT);

// The item's text from the details: `file_description` when it holds text, else `description`
// (the member the details call of the Steam Web API answers with).
std::string details_description(const nlohmann::json& details);

// The item's app id as text: `consumer_app_id`, or `creator_app_id` when that is missing, 0 or
// negative; empty when neither names an app (a positive number). Throws as details_integer does.
std::string details_app_id(const nlohmann::json& details);

// Fills the item record from the details and either fails the session at once (banned, not
// public, size 0) or moves it to `running` / `checking_access`. Errors of the details request and
// values that are not whole numbers are thrown for the pipeline's error path.
void populate_metadata(DownloadSession& session, HttpClient& http, AppNameCache cache, const TextLookup& t,
                       std::chrono::milliseconds timeout = STEAM_API_TIMEOUT);

// The part of populate_metadata after the requests: the item record from the details, the app id
// and the game's name, then the session failed at once or moved on.
void apply_workshop_details(DownloadSession& session, const nlohmann::json& details,
                            const std::string& app_id, const std::string& app_name, const TextLookup& t);

// The integer value of a details field as Steam sends it (decimal text or a number): no value when
// the field is missing, null or empty text; throws std::runtime_error when it is not a whole number.
std::optional<std::int64_t> details_integer(const nlohmann::json& details, std::string_view key);

}  // namespace bkf
