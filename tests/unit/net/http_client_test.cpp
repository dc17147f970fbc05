#include "net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "loopback_server.h"
#include "test_fixtures.h"

namespace bkf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string pattern_body(std::size_t size)
{
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        body[i] = static_cast<char>('a' + (i * 7) % 26);
    }
    return body;
}

// A server with the routes every test uses; a handler that stalls until released.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& s = loop.server();
        s.Get("/ok", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("hello from " + req.get_header_value("User-Agent"), "text/plain");
            res.set_header("X-Port", std::to_string(req.remote_port));
        });
        s.Post("/form", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
        });
        s.Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_content("error page", "text/plain");
        });
        s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok"); });
        s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/hostname");
        });
        s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock guard(mutex);
            released.wait_for(guard, 20s, [this] { return release; });
            res.set_content("late", "text/plain");
        });
        s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            const auto body = std::make_shared<std::string>(pattern_body(3 * 1024 * 1024 + 17));
            res.set_content_provider(body->size(), "application/octet-stream",
                                     [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                         const size_t piece = std::min<size_t>(length, 65536);
                                         sink.write(body->data() + offset, piece);
                                         return true;
                                     });
        });
        s.Get("/gzip", [](const httplib::Request&, httplib::Response& res) {
            // Sent as stored: a body already gzip-compressed, marked with its encoding.
            static const unsigned char GZIP_BODY[] = {
                0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0x75, 0xda, 0x39, 0xce, 0x64,
                0x05, 0x0c, 0x85, 0xd1, 0x9c, 0x55, 0xfc, 0x4b, 0x28, 0xfb, 0xbe, 0x71, 0x39, 0x20, 0x06,
                0xb5, 0xd4, 0xa2, 0x49, 0x61, 0xf5, 0x88, 0x98, 0x7b, 0x52, 0x67, 0x9f, 0x6a, 0x3a, 0xcf,
                0xae, 0xef, 0xdf, 0xfe, 0xfc, 0xed, 0xeb, 0xf3, 0xf5, 0xe3, 0xf7, 0xaf, 0x9f, 0xbf, 0xfe,
                0xf8, 0xe7, 0xdb, 0x5f, 0x5f, 0xbf, 0xfc, 0xf8, 0xf5, 0xef, 0x9f, 0xbe, 0xff, 0x37, 0x9d,
                0x3a, 0xdd, 0x3a, 0x4d, 0x9d, 0x1e, 0x75, 0x7a, 0xd6, 0xe9, 0x55, 0xa7, 0x77, 0x9d, 0x3e,
                0x75, 0xfa, 0xf6, 0x0a, 0xc4, 0xf5, 0xba, 0xe9, 0x79, 0xd3, 0xfb, 0xa6, 0x07, 0x4e, 0x2f,
                0x9c, 0x9e, 0x38, 0xbd, 0x71, 0x7a, 0xe4, 0xf4, 0xca, 0xed, 0x95, 0x8b, 0xd7, 0xb0, 0x57,
                0x6e, 0xaf, 0xdc, 0x5e, 0xb9, 0xbd, 0x72, 0x7b, 0xe5, 0xf6, 0xca, 0xed, 0x95, 0xdb, 0x2b,
                0xd3, 0x2b, 0xd3, 0x2b, 0x83, 0xb7, 0x6a, 0xaf, 0x4c, 0xaf, 0x4c, 0xaf, 0x4c, 0xaf, 0x4c,
                0xaf, 0x4c, 0xaf, 0x4c, 0xaf, 0x3c, 0x7a, 0xe5, 0xd1, 0x2b, 0x8f, 0x5e, 0x79, 0xe0, 0x13,
                0xd9, 0x2b, 0x8f, 0x5e, 0x79, 0xf4, 0xca, 0xa3, 0x57, 0x1e, 0xbd, 0xf2, 0xe8, 0x95, 0x67,
                0xaf, 0x3c, 0x7b, 0xe5, 0xd9, 0x2b, 0xcf, 0x5e, 0x79, 0xe2, 0x8b, 0xa7, 0x57, 0x9e, 0xbd,
                0xf2, 0xec, 0x95, 0x67, 0xaf, 0x3c, 0x7b, 0xe5, 0xd5, 0x2b, 0xaf, 0x5e, 0x79, 0xf5, 0xca,
                0xab, 0x57, 0x5e, 0xbd, 0xf2, 0xc2, 0xf7, 0x6b, 0xaf, 0xbc, 0x7a, 0xe5, 0xd5, 0x2b, 0xaf,
                0x5e, 0x79, 0xf7, 0xca, 0xbb, 0x57, 0xde, 0xbd, 0xf2, 0xee, 0x95, 0x77, 0xaf, 0xbc, 0x7b,
                0xe5, 0x8d, 0x9f, 0x91, 0x5e, 0x79, 0xf7, 0xca, 0xbb, 0x57, 0x3e, 0xbd, 0xf2, 0xe9, 0x95,
                0x4f, 0xaf, 0x7c, 0x7a, 0xe5, 0xd3, 0x2b, 0x9f, 0x5e, 0xf9, 0xf4, 0xca, 0x07, 0xbf, 0x96,
                0xbd, 0xf2, 0xe9, 0x95, 0x6f, 0xaf, 0x7c, 0x7b, 0xe5, 0xdb, 0x2b, 0xdf, 0x5e, 0xf9, 0xf6,
                0xca, 0xb7, 0x57, 0xbe, 0xbd, 0xf2, 0xed, 0x95, 0x2f, 0x50, 0x20, 0x15, 0x80, 0x05, 0x1f,
                0xb8, 0xe0, 0x03, 0x18, 0x7c, 0x20, 0x83, 0x0f, 0x68, 0xf0, 0x81, 0x0d, 0x3e, 0xc0, 0xc1,
                0x07, 0x3a, 0xf8, 0x80, 0x07, 0x1f, 0xf4, 0x92, 0x41, 0xe8, 0x15, 0x84, 0x24, 0x21, 0x51,
                0x48, 0x16, 0x12, 0x86, 0xa4, 0x21, 0x71, 0x08, 0x1e, 0x1a, 0x80, 0x68, 0x56, 0xee, 0x43,
                0x2f, 0x4c, 0x34, 0x40, 0xd1, 0x40, 0x45, 0x03, 0x16, 0x0d, 0x5c, 0x34, 0x80, 0xd1, 0x40,
                0x46, 0x03, 0x1a, 0x0d, 0x6c, 0x34, 0x11, 0x74, 0xd1, 0x0b, 0x1e, 0x0d, 0x7c, 0x34, 0x00,
                0xd2, 0x40, 0x48, 0x03, 0x22, 0x0d, 0x8c, 0x34, 0x40, 0xd2, 0x40, 0x49, 0x03, 0x26, 0xcd,
                0x21, 0xd9, 0xa3, 0x17, 0x52, 0x1a, 0x50, 0x69, 0x60, 0xa5, 0x01, 0x96, 0x06, 0x5a, 0x1a,
                0x70, 0x69, 0xe0, 0xa5, 0x01, 0x98, 0x06, 0x62, 0x9a, 0x53, 0x8f, 0x32, 0xe8, 0x05, 0x9a,
                0x06, 0x6a, 0x1a, 0xb0, 0x69, 0xe0, 0xa6, 0x01, 0x9c, 0x06, 0x72, 0x1a, 0xd0, 0x69, 0x60,
                0xa7, 0x01, 0x9e, 0xe6, 0xd2, 0xb3, 0x1b, 0x7a, 0xe1, 0xa7, 0x01, 0xa0, 0x06, 0x82, 0x1a,
                0x10, 0x6a, 0x60, 0xa8, 0x01, 0xa2, 0x06, 0x8a, 0x1a, 0x30, 0x6a, 0xe0, 0xa8, 0xb9, 0xf5,
                0xb0, 0x8a, 0x5e, 0x50, 0x6a, 0x60, 0xa9, 0x01, 0xa6, 0x06, 0x9a, 0x1a, 0x70, 0x6a, 0xe0,
                0xa9, 0x01, 0xa8, 0x06, 0xa2, 0x1a, 0x90, 0x6a, 0x1e, 0x3d, 0x9d, 0xa3, 0x17, 0xaa, 0x1a,
                0xb0, 0x6a, 0xe0, 0xaa, 0x01, 0xac, 0x06, 0xb2, 0x1a, 0xd0, 0x6a, 0x60, 0xab, 0x01, 0xae,
                0x06, 0xba, 0x9a, 0x57, 0xeb, 0x08, 0xed, 0x23, 0xb0, 0x90, 0x80, 0xaf, 0x16, 0xbe, 0x5a,
                0xf8, 0x6a, 0xe1, 0xab, 0x85, 0xaf, 0x16, 0xbe, 0x5a, 0xf8, 0x6a, 0xe1, 0xab, 0x85, 0xaf,
                0x76, 0xb4, 0x80, 0x41, 0x2f, 0x7c, 0xb5, 0xf0, 0xd5, 0xc2, 0x57, 0x0b, 0x5f, 0x2d, 0x7c,
                0xb5, 0xf0, 0xd5, 0xc2, 0x57, 0xab, 0x7d, 0x93, 0x16, 0x4e, 0xdc, 0x38, 0xa1, 0x57, 0x3b,
                0x27, 0x2d, 0x9d, 0xb4, 0x75, 0xd2, 0xda, 0x49, 0x7b, 0x27, 0x2d, 0x9e, 0xe0, 0xab, 0x85,
                0xaf, 0x16, 0xbe, 0xda, 0x68, 0xc5, 0x86, 0x5e, 0xf8, 0x6a, 0xe1, 0xab, 0x85, 0xaf, 0x16,
                0xbe, 0x5a, 0xf8, 0x6a, 0xe1, 0xab, 0x85, 0xaf, 0x16, 0xbe, 0x5a, 0xf8, 0x6a, 0x0f, 0xed,
                0x14, 0xd1, 0x0b, 0x5f, 0x2d, 0x7c, 0xb5, 0xf0, 0xd5, 0xc2, 0x57, 0x0b, 0x5f, 0x2d, 0x7c,
                0xb5, 0xf0, 0xd5, 0xc2, 0x57, 0x0b, 0x5f, 0xed, 0xa9, 0x25, 0x2a, 0x7a, 0xe1, 0xab, 0x85,
                0xaf, 0x16, 0xbe, 0x5a, 0xf8, 0x6a, 0xe1, 0xab, 0x85, 0xaf, 0x16, 0xbe, 0x5a, 0xf8, 0x6a,
                0xe1, 0xab, 0xbd, 0xb4, 0x35, 0x46, 0x2f, 0x7c, 0xb5, 0xf0, 0xd5, 0xc2, 0x57, 0x0b, 0x5f,
                0x2d, 0x7c, 0xb5, 0xf0, 0xd5, 0xc2, 0x57, 0x0b, 0x5f, 0x2d, 0x7c, 0xb5, 0xb7, 0xd6, 0xe4,
                0xe8, 0x85, 0xaf, 0x16, 0xbe, 0x5a, 0xf8, 0x6a, 0xe1, 0xab, 0x85, 0xaf, 0x16, 0xbe, 0x5a,
                0xf8, 0x6a, 0xe1, 0xab, 0x85, 0xaf, 0xf6, 0xd1, 0x5d, 0x00, 0xbd, 0xf0, 0xd5, 0xc2, 0x57,
                0x0b, 0x5f, 0x2d, 0x7c, 0xb5, 0xf0, 0xd5, 0xc2, 0x57, 0x0b, 0x5f, 0x2d, 0x7c, 0xb5, 0xf0,
                0xd5, 0xbe, 0x3a, 0x84, 0xe8, 0x12, 0x82, 0x53, 0x08, 0x7c, 0x15, 0xf8, 0x2a, 0xf0, 0x55,
                0xe0, 0xab, 0xc0, 0x57, 0x81, 0xaf, 0x02, 0x5f, 0x05, 0xbe, 0x0a, 0x7c, 0x95, 0xd1, 0xe9,
                0x07, 0xbd, 0xf0, 0x55, 0xe0, 0xab, 0xc0, 0x57, 0x81, 0xaf, 0x02, 0x5f, 0x05, 0xbe, 0x0a,
                0x7c, 0x15, 0xf8, 0x2a, 0xf0, 0x55, 0x56, 0xb7, 0x2e, 0xf4, 0xc2, 0x57, 0x81, 0xaf, 0x02,
                0x5f, 0x05, 0xbe, 0x0a, 0x7c, 0x15, 0xf8, 0x2a, 0xba, 0xec, 0xe9, 0xb4, 0xa7, 0xdb, 0x1e,
                0x8f, 0x7b, 0xe8, 0xd5, 0x79, 0x4f, 0xf7, 0x3d, 0x1d, 0xf8, 0x74, 0xe1, 0xd3, 0x89, 0x0f,
                0xbe, 0x0a, 0x7c, 0x15, 0xf8, 0x2a, 0xf0, 0x55, 0x0e, 0x5d, 0x33, 0xd1, 0x0b, 0x5f, 0x05,
                0xbe, 0x0a, 0x7c, 0x15, 0xf8, 0x2a, 0xf0, 0x55, 0xe0, 0xab, 0xc0, 0x57, 0x81, 0xaf, 0x02,
                0x5f, 0xe5, 0xd4, 0xf9, 0x16, 0xbd, 0xf0, 0x55, 0xe0, 0xab, 0xc0, 0x57, 0x81, 0xaf, 0x02,
                0x5f, 0x05, 0xbe, 0x0a, 0x7c, 0x15, 0xf8, 0x2a, 0xf0, 0x55, 0x2e, 0xdd, 0xab, 0xd1, 0x0b,
                0x5f, 0x05, 0xbe, 0x0a, 0x7c, 0x15, 0xf8, 0x2a, 0xf0, 0x55, 0xe0, 0xab, 0xc0, 0x57, 0x81,
                0xaf, 0x02, 0x5f, 0xe5, 0xd6, 0x81, 0x1e, 0xbd, 0xf0, 0x55, 0xe0, 0xab, 0xc0, 0x57, 0x81,
                0xaf, 0x02, 0x5f, 0x05, 0xbe, 0x0a, 0x7c, 0x15, 0xf8, 0x2a, 0xf0, 0x55, 0x1e, 0xfd, 0x23,
                0x01, 0xbd, 0xf0, 0x55, 0xe0, 0xab, 0xc0, 0x57, 0x81, 0xaf, 0x02, 0x5f, 0x05, 0xbe, 0x0a,
                0x7c, 0x15, 0xf8, 0x2a, 0xf0, 0x55, 0x5e, 0xfd, 0x05, 0xe3, 0x7f, 0xbd, 0xff, 0x02, 0x78,
                0xa4, 0xf9, 0x5c, 0x12, 0x25, 0x00, 0x00};
            res.set_content(reinterpret_cast<const char*>(GZIP_BODY), sizeof(GZIP_BODY),
                            "application/octet-stream");
            res.set_header("Content-Encoding", "gzip");
        });
        s.Get("/empty", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("", "application/octet-stream");
        });
        loop.start();
    }

    void TearDown() override
    {
        {
            std::lock_guard guard(mutex);
            release = true;
        }
        released.notify_all();
    }

    test::LoopbackServer loop;
    HttpClient client;  // destroyed first, so its kept-alive connections close before the server stops
    test::TempDir dir;
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
};

TEST_F(HttpClientTest, GetReturnsStatusHeadersAndBodyAndSendsTheProgramName)
{
    const auto response = client.get(loop.url("/ok"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.reason, "OK");
    EXPECT_EQ(response.body, "hello from Brackenfold");
    EXPECT_EQ(response.header("content-type"), "text/plain");
    EXPECT_EQ(response.header("Content-Type"), "text/plain");
    EXPECT_FALSE(response.header("x-missing").has_value());
    EXPECT_NO_THROW(response.raise_for_status());
}

TEST_F(HttpClientTest, StatusErrorsCarryTheDocumentedText)
{
    const std::pair<int, std::string> cases[] = {
        {400, "400 Client Error: Bad Request for url: "},
        {401, "401 Client Error: Unauthorized for url: "},
        {403, "403 Client Error: Forbidden for url: "},
        {404, "404 Client Error: Not Found for url: "},
        {500, "500 Server Error: Internal Server Error for url: "},
        {503, "503 Server Error: Service Unavailable for url: "},
    };
    for (const auto& [status, prefix] : cases) {
        const auto url = loop.url("/status/" + std::to_string(status));
        const auto response = client.get(url);
        EXPECT_EQ(response.status, status);
        try {
            response.raise_for_status();
            ADD_FAILURE() << status << " did not raise";
        } catch (const HttpStatusError& error) {
            EXPECT_EQ(std::string(error.what()), prefix + url);
            EXPECT_EQ(error.status(), status);
        }
    }
}

TEST_F(HttpClientTest, PostFormEncodesFieldsInOrder)
{
    const auto response =
        client.post_form(loop.url("/form"), {{"itemcount", "1"}, {"publishedfileids[0]", "42 x"}});
    EXPECT_EQ(response.body, "application/x-www-form-urlencoded|itemcount=1&publishedfileids%5B0%5D=42+x");
}

TEST_F(HttpClientTest, FollowsHttpRedirectsAndReportsTheFinalAddress)
{
    const auto response = client.get(loop.url("/redirect"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.url, loop.url("/ok"));
    EXPECT_EQ(response.body, "hello from Brackenfold");
}

TEST_F(HttpClientTest, RefusesSchemesOtherThanHttpAlsoOnRedirects)
{
    EXPECT_THROW(client.get(loop.url("/to-file")), HttpError);
    EXPECT_THROW(client.get("file:///etc/hostname"), HttpError);
    const auto target = dir / "out.bin";
    EXPECT_THROW(client.download_to_file(loop.url("/to-file"), target), HttpError);
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(HttpClientTest, ADownloadForAProgramFollowsNoRedirectToPlainHttp)
{
    const auto target = dir / "program.bin";
    DownloadHooks https_only;
    https_only.https_redirects_only = true;
    EXPECT_THROW(client.download_to_file(loop.url("/redirect"), target, {}, https_only), HttpError);
    EXPECT_FALSE(fs::exists(target));
    // Without it, the same redirect is followed.
    client.download_to_file(loop.url("/redirect"), target);
    EXPECT_EQ(test::read_file(target), "hello from Brackenfold");
}

TEST_F(HttpClientTest, GivesUpWhenNoDataArrivesWithinTheReadLimit)
{
    const auto started = std::chrono::steady_clock::now();
    try {
        client.get(loop.url("/stall"), HttpTimeouts{2s, 1s});
        ADD_FAILURE() << "the stalled request returned";
    } catch (const HttpError& error) {
        EXPECT_NE(std::string(error.what()).find("/stall"), std::string::npos) << error.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST_F(HttpClientTest, ConnectionRefusedIsAnHttpError)
{
    test::LoopbackServer closed;
    closed.start();
    const auto url = closed.url("/ok");
    closed.stop();
    EXPECT_THROW(client.get(url, HttpTimeouts{2s, 2s}), HttpError);
}

TEST_F(HttpClientTest, ReusesOneConnectionAcrossRequestsAndThreads)
{
    const auto first = client.get(loop.url("/ok")).header("x-port");
    std::optional<std::string> second;
    std::thread other([&] { second = client.get(loop.url("/ok")).header("x-port"); });
    other.join();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first, second);
}

// One client serves the download's thread and the window's at once: each request gets its own
// answer, whole, however the requests of several threads interleave.
TEST_F(HttpClientTest, ParallelRequestsFromSeveralThreadsEachGetTheirOwnAnswer)
{
    constexpr int THREADS = 4;
    constexpr int REQUESTS = 50;
    std::atomic<int> good{0};
    std::mutex errors_mutex;
    std::vector<std::string> errors;
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        threads.emplace_back([&, i] {
            for (int j = 0; j < REQUESTS; ++j) {
                const std::string value = std::to_string(i) + "-" + std::to_string(j);
                try {
                    const auto response = j % 2 == 0 ? client.post_form(loop.url("/form"), {{"n", value}})
                                                     : client.get(loop.url("/ok"));
                    const std::string expected = j % 2 == 0 ? "application/x-www-form-urlencoded|n=" + value
                                                            : "hello from Brackenfold";
                    if (response.status == 200 && response.body == expected) {
                        ++good;
                    } else {
                        const std::lock_guard lock(errors_mutex);
                        errors.push_back(value + ": " + response.body);
                    }
                } catch (const std::exception& error) {
                    const std::lock_guard lock(errors_mutex);
                    errors.push_back(value + ": " + error.what());
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(good.load(), THREADS * REQUESTS);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(HttpClientTest, GetWithABodyLimitStopsAtTheLimitAndAcceptsABodyThatFits)
{
    const std::size_t size = 3 * 1024 * 1024 + 17;
    EXPECT_EQ(client.get(loop.url("/big"), {}, size).body, pattern_body(size));
    try {
        client.get(loop.url("/big"), {}, 1024 * 1024);
        ADD_FAILURE() << "a body past the limit was returned";
    } catch (const HttpBodyTooLarge& error) {
        EXPECT_EQ(std::string(error.what()),
                  "The answer from " + loop.url("/big") + " is larger than 1048576 bytes");
    }
    // The limit applies to the decoded body: the gzip answer is small on the wire only.
    EXPECT_THROW(client.get(loop.url("/gzip"), {}, 4096), HttpBodyTooLarge);
    // The client stays usable after a stopped transfer.
    EXPECT_EQ(client.get(loop.url("/ok")).status, 200);
}

TEST_F(HttpClientTest, DownloadStreamsTheBodyToDiskWithProgress)
{
    const auto target = dir / "big.bin";
    std::vector<std::uint64_t> reports;
    std::optional<std::string> declared;
    DownloadHooks hooks;
    hooks.on_response = [&](const HttpResponse& head) { declared = head.header("content-length"); };
    hooks.on_progress = [&](std::uint64_t written) { reports.push_back(written); };
    const auto response = client.download_to_file(loop.url("/big"), target, {}, hooks);

    const auto expected = pattern_body(3 * 1024 * 1024 + 17);
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(declared, std::to_string(expected.size()));
    EXPECT_EQ(test::read_file(target), expected);
    ASSERT_GT(reports.size(), 1U);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), expected.size());
}

TEST_F(HttpClientTest, DownloadDecodesGzipBodies)
{
    const auto target = dir / "text.txt";
    std::optional<std::string> encoding;
    DownloadHooks hooks;
    hooks.on_response = [&](const HttpResponse& head) { encoding = head.header("content-encoding"); };
    client.download_to_file(loop.url("/gzip"), target, {}, hooks);
    EXPECT_EQ(encoding, "gzip");
    std::string expected;
    for (int i = 0; i < 400; ++i) {
        expected += "line " + std::to_string(i) + " of a gzip body\n";
    }
    EXPECT_EQ(test::read_file(target), expected);
}

TEST_F(HttpClientTest, DownloadOfAnEmptyBodyLeavesAnEmptyFile)
{
    const auto target = dir / "empty.bin";
    client.download_to_file(loop.url("/empty"), target);
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0U);
}

TEST_F(HttpClientTest, RefusedDownloadWritesNothing)
{
    const auto target = dir / "refused.bin";
    try {
        client.download_to_file(loop.url("/status/403"), target);
        ADD_FAILURE() << "403 did not raise";
    } catch (const HttpStatusError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "403 Client Error: Forbidden for url: " + loop.url("/status/403"));
    }
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(HttpClientTest, CancelledDownloadStopsAndRemovesItsFile)
{
    const auto target = dir / "cancelled.bin";
    std::uint64_t last = 0;
    DownloadHooks hooks;
    hooks.cancelled = [&] { return last > 0; };
    hooks.on_progress = [&](std::uint64_t written) { last = written; };
    EXPECT_THROW(client.download_to_file(loop.url("/big"), target, {}, hooks), DownloadCancelled);
    EXPECT_LT(last, 3U * 1024 * 1024);
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(HttpClientTest, CancellationDoesNotWaitForTheNextByte)
{
    const auto target = dir / "stalled.bin";
    std::atomic<bool> cancel{false};
    DownloadHooks hooks;
    hooks.cancelled = [&] { return cancel.load(); };
    auto stopper = std::thread([&] { cancel = true; });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(client.download_to_file(loop.url("/stall"), target, HttpTimeouts{2s, 30s}, hooks),
                 DownloadCancelled);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(HttpClientTest, StalledDownloadTimesOutAndRemovesItsFile)
{
    const auto target = dir / "stalled.bin";
    EXPECT_THROW(client.download_to_file(loop.url("/stall"), target, HttpTimeouts{2s, 1s}), HttpError);
    EXPECT_FALSE(fs::exists(target));
}

TEST(RedactUrl, DropsUserInformationOnly)
{
    const std::pair<const char*, const char*> cases[] = {
        {"https://user:secret@example.invalid/a?b=c", "https://example.invalid/a?b=c"},
        {"https://example.invalid/a@b", "https://example.invalid/a@b"},
        {"http://127.0.0.1:80/x", "http://127.0.0.1:80/x"},
        {"no scheme", "no scheme"},
    };
    for (const auto& [url, shown] : cases) {
        EXPECT_EQ(redact_url(url), shown);
    }
}

TEST(HttpStatusError, CredentialsInTheAddressStayOutOfTheText)
{
    const HttpStatusError error(404, "Not Found", "http://name:pw@127.0.0.1/x");
    EXPECT_EQ(std::string(error.what()), "404 Client Error: Not Found for url: http://127.0.0.1/x");
}

}  // namespace
}  // namespace bkf
