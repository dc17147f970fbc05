/*
 * Gives the fuzz targets a folder per process, file writing, chunk cutting and a UTF-8 check. The
 * folder is made at the first request and removed with the static that owns it. Chunks are views
 * into the caller's input, which must outlive them.
 */
#include "fuzz_support.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

#include "text/utf8_text.h"

namespace bkf::fuzz {

namespace fs = std::filesystem;

namespace {

struct Scratch {
    fs::path path;

    Scratch()
    {
        std::string pattern = (fs::temp_directory_path() / "bkf-fuzz-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern then holds the real name.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a scratch folder in " +
                                     fs::temp_directory_path().string());
        }
        path = pattern;
    }
    ~Scratch()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

}  // namespace

const fs::path& scratch_folder()
{
    static const Scratch scratch;
    return scratch.path;
}

void write_file(const fs::path& path, std::string_view bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ChunkedInput cut_into_chunks(std::string_view input)
{
    ChunkedInput result;
    if (input.empty()) {
        return result;
    }
    // Bytes 2, 3, 0 and then "abcdef" give the sizes 3 and 0 and the pieces "abc", "d" and "ef":
    // the sizes repeat, and the last piece is cut to what remains.
    const std::size_t count =
        std::min<std::size_t>(static_cast<unsigned char>(input[0]) % 8, input.size() - 1);
    const std::string_view sizes = input.substr(1, count);
    result.stream = input.substr(1 + count);
    std::string_view rest = result.stream;
    std::size_t turn = 0;
    while (!rest.empty()) {
        std::size_t size = rest.size();
        if (!sizes.empty()) {
            size = std::max<std::size_t>(1, static_cast<unsigned char>(sizes[turn++ % sizes.size()]));
        }
        size = std::min(size, rest.size());
        result.pieces.push_back(rest.substr(0, size));
        rest.remove_prefix(size);
    }
    return result;
}

bool is_valid_utf8(std::string_view text)
{
    // Text is valid when the repair changes nothing.
    return repair_utf8(text) == text;
}

}  // namespace bkf::fuzz
