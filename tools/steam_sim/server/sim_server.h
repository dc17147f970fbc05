// The simulator's web side: the Steam Web API details call, the store's app details call, direct
// files, preview pictures and plain Workshop pages, answered from a catalog on 127.0.0.1 only.
//
// Its own calls: GET /_stats (the requests counted per path), DELETE /_stats (counts back to 0),
// POST /_catalog (reads the catalog file again, so that a test can change items between two
// loads: 204, or 500 with the reason when the file cannot be read, the catalog staying as it was).
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalog.h"
#include "server/request_stats.h"

namespace httplib {
class Server;
}

namespace bkf::sim {

class SimServer {
public:
    // `catalog_file`: where POST /_catalog reads the catalog again (none: the call answers 500).
    explicit SimServer(Catalog catalog, std::filesystem::path catalog_file = {});
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Binds to 127.0.0.1:`port` (0: the system chooses) and returns the port; throws on failure.
    int bind(int port);
    // Serves until stop() is called.
    void run();
    // Ends run(); slow answers still being sent give up at their next chunk.
    void stop();

    // "http://127.0.0.1:PORT", once bound.
    const std::string& base_url() const { return base_url_; }
    // The catalog as last loaded. One loaded earlier stays valid while the server lives, so an
    // answer that began with it ends with it.
    const Catalog& catalog() const { return *catalog_.load(); }
    // Reads the catalog file again; throws std::runtime_error when there is none or it is broken.
    void reload_catalog();
    RequestStats& stats() { return stats_; }
    bool stopping() const { return stopping_->load(); }
    // Shared with answers that outlive a request handler (streamed bodies).
    std::shared_ptr<const std::atomic<bool>> stop_flag() const { return stopping_; }

private:
    std::filesystem::path catalog_file_;
    std::mutex loaded_mutex_;
    std::vector<std::unique_ptr<const Catalog>> loaded_;  // every catalog loaded, the current last
    std::atomic<const Catalog*> catalog_;
    RequestStats stats_;
    std::string base_url_;
    std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> running_{false};  // run() has begun and not yet returned
    std::unique_ptr<httplib::Server> server_;
};

// Route groups, each in its own file.
void add_web_api_routes(httplib::Server& server, SimServer& sim);
void add_file_routes(httplib::Server& server, SimServer& sim);
void add_community_routes(httplib::Server& server, SimServer& sim);
void add_installer_routes(httplib::Server& server, SimServer& sim);

// Percent-encodes a name for a URL path.
std::string url_encode_path_part(const std::string& text);

}  // namespace bkf::sim
