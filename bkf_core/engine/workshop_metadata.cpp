// Workshop details and game names.
#include "engine/workshop_metadata.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "text/text_helpers.h"

namespace bkf {

namespace {

// A variable that is unset or empty leaves the fallback in place, and any other value replaces it
// whole. Trailing slashes are cut from either one, because the callers append paths that begin
// with a slash: a base ending in "//" would otherwise give three slashes in a row before the path.
std::string base_from_env(const char* name, std::string fallback)
{
    std::string base = std::move(fallback);
    // getenv answers null for an unset variable, so the null test has to come before the look at
    // the first character.
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
        base = value;
    }
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base;
}

// The one value fills both limits, connecting and waiting for data, so a request as a whole can
// last longer than `timeout`.
HttpTimeouts api_timeouts(std::chrono::milliseconds timeout)
{
    return HttpTimeouts{timeout, timeout};
}

// A details field as text: strings as they are, numbers written out, anything else empty.
std::string details_text(const nlohmann::json& details, const char* key)
{
    const auto it = details.find(key);
    if (it == details.end() || it->is_null()) {
        return {};
    }
    if (it->is_string()) {
        return it->get<std::string>();
    }
    if (it->is_number()) {
        return it->dump();
    }
    return {};
}

std::runtime_error not_a_whole_number(std::string_view key, const std::string& shown)
{
    return std::runtime_error("Steam sent " + std::string(key) + " as " + shown +
                              ", which is not a whole number.");
}

}  // namespace

std::string steam_api_base_url()
{
    return base_from_env("BKF_STEAM_API_URL", "https://api.steampowered.com");
}

std::string store_api_base_url()
{
    return base_from_env("BKF_STORE_API_URL", "https://store.steampowered.com");
}

// The JSON type decides the path: integers pass straight through, true and false become 1 and 0,
// and floats and texts are checked for a fraction or stray characters. The number 12.0 gives 12,
// but the text "12.0" throws, since the text path takes digits only. Details that are not an
// object give no value, as a missing field does.
std::optional<std::int64_t> details_integer(const nlohmann::json& details, std::string_view key)
{
    if (!details.is_object()) {
        return std::nullopt;
    }
    const auto it = details.find(key);
    if (it == details.end() || it->is_null()) {
        return std::nullopt;
    }
    if (it->is_number_integer()) {
        return it->get<std::int64_t>();
    }
    if (it->is_boolean()) {
        return it->get<bool>() ? 1 : 0;
    }
    if (it->is_number_float()) {
        const double value = it->get<double>();
        // The bound of 9.0e18 lies just below the largest 64-bit integer (about 9.22e18), so the
        // cast is always in range; casting a double outside it is undefined. 3.0 passes and 3.5
        // fails the trunc comparison.
        if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e18) {
            return static_cast<std::int64_t>(value);
        }
        throw not_a_whole_number(key, it->dump());
    }
    if (!it->is_string()) {
        throw not_a_whole_number(key, it->dump());
    }
    const std::string raw = it->get<std::string>();
    const std::string text = trim_whitespace(raw);
    if (text.empty()) {
        return std::nullopt;
    }
    std::string_view digits = text;
    // from_chars reads a minus sign but no plus sign, so one leading plus is taken off first: "+5"
    // gives 5. Without the inner test "+-5" would then be read as -5.
    if (digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-') {
            throw not_a_whole_number(key, "\"" + raw + "\"");
        }
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The number has to use up the whole text: "12abc" stops at the "a" and is refused, as are a
    // lone "+", "++5" and a value too large for 64 bits.
    if (digits.empty() || digits.front() == '+' || error != std::errc() ||
        end != digits.data() + digits.size()) {
        throw not_a_whole_number(key, "\"" + raw + "\"");
    }
    return value;
}

HttpResponse post_to_steam_api(HttpClient& http, std::string_view path,
                               const std::vector<std::pair<std::string, std::string>>& fields,
                               const TextLookup& t, std::chrono::milliseconds timeout)
{
    HttpResponse response;
    try {
        response = http.post_form(steam_api_base_url() + std::string(path), fields, api_timeouts(timeout));
    } catch (const HttpStatusError&) {
        // Standing ahead of the HttpError handler, this passes a status error on unchanged, so a
        // caller can tell a refusal by Steam from no answer at all.
        throw;
    } catch (const HttpBodyTooLarge&) {
        throw std::runtime_error("The Steam Web API sent an answer too large to read.");
    } catch (const HttpError& error) {
        throw HttpError(sentence_with_detail(t("steamUnreachable"), error.what()));
    }
    // The status is checked after the try block, so what this throws goes to the caller without
    // passing the handlers above.
    response.raise_for_status();
    return response;
}

nlohmann::json fetch_workshop_details(HttpClient& http, const std::string& file_id, const TextLookup& t,
                                      std::chrono::milliseconds timeout)
{
    const HttpResponse response =
        post_to_steam_api(http, "/ISteamRemoteStorage/GetPublishedFileDetails/v1/",
                          {{"itemcount", "1"}, {"publishedfileids[0]", file_id}}, t, timeout);
    return workshop_details_from_answer(response.body, t);
}

nlohmann::json workshop_details_from_answer(std::string_view body_text, const TextLookup& t)
{
    // With exceptions switched off, broken JSON comes back as a discarded value, which lets the
    // function throw its own readable text instead of the parser's.
    const auto body = nlohmann::json::parse(body_text, nullptr, false);
    if (body.is_discarded()) {
        throw std::runtime_error("The Steam Web API sent an answer that could not be read.");
    }
    // The list stays empty when a level of the answer is missing or has the wrong type, so such an
    // answer ends in the same "not available" error as an item Steam does not show.
    nlohmann::json list = nlohmann::json::array();
    if (body.is_object()) {
        const auto inner = body.find("response");
        if (inner != body.end() && inner->is_object()) {
            const auto details = inner->find("publishedfiledetails");
            if (details != inner->end() && details->is_array()) {
                list = *details;
            }
        }
    }
    // The empty test must come first, since front() on an empty array is undefined. `result` may
    // arrive as 1 or "1"; a missing one counts as 0 and is refused, as 9 is.
    if (list.empty() || !list.front().is_object() ||
        details_integer(list.front(), "result").value_or(0) != 1) {
        throw std::runtime_error(t("itemNoAvariable"));
    }
    return list.front();
}

std::string details_description(const nlohmann::json& details)
{
    std::string text = details_text(details, "file_description");
    return text.empty() ? details_text(details, "description") : text;
}

std::string app_name_from_answer(std::string_view body_text, const std::string& app_id)
{
    const auto body = nlohmann::json::parse(body_text, nullptr, false);
    // A discarded parse result is not an object either, so this one test covers broken JSON as
    // well as an answer of another shape.
    if (!body.is_object()) {
        return {};
    }
    const auto entry = body.find(app_id);
    if (entry == body.end() || !entry->is_object()) {
        return {};
    }
    const auto success = entry->find("success");
    const auto data = entry->find("data");
    // `success` is tested for being a boolean before it is read, because get<bool> throws on
    // another type and this function must not throw.
    if (success != entry->end() && success->is_boolean() && success->get<bool>() && data != entry->end() &&
        data->is_object()) {
        return details_text(*data, "name");
    }
    return {};
}

std::string fetch_app_name(HttpClient& http, const std::string& app_id, AppNameCache cache,
                           std::chrono::milliseconds timeout)
{
    if (app_id.empty()) {
        return {};
    }
    {
        // The lock is held for the lookup alone and released at the end of this block, so a slow
        // store request does not hold up other users of the manager's lock.
        std::lock_guard guard(cache.lock);
        if (const auto it = cache.names.find(app_id); it != cache.names.end()) {
            return it->second;
        }
    }
    std::string name;
    try {
        const auto response = http.get(
            store_api_base_url() + "/api/appdetails?appids=" + form_encode(app_id) + "&filters=basic",
            api_timeouts(timeout));
        if (response.status < 400) {
            name = app_name_from_answer(response.body, app_id);
        }
    } catch (const std::exception&) {
        name.clear();
    }
    std::lock_guard guard(cache.lock);
    cache.names.emplace(app_id, name);  // a name another lookup stored meanwhile stays
    // The name is read back from the cache rather than taken from `name`: when two lookups of one
    // app overlap, both return the name that was stored first.
    return cache.names.at(app_id);
}

std::string details_app_id(const nlohmann::json& details)
{
    std::optional<std::int64_t> app_number = details_integer(details, "consumer_app_id");
    if (!app_number || *app_number <= 0) {
        app_number = details_integer(details, "creator_app_id");
    }
    // A negative number names no app (and never reaches SteamCMD's command line).
    return (app_number && *app_number > 0) ? std::to_string(*app_number) : std::string();
}

void populate_metadata(DownloadSession& session, HttpClient& http, AppNameCache cache, const TextLookup& t,
                       std::chrono::milliseconds timeout)
{
    const auto details = fetch_workshop_details(http, session.file_id, t, timeout);
    const std::string app_id = details_app_id(details);
    const std::string app_name = fetch_app_name(http, app_id, cache, timeout);
    apply_workshop_details(session, details, app_id, app_name, t);
}

void apply_workshop_details(DownloadSession& session, const nlohmann::json& details,
                            const std::string& app_id, const std::string& app_name, const TextLookup& t)
{
    // The numbers are read before the item record is touched. One that is not whole throws here,
    // so the record is not left half filled.
    const std::int64_t file_size = details_integer(details, "file_size").value_or(0);
    const std::int64_t visibility = details_integer(details, "visibility").value_or(0);
    const bool banned = details_integer(details, "banned").value_or(0) == 1;
    const std::int64_t time_updated = details_integer(details, "time_updated").value_or(0);

    {
        // The record is filled before the item is judged, so a session that fails below still
        // shows its title, size and preview. The lock ends with this block and is taken again for
        // the change of state.
        std::lock_guard guard(session.lock);
        auto& item = session.item;
        item.app_id = app_id;
        item.app_name = app_name;
        item.title = details_text(details, "title");
        item.file_name = details_text(details, "filename");
        item.file_size_bytes = file_size;
        item.file_size_text = format_bytes(static_cast<double>(file_size));
        item.file_url = details_text(details, "file_url");
        item.preview_url = details_text(details, "preview_url");
        item.workshop_url = workshop_item_url(session.file_id);
        item.description = clean_description(details_description(details));
        item.time_updated = time_updated;
        session.expected_bytes = file_size;
    }

    // The text is looked up before the lock is taken; state, phase and access texts then change
    // together under it, so a reader holding the lock does not see a mix of old and new.
    const auto fail_now = [&](std::string_view status, std::string_view key) {
        const std::string text = t(key);
        std::lock_guard guard(session.lock);
        session.state = STATE_FAILED;
        session.phase = PHASE_FAILED;
        session.progress_mode = PROGRESS_DETERMINATE;
        session.access.status = status;
        session.access.message = text;
        session.phase_message = text;
        session.notify_changed();
    };
    // The first reason that applies wins: a banned item that is also private and has size 0 is
    // reported as banned. A missing `visibility` counts as 0, which is public, while a missing
    // `file_size` counts as 0 and fails the session as restricted.
    if (banned) {
        fail_now(ACCESS_BANNED, "bannedItem");
    } else if (visibility != 0) {
        fail_now(ACCESS_PRIVATE, "privateItem");
    } else if (file_size == 0) {
        fail_now(ACCESS_RESTRICTED, "zeroKbRestricted");
    } else {
        const std::string text = t(phase_message_key(PHASE_CHECKING_ACCESS));
        std::lock_guard guard(session.lock);
        // The cancel flag is read under the same lock that covers the writes below, so the session
        // is not set back to running between the test and the writes.
        if (session.cancel_requested) {
            return;  // keep the cancelled texts; the worker ends the session as cancelled
        }
        session.state = STATE_RUNNING;
        session.phase = PHASE_CHECKING_ACCESS;
        session.phase_message = text;
        session.access.status = ACCESS_CHECKING;
        session.access.message = text;
        session.notify_changed();
    }
}

}  // namespace bkf
