// The windowless run: one download, its progress as status lines and its snapshots as JSON.
#pragma once

#include <chrono>
#include <iosfwd>
#include <string>

#include <nlohmann/json.hpp>

namespace bkf {

class DownloadManager;

// The snapshot as the self-test prints it: two-space indentation, keys in the snapshot's order,
// non-ASCII characters as they are.
std::string format_snapshot_json(const nlohmann::ordered_json& snapshot);

// "state=running phase=downloading progress=42.7 access=checking".
std::string format_status_line(const nlohmann::ordered_json& snapshot);

// A percentage with at least one digit after the point (0.0, 42.7, 100.0).
std::string format_percent(double percent);

// Starts the download and polls it every `poll_interval` until it ends. Returns 0 when it
// completed, 1 otherwise. A refused address passes its error on (nothing is printed then).
int self_test(DownloadManager& manager, const std::string& workshop_url, std::ostream& out,
              std::chrono::milliseconds poll_interval = std::chrono::seconds(1));

}  // namespace bkf
