/*
 * Counts requests by path, item id and app id in three maps behind one mutex. Handler threads can
 * count while another thread resets or reads, and to_json sees all three maps at the same moment.
 */
#include "server/request_stats.h"

namespace bkf::sim {

void RequestStats::count_path(const std::string& path)
{
    std::lock_guard lock(mutex_);
    ++paths_[path];
}

void RequestStats::count_details(const std::string& item_id)
{
    std::lock_guard lock(mutex_);
    ++details_[item_id];
}

void RequestStats::count_app(const std::string& app_id)
{
    std::lock_guard lock(mutex_);
    ++apps_[app_id];
}

void RequestStats::reset()
{
    std::lock_guard lock(mutex_);
    paths_.clear();
    details_.clear();
    apps_.clear();
}

nlohmann::ordered_json RequestStats::to_json() const
{
    std::lock_guard lock(mutex_);
    nlohmann::ordered_json out;
    out["paths"] = paths_;
    out["details"] = details_;
    out["apps"] = apps_;
    return out;
}

}  // namespace bkf::sim
