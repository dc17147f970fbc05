// The program's entry: the windowless self-test or update of the library, or the window.
#include <exception>
#include <future>
#include <iostream>
#include <memory>
#include <optional>

#include "app_info.h"
#include "command_line.h"
#include "engine/download_manager.h"
#include "engine/runtime_folder.h"
#include "engine/self_test.h"
#include "engine/self_test_list.h"
#include "engine/steamcmd_fetch.h"
#include "engine/steamcmd_location.h"
#include "engine/update_all.h"
#include "i18n/language_store.h"
#include "i18n/text_lookup.h"
#include "i18n/text_placeholders.h"
#include "library/output_root.h"
#include "net/http_client.h"
#include "platform/stop_requests.h"
#include "storage/app_folders.h"
#include "storage/data_folder_lock.h"
#include "text/path_text.h"
#include "window_entry.h"

namespace {

// Fetches Valve's SteamCMD into the per-user folder and prepares the runtime folder from it,
// saying so on standard error first. Throws with the user's sentence when it fails.
void fetch_steamcmd_without_asking(const bkf::DownloadManager& manager)
{
    const std::string url = bkf::steamcmd_archive_url();
    const std::filesystem::path target = bkf::fetched_steamcmd_dir();
    const auto t = [&manager](std::string_view key) { return manager.t(key); };
    std::cerr << bkf::fill_placeholder(
                     bkf::fill_placeholder(t("steamCmdFetching"), "url", bkf::redact_url(url)), "path",
                     bkf::path_to_utf8(target))
              << std::endl;
    bkf::HttpClient http;
    bkf::fetch_steamcmd(http, t, url, target);
    bkf::prepare_runtime(bkf::internal_root());
}

// The windowless run: the items at `urls` (with `with_required`, and the items they require), or
// with `update_all` the library's items that changed.
int run_self_test(const std::vector<std::string>& urls, bool update_all, bool with_required)
{
    // First, before any thread starts: Ctrl+C and SIGTERM then cancel the download instead of
    // ending the program under a running SteamCMD.
    bkf::platform::StopRequests stop_requests;
    // The HTTP library's set-up (its TLS library and configuration, a few milliseconds) runs on a
    // thread of its own from here on: it touches nothing of the data folder.
    auto http_library = std::async(std::launch::async, [] { bkf::HttpClient::prepare_library(); });
    // Then, before anything of the data folder is read or prepared: one program per data folder.
    const auto data_folder_locks = bkf::lock_data_folders();
    if (!data_folder_locks) {
        std::cerr << bkf::ANOTHER_INSTANCE_RUNNING_TEXT << '\n';
        return 1;
    }
    // The language file (the longest step of the start) is read on a thread of its own while this
    // one prepares the runtime folder and reads the output root. Errors are reported in the order
    // of the steps: runtime folder, language file, output root.
    const std::filesystem::path data_root = bkf::app_data_root();
    auto language =
        std::async(std::launch::async, [&data_root] { return bkf::ensure_language_file(data_root); });
    // No SteamCMD anywhere: it is fetched once the user's texts are there.
    bool fetch_steamcmd = false;
    try {
        bkf::prepare_runtime(bkf::internal_root());
    } catch (const bkf::SteamcmdMissingError& missing) {
        if (!missing.can_fetch()) {
            throw;
        }
        fetch_steamcmd = true;
    }
    std::filesystem::path output_root;
    std::exception_ptr output_root_error;
    try {
        output_root = bkf::load_output_root(data_root);
    } catch (...) {
        output_root_error = std::current_exception();
    }
    http_library.get();
    bkf::HttpClient http;
    // The addresses are read (a collection's items asked for) while the language file is still
    // being read: its texts are needed only for an address that is refused. When SteamCMD is
    // fetched first or the output root is wrong, that comes first.
    std::shared_future<bkf::LanguageStartup> language_file = language.share();
    const bkf::TextLookup texts_once_read = [&language_file](std::string_view key) {
        return bkf::text_in_language(*language_file.get().store, key);
    };
    std::optional<bkf::AddressList> list;
    if (!update_all && !fetch_steamcmd && !output_root_error) {
        list = bkf::self_test_items(http, urls, texts_once_read, bkf::community_base_url(), with_required);
    }
    auto language_store = language_file.get().store;
    if (output_root_error) {
        std::rethrow_exception(output_root_error);
    }
    bkf::DownloadManager manager(language_store, bkf::internal_root(), output_root, data_root);
    if (fetch_steamcmd) {
        fetch_steamcmd_without_asking(manager);
    }
    const bkf::StopWait stop = [&stop_requests](std::chrono::milliseconds limit) {
        return stop_requests.wait_for(limit);
    };
    if (update_all) {
        return bkf::update_all(manager, std::cout, std::chrono::seconds(1), stop);
    }
    // A collection among the addresses, or several of them: the items through the queue (those of
    // one game in one SteamCMD run), then a summary; so are the items required items were asked
    // for. One item's address: that item, as it was given.
    if (!list) {
        list = bkf::self_test_items(http, urls, texts_once_read, bkf::community_base_url(), with_required);
    }
    if (!with_required && urls.size() == 1 && list->rejected.size() + list->items.size() <= 1 &&
        list->unreadable.empty() && list->left_out.empty() &&
        (list->items.empty() || list->items.front().address == urls.front())) {
        return bkf::self_test(manager, urls.front(), std::cout, std::chrono::seconds(1), stop);
    }
    return bkf::self_test_list(manager, *list, std::cout, std::chrono::seconds(1), stop);
}

}  // namespace

int main(int argc, char** argv)
{
    const bkf::CommandLine command = bkf::parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    switch (command.action) {
        case bkf::CommandLine::Action::help:
            std::cout << bkf::help_text();
            return 0;
        case bkf::CommandLine::Action::version:
            std::cout << bkf::version_text(bkf::app_version());
            return 0;
        case bkf::CommandLine::Action::usage_error:
            std::cerr << bkf::usage_text() << "brackenfold: error: " << command.error << '\n';
            return 2;
        case bkf::CommandLine::Action::window:
            return bkf::run_window(argc, argv);
        case bkf::CommandLine::Action::self_test:
        case bkf::CommandLine::Action::update_all:
            break;
    }
    try {
        return run_self_test(bkf::addresses_from_arguments(command.urls),
                             command.action == bkf::CommandLine::Action::update_all, command.with_required);
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
}
