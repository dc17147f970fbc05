// The bytes of generated files. The byte at an offset depends only on a seed and the offset, so a
// file of any size can be produced piece by piece and a test can check what arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bkf::sim {

// Writes `count` bytes of the seed's pattern, starting at `offset`, into `out`.
void fill_pattern(std::string_view seed, std::uint64_t offset, char* out, std::size_t count);

// The same bytes as a string.
std::string pattern_bytes(std::string_view seed, std::uint64_t offset, std::size_t count);

}  // namespace bkf::sim
