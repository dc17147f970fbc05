// Shared pieces of the simulator's tests: catalogs written into a sandbox, and a copy of the fake
// SteamCMD folder to run, the way the program copies it into its runtime folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_fixtures.h"

namespace bkf::sim::test {

namespace fs = std::filesystem;

inline fs::path write_catalog(const fs::path& dir, const nlohmann::json& catalog)
{
    const auto file = dir / "catalog.json";
    bkf::test::write_file(file, catalog.dump(2));
    return file;
}

// Lines of a text, without their line ends.
inline std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

// True when every needle occurs in the text, in the order given.
inline bool contains_in_order(const std::string& text, const std::vector<std::string>& needles)
{
    std::size_t from = 0;
    for (const auto& needle : needles) {
        const auto at = text.find(needle, from);
        if (at == std::string::npos) {
            return false;
        }
        from = at + needle.size();
    }
    return true;
}

inline std::uint64_t folder_bytes(const fs::path& dir)
{
    std::uint64_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec)) {
            total += it->file_size(ec);
        }
    }
    return total;
}

}  // namespace bkf::sim::test
