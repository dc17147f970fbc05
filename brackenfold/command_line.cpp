/*
 * Turns the program's arguments into one decision and supplies the texts printed for help, version
 * and usage errors. Parsing is pure: it looks at the strings alone, collects what it sees in one
 * pass, and judges combinations of options only after that pass. Reading files is left to a second
 * step, which the windowless run applies to the parsed addresses, so help and errors never touch
 * the disk.
 */
#include "command_line.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace bkf {

// The adjacent literals join into a single line. Its closing line end matters: the error message
// is printed straight after it, and the help text adds its blank line there.
std::string usage_text()
{
    return "usage: brackenfold [-h] [--version] [URL ...] [--self-test URL [URL ...] [--with-required] | "
           "--update-all]\n";
}

std::string help_text()
{
    return usage_text() +
           "\n"
           "Downloads the files of public Steam Workshop items. Without options the window opens.\n"
           "\n"
           "positional arguments:\n"
           "  URL              an address to queue in the window (a running window takes it and comes\n"
           "                   to the front)\n"
           "\n"
           "options:\n"
           "  -h, --help       show this help message and exit\n"
           "  --version        show the program's version and exit\n"
           "  --self-test URL [URL ...]\n"
           "                   download the items at the addresses (a collection's items too) without a\n"
           "                   window, print their progress as JSON and, for several, a summary\n"
           "  --with-required  with --self-test: also the items each item requires (its dependencies on\n"
           "                   Steam) that the library does not hold as Steam has them\n"
           "  --update-all     without a window, download again the items of the library that changed on\n"
           "                   Steam since they were downloaded, print their progress as JSON and a "
           "summary\n";
}

std::string version_text(std::string_view version)
{
    // The view is copied into a string first because a string literal and a string_view cannot be
    // joined with +.
    return "brackenfold " + std::string(version) + "\n";
}

namespace {

// A lone "-" and an empty argument count as values here, so --self-test accepts either as its
// address.
bool is_option(const std::string& arg)
{
    return arg.size() > 1 && arg[0] == '-';
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args)
{
    CommandLine result;
    std::optional<std::string> url;
    std::vector<std::string> more;
    std::vector<std::string> unknown;
    std::vector<std::string> positional;  // addresses for the window
    bool update_all = false;
    bool with_required = false;
    // An index rather than a range loop, because --self-test consumes the arguments after it by
    // moving i. With "--self-test A --with-required B --update-all", A becomes url, B goes to
    // more, and the loop resumes at --update-all.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            // Returns at once, so help wins over unknown arguments met earlier; those are judged
            // only after the loop.
            result.action = CommandLine::Action::help;
            return result;
        }
        if (arg == "--version") {
            result.action = CommandLine::Action::version;
            return result;
        }
        if (arg == "--self-test") {
            // --with-required may stand among the addresses (before, between or after them).
            while (i + 1 < args.size() && args[i + 1] == "--with-required") {
                with_required = true;
                ++i;
            }
            if (i + 1 >= args.size() || is_option(args[i + 1])) {
                result.action = CommandLine::Action::usage_error;
                result.error = "argument --self-test: expected one argument";
                return result;
            }
            url = args[++i];
            // More addresses may follow, up to the next option.
            while (i + 1 < args.size() && (!is_option(args[i + 1]) || args[i + 1] == "--with-required")) {
                if (args[++i] == "--with-required") {
                    with_required = true;
                } else {
                    more.push_back(args[i]);
                }
            }
        } else if (arg == "--update-all") {
            update_all = true;
        } else if (arg == "--with-required") {
            with_required = true;
        } else if (arg.starts_with("--self-test=")) {
            // This form takes exactly one address. In "--self-test=A B" the B becomes positional
            // and is reported as unrecognized below.
            url = arg.substr(std::string("--self-test=").size());
        } else if (arg.empty() || arg[0] != '-') {
            positional.push_back(arg);
        } else {
            unknown.push_back(arg);
        }
    }
    // Bare addresses are only valid for the window. They are put ahead of the unknown options, so
    // "--bogus --update-all foo" reports "foo --bogus", not the order typed.
    if (!positional.empty() && (url || update_all)) {
        unknown.insert(unknown.begin(), positional.begin(), positional.end());
    }
    if (!unknown.empty()) {
        result.action = CommandLine::Action::usage_error;
        result.error = "unrecognized arguments:";
        for (const std::string& arg : unknown) {
            result.error += " " + arg;
        }
        return result;
    }
    // Checked after the loop because --with-required may precede --self-test. It also comes before
    // the --update-all check, so "--update-all --with-required" gets this message.
    if (with_required && (!url || url->empty())) {
        result.action = CommandLine::Action::usage_error;
        result.error = "argument --with-required: allowed only with argument --self-test";
        return result;
    }
    if (update_all) {
        if (url) {
            result.action = CommandLine::Action::usage_error;
            result.error = "argument --update-all: not allowed with argument --self-test";
            return result;
        }
        result.action = CommandLine::Action::update_all;
        return result;
    }
    if (url && !url->empty()) {
        result.action = CommandLine::Action::self_test;
        result.url = *url;
        result.urls.push_back(*url);
        result.urls.insert(result.urls.end(), more.begin(), more.end());
        result.with_required = with_required;
    } else if (!url) {
        result.urls = std::move(positional);  // the window queues them
    }
    return result;
}

// Gives exactly one entry per argument, in the same order. A file without a URL= line contributes
// its whole text, line ends included, as a single entry.
std::vector<std::string> addresses_from_arguments(const std::vector<std::string>& args)
{
    // A shortcut or a list of links is a few hundred bytes; anything much larger is no such file.
    constexpr std::uintmax_t FILE_LIMIT = 64 * 1024;
    std::vector<std::string> addresses;
    for (const std::string& arg : args) {
        std::error_code ec;
        // Going through u8string makes the path read the bytes as UTF-8 on every platform; a plain
        // string would be read in the system's code page on Windows.
        const std::filesystem::path file(std::u8string(arg.begin(), arg.end()));
        // The "://" test comes first, so web addresses cause no file lookup. The error_code
        // overloads do not throw: a failed lookup simply leaves the argument standing for itself.
        // A file of exactly 65536 bytes is still read.
        if (arg.find("://") != std::string::npos || !std::filesystem::is_regular_file(file, ec) ||
            std::filesystem::file_size(file, ec) > FILE_LIMIT || ec) {
            addresses.push_back(arg);
            continue;
        }
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        std::string shortcut_url;
        std::istringstream lines(text.str());
        for (std::string line; std::getline(lines, line);) {
            // The file is opened in binary mode, so Windows line ends keep their carriage return;
            // left in place, it would become the last character of the address.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            // The first line with something after the prefix wins: "URL=abc" gives "abc", while a
            // bare "URL=" is passed over. Only the all-upper and all-lower spellings match.
            if (line.size() > 4 && (line.compare(0, 4, "URL=") == 0 || line.compare(0, 4, "url=") == 0)) {
                shortcut_url = line.substr(4);
                break;
            }
        }
        addresses.push_back(shortcut_url.empty() ? text.str() : shortcut_url);
    }
    return addresses;
}

}  // namespace bkf
