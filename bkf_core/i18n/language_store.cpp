/*
 * Reads, checks and rewrites the language file, and answers look-ups from the document held in
 * memory. File bytes pass through read_whole_file and parse_language_file, which refuses a
 * document of the wrong shape; the look-ups then work without touching the disk. One recursive
 * mutex guards the document, and look-ups hand out copies, so no result points into it. Changing
 * the default language is the store's one path back to the file, through dump_language_file and
 * write_file_atomic.
 */
#include "i18n/language_store.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "storage/settings_file.h"
#include "text/os_error.h"
#include "text/path_text.h"
#include "text/text_helpers.h"

namespace bkf {

namespace {

constexpr std::string_view DEFAULT_LANGUAGE = "es";

// The `default` member as text: strings as they are, other values in their JSON form.
std::string member_as_text(const nlohmann::ordered_json& document, std::string_view name)
{
    const auto it = document.find(name);
    if (it == document.end() || it->is_null()) {
        return {};
    }
    return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

std::string read_whole_file(const std::filesystem::path& path, std::string_view what)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const std::error_code error(errno, std::generic_category());
        throw OsError("Could not read the " + std::string(what) + " " + path_to_utf8(path) + ": " +
                      error.message() + ".");
    }
    // Read in one piece where the size is known (a character at a time costs more than the parse).
    std::string bytes;
    std::error_code size_error;
    if (const auto size = std::filesystem::file_size(path, size_error); !size_error) {
        bytes.resize(static_cast<std::size_t>(size));
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The file may have shrunk since its size was taken: with 100 bytes expected and 80 read,
        // the buffer is cut to 80, so no zero bytes trail the text.
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        // A short read sets eofbit and failbit; both are cleared because running out of bytes is
        // no error here, while badbit stays for the check below.
        in.clear(in.rdstate() & ~(std::ios::failbit | std::ios::eofbit));
    }
    // Whatever the file gained since (or all of it, when its size was unknown).
    bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw OsError("Could not read the " + std::string(what) + " " + path_to_utf8(path) + ".");
    }
    return bytes;
}

nlohmann::ordered_json parse_language_file(std::string_view bytes, const std::filesystem::path& path,
                                           std::string_view remedy)
{
    const std::string where = "The language file " + path_to_utf8(path);
    const std::string then = remedy.empty() ? std::string() : " " + std::string(remedy);
    // The JSON library would skip a byte-order mark; the file format does not allow one.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        throw std::runtime_error(where + " is not valid JSON: it starts with a byte-order mark." + then);
    }
    nlohmann::ordered_json document;
    try {
        document = nlohmann::ordered_json::parse(bytes);
    } catch (const nlohmann::json::parse_error& error) {
        throw std::runtime_error(where + " is not valid JSON." + then + " (" + error.what() + ")");
    }
    if (!document.is_object()) {
        throw std::runtime_error(where + " does not hold a JSON object." + then);
    }
    // A missing `languages` member is accepted, but one that is null or an array is refused.
    if (const auto languages = document.find("languages"); languages != document.end()) {
        if (!languages->is_object()) {
            throw std::runtime_error(where + " has a \"languages\" member that is not an object." + then);
        }
        for (const auto& [code, table] : languages->items()) {
            if (!table.is_object()) {
                throw std::runtime_error(where + " has a language \"" + code + "\" that is not an object." +
                                         then);
            }
        }
    }
    return document;
}

nlohmann::ordered_json read_language_file(const std::filesystem::path& path)
{
    return parse_language_file(read_whole_file(path, "language file"), path);
}

std::string dump_language_file(const nlohmann::ordered_json& document)
{
    // No indent, and non-ASCII text is not escaped. With the `replace` handler, invalid UTF-8
    // inside a string becomes U+FFFD; the library's default handler would throw and the file could
    // not be written.
    return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The document's shape is not checked here; the look-ups test each level themselves.
LanguageStore::LanguageStore(std::filesystem::path path, nlohmann::ordered_json document)
    : path_(std::move(path)), data(std::move(document))
{
}

// `path_` is declared before `data` and so is set first; the file must be read through it, because
// `path` has already been moved from.
LanguageStore::LanguageStore(std::filesystem::path path)
    : path_(std::move(path)), data(read_language_file(path_))
{
}

// A value that is not a string comes back in its JSON form, so a stored 5 gives "5"; one of blanks
// only counts as empty and gives "es".
std::string LanguageStore::default_language() const
{
    std::lock_guard guard(lock);
    std::string code = trim_whitespace(member_as_text(data, "default"));
    return code.empty() ? std::string(DEFAULT_LANGUAGE) : code;
}

void LanguageStore::set_default_language(std::string_view code)
{
    // Held through the write too, so concurrent changes reach the file in the same order as they
    // reach memory.
    std::lock_guard guard(lock);
    data["default"] = std::string(code);
    write_file_atomic(path_, dump_language_file(data));
}

TextTable LanguageStore::texts_for(std::string_view code) const
{
    std::lock_guard guard(lock);
    TextTable table = TextTable::object();
    const auto languages = data.find("languages");
    if (languages == data.end() || !languages->is_object()) {
        return table;
    }
    const auto texts = languages->find(code);
    if (texts == languages->end() || !texts->is_object()) {
        return table;
    }
    // Entries that are not strings are left out, so callers can take each value as text.
    for (const auto& [key, text] : texts->items()) {
        if (text.is_string()) {
            table[key] = text;
        }
    }
    return table;
}

std::optional<std::string> LanguageStore::text(std::string_view code, std::string_view key) const
{
    std::lock_guard guard(lock);
    const auto languages = data.find("languages");
    if (languages == data.end() || !languages->is_object()) {
        return std::nullopt;
    }
    const auto texts = languages->find(code);
    if (texts == languages->end() || !texts->is_object()) {
        return std::nullopt;
    }
    const auto found = texts->find(key);
    if (found == texts->end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

std::vector<std::string> LanguageStore::available_languages() const
{
    std::vector<std::string> codes;
    std::string preferred;
    {
        std::lock_guard guard(lock);
        if (const auto languages = data.find("languages");
            languages != data.end() && languages->is_object()) {
            for (const auto& [code, table] : languages->items()) {
                codes.push_back(code);
            }
        }
        // default_language takes the same lock again, which works only because the mutex is
        // recursive. Calling it inside this block makes the codes and the default come from the
        // same state of the document.
        preferred = default_language();
    }
    if (codes.empty()) {
        return {"es", "en"};
    }
    // Only the default moves and the others keep their order: es, en, fr with default fr becomes
    // fr, es, en. A default that the file has no table for is not added.
    if (const auto it = std::find(codes.begin(), codes.end(), preferred); it != codes.end()) {
        std::rotate(codes.begin(), it, it + 1);
    }
    return codes;
}

}  // namespace bkf
