// A sandbox with the Steam simulator on loopback, the fake SteamCMD as the SteamCMD folder, a
// runtime folder, an output root and a data root of its own, and a manager over them.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/download_manager.h"
#include "engine/runtime_folder.h"
#include "i18n/language_store.h"
#include "sim_process.h"
#include "test_fixtures.h"

// The first line of a test that runs a stand-in SteamCMD (see PipelineTest::use_stand_in).
#ifdef _WIN32
#define SKIP_WITHOUT_SH_STAND_IN() GTEST_SKIP() << "needs a stand-in SteamCMD written as a /bin/sh script"
#else
#define SKIP_WITHOUT_SH_STAND_IN() static_cast<void>(0)
#endif

namespace bkf::test {

inline constexpr const char* SECRET_PASSWORD = "pw-Zq81-never-shown";

class PipelineTest : public SandboxTest {
protected:
    void SetUp() override
    {
        sim = std::make_unique<sim::SimProcess>(catalog);
        for (const char* name : {"BKF_STEAM_API_URL", "BKF_STORE_API_URL", "BKF_COMMUNITY_URL"}) {
            env.push_back(std::make_unique<ScopedEnv>(name, sim->base_url()));
        }
        env.push_back(std::make_unique<ScopedEnv>("BKF_STEAMCMD_DIR", BKF_FAKE_STEAMCMD_DIR));
        env.push_back(std::make_unique<ScopedEnv>("BKF_SIM_CATALOG", catalog.string()));
        env.push_back(std::make_unique<ScopedEnv>("BKF_SIM_RECORD", record.string()));
        for (const char* name : {"BKF_STEAM_USERNAME", "STEAM_USERNAME", "BKF_STEAM_PASSWORD",
                                 "STEAM_PASSWORD", "BKF_STEAM_GUARD_CODE", "STEAM_GUARD_CODE"}) {
            env.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
        }
        write_file(data / "config" / "server.json", R"({"default": "en", "languages": {"en": {}}})");
        prepare_runtime(runtime);
        manager = make_manager();
    }

    std::unique_ptr<DownloadManager> make_manager(EngineHooks hooks = {})
    {
        auto store = std::make_shared<LanguageStore>(data / "config" / "server.json");
        return std::make_unique<DownloadManager>(store, runtime, output, data, system_folder_opener(),
                                                 std::move(hooks));
    }

    std::string item_url(const std::string& id) const
    {
        return sim->base_url() + "/sharedfiles/filedetails/?id=" + id;
    }

    // Starts the item's download and waits until the session ends.
    nlohmann::ordered_json download(const std::string& id)
    {
        const nlohmann::ordered_json first = manager->start_download(item_url(id));
        return wait_until_ended(first.at("jobId").get<std::string>());
    }

    nlohmann::ordered_json wait_until_ended(const std::string& job_id,
                                            std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        nlohmann::ordered_json snapshot;
        const bool ended = wait_for(
            [&] {
                snapshot = *manager->get_session(job_id);
                const std::string state = snapshot["state"];
                // The worker lets the download go only when it has finished with its folders.
                return (state == "completed" || state == "failed") && manager->active_download_id() != job_id;
            },
            limit);
        EXPECT_TRUE(ended) << snapshot.dump(2);
        return snapshot;
    }

    // One JSON line per SteamCMD run the simulator recorded.
    std::vector<nlohmann::json> steamcmd_runs() const
    {
        std::vector<nlohmann::json> runs;
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty()) {
                runs.push_back(nlohmann::json::parse(line));
            }
        }
        return runs;
    }

    nlohmann::json config_file(const std::string& name) const
    {
        const std::string text = read_file(data / "config" / name);
        return text.empty() ? nlohmann::json() : nlohmann::json::parse(text);
    }

    std::filesystem::path game_folder() const { return output / "Integration Game"; }

    // The item folder of an item of the integration game.
    std::filesystem::path item_folder(const std::string& id, const std::string& title) const
    {
        return game_folder() / (id + " - " + title);
    }

    // Replaces the runtime's SteamCMD by a shell script with this body. It is called as SteamCMD
    // is: "+login anonymous +workshop_download_item APP ID +quit", so $4 is the app and $5 the item.
    // A stand-in SteamCMD: a /bin/sh script with this body in place of the fake SteamCMD. Windows
    // cannot run one, so a test that uses it starts with SKIP_WITHOUT_SH_STAND_IN().
    void use_stand_in(const std::string& body)
    {
#ifdef _WIN32
        ADD_FAILURE() << "a stand-in SteamCMD is a /bin/sh script, which Windows cannot run";
#endif
        const std::filesystem::path script = runtime / "steamcmd.sh";
        write_file(script, "#!/bin/sh\n" + body);
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }

    // The simulator's catalog (a test that changes it sets its own copy before SetUp).
    std::filesystem::path catalog = BKF_INTEGRATION_CATALOG;
    std::unique_ptr<sim::SimProcess> sim;
    std::vector<std::unique_ptr<ScopedEnv>> env;
    std::filesystem::path record = sandbox / "steamcmd-runs.jsonl";
    std::filesystem::path runtime = sandbox / "runtime";
    std::filesystem::path output = sandbox / "out";
    std::filesystem::path data = sandbox / "data";
    std::unique_ptr<DownloadManager> manager;
};

}  // namespace bkf::test
