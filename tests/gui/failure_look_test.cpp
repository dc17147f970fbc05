// A failure does not look like a success: its sentence has a colour of its own, readable on the
// window's dark background, and stays on screen until the next input.
#include <gtest/gtest.h>

#include <cmath>

#include "flow_fixture.h"

namespace bkf::test {
namespace {

double luminance(const QColor& colour)
{
    const auto channel = [](double value) {
        value /= 255.0;
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) +
           0.0722 * channel(colour.blue());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor text_colour(const QLabel* label)
{
    return label->palette().color(QPalette::WindowText);
}

class FailureLookTest : public FlowTest {};

TEST_F(FailureLookTest, AFailureHasAColourOfItsOwnAndStaysUntilTheNextInput)
{
    ui::NativeDownloaderApp& app = make_ready_app();
    paste(item_url(DEMO_ITEM));
    ASSERT_TRUE(wait_until_ended());
    ASSERT_EQ(shown_state(), "completed");
    const QColor success = text_colour(app.download->status_label);

    app._clear_url();
    paste(item_url(LICENSE_ITEM));
    ASSERT_TRUE(wait_until_ended());
    ASSERT_EQ(shown_state(), "failed");
    const QString sentence = app.download->status_label->text();
    const QColor failure = text_colour(app.download->status_label);
    EXPECT_NE(failure, success);
    const QColor background = app.download->status_label->palette().color(QPalette::Window);
    EXPECT_GE(contrast(failure, background), 4.5) << failure.name().toStdString();

    const int polls = app.session->polls_done;
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.session->polls_done >= polls + 4; }, 5000));
    EXPECT_EQ(app.download->status_label->text(), sentence);
    EXPECT_EQ(text_colour(app.download->status_label), failure);

    // The next input takes the failure's colour away.
    app._clear_url();
    EXPECT_NE(text_colour(app.download->status_label), failure);
}

}  // namespace
}  // namespace bkf::test
