// The Steam web services the program asks: the Workshop details and collection calls of the Steam
// Web API and the store's app details call, in the shapes the real services answer.
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "server/sim_server.h"

namespace bkf::sim {

namespace {

using nlohmann::ordered_json;

// httplib matches a route against the whole path, so the slash at the end belongs to both routes:
// a request without it does not reach these handlers.
constexpr const char* DETAILS_PATH = "/ISteamRemoteStorage/GetPublishedFileDetails/v1/";
constexpr const char* COLLECTION_PATH = "/ISteamRemoteStorage/GetCollectionDetails/v1/";
// Items and collections share this fixed time; only an item's time_updated comes from the catalog.
constexpr std::uint64_t TIME_CREATED = 1651234567;

// Builds the entry for one catalog item; answer_huge_details() starts from it too. ordered_json
// keeps members in the order they are set, so the order of these lines is the order in the answer.
ordered_json item_details(const Item& item, const std::string& base_url)
{
    ordered_json d;
    d["publishedfileid"] = item.id;
    d["result"] = 1;
    d["creator"] = "76561198000000000";
    d["creator_app_id"] = item.creator_app_id;
    d["consumer_app_id"] = item.consumer_app_id;
    d["file_type"] = 0;
    d["filename"] = item.filename;
    // Sent as a decimal string, while the times below are numbers.
    d["file_size"] = std::to_string(item.size);
    // Stays empty for an item without a direct file. The name is percent-encoded because it
    // becomes one path part: "my map.bin" ends as /files/my%20map.bin.
    d["file_url"] = item.direct ? base_url + "/files/" + url_encode_path_part(item.direct->name) : "";
    // Derived from the size, so an item keeps its value from call to call: size 1024 gives
    // "4000000000000001024". Two items of equal size share it. As a string it cannot be rounded by
    // a reader that keeps numbers as doubles.
    d["hcontent_file"] = std::to_string(4000000000000000000ULL + item.size);
    d["preview_url"] =
        item.preview.empty() ? "" : base_url + "/previews/" + url_encode_path_part(item.preview);
    d["hcontent_preview"] = "0";
    d["title"] = item.title;
    // The details call answers with `description`; a catalog item may take the other services'
    // `file_description` instead.
    d[item.description_member == DescriptionMember::file_description ? "file_description" : "description"] =
        item.description;
    d["time_created"] = TIME_CREATED;
    d["time_updated"] = item.time_updated;
    d["visibility"] = item.visibility;
    d["banned"] = item.banned ? 1 : 0;
    d["ban_reason"] = item.banned ? "Violation of the Steam Subscriber Agreement" : "";
    d["subscriptions"] = 1200;
    d["favorited"] = 87;
    d["lifetime_subscriptions"] = 4100;
    d["lifetime_favorited"] = 120;
    d["views"] = 9800;
    d["tags"] = ordered_json::array({{{"tag", "Map"}}});
    return d;
}

constexpr std::uint64_t HUGE_DESCRIPTION_BYTES = 50ULL * 1024 * 1024;
constexpr auto SILENT_LIMIT = std::chrono::seconds(60);

// A well-formed details answer whose description is HUGE_DESCRIPTION_BYTES long, streamed.
void answer_huge_details(const Item& item, const std::string& base_url, httplib::Response& res)
{
    ordered_json details = item_details(item, base_url);
    // A short placeholder marks where the long text goes, so the JSON around it is built and
    // escaped by the library while the long text is never held in memory as a whole.
    details["description"] = "@@";
    ordered_json body;
    body["response"]["result"] = 1;
    body["response"]["resultcount"] = 1;
    body["response"]["publishedfiledetails"] = ordered_json::array({details});
    const std::string text = body.dump();
    // The search includes the quotes. Quotes inside a string are escaped in the dump, so a longer
    // text that merely contains the placeholder does not match.
    const auto mark = text.find("\"@@\"");
    // The cut keeps the opening quote at the end of the head and the closing quote at the start of
    // the tail: with the mark at 100, the head is bytes 0 to 100, the placeholder is 101 and 102,
    // and the tail starts at 103. Both are shared pointers because the provider runs after this
    // function has returned.
    auto head = std::make_shared<std::string>(text.substr(0, mark + 1));
    auto tail = std::make_shared<std::string>(text.substr(mark + 3));
    res.set_chunked_content_provider(
        "application/json; charset=UTF-8", [head, tail](std::size_t offset, httplib::DataSink& sink) {
            // httplib calls the provider again and again, with `offset` the number of body bytes
            // written so far. That number alone tells which part is due, so each call must write
            // its piece whole: a head of 300 bytes is followed by a call with offset 300, which
            // starts the filler.
            const std::size_t end = head->size() + HUGE_DESCRIPTION_BYTES;
            if (offset < head->size()) {
                return sink.write(head->data(), head->size());
            }
            if (offset < end) {
                // The last piece is cut to what remains, so the filler ends exactly at `end`,
                // where the tail takes over. 50 MiB make 800 pieces of 64 KiB. The letter needs no
                // escaping in JSON, so bytes sent equal characters in the description.
                const std::string filler(std::min<std::size_t>(64 * 1024, end - offset), 'w');
                return sink.write(filler.data(), filler.size());
            }
            sink.write(tail->data(), tail->size());
            // Ends the chunked body; without it httplib would call the provider again and the tail
            // would be sent twice.
            sink.done();
            return true;
        });
}

// Sends the head and then no byte until the client goes away, the server stops or a minute passed.
void answer_silently(SimServer& sim, httplib::Response& res)
{
    // The provider outlives this call, so it holds its own share of the flag and not a reference
    // to `sim`.
    auto stop = sim.stop_flag();
    const auto give_up = std::chrono::steady_clock::now() + SILENT_LIMIT;
    res.set_chunked_content_provider(
        "application/json; charset=UTF-8", [stop, give_up](std::size_t, httplib::DataSink& sink) {
            // The short sleep bounds how long stop() waits for this thread: a stop or a lost
            // client is noticed after about 20 ms.
            while (!stop->load() && sink.is_writable() && std::chrono::steady_clock::now() < give_up) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // False makes httplib drop the connection without the closing chunk, so the client
            // sees a broken answer and not an empty, complete one.
            return false;
        });
}

// The app Steam's collections are made with: their details name it as the creator app.
constexpr std::uint64_t COLLECTIONS_APP = 766;

// The app of a collection's first item (nested collections followed once each); 0 when none.
std::uint64_t collection_app(const Catalog& catalog, const std::string& id, std::set<std::string>& seen)
{
    const auto found = catalog.collections.find(id);
    // `seen` spans the whole search, which ends collections that contain each other. If 1 holds 2,
    // and 2 holds 1 and then item 3, the search goes from 1 to 2, gets 0 for the second visit to
    // 1, and returns the app of 3.
    if (found == catalog.collections.end() || !seen.insert(id).second) {
        return 0;
    }
    for (const std::string& child : found->second) {
        if (const Item* item = catalog.find_item(child)) {
            return item->app_id();
        }
        if (const std::uint64_t app = collection_app(catalog, child, seen); app != 0) {
            return app;
        }
    }
    return 0;
}

// A collection's details as Steam gives them: made with the collections app, for the game of its
// items, file type 2, no file of its own.
ordered_json collection_details(const Catalog& catalog, const std::string& id)
{
    std::set<std::string> seen;
    ordered_json d;
    d["publishedfileid"] = id;
    d["result"] = 1;
    d["creator"] = "76561198000000000";
    d["creator_app_id"] = COLLECTIONS_APP;
    // `seen` starts empty for each collection asked for, so one search does not hide collections
    // from the next.
    d["consumer_app_id"] = collection_app(catalog, id, seen);
    d["file_type"] = 2;
    d["filename"] = "";
    d["file_size"] = "0";
    d["file_url"] = "";
    d["preview_url"] = "";
    d["title"] = "Collection " + id;
    d["description"] = "";
    d["time_created"] = TIME_CREATED;
    d["time_updated"] = TIME_CREATED;
    d["visibility"] = 0;
    d["banned"] = 0;
    return d;
}

// The web services' answer when they fail.
void answer_internal_error(httplib::Response& res)
{
    res.status = 500;
    res.set_content(
        "<html><head><title>500 Internal Server Error</title></head><body><h1>Internal Server "
        "Error</h1></body></html>",
        "text/html");
}

// Steam's answer for an id it does not know or will not show.
ordered_json missing_details(const std::string& id)
{
    return ordered_json{{"publishedfileid", id}, {"result", 9}};
}

// Answers the ids in the order asked, one entry each, and counts each id before looking at it. An
// item whose behaviour is a failure replaces the whole answer, and the entries gathered so far are
// dropped; the ids after it are neither read nor counted.
void answer_details(SimServer& sim, const httplib::Request& req, httplib::Response& res)
{
    if (!req.has_param("itemcount")) {
        res.status = 400;
        res.set_content(
            "<html><head><title>Bad Request</title></head><body><h1>Bad Request</h1>"
            "Required parameter 'itemcount' is missing</body></html>",
            "text/html");
        return;
    }
    int count = 0;
    try {
        count = std::stoi(req.get_param_value("itemcount"));
    } catch (const std::exception&) {
        // Text that is no number, or one too big for an int, gives -1: the loop does not run and
        // the answer is an empty list with resultcount 0. answer_collections() refuses the same
        // input with 400.
        count = -1;
    }
    ordered_json list = ordered_json::array();
    for (int i = 0; i < count; ++i) {
        const auto key = "publishedfileids[" + std::to_string(i) + "]";
        if (!req.has_param(key.c_str())) {
            res.status = 400;
            res.set_content(
                "<html><body><h1>Bad Request</h1>Required parameter '" + key + "' is missing</body></html>",
                "text/html");
            return;
        }
        const auto id = req.get_param_value(key.c_str());
        sim.stats().count_details(id);
        // The pointer stays valid if the catalog is reloaded meanwhile, because SimServer keeps
        // earlier catalogs.
        const Item* item = sim.catalog().find_item(id);
        if (item != nullptr && item->details == DetailsBehaviour::http_500) {
            answer_internal_error(res);
            return;
        }
        if (item != nullptr && item->details == DetailsBehaviour::not_json) {
            res.set_content("<html><body>The service is temporarily unavailable.</body></html>", "text/html");
            return;
        }
        if (item != nullptr && item->details == DetailsBehaviour::huge) {
            answer_huge_details(*item, sim.base_url(), res);
            return;
        }
        if (item != nullptr && item->details == DetailsBehaviour::silent) {
            answer_silently(sim, res);
            return;
        }
        // An id that is both an item and a collection is answered as the item here;
        // answer_collections() looks among the collections first.
        if (item == nullptr && sim.catalog().collections.contains(id)) {
            list.push_back(collection_details(sim.catalog(), id));
        } else if (item == nullptr || item->details == DetailsBehaviour::result_9) {
            list.push_back(missing_details(id));
        } else {
            list.push_back(item_details(*item, sim.base_url()));
        }
    }
    ordered_json body;
    body["response"]["result"] = 1;
    body["response"]["resultcount"] = list.size();
    body["response"]["publishedfiledetails"] = list;
    res.set_content(body.dump(), "application/json; charset=UTF-8");
}

// The collection call: for each id asked for, its children with their order and file type (2 for a
// collection): a collection's items, or an item's required items; an id with neither gets an entry
// without children, as Steam answers for an item. An id of "failing_collections" makes the whole
// call answer 500.
void answer_collections(SimServer& sim, const httplib::Request& req, httplib::Response& res)
{
    int count = 0;
    try {
        count = std::stoi(req.get_param_value("collectioncount"));
    } catch (const std::exception&) {
        // A missing parameter reads as empty text, which std::stoi refuses, so it lands here as
        // well. A count of 0 is accepted and gives an empty list.
        count = -1;
    }
    if (count < 0) {
        res.status = 400;
        res.set_content(
            "<html><body><h1>Bad Request</h1>Required parameter 'collectioncount' is missing</body></html>",
            "text/html");
        return;
    }
    const auto& collections = sim.catalog().collections;
    const auto& failing = sim.catalog().failing_collections;
    ordered_json list = ordered_json::array();
    for (int i = 0; i < count; ++i) {
        const auto id = req.get_param_value(("publishedfileids[" + std::to_string(i) + "]").c_str());
        // Checked before the id is looked up, so an id can fail without being in the catalog's
        // collections.
        if (std::find(failing.begin(), failing.end(), id) != failing.end()) {
            answer_internal_error(res);
            return;
        }
        ordered_json entry{{"publishedfileid", id}, {"result", 1}};
        const std::vector<std::string>* children_of = nullptr;
        if (const auto found = collections.find(id); found != collections.end()) {
            children_of = &found->second;
        } else if (const Item* item = sim.catalog().find_item(id);
                   item != nullptr && !item->required.empty()) {
            children_of = &item->required;
        }
        if (children_of != nullptr) {
            ordered_json children = ordered_json::array();
            int order = 0;
            for (const std::string& child : *children_of) {
                // Order numbers start at 1 and follow the catalog's order: children 11 and 12,
                // with 12 itself a collection, get sortorder 1 with filetype 0 and sortorder 2
                // with filetype 2.
                children.push_back({{"publishedfileid", child},
                                    {"sortorder", ++order},
                                    {"filetype", collections.count(child) != 0 ? 2 : 0}});
            }
            entry["children"] = children;
        }
        list.push_back(entry);
    }
    ordered_json body;
    body["response"]["result"] = 1;
    body["response"]["resultcount"] = list.size();
    body["response"]["collectiondetails"] = list;
    res.set_content(body.dump(), "application/json; charset=UTF-8");
}

// Takes the whole `appids` value as one id: it is not split at commas, and it becomes the key of
// the answer unchanged. An unknown app and one marked as failing in the store both get only
// success false, with status 200.
void answer_app_details(SimServer& sim, const httplib::Request& req, httplib::Response& res)
{
    const auto app_id = req.get_param_value("appids");
    if (app_id.empty()) {
        res.set_content("null", "application/json; charset=utf-8");
        return;
    }
    sim.stats().count_app(app_id);
    ordered_json entry;
    const App* app = sim.catalog().find_app(app_id);
    if (app != nullptr && app->store_success) {
        entry["success"] = true;
        auto& data = entry["data"];
        data["type"] = "game";
        data["name"] = app->name;
        try {
            // The lookup used the id as text, so a catalog app may have an id that is no number;
            // it is then sent back as a string. "440" goes out as the number 440.
            data["steam_appid"] = std::stoull(app_id);
        } catch (const std::exception&) {
            data["steam_appid"] = app_id;
        }
        data["required_age"] = 0;
        data["is_free"] = false;
        data["short_description"] = "A game of the Brackenfold simulator.";
    } else {
        entry["success"] = false;
    }
    ordered_json body;
    body[app_id] = entry;
    res.set_content(body.dump(), "application/json; charset=utf-8");
}

}  // namespace

// The handlers keep a reference to `sim`, which owns the server and so must outlive their calls.
// This runs inside the SimServer constructor: register here, but do not use the base URL yet, as
// bind() sets it later.
void add_web_api_routes(httplib::Server& server, SimServer& sim)
{
    server.Post(DETAILS_PATH, [&sim](const httplib::Request& req, httplib::Response& res) {
        answer_details(sim, req, res);
    });
    server.Post(COLLECTION_PATH, [&sim](const httplib::Request& req, httplib::Response& res) {
        answer_collections(sim, req, res);
    });
    server.Get("/api/appdetails", [&sim](const httplib::Request& req, httplib::Response& res) {
        answer_app_details(sim, req, res);
    });
}

}  // namespace bkf::sim
