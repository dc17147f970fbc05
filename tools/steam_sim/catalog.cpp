/*
 * Turns the JSON text of a catalog into a Catalog of items, apps, accounts and collections, and
 * answers lookups in the result. load_catalog reads the file and hands its text to parse_catalog,
 * which walks the top-level sections and builds each entry through small typed readers. Those
 * readers put a default in place of a left-out value and throw std::runtime_error naming the entry
 * when a value has the wrong form. Parsing keeps no state between calls, and the lookups return
 * pointers into the catalog, so it must outlive them.
 */
#include "catalog.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace bkf::sim {

namespace {

using nlohmann::json;

// Being noreturn lets the readers below end in a call to it without a return value on that path.
[[noreturn]] void bad_value(const std::string& where, const std::string& what)
{
    throw std::runtime_error("catalog: " + where + ": " + what);
}

// A null counts as left out. So does any key of a value that is not an object, because find then
// gives end(): an entry of the wrong shape reads as all defaults unless its caller checks it.
template <typename T>
T value_or(const json& object, const char* key, T fallback, const std::string& where)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return fallback;
    }
    try {
        return it->get<T>();
    } catch (const json::exception&) {
        bad_value(where, std::string("\"") + key + "\" has the wrong type");
    }
}

// Ids may be written as numbers or as decimal text.
std::uint64_t id_value(const json& object, const char* key, const std::string& where)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return 0;
    }
    // The JSON parser stores whole numbers from zero up as unsigned, so -5 and 1.0 both miss this
    // branch and end in the error below.
    if (it->is_number_unsigned()) {
        return it->get<std::uint64_t>();
    }
    if (it->is_string()) {
        // stoull throws when there are no digits or the number is too large. The empty handler
        // lets both cases fall through to the same error as any other bad id.
        try {
            std::size_t used = 0;
            // stoull stops at the first character that is not a digit and reports how far it got:
            // "12ab" gives 12 with 2 of 4 characters used, which the size check turns down.
            const auto value = std::stoull(it->get<std::string>(), &used);
            if (used == it->get<std::string>().size()) {
                return value;
            }
        } catch (const std::exception&) {
        }
    }
    bad_value(where, std::string("\"") + key + "\" is not a whole number");
}

// Empty text is treated like a left-out key and gives the fallback; a name missing from the table
// is an error. The table's length N is deduced, so a new row needs no other change here.
template <typename Enum, std::size_t N>
Enum enum_value(const json& object, const char* key, Enum fallback,
                const std::pair<const char*, Enum> (&names)[N], const std::string& where)
{
    const auto text = value_or<std::string>(object, key, "", where);
    if (text.empty()) {
        return fallback;
    }
    for (const auto& [name, value] : names) {
        if (text == name) {
            return value;
        }
    }
    bad_value(where, "unknown " + std::string(key) + " \"" + text + "\"");
}

// Read in both directions: enum_value goes from name to value and outcome_name from value to name.
// A new Outcome needs a row here, or it cannot be written in a catalog and outcome_name reports it
// as "success".
constexpr std::pair<const char*, Outcome> OUTCOMES[] = {
    {"success", Outcome::success},
    {"lock_failure", Outcome::lock_failure},
    {"failure", Outcome::failure},
    {"needs_license", Outcome::needs_license},
    {"access_denied", Outcome::access_denied},
    {"hang", Outcome::hang},
    {"crash", Outcome::crash},
    {"empty_success", Outcome::empty_success},
};

// The names are matched as text, so "500" must be in quotes in the catalog; the bare number 500
// fails as a wrong type.
constexpr std::pair<const char*, DetailsBehaviour> DETAILS[] = {
    {"ok", DetailsBehaviour::ok},
    {"500", DetailsBehaviour::http_500},
    {"not_json", DetailsBehaviour::not_json},
    {"result_9", DetailsBehaviour::result_9},
    {"huge", DetailsBehaviour::huge},
    {"silent", DetailsBehaviour::silent},
};

constexpr std::pair<const char*, DescriptionMember> DESCRIPTION_MEMBERS[] = {
    {"description", DescriptionMember::description},
    {"file_description", DescriptionMember::file_description},
};

constexpr std::pair<const char*, GuardKind> GUARDS[] = {
    {"none", GuardKind::none},
    {"email", GuardKind::email},
    {"mobile", GuardKind::mobile},
    {"app_confirm", GuardKind::app_confirm},
};

// The object under `key`, or an empty one.
const json& section(const json& object, const char* key)
{
    // Static because a reference to it is returned; a plain local would be gone by the time the
    // caller used it. A section that is present but not an object also ends up here, without an
    // error.
    static const json empty = json::object();
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? *it : empty;
}

std::string base_name(const std::string& path)
{
    // Either separator counts, whatever the platform: "maps/a.bin" and "maps\a.bin" both give
    // "a.bin".
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The item's id, filename and size serve as defaults here, so parse_item must fill them in before
// it calls this.
DirectFile parse_direct(const json& object, const Item& item, const std::string& where)
{
    DirectFile direct;
    direct.name = value_or<std::string>(object, "name", "", where);
    if (direct.name.empty()) {
        direct.name = item.filename.empty() ? item.id + ".bin" : base_name(item.filename);
    }
    direct.status = value_or<int>(object, "status", 200, where);
    direct.size = value_or<std::uint64_t>(object, "size", item.size, where);
    // Given text decides the size: "hello" makes it 5 even if the object also has a "size" of 100.
    if (object.contains("text")) {
        direct.text = value_or<std::string>(object, "text", "", where);
        direct.size = direct.text->size();
    }
    direct.bytes_per_second = value_or<std::uint64_t>(object, "bytes_per_second", 0, where);
    // Assigned only when the key is there, so leaving it out keeps the member's own initial value.
    // A null counts as there and gives 0. The same goes for declared_length below.
    if (object.contains("cut_after")) {
        direct.cut_after = value_or<std::uint64_t>(object, "cut_after", 0, where);
    }
    direct.content_length = value_or<bool>(object, "content_length", true, where);
    direct.gzip = value_or<bool>(object, "gzip", false, where);
    direct.redirect = value_or<std::string>(object, "redirect", "", where);
    if (object.contains("declared_length")) {
        direct.declared_length = value_or<std::uint64_t>(object, "declared_length", 0, where);
    }
    return direct;
}

// "files" has two forms: a list of paths with their sizes, or a plain count for which names and
// sizes are made up. An empty list is taken at its word and gives no files, while a left-out key
// means one file with the whole size.
std::vector<ContentFile> parse_files(const json& object, std::uint64_t item_size, const std::string& where)
{
    std::vector<ContentFile> files;
    const auto it = object.find("files");
    if (it != object.end() && it->is_array()) {
        for (const auto& entry : *it) {
            files.push_back({value_or<std::string>(entry, "path", "", where),
                             value_or<std::uint64_t>(entry, "size", 0, where)});
            // Normalising folds inner steps, so "a/../../b" becomes "../b" and a climb out of the
            // folder can only show at the front; looking at the first component is then enough.
            // The empty check must come first, as an empty path has no first component to read.
            const auto path = std::filesystem::path(files.back().path).lexically_normal();
            if (path.empty() || path.is_absolute() || *path.begin() == "..") {
                bad_value(where, "a file path must stay inside the item folder");
            }
        }
        return files;
    }
    // A count of files that share the total size; the first one takes the remainder.
    const auto count = value_or<std::uint64_t>(object, "files", 1, where);
    // A "size" beside the count replaces the item's size for this split. With 10 bytes and 3 files
    // the sizes are 4, 3 and 3, so they add up to the total again. A count of 0 never enters the
    // loop, and so never divides by zero.
    const auto total = value_or<std::uint64_t>(object, "size", item_size, where);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::ostringstream name;
        // Pads the number to three digits: 7 gives part_007 and 42 gives part_042. From 100 on it
        // is written as it is.
        name << "data/part_" << (i < 10 ? "00" : i < 100 ? "0" : "") << i << ".bin";
        files.push_back({name.str(), total / count + (i == 0 ? total % count : 0)});
    }
    return files;
}

// An empty object is valid input and is what an item without a "steamcmd" section passes: it gives
// a successful outcome with one file of the item's size.
SteamCmdScenario parse_scenario(const json& object, std::uint64_t item_size, const std::string& where)
{
    SteamCmdScenario scenario;
    scenario.outcome = enum_value(object, "outcome", Outcome::success, OUTCOMES, where);
    scenario.fail_runs = value_or<int>(object, "fail_runs", -1, where);
    scenario.files = parse_files(object, item_size, where);
    scenario.bytes_per_second = value_or<std::uint64_t>(object, "bytes_per_second", 0, where);
    scenario.console_reason = value_or<std::string>(object, "console_reason", "", where);
    scenario.crash_signal = value_or<std::string>(object, "crash_signal", "kill", where);
    scenario.noise = value_or<bool>(object, "noise", false, where);
    scenario.glue_result = value_or<bool>(object, "glue_result", false, where);
    scenario.exit_code = value_or<int>(object, "exit_code", -1, where);
    if (object.contains("timeout_after")) {
        scenario.timeout_after = value_or<std::uint64_t>(object, "timeout_after", 0, where);
    }
    scenario.preallocate = value_or<bool>(object, "preallocate", false, where);
    scenario.commit_bytes_per_second = value_or<std::uint64_t>(object, "commit_bytes_per_second", 0, where);
    scenario.hang_after_success = value_or<bool>(object, "hang_after_success", false, where);
    return scenario;
}

// A list of ids in quotes under `key`; none when the key is left out.
std::vector<std::string> id_list(const json& object, const char* key, const std::string& where)
{
    std::vector<std::string> ids;
    const auto it = object.find(key);
    if (it == object.end()) {
        return ids;
    }
    // Stricter than value_or: a null is not taken as left out but fails here as something other
    // than a list.
    if (!it->is_array()) {
        throw std::runtime_error(where + ": \"" + key + "\" must be a list of ids");
    }
    for (const json& id : *it) {
        if (!id.is_string()) {
            throw std::runtime_error(where + ": every id of \"" + key + "\" must be in quotes");
        }
        ids.push_back(id.get<std::string>());
    }
    return ids;
}

// The order of reading matters: the direct file and the scenario fall back on the item's filename
// and size, so these are read first.
Item parse_item(const std::string& id, const json& object)
{
    const std::string where = "item " + id;
    if (!object.is_object()) {
        bad_value(where, "not an object");
    }
    Item item;
    item.id = id;
    // A shorthand for both ids below, each of which can replace it: app_id 10 with creator_app_id
    // 20 gives consumer 10 and creator 20. An id that is present but null becomes 0 and does not
    // fall back on app_id.
    const auto app_id = id_value(object, "app_id", where);
    item.consumer_app_id =
        object.contains("consumer_app_id") ? id_value(object, "consumer_app_id", where) : app_id;
    item.creator_app_id =
        object.contains("creator_app_id") ? id_value(object, "creator_app_id", where) : app_id;
    item.title = value_or<std::string>(object, "title", "", where);
    item.description = value_or<std::string>(object, "description", "", where);
    item.description_member =
        enum_value(object, "description_member", DescriptionMember::description, DESCRIPTION_MEMBERS, where);
    item.filename = value_or<std::string>(object, "filename", "", where);
    item.preview = value_or<std::string>(object, "preview", "", where);
    item.size = value_or<std::uint64_t>(object, "size", 0, where);
    item.visibility = value_or<int>(object, "visibility", 0, where);
    item.banned = value_or<bool>(object, "banned", false, where);
    item.details = enum_value(object, "details", DetailsBehaviour::ok, DETAILS, where);
    item.time_updated = value_or<std::uint64_t>(object, "time_updated", DEFAULT_TIME_UPDATED, where);
    // Without a "direct" object the member stays empty, and find_direct_file passes over the item.
    if (const auto it = object.find("direct"); it != object.end() && it->is_object()) {
        item.direct = parse_direct(*it, item, where + " direct");
    }
    item.steamcmd = parse_scenario(section(object, "steamcmd"), item.size, where + " steamcmd");
    item.required = id_list(object, "required", where);
    return item;
}

}  // namespace

// Gives null for an unknown id, so callers must check the result; find_app and find_account work
// the same way.
const Item* Catalog::find_item(const std::string& id) const
{
    const auto it = items.find(id);
    return it == items.end() ? nullptr : &it->second;
}

const App* Catalog::find_app(const std::string& app_id) const
{
    const auto it = apps.find(app_id);
    return it == apps.end() ? nullptr : &it->second;
}

const Account* Catalog::find_account(const std::string& name) const
{
    const auto it = accounts.find(name);
    return it == accounts.end() ? nullptr : &it->second;
}

// Items are keyed by id, so a file name needs a walk over all of them. Names are not checked for
// being unique: "a/map.bin" and "b/map.bin" both default to "map.bin", and the first item in the
// container's order is returned.
const Item* Catalog::find_direct_file(const std::string& name) const
{
    for (const auto& [id, item] : items) {
        if (item.direct && item.direct->name == name) {
            return &item;
        }
    }
    return nullptr;
}

Catalog parse_catalog(const std::string& text, const std::filesystem::path& previews_dir)
{
    json root;
    try {
        // A syntax error is rethrown as std::runtime_error, the type used for the other errors of
        // this parser, with the library's message kept.
        root = json::parse(text);
    } catch (const json::exception& error) {
        throw std::runtime_error(std::string("catalog: not JSON: ") + error.what());
    }
    if (!root.is_object()) {
        throw std::runtime_error("catalog: the top level is not an object");
    }
    Catalog catalog;
    catalog.previews_dir = previews_dir;
    // items() only refers to the object it walks, so it matters that section returns a reference:
    // a temporary copy could be destroyed before the first pass.
    for (const auto& [id, object] : section(root, "items").items()) {
        catalog.items.emplace(id, parse_item(id, object));
    }
    if (const auto it = root.find("steamcmd_installer"); it != root.end() && it->is_object()) {
        catalog.installer.folder = value_or<std::string>(*it, "folder", "", "steamcmd_installer");
        catalog.installer.bytes_per_second =
            value_or<std::uint64_t>(*it, "bytes_per_second", 0, "steamcmd_installer");
    }
    // The presence of the object is the switch: an empty one already enables the update, with the
    // values BootstrapUpdate starts out with.
    if (const auto it = root.find("steamcmd_update"); it != root.end() && it->is_object()) {
        const std::string where = "steamcmd_update";
        BootstrapUpdate& update = catalog.steamcmd_update;
        update.enabled = true;
        // The fallback is the value the struct already holds, so its default is not repeated here.
        update.total_kb = value_or<std::uint64_t>(*it, "total_kb", update.total_kb, where);
        // Zero or a negative count is raised to 1 instead of being refused.
        update.steps = std::max(1, value_or<int>(*it, "steps", update.steps, where));
        update.pace_ms = value_or<int>(*it, "pace_ms", 0, where);
        update.stuck = value_or<bool>(*it, "stuck", false, where);
    }
    // A negative time becomes 0, again without an error.
    catalog.startup_ms = std::max(0, value_or<int>(root, "steamcmd_startup_ms", 0, "catalog"));
    for (const auto& [id, object] : section(root, "apps").items()) {
        const std::string where = "app " + id;
        // The entry's shape is not checked, so an app given as null or an empty object is still
        // added, with no name and store_success true.
        catalog.apps.emplace(id, App{value_or<std::string>(object, "name", "", where),
                                     value_or<bool>(object, "store_success", true, where)});
    }
    for (const auto& [name, object] : section(root, "accounts").items()) {
        const std::string where = "account " + name;
        Account account;
        account.guard = enum_value(object, "guard", GuardKind::none, GUARDS, where);
        account.guard_code = value_or<std::string>(object, "guard_code", "", where);
        account.confirm_polls = value_or<int>(object, "confirm_polls", 3, where);
        account.password_ok = value_or<bool>(object, "password_ok", true, where);
        account.rate_limited = value_or<bool>(object, "rate_limited", false, where);
        catalog.accounts.emplace(name, account);
    }
    catalog.failing_collections = id_list(root, "failing_collections", "catalog");
    for (const auto& [id, children] : section(root, "collections").items()) {
        if (!children.is_array()) {
            throw std::runtime_error("collection " + id + ": the children must be a list of ids");
        }
        // The entry is made before its children are read, so a collection with an empty list is
        // still known and differs from an id that was never listed. Children are not looked up
        // among the items; unknown ids are kept as they are.
        std::vector<std::string>& list = catalog.collections[id];
        for (const json& child : children) {
            if (!child.is_string()) {
                throw std::runtime_error("collection " + id + ": every child must be an id in quotes");
            }
            list.push_back(child.get<std::string>());
        }
    }
    return catalog;
}

Catalog load_catalog(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("catalog: cannot read " + file.string());
    }
    std::ostringstream text;
    // An empty file leaves the text empty, and parse_catalog then reports it as not JSON.
    text << in.rdbuf();
    // The previews are expected beside the catalog: data/catalog.json gives data/previews. The
    // folder is not checked for here.
    return parse_catalog(text.str(), file.parent_path() / "previews");
}

// The result points to a string literal, so it stays valid and must not be freed.
const char* outcome_name(Outcome outcome)
{
    for (const auto& [name, value] : OUTCOMES) {
        if (value == outcome) {
            return name;
        }
    }
    return "success";
}

}  // namespace bkf::sim
