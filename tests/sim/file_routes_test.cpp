// Direct files with each catalog behaviour, and preview pictures.
#include <httplib.h>

#include "content_pattern.h"
#include "sim_process.h"
#include "sim_test_support.h"

namespace bkf::sim::test {
namespace {

using nlohmann::json;

// Checks over real HTTP how the simulator serves item files and preview pictures. The fixture
// writes a picture and a catalog into a temporary folder, then starts a simulator process on that
// catalog and points a client at its base URL. googletest builds the fixture anew for each test,
// so a client setting changed in one test does not reach the next. Larger bodies are compared with
// pattern_bytes for an item id and a byte range, so no expected files need to be stored.
class FileRoutesTest : public ::testing::Test {
protected:
    FileRoutesTest()
    {
        // The length is given because the bytes are binary data: 8 of PNG signature plus 4 of
        // "fake" make 12.
        bkf::test::write_file(dir / "previews" / "arena.png", std::string("\x89PNG\r\n\x1a\nfake", 12));
        sim = std::make_unique<SimProcess>(write_catalog(dir.path(), json::parse(R"({"items": {
            "2001": {"size": 300000, "direct": {"name": "ok.bin"}},
            "2002": {"direct": {"name": "denied.bin", "status": 403}},
            "2003": {"direct": {"name": "gone.bin", "status": 404}},
            "2004": {"direct": {"name": "broken.bin", "status": 500}},
            "2005": {"size": 30000, "direct": {"name": "slow.bin", "bytes_per_second": 100000}},
            "2006": {"size": 300000, "direct": {"name": "cut.bin", "cut_after": 100000}},
            "2007": {"size": 300000, "direct": {"name": "chunked.bin", "content_length": false}},
            "2008": {"direct": {"name": "moved.bin", "redirect": "/files/ok.bin"}},
            "2009": {"direct": {"name": "local.bin", "redirect": "file:///etc/hostname"}},
            "2010": {"direct": {"name": "packed.txt", "text": "packed text packed text packed text", "gzip": true}},
            "2011": {"filename": "maps/Arena Pack.zip", "direct": {"text": "arena"}}
        }})")));
        client = std::make_unique<httplib::Client>(sim->base_url());
    }

    // Members are destroyed in reverse order: the client first, then the simulator, and last the
    // folder that the simulator was started on.
    bkf::test::TempDir dir;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(FileRoutesTest, PlainFileComesWithItsLengthAndThePatternBytes)
{
    const auto res = client->Get("/files/ok.bin");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Length"), "300000");
    EXPECT_EQ(res->body, pattern_bytes("2001", 0, 300000));
}

TEST_F(FileRoutesTest, RefusedFilesAnswerTheirStatus)
{
    for (const auto& [path, status] :
         {std::pair{"/files/denied.bin", 403}, std::pair{"/files/gone.bin", 404},
          std::pair{"/files/broken.bin", 500}, std::pair{"/files/nothing.bin", 404}}) {
        // nothing.bin is not in the catalog, while gone.bin is listed there with status 404; both
        // must look the same to a client.
        SCOPED_TRACE(path);
        const auto res = client->Get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, status);
    }
}

TEST_F(FileRoutesTest, SlowFileKeepsItsPace)
{
    const auto start = std::chrono::steady_clock::now();
    const auto res = client->Get("/files/slow.bin");
    // Taken before the body is compared, so the time covers the request alone.
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, pattern_bytes("2005", 0, 30000));
    // 30000 bytes at 100000 bytes per second: at least about 0.3 s.
    EXPECT_GE(took, std::chrono::milliseconds(250));
}

TEST_F(FileRoutesTest, CutFileDropsTheConnectionAfterItsBytes)
{
    std::string received;
    // A failed request leaves no response to read a body from, so the receiver collects the bytes
    // as they come. It must return true: false would cancel the transfer and make the request fail
    // for another reason.
    const auto res = client->Get("/files/cut.bin", [&](const char* data, std::size_t size) {
        received.append(data, size);
        return true;
    });
    EXPECT_FALSE(res);  // the declared length never arrives
    // Item 2006 has 300000 bytes and cut_after 100000, so exactly the first third arrives.
    EXPECT_EQ(received, pattern_bytes("2006", 0, 100000));
}

TEST_F(FileRoutesTest, FileWithoutLengthIsSentChunked)
{
    const auto res = client->Get("/files/chunked.bin");
    ASSERT_TRUE(res);
    EXPECT_FALSE(res->has_header("Content-Length"));
    EXPECT_EQ(res->get_header_value("Transfer-Encoding"), "chunked");
    // httplib has already joined the chunks, so the body is the plain 300000 bytes.
    EXPECT_EQ(res->body, pattern_bytes("2007", 0, 300000));
}

TEST_F(FileRoutesTest, RedirectPointsAtTheSimulatorOrAtTheGivenAddress)
{
    // The client does not follow redirects by default, so the 302 itself can be examined.
    auto res = client->Get("/files/moved.bin");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 302);
    // A catalog redirect that is only a path gets the base URL put before it; one with its own
    // scheme, as in local.bin below, is passed on unchanged.
    EXPECT_EQ(res->get_header_value("Location"), sim->base_url() + "/files/ok.bin");

    res = client->Get("/files/local.bin");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 302);
    EXPECT_EQ(res->get_header_value("Location"), "file:///etc/hostname");

    client->set_follow_location(true);
    res = client->Get("/files/moved.bin");
    ASSERT_TRUE(res);
    // moved.bin leads to ok.bin, so the bytes are those of item 2001, not 2008.
    EXPECT_EQ(res->body, pattern_bytes("2001", 0, 300000));
}

TEST_F(FileRoutesTest, GzipFileIsCompressedOnTheWire)
{
    // With decompression off, the body keeps its compressed form, so its size can be compared with
    // Content-Length and its first two bytes with the gzip signature.
    client->set_decompress(false);
    auto res = client->Get("/files/packed.txt");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Content-Encoding"), "gzip");
    EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(res->body.size()));
    ASSERT_GE(res->body.size(), 2u);
    EXPECT_EQ(res->body.substr(0, 2), "\x1f\x8b");

    client->set_decompress(true);
    res = client->Get("/files/packed.txt");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "packed text packed text packed text");
}

TEST_F(FileRoutesTest, FileNameComesFromTheItemsFileNameAndIsPercentEncoded)
{
    // Item 2011 gives no direct name, so its filename "maps/Arena Pack.zip" supplies one: the
    // folder part is dropped and the space is written as %20.
    const auto res = client->Get("/files/Arena%20Pack.zip");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "arena");
}

TEST_F(FileRoutesTest, PreviewComesFromThePreviewsFolderOnly)
{
    auto res = client->Get("/previews/arena.png");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(res->body, std::string("\x89PNG\r\n\x1a\nfake", 12));

    for (const char* path :
         {"/previews/missing.png", "/previews/..%2Fcatalog.json", "/previews/../catalog.json"}) {
        // catalog.json really exists one level above the previews folder, so a 404 for the last
        // two paths shows that neither ".." form reaches it, whether the slash is encoded or
        // plain.
        SCOPED_TRACE(path);
        res = client->Get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404);
    }
}

}  // namespace
}  // namespace bkf::sim::test
