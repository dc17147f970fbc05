// A main window on a sandbox, against the Steam simulator on loopback with the fake SteamCMD as its
// SteamCMD: real downloads, recorded folder and page openings.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMessageBox>
#include <QTest>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/native_downloader_app.h"
#include "engine/download_manager.h"
#include "panels/address_entry.h"
#include "panels/download_panel.h"
#include "panels/library_panel.h"
#include "panels/preview_panel.h"
#include "panels/session_follower.h"
#include "sim_process.h"
#include "test_fixtures.h"
#include "widgets/rounded_button.h"

namespace bkf::test {

inline constexpr const char* DEMO_ITEM = "3300000001";     // a normal download
inline constexpr const char* LICENSE_ITEM = "3300000002";  // needs an account that owns the game
inline constexpr const char* SECOND_ITEM = "3300000007";   // another item of the demo catalog
inline constexpr const char* DEMO_ITEM_FOLDER = "Brackenwood Racing/3300000001 - Coastal Highway Circuit";

class FlowTest : public testing::Test {
protected:
    // `catalog`: the simulator's catalog, the demo's unless a test needs another.
    explicit FlowTest(const fs::path& catalog = BKF_SIM_DEMO_CATALOG) : sim_(catalog), catalog_(catalog)
    {
        for (const char* name : {"BKF_STEAM_API_URL", "BKF_STORE_API_URL", "BKF_COMMUNITY_URL"}) {
            env_.push_back(std::make_unique<ScopedEnv>(name, sim_.base_url()));
        }
        env_.push_back(std::make_unique<ScopedEnv>("LOCALAPPDATA", (sandbox_ / "local").string()));
        env_.push_back(std::make_unique<ScopedEnv>("LC_ALL", "en_US.UTF-8"));
        env_.push_back(std::make_unique<ScopedEnv>("BKF_STEAMCMD_DIR", BKF_FAKE_STEAMCMD_DIR));
        env_.push_back(std::make_unique<ScopedEnv>("BKF_SIM_CATALOG", catalog_.string()));
        env_.push_back(std::make_unique<ScopedEnv>("BKF_SIM_RECORD", record_.string()));
        for (const char* name : {"BKF_STEAM_USERNAME", "STEAM_USERNAME", "BKF_STEAM_PASSWORD",
                                 "STEAM_PASSWORD", "BKF_STEAM_GUARD_CODE", "STEAM_GUARD_CODE"}) {
            env_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
        }
        write_file(data_ / "config" / "output_path.json", nlohmann::json{{"path", output_.string()}}.dump());
    }

    // The window goes first, so its download workers end before the simulator and the
    // environment they use.
    void TearDown() override { app_.reset(); }

    ui::AppFolders folders() const
    {
        return {fs::path(BKF_TEST_SOURCE_DIR) / "resources", data_,
                sandbox_ / "local" / "Brackenfold" / "runtime"};
    }

    ui::AppSeams recording_seams()
    {
        ui::AppSeams seams;
        seams.engine = engine_hooks_;
        seams.open_folder = [this](const fs::path& path) {
            if (fail_openings_) {
                throw std::runtime_error("no file manager");
            }
            opened_folders_.push_back(path);
        };
        seams.open_url = [this](const std::string& url) {
            if (fail_openings_) {
                throw std::runtime_error("no browser");
            }
            opened_urls_.push_back(url);
        };
        return seams;
    }

    // A window at a medium size whose SteamCMD runtime is ready.
    ui::NativeDownloaderApp& make_ready_app()
    {
        app_ = std::make_unique<ui::NativeDownloaderApp>(folders(), recording_seams());
        app_->root->resize(1000, 600);
        EXPECT_TRUE(QTest::qWaitFor([this] { return app_->runtime_ready || app_->runtime_error; }, 20000));
        EXPECT_TRUE(app_->runtime_ready) << app_->runtime_error.value_or(QString()).toStdString();
        return *app_;
    }

    std::string item_url(const std::string& id) const
    {
        return sim_.base_url() + "/sharedfiles/filedetails/?id=" + id;
    }

    // Pastes the text into the address field as the user does: Ctrl+V, then the key release.
    void paste(const std::string& text)
    {
        QApplication::clipboard()->setText(QString::fromStdString(text));
        QTest::keyClick(app_->entry->url_entry, Qt::Key_V, Qt::ControlModifier);
    }

    // Empties the address field from the keyboard: select all, then Backspace.
    void erase_from_keyboard()
    {
        QTest::keyClick(app_->entry->url_entry, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(app_->entry->url_entry, Qt::Key_Backspace);
    }

    void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(10, 10)); }

    std::string shown_state() const
    {
        return app_->session->current_snapshot
                   ? app_->session->current_snapshot->value("state", std::string())
                   : std::string();
    }

    // Waits until the followed session has ended (and the engine has let it go).
    bool wait_until_ended(int limit_ms = 60000)
    {
        return QTest::qWaitFor(
            [this] {
                const std::string state = shown_state();
                return app_->session->active_job_id && (state == "completed" || state == "failed") &&
                       app_->manager->active_download_id() != app_->session->active_job_id;
            },
            limit_ms);
    }

    // Picks the language with this code in the language box, as a click on its entry does.
    static void choose_language(ui::NativeDownloaderApp& app, const std::string& code)
    {
        const int index = app.language_menu->findText(app.language_label_by_code.at(code));
        ASSERT_GE(index, 0) << code;
        app.language_menu->setCurrentIndex(index);
        emit app.language_menu->activated(index);
    }

    // The message box the window shows now (waiting up to `limit_ms` for one), or null.
    static QMessageBox* shown_message_box(ui::NativeDownloaderApp& app, int limit_ms = 5000)
    {
        QMessageBox* box = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (QMessageBox* candidate : app.root->findChildren<QMessageBox*>()) {
                    if (candidate->isVisible()) {
                        box = candidate;
                    }
                }
                return box != nullptr;
            },
            limit_ms);
        return box;
    }

    // One JSON line per SteamCMD run the simulator recorded.
    std::vector<nlohmann::json> steamcmd_runs() const
    {
        std::vector<nlohmann::json> runs;
        std::ifstream in(record_);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty()) {
                runs.push_back(nlohmann::json::parse(line));
            }
        }
        return runs;
    }

    TempDir sandbox_;
    sim::SimProcess sim_;
    fs::path catalog_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    fs::path data_ = sandbox_ / "data";
    fs::path output_ = sandbox_ / "out";
    fs::path record_ = sandbox_ / "steamcmd-runs.jsonl";
    std::vector<fs::path> opened_folders_;
    std::vector<std::string> opened_urls_;
    bool fail_openings_ = false;
    EngineHooks engine_hooks_;  // handed to the window's download manager
    std::unique_ptr<ui::NativeDownloaderApp> app_;
};

}  // namespace bkf::test
