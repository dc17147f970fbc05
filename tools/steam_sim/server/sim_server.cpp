#include "server/sim_server.h"

#include <httplib.h>

#include <cctype>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace bkf::sim {

SimServer::SimServer(Catalog catalog, std::filesystem::path catalog_file)
    : catalog_file_(std::move(catalog_file)), server_(std::make_unique<httplib::Server>())
{
    loaded_.push_back(std::make_unique<const Catalog>(std::move(catalog)));
    catalog_ = loaded_.back().get();
    // Short keep-alive so that stop() does not wait long for idle connections.
    server_->set_keep_alive_timeout(1);
    // An answer goes out in two writes (its head, then its body). With Nagle's algorithm the body
    // waits for the client's acknowledgement of the head, which the client delays (40 ms on Linux):
    // every answer on a reused connection would be 40 ms late, which no Steam server is.
    server_->set_tcp_nodelay(true);
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        if (req.path != "/_stats") {
            stats_.count_path(req.path);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_->Get("/_stats", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(stats_.to_json().dump(), "application/json");
    });
    server_->Delete("/_stats", [this](const httplib::Request&, httplib::Response& res) {
        stats_.reset();
        res.status = 204;
    });
    server_->Post("/_catalog", [this](const httplib::Request&, httplib::Response& res) {
        try {
            reload_catalog();
            res.status = 204;
        } catch (const std::exception& error) {
            res.status = 500;
            res.set_content(error.what(), "text/plain");
        }
    });
    add_web_api_routes(*server_, *this);
    add_file_routes(*server_, *this);
    add_community_routes(*server_, *this);
    add_installer_routes(*server_, *this);
}

SimServer::~SimServer()
{
    stop();
}

void SimServer::reload_catalog()
{
    if (catalog_file_.empty()) {
        throw std::runtime_error("the simulator was not started from a catalog file");
    }
    auto next = std::make_unique<const Catalog>(load_catalog(catalog_file_));
    std::lock_guard guard(loaded_mutex_);
    loaded_.push_back(std::move(next));
    catalog_ = loaded_.back().get();
}

int SimServer::bind(int port)
{
    const int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                                : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    base_url_ = "http://127.0.0.1:" + std::to_string(bound);
    return bound;
}

void SimServer::run()
{
    running_ = true;
    if (!stopping_->load()) {
        server_->listen_after_bind();
    }
    running_ = false;
}

void SimServer::stop()
{
    stopping_->store(true);
    // The listening loop ignores a stop that comes before it runs: wait until it runs, unless run()
    // returns first (it saw the stop flag, or listening failed).
    while (running_ && !server_->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    server_->stop();
}

std::string url_encode_path_part(const std::string& text)
{
    static const char* HEX = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

}  // namespace bkf::sim
