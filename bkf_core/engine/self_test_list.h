// The windowless run of several items: the addresses and ids given, each collection among them read
// into its items, downloaded one after another as the self-test downloads one, then one summary.
#pragma once

#include <chrono>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "engine/address_list.h"
#include "engine/engine_texts.h"
#include "engine/self_test.h"

namespace bkf {

class DownloadManager;
class HttpClient;

// The items the arguments name, in order, each once (see read_items_named).
AddressList self_test_items(HttpClient& http, const std::vector<std::string>& arguments, const TextLookup& t,
                            std::string_view community_base);

// Downloads each item as self_test does (its snapshots and status lines), then prints the summary:
// {"summary": {"completed": [ID...], "failed": [{"id", "access", "message"}...], "notRun": [ID...]}}
// with the pieces that named no item among the failed. Returns 0 when every item completed and
// every piece named one; a stop request ends the item in progress, leaves the rest not run and
// returns the request's status (also when that item completed before it could be cancelled).
int self_test_list(DownloadManager& manager, const AddressList& list, std::ostream& out,
                   std::chrono::milliseconds poll_interval = std::chrono::seconds(1),
                   const StopWait& wait_for_stop = {});

}  // namespace bkf
