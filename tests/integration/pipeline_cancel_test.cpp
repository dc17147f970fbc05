// Cancelling a download while its metadata is read, while SteamCMD runs and while the direct file
// arrives: the session ends cancelled and nothing of the attempt stays behind.
#include <httplib.h>

#include <condition_variable>
#include <mutex>

#include "engine/download_session.h"
#include "i18n/text_placeholders.h"
#include "pipeline_fixture.h"
#include "text/text_helpers.h"

namespace bkf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PipelineCancel : public PipelineTest {
protected:
    // `kept`: the bytes of the partial download the cancel kept for the next try (of `total`).
    void expect_cancelled(const nlohmann::ordered_json& snapshot, std::uint64_t kept = 0,
                          std::uint64_t total = 0)
    {
        EXPECT_EQ(snapshot["state"], "failed");
        EXPECT_EQ(snapshot["phase"], "failed");
        if (kept == 0) {
            EXPECT_EQ(snapshot["phaseMessage"], manager->t("cancelledStatus"));
        } else {
            const std::string text = fill_placeholder(manager->t("cancelledPartialKept"), "kept",
                                                      format_bytes(static_cast<double>(kept)));
            EXPECT_EQ(snapshot["phaseMessage"],
                      fill_placeholder(text, "total", format_bytes(static_cast<double>(total))));
        }
        EXPECT_EQ(snapshot["access"]["status"], "unknown");
        EXPECT_EQ(snapshot["access"]["message"], manager->t("cancelledAccess"));
        EXPECT_TRUE(snapshot["downloadPath"].is_null());
    }
};

// A details service that holds its answer until the test lets it go.
class HeldDetailsService {
public:
    explicit HeldDetailsService(std::string answer) : answer_(std::move(answer))
    {
        server_.Post("/ISteamRemoteStorage/GetPublishedFileDetails/v1/",
                     [this](const httplib::Request&, httplib::Response& res) {
                         std::unique_lock guard(mutex_);
                         asked_ = true;
                         changed_.notify_all();
                         changed_.wait_for(guard, 20s, [this] { return released_; });
                         res.set_content(answer_, "application/json");
                     });
        server_.set_keep_alive_max_count(1);  // no idle connection keeps the server's stop waiting
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~HeldDetailsService()
    {
        release();
        server_.stop();
        thread_.join();
    }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    bool asked()
    {
        std::lock_guard guard(mutex_);
        return asked_;
    }
    void release()
    {
        std::lock_guard guard(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::string answer_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool asked_ = false;
    bool released_ = false;
};

TEST_F(PipelineCancel, WhileTheMetadataIsReadNoSteamCmdStarts)
{
    HeldDetailsService details(
        R"({"response": {"publishedfiledetails": [{"result": 1, "consumer_app_id": 4000,
        "title": "Green Hills", "file_size": "6000", "visibility": 0, "banned": 0}]}})");
    ScopedEnv api("BKF_STEAM_API_URL", details.base_url());
    manager = make_manager();

    const std::string job = manager->start_download(item_url("5001"))["jobId"];
    ASSERT_TRUE(wait_for([&] { return details.asked(); }));
    EXPECT_TRUE(manager->cancel_download(job));
    // The session keeps its state until the worker ends it, but the cancelled texts show at once.
    const auto during = *manager->get_session(job);
    EXPECT_EQ(during["state"], "queued");
    EXPECT_EQ(during["phaseMessage"], manager->t("cancelledStatus"));
    details.release();

    expect_cancelled(wait_until_ended(job));
    EXPECT_TRUE(steamcmd_runs().empty());
    EXPECT_FALSE(manager->cancel_download(job));
}

TEST_F(PipelineCancel, WhileSteamCmdRunsOnlyThatProcessIsStopped)
{
    const std::string job = manager->start_download(item_url("5013"))["jobId"];
    // The fake SteamCMD records a hanging run once it has started writing (on Windows the line it
    // leaves should it be terminated stands in the record before that).
    ASSERT_TRUE(wait_for(
        [&] {
            const auto runs = steamcmd_runs();
            return runs.size() == 1 && runs[0].value("hang", false);
        },
        20s));
    EXPECT_TRUE(manager->cancel_download(job));

    expect_cancelled(wait_until_ended(job), 50000 / 3, 50000);
    EXPECT_TRUE(steamcmd_runs()[0]["hang"].get<bool>());
    EXPECT_FALSE(fs::exists(game_folder()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(runtime / "steamapps/workshop/content/4000/5013")));
    // What arrived stays in SteamCMD's downloads folder for the item's next try.
    EXPECT_TRUE(fs::exists(runtime / "steamapps/workshop/downloads/4000/5013"));
    // A new download may start at once.
    EXPECT_NO_THROW(manager->start_download(item_url("5001")));
}

TEST_F(PipelineCancel, DuringTheDirectDownloadNoPartialFileStays)
{
    const std::string job = manager->start_download(item_url("5014"))["jobId"];
    ASSERT_TRUE(wait_for(
        [&] {
            const auto snapshot = *manager->get_session(job);
            return snapshot["phase"] == "downloading" && snapshot["progressPercent"].get<double>() > 0.0;
        },
        30s));
    EXPECT_TRUE(manager->cancel_download(job));

    expect_cancelled(wait_until_ended(job, 10s));
    EXPECT_EQ(steamcmd_runs().size(), 2u);
    EXPECT_FALSE(fs::exists(game_folder()));
}

TEST_F(PipelineCancel, AStartWhileBusyIsRefusedAndTheSameItemIsJoined)
{
    const auto first = manager->start_download(item_url("5013"));
    const auto again = manager->start_download(item_url("5013") + "&searchtext=x");
    EXPECT_EQ(again["jobId"], first["jobId"]);
    try {
        manager->start_download(item_url("5001"));
        ADD_FAILURE() << "a second item started while one was active";
    } catch (const BusyError& error) {
        EXPECT_EQ(error.what(), manager->t("busyDownload"));
    }
    EXPECT_THROW(manager->start_download("https://example.invalid/no-id"), InvalidUrlError);
    EXPECT_TRUE(manager->cancel_download(first["jobId"]));
    wait_until_ended(first["jobId"]);
}

}  // namespace
}  // namespace bkf::test
