// Shared pieces of the fuzz targets: a check that stops the run with a message, a scratch folder
// per process, files written in one go, and the cutting of an input into chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bkf::fuzz {

// Stops the run (libFuzzer keeps the input as a crash) when the condition does not hold.
#define BKF_FUZZ_CHECK(condition, what)                                                           \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", __FILE__, __LINE__, (what)); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (false)

inline std::string_view as_text(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// An empty folder of this process's own, removed when the process ends.
const std::filesystem::path& scratch_folder();

// Writes the bytes to the file, creating its parent folders.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// An input that carries its own chunk sizes: the first byte says how many size bytes follow
// (0 to 7); the rest is the stream. The stream is cut into pieces of those sizes in turn (a size of
// 0 counts as 1); with no size bytes it is one piece.
struct ChunkedInput {
    std::vector<std::string_view> pieces;
    std::string_view stream;
};
ChunkedInput cut_into_chunks(std::string_view input);

// True when the text is valid UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace bkf::fuzz
