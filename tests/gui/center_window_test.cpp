// CenterWindow on real windows of chosen sizes, including ones larger than
// the screen, whose position is negative and halved toward zero.
#include <gtest/gtest.h>

#include "dialog/center_window.h"
#include "tests/gui/dialog_driver.h"

namespace {

TEST(CenterWindow, PlacesAnyWindowInTheMiddleOfThePrimaryScreen) {
    if (!DisplayAvailable()) GTEST_SKIP() << "no display";
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    struct Size {
        int width, height;
    };
    // Even and odd differences, and windows 5 pixels and far larger than the screen.
    for (Size size : {Size{300, 200}, Size{301, 199}, Size{screenWidth + 5, screenHeight + 5},
                      Size{screenWidth * 2 + 1, 40}}) {
        HWND window = CreateWindowExA(0, "STATIC", "w", WS_POPUP, 17, 23, size.width, size.height, nullptr, nullptr,
                                      nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        CenterWindow(window);
        RECT frame;
        GetWindowRect(window, &frame);
        DestroyWindow(window);
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        EXPECT_EQ(frame.left, (screenWidth - size.width) / 2);
        EXPECT_EQ(frame.top, (screenHeight - size.height) / 2);
        EXPECT_EQ(frame.right - frame.left, size.width) << "size unchanged";
        EXPECT_EQ(frame.bottom - frame.top, size.height);
    }
}

TEST(CenterWindow, LargerThanTheScreenByFiveGivesMinusTwo) {
    if (!DisplayAvailable()) GTEST_SKIP() << "no display";
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    HWND window = CreateWindowExA(0, "STATIC", "w", WS_POPUP, 0, 0, screenWidth + 5, 10, nullptr, nullptr, nullptr,
                                  nullptr);
    ASSERT_NE(window, nullptr);
    CenterWindow(window);
    RECT frame;
    GetWindowRect(window, &frame);
    DestroyWindow(window);
    EXPECT_EQ(frame.left, -2);
}

}  // namespace
