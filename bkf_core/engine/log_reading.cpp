#include "engine/log_reading.h"

#include <algorithm>
#include <fstream>

#include "text/utf8_text.h"

namespace bkf {

namespace {

// How long an unfinished log line may grow before it is read anyway.
constexpr std::size_t UNFINISHED_LOG_LINE_LIMIT = 64 * 1024;
// How much of a log is read at a time.
constexpr std::size_t LOG_READ_BLOCK = 64 * 1024;

// Repairing whole lines one piece at a time gives what repairing all of them at once gives: a
// "\n" ends every invalid sequence before it.
void take_repaired(std::string_view piece, const std::function<void(std::string_view)>& take)
{
    if (is_ascii(piece)) {
        take(piece);
    } else {
        take(repair_utf8(piece));
    }
}

}  // namespace

std::uint64_t read_log_pieces(const std::filesystem::path& path, std::uint64_t offset, LogTail tail,
                              const std::function<void(std::string_view)>& take)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return offset;
    }
    const auto size = static_cast<std::uint64_t>(std::filesystem::file_size(path, ec));
    if (ec) {
        return offset;
    }
    if (size < offset) {
        offset = 0;
    }
    if (size == offset) {
        return size;
    }
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    // SteamCMD may be writing a line at this very moment: hand out complete lines only and read
    // the unfinished tail again next time, so a line is never parsed as two broken halves. A tail
    // that never ends (no line break for a long stretch) is handed out as it is. Only "\n" ends a
    // line, as when the text is split into lines: a "\r" inside a line does not end it.
    std::uint64_t left = size - offset;
    std::uint64_t next = offset;
    bool line_end_seen = false;
    std::string block;  // the unfinished line so far, then what was read after it
    while (left > 0) {
        const std::size_t carried = block.size();
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, LOG_READ_BLOCK));
        block.resize(carried + wanted);
        in.read(block.data() + carried, static_cast<std::streamsize>(wanted));
        const auto got = static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount()));
        block.resize(carried + got);
        if (got == 0) {
            break;  // the log became shorter meanwhile
        }
        left -= got;
        const auto last_break = std::string_view(block).substr(carried).rfind('\n');
        if (last_break == std::string_view::npos) {
            continue;
        }
        line_end_seen = true;
        const std::size_t lines_end = carried + last_break + 1;
        take_repaired(std::string_view(block).substr(0, lines_end), take);
        next += lines_end;
        block.erase(0, lines_end);
    }
    // SteamCMD has exited with `include`: nobody finishes that line any more.
    if (!block.empty() &&
        (tail == LogTail::include || (!line_end_seen && block.size() >= UNFINISHED_LOG_LINE_LIMIT))) {
        take_repaired(block, take);
        next += block.size();
    }
    return next;
}

LogDelta read_log_delta(const std::filesystem::path& path, std::uint64_t offset, LogTail tail)
{
    LogDelta delta;
    delta.offset = read_log_pieces(path, offset, tail, [&](std::string_view piece) { delta.text += piece; });
    return delta;
}

}  // namespace bkf
