/*
 * Turns JSON values into one-line text, writes that text by way of a temporary file, and reads
 * settings objects back. A save builds the whole text first, moves an existing file that is not
 * valid JSON aside, then writes a temporary sibling and renames it over the target. The code that
 * names the siblings and the code that recognises them share one pattern, which lets a completed
 * write delete what interrupted ones left behind. Nothing is kept in memory between calls.
 */
#include "storage/settings_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/file_replace.h"
#include "text/path_text.h"
#include "text/utf8_text.h"

namespace bkf {

namespace fs = std::filesystem;

namespace {

void write_string(std::string& out, std::string_view raw)
{
    static constexpr char HEX[] = "0123456789abcdef";
    const std::string text = repair_utf8(raw);
    out.push_back('"');
    for (const char ch : text) {
        // Where char is signed, a byte above 0x7F would be negative and pass the `c < 0x20` test
        // below, so the comparison needs the unsigned value.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(HEX[c >> 4]);
                    out.push_back(HEX[c & 0xF]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

// A float the way Python's repr writes it: the shortest digits that read back to the same value,
// in fixed notation when the decimal point falls within 16 digits, else as d.ddde+XX.
void write_float(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        // JSON has no infinities or NaN; null keeps the file readable.
        out += "null";
        return;
    }
    // signbit also catches -0.0, which `value < 0` would miss; it is written as "-0.0". From here
    // on the text holds no sign but the exponent's.
    if (std::signbit(value)) {
        out.push_back('-');
        value = -value;
    }
    // Without a precision to_chars gives the shortest digits that read back exactly: at most 17 of
    // them, a point and an exponent such as e-308, so 64 characters are enough.
    std::array<char, 64> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    const std::string_view sci(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    const std::size_t e = sci.find('e');
    std::string digits;
    for (const char c : sci.substr(0, e)) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    int exponent = 0;
    const std::string_view exp_text = sci.substr(e + 1);
    // from_chars accepts a minus sign but not a plus, so a leading '+' is stepped over.
    std::from_chars(exp_text.data() + (exp_text.front() == '+' ? 1 : 0), exp_text.data() + exp_text.size(),
                    exponent);
    // For 123.4 the scientific text is 1.234e+02: the digits are "1234", the exponent is 2 and the
    // point falls after 3 digits.
    const int point = exponent + 1;  // digits before the decimal point
    const int count = static_cast<int>(digits.size());
    // At the edges, 0.0001 has point -3 and stays fixed while 0.00001 has -4 and becomes 1e-05;
    // 1e15 has point 16 and stays fixed while 1e16 becomes 1e+16.
    if (point > -4 && point <= 16) {
        if (point <= 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-point), '0');
            out += digits;
        } else if (point >= count) {
            // 1500 has digits "15" and point 4, so two zeros follow. The ".0" makes the number
            // read back as a float, not an integer.
            out += digits;
            out.append(static_cast<std::size_t>(point - count), '0');
            out += ".0";
        } else {
            out.append(digits, 0, static_cast<std::size_t>(point));
            out.push_back('.');
            out.append(digits, static_cast<std::size_t>(point));
        }
        return;
    }
    out.push_back(digits[0]);
    if (count > 1) {
        out.push_back('.');
        out.append(digits, 1);
    }
    const int shown = point - 1;
    out.push_back('e');
    out.push_back(shown < 0 ? '-' : '+');
    const int magnitude = shown < 0 ? -shown : shown;
    // The exponent has at least two digits, as in 1e-05.
    if (magnitude < 10) {
        out.push_back('0');
    }
    out += std::to_string(magnitude);
}

// Calls itself for members and items, so the depth of the calls follows the nesting of the value.
// Object members come out in the order they were inserted, since ordered_json does not sort them.
void write_value(std::string& out, const nlohmann::ordered_json& value)
{
    using value_t = nlohmann::ordered_json::value_t;
    switch (value.type()) {
        case value_t::object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) {
                    out += ", ";
                }
                first = false;
                write_string(out, key);
                out += ": ";
                write_value(out, member);
            }
            out.push_back('}');
            break;
        }
        case value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& item : value) {
                if (!first) {
                    out += ", ";
                }
                first = false;
                write_value(out, item);
            }
            out.push_back(']');
            break;
        }
        case value_t::string:
            write_string(out, value.get_ref<const std::string&>());
            break;
        case value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            break;
        case value_t::number_integer:
            out += std::to_string(value.get<std::int64_t>());
            break;
        case value_t::number_unsigned:
            out += std::to_string(value.get<std::uint64_t>());
            break;
        case value_t::number_float:
            write_float(out, value.get<double>());
            break;
        // Binary and discarded values have no JSON form, so they are written as null to keep the
        // text parseable.
        case value_t::null:
        case value_t::binary:
        case value_t::discarded:
            out += "null";
            break;
    }
}

constexpr std::string_view SCRATCH_MARK = ".tmp-";
// Two 32-bit random numbers of up to 8 hex digits each. They are written without leading zeros, so
// a name may have fewer.
constexpr std::size_t SCRATCH_HEX_DIGITS = 16;

// Stays in the target's own folder so that the later rename does not cross volumes. For
// settings.json the name looks like .settings.json.tmp-1a2b3c4d5e6f; atomic_write_scratch_target
// must be changed along with this form.
fs::path temporary_sibling(const fs::path& path)
{
    std::random_device random;
    std::ostringstream suffix;
    suffix << SCRATCH_MARK << std::hex << random() << random();
    return path.parent_path() / path_from_utf8("." + path_to_utf8(path.filename()) + suffix.str());
}

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Removes the temporary files that interrupted writes of the file left beside it. Only ever
// called after this write's own temporary file was renamed away; a file that cannot be removed
// stays for the next write.
void remove_earlier_scratch(const fs::path& path)
{
    const std::string target = path_to_utf8(path.filename());
    // A bare file name has an empty parent path, which cannot be opened as a folder.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // Names are collected before anything is deleted, because the standard does not say whether a
    // running iterator notices removals.
    std::vector<fs::path> leftovers;
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_to_utf8(it->path().filename());
        if (atomic_write_scratch_target(name) == target) {
            leftovers.push_back(it->path());
        }
    }
    for (const fs::path& leftover : leftovers) {
        std::error_code ignored;
        // symlink_status looks at the entry itself, so a link or folder that happens to have a
        // matching name is left alone.
        if (fs::is_regular_file(fs::symlink_status(leftover, ignored))) {
            fs::remove(leftover, ignored);
        }
    }
}

// The file's bytes, or nullopt when there is no regular file at the path or it cannot be read.
std::optional<std::string> read_existing_file(const fs::path& path)
{
    std::error_code ec;
    if (!fs::is_regular_file(fs::status(path, ec))) {
        return std::nullopt;
    }
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) {
            return std::nullopt;
        }
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// True when the bytes are JSON in the settings form: valid JSON without a byte-order mark.
bool is_settings_json(const std::string& bytes)
{
    // rfind with position 0 is a prefix test. An empty file is not valid JSON and so counts as not
    // being in the settings form.
    return bytes.rfind("\xEF\xBB\xBF", 0) != 0 && nlohmann::ordered_json::accept(bytes);
}

}  // namespace

// A missing file, an unreadable one, a byte-order mark, broken JSON and a top-level value other
// than an object all give nullopt; the caller cannot tell them apart.
std::optional<nlohmann::ordered_json> load_settings_object(const fs::path& path)
{
    std::string bytes;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;  // unreadable, for example a folder in the file's place
    }
    // The JSON reader would skip a byte-order mark; the settings form has none.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
        return std::nullopt;
    }
    // The `false` turns parse exceptions off; a syntax error comes back as a discarded value
    // instead.
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(bytes, nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        return std::nullopt;
    }
    return value;
}

std::string dump_settings_form(const nlohmann::ordered_json& value)
{
    std::string out;
    write_value(out, value);
    return out;
}

void save_settings_object(const fs::path& path, const nlohmann::ordered_json& value)
{
    // Built before the disk is touched, so an exception while making the text leaves the old file
    // as it was.
    const std::string bytes = dump_settings_form(value);
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path());
    }
    const std::optional<std::string> existing = read_existing_file(path);
    // Keeps the unreadable content under the .bad name before the write takes its place. If this
    // move throws, the write is not reached.
    if (existing && !is_settings_json(*existing)) {
        platform::replace_file(path, unreadable_settings_path(path));
    }
    write_file_atomic(path, bytes);
}

fs::path unreadable_settings_path(const fs::path& path)
{
    // `+=` appends to the name itself: settings.json becomes settings.json.bad, where
    // replace_extension would have dropped ".json".
    fs::path kept = path;
    kept += ".bad";
    return kept;
}

void write_file_atomic(const fs::path& path, std::string_view bytes)
{
    const fs::path temporary = temporary_sibling(path);
    try {
        platform::write_new_file_synced(temporary, bytes);
        platform::replace_file(temporary, path);
    } catch (...) {
        // The error_code overload does not throw for a failed removal, so the caller gets the
        // error of the write or rename.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
    remove_earlier_scratch(path);
}

// Reverses temporary_sibling: ".settings.json.tmp-1f" has its mark at 14 and gives
// "settings.json"; a name of another form gives an empty view. The result points into `file_name`
// and must not outlive it.
std::string_view atomic_write_scratch_target(std::string_view file_name)
{
    // The last mark counts, since the target's own name may contain one: ".a.tmp-1.tmp-2f" belongs
    // to "a.tmp-1". A mark below 2 would leave no name between it and the leading dot.
    const std::size_t mark = file_name.rfind(SCRATCH_MARK);
    if (file_name.empty() || file_name.front() != '.' || mark == std::string_view::npos || mark < 2) {
        return {};
    }
    const std::string_view digits = file_name.substr(mark + SCRATCH_MARK.size());
    if (digits.empty() || digits.size() > SCRATCH_HEX_DIGITS ||
        !std::all_of(digits.begin(), digits.end(), is_hex_digit)) {
        return {};
    }
    return file_name.substr(1, mark - 1);
}

}  // namespace bkf
