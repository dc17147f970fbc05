// A fake SteamCMD copied into a sandbox runtime folder, as the program copies it, with a catalog of
// every scenario and a run record.
#pragma once

#include <memory>

#include "child_process.h"
#include "sim_test_support.h"

namespace bkf::sim::test {

class FakeSteamCmdTest : public ::testing::Test {
protected:
    FakeSteamCmdTest();

    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& args) const;

    struct Run {
        std::string output;
        ExitStatus status;
    };
    // Runs to the end with `input` on standard input, which is then closed.
    Run run(const std::vector<std::string>& args, const std::string& input = "") const;
    static std::vector<std::string> anonymous_download(const std::string& item);

    std::vector<nlohmann::json> records() const;
    // The newest record line; null when there is none (a test then fails on its fields).
    nlohmann::json last_record() const;
    std::string log(const std::string& name) const { return bkf::test::read_file(runtime / "logs" / name); }
    fs::path content(const std::string& item) const { return workshop / "content" / "4000" / item; }
    fs::path downloads(const std::string& item) const { return workshop / "downloads" / "4000" / item; }

    bkf::test::TempDir dir;
    fs::path runtime = dir / "runtime";
    fs::path workshop = runtime / "steamapps" / "workshop";
    fs::path steamcmd = runtime / "steamcmd.sh";
    fs::path record_file = dir / "record.jsonl";
    bkf::test::ScopedEnv catalog_env{"BKF_SIM_CATALOG", (dir / "catalog.json").string()};
    bkf::test::ScopedEnv record_env{"BKF_SIM_RECORD", record_file.string()};
};

}  // namespace bkf::sim::test
