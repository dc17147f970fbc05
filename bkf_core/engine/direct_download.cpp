// Direct file download fallback.
#include "engine/direct_download.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <optional>

#include "engine/item_folder_swap.h"
#include "engine/progress_tracking.h"
#include "storage/file_ops.h"
#include "text/path_text.h"
#include "text/text_helpers.h"

namespace bkf {

namespace fs = std::filesystem;

namespace {

// Trailing separators go first, so "a/b/" gives "b" and "//" gives an empty string, which makes
// the caller try its next source. Both slash kinds count on every platform.
std::string last_component(std::string_view path)
{
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) {
        path.remove_suffix(1);
    }
    const auto slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Returns -1 for a character that is no hex digit, which percent_decode uses to detect a broken
// escape.
int hex_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Decodes in one pass and keeps broken or cut-off escapes as they stand: "a%20b" becomes "a b",
// "100%" stays, and "%2541" becomes "%41", not "A".
std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// The path part of an address: without scheme, host, query and fragment.
std::string_view url_path(std::string_view url)
{
    const auto scheme_end = url.find("://");
    if (scheme_end != std::string_view::npos) {
        url.remove_prefix(scheme_end + 3);
        const auto path_start = url.find_first_of("/?#");
        url = path_start == std::string_view::npos ? std::string_view() : url.substr(path_start);
    }
    const auto end = url.find_first_of("?#");
    return end == std::string_view::npos ? url : url.substr(0, end);
}

// Returns 0 for "unknown": a missing header, zero, a negative or overflowing number, or trailing
// text such as "12abc". The caller takes a maximum, so 0 never lowers a size it already has.
std::int64_t declared_length(const HttpResponse& head)
{
    const auto value = head.header("content-length");
    if (!value) {
        return 0;
    }
    const std::string text = trim_whitespace(*value);
    std::int64_t length = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    return (error == std::errc() && end == text.data() + text.size() && length > 0) ? length : 0;
}

// A missing folder counts as empty, but a plain file or a folder that can't be read counts as
// holding something. The fallback's undo deletes only when this was true, so doubt keeps the
// content.
bool folder_holds_nothing(const fs::path& folder)
{
    std::error_code ec;
    if (!path_entry_exists(folder)) {
        return true;
    }
    if (!fs::is_directory(folder, ec)) {
        return false;
    }
    const fs::directory_iterator it(folder, ec);
    return !ec && it == fs::directory_iterator();
}

// A name beside the item folder that nothing else uses.
fs::path scratch_path(const fs::path& game_folder, const std::string& file_id, std::string_view kind)
{
    return game_folder /
           path_from_utf8(".bkf-" + std::string(kind) + "-" + file_id + "-" + new_session_id().substr(0, 8));
}

// Replaces the item folder's content by the downloaded file, as any delivery does
// (replace_item_folder): the folder holds its earlier content or the new copy, never half of one,
// and the files a user added to it stay.
void put_in_place(const fs::path& downloaded, const fs::path& item_folder, const fs::path& file_name,
                  const std::string& file_id)
{
    const fs::path staging = scratch_path(item_folder.parent_path(), file_id, "new");
    try {
        fs::create_directories(staging);
        // Both paths lie directly in the game folder, so this is a move between neighbours rather
        // than a second copy of the data.
        fs::rename(downloaded, staging / file_name);
        replace_item_folder(staging, item_folder);
    } catch (...) {
        // A failure while clearing the staging folder is swallowed so that the caller gets the
        // original error. If the rename had already happened, the downloaded file is deleted along
        // with the folder.
        try {
            remove_path_safe(staging);
        } catch (const std::exception&) {
        }
        throw;
    }
}

}  // namespace

std::string direct_download_filename(const DownloadSession& session)
{
    std::string file_name;
    std::string file_url;
    std::string title;
    {
        std::lock_guard guard(session.lock);
        file_name = session.item.file_name;
        file_url = session.item.file_url;
        title = session.item.title;
    }
    std::string name = last_component(trim_whitespace(file_name));
    if (name.empty()) {
        // Decoding comes before the split, so an encoded slash (%2F) also separates and cannot end
        // up inside the name.
        name = last_component(percent_decode(url_path(trim_whitespace(file_url))));
    }
    if (!name.empty()) {
        return safe_name(name, session.file_id);
    }
    return safe_name(title.empty() ? session.file_id : title, session.file_id) + ".bin";
}

// Downloads to a scratch file in the game folder, claims the delivery, swaps the file into the
// item folder, runs the record hook and marks the session completed last. Returns false only when
// there is no address; other failures are thrown.
bool download_via_file_url(DownloadSession& session, HttpClient& http, const DirectDownloadPaths& paths,
                           const TextLookup& t, const DirectDownloadHooks& hooks)
{
    std::string url;
    std::int64_t item_size = 0;
    {
        std::lock_guard guard(session.lock);
        url = trim_whitespace(session.item.file_url);
        item_size = session.item.file_size_bytes;
    }
    if (url.empty()) {
        return false;
    }
    fs::path file_name = path_from_utf8(direct_download_filename(session));
    if (file_name.has_parent_path() || file_name != file_name.filename()) {
        file_name = path_from_utf8(session.file_id);  // never anything but a plain name in the item folder
    }

    const std::string downloading_text = t(phase_message_key(PHASE_DOWNLOADING));
    {
        std::lock_guard guard(session.lock);
        session.phase = PHASE_DOWNLOADING;
        session.phase_message = downloading_text;
        session.progress_mode = PROGRESS_INDETERMINATE;
    }

    const fs::path game_folder = paths.output_folder.parent_path();
    fs::create_directories(game_folder);
    const fs::path temporary = scratch_path(game_folder, session.file_id, "download");

    DownloadHooks transfer;
    // Read without the session lock, since the flag is loaded atomically.
    transfer.cancelled = [&session] { return session.cancel_requested.load(); };
    transfer.on_response = [&session, item_size](const HttpResponse& head) {
        const std::int64_t declared = declared_length(head);
        std::lock_guard guard(session.lock);
        // The largest known size wins: with an item size of 500 and no declared length, 500 is
        // expected. If all are 0, the progress stays indeterminate.
        session.expected_bytes = std::max({session.expected_bytes, declared, item_size});
        if (session.expected_bytes > 0) {
            session.progress_mode = PROGRESS_DETERMINATE;
        }
    };
    transfer.on_progress = [&session](std::uint64_t written) {
        std::lock_guard guard(session.lock);
        session.progress_bytes = static_cast<std::int64_t>(written);
        if (session.expected_bytes > 0) {
            const double raw =
                static_cast<double>(written) / static_cast<double>(session.expected_bytes) * 100.0;
            // The percentage never falls and stops at the running cap until completion: 50 of 200
            // bytes gives 25, unless a higher value was already shown.
            session.progress_percent =
                std::min(PROGRESS_CAP_RUNNING, std::max(session.progress_percent, raw));
        }
        session.updated_at = unix_time_now();
    };
    http.download_to_file(url, temporary,
                          HttpTimeouts{DIRECT_DOWNLOAD_CONNECT_TIMEOUT, DIRECT_DOWNLOAD_READ_TIMEOUT},
                          transfer);
    // A refused delivery is treated as a cancellation. The check stands before the item folder is
    // touched, so its content is unchanged when this throws.
    if (!session.begin_delivery()) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw DownloadCancelled();
    }
    try {
        put_in_place(temporary, paths.output_folder, file_name, session.file_id);
    } catch (...) {
        {
            // Nothing was delivered after all: the download may go on, and be cancelled, again.
            std::lock_guard guard(session.lock);
            session.delivering = false;
        }
        std::error_code ignored;
        // The file may already have moved into staging and gone with it, so finding nothing to
        // remove here is fine.
        fs::remove(temporary, ignored);
        throw;
    }

    if (hooks.record_download) {
        try {
            hooks.record_download();
        } catch (const std::exception& error) {
            // The separate type lets the fallback tell a failed record from a failed download; by
            // now the item folder holds the new file.
            throw RecordError(error.what());
        }
    }

    session.mark_completed(path_to_utf8(paths.output_folder), t("supportedAccess"),
                           t(phase_message_key(PHASE_COMPLETED)));
    return true;
}

// Turns an ordinary failure into a diagnostic and false, while cancellation and record errors pass
// through to the caller. False without a diagnostic means that the session had no file address.
bool try_direct_download_fallback(DownloadSession& session, HttpClient& http,
                                  const DirectDownloadPaths& paths, const TextLookup& t,
                                  const DirectDownloadHooks& hooks)
{
    // Must be read before the attempt, because afterwards the folder no longer shows whether it
    // had earlier content that the undo has to spare.
    const bool folder_was_empty = folder_holds_nothing(paths.output_folder);
    const auto undo = [&] {
        if (!folder_was_empty) {
            return;  // earlier content stays; the attempt's own files are already gone
        }
        // Clean-up errors are dropped so that they don't replace the cancellation or failure being
        // handled.
        try {
            cleanup_direct_output_mount(paths, hooks.cleanup_output_parent);
        } catch (const std::exception&) {
        }
    };
    try {
        return download_via_file_url(session, http, paths, t, hooks);
    } catch (const DownloadCancelled&) {
        undo();
        throw;
    } catch (const RecordError&) {
        throw;  // the file is in place and stays
    } catch (const std::exception& error) {
        const std::string reason = normalise_reason(error.what());
        push_diagnostic(session, "direct_url", reason);
        {
            std::lock_guard guard(session.lock);
            session.diagnostics.last_error = reason;
        }
        undo();
        return false;
    }
}

// Deletes the output folder whole, whatever it holds, so callers must first make sure that nothing
// in it is to be kept. The hook runs last and finds the folder already removed.
void cleanup_direct_output_mount(const DirectDownloadPaths& paths,
                                 const std::function<void(const fs::path&)>& cleanup_output_parent)
{
    remove_path_safe(paths.runtime_content_root);
    remove_path_safe(paths.output_folder);
    if (cleanup_output_parent) {
        cleanup_output_parent(paths.output_folder);
    }
}

}  // namespace bkf
