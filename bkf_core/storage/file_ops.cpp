#include "storage/file_ops.h"

#include <string>
#include <system_error>
#include <vector>

#include "platform/file_copy.h"
#include "platform/file_times.h"
#include "platform/links.h"
#include "platform/tree_size.h"
#include "text/os_error.h"
#include "text/path_text.h"

namespace bkf {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MAX_LISTED_FAILURES = 20;

// The path of the entry itself. A trailing separator makes the system follow a final link ("link/"
// names the folder the link leads to), so it is dropped.
fs::path entry_path(const fs::path& path)
{
    fs::path entry = path;
    while (!entry.has_filename() && entry.has_relative_path()) {
        entry = entry.parent_path();
    }
    return entry;
}

// True when `inner` is `outer` or lies below it, with links resolved.
bool lies_within(const fs::path& inner, const fs::path& outer)
{
    std::error_code ec;
    const fs::path resolved_inner = fs::weakly_canonical(inner, ec);
    if (ec) {
        return false;
    }
    const fs::path resolved_outer = fs::weakly_canonical(outer, ec);
    if (ec) {
        return false;
    }
    auto inner_it = resolved_inner.begin();
    for (const fs::path& part : resolved_outer) {
        if (part.empty()) {
            continue;  // a trailing separator
        }
        if (inner_it == resolved_inner.end() || *inner_it != part) {
            return false;
        }
        ++inner_it;
    }
    return true;
}

// Removes a folder and everything in it without entering any link: links met inside go as links.
// With `stop_on_error` the first failure is returned at once; otherwise removal goes on as far as
// it can and the first failure is returned at the end.
std::error_code remove_tree(const fs::path& folder, bool stop_on_error)
{
    std::error_code first;
    const auto note = [&](const std::error_code& ec) {
        if (ec && !first) {
            first = ec;
        }
        return ec && stop_on_error;
    };
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(it->path());
    }
    if (note(ec)) {
        return first;
    }
    for (const fs::path& entry : entries) {
        std::error_code entry_ec;
        if (platform::is_link(entry)) {
            try {
                platform::remove_link(entry);
            } catch (const fs::filesystem_error& error) {
                entry_ec = error.code();
            }
        } else if (fs::is_directory(fs::symlink_status(entry, entry_ec))) {
            entry_ec = remove_tree(entry, stop_on_error);
        } else if (!entry_ec) {
            fs::remove(entry, entry_ec);
        }
        if (entry_ec == std::errc::no_such_file_or_directory) {
            entry_ec.clear();  // removed meanwhile by someone else
        }
        if (note(entry_ec)) {
            return first;
        }
    }
    fs::remove(folder, ec);
    if (ec == std::errc::no_such_file_or_directory) {
        ec.clear();
    }
    note(ec);
    return first;
}

void copy_file_with_metadata(const fs::path& source, const fs::path& target)
{
    platform::copy_regular_file(source, target);
}

struct CopyState {
    std::vector<std::string> failures;
};

void note_failure(CopyState& state, const fs::path& path, const std::string& reason)
{
    state.failures.push_back(path_to_utf8(path) + ": " + reason);
}

void copy_folder(const fs::path& source, const fs::path& target, CopyState& state)
{
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) {
        note_failure(state, target, ec.message());
        return;
    }
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(*it);
    }
    if (ec) {
        note_failure(state, source, ec.message());
    }
    for (const fs::directory_entry& entry : entries) {
        const fs::path destination = target / entry.path().filename();
        std::error_code entry_ec;
        // Links are copied as links: what they lead to may be a large or private tree elsewhere.
        const fs::file_status own = entry.symlink_status(entry_ec);
        try {
            if (entry_ec) {
                note_failure(state, entry.path(), entry_ec.message());
            } else if (fs::is_regular_file(own)) {
                copy_file_with_metadata(entry.path(), destination);
            } else if (fs::is_directory(own)) {
                copy_folder(entry.path(), destination, state);
            } else if (platform::is_link(entry.path())) {
                platform::copy_link(entry.path(), destination);
            } else {
                copy_file_with_metadata(entry.path(), destination);  // fails for what is not a file
            }
        } catch (const fs::filesystem_error& error) {
            note_failure(state, entry.path(), error.code().message());
        } catch (const std::exception& error) {
            note_failure(state, entry.path(), error.what());
        }
    }
    try {
        fs::permissions(target, fs::status(source).permissions(), fs::perm_options::replace);
        platform::copy_file_times(source, target);
    } catch (const fs::filesystem_error& error) {
        note_failure(state, target, error.code().message());
    }
}

}  // namespace

std::optional<std::uint32_t> windows_file_attributes(const fs::path& path)
{
    return platform::file_attributes(path);
}

bool path_entry_exists(const fs::path& path)
{
    return platform::entry_exists(path);
}

bool is_reparse_point(const fs::path& path)
{
    return platform::is_link(path);
}

void remove_path_safe(const fs::path& given)
{
    const fs::path path = entry_path(given);
    if (!platform::entry_exists(path) && !platform::is_link(path)) {
        return;
    }
    if (platform::is_link(path)) {
        try {
            platform::remove_link(path);
        } catch (const fs::filesystem_error&) {
            // Once more as a bare directory entry (an empty folder or the link itself, never content).
            std::error_code ignored;
            fs::remove(path, ignored);
        }
        if (platform::entry_exists(path) && !platform::is_link(path)) {
            remove_tree(path, false);
        }
        return;
    }
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec) {
        return;  // gone meanwhile
    }
    if (fs::is_directory(status)) {
        remove_tree(path, false);
        return;
    }
    fs::remove(path);  // a missing entry returns false; other failures throw
}

void create_directory_junction(const fs::path& link, const fs::path& target)
{
    remove_path_safe(link);
    const fs::path absolute_target = fs::absolute(target);
    fs::create_directories(absolute_target);
    if (link.has_parent_path()) {
        fs::create_directories(link.parent_path());
    }
    platform::create_directory_link(link, absolute_target);
    std::error_code ec;
    if (!fs::exists(link, ec)) {
        throw OsError("mklink failed");
    }
}

void copy_tree_or_file(const fs::path& source, const fs::path& given_target)
{
    const fs::path target = entry_path(given_target);
    std::error_code ec;
    const fs::file_status source_status = fs::status(source, ec);
    if (!fs::exists(source_status)) {
        // Checked first so that a missing source never costs the old copy.
        throw fs::filesystem_error("cannot copy", source, target,
                                   ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
    }
    if (lies_within(source, target) || lies_within(target, source)) {
        // Removing the old target would take the source with it, or the copy would grow into itself.
        throw OsError("Cannot copy " + path_to_utf8(source) + " to " + path_to_utf8(target) +
                      ": one lies inside the other");
    }
    if (platform::is_directory_link(target)) {
        throw OsError("Cannot replace " + path_to_utf8(target) + ": it is a link to another folder");
    }
    const fs::file_status target_status = fs::status(target, ec);
    if (fs::is_directory(target_status)) {
        if (const std::error_code failed = remove_tree(target, true)) {
            throw fs::filesystem_error("cannot remove the old copy", target, failed);
        }
    } else if (platform::entry_exists(target)) {
        fs::remove(target);  // a file, a link to a file, or a link whose target has gone
    }

    if (!fs::is_directory(source_status)) {
        if (target.has_parent_path()) {
            fs::create_directories(target.parent_path());
        }
        copy_file_with_metadata(source, target);
        return;
    }
    CopyState state;
    copy_folder(source, target, state);
    if (!state.failures.empty()) {
        std::string message = "Could not copy " + std::to_string(state.failures.size()) +
                              " of the entries of " + path_to_utf8(source) + ":";
        for (std::size_t i = 0; i < state.failures.size() && i < MAX_LISTED_FAILURES; ++i) {
            message += "\n" + state.failures[i];
        }
        if (state.failures.size() > MAX_LISTED_FAILURES) {
            message += "\nand " + std::to_string(state.failures.size() - MAX_LISTED_FAILURES) + " more";
        }
        throw OsError(message);
    }
}

std::uint64_t directory_size(const fs::path& path)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) {
        return 0;
    }
    if (!fs::is_directory(status)) {
        return fs::file_size(path);
    }
    return platform::tree_size(path);  // the top is entered even when it is a link
}

platform::TreeMeasure directory_measure(const fs::path& path)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) {
        return {};
    }
    if (!fs::is_directory(status)) {
        const std::uint64_t size = fs::file_size(path, ec);
        return {ec ? 0 : size, ec ? 0 : size, 1};
    }
    return platform::tree_measure(path);
}

bool directory_holds_bytes(const fs::path& path)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) {
        return false;
    }
    if (!fs::is_directory(status)) {
        return fs::file_size(path) > 0;
    }
    return platform::tree_holds_bytes(path);
}

}  // namespace bkf
