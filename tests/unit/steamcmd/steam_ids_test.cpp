// Only Steam ids reach SteamCMD's command line: what counts as one, Steam's numbers read however
// Steam writes them, and the launch refused for anything else.
#include <gtest/gtest.h>

#include "engine/runtime_folder.h"
#include "engine/steam_fields.h"
#include "engine/steamcmd.h"
#include "engine/steamcmd_batch.h"

namespace bkf {
namespace {

// Ids as they may come from the queue's file, Steam's answers or an address.
const struct IdCase {
    const char* text;
    // The tests below ask the same verdict of the checker itself, of a JSON member and of both
    // command line builders, so a row added to the table is tried in all of those places.
    bool is_id;
} ID_CASES[] = {
    {"1", true},
    {"2306920249", true},
    {"12345678901234567890", true},
    {"123456789012345678901", false},  // more digits than a 64-bit number has
    {"", false},
    {"1 +quit +login someone", false},
    {"+quit", false},
    {"-5", false},
    {" 42", false},
    {"42\n", false},
    {"4\xd9\xa3", false},  // an Arabic-Indic digit
};

TEST(SteamIds, AreOneToTwentyAsciiDigits)
{
    for (const IdCase& c : ID_CASES) {
        EXPECT_EQ(is_steam_id(c.text), c.is_id) << c.text;
        const nlohmann::json object{{"publishedfileid", c.text}};
        // A member that is no id reads as empty text and not as an error: `"-5"` gives `""`, while
        // `"1"` comes back unchanged.
        EXPECT_EQ(steam_id_member(object, "publishedfileid"), c.is_id ? c.text : "") << c.text;
    }
    // A JSON number is taken too and turned into its digits, but only if those digits form an id:
    // 42 gives `"42"`, while -42 fails on its sign.
    EXPECT_EQ(steam_id_member(nlohmann::json{{"id", 42U}}, "id"), "42");
    EXPECT_EQ(steam_id_member(nlohmann::json{{"id", -42}}, "id"), "");
    EXPECT_EQ(steam_id_member(nlohmann::json{{"id", nullptr}}, "id"), "");
    // An array has no named members, and looking one up by name in nlohmann::json throws, so the
    // reader has to notice the wrong kind of value first.
    EXPECT_EQ(steam_id_member(nlohmann::json::array(), "id"), "");
}

TEST(SteamIds, NumbersAreReadAsNumbersOrTextAndNeverThrow)
{
    const struct {
        nlohmann::json value;
        // Empty where the value is no whole number that fits into 64 signed bits;
        // 18446744073709551615 fits only without a sign, so it is refused even as a real JSON
        // number.
        std::optional<std::int64_t> number;
    } cases[] = {
        {1, 1},
        {"1", 1},
        {" 9 ", 9},
        {"+7", 7},
        {-3, -3},
        {"-3", -3},
        {"1.5", std::nullopt},
        {1.5, std::nullopt},
        {"one", std::nullopt},
        {"", std::nullopt},
        {nullptr, std::nullopt},
        {true, std::nullopt},
        {nlohmann::json::array({1}), std::nullopt},
        {"99999999999999999999", std::nullopt},  // past a 64-bit number
        {18446744073709551615ULL, std::nullopt},
    };
    for (const auto& c : cases) {
        const nlohmann::json object{{"result", c.value}};
        EXPECT_EQ(steam_number(object, "result"), c.number) << c.value.dump();
        // Written out and parsed again, a value may be stored differently: the 1 built from an
        // `int` is kept as signed, the parsed one as unsigned. Both have to read the same, in the
        // ordered JSON type as well.
        EXPECT_EQ(steam_number(nlohmann::ordered_json::parse(object.dump()), "result"), c.number)
            << c.value.dump();
    }
    EXPECT_EQ(steam_number(nlohmann::json::object(), "result"), std::nullopt);
    EXPECT_EQ(steam_number(nlohmann::json("text"), "result"), std::nullopt);
}

TEST(SteamIds, SteamCmdIsNeverStartedWithAnythingElse)
{
    const RuntimePaths paths = make_runtime_paths("/rt", "240", "Game", "42", "Map", "/out");
    for (const IdCase& c : ID_CASES) {
        if (c.is_id) {
            // The valid texts take the item's place here and the app's place in the batch call, so
            // a check that is too strict shows in either builder.
            EXPECT_NO_THROW(steamcmd_launch_spec(paths, {"+login", "anonymous"}, "240", c.text)) << c.text;
            EXPECT_NO_THROW(steamcmd_batch_launch_spec(paths.steamcmd, c.text, {"42"})) << c.text;
            continue;
        }
        EXPECT_THROW(steamcmd_launch_spec(paths, {"+login", "anonymous"}, "240", c.text),
                     std::invalid_argument)
            << c.text;
        // The item id is a good one here, so the exception can only come from the app id.
        EXPECT_THROW(steamcmd_launch_spec(paths, {"+login", "anonymous"}, c.text, "42"),
                     std::invalid_argument)
            << c.text;
        // The bad id stands second, after a good one: a single unfit item refuses the whole batch,
        // and checking just the first would not be enough.
        EXPECT_THROW(steamcmd_batch_launch_spec(paths.steamcmd, "240", {"42", c.text}), std::invalid_argument)
            << c.text;
        EXPECT_THROW(steamcmd_batch_launch_spec(paths.steamcmd, c.text, {"42"}), std::invalid_argument)
            << c.text;
    }
}

}  // namespace
}  // namespace bkf
