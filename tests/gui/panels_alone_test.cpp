// Each of the window's panels built on its own, without the main window: what it shows for what it
// is given, and what it tells the window around it (signals and the library's host).
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <optional>
#include <vector>

#include "app/window_constants.h"
#include "engine/download_manager.h"
#include "i18n/language_store.h"
#include "panels/address_entry.h"
#include "panels/download_panel.h"
#include "panels/library_panel.h"
#include "panels/preview_panel.h"
#include "panels/session_follower.h"
#include "panels/window_texts.h"
#include "test_fixtures.h"
#include "widgets/progress_line.h"
#include "widgets/rounded_button.h"

namespace bkf::test {
namespace {

using nlohmann::ordered_json;

// WindowText is the palette role a QLabel draws its text with; the tests compare it with
// ui::FAILURE_TEXT and ui::STATUS_TEXT.
QColor text_colour(const QLabel& label)
{
    return label.palette().color(QPalette::WindowText);
}

// A download manager over a sandbox, for the panels that talk to one.
struct SandboxedManager {
    // Declared before the manager: members are destroyed in reverse order, so the manager ends
    // while dir still exists.
    TempDir dir;
    // The language store and the manager's runtime, downloads and data paths all lie below dir, so
    // two sandboxes share nothing through them.
    std::unique_ptr<DownloadManager> manager = std::make_unique<DownloadManager>(
        ensure_language_file(dir.path() / "data", fs::path(BKF_TEST_SOURCE_DIR) / "resources").store,
        dir.path() / "runtime", dir.path() / "downloads", dir.path() / "data");
};

TEST(DownloadPanelAlone, ShowsEachSnapshotsPhaseProgressAndTone)
{
    struct Case {
        const char* name;
        ordered_json snapshot;
        bool failure_tone;
        QString progress_text;  // empty: no progress shown
    };
    // The order matters, because one panel shows all four in turn. The failed snapshot carries no
    // progress fields and follows one that showed "Working...", so that text has to be cleared;
    // the completed one follows the failure and has to bring the normal tone back.
    const std::vector<Case> cases{
        {"running, determinate",
         {{"state", "running"},
          {"phaseMessage", "Downloading files..."},
          {"progressMode", "determinate"},
          {"progressPercent", 42.5}},
         false,
         QStringLiteral("42.5%")},
        {"running, no percentage yet",
         {{"state", "running"}, {"phaseMessage", "Starting SteamCMD..."}, {"progressMode", "indeterminate"}},
         false,
         QStringLiteral("Working...")},
        {"failed before any byte",
         {{"state", "failed"}, {"phaseMessage", "Steam refused the download."}},
         true,
         QString()},
        {"completed into a folder",
         {{"state", "completed"},
          {"phaseMessage", "Download completed."},
          {"progressMode", "determinate"},
          {"progressPercent", 100.0},
          {"downloadPath", "/tmp/somewhere"}},
         false,
         QStringLiteral("100.0%")},
    };
    ui::WindowTexts texts;  // built-in English
    QWidget window;
    ui::DownloadPanel panel(&window, texts);
    panel.status_label->resize(600, 30);
    for (const Case& c : cases) {
        panel.show_snapshot(c.snapshot);
        EXPECT_EQ(panel.status_label->text().toStdString(), c.snapshot["phaseMessage"].get<std::string>())
            << c.name;
        EXPECT_EQ(text_colour(*panel.status_label), c.failure_tone ? ui::FAILURE_TEXT : ui::STATUS_TEXT)
            << c.name;
        // A determinate percentage is written with one decimal, so 42.5 gives "42.5%" and 100.0
        // gives "100.0%". Without a percentage the text is "Working...", and without any progress
        // fields it is empty.
        EXPECT_EQ(panel.progress_text_label->text(), c.progress_text) << c.name;
    }
}

TEST(DownloadPanelAlone, SaysTheItemInOneLineAndTellsWhichButtonWasPressed)
{
    ui::WindowTexts texts;
    QWidget window;
    ui::DownloadPanel panel(&window, texts);
    // The status code "supported" has to come out as the word "Supported", and each part of the
    // line gets its own label in front, joined by a bar with three spaces on either side.
    const ordered_json snapshot{
        {"state", "completed"},
        {"item", {{"appName", "Demo Racer"}, {"title", "<b>Coastal</b>"}, {"fileSizeText", "0 KB"}}},
        {"access", {{"status", "supported"}}}};
    panel.show_snapshot(snapshot);
    // No size of "0 KB"; the title as it is, markup and all.
    EXPECT_EQ(panel.summary_text,
              QStringLiteral("Game: Demo Racer   |   Title: <b>Coastal</b>   |   Access: Supported"));

    // A spy records only what is sent after it was made, so all three exist before the first
    // press.
    QSignalSpy workshop(&panel, &ui::DownloadPanel::open_workshop_asked);
    QSignalSpy folder(&panel, &ui::DownloadPanel::open_folder_asked);
    QSignalSpy retry(&panel, &ui::DownloadPanel::retry_asked);
    // With these arguments the folder button is shown in its row and the retry button is not, as
    // the last two checks confirm.
    panel._update_action_buttons(true, false);
    for (ui::RoundedButton* button :
         {panel.open_workshop_button, panel.open_folder_button, panel.steam_retry_button}) {
        // The size is set by hand so that the point (60, 22) is the middle of a 120 x 44 button,
        // whatever size it had before.
        button->resize(120, 44);
        // A press without a release has to be enough to send the signal. The event goes to the
        // button object itself, so the retry button is counted too although its row hides it.
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(60, 22));
    }
    EXPECT_EQ(workshop.count(), 1);
    EXPECT_EQ(folder.count(), 1);
    EXPECT_EQ(retry.count(), 1);
    // isVisibleTo asks whether the button would show if its row did. The window is never shown
    // here, so isVisible would be false for both buttons and tell nothing.
    EXPECT_FALSE(panel.steam_retry_button->isVisibleTo(panel.action_row));
    EXPECT_TRUE(panel.open_folder_button->isVisibleTo(panel.action_row));
}

TEST(AddressEntryAlone, TheUsersEditsAndEscapeReachTheWindowButItsOwnTextDoesNot)
{
    ui::WindowTexts texts;
    QWidget window;
    ui::AddressEntry entry(&window, texts);
    QSignalSpy edited(&entry, &ui::AddressEntry::edited);
    QSignalSpy clear(&entry, &ui::AddressEntry::clear_asked);

    // keyClicks sends one key per character, so three letters make three edits.
    QTest::keyClicks(entry.url_entry, QStringLiteral("abc"));
    EXPECT_EQ(edited.count(), 3);
    // Text the program sets must not count as an edit: the window would otherwise take its own
    // text for new input. The count therefore stays at 3.
    entry.set_text(QStringLiteral("https://steamcommunity.com/sharedfiles/filedetails/?id=1"));
    entry._paste_from_clipboard();  // an empty clipboard changes nothing
    EXPECT_EQ(edited.count(), 3);

    // Escape and the clear button share one signal, so one use of each makes a count of 2. The
    // point (26, 22) is the middle of the 52 x 44 button.
    QTest::keyClick(entry.url_entry, Qt::Key_Escape);
    entry.clear_button->resize(52, 44);
    QTest::mousePress(entry.clear_button, Qt::LeftButton, {}, QPoint(26, 22));
    EXPECT_EQ(clear.count(), 2);

    // The hint is the field's placeholder, never its text, and follows the language.
    entry.clear();
    EXPECT_TRUE(entry.text().isEmpty());
    EXPECT_EQ(entry.url_entry->placeholderText(), texts.t("placeholder"));
}

TEST(PreviewPanelAlone, OnlyTheLatestRequestIsShownAndCached)
{
    ui::WindowTexts texts;
    QWidget window;
    ui::PreviewPanel panel(&window, texts);
    QImage placeholder(8, 8, QImage::Format_RGB32);
    // A new QImage has undefined pixels, and the comparisons below go by content, so every picture
    // is filled first.
    placeholder.fill(Qt::black);
    panel.set_placeholder(placeholder);
    panel.resize(420, 400);

    // Port 9 on loopback answers nothing: the fetches fail on their own, and the answers below
    // stand for theirs.
    const QString first = QStringLiteral("http://127.0.0.1:9/first.png");
    const QString second = QStringLiteral("http://127.0.0.1:9/second.png");
    panel._request_preview(first);
    // Read before the second request, which moves the token on. An answer carries the token of its
    // request, and the panel takes it only while that token is still the current one.
    const std::uint64_t first_token = panel.preview_request_token;
    panel._request_preview(second);
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QImage blue(8, 8, QImage::Format_RGB32);
    blue.fill(Qt::blue);

    panel._accept_preview(first, red, first_token);  // overtaken
    EXPECT_EQ(panel.preview_source_image, placeholder);
    EXPECT_FALSE(panel.preview_source_cache.find(first).has_value());
    // The same call with the current token is taken: the picture is shown and also enters the
    // cache.
    panel._accept_preview(second, blue, panel.preview_request_token);
    EXPECT_EQ(panel.preview_source_image, blue);
    EXPECT_TRUE(panel.preview_source_cache.find(second).has_value());

    // New input: the placeholder and the idle texts, and a late answer for the old address stays out.
    const std::uint64_t before_reset = panel.preview_request_token;
    // The reset makes the second request's token stale as well, although no newer request was
    // made. The late answer is red where the shown one was blue, so it could not pass unnoticed.
    panel._reset_preview_panel();
    panel._accept_preview(second, red, before_reset);
    EXPECT_EQ(panel.preview_source_image, placeholder);
    EXPECT_EQ(panel.preview_title_label->text(), texts.t("previewTitle"));
}

TEST(PreviewPanelAlone, ShowsOutsideTextAsTheCharactersItIs)
{
    ui::WindowTexts texts;
    QWidget window;
    ui::PreviewPanel panel(&window, texts);
    const QString hostile = QStringLiteral("<img src=\"file:///etc/passwd\">");
    // Markup is put into three different fields, since each ends up in a label of its own.
    panel.show_snapshot({{"state", "running"},
                         {"phase", "downloading"},
                         {"item", {{"title", hostile.toStdString()}, {"appName", "<i>Game</i>"}}},
                         {"access", {{"status", "supported"}, {"message", "<a href=x>go</a>"}}}});
    // A QLabel starts with Qt::AutoText, which guesses from the content whether to render it as
    // rich text. Each label that takes outside text therefore needs PlainText set on it.
    for (QLabel* label : {panel.preview_title_label, panel.preview_meta_label, panel.preview_access_label}) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(panel.preview_title_label->text(), hostile);
    EXPECT_EQ(panel.preview_meta_label->text(), QStringLiteral("<i>Game</i>"));
    // Only the end is compared, which leaves room for the panel's own words in front of the
    // message.
    EXPECT_TRUE(panel.preview_access_label->text().endsWith(QStringLiteral("<a href=x>go</a>")));
}

TEST(SessionFollowerAlone, TellsEachShownSnapshotWithTheStateBeforeIt)
{
    // The follower is built on a reference to the manager, so the sandbox is declared first and
    // outlives it.
    SandboxedManager sandbox;
    ui::SessionFollower follower(*sandbox.manager);
    std::vector<std::pair<std::string, QString>> told;
    QObject::connect(&follower, &ui::SessionFollower::changed,
                     [&told](const ordered_json& snapshot, const QString& previous) {
                         // Copies are kept, because the snapshot is handed over by reference and
                         // is only sure to be there during the call.
                         told.emplace_back(snapshot.value("state", ""), previous);
                     });
    follower.show({{"state", "queued"}});
    follower.show({{"state", "running"}});
    ASSERT_EQ(told.size(), 2U);
    // The second entry pairs the new state with the one it replaced: "running" arrives together
    // with "queued".
    EXPECT_EQ(told[1], std::make_pair(std::string("running"), QStringLiteral("queued")));

    // A job the manager does not know: the polls go on, nothing is told, nothing waits.
    follower.follow({{"jobId", "no-such-job"}});
    follower.start();
    // Two finished polls show that the unknown job did not stop the polling after the first one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return follower.polls_done >= 2; }, 5000));
    EXPECT_EQ(told.size(), 2U);
    // After forget() there is neither a snapshot nor a state left over from the two shown above.
    follower.forget();
    EXPECT_FALSE(follower.shown());
    EXPECT_TRUE(follower.state().isEmpty());
}

TEST(LibraryPanelAlone, ListsThroughItsWorkerAndSpeaksThroughItsHost)
{
    SandboxedManager sandbox;
    ui::WindowTexts texts;
    // Both say() and opening_failed() write into this one list, the latter with "failed" as its
    // first part, so the size checked below covers both ways of speaking.
    std::vector<std::pair<QString, std::optional<QString>>> said;
    int card_rebuilds = 0;
    // The callbacks hold references to the locals above, which are declared before the panel and
    // so outlive it.
    ui::LibraryPanel::Host host;
    host.say = [&said](const QString& status, const std::optional<QString>& summary) {
        said.emplace_back(status, summary);
    };
    host.status = [] { return QStringLiteral("status before"); };
    host.session_shown = [] { return false; };
    host.opening_failed = [&said](const QString& path) { said.emplace_back(QStringLiteral("failed"), path); };
    host.cards_changed = [&card_rebuilds] { ++card_rebuilds; };
    QWidget window;
    ui::LibraryPanel panel(&window, *sandbox.manager, texts, host);
    panel.retranslate();

    panel._refresh_game_library();
    // The listing comes from a worker, and its result needs the event loop that qWaitFor runs. The
    // counter tells when the cards have been rebuilt; before that the checks below would look at
    // an unfilled panel.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.library_rebuilds == 1; }, 5000));
    EXPECT_TRUE(panel.library_cards.empty());
    ASSERT_NE(panel.library_empty_label, nullptr);
    EXPECT_EQ(panel.library_empty_label->text(), texts.t("noGamesYet"));
    EXPECT_EQ(panel.output_root_path, sandbox.manager->get_public_output_root());

    // A card whose folder and root are gone: the panel says so and lists again.
    GameEntry gone;
    gone.game_key = "1|Gone Game";
    gone.app_name = "Gone Game";
    // The folder "nowhere" is never created, so the game's folder and the root above it are both
    // missing.
    gone.root_path = (sandbox.dir.path() / "nowhere").string();
    gone.game_folder_path = (sandbox.dir.path() / "nowhere" / "Gone Game").string();
    panel._open_game_folder_entry(gone);
    // Exactly one message, and it came through say(): a missing folder is not reported as a failed
    // opening.
    ASSERT_EQ(said.size(), 1U);
    EXPECT_EQ(said[0].first, texts.t("gameFolderMissing"));
    // The second rebuild was not asked for here; opening the missing folder started it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.library_rebuilds == 2; }, 5000));
}

}  // namespace
}  // namespace bkf::test
