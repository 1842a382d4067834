// The colour text the widget configuration files keep, the ARGB number and the contrasting
// text colour.
#include "platform/graphics/Color.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using platform::graphics::Color;

TEST(ColorText, ReadsOnlyTheWrittenForms) {
    const Color orange = Color::rgb255(255, 128, 0);
    struct Case {
        const char* text;
        std::optional<Color> expected;
    };
    // The fourth number is alpha on a scale of 0 to 255, not the 0 to 1 of CSS, so 128 reads as
    // about 0.502. Numbers above 255, below 0 or too long for an integer refuse the whole text and
    // are not clamped.
    const Case cases[] = {
        {"rgba(255,128,0,255)", orange},
        {"rgb(255,128,0)", orange},
        {"rgb(255, 0, 0)", Color::rgb255(255, 0, 0)},  // blanks before a number are skipped
        {"rgba(10,20,30)", Color::rgb255(10, 20, 30)},  // the prefix does not fix the count
        {"rgb(1,2,3,128)", Color::rgb255(1, 2, 3, 128 / 255.0)},
        {"rgb(300,0,0)", std::nullopt},
        {"rgb(-1,0,0)", std::nullopt},
        {"rgb(99999999999999999999999,0,0)", std::nullopt},
        {"#ff8000", std::nullopt},
        {"rgb()", std::nullopt},
        {"rgb(1,2)", std::nullopt},
        {"rgb(1,2,3,4,5)", std::nullopt},
        {"RGB(1,2,3)", std::nullopt},
        {"rgba(10,20,30)x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = Color::fromCss(c.text);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        // The assertion above has shown that both sides agree, so no colour here means a refusal
        // that was expected.
        if (!got) continue;
        EXPECT_NEAR(got->red(), c.expected->red(), 1e-9);
        EXPECT_NEAR(got->green(), c.expected->green(), 1e-9);
        EXPECT_NEAR(got->blue(), c.expected->blue(), 1e-9);
        EXPECT_NEAR(got->alpha(), c.expected->alpha(), 1e-9);
    }
}

TEST(ColorText, WritesOpaqueColoursWithoutAlphaAndReadsBackWithinOneStep) {
    EXPECT_EQ(Color::whiteColor().toCss(), "rgb(255,255,255)");
    // 0.5 x 255 is 127.5 and is written as 128; 0.2 x 255 is exactly 51.
    EXPECT_EQ(Color::white(1, 0.5).toCss(), "rgba(255,255,255,128)");
    EXPECT_EQ(Color::white(0.2).toCss(), "rgb(51,51,51)");
    // Text holds whole steps of 1/255, so a channel such as 0.52, which is 132.6 steps, cannot
    // come back exactly. clearColor covers an alpha of zero.
    for (const Color& c : {Color::rgba(0.1, 0.52, 0.997, 0.3), Color::darkGrayColor(), Color::orangeColor(), Color::clearColor()}) {
        SCOPED_TRACE(c.toCss());
        const auto back = Color::fromCss(c.toCss());
        ASSERT_TRUE(back);
        EXPECT_LE(std::fabs(back->red() - c.red()), 1 / 255.0);
        EXPECT_LE(std::fabs(back->green() - c.green()), 1 / 255.0);
        EXPECT_LE(std::fabs(back->blue() - c.blue()), 1 / 255.0);
        EXPECT_LE(std::fabs(back->alpha() - c.alpha()), 1 / 255.0);
    }
}

TEST(ColorText, ArgbAndContrastingTextColour) {
    EXPECT_EQ(Color::redColor().toARGB(), 0xFFFF0000u);
    // Alpha is the top byte: 0x80 is 128, read as 128/255, and going back to the number loses
    // nothing.
    const Color halfBlack = Color::fromARGB(0x80000000u);
    EXPECT_EQ(halfBlack.toARGB(), 0x80000000u);
    EXPECT_NEAR(halfBlack.alpha(), 128 / 255.0, 1e-9);
    // The darker background gets white text and the lighter one black, so the brightness at which
    // the choice turns must stay between these two.
    EXPECT_EQ(Color::rgb255(74, 78, 226).contrastingTextColor(), Color::whiteColor());   // the app blue, about 0.37
    EXPECT_EQ(Color::rgb255(245, 166, 35).contrastingTextColor(), Color::blackColor());  // the app orange, about 0.69
}

}  // namespace
