// Plain pages in place of the Steam Community web site, so that the window's "open the Workshop
// page" buttons stay on loopback in the demo: an item's page and the Workshop home page.
#include <httplib.h>

#include "server/sim_server.h"

namespace bkf::sim {

namespace {

// Works in one pass over the input, so the ampersands it inserts are not escaped again: "a<b&c"
// becomes "a&lt;b&amp;c". Single quotes stay as they are, so an escaped value placed in an
// attribute needs double quotes around it.
std::string html_escape(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Escapes the title but inserts the body as markup, so callers must escape any catalog text before
// putting it into the body.
std::string page(const std::string& title, const std::string& body)
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + html_escape(title) +
           "</title></head>\n<body>\n" + body + "</body></html>\n";
}

void answer_item_page(SimServer& sim, const httplib::Request& req, httplib::Response& res)
{
    const Item* item = sim.catalog().find_item(req.get_param_value("id"));
    if (item == nullptr) {
        res.status = 404;
        res.set_content(page("Steam Community :: Error", "<p>There was a problem accessing the item.</p>\n"),
                        "text/html; charset=utf-8");
        return;
    }
    const App* app = sim.catalog().find_app(std::to_string(item->app_id()));
    std::string body = "<h1>" + html_escape(item->title) + "</h1>\n";
    // An app that the catalog does not list is shown by its number.
    body += "<p>" + html_escape(app != nullptr ? app->name : std::to_string(item->app_id())) + "</p>\n";
    if (!item->preview.empty()) {
        // Encoded as one path part, since the name becomes the last segment of a /previews/
        // address on this same server.
        body += "<img src=\"/previews/" + url_encode_path_part(item->preview) + "\" alt=\"\">\n";
    }
    body += "<pre>" + html_escape(item->description) + "</pre>\n";
    res.set_content(page("Steam Workshop :: " + item->title, body), "text/html; charset=utf-8");
}

void answer_workshop_home(SimServer& sim, httplib::Response& res)
{
    std::string body = "<h1>Steam Workshop</h1>\n<ul>\n";
    for (const auto& [id, item] : sim.catalog().items) {
        body += "<li><a href=\"/sharedfiles/filedetails/?id=" + id + "\">" + html_escape(item.title) +
                "</a></li>\n";
    }
    res.set_content(page("Steam Workshop", body + "</ul>\n"), "text/html; charset=utf-8");
}

}  // namespace

void add_community_routes(httplib::Server& server, SimServer& sim)
{
    // Both patterns accept the path with or without its final slash. The handlers keep a reference
    // to sim, which must therefore outlive the server's use of them.
    server.Get(R"(/sharedfiles/filedetails/?)", [&sim](const httplib::Request& req, httplib::Response& res) {
        answer_item_page(sim, req, res);
    });
    server.Get(R"(/workshop/?)",
               [&sim](const httplib::Request&, httplib::Response& res) { answer_workshop_home(sim, res); });
}

}  // namespace bkf::sim
