// The program's HTTP client, on libcurl. One client per owner (the manager holds one); every call
// may come from any thread. Connections, DNS answers and TLS sessions are shared between calls,
// so a second request to the same host reuses the first one's connection.
//
// Every request: HTTP and HTTPS only, also on redirects (a redirect to file:// or any other
// scheme is refused); certificates verified; header `User-Agent: Brackenfold`; a connect time
// limit and a limit on each wait for data; gzip and deflate bodies decoded transparently.
// Error texts never carry user names or passwords that an address might hold.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bkf {

// Time limits of one request: for connecting, and for each wait for data (the request fails when
// no byte arrives for that long).
struct HttpTimeouts {
    std::chrono::milliseconds connect{20000};
    std::chrono::milliseconds read{20000};
};

struct HttpResponse {
    long status = 0;
    std::string reason;  // the status line's reason phrase, or the standard one
    std::string url;     // the address that answered, after redirects
    // Headers of the final response, names in lower case, in arrival order.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // empty for download_to_file

    // The first header of that name (case-insensitive), or no value.
    std::optional<std::string> header(std::string_view name) const;
    // Throws HttpStatusError for a status of 400 or above.
    void raise_for_status() const;
};

// A request that could not be completed: no connection, a time limit, a refused redirect, ...
class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A body that grew past the caller's limit; the transfer stops there. Text: "The answer from URL
// is larger than N bytes".
class HttpBodyTooLarge : public HttpError {
public:
    HttpBodyTooLarge(const std::string& url, std::uint64_t limit);
};

// A response with a status of 400 or above. Text: "404 Client Error: Not Found for url: URL"
// (" Server Error: " from 500 on).
class HttpStatusError : public HttpError {
public:
    HttpStatusError(long status, const std::string& reason, const std::string& url);
    long status() const { return status_; }

private:
    long status_;
};

// A download stopped because its cancel check said so. Text: "cancelled".
class DownloadCancelled : public std::runtime_error {
public:
    DownloadCancelled() : std::runtime_error("cancelled") {}
};

// Callbacks of a streamed download; all optional, all called on the calling thread.
struct DownloadHooks {
    // Asked before each chunk is written and about once a second while none arrives; true stops
    // the download with DownloadCancelled.
    std::function<bool()> cancelled;
    // Called once with the final response's head (status below 400) before the first chunk.
    std::function<void(const HttpResponse&)> on_response;
    // Called after each chunk with the number of body bytes written so far.
    std::function<void(std::uint64_t)> on_progress;
    // The most body bytes the file may get: a Content-Length above it is refused before the body,
    // and a body that grows past it stops there; both with HttpBodyTooLarge. None: any size.
    std::optional<std::uint64_t> max_bytes;
    // True: a redirect is followed only to an HTTPS address (for a file the program will run).
    bool https_redirects_only = false;
};

class HttpClient {
public:
    HttpClient();
    // Sets up libcurl's process-wide state (the TLS library and its configuration), which the first
    // client does otherwise; a start can do it early, beside other work. Safe to call more than once.
    static void prepare_library();
    // Only once every call on this client has returned.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The most body bytes get (unless the caller gives its own limit) and post_form read; a longer
    // answer fails with HttpBodyTooLarge as soon as it passes this size (download_to_file writes
    // any size to its file).
    static constexpr std::size_t MAX_BODY_BYTES = 16 * 1024 * 1024;

    // GET; returns whatever status came back (see raise_for_status). Throws HttpError when no
    // response arrived, HttpBodyTooLarge when the (decoded) body grows past `max_body_bytes`
    // (MAX_BODY_BYTES when not given), so a server cannot make the caller hold more than that.
    HttpResponse get(const std::string& url, const HttpTimeouts& timeouts = {},
                     std::optional<std::uint64_t> max_body_bytes = std::nullopt);

    // POST of a form-encoded body (fields encoded in order); otherwise like get.
    HttpResponse post_form(const std::string& url,
                           const std::vector<std::pair<std::string, std::string>>& fields,
                           const HttpTimeouts& timeouts = {});

    // GET whose body is written to `target` as it arrives (never held whole). The file is created
    // or truncated when the response is accepted. On any failure (status of 400 or above:
    // HttpStatusError; cancellation: DownloadCancelled; network: HttpError; writing: OsError) the
    // file is removed again and the error thrown.
    HttpResponse download_to_file(const std::string& url, const std::filesystem::path& target,
                                  const HttpTimeouts& timeouts = {}, const DownloadHooks& hooks = {});

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

// The address with any "user:password@" part removed, for error texts.
std::string redact_url(std::string_view url);

// Form encoding of one value (application/x-www-form-urlencoded).
std::string form_encode(std::string_view text);

}  // namespace bkf
