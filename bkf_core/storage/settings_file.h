// The settings form shared by the small settings files and the folder markers: one JSON object on
// one line, ", " between members and items, ": " after names, UTF-8 text written as itself, no final
// line break. Loading treats anything that is not such an object as absent.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace bkf {

// The object stored in the file, or nullopt when the file is missing, unreadable, not valid JSON
// (a leading UTF-8 byte-order mark counts as invalid) or its top level is not an object.
std::optional<nlohmann::ordered_json> load_settings_object(const std::filesystem::path& path);

// The value in the settings form. Nested objects and arrays use the same separators
// (`{"a": {"b": [1, 2]}}`); strings and numbers are written as Python's json.dumps(ensure_ascii=False)
// writes them, so files stay readable both ways. Invalid UTF-8 in strings is replaced by U+FFFD.
std::string dump_settings_form(const nlohmann::ordered_json& value);

// Writes the value in the settings form, creating the parent folders. The file is replaced
// atomically (write_file_atomic). A file in its place that is not valid JSON in the settings form
// (what loading reads as absent, apart from valid JSON that is not an object) is first renamed to
// NAME.bad beside it, replacing an older one, so that what the user had is kept once rather than
// overwritten. Errors throw with a readable text.
void save_settings_object(const std::filesystem::path& path, const nlohmann::ordered_json& value);

// The path where save_settings_object keeps an unreadable file: NAME.bad beside it.
std::filesystem::path unreadable_settings_path(const std::filesystem::path& path);

// Replaces the file's content: writes a temporary file ".NAME.tmp-HEX" in the same folder, flushes
// it to disk and renames it over the old file; then removes the temporary files of earlier writes of
// the same file that were interrupted before their rename. A failed write leaves the previous file
// whole and no temporary file behind. The parent folder must exist. Writes of one file must not
// overlap (the callers' locks see to that). Throws OsError or std::filesystem::filesystem_error.
void write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// For a name write_file_atomic gives its temporary files, "." NAME ".tmp-" and 1 to 16 hex digits,
// the NAME of the file whose write it belongs to; empty for any other name.
std::string_view atomic_write_scratch_target(std::string_view file_name);

}  // namespace bkf
