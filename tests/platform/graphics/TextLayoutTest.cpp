#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/TextMeasurer.h"

using namespace platform::graphics;

namespace {

std::vector<std::string> lineTexts(const TextLayout& layout) {
    std::vector<std::string> out;
    for (const auto& l : layout.lines) out.push_back(l.text);
    return out;
}

}  // namespace

TEST(ShapingTextMeasurerTest, WidthsAreTheSameInEveryRunAndFollowTheFontFiles) {
    ShapingTextMeasurer a, b;
    ASSERT_TRUE(a.ok()) << a.problem();
    auto hello = toUtf16("Hello, world");
    // Two independent measurers (as two processes would be) agree to the last bit.
    EXPECT_EQ(a.advance(hello, Font::systemFont(17)), b.advance(hello, Font::systemFont(17)));
    // DejaVu Sans design units (2048 per em): these figures are the contract with the
    // browser renderer, which lays text out from the same numbers.
    EXPECT_DOUBLE_EQ(a.advance(u"H", Font::systemFont(2048)), 1540);
    EXPECT_DOUBLE_EQ(a.advance(u"H", Font::boldSystemFont(2048)), 1714);
    // Widths scale linearly with the point size; bold is wider.
    EXPECT_DOUBLE_EQ(a.advance(hello, Font::systemFont(34)), 2 * a.advance(hello, Font::systemFont(17)));
    EXPECT_GT(a.advance(hello, Font::boldSystemFont(17)), a.advance(hello, Font::systemFont(17)));
    // Kerning applies within a run: "AV" is narrower than "A" and "V" apart.
    EXPECT_LT(a.advance(u"AV", Font::systemFont(17)),
              a.advance(u"A", Font::systemFont(17)) + a.advance(u"V", Font::systemFont(17)));
    auto lm = a.lineMetrics(Font::systemFont(2048));
    EXPECT_DOUBLE_EQ(lm.ascender, 1901);
    EXPECT_DOUBLE_EQ(lm.descender, 483);
    EXPECT_DOUBLE_EQ(lm.lineHeight, 2384);
}

TEST(ShapingTextMeasurerTest, AMissingFontFolderIsReportedByName) {
    ShapingTextMeasurer m("/nonexistent-fonts");
    EXPECT_FALSE(m.ok());
    EXPECT_NE(m.problem().find("/nonexistent-fonts/DejaVuSans.ttf"), std::string::npos);
}

TEST(ShapingTextMeasurerTest, InkLiesWithinTheMeasuredAdvanceAndMovesWithThePen) {
    ShapingTextMeasurer m;
    ASSERT_TRUE(m.ok()) << m.problem();
    const Font font = Font::systemFont(20);
    const auto text = toUtf16("HHHH");
    const TextCoverage ink = m.rasterize(text, font, 2, 10, 50);
    ASSERT_FALSE(ink.empty());
    // "H" has side bearings: its ink starts after the pen and ends before the advance; the
    // cap height is about 0.73 em above the baseline and nothing hangs below it.
    const double end = 10 + m.advance(text, font) * 2;
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.left + ink.width, std::ceil(end));
    EXPECT_GT(ink.left + ink.width, end - 8);
    EXPECT_NEAR(ink.top, 50 - 0.73 * 40, 2);
    EXPECT_LE(ink.top + ink.height, 51);
    int solid = 0;
    for (auto a : ink.alpha) solid += a == 255;
    EXPECT_GT(solid, 4 * 2 * 25) << "the stems are fully covered";

    // Whole pixels move the ink unchanged; half a pixel moves it by half a pixel.
    const TextCoverage moved = m.rasterize(text, font, 2, 13, 47);
    EXPECT_EQ(moved.left, ink.left + 3);
    EXPECT_EQ(moved.top, ink.top - 3);
    EXPECT_EQ(moved.alpha, ink.alpha);
    const TextCoverage half = m.rasterize(text, font, 2, 10.5, 50);
    EXPECT_NE(half.alpha, ink.alpha);

    // Spaces and an empty text have no ink; without its font files the measurer still inks
    // (the fixed-metric blocks it measures with then).
    EXPECT_TRUE(m.rasterize(u"   ", font, 2, 0, 50).empty());
    EXPECT_TRUE(m.rasterize(u"", font, 2, 0, 50).empty());
    ShapingTextMeasurer missing("/nonexistent-fonts");
    EXPECT_EQ(missing.rasterize(text, font, 2, 10, 50).alpha,
              FixedMetricTextMeasurer().rasterize(text, font, 2, 10, 50).alpha);
}

TEST(TextLayoutTest, WrapsAtWordsAndLineFeedsWithoutCountingTrailingSpaces) {
    ShapingTextMeasurer m;
    Font font = Font::systemFont(17);
    AttributedString text("Hello world");
    double full = m.advance(u"Hello world", font);
    double hello = m.advance(u"Hello", font);

    auto one = m.layout(text, font, full + 1);
    EXPECT_EQ(lineTexts(one), std::vector<std::string>{"Hello world"});

    auto two = m.layout(text, font, full - 1);
    ASSERT_EQ(lineTexts(two), (std::vector<std::string>{"Hello", "world"}));
    EXPECT_DOUBLE_EQ(two.lines[0].width, hello);  // the space after "Hello" is not counted
    EXPECT_EQ(two.lines[1].range, (TextRange{6, 5}));
    EXPECT_DOUBLE_EQ(two.size.height, 2 * font.lineHeight());
    EXPECT_DOUBLE_EQ(two.lines[1].top, font.lineHeight());

    auto feeds = m.layout(AttributedString("a\n\nb"), font);
    EXPECT_EQ(lineTexts(feeds), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_DOUBLE_EQ(feeds.size.height, 3 * font.lineHeight());

    // A word wider than the line breaks between characters.
    auto narrow = m.layout(AttributedString("abcdefgh"), font, m.advance(u"abc", font) + 0.5);
    EXPECT_EQ(lineTexts(narrow), (std::vector<std::string>{"abc", "def", "gh"}));

    EXPECT_EQ(m.layout(AttributedString(""), font).size, (Size{0, 0}));
}

TEST(TextLayoutTest, ALineLimitCutsTheLastLineWithAnEllipsis) {
    FixedMetricTextMeasurer m;  // 10 points per character at size 20
    Font font = Font::systemFont(20);
    auto cut = m.layout(AttributedString("one two three four"), font, 85, 2);
    ASSERT_EQ(cut.lines.size(), 2u);
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(cut.lines[0].text, "one two");
    // "three four" does not fit in 85 points: as many characters as fit with the ellipsis,
    // "three f…" (8 characters, 80 points).
    EXPECT_EQ(cut.lines[1].text, "three f\u2026");
    EXPECT_TRUE(cut.lines[1].truncated);
    EXPECT_DOUBLE_EQ(cut.lines[1].width, 80);

    auto whole = m.layout(AttributedString("one two"), font, 85, 2);
    EXPECT_FALSE(whole.truncated);
    EXPECT_EQ(whole.size, (Size{70, 24}));
}

TEST(TextLayoutTest, LinesCarryTheRunsOfTheirAttributes) {
    FixedMetricTextMeasurer m;
    Font base = Font::systemFont(10);
    AttributedString text("Title\nDetail");
    text.addFont(Font::boldSystemFont(20), {0, 5});
    text.addForegroundColor(Color::redColor(), {6, 6});
    auto layout = m.layout(text, base);
    ASSERT_EQ(layout.lines.size(), 2u);
    ASSERT_EQ(layout.lines[0].runs.size(), 1u);
    EXPECT_EQ(layout.lines[0].runs[0].font, Font::boldSystemFont(20));
    EXPECT_DOUBLE_EQ(layout.lines[0].width, 60);  // 5 x 0.6 x 20
    EXPECT_DOUBLE_EQ(layout.lines[0].height, 24);
    EXPECT_EQ(layout.lines[1].runs[0].font, base);
    EXPECT_EQ(layout.lines[1].runs[0].color, Color::redColor());
    EXPECT_DOUBLE_EQ(layout.size.height, 24 + 12);
    // The baseline sits below the ascender plus half the line's leading (24 - 16 - 4).
    EXPECT_DOUBLE_EQ(layout.lines[0].baseline, 18);
}
