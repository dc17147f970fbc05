/*
 * Drives the downloader's main window through real downloads against the simulator and checks what
 * the user sees. Input enters through the address field, a debounce timer turns it into a job in
 * the manager, and the session's snapshot feeds the labels, progress line and buttons. Each test
 * builds its own window first. Tests that need exact texts skip the engine and hand snapshots
 * straight to the window. Because the engine works asynchronously, changes it causes are awaited
 * with the event loop running, while immediate reactions are checked right after the input.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <algorithm>

#include "flow_fixture.h"
#include "widgets/progress_line.h"

namespace bkf::test {
namespace {

using Json = nlohmann::ordered_json;

// The phase messages in the order a download goes through them.
const std::vector<QString> PHASE_ORDER = {
    QStringLiteral("Reading Steam Workshop item details..."),
    QStringLiteral("Checking whether anonymous download is allowed for this game..."),
    QStringLiteral("Starting SteamCMD..."),
    QStringLiteral("Preparing the download..."),
    QStringLiteral("Validating existing Steam Workshop files..."),
    QStringLiteral("Reserving disk space..."),
    QStringLiteral("Downloading files..."),
    QStringLiteral("Preparing downloaded files..."),
    QStringLiteral("Moving the final files to the output folder..."),
    QStringLiteral("Download completed."),
};

// Asks whether the button would be visible if its parent were. Most tests here never show the main
// window, so a plain isVisible() would report false even for a button the row does display.
bool shown_to_row(const QWidget* button)
{
    return button->isVisibleTo(button->parentWidget());
}

// Adds nothing to the fixture; it gives these tests a suite name of their own and keeps the
// default demo catalog.
class DownloadFlowTest : public FlowTest {};

// Follows one download from the paste to the finished folder, then uses the buttons that a
// completed download offers. The later steps depend on the completed snapshot left by the first
// wait.
TEST_F(DownloadFlowTest, APastedAddressStartsAfterThePauseFollowsThePhasesAndOpensTheItemFolder)
{
    ui::NativeDownloaderApp& app = make_ready_app();
    QElapsedTimer since_paste;
    paste(item_url(DEMO_ITEM));
    // Started once paste() has returned, so the measured time can only be shorter than the real
    // one and the lower bound below stays strict.
    since_paste.start();
    EXPECT_EQ(app.download->status_label->text(), app.t("downloadWait"));
    EXPECT_TRUE(app.debounce_after.isActive());
    // The job id is an optional that stays empty while the debounce timer is still running: no job
    // exists yet.
    EXPECT_FALSE(app.session->active_job_id);

    // Statuses and progress texts as the window shows them, each change once.
    std::vector<QString> statuses;
    std::vector<QString> progress_texts;
    // The predicate doubles as a sampler: it runs before the first wait and again between rounds
    // of event processing. The first sample is therefore the text left by the paste, and a phase
    // that passes between two samples can be missed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The empty check has to come first, since back() on an empty vector is undefined.
            if (statuses.empty() || statuses.back() != app.download->status_label->text()) {
                statuses.push_back(app.download->status_label->text());
            }
            if (progress_texts.empty() ||
                progress_texts.back() != app.download->progress_text_label->text()) {
                progress_texts.push_back(app.download->progress_text_label->text());
            }
            return shown_state() == "completed";
        },
        60000));
    // The start waited for the pause after the key release (timers may fire a little early).
    EXPECT_GE(since_paste.elapsed(), 1100);
    EXPECT_EQ(statuses.front(), app.t("downloadWait"));
    EXPECT_EQ(statuses.back(), QStringLiteral("Download completed."));
    // This phase is required by name because the order check below accepts skipped phases and
    // would pass even if no download phase had been seen.
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), QStringLiteral("Downloading files...")),
              statuses.end());
    // The phases seen come in their order.
    std::size_t last = 0;
    // Texts outside PHASE_ORDER, such as the waiting text, are passed over. Gaps and repeats are
    // allowed, steps back are not: indexes 0, 2, 6, 9 pass, while 6 followed by 5 fails because 5
    // is less than the remembered 6.
    for (const QString& status : statuses) {
        const auto at = std::find(PHASE_ORDER.begin(), PHASE_ORDER.end(), status);
        if (at != PHASE_ORDER.end()) {
            const auto index = static_cast<std::size_t>(at - PHASE_ORDER.begin());
            EXPECT_GE(index, last) << status.toStdString();
            last = index;
        }
    }
    EXPECT_EQ(app.download->progress_text_label->text(), QStringLiteral("100.0%"));
    // Looks for a percentage strictly between the two ends, such as 37.5%. Without it, a display
    // that jumped from 0.0% to 100.0% would pass. Texts without a percent sign do not count.
    EXPECT_TRUE(std::any_of(progress_texts.begin(), progress_texts.end(), [](const QString& text) {
        return text.endsWith(QLatin1Char('%')) && text != QStringLiteral("100.0%") &&
               text != QStringLiteral("0.0%");
    })) << "no percentage on the way";
    EXPECT_EQ(app.download->progress->mode(), ui::ProgressLine::Mode::determinate);
    EXPECT_EQ(app.download->summary_label->text(),
              QStringLiteral("Game: Brackenwood Racing   |   Title: Coastal Highway Circuit   |   File Size: "
                             "4.00 MB   |   Access: Supported"));

    // Completed: the folder button beside the Workshop button, no retry.
    EXPECT_TRUE(shown_to_row(app.download->open_workshop_button));
    EXPECT_TRUE(shown_to_row(app.download->open_folder_button));
    EXPECT_FALSE(shown_to_row(app.download->steam_retry_button));

    // The click ends in the fixture's recording seam, so no real file manager opens and the
    // requested path can be compared.
    click(app.download->open_folder_button);
    // ASSERT rather than EXPECT, because the next line indexes the vector and must not run when it
    // is empty.
    ASSERT_EQ(opened_folders_.size(), 1U);
    // Both paths are normalised first, so a symbolic link in the temporary folder or a different
    // spelling of the same path does not fail the comparison.
    EXPECT_EQ(fs::weakly_canonical(opened_folders_[0]), fs::weakly_canonical(output_ / DEMO_ITEM_FOLDER));
    EXPECT_EQ(app.download->status_label->text(), QStringLiteral("Opening downloaded folder..."));

    // With a snapshot present the button leads to the item's own page; the case without one is
    // tested separately further down.
    click(app.download->open_workshop_button);
    ASSERT_EQ(opened_urls_.size(), 1U);
    EXPECT_EQ(opened_urls_[0], sim_.base_url() + "/sharedfiles/filedetails/?id=" + DEMO_ITEM);

    // A file manager that cannot be started: an error box titled with the program's name.
    fail_openings_ = true;
    // The seam now throws, and the window has to turn that exception into a message box instead of
    // letting it escape.
    click(app.download->open_folder_button);
    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Looked up again on each round, since the box may be created or shown only after the
        // click has returned.
        box = app.root->findChild<QMessageBox*>();
        return box != nullptr && box->isVisible();
    }));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Brackenfold"));
    // The expected path comes from the snapshot itself, so the text must match the engine's
    // spelling of it, not a normalised one.
    EXPECT_EQ(box->text().toStdString(),
              "Could not open: " + app.session->current_snapshot->value("downloadPath", std::string()));
    box->close();
}

// Shows that a key press restarts the whole pause instead of letting the earlier one run out.
TEST_F(DownloadFlowTest, TypingWithinThePauseStartsItAgain)
{
    ui::NativeDownloaderApp& app = make_ready_app();
    const std::string address = item_url(DEMO_ITEM);
    // Leaves off the final 1 of 3300000001. The remaining 330000000 is still a numeric id, so the
    // paste is accepted and starts the pause by itself.
    paste(address.substr(0, address.size() - 1));
    // The last digit, typed when the pause after the paste is more than half over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.debounce_after.remainingTime() < 500; }, 2000));
    // Completes the id. Under 500 ms of the first pause are left, so if this key did not restart
    // it, the job would start well before the 1100 ms demanded below.
    QTest::keyClick(app.entry->url_entry, Qt::Key_1);
    QElapsedTimer since_key;
    since_key.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.session->active_job_id.has_value(); }, 5000));
    EXPECT_GE(since_key.elapsed(), 1100);
    // The job must carry the completed address; a start from the earlier paste would show the one
    // that lacks its last digit.
    EXPECT_EQ(app.manager->_find_session(*app.session->active_job_id)->source_url, address);
    EXPECT_TRUE(wait_until_ended());
}

// The clear button cancels the running download, and the window then says so with the download's
// own sentence (what is kept for the next try), as the queue's Cancel does.
TEST_F(DownloadFlowTest, TheClearButtonCancelsTheRunningDownloadAndSaysWhatIsKept)
{
    // Waits for the file phase before cancelling, so the cancellation meets a SteamCMD run in
    // progress and not a job that has barely begun.
    ui::NativeDownloaderApp& app = make_ready_app();
    paste(item_url(DEMO_ITEM));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app.download->status_label->text() == QStringLiteral("Downloading files..."); }, 30000));
    // Copied now because the clear button empties active_job_id, and the session must still be
    // looked up in the manager afterwards.
    const std::string job = *app.session->active_job_id;

    click(app.entry->clear_button);
    // The window drops the job at once, before the engine has finished cancelling: id, snapshot,
    // address and progress line are gone while the status still says that it is cancelling.
    EXPECT_FALSE(app.session->active_job_id);
    EXPECT_FALSE(app.session->current_snapshot);
    EXPECT_TRUE(app.entry->url_entry->text().isEmpty());
    EXPECT_EQ(app.download->status_label->text(), QStringLiteral("Cancelling..."));
    EXPECT_FALSE(app.placement_of(app.download->progress));
    // The engine has no separate state for a cancelled job; it ends as "failed" and only its phase
    // message tells the two apart.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app.manager->get_session(job)->value("state", std::string()) == "failed"; }, 20000));
    // The sentence says so (and what had arrived, when SteamCMD had written any of it yet), and
    // the window shows it.
    const std::string sentence = app.manager->get_session(job)->value("phaseMessage", std::string());
    EXPECT_TRUE(sentence.starts_with("Download cancelled")) << sentence;
    // A second wait is needed because the engine's session changes first and the label follows
    // later through the event loop.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app.download->status_label->text().toStdString() == sentence; }, 20000))
        << app.download->status_label->text().toStdString();
    EXPECT_FALSE(fs::exists(output_ / DEMO_ITEM_FOLDER));
}

// A refused address must not even start the pause, so the refusal is checked straight after the
// paste with no waiting.
TEST_F(DownloadFlowTest, AnAddressWithoutAFileIdIsRefusedAtOnceAndNeverReachesTheManager)
{
    ui::NativeDownloaderApp& app = make_ready_app();
    // Three ways to lack a file id: an id that is not a number, a valid number under the wrong
    // parameter name (xid merely ends in "id"), and text that is no address at all.
    for (const std::string& address :
         {sim_.base_url() + "/sharedfiles/filedetails/?id=abc",
          sim_.base_url() + "/sharedfiles/filedetails/?xid=3300000001", std::string("not an address")}) {
        paste(address);
        EXPECT_EQ(app.download->status_label->text(),
                  QStringLiteral("The URL must be a valid public Steam Workshop item."))
            << address;
        EXPECT_FALSE(app.debounce_after.isActive()) << address;
        // Empties the field for the next round; otherwise the next paste would be added to the old
        // text and test a different address.
        erase_from_keyboard();
        EXPECT_TRUE(app.entry->url_entry->text().isEmpty());
    }
    EXPECT_FALSE(app.manager->active_download_id());
    // The run record is written by the simulator side, so an empty list shows that SteamCMD was
    // not started, independently of what the manager reports.
    EXPECT_TRUE(steamcmd_runs().empty());
}

// Covers the one-download-at-a-time rule: the second job is refused and the first goes on
// untouched.
TEST_F(DownloadFlowTest, AnotherAddressWhileADownloadRunsShowsTheBusyRefusal)
{
    ui::NativeDownloaderApp& app = make_ready_app();
    paste(item_url(DEMO_ITEM));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.session->active_job_id.has_value(); }, 5000));
    const std::string first = *app.session->active_job_id;

    // Emptied from the keyboard: the window lets the download go on without following it.
    erase_from_keyboard();
    // Unlike the clear button, erasing by keyboard only stops following the job. The session's id
    // is empty while the manager still reports the same download as active.
    EXPECT_FALSE(app.session->active_job_id);
    EXPECT_TRUE(app.entry->url_entry->text().isEmpty());
    EXPECT_EQ(app.manager->active_download_id(), first);

    paste(item_url(SECOND_ITEM));
    const QString busy = QStringLiteral(
        "Another download is already running. Wait until it finishes before "
        "starting a new one.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.download->status_label->text() == busy; }, 5000));
    // The refusal creates no session to follow, so neither a snapshot nor a progress text may
    // appear beside the message.
    EXPECT_FALSE(app.session->current_snapshot);
    EXPECT_EQ(app.download->progress_text_label->text(), QString());
    EXPECT_EQ(app.manager->active_download_id(), first);
    // Asks the manager directly, because wait_until_ended() needs an active job id in the session
    // and would time out here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.manager->active_download_id(); }, 60000));
}

// The rules that turn a snapshot into texts, progress and buttons, on hand-made snapshots.
TEST_F(DownloadFlowTest, ASnapshotDrivesTheStatusSummaryProgressPreviewTextsAndButtons)
{
    ui::NativeDownloaderApp& app = make_ready_app();
    const Json item{
        {"appName", "Some Game"},    {"title", "Blue Skin"},
        {"fileSizeText", "12.4 MB"}, {"description", "A blue skin."},
        {"previewUrl", ""},          {"workshopUrl", "http://127.0.0.1:1/sharedfiles/filedetails/?id=5"}};
    const std::string license_message =
        "This Workshop item is public, but Steam only serves its files to an account that owns the base "
        "game. "
        "Configure a Steam account and try again.";
    // One row of the table: a snapshot and what the window must show for it. The name labels
    // failed checks.
    struct Case {
        const char* name;
        Json snapshot;
        QString progress_text;
        ui::ProgressLine::Mode mode;
        QString summary;
        QString meta;
        QString access;
        bool folder_button;
        bool retry_button;
    };
    // Common start of the summary for cases with the complete item; each adds its own access
    // label.
    const QString full_summary =
        QStringLiteral("Game: Some Game   |   Title: Blue Skin   |   File Size: 12.4 MB   |   Access: ");
    // The rows cover these rules: 42.5 becomes "42.5%" and the integer 100 becomes "100.0%"; a
    // failed job shows an idle line without text; a size of "0 KB" is left out. An access message
    // equal to its label is not repeated, whereas "ok" gives "Supported | ok". An unknown status
    // shows "-", missing access data shows "Checking". Retry appears for the license failure, not
    // for the failure without access data.
    const std::vector<Case> cases = {
        {"running at 42.5",
         {{"jobId", "a"},
          {"state", "running"},
          {"phaseMessage", "Downloading files..."},
          {"progressMode", "determinate"},
          {"progressPercent", 42.5},
          {"downloadPath", ""},
          {"item", item},
          {"access", {{"status", "supported"}, {"message", "Supported"}}}},
         QStringLiteral("42.5%"),
         ui::ProgressLine::Mode::determinate,
         full_summary + QStringLiteral("Supported"),
         QStringLiteral("Some Game | 12.4 MB"),
         QStringLiteral("Access: Supported"),
         false,
         false},
        {"completed at 100",
         {{"jobId", "a"},
          {"state", "completed"},
          {"phaseMessage", "Download completed."},
          {"progressMode", "determinate"},
          {"progressPercent", 100},
          {"downloadPath", "/tmp/x"},
          {"item", item},
          {"access", {{"status", "supported"}, {"message", "ok"}}}},
         QStringLiteral("100.0%"),
         ui::ProgressLine::Mode::determinate,
         full_summary + QStringLiteral("Supported"),
         QStringLiteral("Some Game | 12.4 MB"),
         QStringLiteral("Access: Supported | ok"),
         true,
         false},
        {"needs a license, early failure",
         {{"jobId", "a"},
          {"state", "failed"},
          {"phaseMessage", "Download failed."},
          {"progressMode", "indeterminate"},
          {"progressPercent", 0},
          {"downloadPath", ""},
          {"item", item},
          {"access", {{"status", "license_required"}, {"message", license_message}}}},
         QString(),
         ui::ProgressLine::Mode::idle,
         full_summary + QStringLiteral("Needs License"),
         QStringLiteral("Some Game | 12.4 MB"),
         QStringLiteral("Access: Needs License | ") + QString::fromStdString(license_message),
         false,
         true},
        {"moving mode, a 0 KB item, an unknown status",
         {{"jobId", "a"},
          {"state", "queued"},
          {"phaseMessage", ""},
          {"progressMode", "indeterminate"},
          {"item", {{"appName", "Some Game"}, {"title", ""}, {"fileSizeText", "0 KB"}}},
          {"access", {{"status", "odd"}}}},
         QStringLiteral("Working..."),
         ui::ProgressLine::Mode::indeterminate,
         QStringLiteral("Game: Some Game   |   Access: -"),
         QStringLiteral("Some Game"),
         QStringLiteral("Access: -"),
         false,
         false},
        {"no item, no access",
         {{"jobId", "a"}, {"state", "failed"}, {"phaseMessage", "Download failed."}},
         QString(),
         ui::ProgressLine::Mode::idle,
         QStringLiteral("Access: Checking"),
         QString(),
         QStringLiteral("Access: Checking"),
         false,
         false},
    };
    // The same window takes the snapshots one after another, so each row also checks that the
    // previous one leaves nothing behind: the folder button of the completed case must be gone in
    // the failed case after it.
    for (const Case& c : cases) {
        app._apply_snapshot(c.snapshot);
        const QString phase = QString::fromStdString(c.snapshot.value("phaseMessage", std::string()));
        // A snapshot without a phase text falls back to the translated waiting text instead of
        // blanking the status line.
        EXPECT_EQ(app.download->status_label->text(), phase.isEmpty() ? app.t("waitingStatus") : phase)
            << c.name;
        EXPECT_EQ(app.download->progress_text_label->text(), c.progress_text) << c.name;
        EXPECT_EQ(app.download->progress->mode(), c.mode) << c.name;
        EXPECT_EQ(app.download->summary_label->text(), c.summary) << c.name;
        EXPECT_EQ(app.preview->preview_meta_label->text(), c.meta) << c.name;
        EXPECT_EQ(app.preview->preview_access_label->text(), c.access) << c.name;
        EXPECT_EQ(shown_to_row(app.download->open_folder_button), c.folder_button) << c.name;
        EXPECT_EQ(shown_to_row(app.download->steam_retry_button), c.retry_button) << c.name;
        EXPECT_TRUE(shown_to_row(app.download->open_workshop_button)) << c.name;
    }
    EXPECT_EQ(app.preview->preview_title_label->text(), app.t("previewTitle"));  // the last one has no title

    // Two buttons share the row 10 pixels apart.
    app._apply_snapshot(cases[1].snapshot);
    // The window has to be on screen before the geometry is read, so that the layout has given the
    // buttons their final places.
    app.root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.root.get()));
    const QRect workshop = app.download->open_workshop_button->geometry();
    const QRect folder = app.download->open_folder_button->geometry();
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1. A button covering
    // pixels 0 to 99 with its neighbour starting at 110 gives 110 - 99 - 1 = 10.
    EXPECT_EQ(folder.left() - workshop.right() - 1, 10);
    EXPECT_EQ(workshop.left(), 0);
    // By the same rule, a button flush with the row's right edge ends at width - 1.
    EXPECT_EQ(folder.right(), app.download->action_row->width() - 1);
}

TEST_F(DownloadFlowTest, WithoutASnapshotTheWorkshopButtonOpensTheWorkshopHomePage)
{
    ui::NativeDownloaderApp& app = make_ready_app();
    click(app.download->open_workshop_button);
    // Calls directly what the end of the pause would trigger, so the check needs no waiting.
    app._trigger_download();  // nothing typed: nothing starts
    ASSERT_EQ(opened_urls_.size(), 1U);
    EXPECT_EQ(opened_urls_[0], sim_.base_url() + "/workshop");
    EXPECT_FALSE(app.session->active_job_id);
}

TEST_F(DownloadFlowTest, AnAddressGivenBeforeTheRuntimeIsReadyWaitsAndStartsOnceItIs)
{
    // Built by hand because make_ready_app() waits for the runtime, and this test needs the time
    // before that.
    app_ = std::make_unique<ui::NativeDownloaderApp>(folders(), recording_seams());
    ui::NativeDownloaderApp& app = *app_;
    ASSERT_FALSE(app.runtime_ready);  // its worker reports through the event loop, not run yet
    EXPECT_EQ(app.download->status_label->text(), app.t("initializingRuntime"));
    paste(item_url(DEMO_ITEM));
    EXPECT_EQ(app.download->status_label->text(), app.t("initializingRuntime"));
    ASSERT_TRUE(app.pending_download_url);
    // Called directly since waiting for the real pause would run the event loop, which could also
    // deliver the runtime's readiness and spoil the situation under test.
    app._trigger_download();  // the pause ends before the runtime is ready
    // The window shows a queued state of its own although no job exists: the snapshot is set while
    // active_job_id stays empty.
    EXPECT_EQ(shown_state(), "queued");
    EXPECT_EQ(app.download->progress->mode(), ui::ProgressLine::Mode::indeterminate);
    EXPECT_EQ(app.download->progress_text_label->text(), QString());
    EXPECT_TRUE(app.placement_of(app.download->progress));
    EXPECT_FALSE(app.session->active_job_id);

    ASSERT_TRUE(QTest::qWaitFor([&] { return app.runtime_ready; }, 20000));
    // Readiness does not start the job in the same step. The start follows after a short delay, so
    // the id is still empty here and is awaited next.
    EXPECT_FALSE(app.session->active_job_id);  // 120 ms later
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.session->active_job_id.has_value(); }, 2000));
    // Once the job has started, the remembered address must be gone, having served its purpose.
    EXPECT_FALSE(app.pending_download_url);
    EXPECT_TRUE(wait_until_ended());
    EXPECT_EQ(shown_state(), "completed");
}

TEST_F(DownloadFlowTest, AStatusOrSummaryTooLongForOneLineStillFitsItsLine)
{
    ui::NativeDownloaderApp& app = make_ready_app();
    const std::string message =
        "This Workshop item is public, but Steam only serves its files to an account that owns the base "
        "game. "
        "Configure a Steam account and try again.";
    const nlohmann::ordered_json long_item{{"appName", "Brackenwood Racing"},
                                           {"title", "Stormcoast Weather Overhaul"},
                                           {"fileSizeText", "3.00 MB"}};
    // Measures the text as the label would wrap it: same font and width, with a height of 10000 so
    // nothing limits the result. The text fits when the height needed is no more than the label's
    // own. Using the label's current font means a reduced size is taken into account.
    const auto fits = [](const QLabel& label) {
        const QRect needed = QFontMetrics(label.font())
                                 .boundingRect(QRect(0, 0, label.width(), 10000),
                                               Qt::TextWordWrap | Qt::AlignCenter, label.text());
        return needed.height() <= label.height();
    };
    for (const QSize size : {QSize(1000, 600), QSize(700, 470)}) {
        app.root->resize(size);
        // Called explicitly because a hidden window may not get its resize event until it is
        // shown, and the labels would keep their old sizes.
        app._layout_widgets();
        // The long text comes first on purpose: the short one then has to bring the font back to
        // its normal size, which is checked after the loop.
        for (const std::string& status : {message, std::string("Download failed.")}) {
            app._apply_snapshot({{"jobId", "a"},
                                 {"state", "failed"},
                                 {"phaseMessage", status},
                                 {"item", long_item},
                                 {"access", {{"status", "supported"}}}});
            EXPECT_TRUE(fits(*app.download->status_label)) << size.width() << ": " << status;
            EXPECT_TRUE(fits(*app.download->summary_label))
                << size.width() << ": " << app.download->summary_label->text().toStdString();
            // Fitting must not be achieved by cutting the text; the label keeps the full sentence.
            EXPECT_EQ(app.download->status_label->text().toStdString(), status);
        }
        // A short status keeps the line's own size.
        EXPECT_EQ(app.download->status_label->font().pointSize(), 11);
    }
    // The same check for the summary: after the long item, a short one must return to 10 points.
    app._apply_snapshot({{"jobId", "a"}, {"state", "failed"}, {"item", {{"title", "Short"}}}});
    EXPECT_EQ(app.download->summary_label->font().pointSize(), 10);
}

TEST_F(DownloadFlowTest, EverySizeShowsThePhaseAndTheAccessLineFollowsTheDownload)
{
    ui::NativeDownloaderApp& app = make_ready_app();
    app.root->resize(1400, 800);
    paste(item_url(DEMO_ITEM));
    // Waits for a percentage above zero as well as the phase text, so the sizes are tried while
    // files are really arriving.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return app.download->status_label->text() == QStringLiteral("Downloading files...") &&
                   app.download->progress_text_label->text().endsWith(QLatin1Char('%')) &&
                   app.download->progress_text_label->text() != QStringLiteral("0.0%");
        },
        30000));
    // Goes from a medium window to a large one and then to a small one. The status line must keep
    // a place in the layout each time, including after shrinking from the largest size.
    for (const QSize size : {QSize(1400, 800), QSize(1920, 1080), QSize(700, 470)}) {
        app.root->resize(size);
        app._layout_widgets();
        EXPECT_TRUE(app.placement_of(app.download->status_label)) << size.width();
        EXPECT_EQ(app.download->status_label->text(), QStringLiteral("Downloading files...")) << size.width();
    }
    // Past the access check, the access line no longer says the check is going on.
    EXPECT_FALSE(app.preview->preview_access_label->text().contains(QStringLiteral("Checking whether")))
        << app.preview->preview_access_label->text().toStdString();
    EXPECT_TRUE(wait_until_ended());
}

}  // namespace
}  // namespace bkf::test
