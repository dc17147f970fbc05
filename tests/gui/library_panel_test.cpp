// The game library panel: cards from the manager's listing, opening a game's folder, sending a
// game to another folder, and the window staying responsive while the disk is walked or copied.
#include <sys/stat.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "app/library_worker.h"
#include "app_fixture.h"
#include "library/folder_markers.h"
#include "library/output_root.h"
#include "tick_gaps.h"
#include "widgets/game_card.h"
#include "widgets/rounded_button.h"

namespace bkf::test {
namespace {

using namespace std::chrono_literals;

// Each test fills output_root with make_game(), starts the app with make_library_app() and waits
// with listed() before it looks at cards. The dialogs and the opening of folders are replaced by
// functions that record their calls in the vectors below, so no test waits for a person.
class LibraryPanelTest : public AppTest {
protected:
    // The members are initialised before this body runs, so output_root already has its value, and
    // the choice is saved before any test creates the app.
    LibraryPanelTest() { save_output_root(sandbox_ / "data", output_root); }

    ui::NativeDownloaderApp& make_library_app()
    {
        ui::AppSeams seams;
        seams.open_folder = [this](const fs::path& path) { opened.push_back(path); };
        seams.open_url = [](const std::string&) {};
        app_ = std::make_unique<ui::NativeDownloaderApp>(folders(), seams);
        // The chooser reads `chosen` when it is called, not when it is installed, so a test can
        // change the answer between two clicks.
        app_->library->library_folder_chooser = [this](const QString& title, const QString& start) {
            chooser_titles.push_back(title);
            chooser_starts.push_back(start);
            return chosen;
        };
        app_->library->library_error_box = [this](const QString& text) { error_boxes.push_back(text); };
        app_->root->resize(1100, 700);
        app_->root->show();
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // function has to return the app.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(app_->root.get()));
        // The runtime's report writes the status line: let it come first.
        EXPECT_TRUE(QTest::qWaitFor([this] { return app_->runtime_ready || app_->runtime_error.has_value(); },
                                    10000));
        return *app_;
    }

    // A game folder in `root` with a marker and `items` item folders of one file each.
    fs::path make_game(const fs::path& root, const std::string& name, const std::string& app_id, int items)
    {
        const fs::path folder = root / name;
        _write_game_metadata(folder, app_id, name, root);
        for (int i = 0; i < items; ++i) {
            // The item folders are called 1000, 1001 and so on: with 2 items the last file is
            // 1001/content.bin, which the move test looks for. With 0 items only the marker is
            // written.
            write_file(folder / std::to_string(1000 + i) / "content.bin", "data");
        }
        return folder;
    }

    // Refreshes and waits until the cards are rebuilt and the worker has nothing left to do.
    bool listed(int limit_ms = 20000)
    {
        // Read before the refresh, so that only a rebuild coming after it ends the wait.
        const int before = app_->library->library_rebuilds;
        app_->library->_refresh_game_library();
        return settled(before, limit_ms);
    }
    // Waits for all three: a rebuild later than the given count, an idle worker and no move in
    // progress. The caller has to read the count before the action that leads to the rebuild.
    // Where no rebuild follows, as after a failed move, this runs into its limit and returns
    // false.
    bool settled(int rebuilds_before, int limit_ms = 20000)
    {
        return QTest::qWaitFor(
            [&] {
                return app_->library->library_rebuilds > rebuilds_before &&
                       !app_->library->library_worker->busy() && !app_->library->library_moving_key;
            },
            limit_ms);
    }

    // Titles in the order in which the cards are kept, so that a comparison checks the sorting
    // too.
    std::vector<QString> card_titles() const
    {
        std::vector<QString> titles;
        for (const ui::GameCard* card : app_->library->library_cards) {
            titles.push_back(card->title());
        }
        return titles;
    }

    // Without a point, QTest would click the centre of the widget.
    static void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(5, 5)); }

    ScopedEnv english_{"LC_ALL", "en_US.UTF-8"};  // the texts below are the English ones
    fs::path output_root = sandbox_ / "out";
    std::vector<fs::path> opened;
    std::vector<QString> chooser_titles;
    std::vector<QString> chooser_starts;
    std::vector<QString> error_boxes;
    // The chooser's next answer. An empty string stands for a cancelled dialog.
    QString chosen;
};

TEST_F(LibraryPanelTest, WithoutGamesTheHintAndTheEmptyListSaySo)
{
    auto& app = make_library_app();
    ASSERT_TRUE(listed());
    EXPECT_EQ(app.library->library_hint_label->text(),
              QStringLiteral("Each game can keep its own download folder."));
    // The label exists only while the list is empty; with games the pointer is null, as the next
    // test checks. Hence the ASSERT before it is used.
    ASSERT_NE(app.library->library_empty_label, nullptr);
    EXPECT_EQ(app.library->library_empty_label->text(), QStringLiteral("No downloaded games yet."));
    EXPECT_TRUE(app.library->library_cards.empty());
}

TEST_F(LibraryPanelTest, EachGameGetsACardWithItsNameAndItemCount)
{
    // Made in another order than the cards are expected in, so that the order of creation cannot
    // pass for sorting. After sorting, card 0 has 3 items and card 2 has 1.
    make_game(output_root, "gamma", "30", 1);
    make_game(output_root, "Alpha Racing", "10", 3);
    make_game(output_root, "Beta", "20", 2);
    auto& app = make_library_app();
    ASSERT_TRUE(listed());
    EXPECT_EQ(app.library->library_hint_label->text(),
              QStringLiteral(
                  "Each card lets you open the game folder or redirect future downloads for that game."));
    EXPECT_EQ(app.library->library_empty_label, nullptr);
    EXPECT_EQ(card_titles(), (std::vector<QString>{QStringLiteral("Alpha Racing"), QStringLiteral("Beta"),
                                                   QStringLiteral("gamma")}));
    EXPECT_EQ(app.library->library_cards[0]->redirect_button()->text(),
              QStringLiteral("Change route (3 items)"));
    // One item is one item, not "1 items".
    EXPECT_EQ(app.library->library_cards[2]->redirect_button()->text(),
              QStringLiteral("Change route (1 item)"));
    // Each card says where its game's folder is.
    for (std::size_t i = 0; i < app.library->library_cards.size(); ++i) {
        // Cards and entries are matched by index: card i belongs to game_library_items[i]. The
        // path counts as shown if it is a label's whole text or part of its tooltip.
        const QString folder = QString::fromStdString(app.library->game_library_items[i].game_folder_path);
        bool shown = false;
        for (const QLabel* label : app.library->library_cards[i]->findChildren<QLabel*>()) {
            shown = shown || label->toolTip().contains(folder) || label->text() == folder;
        }
        EXPECT_TRUE(shown) << folder.toStdString();
    }
    // An entry without items reads 0.
    GameEntry bare;
    bare.app_name = "Bare";
    // Builds a card straight from an entry, without a folder on disk or a listing by the worker.
    EXPECT_EQ(app.library->_build_game_library_item(bare)->redirect_button()->text(),
              QStringLiteral("Change route (0 items)"));

    // Cards span the list's width, and a narrow list still lays them out 80 pixels wide.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return app.library->library_cards[0]->width() == app.library->library_canvas->viewport()->width();
        },
        5000));
    app.library->library_canvas->resize(40, 300);
    QApplication::processEvents();
    // The list stays at 80 or more although its canvas is only 40 wide.
    EXPECT_GE(app.library->library_items_frame->width(), 80);
}

// Goes down the fallbacks in order with one card: the game folder, then the root it lies in, then
// a message and a new listing. The card is not rebuilt between the deletions, so each click meets
// a card whose folder has gone in the meantime.
TEST_F(LibraryPanelTest, AClickOnACardOpensTheGameFolderOrItsRootOrSaysItIsGone)
{
    const fs::path game = make_game(output_root, "Alpha", "10", 2);
    auto& app = make_library_app();
    ASSERT_TRUE(listed());
    ASSERT_EQ(app.library->library_cards.size(), 1U);

    click(app.library->library_cards[0]);
    ASSERT_EQ(opened.size(), 1U);
    EXPECT_EQ(opened.back(), game);
    EXPECT_EQ(app.download->status_label->text(), QStringLiteral("Opening selected game folder..."));
    EXPECT_EQ(app.download->summary_label->text(), QStringLiteral("Alpha"));

    // The button only chooses a folder; it does not open one.
    chosen.clear();
    click(app.library->library_cards[0]->redirect_button());
    ASSERT_TRUE(QTest::qWaitFor([&] { return chooser_titles.size() == 1; }, 5000));
    EXPECT_EQ(chooser_titles.back(), QStringLiteral("Choose this game's download destination"));
    // The dialog starts in the game's root, not in the game's own folder.
    EXPECT_EQ(chooser_starts.back(), QString::fromStdString(output_root.string()));
    EXPECT_EQ(opened.size(), 1U);

    // The game folder deleted: its root opens instead.
    app.download->status_label->clear();
    // Both labels are emptied because the second click has to write the same texts again;
    // otherwise the old ones would satisfy the checks.
    app.download->summary_label->clear();
    fs::remove_all(game);
    click(app.library->library_cards[0]);
    ASSERT_EQ(opened.size(), 2U);
    EXPECT_EQ(opened.back(), output_root);
    EXPECT_EQ(app.download->status_label->text(), QStringLiteral("Opening selected game folder..."));
    EXPECT_EQ(app.download->summary_label->text(), QStringLiteral("Alpha"));

    // Both gone: the status says so and the panel is listed again, without the game.
    fs::remove_all(output_root);
    // Read before the click, since the click itself starts the new listing.
    const int rebuilds = app.library->library_rebuilds;
    click(app.library->library_cards[0]);
    EXPECT_EQ(opened.size(), 2U);
    EXPECT_EQ(app.download->status_label->text(),
              QStringLiteral("The selected game folder no longer exists."));
    ASSERT_TRUE(settled(rebuilds));
    EXPECT_TRUE(app.library->library_cards.empty());
}

TEST_F(LibraryPanelTest, ChoosingAFolderMovesTheGameThereAndCancellingChangesNothing)
{
    const fs::path game = make_game(output_root, "Alpha", "10", 2);
    auto& app = make_library_app();
    ASSERT_TRUE(listed());
    const QString status = app.download->status_label->text();

    chosen.clear();
    click(app.library->library_cards[0]->redirect_button());
    ASSERT_TRUE(QTest::qWaitFor([&] { return chooser_titles.size() == 1; }, 5000));
    // The chooser has answered by now; this lets whatever follows its answer run before the test
    // checks that no move has begun.
    QApplication::processEvents();
    EXPECT_FALSE(app.library->library_moving_key.has_value());
    EXPECT_EQ(app.download->status_label->text(), status);
    EXPECT_TRUE(fs::exists(game));

    // Nothing has made this folder yet, so the move also has to create its destination.
    const fs::path elsewhere = sandbox_ / "elsewhere";
    chosen = QString::fromStdString(elsewhere.string());
    const int rebuilds = app.library->library_rebuilds;
    click(app.library->library_cards[0]->redirect_button());
    // Comes true only when the move is over and the cards have been rebuilt from the new place.
    ASSERT_TRUE(settled(rebuilds));
    EXPECT_FALSE(fs::exists(game));
    // The game keeps its folder name below the chosen folder. 1001 is the second of its two items,
    // so more than the first one has arrived.
    EXPECT_TRUE(fs::exists(elsewhere / "Alpha" / "1001" / "content.bin"));
    EXPECT_TRUE(error_boxes.empty());
    EXPECT_EQ(app.download->status_label->text(),
              QStringLiteral("Future downloads for this game will use the selected folder."));
    EXPECT_EQ(app.download->summary_label->text(), QStringLiteral("Alpha"));
    ASSERT_EQ(app.library->game_library_items.size(), 1U);
    EXPECT_EQ(app.library->game_library_items[0].game_folder_path, (elsewhere / "Alpha").string());
    EXPECT_EQ(app.library->library_cards[0]->redirect_button()->text(),
              QStringLiteral("Change route (2 items)"));
}

TEST_F(LibraryPanelTest, AFolderThatCannotBeUsedShowsTheErrorBoxTitledBrackenfold)
{
    const fs::path game = make_game(output_root, "Alpha", "10", 1);
    auto& app = make_library_app();
    app.library->library_error_box = nullptr;  // the real box, closed below
    ASSERT_TRUE(listed());
    // A text the app would not write itself, to tell whether a failed move leaves the status as it
    // was before.
    app.download->status_label->setText(QStringLiteral("as it was"));
    const int rebuilds = app.library->library_rebuilds;

    // Below a file no folder can be made, whoever runs the test.
    write_file(sandbox_ / "a-file", "x");
    // Taking away write permission would not do: root could still create the folder.
    chosen = QString::fromStdString((sandbox_ / "a-file" / "games").string());
    QString title;
    QString text;
    QTimer closer;
    // The real box stays open until something closes it, so a timer looks for it every 20 ms,
    // notes its texts and closes it. The title doubles as the sign that a box was seen.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            box->close();
        }
    });
    closer.start(20);
    click(app.library->library_cards[0]->redirect_button());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !title.isEmpty(); }, 20000));
    EXPECT_EQ(title, QStringLiteral("Brackenfold"));
    EXPECT_EQ(text, QStringLiteral("Could not use the selected folder."));
    // settled() cannot be used here, as a refused folder brings no rebuild; the checks below even
    // require the count to be unchanged.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !app.library->library_worker->busy() && !app.library->library_moving_key; }, 5000));
    EXPECT_EQ(app.download->status_label->text(), QStringLiteral("as it was"));
    EXPECT_EQ(app.library->library_rebuilds, rebuilds);
    EXPECT_FALSE(app.library->library_cards[0]->busy());
    EXPECT_TRUE(fs::exists(game));
}

// Two refreshes are asked for without the test turning the event loop between them, and the game
// is made in between. Exactly one rebuild may follow, and it has to show the game, so the first
// listing's answer must be dropped.
TEST_F(LibraryPanelTest, OnlyTheNewestListingIsShown)
{
    auto& app = make_library_app();
    const int before = app.library->library_rebuilds;
    app.library->_refresh_game_library();
    make_game(output_root, "Late Arrival", "77", 1);
    app.library->_refresh_game_library();
    ASSERT_TRUE(settled(before));
    // Gives a second, unwanted rebuild the chance to happen before the count is compared.
    QApplication::processEvents();
    EXPECT_EQ(app.library->library_rebuilds, before + 1);
    EXPECT_EQ(card_titles(), std::vector<QString>{QStringLiteral("Late Arrival")});
}

TEST_F(LibraryPanelTest, AnAnswerArrivingAfterTheWindowIsGoneIsDropped)
{
    // Enough folders that the listing should still be running when the window goes; the ASSERT on
    // busy() below makes sure of it.
    for (int i = 0; i < 50; ++i) {
        make_game(output_root, "Game " + std::to_string(i), std::to_string(100 + i), 2);
    }
    auto& app = make_library_app();
    app.library->_refresh_game_library();
    ASSERT_TRUE(app.library->library_worker->busy());
    app_.reset();  // waits for the listing in progress; its answer never reaches a window
    // An answer still queued for the destroyed window would be delivered here. Getting past this
    // line without a crash is the whole test.
    QApplication::processEvents();
    SUCCEED();
}

TEST_F(LibraryPanelTest, FiveHundredGamesAreListedWhileTheWindowKeepsItsPace)
{
    for (int i = 0; i < 500; ++i) {
        // Starting at 1000 gives every name four digits, so text order and number order agree and
        // "Game 1000" comes first.
        make_game(output_root, "Game " + std::to_string(1000 + i), std::to_string(2000 + i), 2);
    }
    auto& app = make_library_app();
    // Started once the app is up, so that only the listing is measured. Ticks are due every 250
    // ms; a largest gap near that means the window's thread was free, and one of 1000 or more
    // fails the test.
    TickGaps gaps;
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(listed(60000));
    const qint64 listing_ms = took.elapsed();
    EXPECT_EQ(app.library->library_cards.size(), 500U);
    EXPECT_EQ(card_titles().front(), QStringLiteral("Game 1000"));
    // A generous bound: the machine that runs the tests may be busy with other work.
    EXPECT_LT(gaps.largest_ms(), 1000) << "listing took " << listing_ms << " ms";
    std::cerr << "[ info ] 500 games listed in " << listing_ms << " ms; largest gap between 250 ms ticks "
              << gaps.largest_ms() << " ms\n";
}

// A folder on another file system than the sandbox, removed afterwards.
class OtherVolumeDir {
public:
    // path() stays empty when either folder cannot be examined or both have the same device
    // number, and the caller then skips its test. The process id in the name keeps test runs at
    // the same time apart.
    OtherVolumeDir(const fs::path& base, const fs::path& compared_with)
    {
        struct stat here {};
        struct stat there {};
        if (::stat(base.c_str(), &there) != 0 || ::stat(compared_with.c_str(), &here) != 0 ||
            here.st_dev == there.st_dev) {
            return;
        }
        path_ = base / ("bkf-test-move-" + std::to_string(::getpid()));
        fs::create_directories(path_);
    }
    ~OtherVolumeDir()
    {
        if (!path_.empty()) {
            // The overload with an error code does not throw for a failed removal, which matters
            // in a destructor.
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The size buys time as well: the checks on the busy card and on the refused second move have to
// be done while the copy is still running.
TEST_F(LibraryPanelTest, ATwoGigabyteGameMovesToAnotherVolumeWhileTheWindowKeepsItsPace)
{
    // A rename would be instant; a folder on another file system makes the move a real copy.
    const OtherVolumeDir other("/dev/shm", sandbox_.path());
    if (other.path().empty()) {
        GTEST_SKIP() << "no second file system (/dev/shm) to move a game to";
    }
    const fs::path game = make_game(output_root, "Big Game", "10", 0);
    // Four files of 512 MiB each, 4 x 512 = 2048 MiB. The game was made with 0 items because these
    // folders take their place.
    for (int i = 0; i < 4; ++i) {
        const fs::path file = game / ("item" + std::to_string(i)) / "content.pak";
        write_file(file, "start");
        fs::resize_file(file, 512ULL << 20);  // sparse on the sandbox's disk, copied byte for byte
    }
    make_game(output_root, "Small Game", "20", 1);
    auto& app = make_library_app();
    ASSERT_TRUE(listed());
    ASSERT_EQ(card_titles(),
              (std::vector<QString>{QStringLiteral("Big Game"), QStringLiteral("Small Game")}));

    chosen = QString::fromStdString(other.path().string());
    TickGaps gaps;
    QElapsedTimer took;
    took.start();
    const int rebuilds = app.library->library_rebuilds;
    click(app.library->library_cards[0]->redirect_button());
    // From here until settled() the copy has to be in progress.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.library->library_moving_key.has_value(); }, 5000));

    // While it moves: the status says so, the game's card takes no clicks, a second move is refused.
    EXPECT_EQ(app.download->status_label->text(),
              QStringLiteral("Moving the game folder to the selected folder..."));
    EXPECT_TRUE(app.library->library_cards[0]->busy());
    EXPECT_FALSE(app.library->library_cards[0]->isEnabled());
    EXPECT_FALSE(app.library->library_cards[1]->busy());
    click(app.library->library_cards[0]);
    EXPECT_TRUE(opened.empty());
    // The other card is not busy and its button still takes the click. The refusal has to come
    // before the dialog, so the chooser's count stays at 1.
    click(app.library->library_cards[1]->redirect_button());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return app.download->status_label->text() ==
                   QStringLiteral("Another game folder is still being moved. Wait until it finishes.");
        },
        5000))
        << app.download->status_label->text().toStdString();
    EXPECT_EQ(chooser_titles.size(), 1U);

    ASSERT_TRUE(settled(rebuilds, 300000));
    const qint64 move_ms = took.elapsed();
    EXPECT_TRUE(error_boxes.empty());
    EXPECT_EQ(app.download->status_label->text(),
              QStringLiteral("Future downloads for this game will use the selected folder."));
    EXPECT_FALSE(fs::exists(game));
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(other.path() / "Big Game")) {
        if (entry.is_regular_file()) {
            bytes += entry.file_size();
        }
    }
    // At least and not exactly 2 GiB, since the sum also takes in whatever small files lie beside
    // the four, such as the marker.
    EXPECT_GE(bytes, 2048ULL << 20);
    EXPECT_FALSE(app.library->library_cards[0]->busy());
    EXPECT_LT(gaps.largest_ms(), 1000) << "the move took " << move_ms << " ms";
    std::cerr << "[ info ] 2 GiB moved across file systems in " << move_ms << " ms, " << gaps.ticks()
              << " ticks; largest gap between 250 ms ticks " << gaps.largest_ms() << " ms\n";
}

// Russian shows why the count alone does not decide by being 1 or more: 1 and 21 take one form, 3
// a second and 12 a third. German and English have one form for 1 and another for the rest.
TEST_F(LibraryPanelTest, TheItemCountTakesEachLanguagesPluralForm)
{
    make_game(output_root, "One", "10", 1);
    make_game(output_root, "Three", "20", 3);
    make_game(output_root, "Twelve", "30", 12);
    make_game(output_root, "TwentyOne", "40", 21);
    auto& app = make_library_app();
    ASSERT_TRUE(listed());
    struct Case {
        const char* label;
        // In card order. The names sort alphabetically in the same order as their counts grow, so
        // counts[i] belongs to card i.
        std::vector<const char*> counts;  // One, Three, Twelve, TwentyOne
    };
    const Case cases[] = {
        {"Deutsch (de)", {"1 Objekt", "3 Objekte", "12 Objekte", "21 Objekte"}},
        {"Russian (ru)", {"1 предмет", "3 предмета", "12 предметов", "21 предмет"}},
        {"English", {"1 item", "3 items", "12 items", "21 items"}},
    };
    for (const Case& c : cases) {
        const int index = app.language_menu->findText(QString::fromUtf8(c.label));
        ASSERT_GE(index, 0);
        app.language_menu->setCurrentIndex(index);
        emit app.language_menu->activated(index);
        // Read after the signal, so the rebuild waited for is one that happens later, in the event
        // loop. English comes last in the table and so also tests the way back from another
        // language.
        const int rebuilds = app.library->library_rebuilds;
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.library->library_rebuilds > rebuilds; }, 10000));
        ASSERT_EQ(app.library->library_cards.size(), 4U);
        for (std::size_t i = 0; i < 4; ++i) {
            // The brackets are part of the search because "1 предмет" is also found inside "21
            // предмет". The words around the count are left out, as they change with the language.
            EXPECT_TRUE(app.library->library_cards[i]->redirect_button()->text().contains(
                QStringLiteral("(") + QString::fromUtf8(c.counts[i]) + QStringLiteral(")")))
                << c.label << ": " << app.library->library_cards[i]->redirect_button()->text().toStdString();
        }
    }
}

}  // namespace
}  // namespace bkf::test
