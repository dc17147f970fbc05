// HttpClient on libcurl: one easy handle per request, one share handle per client for the
// connection cache, DNS and TLS sessions.
#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <exception>
#include <fstream>
#include <mutex>
#include <system_error>

#include "app_info.h"
#include "text/os_error.h"
#include "text/path_text.h"

namespace bkf {

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 127 can be.
std::string lower_ascii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string_view trim_ascii(std::string_view text)
{
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Stands in when the status line carries no reason phrase, as with HTTP/2. An unlisted status
// gives an empty text.
std::string standard_reason(long status)
{
    switch (status) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 429:
            return "Too Many Requests";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "";
    }
}

// The error of a file write that just failed, with the system's reason when it left one ("No space
// left on device"), so the user learns why.
OsError write_error(const std::filesystem::path& target)
{
    // Read before anything else, since building the text below could change errno. Callers set
    // errno to 0 before the file operation, so a value found here is not left over from earlier
    // work.
    const int error = errno;
    std::string text = "Could not write " + path_to_utf8(target);
    if (error != 0) {
        text += ": " + std::generic_category().message(error);
    }
    return OsError(text);
}

// One request in flight: what the callbacks fill in.
struct Transfer {
    CURL* easy = nullptr;
    HttpResponse response;
    // Download mode (target set) or body mode.
    const std::filesystem::path* target = nullptr;
    // Set together with target by download_to_file; get and post_form leave both null, so code
    // shared by the two modes must test it first.
    const DownloadHooks* hooks = nullptr;
    std::ofstream file;
    // Tells download_to_file whether the target was really opened here and so has to be removed
    // after a failure.
    bool file_open = false;
    bool head_reported = false;
    bool status_refused = false;
    // Counts bytes after decoding, as libcurl hands them to on_body. A compressed body can
    // therefore pass the Content-Length check and still reach the limit here.
    std::uint64_t written = 0;
    std::uint64_t max_body = HttpClient::MAX_BODY_BYTES;  // body mode: the most bytes the body may hold
    // An exception must not travel through libcurl's C code. The callbacks keep it here and return
    // a value that aborts the transfer; perform then rethrows it.
    std::exception_ptr error;
};

// Runs at the first body chunk of a download and again after the transfer, because a response
// without a body never reaches on_body. Repeating it is harmless: address and status are read
// afresh, and the reason is filled only while empty.
void note_final_head(Transfer& t)
{
    char* effective = nullptr;
    if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
        t.response.url = effective;
    }
    long status = 0;
    if (curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status != 0) {
        t.response.status = status;
    }
    if (t.response.reason.empty()) {
        t.response.reason = standard_reason(t.response.status);
    }
}

// Called once the final response's head is known and its status accepted: opens the file.
void start_file(Transfer& t)
{
    t.head_reported = true;
    // The hook runs before the file is opened, so a throw from it leaves an existing target
    // neither truncated nor removed.
    if (t.hooks->on_response) {
        t.hooks->on_response(t.response);
    }
    errno = 0;
    t.file.open(*t.target, std::ios::binary | std::ios::trunc);
    if (!t.file) {
        throw write_error(*t.target);
    }
    t.file_open = true;
}

// Also asked while no data arrives, so a cancellation does not wait for the next byte.
int on_transfer_info(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& t = *static_cast<Transfer*>(user);
    try {
        if (t.hooks != nullptr && t.hooks->cancelled && t.hooks->cancelled()) {
            t.error = std::make_exception_ptr(DownloadCancelled());
            // Any value other than 0 makes libcurl abort the transfer.
            return 1;
        }
    } catch (...) {
        t.error = std::current_exception();
        return 1;
    }
    return 0;
}

// libcurl calls this once per header line, including the status line and the blank line at the
// end. A return value other than size * count would abort the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response begins (after a redirect or an interim answer): forget the last one.
        t.response.headers.clear();
        t.response.reason.clear();
        // "HTTP/1.1 404 Not Found" leaves "404 Not Found" after the first space and "Not Found"
        // after the second. Without a second space the reason stays empty and note_final_head
        // supplies the standard one.
        const auto first_space = line.find(' ');
        if (first_space != std::string_view::npos) {
            const auto rest = line.substr(first_space + 1);
            const auto second_space = rest.find(' ');
            if (second_space != std::string_view::npos) {
                t.response.reason = std::string(trim_ascii(rest.substr(second_space + 1)));
            }
        }
        return size * count;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        t.response.headers.emplace_back(lower_ascii(trim_ascii(line.substr(0, colon))),
                                        std::string(trim_ascii(line.substr(colon + 1))));
    }
    return size * count;
}

// A download whose Content-Length is above its limit is refused before any byte is written.
void refuse_declared_size(const Transfer& t)
{
    const auto declared = t.response.header("content-length");
    if (!t.hooks->max_bytes || !declared) {
        return;
    }
    std::uint64_t length = 0;
    const auto* end = declared->data() + declared->size();
    // Only a value made of digits to its end counts. One that does not parse, or does not fit 64
    // bits, is not refused here; the running count in on_body then enforces the limit.
    if (std::from_chars(declared->data(), end, length).ptr == end && length > *t.hooks->max_bytes) {
        throw HttpBodyTooLarge(t.response.url, *t.hooks->max_bytes);
    }
}

// Receives each decoded chunk. Returning fewer bytes than were offered makes libcurl stop with a
// write error, so the reason is noted in the Transfer first and perform turns it into the proper
// exception.
size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (t.target == nullptr) {
        // Compared by subtraction so that the sum cannot overflow; the body never exceeds
        // max_body, so the difference is not negative. With a limit of 100 and 90 bytes held, a
        // chunk of 10 is taken and one of 11 is refused.
        if (length > t.max_body - t.response.body.size()) {
            t.error = std::make_exception_ptr(HttpBodyTooLarge(t.response.url, t.max_body));
            return 0;
        }
        t.response.body.append(data, length);
        return length;
    }
    try {
        if (!t.head_reported) {
            // libcurl does not pass on the bodies of redirects it follows, so the first chunk
            // belongs to the final response. Status and declared size are checked before
            // start_file truncates the target.
            note_final_head(t);
            if (t.response.status >= 400) {
                t.status_refused = true;
                return 0;  // the error body is not saved
            }
            refuse_declared_size(t);
            start_file(t);
        }
        if (t.hooks->cancelled && t.hooks->cancelled()) {
            throw DownloadCancelled();
        }
        // Here 0 equals the length offered, so libcurl takes it as success, unlike the other
        // returns of 0.
        if (length == 0) {
            return 0;
        }
        // The same subtraction as in body mode: written never passes max_bytes, because a chunk
        // that would cross the limit is refused whole before it is written.
        if (t.hooks->max_bytes && length > *t.hooks->max_bytes - t.written) {
            throw HttpBodyTooLarge(t.response.url, *t.hooks->max_bytes);
        }
        errno = 0;
        t.file.write(data, static_cast<std::streamsize>(length));
        if (!t.file) {
            throw write_error(*t.target);
        }
        t.written += length;
        if (t.hooks->on_progress) {
            t.hooks->on_progress(t.written);
        }
        return length;
    } catch (...) {
        t.error = std::current_exception();
        return 0;
    }
}

}  // namespace

// libcurl needs these callbacks because easy handles on several threads use one share handle at
// once. There is one mutex for each kind of shared data, so DNS lookups do not wait for TLS
// sessions. The access mode is ignored: readers lock exclusively too.
struct HttpClient::Shared {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
    {
        static_cast<Shared*>(user)->locks[static_cast<size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user)
    {
        static_cast<Shared*>(user)->locks[static_cast<size_t>(data)].unlock();
    }
};

void HttpClient::prepare_library()
{
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpClient::HttpClient() : shared_(std::make_unique<Shared>())
{
    // Has to come before curl_share_init, which relies on the library being initialised.
    prepare_library();
    shared_->share = curl_share_init();
    if (shared_->share == nullptr) {
        throw HttpError("Could not start the HTTP client");
    }
    curl_share_setopt(shared_->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(shared_->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    // The callbacks get the heap object behind shared_, whose address stays the same for the life
    // of the client.
    curl_share_setopt(shared_->share, CURLSHOPT_USERDATA, shared_.get());
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

HttpClient::~HttpClient()
{
    // The share handle is cleaned up while the mutexes still exist, since members are destroyed
    // after this body. libcurl refuses the cleanup while an easy handle still uses the share,
    // hence the rule that every call has returned.
    if (shared_ && shared_->share != nullptr) {
        curl_share_cleanup(shared_->share);
    }
}

namespace {

struct EasyHandle {
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    ~EasyHandle()
    {
        curl_slist_free_all(headers);
        if (easy != nullptr) {
            curl_easy_cleanup(easy);
        }
    }
};

// Runs one request to its end on the calling thread. The outcome is judged in a fixed order: an
// exception kept by a callback, then a refused status, then libcurl's own error, and last the
// download that had no body.
void perform(CURLSH* share, const std::string& url, const HttpTimeouts& timeouts,
             const std::string* form_body, Transfer& t)
{
    EasyHandle handle;
    if (handle.easy == nullptr) {
        throw HttpError("Could not start an HTTP request");
    }
    CURL* easy = handle.easy;
    t.easy = easy;
    t.response.url = url;
    std::array<char, CURL_ERROR_SIZE> error_text{};
    const std::string user_agent(APP_NAME);
    // Rounded up to whole seconds, the unit libcurl takes here: 1500 ms becomes 2, 20000 ms stays
    // 20. The minimum of 1 matters because 0 would switch the limit off.
    const long read_seconds = std::max<long>(1, static_cast<long>((timeouts.read.count() + 999) / 1000));

    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                     t.hooks != nullptr && t.hooks->https_redirects_only ? "https" : "http,https");
    // This computer is asked directly, never through a proxy the environment names.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its time limits, which would not work with requests on
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl can decode
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    // Together with the next option this is the read limit: the transfer fails once it stays below
    // one byte per second for read_seconds.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, read_seconds);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text.data());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    if (t.target != nullptr) {
        // 256 KiB, so a large download needs fewer callbacks and file writes.
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 262144L);
        if (t.hooks->cancelled) {
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_transfer_info);
            curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
            // Progress calls are off by default; without this the callback set above would never
            // be asked.
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        }
    }
    if (form_body != nullptr) {
        handle.headers = curl_slist_append(handle.headers, "Content-Type: application/x-www-form-urlencoded");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, handle.headers);
        // The size is given explicitly, so libcurl does not measure the text itself. POSTFIELDS
        // makes the request a POST and is not copied: the body belongs to post_form and outlives
        // this call.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(form_body->size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, form_body->c_str());
    }

    const CURLcode code = curl_easy_perform(easy);
    // Must come before the checks on code, which would report only a write error or an abort
    // instead of the real cause.
    if (t.error) {
        std::rethrow_exception(t.error);
    }
    note_final_head(t);
    // The second condition covers an error status with an empty body, where on_body never ran and
    // could not set the flag.
    if (t.status_refused || (code == CURLE_OK && t.target != nullptr && t.response.status >= 400)) {
        throw HttpStatusError(t.response.status, t.response.reason, t.response.url);
    }
    if (code != CURLE_OK) {
        // libcurl does not fill the buffer for every error; the general text for the code then
        // takes its place.
        std::string text = error_text[0] != '\0' ? error_text.data() : curl_easy_strerror(code);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        throw HttpError(text + " (" + redact_url(url) + ")");
    }
    if (t.target != nullptr && !t.head_reported) {
        start_file(t);  // an empty body still gives an (empty) file
    }
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const
{
    // Only the wanted name needs lowering, since on_header stores the keys in lower case already.
    const std::string wanted = lower_ascii(name);
    for (const auto& [key, value] : headers) {
        if (key == wanted) {
            return value;
        }
    }
    return std::nullopt;
}

void HttpResponse::raise_for_status() const
{
    if (status >= 400) {
        throw HttpStatusError(status, reason, url);
    }
}

HttpStatusError::HttpStatusError(long status, const std::string& reason, const std::string& url)
    : HttpError(std::to_string(status) + (status < 500 ? " Client Error: " : " Server Error: ") + reason +
                " for url: " + redact_url(url)),
      status_(status)
{
}

HttpBodyTooLarge::HttpBodyTooLarge(const std::string& url, std::uint64_t limit)
    : HttpError("The answer from " + redact_url(url) + " is larger than " + std::to_string(limit) + " bytes")
{
}

HttpResponse HttpClient::get(const std::string& url, const HttpTimeouts& timeouts,
                             std::optional<std::uint64_t> max_body_bytes)
{
    Transfer t;
    t.max_body = max_body_bytes.value_or(HttpClient::MAX_BODY_BYTES);
    perform(shared_->share, url, timeouts, nullptr, t);
    // The move is written out because the response is a member of a local, which a return
    // statement would otherwise copy.
    return std::move(t.response);
}

HttpResponse HttpClient::post_form(const std::string& url,
                                   const std::vector<std::pair<std::string, std::string>>& fields,
                                   const HttpTimeouts& timeouts)
{
    std::string body;
    for (const auto& [name, value] : fields) {
        // An empty body means the first field: every encoded field adds at least "=", even with an
        // empty name and value. Fields a = "1 2" and b = "x&y" give "a=1+2&b=x%26y".
        if (!body.empty()) {
            body += '&';
        }
        body += form_encode(name) + '=' + form_encode(value);
    }
    Transfer t;
    perform(shared_->share, url, timeouts, &body, t);
    return std::move(t.response);
}

HttpResponse HttpClient::download_to_file(const std::string& url, const std::filesystem::path& target,
                                          const HttpTimeouts& timeouts, const DownloadHooks& hooks)
{
    Transfer t;
    t.target = &target;
    t.hooks = &hooks;
    try {
        perform(shared_->share, url, timeouts, nullptr, t);
        errno = 0;
        // Closing flushes what the stream still buffers, so a full disk may show only here.
        // Success is reported only after this check.
        t.file.close();
        if (!t.file) {
            throw write_error(target);
        }
    } catch (...) {
        if (t.file_open) {
            // Closed first because Windows does not delete a file that is still open. A failed
            // removal is ignored so that the original error reaches the caller.
            t.file.close();
            std::error_code ignored;
            std::filesystem::remove(target, ignored);
        }
        throw;
    }
    return std::move(t.response);
}

std::string redact_url(std::string_view url)
{
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) {
        return std::string(url);
    }
    const auto authority_start = scheme_end + 3;
    // The search for "@" ends with the authority, so one in a path or query is not taken for the
    // end of a login.
    const auto authority_end = url.find_first_of("/?#", authority_start);
    const auto authority = url.substr(authority_start, authority_end == std::string_view::npos
                                                           ? std::string_view::npos
                                                           : authority_end - authority_start);
    const auto at = authority.rfind('@');
    if (at == std::string_view::npos) {
        return std::string(url);
    }
    return std::string(url.substr(0, authority_start)) + std::string(url.substr(authority_start + at + 1));
}

// Works byte by byte, so a UTF-8 character gives one escape per byte: "é" is C3 A9 and becomes
// "%C3%A9". The unsigned byte keeps the shift from giving a negative index into HEX.
std::string form_encode(std::string_view text)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(c);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(HEX[byte >> 4]);
            out.push_back(HEX[byte & 0x0F]);
        }
    }
    return out;
}

}  // namespace bkf
