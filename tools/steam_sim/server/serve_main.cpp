// steam-sim serve --catalog FILE [--port N]
// Serves the catalog on 127.0.0.1, prints its base URL on one line once it listens, and stops on
// SIGTERM, Ctrl+C or when its standard input closes.
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "catalog.h"
#include "server/sim_server.h"
#include "server/stop_request.h"

namespace {

constexpr const char* USAGE = "usage: steam-sim serve --catalog FILE [--port N]\n";

struct Options {
    std::string catalog;
    int port = 0;
};

// Returns false on a usage error.
bool parse_options(int argc, char** argv, Options& options)
{
    if (argc < 2 || std::string(argv[1]) != "serve") {
        return false;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last without its value falls through to the usage error. When an option
        // is repeated, the later value wins.
        if ((arg == "--catalog" || arg == "--port") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--catalog") {
                options.catalog = value;
                continue;
            }
            try {
                std::size_t used = 0;
                options.port = std::stoi(value, &used);
                // stoi stops at the first character that is not a digit, so "80x" yields 80 with
                // used at 2; comparing that with the length of 3 rejects it. Text without a
                // number, or one too large for int, throws instead.
                if (used != value.size() || options.port < 0 || options.port > 65535) {
                    return false;
                }
            } catch (const std::exception&) {
                return false;
            }
        } else {
            return false;
        }
    }
    return !options.catalog.empty();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
        std::cout << USAGE;
        return 0;
    }
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::cerr << USAGE;
        return 2;
    }
    bkf::sim::prepare_stop_request();
    try {
        bkf::sim::SimServer server(bkf::sim::load_catalog(options.catalog), options.catalog);
        // Done on the main thread before serving starts, so an exception from it reaches the catch
        // below and no URL is printed.
        server.bind(options.port);
        std::thread serving([&server] { server.run(); });
        // endl flushes, so a parent process reading through a pipe gets the URL at once.
        std::cout << server.base_url() << std::endl;
        bkf::sim::wait_for_stop_request();
        // Must come before the join, which waits for run() to return; the join in turn must finish
        // before server is destroyed.
        server.stop();
        serving.join();
    } catch (const std::exception& error) {
        std::cerr << "steam-sim: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
