// A main window on a sandboxed data folder, built from the source tree's resources.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/native_downloader_app.h"
#include "test_fixtures.h"

namespace bkf::test {

class AppTest : public testing::Test {
protected:
    AppTest()
        : local_app_data_("LOCALAPPDATA", (sandbox_ / "local").string()),
          steamcmd_dir_("BKF_STEAMCMD_DIR", (sandbox_ / "no-steamcmd").string())
    {
    }

    ui::AppFolders folders() const
    {
        return {fs::path(BKF_TEST_SOURCE_DIR) / "resources", sandbox_ / "data", sandbox_ / "runtime"};
    }

    ui::NativeDownloaderApp& make_app()
    {
        app_ = std::make_unique<ui::NativeDownloaderApp>(folders());
        return *app_;
    }

    fs::path window_state_path() const { return sandbox_ / "data" / "config" / "window_state.json"; }

    TempDir sandbox_;
    ScopedEnv local_app_data_;
    ScopedEnv steamcmd_dir_;
    std::unique_ptr<ui::NativeDownloaderApp> app_;
};

}  // namespace bkf::test
