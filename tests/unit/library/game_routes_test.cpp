/*
 * Tests the table that remembers which root each game's folder goes to: forming keys, storing,
 * finding, loading and resolving. A game with a known app id is keyed `app:` plus the id, any
 * other `name:` plus its normalised name, and a route passes from the name key to the app key once
 * the id is known. Many cases compare the routes in memory with those read back from the settings
 * file, since the two must not drift apart.
 */
#include "library/game_routes.h"

#include <gtest/gtest.h>

#include "test_fixtures.h"
#include "text/os_error.h"
#include "text/path_text.h"

namespace bkf {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

TEST(GameRouteKeys, NameAndAppKeysFollowTheDocumentedExamples)
{
    struct Case {
        const char* input;
        const char* normalised;
    };
    // Characters such as `:` and `/` count as spaces and runs of spaces become one, so "2: D"
    // turns into "2 d". Case is folded, which makes "ß" into "ss", while apostrophes and hyphens
    // stay. A name with nothing left after trimming spaces and dots becomes "game".
    const Case cases[] = {
        {"Half-Life 2: Deathmatch", "half-life 2 deathmatch"},
        {"Straße", "strasse"},
        {"Garry's Mod", "garry's mod"},
        {"GARRY'S MOD", "garry's mod"},
        {" Garry's Mod ", "garry's mod"},
        {"", "game"},
        {"  ...  ", "game"},
        {"a/b\\c", "a b c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(normalise_game_name(c.input), c.normalised);
        EXPECT_EQ(game_name_route_key(c.input), std::string("name:") + c.normalised);
    }
    EXPECT_EQ(game_app_route_key("4000"), "app:4000");
    EXPECT_EQ(game_app_route_key(" 4000\t"), "app:4000");
    // A blank id gives an empty key, meaning there is no app key; unlike names, ids have no
    // fallback word.
    EXPECT_EQ(game_app_route_key(""), "");
    EXPECT_EQ(game_app_route_key("   "), "");
}

class GameRoutesTest : public ::testing::Test {
protected:
    TempDir temp;
    fs::path writable = temp / "data";
    fs::path root_a = temp / "root-a";
    fs::path root_b = temp / "root-b";

    std::string routes_file() const { return read_file(game_routes_settings_path(writable)); }
    // The form in which a route keeps its root, for comparing with `root_path`.
    std::string text(const fs::path& p) const { return path_to_utf8(fs::weakly_canonical(p)); }
};

TEST_F(GameRoutesTest, StoringWritesTheFileInTheSettingsForm)
{
    GameRoutes routes;
    // The blanks around id and name are trimmed for the key as well as for the stored fields.
    const GameRoute route = _store_game_route_locked(routes, writable, " 4000 ", " Garry's Mod ", root_a);
    EXPECT_EQ(route, (GameRoute{"4000", "Garry's Mod", text(root_a)}));
    EXPECT_TRUE(fs::is_directory(root_a));
    // Compared byte for byte, so the order of the members and the spaces after `:` and `,` are
    // part of the expected form.
    EXPECT_EQ(routes_file(),
              "{\"routes\": {\"app:4000\": {\"appId\": \"4000\", \"appName\": \"Garry's Mod\", "
              "\"rootPath\": " +
                  nlohmann::json(text(root_a)).dump() + "}}}");
    EXPECT_EQ(load_game_routes(writable), routes);
}

// Every download of a game's items remembers its route: one that already says so is not written again.
TEST_F(GameRoutesTest, RememberingTheSameRouteAgainWritesNothing)
{
    GameRoutes routes;
    remember_game_output_root(routes, writable, "4000", "Garry's Mod", root_a);
    // With the file deleted, any write would show by bringing it back.
    fs::remove(game_routes_settings_path(writable));
    remember_game_output_root(routes, writable, " 4000 ", "Garry's Mod", root_a);
    EXPECT_FALSE(fs::exists(game_routes_settings_path(writable)));
    // Another root, another name, or a name key to drop: written.
    remember_game_output_root(routes, writable, "4000", "Garry's Mod", root_b);
    EXPECT_EQ(load_game_routes(writable), routes);
    fs::remove(game_routes_settings_path(writable));
    remember_game_output_root(routes, writable, "4000", "Garrys Mod", root_b);
    EXPECT_EQ(load_game_routes(writable), routes);
    _store_game_route_locked(routes, writable, "", "Other", root_a);
    // The first call stores `app:5` and drops `name:other`; the repeat must then find nothing left
    // to change.
    remember_game_output_root(routes, writable, "5", "Other", root_a);
    remember_game_output_root(routes, writable, "5", "Other", root_a);
    EXPECT_EQ(routes.find(game_name_route_key("Other")), nullptr);
    EXPECT_EQ(load_game_routes(writable), routes);
}

TEST_F(GameRoutesTest, NameKeyRouteMovesToTheAppKeyWhenTheAppIdBecomesKnown)
{
    GameRoutes routes;
    _store_game_route_locked(routes, writable, "", "Other Game", root_b);
    _store_game_route_locked(routes, writable, "", "Garry's Mod", root_a);
    ASSERT_NE(routes.find("name:garry's mod"), nullptr);

    // This lookup can write. No `app:4000` exists, so it falls back to the name key, where both
    // spellings normalise to `garry's mod`, moves the route to the app key and saves. The caller's
    // spelling replaces the stored one.
    const auto found = _find_game_route_locked(routes, writable, "4000", "GARRY'S MOD");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, (GameRoute{"4000", "GARRY'S MOD", text(root_a)}));
    EXPECT_EQ(routes.find("name:garry's mod"), nullptr);
    ASSERT_NE(routes.find("app:4000"), nullptr);
    // The file was rewritten with the moved route, after the routes stored before it.
    const GameRoutes reloaded = load_game_routes(writable);
    EXPECT_EQ(reloaded, routes);
    ASSERT_EQ(reloaded.entries().size(), 2u);
    EXPECT_EQ(reloaded.entries()[0].first, "name:other game");
    EXPECT_EQ(reloaded.entries()[1].first, "app:4000");
}

TEST_F(GameRoutesTest, MovedRouteKeepsItsNameWhenTheCallerHasNone)
{
    GameRoutes routes;
    _store_game_route_locked(routes, writable, "", "", root_a);
    // The blank name was stored under `name:game`, and the blank name here leads to the same key.
    // The word "game" serves the key only: `app_name` stays empty.
    const auto found = _find_game_route_locked(routes, writable, "7", "");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->app_name, "");
    EXPECT_NE(routes.find("app:7"), nullptr);
    EXPECT_EQ(routes.find("name:game"), nullptr);
}

TEST_F(GameRoutesTest, FindReturnsNothingAndWritesNothingForAnUnknownGame)
{
    GameRoutes routes;
    EXPECT_FALSE(_find_game_route_locked(routes, writable, "1", "Nope").has_value());
    EXPECT_FALSE(fs::exists(game_routes_settings_path(writable)));
}

TEST_F(GameRoutesTest, StoringUnderTheAppKeyRemovesTheNameKeyAndKeepsPlaces)
{
    GameRoutes routes;
    _store_game_route_locked(routes, writable, "10", "First", root_a);
    _store_game_route_locked(routes, writable, "", "Second", root_a);
    _store_game_route_locked(routes, writable, "30", "Third", root_a);
    _store_game_route_locked(routes, writable, "10", "First", root_b);  // keeps its place
    // Removes `name:second` from the middle and adds `app:20` at the end, which gives 10, 30, 20.
    // Storing under an existing key, as just above, changes the route in place.
    _store_game_route_locked(routes, writable, "20", "Second", root_b);
    std::vector<std::string> keys;
    for (const auto& [key, route] : routes.entries()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"app:10", "app:30", "app:20"}));
    EXPECT_EQ(routes.find("app:10")->root_path, text(root_b));
}

TEST_F(GameRoutesTest, StoringAnUnwritableRootFailsWithTheRootAndStoresNothing)
{
    GameRoutes routes;
    write_file(temp / "a-file", "x");
    const fs::path impossible = temp / "a-file" / "root";
    try {
        _store_game_route_locked(routes, writable, "1", "Game", impossible);
        FAIL() << "expected OsError";
    } catch (const OsError& error) {
        EXPECT_EQ(std::string(error.what()), path_to_utf8(impossible));
    }
    EXPECT_TRUE(routes.empty());
    EXPECT_FALSE(fs::exists(game_routes_settings_path(writable)));
}

TEST_F(GameRoutesTest, LoadingAcceptsABareMapDropsBlankRootsAndSavesWithTheRoutesMember)
{
    // In `app:1` the numeric id becomes the text "1" and the blanks around name and root go.
    // `app:2` is dropped for its blank root and `name:x` because it is no object. In `name:y` the
    // null name and the absent id both load as empty text.
    write_file(game_routes_settings_path(writable),
               R"({"app:1": {"appId": 1, "appName": " One ", "rootPath": " /r1 "},)"
               R"( "app:2": {"appId": "2", "rootPath": "   "},)"
               R"( "name:x": "not a record",)"
               R"( "name:y": {"appName": null, "rootPath": "/r3"}})");
    GameRoutes routes = load_game_routes(writable);
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(*routes.find("app:1"), (GameRoute{"1", "One", "/r1"}));
    EXPECT_EQ(*routes.find("name:y"), (GameRoute{"", "", "/r3"}));
    save_game_routes(writable, routes);
    // Saving puts the bare map under `routes` and writes all three fields of each route; the
    // dropped records are gone from the file.
    EXPECT_EQ(routes_file(), R"({"routes": {"app:1": {"appId": "1", "appName": "One", "rootPath": "/r1"}, )"
                             R"("name:y": {"appId": "", "appName": "", "rootPath": "/r3"}}})");
}

TEST_F(GameRoutesTest, BrokenOrNonObjectFilesGiveNoRoutes)
{
    // Unusable content must load as an empty table without throwing. The text with a byte order
    // mark holds an empty object, so it has no routes either way.
    for (const char* content :
         {"", "not json", "[1, 2]", "{\"routes\": [1]}", "\xEF\xBB\xBF{}", "\"text\""}) {
        SCOPED_TRACE(content);
        write_file(game_routes_settings_path(writable), content);
        EXPECT_TRUE(load_game_routes(writable).empty());
    }
}

TEST_F(GameRoutesTest, ResolveUsesTheRouteOrTheCurrentDefaultRoot)
{
    GameRoutes routes;
    _store_game_route_locked(routes, writable, "5", "Routed", root_a);
    EXPECT_EQ(resolve_game_output_root(routes, writable, root_b, "5", "Routed"),
              fs::weakly_canonical(root_a));
    EXPECT_EQ(resolve_game_output_root(routes, writable, root_b, "6", "Unrouted"), root_b);
    const fs::path other_default = temp / "changed-default";
    // The same game follows the new default, so the earlier call did not store the default as its
    // route.
    EXPECT_EQ(resolve_game_output_root(routes, writable, other_default, "6", "Unrouted"), other_default);
}

}  // namespace
}  // namespace bkf
