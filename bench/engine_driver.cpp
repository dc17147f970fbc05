// bench-engine: runs the engine's network work as a whole process, so that run_bench.py can time it
// side by side with curl or read its own cost. Each command prints one JSON line.
//
//   bench-engine direct URL ITEM_FOLDER      the engine's direct download of one file
//   bench-engine session URL                 one download through the manager (data root from the
//                                            environment, as the self-test); prints the moment the
//                                            end was seen and the process's own CPU time
//   bench-engine collection ID batched|single
//                                            reads the collection ID (from BKF_STEAM_API_URL) and
//                                            then its items' details, a hundred per call or one
//                                            per call; prints the count and the time taken
//   bench-engine queue URL                   queues the items URL names (a collection) through the
//                                            manager and waits until the queue has run them all;
//                                            prints how many completed and the time taken
#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/direct_download.h"
#include "engine/download_manager.h"
#include "engine/download_session.h"
#include "engine/runtime_folder.h"
#include "engine/workshop_collection.h"
#include "engine/workshop_metadata.h"
#include "i18n/language_store.h"
#include "library/output_root.h"
#include "net/http_client.h"
#include "storage/app_folders.h"
#include "storage/file_ops.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// CLOCK_MONOTONIC in seconds, the clock Python's time.monotonic() reads.
double monotonic_seconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// User and system time of this process alone (its children excluded).
double own_cpu_seconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& value) {
        return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string text_of(std::string_view key)
{
    return std::string(key);
}

int run_direct(const std::string& url, const fs::path& item_folder)
{
    bkf::HttpClient http;
    bkf::DownloadSession session("bench", url, "1");
    session.item.file_url = url;
    session.item.file_name = "download.bin";
    bkf::remove_path_safe(item_folder);
    const bool done =
        bkf::download_via_file_url(session, http, {item_folder, item_folder.parent_path(), {}}, text_of, {});
    const std::uint64_t bytes = bkf::directory_size(item_folder);
    std::cout << Json{{"completed", done}, {"bytes", bytes}}.dump() << '\n';
    return done ? 0 : 1;
}

int run_session(const std::string& url)
{
    bkf::prepare_runtime(bkf::internal_root());
    const fs::path data_root = bkf::app_data_root();
    auto language_store = bkf::ensure_language_file(data_root).store;
    bkf::DownloadManager manager(language_store, bkf::internal_root(), bkf::load_output_root(data_root),
                                 data_root);
    const double cpu_before = own_cpu_seconds();
    const double started = monotonic_seconds();
    const std::string id = manager.start_download(url).value("jobId", std::string());
    std::uint64_t seen = 0;
    Json snapshot;
    while (true) {
        const auto update = manager.wait_for_session(id, seen, std::chrono::seconds(1));
        if (!update) {
            return 1;
        }
        seen = update->changes;
        snapshot = update->snapshot;
        const std::string state = snapshot.value("state", std::string());
        if (state != "queued" && state != "running") {
            break;
        }
    }
    const double ended_seen = monotonic_seconds();
    const double cpu = own_cpu_seconds() - cpu_before;
    std::cout << Json{{"state", snapshot["state"]},
                      {"startedAt", started},
                      {"endSeenAt", ended_seen},
                      {"cpuSeconds", cpu},
                      {"wallSeconds", ended_seen - started}}
                     .dump()
              << '\n';
    return snapshot["state"] == "completed" ? 0 : 1;
}

int run_collection(const std::string& id, bool batched)
{
    bkf::HttpClient http;
    const double started = monotonic_seconds();
    const bkf::CollectionItems collection = bkf::read_collection(http, id, text_of);
    std::size_t details = 0;
    if (batched) {
        details = bkf::fetch_details_batched(http, collection.item_ids, text_of).size();
    } else {
        for (const std::string& item : collection.item_ids) {
            (void)bkf::fetch_workshop_details(http, item, text_of);
            ++details;
        }
    }
    std::cout << Json{{"items", collection.item_ids.size()},
                      {"details", details},
                      {"wallSeconds", monotonic_seconds() - started}}
                     .dump()
              << '\n';
    return 0;
}

int run_queue(const std::string& url)
{
    bkf::prepare_runtime(bkf::internal_root());
    const fs::path data_root = bkf::app_data_root();
    auto language_store = bkf::ensure_language_file(data_root).store;
    bkf::DownloadManager manager(language_store, bkf::internal_root(), bkf::load_output_root(data_root),
                                 data_root);
    const double started = monotonic_seconds();
    const bkf::QueuedAddresses queued = manager.queue_addresses(url, true);
    std::size_t completed = 0;
    while (true) {
        std::size_t finished = 0;
        completed = 0;
        const Json queue = manager.queue_snapshot();
        for (const Json& item : queue) {
            const std::string state = item.value("state", std::string());
            finished += state != "waiting" && state != "running" ? 1 : 0;
            completed += state == "completed" ? 1 : 0;
        }
        if (finished == queue.size() && !manager.active_download_id()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::cout << Json{{"queued", queued.added},
                      {"completed", completed},
                      {"wallSeconds", monotonic_seconds() - started}}
                     .dump()
              << '\n';
    return completed == queued.added ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 3 && args[0] == "direct") {
            return run_direct(args[1], args[2]);
        }
        if (args.size() == 2 && args[0] == "session") {
            return run_session(args[1]);
        }
        if (args.size() == 2 && args[0] == "queue") {
            return run_queue(args[1]);
        }
        if (args.size() == 3 && args[0] == "collection" && (args[2] == "batched" || args[2] == "single")) {
            return run_collection(args[1], args[2] == "batched");
        }
    } catch (const std::exception& error) {
        std::cerr << "bench-engine: " << error.what() << '\n';
        return 1;
    }
    std::cerr << "usage: bench-engine direct URL ITEM_FOLDER | session URL | collection ID batched|single | "
                 "queue URL\n";
    return 2;
}
