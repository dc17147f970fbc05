// Counts the requests the simulator answered, so tests can check that a lookup happened once.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace bkf::sim {

class RequestStats {
public:
    // One request for `path` (without the query).
    void count_path(const std::string& path);
    // One details lookup of an item id, one store lookup of an app id.
    void count_details(const std::string& item_id);
    void count_app(const std::string& app_id);
    void reset();

    // {"paths": {PATH: N}, "details": {ID: N}, "apps": {ID: N}}
    nlohmann::ordered_json to_json() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, int> paths_;
    std::map<std::string, int> details_;
    std::map<std::string, int> apps_;
};

}  // namespace bkf::sim
