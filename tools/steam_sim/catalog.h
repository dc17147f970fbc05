// The simulator's catalog: the Workshop items, games and Steam accounts that the fake web services
// and the fake SteamCMD play, read from one JSON file. Preview pictures lie in `previews/` beside it.
//
//   {"apps":     {"APPID": {"name": "...", "store_success": true}},
//    "accounts": {"NAME": {"guard": "none|email|mobile|app_confirm", "guard_code": "...",
//                          "confirm_polls": 3, "password_ok": true, "rate_limited": false}},
//    "items":    {"ID": {"app_id": N, "consumer_app_id": N, "creator_app_id": N, "title": "...",
//                        "description": "...", "description_member": "description|file_description",
//                        "filename": "...", "preview": "NAME.png", "size": N,
//                        "visibility": 0, "banned": false, "details": "ok|500|not_json|result_9|huge|silent",
//                        "time_updated": N,
//                        "direct": {"name": "...", "status": 200, "size": N, "text": "...",
//                                   "bytes_per_second": N, "cut_after": N, "content_length": true,
//                                   "gzip": false, "redirect": "/files/other or URL",
//                                   "declared_length": N},
//                        "steamcmd": {"outcome": "success|lock_failure|failure|needs_license|
//                                                 access_denied|hang|crash|empty_success",
//                                     "fail_runs": N, "files": N or [{"path": "...", "size": N}],
//                                     "size": N, "bytes_per_second": N, "console_reason": "...",
//                                     "crash_signal": "kill|abort|segv", "noise": false,
//                                     "glue_result": false, "exit_code": N, "timeout_after": N,
//                                     "preallocate": false, "commit_bytes_per_second": N,
//                                     "hang_after_success": false}}}}
//
// "timeout_after" makes a large item: each run (of outcome success) writes that many more bytes and
// then stops with SteamCMD's timeout line ("failed (Timeout)", or an older form chosen with
// "console_reason"); the next run resumes from what the earlier ones left in the downloads folder,
// and the run that completes the files delivers them. 0: every run times out without writing.
//
// "preallocate" sizes each file to its full size before writing into it (a sparse file, as SteamCMD
// may do), so only the bytes the disk holds tell how far a download got. "commit_bytes_per_second"
// makes the move from the downloads folder into the content folder a copy at that pace that prints
// nothing and writes no log line (a large item committed onto a slow drive). "hang_after_success"
// prints the success line with every file in place and then never ends.
//
// "time_updated" is the item's time of its last change in the details answer (seconds since 1970;
// DEFAULT_TIME_UPDATED when left out): a catalog read again with a later time (POST /_catalog, see
// sim_server.h) stands for an item its author changed.
//
// "details": "huge" answers with a well-formed details answer of about 50 MiB (the description is that
// long), "silent" accepts the call and then sends no byte until the client gives up (at most a minute).
// "declared_length" makes a direct file claim that Content-Length while its body still sends `size`
// bytes (fewer: the connection ends early; more: the extra bytes follow the declared ones).
//
// More top-level keys:
//   "steamcmd_startup_ms": N
//       the fake SteamCMD takes that long to start before it runs its first command, as Valve's
//       spends seconds loading and logging in on every run; several "+workshop_download_item"
//       commands in one run pay it once.
//   "steamcmd_installer": {"folder": "PATH", "bytes_per_second": N}
//       how /client/installer/steamcmd_linux.tar.gz and /client/installer/steamcmd.zip answer: by
//       default with archives of the fake SteamCMD's folder; with "folder", with that folder's file
//       of the same name (404 when there is none); at the given pace.
//   "steamcmd_update": {"total_kb": N, "steps": N, "pace_ms": N, "stuck": false}
//       the fake SteamCMD updates itself on its first run in a folder (it leaves a mark in
//       package/): "Checking for available update...", `steps` "Downloading update (N of M KB)..."
//       lines (repeated, with and without thousands separators) `pace_ms` apart, the installing
//       lines, "Update complete, launching Steamcmd..."; "stuck" stays at the check until killed.
//
//   "collections": {"ID": ["CHILD", ...]}
//       collections and their children in order; a child that is itself a collection here is
//       answered as one (file type 2). A collection's details say so as Steam's do: creator app
//       766, consumer app the app of its first item, file type 2.
//   "failing_collections": ["ID", ...]
//       the collection call answers 500 when it is asked for one of these.
// An item's "required": ["ID", ...] are its required items: the collection call gives them as the
// item's children (file type 0), as Steam gives an item's dependencies.
//
// Every key may be left out; ids may be numbers or decimal text. "description_member" names the
// member of the details answer that carries the description: "description" (the default, as the
// details call of the Steam Web API answers) or "file_description" (as other Steam services do).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bkf::sim {

// How the details call answers for one item.
enum class DetailsBehaviour { ok, http_500, not_json, result_9, huge, silent };

// The member of the details answer that carries the item's description.
enum class DescriptionMember { description, file_description };

// How `GET /files/NAME` answers. The fields combine: a slow body can also be cut off.
struct DirectFile {
    std::string name;                              // served as /files/NAME
    int status = 200;                              // 403, 404, 500, ... answer with that status and no file
    std::uint64_t size = 0;                        // bytes of the pattern body (see content_pattern.h)
    std::optional<std::string> text;               // a literal body instead of the pattern
    std::uint64_t bytes_per_second = 0;            // 0: as fast as possible
    std::optional<std::uint64_t> cut_after;        // the connection drops after this many body bytes
    bool content_length = true;                    // false: chunked, no Content-Length
    bool gzip = false;                             // Content-Encoding: gzip
    std::string redirect;                          // a sim path ("/files/other") or an absolute URL
    std::optional<std::uint64_t> declared_length;  // the Content-Length claimed instead of `size`
};

// What a run of the fake SteamCMD does for one item.
enum class Outcome {
    success,        // the files arrive at the given pace and move to the content folder
    lock_failure,   // "Locking Failed" for the first fail_runs runs, then success
    failure,        // nothing delivered, reason "Failure", for the first fail_runs runs
    needs_license,  // missing decryption key for anonymous logins, success for an account
    access_denied,  // "Access Denied" for every login
    hang,           // starts downloading, then waits until killed
    crash,          // dies by a signal in the middle of the download
    empty_success,  // prints the success line but delivers nothing
};

struct ContentFile {
    std::string path;  // relative to the item folder, with forward slashes
    std::uint64_t size = 0;
};

struct SteamCmdScenario {
    Outcome outcome = Outcome::success;
    int fail_runs = -1;                          // lock_failure, failure: -1 = every run fails
    std::vector<ContentFile> files;              // what a successful run delivers
    std::uint64_t bytes_per_second = 0;          // pace of the writes; 0 = as fast as possible
    std::string console_reason;                  // text of the console's "failed (...)" line; empty = usual;
                                                 // "legacy_timeout": "ERROR! Timeout downloading item ID"
                                                 // "legacy_timeout_redirect": that line running straight
                                                 // into "Redirecting stderr to '...'"
    std::string crash_signal = "kill";           // crash: "kill", "abort" or "segv"
    bool noise = false;                          // print the harmless noise lines real builds print
    bool glue_result = false;                    // no line end after the result line
    int exit_code = -1;                          // -1: 0 on success, 1 on failure
    std::optional<std::uint64_t> timeout_after;  // success: bytes per run before Steam's timeout
    bool preallocate = false;                    // size every file before filling it (sparse)
    std::uint64_t commit_bytes_per_second = 0;   // copy into the content folder at this pace, silently
    bool hang_after_success = false;             // wait until killed after the success line
};

// The time of an item's last change when the catalog gives none.
inline constexpr std::uint64_t DEFAULT_TIME_UPDATED = 1702345678;

struct Item {
    std::string id;
    std::uint64_t consumer_app_id = 0;
    std::uint64_t creator_app_id = 0;
    std::string title;
    std::string description;
    DescriptionMember description_member = DescriptionMember::description;
    std::string filename;
    std::string preview;  // a file in the catalog's previews folder; empty = no preview
    std::uint64_t size = 0;
    int visibility = 0;
    bool banned = false;
    DetailsBehaviour details = DetailsBehaviour::ok;
    std::uint64_t time_updated = DEFAULT_TIME_UPDATED;
    std::optional<DirectFile> direct;
    SteamCmdScenario steamcmd;
    std::vector<std::string> required;  // its required items, in order

    // The app id SteamCMD is asked for: the consumer app, else the creator app.
    std::uint64_t app_id() const { return consumer_app_id != 0 ? consumer_app_id : creator_app_id; }
};

struct App {
    std::string name;
    bool store_success = true;
};

enum class GuardKind { none, email, mobile, app_confirm };

// How a login with an account name behaves. Names that the catalog does not list log in with any
// password and need no Steam Guard code.
struct Account {
    GuardKind guard = GuardKind::none;
    std::string guard_code;     // the code that passes the email or mobile prompt
    int confirm_polls = 3;      // app_confirm: "Waiting for confirmation..." lines before OK
    bool password_ok = true;    // false: every password is refused
    bool rate_limited = false;  // every login ends with "Rate Limit Exceeded"
};

struct Installer {
    std::string folder;  // empty: archives of the fake SteamCMD
    std::uint64_t bytes_per_second = 0;
};

struct BootstrapUpdate {
    bool enabled = false;
    std::uint64_t total_kb = 43472;
    int steps = 4;
    int pace_ms = 0;
    bool stuck = false;
};

struct Catalog {
    Installer installer;
    BootstrapUpdate steamcmd_update;
    // How long the fake SteamCMD takes to start and load before it runs its first command, as
    // Valve's does ("steamcmd_startup_ms"); none by default.
    int startup_ms = 0;
    std::map<std::string, Item> items;
    std::map<std::string, App> apps;
    std::map<std::string, Account> accounts;
    // Collections: each id's children in order; a child that is itself a collection here is
    // answered as one (file type 2), every other child as an item.
    std::map<std::string, std::vector<std::string>> collections;
    std::vector<std::string> failing_collections;
    std::filesystem::path previews_dir;

    const Item* find_item(const std::string& id) const;
    const App* find_app(const std::string& app_id) const;
    const Account* find_account(const std::string& name) const;
    // The item whose direct file is served under this name.
    const Item* find_direct_file(const std::string& name) const;
};

// Reads a catalog file; throws std::runtime_error with a readable text on a missing file or a bad value.
Catalog load_catalog(const std::filesystem::path& file);
// Parses catalog text; previews are looked up in `previews_dir`.
Catalog parse_catalog(const std::string& text, const std::filesystem::path& previews_dir);

const char* outcome_name(Outcome outcome);

}  // namespace bkf::sim
