// SteamCMD's console as it really behaves, played by a stand-in script: a pause in the middle of a
// line must not turn the line's first half into evidence of its own.
#include "pipeline_fixture.h"

namespace bkf::test {
namespace {

class SteamCmdConsole : public PipelineTest {};

// "Waiting for license info..." alone mentions a licence; with its "OK" it reports a step that went
// well. The run then fails for a reason that has nothing to do with a licence.
TEST_F(SteamCmdConsole, ALinePausedBeforeItsOkIsNotALicenceProblem)
{
    SKIP_WITHOUT_SH_STAND_IN();
    use_stand_in(
        "echo 'Connecting anonymously to Steam Public...OK'\n"
        "printf 'Waiting for license info...'\n"
        "sleep 0.6\n"
        "echo 'OK'\n"
        "echo \"ERROR! Download item $5 failed (No Connection).\"\n"
        "exit 0\n");
    const auto snapshot = download("5001");
    EXPECT_EQ(snapshot["state"], "failed");
    EXPECT_EQ(snapshot["access"]["status"], "unknown") << snapshot.dump(2);
    EXPECT_EQ(snapshot["access"]["message"], manager->t("unknownAccess"));
    EXPECT_NE(snapshot["phaseMessage"].get<std::string>().find("No Connection"), std::string::npos);
}

}  // namespace
}  // namespace bkf::test
