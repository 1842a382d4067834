#include <gtest/gtest.h>

#include "platform/graphics/AttributedString.h"

using namespace platform::graphics;

TEST(AttributedStringTest, CountsUtf16UnitsAndKeepsUtf8RoundTrips) {
    AttributedString s("a\xF0\x9F\x98\x80" "b\xC3\xA9");  // a, grinning face, b, e-acute
    EXPECT_EQ(s.length(), 5u);                           // the emoji is a surrogate pair
    EXPECT_EQ(s.string(), "a\xF0\x9F\x98\x80" "b\xC3\xA9");
    EXPECT_EQ(s.substringUtf8({1, 2}), "\xF0\x9F\x98\x80");
    EXPECT_EQ(s.find("b"), std::optional<std::size_t>(3));
    EXPECT_EQ(toUtf8(u"\xD800x"), "\xEF\xBF\xBDx");  // an unpaired surrogate becomes U+FFFD
}

TEST(AttributedStringTest, AttributesOverRangesMergeAndReportTheirRuns) {
    AttributedString s("Hello world", {Font::systemFont(17), std::nullopt});
    EXPECT_TRUE(s.addForegroundColor(Color::redColor(), {6, 5}));
    TextRange effective;
    auto at = s.attributesAt(7, &effective);
    EXPECT_EQ(effective, (TextRange{6, 5}));
    EXPECT_EQ(at.font, Font::systemFont(17));  // added on top of the font, not replacing it
    EXPECT_EQ(at.foregroundColor, Color::redColor());

    EXPECT_TRUE(s.setAttributes({}, {0, 11}));
    EXPECT_EQ(s.runs().size(), 1u);  // equal neighbours merge
    EXPECT_FALSE(s.addFont(Font::systemFont(3), {5, 7}));  // leaves the text: nothing changes
    EXPECT_TRUE(s.attributesAt(5).empty());
    EXPECT_TRUE(s.attributesAt(42).empty());
}

TEST(AttributedStringTest, RunsMoveWithEditsAroundThem) {
    // The bold-markup case: make "<b>bold</b>" bold, then strip the tags.
    AttributedString s("x <b>bold</b> y");
    auto open = *s.find("<b>");
    auto close = *s.find("</b>");
    s.addFont(Font::boldSystemFont(17), {open, close + 4 - open});
    ASSERT_TRUE(s.deleteCharacters({*s.find("</b>"), 4}));
    ASSERT_TRUE(s.deleteCharacters({*s.find("<b>"), 3}));
    EXPECT_EQ(s.string(), "x bold y");
    TextRange bold;
    EXPECT_EQ(s.attributesAt(2, &bold).font, Font::boldSystemFont(17));
    EXPECT_EQ(bold, (TextRange{2, 4}));
    EXPECT_FALSE(s.attributesAt(6).font.has_value());

    // Replacement text takes the attributes of the first replaced character; at the end,
    // those of the last one.
    s.replaceCharacters({2, 4}, "BOLDER");
    EXPECT_EQ(s.string(), "x BOLDER y");
    EXPECT_EQ(s.attributesAt(7).font, Font::boldSystemFont(17));
    EXPECT_FALSE(s.attributesAt(8).font.has_value());
    s.replaceCharacters({s.length(), 0}, "!");
    EXPECT_EQ(s.attributesAt(s.length() - 1), s.attributesAt(s.length() - 2));

    AttributedString tail("+", {std::nullopt, Color::blueColor()});
    s.append(tail);
    EXPECT_EQ(s.attributesAt(s.length() - 1).foregroundColor, Color::blueColor());
    EXPECT_FALSE(s.replaceCharacters({s.length() + 1, 0}, "x"));
}
