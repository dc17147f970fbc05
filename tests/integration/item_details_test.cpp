// What a download learns from the details call: the item's description in either shape of the
// answer, and one plain sentence when Steam cannot be reached at all.
#include <httplib.h>

#include <thread>

#include "i18n/builtin_texts.h"
#include "pipeline_fixture.h"

namespace bkf::test {
namespace {

// The address of a loopback port that nothing listens on any more.
std::string closed_loopback_url()
{
    httplib::Server server;
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    wait_for([&] { return server.is_running(); });
    server.stop();
    thread.join();
    return "http://127.0.0.1:" + std::to_string(port);
}

class ItemDetails : public PipelineTest {};

TEST_F(ItemDetails, DescriptionReachesTheSnapshotInEitherShapeOfTheAnswer)
{
    struct Case {
        const char* id;
        const char* member;
        const char* description;
    };
    const Case cases[] = {
        {"5101", "description", "Twin bridges & a ferry."},
        {"5102", "file_description", "Ferry only today."},
    };
    for (const Case& c : cases) {
        const auto snapshot = download(c.id);
        EXPECT_EQ(snapshot["state"], "completed") << c.member;
        EXPECT_EQ(snapshot["item"]["description"], c.description) << c.member;
    }
}

TEST_F(ItemDetails, AnUnreachableSteamEndsTheDownloadWithOneSentenceAndTheTransferText)
{
    const std::string closed = closed_loopback_url();
    ScopedEnv dead_api{"BKF_STEAM_API_URL", closed};
    const auto snapshot = download("5001");
    EXPECT_EQ(snapshot["state"], "failed");
    const std::string message = snapshot["phaseMessage"];
    const std::string sentence(builtin_text_or_key("steamUnreachable"));
    EXPECT_EQ(message.rfind(sentence + " (", 0), 0u) << message;
    EXPECT_NE(message.find(closed), std::string::npos) << message;
    EXPECT_TRUE(steamcmd_runs().empty());
}

}  // namespace
}  // namespace bkf::test
