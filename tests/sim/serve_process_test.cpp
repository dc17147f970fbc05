// `steam-sim serve` as a program: its base URL line, its ways to stop, its errors.
#include <httplib.h>
#include <signal.h>

#include "child_process.h"
#include "sim_process.h"
#include "sim_test_support.h"

namespace bkf::sim::test {
namespace {

using nlohmann::json;

// Runs the serve command as a separate process and checks what a caller sees of it: the printed
// base URL, the exit status and the error text. Tests that need only a running server use
// SimProcess, while those that choose the arguments, send a signal or close the input use
// ChildProcess directly. The servers that are meant to start share a catalog without items,
// written anew for each test.
class ServeProcessTest : public ::testing::Test {
protected:
    bkf::test::TempDir dir;
    // Default initializers run in declaration order, so dir has to stay declared above this
    // member.
    fs::path catalog = write_catalog(dir.path(), json{{"items", json::object()}});
};

TEST_F(ServeProcessTest, PrintsItsLoopbackBaseUrlAndAnswersThere)
{
    SimProcess sim(catalog);
    // rfind with position 0 can match only at the very start, so this is a "starts with" test; the
    // port after the colon is left open.
    EXPECT_EQ(sim.base_url().rfind("http://127.0.0.1:", 0), 0u);
    httplib::Client client(sim.base_url());
    const auto res = client.Get("/_stats");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(sim.stop(), 0);
}

TEST_F(ServeProcessTest, StopsCleanlyOnSigtermAndWhenItsInputCloses)
{
    for (const bool by_signal : {true, false}) {
        SCOPED_TRACE(by_signal ? "SIGTERM" : "input closed");
        ChildProcess child(SimProcess::default_exe(), {"serve", "--catalog", catalog.string()});
        // The line end completes the base URL line, so the stop comes after the program has
        // reported its address. The next test covers a stop without this wait.
        ASSERT_TRUE(child.wait_for_output("\n"));
        if (by_signal) {
            child.send_signal(SIGTERM);
        } else {
            child.close_input();
        }
        const auto status = child.wait_exit();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, 0);
    }
}

TEST_F(ServeProcessTest, InputClosedRightAtTheStartStillStopsIt)
{
    // The stop can come before the server's listening loop runs; it must not be lost.
    for (int i = 0; i < 5; ++i) {
        // Several rounds, because where the stop falls in the start-up differs from run to run.
        // Nothing is waited for between the start and the closing of the input.
        ChildProcess child(SimProcess::default_exe(), {"serve", "--catalog", catalog.string()});
        child.close_input();
        const auto status = child.wait_exit();
        ASSERT_TRUE(status) << "still running after its input closed";
        EXPECT_EQ(status->code, 0);
    }
}

TEST_F(ServeProcessTest, ListensOnTheGivenPort)
{
    // Find a free port by letting the system choose one, then ask the simulator for it.
    int port = 0;
    {
        // The inner block ends the probe's life before the child starts, so that the port is free
        // again when the child asks for it.
        SimProcess probe(catalog);
        port = std::stoi(probe.base_url().substr(probe.base_url().rfind(':') + 1));
    }
    ChildProcess child(SimProcess::default_exe(),
                       {"serve", "--catalog", catalog.string(), "--port", std::to_string(port)});
    ASSERT_TRUE(child.wait_for_output("\n"));
    EXPECT_EQ(child.output(), "http://127.0.0.1:" + std::to_string(port) + "\n");
}

TEST_F(ServeProcessTest, BadCatalogAndBadUsageEndWithTheirStatus)
{
    // This file is valid JSON, so it is the unknown outcome that gets refused, not the syntax.
    bkf::test::write_file(dir / "broken.json",
                          "{\"items\": {\"1\": {\"steamcmd\": {\"outcome\": \"explode\"}}}}");
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    };
    // A catalog that cannot be used ends with status 1, a wrong command line with 2. missing.json
    // is never written.
    const Case cases[] = {
        {{"serve", "--catalog", (dir / "broken.json").string()}, 1, "unknown outcome \"explode\""},
        {{"serve", "--catalog", (dir / "missing.json").string()}, 1, "cannot read"},
        {{"serve"}, 2, "usage: steam-sim serve"},
        {{"serve", "--catalog", catalog.string(), "--port", "http"}, 2, "usage:"},
        {{"listen"}, 2, "usage:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ChildProcess child(SimProcess::default_exe(), c.args);
        const auto status = child.wait_exit();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, c.code);
        EXPECT_NE(child.output().find(c.message), std::string::npos) << child.output();
    }
}

}  // namespace
}  // namespace bkf::sim::test
