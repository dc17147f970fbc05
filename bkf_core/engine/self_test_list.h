// The windowless run of several items: the addresses and ids given, each collection among them read
// into its items, run through the queue as the window runs them, each followed as the self-test
// follows one, then one summary.
#pragma once

#include <chrono>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/address_list.h"
#include "engine/engine_texts.h"
#include "engine/self_test.h"

namespace bkf {

class DownloadManager;
class HttpClient;

// The items the arguments name, in order, each once (see read_items_named); with `with_required`,
// then the items they require that are not among them (read_required_items), with `required_by`
// saying which item required each.
AddressList self_test_items(HttpClient& http, const std::vector<std::string>& arguments, const TextLookup& t,
                            std::string_view community_base, bool with_required = false);

// The summary of a windowless run of several items, filled as the items end:
// {"summary": {"completed": [ID...], "upToDate": [ID...], "failed": [{"id", "access", "message"}...],
//              "notRun": [ID...]}}, and "notOnSteam": [ID...] after them when a check for updates
// found items of the library that Steam no longer shows (their files stay; not a failure). When
// required items were found or could not be read: "required": [{"id", "requiredBy"}...] (how each
// came), the ones that failed under "requiredFailed" instead of "failed" (a required item Steam
// does not give fails no item), and "requiredNotRead": [ID...], the items whose required items
// could not be read (the run then did not bring everything asked: it counts as failed).
class RunSummary {
public:
    // The item came as `by`'s required item.
    void add_required(const std::string& id, const std::string& by);
    void add_required_not_read(const std::string& id) { required_not_read_.push_back(id); }
    // The item ended so: completed when its last snapshot says so and nothing refused it.
    void add_end(const std::string& id, const SelfTestEnd& end, const std::string& refusal = {});
    void add_failed(const std::string& id, const std::string& access, const std::string& message);
    void add_up_to_date(const std::string& id) { up_to_date_.push_back(id); }
    void add_not_run(const std::string& id) { not_run_.push_back(id); }
    void add_not_on_steam(const std::string& id) { not_on_steam_.push_back(id); }
    nlohmann::ordered_json to_json() const;
    // No item failed, every item ran (up to date counts as done) and every item's required items
    // could be read when they were asked for.
    bool succeeded() const { return failed_.empty() && not_run_.empty() && required_not_read_.empty(); }

private:
    nlohmann::ordered_json completed_ = nlohmann::ordered_json::array();
    nlohmann::ordered_json up_to_date_ = nlohmann::ordered_json::array();
    nlohmann::ordered_json failed_ = nlohmann::ordered_json::array();
    nlohmann::ordered_json not_run_ = nlohmann::ordered_json::array();
    nlohmann::ordered_json not_on_steam_ = nlohmann::ordered_json::array();
    std::map<std::string, std::string> required_by_;
    nlohmann::ordered_json required_ = nlohmann::ordered_json::array();
    nlohmann::ordered_json required_failed_ = nlohmann::ordered_json::array();
    nlohmann::ordered_json required_not_read_ = nlohmann::ordered_json::array();
};

// Each collection the list could not read (AddressList::unreadable, left_out) counts as failed,
// with the sentence that says why.
void add_collections_not_read(RunSummary& summary, DownloadManager& manager, const AddressList& list);

// The line that says an item is up to date: "ID: " and the `itemUpToDate` text.
std::string up_to_date_line(DownloadManager& manager, const std::string& id);

// Follows the queue's entries `ids` (queued, and in the queue's scope) each to its end, in the
// order given, as self_test follows one (its first snapshot, its status lines, its last snapshot),
// and adds how each ended to `summary`: an entry the queue no longer holds, or one still waiting
// when a stop came, is not run; one that ended without a download named no item. Each returns
// once the queue has finished its entry. A stop request lets nothing more start (the queue's
// scope becomes empty), takes the entries among `added` (the ones the run put in the queue) that
// have not started out of the queue, cancels the running one and is returned (nothing when none
// came); an entry that a shared run had already completed counts as completed.
std::optional<int> follow_queued(DownloadManager& manager, const std::vector<std::string>& ids,
                                 const std::set<std::string>& added, std::ostream& out,
                                 std::chrono::milliseconds poll_interval, const StopWait& wait_for_stop,
                                 RunSummary& summary);

// The ids the queue holds now, whatever their state.
std::set<std::string> queued_ids(DownloadManager& manager);

// Runs the items through the queue, as the window's queue runs them (the items of one game in one
// SteamCMD run), and follows each (follow_queued); only these items start. Then prints the summary
// (RunSummary) with the pieces that named no item and the collections that could not be read among
// the failed. The items complete in the library at the time Steam gives now
// (DownloadManager::up_to_date_items, asked once for all) are not queued: a line says so
// (up_to_date_line) and the summary lists them as up to date. The entries this run added to the
// queue leave it once they have ended; entries that were there before stay as they ended.
// Returns 0 when no item failed and every piece named one; a stop request ends the item in
// progress, leaves the rest not run and returns the request's status (also when that item
// completed before it could be cancelled).
int self_test_list(DownloadManager& manager, const AddressList& list, std::ostream& out,
                   std::chrono::milliseconds poll_interval = std::chrono::seconds(1),
                   const StopWait& wait_for_stop = {});

}  // namespace bkf
