#include "platform/ui/app_style.hpp"

#include <gtest/gtest.h>

namespace tamsel::platform::ui {
namespace {

TEST(AppStyleTest, ColorFromHexText) {
    struct Case {
        std::string_view text;
        int red, green, blue;
    };
    const Case cases[] = {
        {"#FF8000", 255, 128, 0},   {"  ff8000\n", 255, 128, 0}, {"#12#34#56", 0x12, 0x34, 0x56},
        {"#80FF8000", 255, 128, 0},  // the top byte of eight digits is dropped
        {"fff", 0, 0x0F, 0xFF},      // three digits are a number, not a short form
        {"#GG0000", 0, 0, 0},        {"", 0, 0, 0}, {"#", 0, 0, 0},
        {"12345678901234567", 0, 0, 0},  // beyond 64 bits
    };
    for (const Case& c : cases) {
        const GdkRGBA color = AppStyle::color(c.text);
        EXPECT_FLOAT_EQ(color.red, c.red / 255.0f) << c.text;
        EXPECT_FLOAT_EQ(color.green, c.green / 255.0f) << c.text;
        EXPECT_FLOAT_EQ(color.blue, c.blue / 255.0f) << c.text;
        EXPECT_FLOAT_EQ(color.alpha, 1.0f) << c.text;
    }
}

TEST(AppStyleTest, ScrollFadeFollowsTheContentLeftBelow) {
    struct Case {
        ScrollMetrics metrics;
        double expected;
    };
    const Case cases[] = {
        {{1000, 400, 0}, 1.0},    {{1000, 400, 580}, 0.5}, {{1000, 400, 600}, 0.0},
        {{1000, 400, 650}, 0.0},  {{300, 400, 0}, 0.0},    {{1000, 400, 560}, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(AppStyle::scrollFadeOpacity(c.metrics, 40), c.expected) << c.metrics.offsetY;
}

}  // namespace
}  // namespace tamsel::platform::ui
