// Reading what SteamCMD's logs gained since the last read: complete lines only while SteamCMD
// may still be writing, a block at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace bkf {

struct LogDelta {
    std::uint64_t offset = 0;  // where the next read starts
    std::string text;          // what the log gained, invalid UTF-8 replaced
};

// Whether a log's last line without a line end is read: while SteamCMD runs it may still be
// writing it (`hold`); once SteamCMD has exited the line is as complete as it gets (`include`).
enum class LogTail { hold, include };

// The complete lines added to a log since `offset`; an unfinished last line stays for the next
// read (the returned offset stops before it) unless `tail` includes it. A log shorter than `offset`
// (truncated or replaced) is read from its start; a missing log gives `offset` unchanged and no
// text.
LogDelta read_log_delta(const std::filesystem::path& path, std::uint64_t offset,
                        LogTail tail = LogTail::hold);

// The same text handed to `take` in pieces (each of whole lines, but for a last line without a
// line end), so that reading a log that gained much needs little memory; returns the offset where
// the next read starts. A piece is only valid during its call.
std::uint64_t read_log_pieces(const std::filesystem::path& path, std::uint64_t offset, LogTail tail,
                              const std::function<void(std::string_view)>& take);

}  // namespace bkf
