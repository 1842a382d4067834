#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/graphics/FontFiles.h"
#include "platform/graphics/TextMeasurer.h"

using namespace platform::graphics;

namespace {

struct ScriptLine {
    const char* script;
    const char* text;
    bool emoji = false;
};

// One line of each script a library's names come in.
const ScriptLine kScriptLines[] = {
    {"Japanese", "夜明けのうた"},         {"Chinese", "中文歌曲"},      {"Korean", "한국어 노래"},
    {"Cyrillic", "Привет, мир"},        {"Greek", "Καλημέρα"},       {"Arabic", "مرحبا بالعالم"},
    {"Hebrew", "שלום עולם"},             {"Emoji", "😀🎧❤️🇯🇵", true},
};

// The characters of a line, one by one; an emoji with what joins it.
std::vector<std::u16string> characters(const ScriptLine& line) {
    if (line.emoji) return {u"😀", u"🎧", u"❤️", u"🇯🇵"};
    std::vector<std::u16string> out;
    for (char16_t c : toUtf16(line.text))
        if (c != u' ' && c != u',') out.emplace_back(1, c);
    return out;
}

bool sameInk(const TextCoverage& a, const TextCoverage& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height && a.alpha == b.alpha;
}

// Pixels that differ by more than a hint of anti-aliasing.
int differingPixels(const TextCoverage& a, const TextCoverage& b) {
    int count = 0;
    const int x0 = std::min(a.left, b.left), y0 = std::min(a.top, b.top);
    const int x1 = std::max(a.left + a.width, b.left + b.width), y1 = std::max(a.top + a.height, b.top + b.height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) count += std::abs(int(a.at(x, y)) - int(b.at(x, y))) > 24;
    return count;
}

}  // namespace

// Every character of a line of each script is drawn with a glyph of its own: none is the box
// of a missing glyph, which every character no face has looks alike as.
TEST(ScriptFallbackTest, ALineOfEveryScriptIsDrawnWithoutMissingGlyphs) {
    ShapingTextMeasurer m;
    ASSERT_TRUE(m.ok()) << m.problem();
    ASSERT_TRUE(m.missingFallbacks().empty()) << m.missingFallbacks().front() << " (scripts/setup.sh installs it)";
    const Font font = Font::systemFont(20);
    const TextCoverage missing = m.rasterize(u"\U0010FFFD", font, 2, 10, 50);
    ASSERT_FALSE(missing.empty()) << "a character no face has shows as a box";
    for (const auto& line : kScriptLines) {
        SCOPED_TRACE(line.script);
        const auto text = toUtf16(line.text);
        EXPECT_GT(m.advance(text, font), 0);
        for (const auto& cluster : characters(line)) {
            const TextCoverage ink = m.rasterize(cluster, font, 2, 10, 50);
            EXPECT_FALSE(ink.empty());
            EXPECT_FALSE(sameInk(ink, missing)) << "a missing glyph for " << toUtf8(cluster);
        }
        // Emoji keep their own colours, whatever colour the text is.
        const TextCoverage ink = m.rasterize(text, font, 2, 10, 50);
        int coloured = 0;
        for (auto c : ink.color) {
            const int r = (c >> 16) & 0xff, g = (c >> 8) & 0xff, b = c & 0xff;
            coloured += (c >> 24) > 200 && std::max({r, g, b}) - std::min({r, g, b}) > 80;
        }
        if (line.emoji) { EXPECT_GT(coloured, 200) << "colour pixels in " << line.text; }
        else EXPECT_TRUE(ink.color.empty());
    }
    // Full-width characters take an em; emoji as wide as their face makes them.
    EXPECT_NEAR(m.advance(u"夜", font), 20, 0.5);
    EXPECT_GT(m.advance(u"😀", font), 20);
}

// An emoji takes the colour face even where DejaVu Sans has a plain glyph for it (the grinning
// face, the heart with the emoji selector); the heart without it stays text.
TEST(ScriptFallbackTest, CharactersShownAsEmojiTakeTheColourFace) {
    ShapingTextMeasurer m;
    ShapingTextMeasurer plain("/usr/share/fonts/truetype/dejavu", {});
    ASSERT_TRUE(m.ok() && plain.ok());
    const Font font = Font::systemFont(20);
    for (const char* emoji : {"😀", "☔", "❤️"}) {
        SCOPED_TRACE(emoji);
        EXPECT_FALSE(m.rasterize(toUtf16(emoji), font, 2, 0, 40).color.empty());
        EXPECT_NE(m.advance(toUtf16(emoji), font), plain.advance(toUtf16(emoji), font));
    }
    EXPECT_TRUE(m.rasterize(u"\u2764", font, 2, 0, 40).color.empty());
    EXPECT_EQ(m.advance(u"\u2764", font), plain.advance(u"\u2764", font));
}

// Right-to-left text in a left-to-right line reads from the right: its first letter is drawn
// rightmost, and Arabic letters join although the line begins in Latin.
TEST(ScriptFallbackTest, RightToLeftTextIsShapedAndOrderedFromTheRight) {
    ShapingTextMeasurer m;
    ASSERT_TRUE(m.ok());
    const Font font = Font::systemFont(20);
    auto merged = [](const TextCoverage& a, const TextCoverage& b) {
        TextCoverage out;
        out.left = std::min(a.left, b.left), out.top = std::min(a.top, b.top);
        out.width = std::max(a.left + a.width, b.left + b.width) - out.left;
        out.height = std::max(a.top + a.height, b.top + b.height) - out.top;
        out.alpha.resize(static_cast<std::size_t>(out.width) * out.height);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                out.alpha[static_cast<std::size_t>(y) * out.width + x] =
                    std::max(a.at(out.left + x, out.top + y), b.at(out.left + x, out.top + y));
        return out;
    };
    // "אב": bet on the left, alef to its right.
    const double bet = m.advance(u"\u05D1", font) * 2;
    const auto expected = merged(m.rasterize(u"\u05D1", font, 2, 10, 50), m.rasterize(u"\u05D0", font, 2, 10 + bet, 50));
    EXPECT_EQ(differingPixels(m.rasterize(u"\u05D0\u05D1", font, 2, 10, 50), expected), 0);

    // After a Latin start the Arabic word is drawn as it is drawn alone, joined.
    const auto word = u"\u0645\u0631\u062D\u0628\u0627";
    const double latin = m.advance(u"A ", font) * 2;
    const auto mixed = m.rasterize(std::u16string(u"A ") + word, font, 2, 10, 50);
    const auto alone = merged(m.rasterize(u"A", font, 2, 10, 50), m.rasterize(word, font, 2, 10 + latin, 50));
    EXPECT_EQ(differingPixels(mixed, alone), 0);
    EXPECT_NEAR(m.advance(std::u16string(u"A ") + word, font) * 2, latin + m.advance(word, font) * 2, 1e-9);
}

TEST(ScriptFallbackTest, AMissingFallbackFaceIsNamedAndTheRestStillMeasure) {
    ShapingTextMeasurer m("/usr/share/fonts/truetype/dejavu", {{"/nonexistent/cjk.ttc", 0, "fonts-cjk-example"}});
    EXPECT_TRUE(m.ok());
    ASSERT_EQ(m.missingFallbacks().size(), 1u);
    EXPECT_EQ(m.missingFallbacks()[0], "/nonexistent/cjk.ttc (fonts-cjk-example)");
    EXPECT_GT(m.advance(u"Hello \u591C", Font::systemFont(17)), 0);
}

// A face of a collection made a font file of its own measures as the collection's face does.
TEST(ScriptFallbackTest, AFaceOfACollectionBecomesAFontFileOfItsOwn) {
    const auto& cjk = defaultFallbackFonts().front();
    std::ifstream in(cjk.path, std::ios::binary);
    ASSERT_TRUE(in) << cjk.path;
    const std::string collection((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string problem;
    const auto single = singleFontFile(collection, 0, &problem);
    ASSERT_TRUE(single) << problem;
    EXPECT_EQ(single->substr(0, 4), std::string("\0\1\0\0", 4));
    char path[] = "/tmp/tonaric-face-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path, std::ios::binary) << *single;
    const std::u16string text = u"夜明け 한국어";
    ShapingTextMeasurer fromFile("/usr/share/fonts/truetype/dejavu", {{path, 0, ""}});
    ShapingTextMeasurer fromCollection("/usr/share/fonts/truetype/dejavu", {cjk});
    EXPECT_TRUE(fromFile.missingFallbacks().empty());
    EXPECT_EQ(fromFile.advance(text, Font::systemFont(17)), fromCollection.advance(text, Font::systemFont(17)));
    EXPECT_EQ(fromFile.rasterize(text, Font::systemFont(17), 2, 0, 40).alpha,
              fromCollection.rasterize(text, Font::systemFont(17), 2, 0, 40).alpha);
    std::remove(path);

    EXPECT_FALSE(singleFontFile(collection, 7, &problem));
    EXPECT_NE(problem.find("no face 7"), std::string::npos);
    EXPECT_FALSE(singleFontFile("ttcf\0\2\0\0\0\0\0\1\0\0\0\xff", 0, &problem));
    EXPECT_EQ(singleFontFile(*single, 0, &problem), single) << "a plain font file is its own first face";
}
