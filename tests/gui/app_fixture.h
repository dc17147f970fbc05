// A main window on a sandboxed data folder, built from the source tree's resources.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "app/native_downloader_app.h"
#include "panels/address_entry.h"
#include "panels/download_panel.h"
#include "panels/library_panel.h"
#include "panels/preview_panel.h"
#include "panels/session_follower.h"
#include "test_fixtures.h"

namespace bkf::test {

class AppTest : public testing::Test {
protected:
    AppTest()
        : local_app_data_("LOCALAPPDATA", (sandbox_ / "local").string()),
          steamcmd_dir_("BKF_STEAMCMD_DIR", (sandbox_ / "no-steamcmd").string())
    {
    }

    // The window's runtime worker reads the environment and writes into the sandbox: let it
    // report before either is put back.
    ~AppTest() override
    {
        if (app_) {
            EXPECT_TRUE(QTest::qWaitFor(
                [this] { return app_->runtime_ready || app_->runtime_error.has_value(); }, 10000));
        }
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
