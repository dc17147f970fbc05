// Start-up of the language file: the carried copy refreshes the writable one, the built-in texts
// fill its gaps, and the default language is settled.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app_info.h"
#include "i18n/builtin_texts.h"
#include "i18n/language_detection.h"
#include "i18n/language_store.h"
#include "platform/file_times.h"
#include "storage/app_folders.h"
#include "storage/settings_file.h"
#include "text/os_error.h"
#include "text/path_text.h"
#include "text/text_helpers.h"
#include "text/utf8_text.h"

namespace bkf {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr std::string_view LANGUAGE_FILE_NAME = "server.json";
constexpr std::string_view PRIVACY_FILE_NAME = "serverp.html";
// Beside the writable copy: what the last start merged (see `merge_stamp`).
constexpr std::string_view MERGE_STAMP_FILE_NAME = "server.json.stamp";
// Said of a broken writable copy: the next start copies the carried file again when it is gone.
constexpr std::string_view REMOVE_TO_RESTORE =
    "Remove it and Brackenfold puts the shipped language file back at the next start.";

// Adds every key the table lacks: first from the language's own built-in table (Spanish for
// "es", English for the others), then from the English one, each in catalogue order.
void fill_missing_texts(Json& table, const std::string& code)
{
    const BuiltinTextTable* own = FALLBACK_TEXTS.find(code == "es" ? "es" : "en");
    for (const BuiltinTextTable* source : {own, &FALLBACK_TEXTS.english()}) {
        for (const BuiltinText& entry : *source) {
            const std::string key(entry.key);
            if (!table.contains(key)) {
                table[key] = std::string(entry.text);
            }
        }
    }
}

LanguageCodeSet language_codes(const Json& document)
{
    LanguageCodeSet codes;
    if (const auto languages = document.find("languages"); languages != document.end()) {
        for (const auto& [code, table] : languages->items()) {
            codes.insert(code);
        }
    }
    return codes;
}

// The first copy keeps the carried file's bytes and times. It is written whole or not at all, so
// an interrupted first start never leaves a broken file behind.
void copy_carried_file(const fs::path& carried, const std::string& bytes, const fs::path& writable)
{
    write_file_atomic(writable, bytes);
    try {
        platform::copy_file_times(carried, writable);
    } catch (const fs::filesystem_error&) {
        // The times are a courtesy; the copy itself is what matters.
    }
}

void merge_carried_languages(Json& document, const Json& carried)
{
    Json& languages = document["languages"];
    std::vector<std::string> carried_codes;
    if (const auto carried_languages = carried.find("languages"); carried_languages != carried.end()) {
        for (const auto& [code, table] : carried_languages->items()) {
            Json merged = table;
            fill_missing_texts(merged, code);
            languages[code] = std::move(merged);  // keeps its place, or is appended
            carried_codes.push_back(code);
        }
    }
    for (auto& [code, table] : languages.items()) {
        if (std::find(carried_codes.begin(), carried_codes.end(), code) == carried_codes.end()) {
            fill_missing_texts(table, code);
        }
    }
}

// 64-bit FNV-1a: a cheap fingerprint of a file's bytes.
std::uint64_t fingerprint(std::string_view bytes, std::uint64_t hash = 14695981039346656037ULL)
{
    for (const char c : bytes) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    return hash;
}

// Names the inputs of a merge and its result: the carried file (by the program's version, its size
// and its time, so that a start need not read it), the built-in tables that filled the gaps, and
// the writable copy as the merge left it. While all are unchanged, merging again would give the
// same bytes, so a start can take the writable copy as it is; that spares it reading and parsing
// the carried file and rebuilding the whole document, most of the language file's cost at every
// start. Empty when the carried file cannot be looked at.
std::string merge_stamp(const fs::path& carried_path, std::string_view stored_bytes)
{
    std::error_code ec;
    const auto carried_size = fs::file_size(carried_path, ec);
    const auto carried_time = ec ? std::nullopt : platform::modification_stamp(carried_path);
    if (!carried_time) {
        return {};
    }
    const std::string carried =
        std::string(app_version()) + " " + std::to_string(carried_size) + " " + std::to_string(*carried_time);
    std::uint64_t builtin = fingerprint({});
    for (const BuiltinTextTable* table : {FALLBACK_TEXTS.find("es"), &FALLBACK_TEXTS.english()}) {
        for (const BuiltinText& entry : *table) {
            builtin = fingerprint(entry.text, fingerprint(entry.key, builtin) * 31);
        }
    }
    char text[3 * 17 + 1];
    std::snprintf(
        text, sizeof text, "%016llx %016llx %016llx", static_cast<unsigned long long>(fingerprint(carried)),
        static_cast<unsigned long long>(builtin), static_cast<unsigned long long>(fingerprint(stored_bytes)));
    return text;
}

std::string read_merge_stamp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::getline(in, line);
    return line;
}

// The stamp is only a shortcut: when it cannot be written, the next start merges again.
void write_merge_stamp(const fs::path& path, const std::string& stamp)
{
    try {
        write_file_atomic(path, stamp + "\n");
    } catch (const std::exception&) {
    }
}

PrivacyBlocks read_privacy_blocks(const fs::path& resource_dir)
{
    const std::string privacy_html =
        repair_utf8(read_whole_file(resource_dir / PRIVACY_FILE_NAME, "privacy document"));
    PrivacyHtmlParser parser;
    parser.feed(privacy_html);
    parser.close();
    return parser.sections();
}

}  // namespace

LanguageStartup ensure_language_file(const fs::path& writable_root)
{
    return ensure_language_file(writable_root, resource_root());
}

LanguageStartup ensure_language_file(const fs::path& writable_root, const fs::path& resource_dir)
{
    const fs::path config = config_dir(writable_root);
    fs::create_directories(config);

    const fs::path carried_path = resource_dir / LANGUAGE_FILE_NAME;
    const fs::path writable_path = config / LANGUAGE_FILE_NAME;
    const fs::path stamp_path = config / MERGE_STAMP_FILE_NAME;

    if (fs::exists(writable_path)) {
        std::string stored_bytes = read_whole_file(writable_path, "language file");
        const std::string stamp = merge_stamp(carried_path, stored_bytes);
        if (!stamp.empty() && read_merge_stamp(stamp_path) == stamp) {
            Json document = parse_language_file(stored_bytes, writable_path, REMOVE_TO_RESTORE);
            return {std::make_shared<LanguageStore>(writable_path, std::move(document)),
                    read_privacy_blocks(resource_dir)};
        }
    }

    const std::string carried_bytes = read_whole_file(carried_path, "language file");
    const Json carried = parse_language_file(carried_bytes, carried_path);
    const bool first_run = !fs::exists(writable_path);
    if (first_run) {
        copy_carried_file(carried_path, carried_bytes, writable_path);
    }

    const std::string stored_bytes =
        first_run ? carried_bytes : read_whole_file(writable_path, "language file");
    Json document = parse_language_file(stored_bytes, writable_path, REMOVE_TO_RESTORE);
    if (!document.contains("languages")) {
        document["languages"] = Json::object();
    }

    LanguageCodeSet available = language_codes(carried);
    if (available.empty()) {
        available = language_codes(document);
    }

    merge_carried_languages(document, carried);

    std::string stored_default;
    if (const auto it = document.find("default"); it != document.end() && !it->is_null()) {
        stored_default = trim_whitespace(it->is_string() ? it->get<std::string>() : it->dump());
    }
    if (first_run || !document["languages"].contains(stored_default)) {
        document["default"] = detect_system_language_code(available);
    }

    // Written only when something changed: an unchanged file keeps its bytes, times and identity,
    // and a start costs no write and no flush to disk.
    const std::string updated_bytes = dump_language_file(document);
    if (updated_bytes != stored_bytes) {
        write_file_atomic(writable_path, updated_bytes);
    }
    if (const std::string stamp = merge_stamp(carried_path, updated_bytes); !stamp.empty()) {
        write_merge_stamp(stamp_path, stamp);
    }

    return {std::make_shared<LanguageStore>(writable_path, std::move(document)),
            read_privacy_blocks(resource_dir)};
}

}  // namespace bkf
