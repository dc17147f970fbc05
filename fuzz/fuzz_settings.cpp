// The readers of the settings files in the data folder's config folder, fed a file's bytes. The
// first byte picks the file ('o' output_path.json, 'r' game_routes.json, 'i' library_index.json,
// 'a' steam_account.json, 'w' window_state.json, 'l' the language file server.json, any other byte
// by its value); the rest is the file. What a reader makes of a file is written back and must read
// back the same.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "i18n/language_store.h"
#include "library/game_routes.h"
#include "library/json_fields.h"
#include "library/library_index.h"
#include "library/normalised_path.h"
#include "library/output_root.h"
#include "storage/app_folders.h"
#include "storage/settings_file.h"
#include "text/os_error.h"

#ifdef BKF_FUZZ_WINDOW_STATE
#include "app/window_state.h"
#endif

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using bkf::fuzz::scratch_folder;

fs::path config_file(const fs::path& root, std::string_view name)
{
    return root / "config" / std::string(name);
}

// Walks arrays and objects to any depth and stops at the first infinity or NaN. JSON has no
// spelling for such numbers, so a value that holds one cannot be expected to come back from its
// written form.
bool has_non_finite_number(const Json& value)
{
    if (value.is_number_float()) {
        return !std::isfinite(value.get<double>());
    }
    if (value.is_structured()) {
        for (const auto& item : value) {
            if (has_non_finite_number(item)) {
                return true;
            }
        }
    }
    return false;
}

// Every settings file goes through load_settings_object: what it accepts must survive the
// settings form unchanged.
std::optional<Json> load_and_check_form(const fs::path& path)
{
    // A refused file is an ordinary outcome and not a failure: the empty result goes back to the
    // caller, which decides whether there is more to check.
    auto settings = bkf::load_settings_object(path);
    if (!settings) {
        return settings;
    }
    BKF_FUZZ_CHECK(settings->is_object(), "a settings file is an object");
    // Only the written form is skipped for a non-finite number; the settings are still returned,
    // so the caller's own checks run on them as well.
    if (!has_non_finite_number(*settings)) {
        const std::string form = bkf::dump_settings_form(*settings);
        BKF_FUZZ_CHECK(form.find('\n') == std::string::npos, "the settings form is one line");
        // With the last argument false, the parser returns a discarded value instead of throwing,
        // so text that is not JSON fails the next check with its message.
        const Json again = Json::parse(form, nullptr, false);
        BKF_FUZZ_CHECK(!again.is_discarded(), "the settings form is JSON");
        // An ordered_json compares its members in sequence, so this also holds the form to the
        // order in which the members were read.
        BKF_FUZZ_CHECK(again == *settings, "the settings form keeps every value");
    }
    return settings;
}

void fuzz_output_root(std::string_view bytes)
{
    // The reader goes on to create the folder it names; here only what it takes from the file is
    // exercised, so no folder named by the input is ever made.
    const fs::path root = scratch_folder() / "data";
    bkf::fuzz::write_file(bkf::output_root_settings_path(root), bytes);
    const auto settings = load_and_check_form(bkf::output_root_settings_path(root));
    const std::string text = settings ? bkf::json_member_text(*settings, "path") : std::string();
    // A refused file and a file without a usable path both arrive here as empty text.
    if (text.empty()) {
        return;
    }
    // Refusing the path with one of these two errors is allowed. Any other exception leaves the
    // target and stops the run.
    try {
        const fs::path normalised = bkf::normalise_path_text(text);
        BKF_FUZZ_CHECK(normalised.is_absolute(), "a normalised root is absolute");
    } catch (const bkf::OsError&) {
    } catch (const fs::filesystem_error&) {
    }
}

void fuzz_routes(std::string_view bytes)
{
    const fs::path root = scratch_folder() / "data";
    bkf::fuzz::write_file(bkf::game_routes_settings_path(root), bytes);
    // Called for its checks alone; the routes reader then opens the same file itself.
    load_and_check_form(bkf::game_routes_settings_path(root));
    const bkf::GameRoutes routes = bkf::load_game_routes(root);
    for (const auto& [key, route] : routes.entries()) {
        BKF_FUZZ_CHECK(!key.empty(), "a route has a key");
        BKF_FUZZ_CHECK(!route.root_path.empty(), "a loaded route has a root");
    }
    // The copy gets a root of its own, so reading it back sees what the save wrote and not the
    // input file under data.
    const fs::path copy = scratch_folder() / "copy";
    bkf::save_game_routes(copy, routes);
    // The comparison starts from the loaded routes, not from the input bytes, so the reader may
    // drop entries but the save may not lose or change what was kept.
    BKF_FUZZ_CHECK(bkf::load_game_routes(copy) == routes, "saved routes read back the same");
}

void fuzz_library_index(std::string_view bytes)
{
    const fs::path root = scratch_folder() / "data";
    bkf::fuzz::write_file(bkf::library_index_settings_path(root), bytes);
    load_and_check_form(bkf::library_index_settings_path(root));
    const Json index = bkf::load_library_index(root);
    // The order of the tests matters: operator[] on a const Json must not be asked for a missing
    // member, so contains comes before it.
    BKF_FUZZ_CHECK(index.is_object() && index.contains("games") && index["games"].is_object(),
                   "a loaded index has its map of games");
    const fs::path copy = scratch_folder() / "copy";
    bkf::save_library_index(copy, index);
    BKF_FUZZ_CHECK(bkf::load_library_index(copy) == index, "a saved index reads back the same");
}

void fuzz_account(std::string_view bytes)
{
    const fs::path root = scratch_folder() / "data";
    bkf::fuzz::write_file(bkf::steam_account_settings_path(root), bytes);
    load_and_check_form(bkf::steam_account_settings_path(root));
    const bkf::SteamAccount account = bkf::load_steam_account(root);
    const fs::path copy = scratch_folder() / "copy";
    // The user name is the one field handed to the save, and so the one field compared after
    // reading back.
    bkf::save_steam_account(copy, account.username);
    BKF_FUZZ_CHECK(bkf::load_steam_account(copy).username == account.username,
                   "a saved account name reads back the same");
}

void fuzz_window_state(std::string_view bytes)
{
    const fs::path path = config_file(scratch_folder() / "data", "window_state.json");
    bkf::fuzz::write_file(path, bytes);
    // Without BKF_FUZZ_WINDOW_STATE this form check is all that runs for the window state.
    const auto saved = load_and_check_form(path);
#ifdef BKF_FUZZ_WINDOW_STATE
    // The sizes go down to an empty screen: even at 0 by 0 the start geometry must keep a positive
    // width and height and an origin that is not negative.
    for (const QSize screen : {QSize(1920, 1080), QSize(640, 480), QSize(0, 0)}) {
        const bkf::ui::StartGeometry start = bkf::ui::initial_geometry(saved, screen);
        BKF_FUZZ_CHECK(start.geometry.width > 0 && start.geometry.height > 0, "the window has a size");
        BKF_FUZZ_CHECK(start.geometry.x >= 0 && start.geometry.y >= 0, "the window starts on the screen");
    }
    // Both modes are saved over whatever the input held, so odd or absent earlier members must not
    // spoil the new state. The second round overwrites the file of the first.
    for (const auto mode : {bkf::ui::WindowMode::normal, bkf::ui::WindowMode::maximised}) {
        const Json state = bkf::ui::window_state_to_save(mode, {800, 600, 10, 20}, saved);
        const fs::path copy = config_file(scratch_folder() / "copy", "window_state.json");
        // The copy folder was removed when this input began, so its config folder is made before
        // the save.
        fs::create_directories(copy.parent_path());
        bkf::save_settings_object(copy, state);
        BKF_FUZZ_CHECK(bkf::load_settings_object(copy).has_value(), "a saved window state reads back");
    }
#endif
}

// A small carried language file and privacy document, as the resource folder holds them.
const fs::path& resource_folder()
{
    // Written once per process. Each input clears only data and copy, so this folder lasts through
    // the run.
    static const fs::path folder = [] {
        const fs::path path = scratch_folder() / "resources";
        bkf::fuzz::write_file(path / "server.json",
                              R"({"default": "es", "languages": {"en": {"appTitle": "Brackenfold", )"
                              R"("idle": "Paste a Workshop address"}, "es": {"appTitle": "Brackenfold", )"
                              R"("idle": "Pega una dirección del Workshop"}}})");
        bkf::fuzz::write_file(path / "serverp.html", "<h1>Privacy</h1><p>Nothing is sent.</p>");
        return path;
    }();
    return folder;
}

void fuzz_language_file(std::string_view bytes)
{
    const fs::path root = scratch_folder() / "data";
    const fs::path path = config_file(root, "server.json");
    bkf::fuzz::write_file(path, bytes);
    // The parser decides first whether the bytes count as a language file. Once it accepts them,
    // the calls after this block stand outside the try, so an exception from start-up or the store
    // stops the run.
    try {
        bkf::parse_language_file(bytes, path);
    } catch (const std::exception&) {
        // A file the parser refuses is refused at start-up with its reason; nothing more to check.
        return;
    }
    const bkf::LanguageStartup startup = bkf::ensure_language_file(root, resource_folder());
    BKF_FUZZ_CHECK(startup.store != nullptr, "start-up gives a language store");
    const bkf::LanguageStore& store = *startup.store;
    const auto codes = store.available_languages();
    BKF_FUZZ_CHECK(!codes.empty(), "some language is available");
    for (const std::string& code : codes) {
        // A null table is accepted for a listed language; text, numbers and arrays are not.
        const bkf::TextTable texts = store.texts_for(code);
        BKF_FUZZ_CHECK(texts.is_object() || texts.is_null(), "a language's texts are a table");
    }
    // The result is not needed: the call only has to return without throwing.
    store.default_language();
    // What start-up wrote is a language file again.
    bkf::read_language_file(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Without a first byte there is nothing to choose by, and size - 1 below would wrap round to a
    // huge length.
    if (size == 0) {
        return 0;
    }
    // Leftovers of the last input would make a result depend on more than its own bytes. The error
    // code form keeps a failed removal from throwing.
    std::error_code ec;
    fs::remove_all(scratch_folder() / "data", ec);
    fs::remove_all(scratch_folder() / "copy", ec);
    const std::string_view bytes = bkf::fuzz::as_text(data + 1, size - 1);
    static constexpr std::string_view FILES = "oriawl";
    const auto file = FILES.find(static_cast<char>(data[0]));
    // A letter's position in FILES is its case number, so the string and the cases must stay in
    // step: 'r' is at 1 and gives the routes. Any other byte uses its remainder by 6: 'A' is 65,
    // which leaves 5 and gives the language file.
    switch (file != std::string_view::npos ? file : data[0] % FILES.size()) {
        case 0:
            fuzz_output_root(bytes);
            break;
        case 1:
            fuzz_routes(bytes);
            break;
        case 2:
            fuzz_library_index(bytes);
            break;
        case 3:
            fuzz_account(bytes);
            break;
        case 4:
            fuzz_window_state(bytes);
            break;
        default:
            fuzz_language_file(bytes);
            break;
    }
    return 0;
}
