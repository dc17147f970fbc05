// Replacing a settings file on Windows while someone reads it: a reader through the C runtime opens
// the file without sharing its deletion, so the replace must wait for the reader, not fail.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>

#include "platform/file_replace.h"
#include "test_fixtures.h"

namespace bkf {
namespace {

using namespace std::chrono_literals;

class FileReplace : public test::SandboxTest {};

TEST_F(FileReplace, WaitsForAReaderOfTheOldFileInsteadOfFailing)
{
    const std::filesystem::path target = sandbox.path() / "server.json";
    const std::filesystem::path fresh = sandbox.path() / "server.json.new";
    test::write_file(target, "old");
    test::write_file(fresh, "new");
    auto reader = std::make_unique<std::ifstream>(target, std::ios::binary);
    ASSERT_TRUE(reader->is_open());
    auto replaced = std::async(std::launch::async, [&] { platform::replace_file(fresh, target); });
    // While the reader holds the old file, the replace neither succeeds nor gives up.
    EXPECT_EQ(replaced.wait_for(200ms), std::future_status::timeout);
    reader.reset();
    EXPECT_NO_THROW(replaced.get());
    EXPECT_EQ(test::read_file(target), "new");
    EXPECT_FALSE(std::filesystem::exists(fresh));
}

}  // namespace
}  // namespace bkf
