// +workshop_download_item: plays the item's scenario with SteamCMD's console lines, log lines and
// folders.
#include <algorithm>
#include <chrono>
#include <thread>

#include "fake_steamcmd/fake_platform.h"
#include "fake_steamcmd/item_files.h"
#include "fake_steamcmd/steamcmd_run.h"

namespace bkf::sim {

namespace {

// The facts of one item's run, passed through all the steps below. item is null when the catalog
// does not know the id, so steps that can run in that case read the settings through scenario().
struct Download {
    RunContext& run;
    const Item* item;
    std::string app_id;
    std::string item_id;
    ItemPaths paths;
    int run_number = 0;

    const SteamCmdScenario& scenario() const
    {
        // Static because a reference is returned; the default scenario lets fail() and the noise
        // check work for an unknown item without a null test.
        static const SteamCmdScenario none;
        return item != nullptr ? item->steamcmd : none;
    }
};

void content_step(const Download& d, const std::string& tokens)
{
    d.run.logs.content("AppID " + d.app_id + " update changed : " + tokens);
}

// "OK" is the one result that is reworded: it becomes "No Error" with state 0x0. Other results are
// repeated as given, so "Timeout" ends as "(result Timeout, state 0x202)".
void finish_logs(const Download& d, const std::string& result)
{
    d.run.logs.workshop(d.app_id, "Download item " + d.item_id + " result : " + result);
    d.run.logs.workshop(
        d.app_id, "Finished Workshop download job : " + (result == "OK" ? std::string("No Error") : result));
    d.run.logs.content("AppID " + d.app_id + " scheduler finished : removed from schedule (result " +
                       (result == "OK" ? std::string("No Error") : result) + ", state 0x" +
                       (result == "OK" ? "0" : "202") + ")");
}

void end_console_line(const Download& d, const std::string& text)
{
    // Glued results end in a space instead of a line end, so whatever is printed next lands on the
    // same line.
    if (d.scenario().glue_result) {
        d.run.console.text(text + " ");
    } else {
        d.run.console.line(text);
    }
}

// outcome goes to the run record, while result goes to the logs and, unless the scenario sets a
// console_reason, to the console. The failed flag set here turns the exit status into 1 when no
// scenario gives its own code.
void fail(Download& d, const std::string& outcome, const std::string& result)
{
    finish_logs(d, result);
    const auto& reason = d.scenario().console_reason;
    if (reason == "legacy_timeout_redirect") {
        // Older builds print this without a line end; the next text runs straight into it.
        d.run.console.text("ERROR! Timeout downloading item " + d.item_id);
        d.run.console.line("Redirecting stderr to '" + (d.run.root / "logs" / "stderr.txt").string() + "'");
    } else if (reason == "legacy_timeout") {
        end_console_line(d, "ERROR! Timeout downloading item " + d.item_id);
    } else {
        end_console_line(
            d, "ERROR! Download item " + d.item_id + " failed (" + (reason.empty() ? result : reason) + ").");
    }
    d.run.failed = true;
    d.run.record.finish_download(outcome);
}

// Leaves run.failed untouched, so a success does not hide the failure of an earlier item in the
// same run.
void succeed(Download& d, const std::string& outcome, std::uint64_t bytes)
{
    finish_logs(d, "OK");
    end_console_line(d, "Success. Downloaded item " + d.item_id + " to \"" + d.paths.content_item.string() +
                            "\" (" + std::to_string(bytes) + " bytes)");
    if (d.scenario().noise) {
        d.run.console.line("contentmanifest.cpp (650) : Assertion Failed: !m_bIsFinalized");
    }
    d.run.record.finish_download(outcome);
}

std::uint64_t partial_bytes(const Download& d)
{
    const auto total = total_size(d.scenario().files);
    // A third of the files, rounded down but at least one byte, so that a non-empty item leaves
    // something behind: 10 bytes give 3, 2 bytes give 1, and 0 stays 0.
    return total == 0 ? 0 : std::max<std::uint64_t>(1, total / 3);
}

void write_partial(const Download& d)
{
    content_step(d, "Running Update,Downloading,");
    write_download(d.paths, d.item_id, d.scenario().files, d.scenario().bytes_per_second, partial_bytes(d),
                   d.scenario().preallocate);
}

// The full path of a delivered item: download, move to the content folder, manifest, then the
// success message. A scenario with timeout_after may stop in the download step and leave the rest
// to a later run.
void deliver(Download& d)
{
    const auto& files = d.scenario().files;
    const auto total = total_size(files);
    content_step(d, "Running Update,Downloading,");
    if (const auto per_run = d.scenario().timeout_after) {
        // A large item: Steam stops waiting after a while and keeps what arrived for the next run.
        const auto present = bytes_in_download(d.paths, d.scenario().preallocate);
        d.run.record.set_resumed_bytes(present);
        // The limit counts from what is already there. With 1000 bytes in total and 400 per run,
        // the first run stops at 400, the second at 800, and the third is capped at 1000 and goes
        // on to the commit.
        const auto written = write_download(d.paths, d.item_id, files, d.scenario().bytes_per_second,
                                            std::min(total, present + *per_run), d.scenario().preallocate);
        if (written < total) {
            fail(d, "timeout", "Timeout");
            return;
        }
    }
    write_download(d.paths, d.item_id, files, d.scenario().bytes_per_second, total, d.scenario().preallocate);
    content_step(d, "Running Update,Staging,");
    content_step(d, "Running Update,Committing,");
    move_to_content(d.paths, d.scenario().commit_bytes_per_second);
    // Written after the move, so a process ended during a slow commit has not yet written a
    // manifest for this delivery.
    write_app_manifest(d.paths, d.app_id, d.item_id, total);
    succeed(d, "success", total);
    if (d.scenario().hang_after_success) {
        // The success is already recorded and printed at this point; the process then stays alive
        // until something outside ends it.
        d.run.record.write_hang();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
}

// lock_failure and failure fail the first fail_runs runs (every run when fail_runs is -1).
bool fails_this_run(const Download& d)
{
    // With fail_runs at 2, runs 1 and 2 fail and run 3 delivers the item.
    return d.scenario().fail_runs < 0 || d.run_number <= d.scenario().fail_runs;
}

// Chooses the ending for an item that download_item has already found in the catalog under the
// right app. The scenarios that can recover share deliver() with plain success.
void play(Download& d)
{
    const auto& scenario = d.scenario();
    switch (scenario.outcome) {
        case Outcome::success:
            deliver(d);
            return;
        case Outcome::lock_failure:
            if (!fails_this_run(d)) {
                deliver(d);
                return;
            }
            // A lock failure leaves a partial download behind, whereas the plain failure below
            // stops before any file is written.
            write_partial(d);
            fail(d, "lock_failure", "Locking Failed");
            return;
        case Outcome::failure:
            if (!fails_this_run(d)) {
                deliver(d);
                return;
            }
            content_step(d, "Running Update,Reconfiguring,");
            fail(d, "failure", "Failure");
            return;
        case Outcome::needs_license:
            // The empty login was turned away in download_item, so this lets a named user through
            // and refuses the anonymous one.
            if (d.run.login != "anonymous") {
                deliver(d);
                return;
            }
            d.run.logs.workshop(d.app_id, "Update canceled: Failed to initialize depot " + d.app_id +
                                              ", manifest " + manifest_id(d.item_id) +
                                              " (Missing decryption key) (Missing decryption key)");
            fail(d, "missing_decryption_key", "Failure");
            return;
        case Outcome::access_denied:
            d.run.logs.workshop(d.app_id, "Failed to get item info: Access Denied");
            fail(d, "access_denied", "Access Denied");
            return;
        case Outcome::hang:
            write_partial(d);
            // Recorded before the loop, because nothing after it runs.
            d.run.record.finish_download("hang");
            d.run.record.write_hang();
            for (;;) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        case Outcome::crash:
            write_partial(d);
            // Both record entries must be written before the signal, which ends the process. The
            // case has no return of its own and relies on die_by_signal not coming back.
            d.run.record.finish_download("crash");
            d.run.record.write_signal(scenario.crash_signal);
            die_by_signal(scenario.crash_signal);
        case Outcome::empty_success:
            content_step(d, "Running Update,Downloading,");
            make_empty_content(d.paths);
            // Reports the catalog's size although the content folder was left empty, so the
            // message alone does not show that files arrived.
            succeed(d, "empty_success", d.item != nullptr ? d.item->size : 0);
            return;
    }
}

}  // namespace

void download_item(RunContext& run, const std::string& app_id, const std::string& item_id)
{
    if (run.login.empty()) {
        run.console.line("ERROR! Not logged on.");
        run.failed = true;
        // Recorded as run 0 without asking next_run, so an attempt without a login does not use up
        // one of the item's failing runs.
        run.record.begin_download(app_id, item_id, 0);
        run.record.finish_download("not_logged_on");
        return;
    }
    Download d{run, run.catalog.find_item(item_id), app_id, item_id, item_paths(run.root, app_id, item_id)};
    // Drawn before the checks below, so attempts that end as an unknown item or a corrupt manifest
    // also advance the number that fail_runs is compared with.
    d.run_number = run.state.next_run(item_id);
    run.record.begin_download(app_id, item_id, d.run_number);
    // Applies whatever the outcome. With several items in one run the last one that has its own
    // code decides, and items without one leave it alone.
    if (d.item != nullptr && d.item->steamcmd.exit_code >= 0) {
        run.exit_code = d.item->steamcmd.exit_code;
    }
    run.console.line("Downloading item " + item_id + " ...");
    if (d.scenario().noise) {
        run.console.line("src\\public\\tier1\\interface.h (264) : m_pModule");
        run.console.line("Warning: failed to set thread priority");
    }
    run.logs.workshop(
        app_id, "Loaded workshop items in \"" + d.paths.workshop.string() + "\" (0 installed, 0 needed)");
    run.logs.workshop(app_id, "Download item " + item_id + " requested by app");
    run.logs.workshop(app_id, "Starting Workshop download job (requested item " + item_id + " )");
    // An item asked for under another app's id is treated just like one that does not exist.
    if (d.item == nullptr || std::to_string(d.item->app_id()) != app_id) {
        run.logs.workshop(app_id, "Failed to get item info: File Not Found");
        fail(d, "unknown_item", "File Not Found");
        return;
    }
    // Comes before the scenario is played, so a corrupt manifest fails even an item whose scenario
    // is success.
    if (app_manifest_is_corrupt(d.paths)) {
        fail(d, "corrupt_manifest", "Failure");
        return;
    }
    run.logs.workshop(app_id, "Detected workshop change (latest from server) : changed cached item " +
                                  item_id + ", new manifest " + manifest_id(item_id));
    const auto total = std::to_string(total_size(d.scenario().files));
    run.logs.content("AppID " + app_id + " update started : download 0/" + total +
                     ", store 0/0, reuse 0/0, stage 0/" + total);
    play(d);
}

}  // namespace bkf::sim
