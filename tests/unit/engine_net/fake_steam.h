// A loopback stand-in for the Steam Web API and the store's API: item details and game names from
// tables the test fills, with a count of the store requests per app id.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <string>

#include "../net/loopback_server.h"
#include "test_fixtures.h"

namespace bkf::test {

// Tests fill the public tables and switches, then send requests to base(). The handlers run on the
// server's side, so they take the mutex before reading them.
class FakeSteam {
public:
    FakeSteam()
    {
        auto& s = loop.server();
        s.Post("/ISteamRemoteStorage/GetPublishedFileDetails/v1/",
               [this](const httplib::Request& req, httplib::Response& res) {
                   std::lock_guard guard(mutex);
                   // The switches are tried in order: a status other than 200 wins over a raw
                   // body, and a raw body wins over the table.
                   if (details_status != 200) {
                       res.status = details_status;
                       return;
                   }
                   if (!raw_details_body.empty()) {
                       res.set_content(raw_details_body, "application/json");
                       return;
                   }
                   const auto id = req.get_param_value("publishedfileids[0]");
                   nlohmann::json list = nlohmann::json::array();
                   // An unknown id still gets a 200 answer, but with an empty list.
                   if (const auto it = details.find(id); it != details.end()) {
                       list.push_back(it->second);
                   }
                   res.set_content(
                       nlohmann::json{{"response", {{"result", 1}, {"publishedfiledetails", list}}}}.dump(),
                       "application/json");
               });
        s.Get("/api/appdetails", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard guard(mutex);
            const auto id = req.get_param_value("appids");
            // Counted before the filter check, so a refused request shows up in the count as well.
            ++store_requests[id];
            if (req.get_param_value("filters") != "basic") {
                res.status = 400;
                return;
            }
            // An app without a name in the table is answered with success false, which is how a
            // test makes a name lookup fail.
            const auto it = app_names.find(id);
            nlohmann::json entry = it == app_names.end()
                                       ? nlohmann::json{{"success", false}}
                                       : nlohmann::json{{"success", true}, {"data", {{"name", it->second}}}};
            res.set_content(nlohmann::json{{id, entry}}.dump(), "application/json");
        });
        loop.start();
    }

    std::string base() const { return loop.url(""); }

    std::mutex mutex;
    std::map<std::string, nlohmann::json> details;
    std::map<std::string, std::string> app_names;
    std::map<std::string, int> store_requests;
    int details_status = 200;
    std::string raw_details_body;

private:
    // Declared last and so destroyed first, while the mutex and the tables its handlers use still
    // exist.
    LoopbackServer loop;
};

}  // namespace bkf::test
