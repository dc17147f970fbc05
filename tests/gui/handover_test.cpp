// Addresses that reach the window from outside: Workshop links dragged from a browser onto it, and
// the addresses another start of the program hands to the window already open.
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <future>

#include "app/front_signal.h"
#include "flow_fixture.h"
#include "widgets/entry_shell.h"
#include "widgets/link_drop.h"

namespace bkf::test {
namespace {

constexpr const char* SMALL_ITEM = "3300000008";   // about a second
constexpr const char* LARGER_ITEM = "3300000001";  // about three seconds

class HandoverTest : public FlowTest {
protected:
    // Drags `data` onto the window's middle and, with `drop`, lets go of it there; whether the
    // window took the drag.
    bool drag(ui::NativeDownloaderApp& app, const QMimeData& data, bool drop)
    {
        const QPoint middle = app.root->rect().center();
        QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(app.root.get(), &enter);
        if (!drop) {
            return enter.isAccepted();
        }
        QDropEvent dropped(QPointF(middle), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(app.root.get(), &dropped);
        return enter.isAccepted() && dropped.isAccepted();
    }

    // The item's folder, with its marker, is in the download folder (waiting up to a minute).
    bool delivered(const std::string& id)
    {
        return QTest::qWaitFor(
            [&] {
                std::error_code ec;
                for (fs::recursive_directory_iterator it(output_, ec), end; !ec && it != end;
                     it.increment(ec)) {
                    if (it->path().filename().string().starts_with(id + " - ") &&
                        fs::exists(it->path() / ".bkf-item.json")) {
                        return true;
                    }
                }
                return false;
            },
            60000);
    }
};

// A link dragged over the window lights the address field's edge, where it lands; dropped, in
// either form a browser gives it, it starts as a paste of it does. A drag that names no Workshop
// item is refused and changes nothing.
TEST_F(HandoverTest, ADroppedLinkOfEitherFormStartsAsAPasteAndADragShowsWhereItLands)
{
    ui::NativeDownloaderApp& app = make_ready_app();
    app.root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.root.get()));

    QMimeData nothing;
    nothing.setText(QStringLiteral("a shopping list"));
    EXPECT_FALSE(drag(app, nothing, false));
    EXPECT_FALSE(app.link_drop->dragging());
    EXPECT_FALSE(drag(app, nothing, true));
    EXPECT_TRUE(app.entry->url_entry->text().isEmpty());

    struct Form {
        const char* name;
        std::string id;
        std::function<void(QMimeData&, const QString&)> fill;
    };
    const Form forms[] = {
        {"text/uri-list", SMALL_ITEM, [](QMimeData& data, const QString& url) { data.setUrls({QUrl(url)}); }},
        {"text/plain", LARGER_ITEM, [](QMimeData& data, const QString& url) { data.setText(url); }},
    };
    for (const Form& form : forms) {
        const QString url = QString::fromStdString(item_url(form.id));
        QMimeData data;
        form.fill(data, url);
        app.entry->url_entry->clearFocus();
        EXPECT_TRUE(drag(app, data, false)) << form.name;
        EXPECT_TRUE(app.link_drop->dragging()) << form.name;
        EXPECT_TRUE(app.entry->entry_shell->focused()) << form.name;
        QDragLeaveEvent leave;
        QApplication::sendEvent(app.root.get(), &leave);
        EXPECT_FALSE(app.link_drop->dragging()) << form.name;
        EXPECT_FALSE(app.entry->entry_shell->focused()) << form.name;

        EXPECT_TRUE(drag(app, data, true)) << form.name;
        EXPECT_EQ(app.entry->url_entry->text(), url) << form.name;
        EXPECT_FALSE(app.link_drop->dragging()) << form.name;
        // No typing pause: it is read at once.
        EXPECT_FALSE(app.debounce_after.isActive()) << form.name;
        ASSERT_TRUE(wait_until_ended()) << form.name;
        EXPECT_EQ(shown_state(), "completed") << form.name;
        EXPECT_TRUE(delivered(form.id)) << form.name;
    }
}

// Another start of the program with an address, while the window downloads: the window comes
// forward and queues the address behind the download in progress (a paste would be refused
// there), and both complete.
TEST_F(HandoverTest, AnAddressHandedOverWhileADownloadRunsWaitsBehindIt)
{
    ui::NativeDownloaderApp& app = make_ready_app();
    paste(item_url(LARGER_ITEM));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.manager->active_download_id().has_value(); }, 10000));
    const std::string first = *app.manager->active_download_id();

    // The second start is another process: here a thread, while this one runs the window.
    auto handed = std::async(std::launch::async, [this] {
        return ui::ask_running_window_to_front(data_, 5000, {QString::fromStdString(item_url(SMALL_ITEM))});
    });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return handed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
    EXPECT_TRUE(handed.get());
    EXPECT_EQ(app.front_requests, 1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& entry : app.manager->queue_snapshot()) {
                if (entry.value("id", std::string()) == SMALL_ITEM) {
                    return true;
                }
            }
            return false;
        },
        10000));
    EXPECT_EQ(app.manager->active_download_id(), first);
    EXPECT_EQ(app.download->status_label->text().toStdString().find("Another download"), std::string::npos);
    EXPECT_TRUE(delivered(LARGER_ITEM));
    EXPECT_TRUE(delivered(SMALL_ITEM));
}

}  // namespace
}  // namespace bkf::test
