// Direct files (`/files/NAME`) with their catalog behaviours, and preview pictures (`/previews/NAME`).
#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "content_pattern.h"
#include "server/sim_server.h"

namespace bkf::sim {

namespace {

// Upper limit for one write of a streamed body, and the size of the buffer used for compression.
constexpr std::size_t PIECE = 64 * 1024;

// What one streamed answer sends, shared by the calls of its content provider.
struct Body {
    std::string seed;                  // pattern seed when `bytes` is not used
    std::optional<std::string> bytes;  // literal or compressed body
    std::uint64_t size = 0;
    std::uint64_t bytes_per_second = 0;
    // Offset at which the connection is dropped; empty when the body is sent whole.
    std::optional<std::uint64_t> cut_after;
    std::shared_ptr<const std::atomic<bool>> stop;
    // Set by the first wait, so the pace counts from the first piece and not from the handling of
    // the request.
    std::optional<std::chrono::steady_clock::time_point> start;
};

// Waits until `offset` bytes are due at the body's pace; false when the server stops meanwhile.
bool wait_for_pace(Body& body, std::uint64_t offset)
{
    const auto now = std::chrono::steady_clock::now();
    if (!body.start) {
        body.start = now;
    }
    if (body.bytes_per_second == 0) {
        return !body.stop->load();
    }
    // Due times are measured from the start and not from the previous piece, so a slow write does
    // not push back the later ones. At 100000 bytes per second, offset 500000 is due five seconds
    // after the start.
    const auto due = *body.start + std::chrono::microseconds(offset * 1000000 / body.bytes_per_second);
    while (std::chrono::steady_clock::now() < due) {
        if (body.stop->load()) {
            return false;
        }
        const auto left = due - std::chrono::steady_clock::now();
        // Sleeps at most 50 ms at a time, so that a stopping server is noticed soon even when the
        // next piece is far off.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50)));
    }
    return !body.stop->load();
}

// Sends the next piece from `offset`; false drops the connection (a cut body or a stopping server).
bool send_piece(Body& body, std::uint64_t offset, httplib::DataSink& sink)
{
    if (body.cut_after && offset >= *body.cut_after) {
        return false;
    }
    auto count = std::min<std::uint64_t>(PIECE, body.size - offset);
    if (body.cut_after) {
        // Trims the piece to end exactly at the cut. With cut_after at 100000 and no pace, the
        // pieces are 65536 and 34464 bytes, and the next call drops the connection.
        count = std::min(count, *body.cut_after - offset);
    }
    if (body.bytes_per_second > 0) {
        // A twentieth of a second's worth keeps the flow even: 100000 bytes per second gives
        // pieces of 5000. The minimum of 1 keeps rates below 20 from producing empty pieces that
        // never advance.
        count = std::min(count, std::max<std::uint64_t>(1, body.bytes_per_second / 20));
    }
    if (!wait_for_pace(body, offset)) {
        return false;
    }
    if (body.bytes) {
        return sink.write(body.bytes->data() + offset, count);
    }
    // Generated for just this range, so a large file is never held in memory as a whole.
    std::string piece = pattern_bytes(body.seed, offset, count);
    return sink.write(piece.data(), piece.size());
}

std::string gzip_compress(const std::string& data)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer, which the
    // Content-Encoding header promises.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[PIECE];
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        deflate(&stream, Z_FINISH);
        // Only the filled part of the buffer is kept. A completely full buffer means more output
        // may be waiting, so the loop goes on until some room is left over.
        out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
    deflateEnd(&stream);
    return out;
}

void answer_error(httplib::Response& res, int status)
{
    res.status = status;
    if (status == 403) {
        res.set_content(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>AccessDenied</Code>"
            "<Message>Access Denied</Message></Error>",
            "application/xml");
    } else if (status == 404) {
        res.set_content(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>NoSuchKey</Code>"
            "<Message>The specified key does not exist.</Message></Error>",
            "application/xml");
    } else {
        res.set_content("<html><body><h1>" + std::to_string(status) + "</h1></body></html>", "text/html");
    }
}

// Checks go from unknown name to redirect to error status, so a redirect wins over a status other
// than 200. What remains is answered with a body in one of three ways: a false length, a true
// length, or chunks without a length.
void answer_file(SimServer& sim, const std::string& name, httplib::Response& res)
{
    const Item* item = sim.catalog().find_direct_file(name);
    if (item == nullptr) {
        answer_error(res, 404);
        return;
    }
    const DirectFile& file = *item->direct;
    if (!file.redirect.empty()) {
        // A target that starts with a slash is completed with this server's own base URL; other
        // targets are sent as written.
        const bool sim_path = file.redirect.front() == '/';
        res.set_redirect(sim_path ? sim.base_url() + file.redirect : file.redirect, 302);
        return;
    }
    if (file.status != 200) {
        answer_error(res, file.status);
        return;
    }
    // Shared with the content provider, which is called after this function has returned.
    auto body = std::make_shared<Body>();
    body->seed = item->id;
    body->bytes = file.text;
    // send_piece takes its bounds from size, so for literal text the catalog's size must not
    // exceed the text's length.
    body->size = file.size;
    body->bytes_per_second = file.bytes_per_second;
    body->cut_after = file.cut_after;
    body->stop = sim.stop_flag();
    if (file.gzip) {
        body->bytes = gzip_compress(file.text ? *file.text : pattern_bytes(item->id, 0, file.size));
        // From here on the length, the pace and cut_after all count compressed bytes.
        body->size = body->bytes->size();
        res.set_header("Content-Encoding", "gzip");
    }
    const char* type = "application/octet-stream";
    if (file.declared_length) {
        // The head claims one length; the body sends all `size` bytes regardless: fewer end the
        // connection early, more run past the declared end.
        res.set_content_provider(
            *file.declared_length, type, [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // With 100 bytes declared and 40 real ones, the first call sends 40 and the
                // second, at offset 40, drops the connection. This branch does not use send_piece,
                // so neither pace nor cut_after applies to it.
                if (offset >= body->size) {
                    return false;
                }
                const std::string rest = pattern_bytes(body->seed, offset, body->size - offset);
                return sink.write(rest.data(), rest.size());
            });
        return;
    }
    if (file.content_length) {
        res.set_content_provider(body->size, type,
                                 [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     return send_piece(*body, offset, sink);
                                 });
    } else {
        res.set_chunked_content_provider(type, [body](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= body->size) {
                // A chunked body has no known length, so the end must be signalled here; a cut
                // body never reaches this and breaks off without a closing chunk.
                sink.done();
                return true;
            }
            return send_piece(*body, offset, sink);
        });
    }
}

// Goes by the text after the last dot and is case-sensitive, so "a.PNG" gets the general binary
// type.
const char* picture_type(const std::string& name)
{
    const auto dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (ext == "png") {
        return "image/png";
    }
    if (ext == "jpg" || ext == "jpeg") {
        return "image/jpeg";
    }
    if (ext == "gif") {
        return "image/gif";
    }
    if (ext == "webp") {
        return "image/webp";
    }
    return "application/octet-stream";
}

void answer_preview(SimServer& sim, const std::string& name, httplib::Response& res)
{
    // Only plain names of the previews folder; nothing above or beside it.
    if (name.empty() || name.front() == '.' || name.find_first_of("/\\") != std::string::npos) {
        answer_error(res, 404);
        return;
    }
    std::ifstream in(sim.catalog().previews_dir / name, std::ios::binary);
    if (!in) {
        answer_error(res, 404);
        return;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    res.set_content(bytes.str(), picture_type(name));
}

}  // namespace

void add_file_routes(httplib::Server& server, SimServer& sim)
{
    server.Get(R"(/files/(.+))", [&sim](const httplib::Request& req, httplib::Response& res) {
        answer_file(sim, req.matches[1], res);
    });
    // The pattern lets slashes through, so nested names do arrive at answer_preview, which answers
    // them with 404.
    server.Get(R"(/previews/(.+))", [&sim](const httplib::Request& req, httplib::Response& res) {
        answer_preview(sim, req.matches[1], res);
    });
}

}  // namespace bkf::sim
