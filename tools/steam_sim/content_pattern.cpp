/*
 * Makes file content by computing each byte from the seed and its absolute offset, with no state
 * between calls. Pieces written separately therefore join into the same bytes as one large call,
 * and a resumed download can continue at whatever offset it reached.
 */
#include "content_pattern.h"

namespace bkf::sim {

namespace {

constexpr std::string_view ALPHABET = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::uint64_t LINE = 64;  // every 64th byte is a line end, so the files read as text

std::uint64_t seed_hash(std::string_view seed)
{
    std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a
    for (const unsigned char c : seed) {
        hash = (hash ^ c) * 1099511628211ULL;
    }
    return hash;
}

}  // namespace

void fill_pattern(std::string_view seed, std::uint64_t offset, char* out, std::size_t count)
{
    const auto hash = seed_hash(seed);
    for (std::size_t i = 0; i < count; ++i) {
        const auto at = offset + i;
        const auto column = at % LINE;
        out[i] = column == LINE - 1 ? '\n' : ALPHABET[(hash + at / LINE * 7 + column) % ALPHABET.size()];
    }
}

std::string pattern_bytes(std::string_view seed, std::uint64_t offset, std::size_t count)
{
    std::string bytes(count, '\0');
    fill_pattern(seed, offset, bytes.data(), count);
    return bytes;
}

}  // namespace bkf::sim
