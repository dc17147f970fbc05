// SteamCMD's console as the program reads it: a byte stream that arrives in pieces cut where the
// input says, split into lines (with prompts handed out after a quiet spell when the first byte's
// top bit is set), and each line followed as the reader threads do. The lines must not depend on
// the cuts; the password and Steam Guard code are typed at SteamCMD's prompts and never reach
// the diagnostics.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/download_session.h"
#include "engine/failure_signals.h"
#include "engine/line_splitter.h"
#include "engine/progress_tracking.h"
#include "fuzz_support.h"

namespace {

using namespace std::chrono_literals;
using Clock = bkf::LineSplitter::Clock;

constexpr std::string_view PASSWORD = "Pw#9-secret";
constexpr std::string_view GUARD_CODE = "K7Q2X";

// Every line and prompt the splitter hands out, in order.
std::vector<std::string> split(const std::vector<std::string_view>& pieces, bool pauses)
{
    bkf::LineSplitter splitter(300ms);
    std::vector<std::string> out;
    Clock::time_point now{};
    for (const std::string_view piece : pieces) {
        for (auto& line : splitter.feed(piece, now)) {
            out.push_back(std::move(line));
        }
        if (pauses) {
            if (const auto deadline = splitter.quiet_deadline()) {
                BKF_FUZZ_CHECK(*deadline >= now, "a prompt is due after the last byte");
            }
            now += 1s;
            if (auto partial = splitter.take_quiet_partial(now)) {
                out.push_back(std::move(*partial));
            }
        }
        now += 1ms;
    }
    if (auto rest = splitter.finish()) {
        out.push_back(std::move(*rest));
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const auto& line : lines) {
        all += line;
    }
    return all;
}

bool holds_secret(std::string_view text)
{
    return text.find(PASSWORD) != std::string_view::npos || text.find(GUARD_CODE) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const bool pauses = (data[0] & 0x80) != 0;
    const auto input = bkf::fuzz::cut_into_chunks(bkf::fuzz::as_text(data, size));
    const std::vector<std::string> whole = split({input.stream}, false);
    const std::vector<std::string> lines = split(input.pieces, pauses);
    if (pauses) {
        BKF_FUZZ_CHECK(joined(lines) == joined(whole), "a prompt handed out early loses and repeats nothing");
    } else {
        BKF_FUZZ_CHECK(lines == whole, "the lines do not depend on where the stream was cut");
    }

    bkf::DownloadSession session("job", "?id=3300000001", "3300000001");
    session.item.app_id = "731200";
    int answers = 0;
    int stops = 0;
    bkf::ConsolePrompts prompts;
    prompts.account_mode = true;
    prompts.guard_code = std::string(GUARD_CODE);
    prompts.password = std::string(PASSWORD);
    prompts.write_input = [&](const std::string& text) {
        BKF_FUZZ_CHECK(text == std::string(GUARD_CODE) + "\n" || text == std::string(PASSWORD) + "\n",
                       "only the code or the password is typed in");
        ++answers;
    };
    prompts.terminate = [&] { ++stops; };
    for (const auto& line : lines) {
        BKF_FUZZ_CHECK(bkf::fuzz::is_valid_utf8(line), "a console line is valid UTF-8");
        bkf::consume(session, "stdout", line, prompts);
    }
    BKF_FUZZ_CHECK(stops == 0, "with both secrets at hand no prompt stops the run");

    const auto& evidence = session.diagnostics;
    BKF_FUZZ_CHECK(!holds_secret(evidence.last_error) && !holds_secret(evidence.last_workshop_result) &&
                       !holds_secret(evidence.last_scheduler_result),
                   "no secret in the diagnostics texts");
    for (const auto& entry : evidence.process_output) {
        BKF_FUZZ_CHECK(!holds_secret(entry), "no secret in the console ring");
    }
    BKF_FUZZ_CHECK(evidence.process_output.size() <= bkf::DIAGNOSTICS_RING_SIZE, "the ring keeps its size");
    BKF_FUZZ_CHECK(!holds_secret(session.snapshot().dump()), "no secret in the snapshot");
    bkf::has_restriction_signal(session);
    bkf::has_lock_signal(session);
    bkf::has_login_signal(session);
    bkf::has_refused_guard_code_signal(session);
    bkf::has_timeout_signal(session);
    return 0;
}
