// The item preview: fetching on a worker, the last request winning, the cache, failures leaving
// the placeholder, and the letterboxed rendering.
#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QPainter>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "../unit/net/loopback_server.h"
#include "app/preview_render.h"
#include "app_fixture.h"
#include "net/http_client.h"
#include "sim_process.h"

namespace bkf::test {
namespace {

using namespace std::chrono_literals;

// Encodes with Qt's own image writers. If the writer for a format is not installed, the failure
// appears here with the format's name and not later as a decoding error.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

// The default format has no alpha channel; a test that needs transparency passes one that has.
QImage solid(int w, int h, QColor colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(w, h, format);
    image.fill(colour);
    return image;
}

// The length is given explicitly because encoded pictures contain zero bytes, at which a string
// built from the pointer alone would end.
std::string text_of(const QByteArray& bytes)
{
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A picture server on loopback that counts requests per path; "/late.png" answers only once
// released.
class PreviewTest : public AppTest {
protected:
    PreviewTest()
    {
        auto& s = server.server();
        s.set_keep_alive_max_count(1);  // no connection outlives its answer, so the server stops at once
        s.Get(R"(/pic/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            // Counted before the lookup, so a request for a missing picture counts as well.
            count(req.path);
            const auto found = pictures.find(req.matches[1]);
            if (found == pictures.end()) {
                res.status = 404;
                res.set_content("not here", "text/plain");
                return;
            }
            // The content type says nothing about the picture, so these tests pass only if the
            // format is found from the bytes.
            res.set_content(found->second, "application/octet-stream");
        });
        s.Get("/late.png", [this](const httplib::Request& req, httplib::Response& res) {
            count(req.path);
            std::unique_lock guard(mutex);
            // Waiting gives the mutex back, so other requests can still be counted meanwhile. The
            // predicate covers a release that came before the request, and the time limit keeps a
            // failed test from holding the server's thread for good.
            released.wait_for(guard, 20s, [this] { return release; });
            res.set_content(text_of(encoded(solid(40, 40, Qt::red), "PNG")), "image/png");
        });
        pictures["blue.png"] = text_of(encoded(solid(64, 32, Qt::blue), "PNG"));
        pictures["green.png"] = text_of(encoded(solid(32, 64, Qt::green), "PNG"));
        pictures["junk.png"] = "this is no picture at all";
        pictures["large.png"] = text_of(encoded(solid(3000, 2000, Qt::cyan), "PNG"));
        // Past the byte limit: a real picture followed by padding.
        pictures["huge.bmp"] = text_of(encoded(solid(8, 8, Qt::yellow), "BMP")) + std::string(21 << 20, '\0');
        // Started last, when the routes and the common pictures are in place.
        server.start();
    }

    // Lets a handler still waiting in "/late.png" go at once; otherwise it would sit out its 20
    // seconds while the fixture is taken down.
    ~PreviewTest() override { release_late(); }

    void count(const std::string& path)
    {
        std::lock_guard guard(mutex);
        ++requests[path];
    }
    int requests_for(const std::string& path)
    {
        std::lock_guard guard(mutex);
        // A path that was never asked for gets a new entry of 0, so this also answers for paths
        // without requests.
        return requests[path];
    }
    void release_late()
    {
        {
            // The flag changes under the mutex, so a handler cannot check it, find it false and
            // then miss the notification. The inner block ends the lock before the notification,
            // so the woken handler can take it.
            std::lock_guard guard(mutex);
            release = true;
        }
        released.notify_all();
    }

    QString url(const std::string& path) const { return QString::fromStdString(server.url(path)); }

    // Waits until `count` fetches have ended, then lets their queued answers reach the window.
    bool fetches_end(int count)
    {
        // The loader counts from the start of the window, so `count` is the total so far and not
        // the number of new fetches. Failed fetches count too.
        const bool ended =
            QTest::qWaitFor([&] { return app_->preview->preview_loader.finished_fetches() >= count; }, 20000);
        QCoreApplication::processEvents();
        return ended;
    }

    bool shows_placeholder() const
    {
        // Compares the pictures' content, so a test picture must differ from the placeholder to be
        // noticed.
        return app_->preview->preview_source_image == app_->preview_placeholder_source;
    }

    LoopbackServer server;
    // The handlers read this map without the mutex, so a test adds its own picture before it sends
    // the request for it.
    std::map<std::string, std::string> pictures;
    std::map<std::string, int> requests;
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
};

TEST_F(PreviewTest, AFetchedPictureIsShownWithoutItsAlphaChannel)
{
    // Half-transparent red: the colour stays, the transparency goes.
    pictures["clear.png"] =
        text_of(encoded(solid(20, 10, QColor(255, 0, 0, 128), QImage::Format_ARGB32), "PNG"));
    auto& app = make_app();
    app.preview->_request_preview(url("/pic/clear.png"));
    // No race: the answer needs the event loop, which has not run since the request.
    EXPECT_TRUE(shows_placeholder());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shows_placeholder(); }, 10000));
    EXPECT_FALSE(app.preview->preview_source_image.hasAlphaChannel());
    EXPECT_EQ(app.preview->preview_source_image.size(), QSize(20, 10));
    EXPECT_EQ(app.preview->preview_source_image.pixelColor(5, 5), QColor(255, 0, 0));
    // Drawn into the picture area: the canvas at least 420 x 220, the picture red across its width.
    const QImage shown = app.preview->preview_photo.toImage();
    ASSERT_GE(shown.width(), 420);
    ASSERT_GE(shown.height(), 220);
    // On a 420 x 220 canvas the 20 x 10 picture grows 21 times to 420 x 210, which leaves bands of
    // 5 pixels above and below. The middle is therefore red, while the corner shows the
    // background.
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(0x05, 0x07, 0x09));
}

// A GIF of 6 x 4 pixels in two frames: blue, then red.
const unsigned char TWO_FRAME_GIF[] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x06, 0x00, 0x04, 0x00, 0x81, 0x00, 0x00, 0x00, 0x00, 0xff,
    0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xff, 0x0b, 0x4e, 0x45, 0x54, 0x53,
    0x43, 0x41, 0x50, 0x45, 0x32, 0x2e, 0x30, 0x03, 0x01, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x00,
    0x0a, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x04, 0x00, 0x00, 0x02, 0x13,
    0x04, 0x41, 0x10, 0x04, 0x41, 0x10, 0x04, 0x41, 0x10, 0x04, 0x41, 0x10, 0x04, 0x41, 0x10, 0x04,
    0x41, 0x10, 0x05, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00,
    0x00, 0x06, 0x00, 0x04, 0x00, 0x00, 0x02, 0x13, 0x0c, 0xc3, 0x30, 0x0c, 0xc3, 0x30, 0x0c, 0xc3,
    0x30, 0x0c, 0xc3, 0x30, 0x0c, 0xc3, 0x30, 0x0c, 0xc3, 0x30, 0x05, 0x00, 0x3b};

TEST_F(PreviewTest, EveryCommonStillFormatDecodesAndAnAnimationGivesItsFirstFrame)
{
    for (const char* format : {"PNG", "JPEG", "BMP", "WEBP", "TIFF"}) {
        const QImage picture = ui::decode_preview_picture(encoded(solid(30, 20, QColor(0, 0, 255)), format));
        ASSERT_FALSE(picture.isNull()) << format;
        EXPECT_EQ(picture.size(), QSize(30, 20)) << format;
        // The result has the same format whatever the source was, so no later step has to deal
        // with alpha or palettes.
        EXPECT_EQ(picture.format(), QImage::Format_RGB32) << format;
        const QColor centre = picture.pixelColor(15, 10);
        // Limits instead of exact values, because JPEG does not keep colours exactly.
        EXPECT_LT(centre.red(), 30) << format;
        EXPECT_GT(centre.blue(), 220) << format;
    }

    const QByteArray gif(reinterpret_cast<const char*>(TWO_FRAME_GIF), sizeof(TWO_FRAME_GIF));
    QBuffer buffer;
    buffer.setData(gif);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // With a single frame the check for the first one would prove nothing.
    ASSERT_EQ(reader.imageCount(), 2);  // the file really is an animation
    const QImage first = ui::decode_preview_picture(gif);
    ASSERT_EQ(first.size(), QSize(6, 4));
    EXPECT_EQ(first.pixelColor(3, 2), QColor(0, 0, 255));

    // The right first letters are not enough: data that cannot be decoded gives a null picture,
    // and so does empty data.
    EXPECT_TRUE(ui::decode_preview_picture(QByteArray("GIF89a but not really")).isNull());
    EXPECT_TRUE(ui::decode_preview_picture({}).isNull());
}

TEST_F(PreviewTest, FailedFetchesLeaveThePlaceholderAndAreNotRepeatedForTheSameAddress)
{
    auto& app = make_app();
    // Runs on over all three addresses, since the loader's counts are totals for the window.
    int fetches = 0;
    // Three kinds of failure: an answer of 404, bytes that are no picture, and a real picture made
    // too long by 21 x 1,048,576 = 22,020,096 bytes of padding.
    for (const char* path : {"/pic/missing.png", "/pic/junk.png", "/pic/huge.bmp"}) {
        SCOPED_TRACE(path);
        app.preview->_request_preview(url(path));
        ASSERT_TRUE(fetches_end(++fetches));
        EXPECT_TRUE(shows_placeholder());
        // A failed fetch is not counted as an answer, so a test of failures has to wait for
        // finished fetches instead.
        EXPECT_EQ(app.preview->preview_answers, 0);
        // The polls of the same session ask again: nothing is fetched again.
        for (int poll = 0; poll < 3; ++poll) {
            app.preview->_request_preview(url(path));
        }
        // Checked at both ends: the loader started nothing new, and the server saw a single
        // request.
        EXPECT_EQ(app.preview->preview_loader.started_fetches(), fetches);
        EXPECT_EQ(requests_for(path), 1);
        EXPECT_FALSE(app.preview->preview_source_cache.contains(url(path)));
    }
}

TEST_F(PreviewTest, APictureThatAnswersAfterTheWindowMovedOnIsNeitherShownNorCached)
{
    auto& app = make_app();
    // The expected picture goes through the same decoding as the shown one, so the two can be
    // compared directly.
    const QImage blue = ui::decode_preview_picture(QByteArray::fromStdString(pictures["blue.png"]));

    // Item A is still loading when item B is asked for: B is shown, A's late answer dropped.
    app.preview->_request_preview(url("/late.png"));
    // Waits until the server holds the first request, so that it is really under way when the
    // second one is made.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests_for("/late.png") == 1; }, 10000));
    app.preview->_request_preview(url("/pic/blue.png"));
    // The first fetch is still held here, so this also shows that a slow picture does not keep the
    // next one waiting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.preview->preview_source_image == blue; }, 10000));
    release_late();
    ASSERT_TRUE(fetches_end(2));
    // The late picture did reach the panel as the second answer; without this wait the checks
    // below could pass before it arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.preview->preview_answers == 2; }, 10000));
    EXPECT_EQ(app.preview->preview_source_image, blue);
    EXPECT_FALSE(app.preview->preview_source_cache.contains(url("/late.png")));
    EXPECT_EQ(app.preview->preview_target_url, url("/pic/blue.png"));

    // A reset while a picture loads: the placeholder stays when the picture arrives.
    app.preview->_request_preview(url("/pic/green.png"));
    // Called before the event loop runs again, so the green picture cannot have been accepted yet
    // and arrives after the reset.
    app.preview->_show_preview_placeholder();
    ASSERT_TRUE(fetches_end(3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.preview->preview_answers == 3; }, 10000));
    EXPECT_TRUE(shows_placeholder());
    EXPECT_FALSE(app.preview->preview_source_cache.contains(url("/pic/green.png")));
}

TEST_F(PreviewTest, ASnapshotWithoutPictureShowsThePlaceholderAndKeepsTheRequest)
{
    auto& app = make_app();
    app.preview->_request_preview(url("/pic/blue.png"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shows_placeholder(); }, 10000));
    const auto token = app.preview->preview_request_token;
    app.preview->_request_preview({});
    EXPECT_TRUE(shows_placeholder());
    // An empty address is not a new request: the token and the target address stay those of the
    // blue picture, and only what is shown changes.
    EXPECT_EQ(app.preview->preview_request_token, token);
    EXPECT_EQ(app.preview->preview_target_url, url("/pic/blue.png"));
}

// The simulator's preview pictures, with its request counts: going back to an item shown before
// takes its picture from the cache, without a request.
TEST_F(PreviewTest, GoingBackToAnItemShowsItsPictureFromTheCacheWithoutARequest)
{
    sim::SimProcess steam(BKF_SIM_DEMO_CATALOG);
    HttpClient http;
    auto& app = make_app();
    const QString png = QString::fromStdString(steam.base_url() + "/previews/coastal_highway.png");
    const QString jpg = QString::fromStdString(steam.base_url() + "/previews/ironbark_siege.jpg");

    app.preview->_request_preview(png);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shows_placeholder(); }, 10000));
    const QImage first = app.preview->preview_source_image;
    app.preview->_request_preview(jpg);
    // A picture not in the cache first brings the placeholder back, which is what lets the next
    // wait notice the new one.
    EXPECT_TRUE(shows_placeholder());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shows_placeholder(); }, 10000));
    const QImage second = app.preview->preview_source_image;
    EXPECT_NE(first, second);

    const auto token = app.preview->preview_request_token;
    app.preview->_request_preview(png);
    EXPECT_EQ(app.preview->preview_source_image, first);  // at once, no fetch
    // A picture taken from the cache starts no request, so the token does not move.
    EXPECT_EQ(app.preview->preview_request_token, token);
    app.preview->_request_preview(jpg);
    EXPECT_EQ(app.preview->preview_source_image, second);
    // Four requests to the panel but two fetches, one for each picture.
    EXPECT_EQ(app.preview->preview_loader.started_fetches(), 2);

    const auto stats = nlohmann::json::parse(http.get(steam.base_url() + "/_stats").body);
    EXPECT_EQ(stats["paths"]["/previews/coastal_highway.png"], 1) << stats.dump();
    EXPECT_EQ(stats["paths"]["/previews/ironbark_siege.jpg"], 1) << stats.dump();
}

TEST(PreviewCache, KeepsTheLatestPictureAndLetsTheLeastRecentlyUsedGo)
{
    // At most three pictures and 1,048,576 bytes. A small picture takes 10 x 10 x 4 = 400 bytes,
    // so at first only the number of pictures can push one out.
    ui::PreviewCache cache(3, 1 << 20);
    const QImage small = solid(10, 10, Qt::white);
    for (const char* url : {"a", "b", "c"}) {
        cache.insert(QString::fromLatin1(url), small);
    }
    // find() counts as a use and moves "a" to the front, so the fourth picture pushes out "b"
    // although "a" was inserted earlier.
    ASSERT_TRUE(cache.find(QStringLiteral("a")).has_value());  // "a" used again: "b" is now the oldest
    cache.insert(QStringLiteral("d"), small);
    EXPECT_EQ(cache.size(), 3U);
    EXPECT_FALSE(cache.contains(QStringLiteral("b")));
    for (const char* url : {"a", "c", "d"}) {
        EXPECT_TRUE(cache.contains(QString::fromLatin1(url))) << url;
    }

    // A picture larger than the byte bound is kept alone: it is the one on screen.
    const QImage big = solid(1024, 1024, Qt::white);  // 4 MiB
    // 1024 x 1024 x 4 = 4,194,304 bytes is over the bound even alone, so the three small ones go
    // and the new picture stays.
    cache.insert(QStringLiteral("big"), big);
    EXPECT_EQ(cache.size(), 1U);
    EXPECT_EQ(cache.find(QStringLiteral("big")), big);
    // The large picture is now the older one and the total is still over the bound, so it goes and
    // 400 bytes remain.
    cache.insert(QStringLiteral("e"), small);
    EXPECT_FALSE(cache.contains(QStringLiteral("big")));
    EXPECT_EQ(cache.bytes(), small.sizeInBytes());
}

TEST(PreviewRender, ScalesToTheLargestSizeThatFitsAndCentres)
{
    struct Case {
        QSize picture;
        QSize area;
        QSize canvas;
        QRect placed;
    };
    // The smaller of the two scale factors decides. For 100 x 50 in 420 x 220 they are 4.2 and
    // 4.4, so the picture becomes 420 x 210 with (220 - 210) / 2 = 5 above it. For 3 x 1000 the
    // factor is 0.22, the width of 0.66 becomes 1, and the left edge is (420 - 1) / 2 = 209,
    // rounded down.
    const Case cases[] = {
        {{100, 50}, {420, 220}, {420, 220}, {0, 5, 420, 210}},       // enlarged, wider than the box
        {{1000, 1000}, {420, 220}, {420, 220}, {100, 0, 220, 220}},  // shrunk, taller than the box
        {{420, 220}, {420, 220}, {420, 220}, {0, 0, 420, 220}},      // the box's own proportions
        {{100, 50}, {200, 100}, {420, 220}, {0, 5, 420, 210}},       // a small area still gets 420 x 220
        {{1920, 1080}, {600, 500}, {600, 500}, {0, 81, 600, 338}},   // 337.5 rounds to 338, (500-338)/2
        {{3, 1000}, {420, 220}, {420, 220}, {209, 0, 1, 220}},       // a sliver keeps at least a pixel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture.width() << "x" << c.picture.height() << " in "
                                        << c.area.width() << "x" << c.area.height());
        // The canvas is the area raised to at least 420 x 220: an area of 200 x 100 gives 420 x
        // 220, while 600 x 500 stays as it is.
        const QSize canvas = ui::preview_canvas_size(c.area);
        EXPECT_EQ(canvas, c.canvas);
        EXPECT_EQ(ui::preview_fit_rect(c.picture, canvas), c.placed);
        const QImage out =
            ui::render_preview(solid(c.picture.width(), c.picture.height(), Qt::white), canvas);
        EXPECT_EQ(out.size(), canvas);
        EXPECT_EQ(out.pixelColor(c.placed.center()), QColor(Qt::white));
        // Looks at the last background pixel beside the picture. Without a band on the left, that
        // pixel would lie at x = -1, outside the canvas.
        if (c.placed.left() > 0) {
            EXPECT_EQ(out.pixelColor(c.placed.left() - 1, c.placed.center().y()), QColor(0x05, 0x07, 0x09));
        }
        if (c.placed.top() > 0) {
            EXPECT_EQ(out.pixelColor(c.placed.center().x(), c.placed.top() - 1), QColor(0x05, 0x07, 0x09));
        }
    }
}

TEST_F(PreviewTest, ThePictureFollowsTheSizeOfItsArea)
{
    auto& app = make_app();
    // The placeholder is rendered like any picture, so this test needs no fetch.
    app.preview->_show_preview_placeholder();
    app.root->resize(2560, 1440);
    app.root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.root.get()));
    ASSERT_TRUE(app.preview_visible);
    // Reads both sizes anew at each call, because the layout may still change the area while the
    // test waits.
    const auto rendered_for_area = [&] {
        return app.preview->preview_photo.size() ==
               ui::preview_canvas_size(app.preview->preview_image_label->size());
    };
    EXPECT_TRUE(QTest::qWaitFor(rendered_for_area, 5000))
        << app.preview->preview_image_label->width() << "x" << app.preview->preview_image_label->height();
    const QSize wide = app.preview->preview_photo.size();
    // If the large window gave only the 420 x 220 minimum, shrinking it could not change the
    // canvas and the wait below would have nothing to see.
    ASSERT_NE(wide, ui::preview_canvas_size(QSize(1, 1)));  // larger than the smallest canvas
    app.root->resize(1330, 640);
    // Both conditions are needed: the size must have left the old value, and it must fit the area
    // as it is now.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return app.preview->preview_photo.size() != wide && rendered_for_area(); }, 5000))
        << app.preview->preview_photo.width() << "x" << app.preview->preview_photo.height()
        << " for an area of " << app.preview->preview_image_label->width() << "x"
        << app.preview->preview_image_label->height();
}

TEST_F(PreviewTest, ALargePictureIsKeptAtTheLargestSizeThePanelShows)
{
    auto& app = make_app();
    // Inside this initializer the plain name already means the new variable, so the fixture's
    // method is reached through this.
    const QString url = this->url("/pic/large.png");
    app.preview->_request_preview(url);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.preview->preview_source_cache.contains(url); }, 10000));
    const std::optional<QImage> kept = app.preview->preview_source_cache.find(url);
    ASSERT_TRUE(kept);
    // The panel is never wider than 420 pixels: a 3000 x 2000 picture is kept at 420 x 280.
    EXPECT_EQ(kept->size(), QSize(420, 280));
    // At most 470,400 bytes, where the full picture would take 3000 x 2000 x 4 = 24,000,000.
    EXPECT_LE(app.preview->preview_source_cache.bytes(), 420 * 280 * 4);
}

}  // namespace
}  // namespace bkf::test
