/*
 * Builds the list of items that a set of Workshop items depends on, each with its details and its
 * standing in the library. describe_required_items collects the ids, fetches their details,
 * compares them with the library index and then makes one entry per id. For each entry
 * read_details first settles whether Steam gives the item at all, and only then does standing_of
 * translate how the library holds it. A failed details call still lists the ids, marked as
 * unknown. The list to fetch and its byte total both rest on is_fetched, so they agree.
 */
#include "engine/required_report.h"

#include <algorithm>
#include <exception>
#include <map>

#include "engine/download_session.h"
#include "engine/item_freshness.h"
#include "engine/steam_fields.h"
#include "engine/workshop_collection.h"
#include "engine/workshop_metadata.h"

namespace bkf {

namespace {

RequiredStanding standing_of(Freshness freshness)
{
    switch (freshness) {
        case Freshness::up_to_date:
        // Unknown counts as held, so an item is not fetched again without a sign that it changed.
        case Freshness::unknown:
            return RequiredStanding::in_library;
        case Freshness::changed:
        case Freshness::damaged:
            return RequiredStanding::update_available;
        case Freshness::not_on_steam:
            return RequiredStanding::unavailable;
        // Leaves the switch for the return below, which also catches a value outside the cases.
        // With no default label, compilers can warn when a new Freshness value is not handled.
        case Freshness::not_in_library:
            break;
    }
    return RequiredStanding::missing;
}

// Fills `item` from Steam's details of it; false when Steam does not give the item.
bool read_details(RequiredItem& item, const nlohmann::json& details)
{
    // A missing "result" reads as 0 and is refused like any other value than 1. Title, size and
    // app id then stay empty.
    if (steam_number(details, "result").value_or(0) != 1) {
        item.standing = RequiredStanding::unavailable;
        item.access = std::string(ACCESS_BANNED);
        return false;
    }
    if (const auto title = details.find("title"); title != details.end() && title->is_string()) {
        item.title = title->get<std::string>();
    }
    // Clamped before the cast, since -1 would turn into an enormous unsigned size. A missing or
    // negative size becomes 0 and is refused further down.
    item.bytes =
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, steam_number(details, "file_size").value_or(0)));
    try {
        item.app_id = details_app_id(details);
    } catch (const std::exception&) {
        // Without an app id the item merely has no game name; it can still be listed and fetched.
        item.app_id.clear();
    }
    // From here on the first matching reason wins: banned, then not public, then no file. The
    // title, size and app id are already filled in, so a refused item can still be shown by name.
    if (steam_number(details, "banned").value_or(0) == 1) {
        item.standing = RequiredStanding::unavailable;
        item.access = std::string(ACCESS_BANNED);
        return false;
    }
    if (steam_number(details, "visibility").value_or(0) != 0) {
        item.standing = RequiredStanding::unavailable;
        item.access = std::string(ACCESS_PRIVATE);
        return false;
    }
    if (item.bytes == 0) {
        // Its download would stop here too: Steam serves no file for it.
        item.standing = RequiredStanding::unavailable;
        item.access = std::string(ACCESS_RESTRICTED);
        return false;
    }
    return true;
}

}  // namespace

bool is_fetched(RequiredStanding standing)
{
    return standing == RequiredStanding::missing || standing == RequiredStanding::update_available;
}

std::vector<RequiredItem> RequiredReport::to_fetch() const
{
    std::vector<RequiredItem> fetched;
    std::copy_if(items.begin(), items.end(), std::back_inserter(fetched),
                 [](const RequiredItem& item) { return is_fetched(item.standing); });
    return fetched;
}

std::uint64_t RequiredReport::bytes_to_fetch() const
{
    std::uint64_t total = 0;
    // Missing 100, in the library 50 and update available 30 add up to 130.
    for (const RequiredItem& item : to_fetch()) {
        total += item.bytes;
    }
    return total;
}

RequiredReport describe_required_items(HttpClient& http, const nlohmann::ordered_json& library_index,
                                       const std::vector<std::string>& ids, const TextLookup& t,
                                       const std::function<std::string(const std::string&)>& game_name,
                                       std::chrono::milliseconds timeout)
{
    RequiredReport report;
    const RequiredItems required = read_required_items(http, ids, t, timeout);
    report.incomplete = !required.unreadable.empty() || !required.left_out.empty();
    if (required.ids.empty()) {
        return report;
    }
    std::vector<nlohmann::json> details;
    try {
        // If this throws, `details` stays empty, so each index in the loop below lies past its end
        // and each item is listed with ACCESS_UNKNOWN.
        details = fetch_details_batched(http, required.ids, t, timeout);
    } catch (const std::exception&) {
        report.incomplete = true;  // listed by id; nothing is known of how the library holds them
    }
    std::map<std::string, Freshness> freshness;
    for (const ItemFreshness& found : item_freshness(library_index, details)) {
        // emplace keeps the first entry should an id occur twice.
        freshness.emplace(found.id, found.freshness);
    }
    std::map<std::string, std::string> games;
    // Ids and details are paired by position: details[i] has to belong to required.ids[i].
    for (std::size_t i = 0; i < required.ids.size(); ++i) {
        RequiredItem item;
        item.id = required.ids[i];
        // at() throws for an id without an entry, so read_required_items has to name a requiring
        // item for each id it returns.
        item.required_by = required.required_by.at(item.id);
        if (i >= details.size()) {
            // Steam could not be asked: nothing says whether the library holds it, so it is
            // listed as unknown and fetched by nobody.
            item.standing = RequiredStanding::unavailable;
            item.access = std::string(ACCESS_UNKNOWN);
        } else if (read_details(item, details[i])) {
            const auto held = freshness.find(item.id);
            // Steam gives the item, but the comparison has no entry for it: it counts as missing
            // and will be fetched.
            item.standing = held == freshness.end() ? RequiredStanding::missing : standing_of(held->second);
            // read_details accepted the item and so set no reason; one is needed here because an
            // unavailable item has to carry its access status.
            if (item.standing == RequiredStanding::unavailable) {
                item.access = std::string(ACCESS_BANNED);
            }
        }
        if (!item.app_id.empty()) {
            // try_emplace inserts an empty name only for an app not met before, so game_name runs
            // once per app and later items reuse the stored name.
            const auto [game, added] = games.try_emplace(item.app_id);
            if (added) {
                game->second = game_name(item.app_id);
            }
            item.game = game->second;
        }
        report.items.push_back(std::move(item));
    }
    return report;
}

}  // namespace bkf
