// The GUI tests' entry: one QApplication for all tests (on the platform QT_QPA_PLATFORM names; the
// test registration sets "offscreen"). Listing the tests needs no application.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
