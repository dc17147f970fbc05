// What the self-test prints: the snapshot as JSON and the one-line status.
#include "engine/self_test.h"
#include "test_fixtures.h"

namespace bkf {
namespace {

TEST(SelfTestFormat, PercentagesKeepOneDigitAfterThePoint)
{
    // Whole numbers are the cases to watch: 5.0 must print as "5.0" and not as "5".
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.0"}, {42.7, "42.7"}, {100.0, "100.0"}, {99.4, "99.4"}, {5.0, "5.0"}};
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(format_percent(value), text);
    }
}

TEST(SelfTestFormat, StatusLineNamesStatePhaseProgressAndAccess)
{
    // The job id is in the snapshot but not in the line, and access is reduced to its status, so
    // the empty message leaves no trace.
    const auto snapshot = nlohmann::ordered_json::parse(
        R"({"jobId": "x", "state": "running", "phase": "downloading", "progressPercent": 42.7,
            "access": {"status": "checking", "message": ""}})");
    EXPECT_EQ(format_status_line(snapshot), "state=running phase=downloading progress=42.7 access=checking");
}

TEST(SelfTestFormat, JsonKeepsKeyOrderIndentsByTwoAndWritesNonAsciiAsIs)
{
    // ordered_json keeps the order of insertion, where plain nlohmann::json would sort the keys
    // and put downloadPath first. The percentage is a double, so it prints as 100.0.
    nlohmann::ordered_json snapshot = nlohmann::ordered_json::object();
    snapshot["jobId"] = "j";
    snapshot["state"] = "completed";
    snapshot["item"] = {{"title", "Straße – Карта"}};
    snapshot["progressPercent"] = 100.0;
    snapshot["downloadPath"] = nullptr;
    EXPECT_EQ(format_snapshot_json(snapshot),
              "{\n  \"jobId\": \"j\",\n  \"state\": \"completed\",\n  \"item\": {\n    \"title\": \"Straße – "
              "Карта\"\n"
              "  },\n  \"progressPercent\": 100.0,\n  \"downloadPath\": null\n}");
}

}  // namespace
}  // namespace bkf
