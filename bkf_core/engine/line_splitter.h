// Splits a child process's output stream into lines. Every complete line (ended by "\n", "\r\n" or
// "\r") is passed on exactly once. A partial last line that looks like a prompt (it ends with ":",
// perhaps followed by blanks) is also handed out once the stream has been quiet for a while,
// because SteamCMD prints its prompts ("Steam Guard code:", "Two-factor code:", "password:")
// without a line end and then waits; what later arrives on the same line is passed on as a line of
// its own, so each prompt is handed out exactly once. Any other partial line waits for its line end
// or the end of the stream: "Waiting for license info..." and its "OK" stay one line however long
// SteamCMD pauses between them.
//
// A line keeps at most MAX_LINE_BYTES: the rest of a longer line is dropped up to its line end, so
// a child that prints without ever ending its line cannot make the reader hold more than that.
//
// Used by the reader thread of one stream (one splitter per stream, not shared between threads):
// feed what a read returned, and when a poll times out call `take_quiet_partial`.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bkf {

class LineSplitter {
public:
    using Clock = std::chrono::steady_clock;

    // How long the stream must be quiet before a partial line is handed out.
    static constexpr std::chrono::milliseconds DEFAULT_QUIET{300};
    // The most bytes of one line that are kept.
    static constexpr std::size_t MAX_LINE_BYTES = 64 * 1024;

    explicit LineSplitter(std::chrono::milliseconds quiet = DEFAULT_QUIET) : quiet_(quiet) {}

    // Takes the bytes that arrived at `now` and returns the lines they completed (without their
    // line ends, invalid UTF-8 replaced).
    std::vector<std::string> feed(std::string_view bytes, Clock::time_point now = Clock::now());

    // The part of the unfinished line not handed out yet, once it looks like a prompt and no byte
    // has arrived for the quiet period; otherwise no value.
    std::optional<std::string> take_quiet_partial(Clock::time_point now = Clock::now());

    // When `take_quiet_partial` will have something to hand out, if it ever will without new bytes.
    std::optional<Clock::time_point> quiet_deadline() const;

    // End of the stream: the rest of the unfinished line, if any.
    std::optional<std::string> finish();

private:
    std::string take_line();

    std::chrono::milliseconds quiet_;
    std::string pending_;         // the unfinished line
    std::size_t handed_out_ = 0;  // bytes of `pending_` already handed out as a partial
    bool after_cr_ = false;       // the last byte was "\r": a "\n" right after it ends nothing
    bool overlong_ = false;       // the unfinished line went past MAX_LINE_BYTES: no prompt
    Clock::time_point last_data_{};
};

}  // namespace bkf
