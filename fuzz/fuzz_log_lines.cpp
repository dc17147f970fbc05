// SteamCMD's two logs as the program follows them: the input (the first byte and the chunk sizes
// as in fuzz_support.h) is the content log, then after the first NUL byte the workshop log. The
// logs grow on disk piece by piece, the progress is refreshed after each piece while SteamCMD
// "runs" and once more after it "exited"; what the session learns from each log must be what one
// read of the finished logs teaches.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/download_session.h"
#include "engine/progress_tracking.h"
#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;

const bkf::TextLookup T = [](std::string_view key) { return "<" + std::string(key) + ">"; };

void append(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Session {
    bkf::DownloadSession session{"job", "?id=3300000001", "3300000001"};
    Session() { session.item.app_id = "731200"; }
};

bkf::ProgressPaths paths_in(const fs::path& folder)
{
    return {folder / "content_log.txt", folder / "workshop_log.txt", folder / "downloads",
            folder / "content"};
}

std::vector<std::string> from_source(const std::deque<std::string>& ring, std::string_view source)
{
    std::vector<std::string> lines;
    for (const auto& entry : ring) {
        if (entry.rfind(source, 0) == 0) {
            lines.push_back(entry);
        }
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto input = bkf::fuzz::cut_into_chunks(bkf::fuzz::as_text(data, size));
    const fs::path folder = bkf::fuzz::scratch_folder() / "logs";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    const bkf::ProgressPaths paths = paths_in(folder);

    // Growing logs, read while SteamCMD runs.
    Session growing;
    const std::size_t end = input.stream.size();
    const std::size_t split = std::min(input.stream.find('\0'), end);
    std::size_t from = 0;
    for (const std::string_view piece : input.pieces) {
        const std::size_t to = from + piece.size();
        // The piece's share of each log (the separator belongs to neither).
        if (from < split) {
            append(paths.content_log, input.stream.substr(from, std::min(to, split) - from));
        }
        const std::size_t workshop_from = std::max(from, std::min(split + 1, end));
        if (to > workshop_from) {
            append(paths.workshop_log, input.stream.substr(workshop_from, to - workshop_from));
        }
        from = to;
        bkf::refresh_progress(growing.session, paths, T, bkf::LogTail::hold);
    }
    bkf::refresh_progress(growing.session, paths, T, bkf::LogTail::include);

    // The finished logs, read once.
    Session once;
    bkf::refresh_progress(once.session, paths, T, bkf::LogTail::include);

    const auto& a = growing.session;
    const auto& b = once.session;
    if (std::getenv("BKF_FUZZ_VERBOSE") != nullptr) {
        for (const auto* session : {&a, &b}) {
            std::fprintf(stderr, "--- %s\n", session == &a ? "growing" : "once");
            for (const auto& entry : session->diagnostics.process_output) {
                std::fprintf(stderr, "%s\n", entry.c_str());
            }
        }
    }
    // Each log's lines keep their order; how the two logs interleave depends on when each line was
    // finished, and with a full ring which entries fell out depends on that too.
    const auto& ring_a = a.diagnostics.process_output;
    const auto& ring_b = b.diagnostics.process_output;
    if (ring_a.size() < bkf::DIAGNOSTICS_RING_SIZE && ring_b.size() < bkf::DIAGNOSTICS_RING_SIZE) {
        for (const std::string_view source : {"[content_log] ", "[workshop_log] "}) {
            BKF_FUZZ_CHECK(from_source(ring_a, source) == from_source(ring_b, source),
                           "the log lines do not depend on how the logs grew");
        }
    }
    BKF_FUZZ_CHECK(a.diagnostics.last_workshop_result == b.diagnostics.last_workshop_result,
                   "the item's result does not depend on how the log grew");
    BKF_FUZZ_CHECK(a.diagnostics.last_scheduler_result == b.diagnostics.last_scheduler_result,
                   "the scheduler's result does not depend on how the log grew");
    BKF_FUZZ_CHECK(a.phase == b.phase && a.phase_tokens == b.phase_tokens,
                   "the phase does not depend on how the log grew");
    BKF_FUZZ_CHECK(a.expected_bytes == b.expected_bytes, "the size does not depend on how the log grew");
    BKF_FUZZ_CHECK(a.progress_percent >= 0.0 && a.progress_percent <= bkf::PROGRESS_CAP_RUNNING,
                   "the percentage stays in its range");
    a.snapshot().dump();
    return 0;
}
