// The language file and its store: per-language text tables and the interface language the
// user chose, kept in the data folder's config/server.json.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "i18n/privacy_html_parser.h"

namespace bkf {

// One language's texts by key, in file order. Only string texts are carried.
using TextTable = nlohmann::ordered_json;

// The only reader and writer of the writable language file after start-up. Shared by the window
// and the download manager; every operation is safe from any thread.
class LanguageStore {
public:
    // Reads and parses the file. Throws when it cannot be read or is not a language file.
    explicit LanguageStore(std::filesystem::path path);
    // Takes a document already read from `path` (as read_language_file gives it).
    LanguageStore(std::filesystem::path path, nlohmann::ordered_json document);
    LanguageStore(const LanguageStore&) = delete;
    LanguageStore& operator=(const LanguageStore&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // The stored default language (trimmed); "es" when missing or empty.
    std::string default_language() const;
    // Stores the code as the default and rewrites the file. A failed write throws; the new
    // default is kept in memory all the same.
    void set_default_language(std::string_view code);
    // A copy of a language's texts; empty for a code the file lacks.
    TextTable texts_for(std::string_view code) const;
    // One text of a language; nothing when the file lacks the language or the key has no text.
    std::optional<std::string> text(std::string_view code, std::string_view key) const;
    // The language codes in file order with the default moved to the front; "es", "en" when the
    // file has none.
    std::vector<std::string> available_languages() const;

private:
    std::filesystem::path path_;
    mutable std::recursive_mutex lock;
    nlohmann::ordered_json data;
};

// What start-up gets from the language file: the store and the privacy document's blocks.
struct LanguageStartup {
    std::shared_ptr<LanguageStore> store;
    PrivacyBlocks privacy_blocks;
};

// Brings the writable language file in `writable_root`'s config folder up to date from the one
// the program carries in its resource folder, decides the default language, writes the file, and
// parses the carried privacy document. Throws (with the reason) when either language file or the
// privacy document is missing, unreadable or invalid; a broken writable file is left as it is,
// and the error says that removing it brings back the shipped one.
LanguageStartup ensure_language_file(const std::filesystem::path& writable_root);
LanguageStartup ensure_language_file(const std::filesystem::path& writable_root,
                                     const std::filesystem::path& resource_root);

// Parses a language file's bytes: a JSON object whose `languages` member, when present, maps each
// code to an object. A leading byte-order mark is refused. Throws with a text naming `path`; the
// `remedy` sentence, when given, follows the fault and comes before the parser's own detail.
nlohmann::ordered_json parse_language_file(std::string_view bytes, const std::filesystem::path& path,
                                           std::string_view remedy = {});
nlohmann::ordered_json read_language_file(const std::filesystem::path& path);

// The whole content of a file; throws OsError naming `what` ("language file") when unreadable.
std::string read_whole_file(const std::filesystem::path& path, std::string_view what);

// The write form of the language file: compact JSON, UTF-8 as itself, member order kept.
std::string dump_language_file(const nlohmann::ordered_json& document);

}  // namespace bkf
