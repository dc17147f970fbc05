/*
 * Starts one anonymous SteamCMD run for many items and turns its console into per-item results
 * while it runs. The follower loop splits standard output into lines, matches them against the
 * known result forms and passes what it finds to the caller's hook on the same thread. The same
 * loop watches for a cancel and for a stall, and either one stops the process and yields no exit
 * status. The workshop log is examined separately, from text the caller supplies, to find items
 * refused to this login.
 */
#include "engine/steamcmd_batch.h"

#include <algorithm>
#include <map>
#include <regex>
#include <stdexcept>

#include "engine/failure_signals.h"
#include "engine/line_splitter.h"
#include "engine/steam_fields.h"
#include "engine/steamcmd.h"

namespace bkf {

namespace {

// The longest one wait in the loop lasts, and so roughly how late a cancel is noticed while the
// console is silent.
constexpr auto READ_SLICE = std::chrono::milliseconds(200);

}  // namespace

ProcessSpec steamcmd_batch_launch_spec(const std::filesystem::path& steamcmd, std::string_view app_id,
                                       const std::vector<std::string>& file_ids)
{
    // An empty item list passes this check and gives a run that logs in and quits.
    const bool all_ids =
        is_steam_id(app_id) &&
        std::all_of(file_ids.begin(), file_ids.end(), [](const std::string& id) { return is_steam_id(id); });
    if (!all_ids) {
        // Checked where ids enter the program; this is the last guard before the command line.
        throw std::invalid_argument("SteamCMD was not started: an item or app id is not a Steam id");
    }
    ProcessSpec spec;
    spec.program = steamcmd;
    spec.arguments = build_login_arguments(std::nullopt);
    for (const std::string& id : file_ids) {
        spec.arguments.insert(spec.arguments.end(), {"+workshop_download_item", std::string(app_id), id});
    }
    spec.arguments.emplace_back("+quit");
    spec.working_dir = steamcmd.parent_path();
    return spec;
}

std::vector<BatchItemResult> batch_item_results(std::string_view line)
{
    // Exactly one of the four groups matches per hit, and its number tells the form. A line
    // holding "Success. Downloaded item 12 to" and then "Downloading item 34" gives 12 as
    // downloaded, then 34 as started.
    static const std::regex forms(
        R"(Downloading item (\d+)|Success\. Downloaded item (\d+) to|ERROR! Download item (\d+) failed|)"
        R"(ERROR! Timeout downloading item (\d+))");
    std::vector<BatchItemResult> out;
    // The matches point into this copy, so it has to live as long as the loop.
    const std::string text(line);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), forms); it != std::sregex_iterator();
         ++it) {
        const std::smatch& match = *it;
        if (match[1].matched) {
            out.push_back({match[1].str(), BatchStep::started});
        } else if (match[2].matched) {
            out.push_back({match[2].str(), BatchStep::downloaded});
        } else {
            out.push_back({match[3].matched ? match[3].str() : match[4].str(), BatchStep::failed});
        }
    }
    return out;
}

std::vector<std::string> refused_items_in_log(std::string_view log_text,
                                              const std::vector<std::string>& file_ids)
{
    static const std::regex start(R"(Download item (\d+) requested)");
    std::map<std::string, std::string> parts;
    std::string current;
    std::size_t at = 0;
    while (at < log_text.size()) {
        // Without a final line break find returns npos, which min cuts to the text's size; `at`
        // then lands past the end and the loop stops.
        const std::size_t end = std::min(log_text.find('\n', at), log_text.size());
        const std::string line(log_text.substr(at, end - at));
        at = end + 1;
        std::smatch match;
        if (std::regex_search(line, match, start)) {
            current = match[1].str();
        }
        // Lines before the first request belong to no item and are dropped. An item requested
        // twice has both stretches joined under its id.
        if (!current.empty()) {
            parts[current] += line + "\n";
        }
    }
    std::vector<std::string> refused;
    // Walking `file_ids` keeps the caller's order and leaves out items the log names from
    // elsewhere.
    for (const std::string& id : file_ids) {
        if (const auto part = parts.find(id); part != parts.end() && is_restriction_text(part->second)) {
            refused.push_back(id);
        }
    }
    return refused;
}

std::optional<int> follow_steamcmd_batch(ChildProcess& process, const BatchRunHooks& hooks)
{
    using Clock = std::chrono::steady_clock;
    LineSplitter out_lines;
    auto last_output = Clock::now();
    const auto hand_on = [&hooks](const std::string& line) {
        for (const BatchItemResult& result : batch_item_results(line)) {
            if (hooks.on_result) {
                hooks.on_result(result, line);
            }
        }
    };
    bool out_open = true;
    while (true) {
        if (hooks.cancelled && hooks.cancelled()) {
            stop_process(process, CANCEL_GRACE);
            return std::nullopt;
        }
        // Its error stream is drained too, so a full pipe never holds the run up.
        (void)process.read(ProcessStream::err, std::chrono::milliseconds(0));
        // A closed output does not mean the process has ended, so the loop then waits for the exit
        // itself, still checking for a cancel and a stall.
        if (!out_open) {
            if (const auto status = process.wait_for(READ_SLICE)) {
                return status;
            }
        } else {
            const ReadResult read = process.read(ProcessStream::out, READ_SLICE);
            if (read.status == ReadStatus::data) {
                last_output = Clock::now();
                for (const std::string& line : out_lines.feed(read.bytes)) {
                    hand_on(line);
                }
                continue;
            }
            if (read.status == ReadStatus::closed) {
                out_open = false;
                // The last line may lack a line end, and without this its result would be lost.
                if (const auto rest = out_lines.finish()) {
                    hand_on(*rest);
                }
                continue;
            }
        }
        // Reached after a silent slice, or while waiting for the exit once the output is closed.
        // Restarting the clock below means `working` is asked about once per stall limit, not on
        // every slice.
        if (Clock::now() - last_output >= hooks.stall_limit) {
            if (hooks.working && hooks.working()) {
                last_output = Clock::now();  // silent, but its files grow: a large item at work
                continue;
            }
            stop_process(process, CANCEL_GRACE);
            return std::nullopt;
        }
    }
}

}  // namespace bkf
