#include "platform/foundation/Text.h"

#include <gtest/gtest.h>

namespace text = platform::text;

TEST(Text, CaseMappingIsFullAndLocaleIndependent) {
    EXPECT_EQ(text::lowercased("ABC xyz"), "abc xyz");
    EXPECT_EQ(text::lowercased("\xC3\x84RGER"), "\xC3\xA4rger");                 // Ärger
    EXPECT_EQ(text::uppercased("stra\xC3\x9F" "e"), "STRASSE");                 // straße
    EXPECT_EQ(text::uppercased("i"), "I");                                      // not the Turkish dotted I
    EXPECT_EQ(text::uppercased("\xC3\xA9t\xC3\xA9"), "\xC3\x89T\xC3\x89");      // été
}

TEST(Text, FirstComposedCharacterKeepsMarksAndSequences) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"abc", "a"},
        {"e\xCC\x81" "a", "e\xCC\x81"},                          // e + combining acute
        {"\xC3\xA9" "a", "\xC3\xA9"},                            // precomposed é
        {"\xF0\x9F\x98\x80x", "\xF0\x9F\x98\x80"},               // emoji outside the BMP
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA!", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"},  // a flag
        {"\r\nx", "\r\n"},
    };
    for (auto [in, first] : cases) EXPECT_EQ(text::firstComposedCharacter(in), first) << in;
}

TEST(Text, LetterAndMarkCategories) {
    EXPECT_TRUE(text::isLetter(U'a'));
    EXPECT_TRUE(text::isLetter(U'\u00C9'));
    EXPECT_TRUE(text::isLetter(U'\u65E5'));  // CJK
    EXPECT_FALSE(text::isLetter(U'1'));
    EXPECT_FALSE(text::isLetter(U'\u0301'));
    EXPECT_TRUE(text::isLetterOrMark(U'\u0301'));
    EXPECT_FALSE(text::isLetterOrMark(U'#'));
    EXPECT_TRUE(text::isDigit(U'7'));
    EXPECT_EQ(text::firstCodePoint("\xC3\xA9"), std::optional<char32_t>(U'\u00E9'));
    EXPECT_FALSE(text::firstCodePoint(""));
}

TEST(Text, CaseAndDiacriticInsensitiveComparison) {
    EXPECT_TRUE(text::equals("Beyonc\xC3\xA9", "BEYONCE"));
    EXPECT_TRUE(text::equals("Beyonce\xCC\x81", "beyonc\xC3\xA9"));  // decomposed vs precomposed
    EXPECT_TRUE(text::equals("Stra\xC3\x9F" "e", "STRASSE"));
    EXPECT_FALSE(text::equals("Beyonc\xC3\xA9", "Beyonce", {.caseInsensitive = true, .diacriticInsensitive = false}));
    EXPECT_FALSE(text::equals("abc", "ABC", {.caseInsensitive = false, .diacriticInsensitive = true}));
    EXPECT_TRUE(text::equals("\xC3\xA9", "e", {.caseInsensitive = false, .diacriticInsensitive = true}));
    EXPECT_EQ(text::compare("apple", "Banana"), -1);
    EXPECT_EQ(text::compare("\xC3\x89" "clair", "eclair"), 0);
    EXPECT_EQ(text::compare("b", "A"), 1);
    EXPECT_TRUE(text::contains("The Beatles", "BEAT"));
    EXPECT_TRUE(text::contains("Sigur R\xC3\xB3s", "ros"));
    EXPECT_FALSE(text::contains("abc", "abd"));
}

TEST(Text, LikeWithStarAndQuestionMark) {
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    } cases[] = {
        {"Abbey Road", "abbey road", true},
        {"Abbey Road", "abbey*", true},
        {"Abbey Road", "*ROAD", true},
        {"Abbey Road", "*bey*", true},
        {"Abbey Road", "Abbey", false},
        {"Abbey Road", "?bbey Road", true},
        {"Abbey Road", "??bbey Road", false},
        {"Caf\xC3\xA9 del Mar", "cafe*", true},
        {"Motorhead", "Mot\xC3\xB6rhead", true},
        {"", "*", true},
        {"", "?", false},
        {"a", "", false},
        {"aaa", "a*a*a*a", false},
        {"mississippi", "m*iss*ppi", true},
        {"what?", "what\\?", true},
        {"whatx", "what\\?", false},
        {"a*b", "a\\*b", true},
        {"axb", "a\\*b", false},
        {"\xF0\x9F\x98\x80!", "?!", true},  // ? is one character, not one byte
    };
    for (const auto& c : cases) EXPECT_EQ(text::like(c.text, c.pattern), c.match) << c.text << " LIKE " << c.pattern;
}

TEST(Text, CollationForLists) {
    EXPECT_LT(text::collate("apple", "Banana"), 0);
    EXPECT_LT(text::collate("\xC3\xA9" "clair", "f"), 0);  // é sorts with e, not after z
    EXPECT_EQ(text::collate("ABC", "abc"), 0);
    EXPECT_NE(text::collate("ABC", "abc", false), 0);
    EXPECT_LT(text::collate("Track 10", "Track 2"), 0);  // digit by digit
    EXPECT_LT(text::collate("Track 2", "Track 10", true, true), 0);
}

TEST(Text, HtmlEntities) {
    const std::pair<const char*, const char*> cases[] = {
        {"Simon &amp; Garfunkel", "Simon & Garfunkel"},
        {"&lt;b&gt; &quot;x&quot; &apos;y&#39;", "<b> \"x\" 'y'"},
        {"Bj&ouml;rk &eacute;&Eacute;&nbsp;", "Bj\xC3\xB6rk \xC3\xA9\xC3\x89\xC2\xA0"},
        {"&#233;&#xE9;&#XE9;&#x1F600;", "\xC3\xA9\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80"},
        {"&#0;&#xD800;&#x110000;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"AT&T; &unknown; & &; &#; &#x; &#12a;", "AT&T; &unknown; & &; &#; &#x; &#12a;"},
        {"&amp;amp;", "&amp;"},  // decoded once
        {"no entities", "no entities"},
        {"trailing &amp", "trailing &amp"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(text::decodeHtmlEntities(in), out) << in;
}

TEST(Text, PercentEncodingSets) {
    using text::PercentEncoding;
    const char* marks = "-._~!'()*";
    EXPECT_EQ(text::percentEncoded(marks, PercentEncoding::FormValue), marks);
    EXPECT_EQ(text::percentEncoded(marks, PercentEncoding::QueryItem), marks);
    EXPECT_EQ(text::percentEncoded("aZ09", PercentEncoding::FormValue), "aZ09");
    EXPECT_EQ(text::percentEncoded("a b&c", PercentEncoding::FormValue), "a%20b%26c");
    EXPECT_EQ(text::percentEncoded("\xC3\xA4", PercentEncoding::FormValue), "%C3%A4");
    EXPECT_EQ(text::percentEncoded("\xC3\xA4", PercentEncoding::QueryItem), "%C3%A4");
    EXPECT_EQ(text::percentEncoded("$+,;:@/", PercentEncoding::FormValue), "%24%2B%2C%3B%3A%40%2F");
    EXPECT_EQ(text::percentEncoded("$+,;:@/", PercentEncoding::QueryItem), "$+,;:@/");
    EXPECT_EQ(text::percentEncoded("?=&#%[]{}<>\"", PercentEncoding::QueryItem),
              "%3F%3D%26%23%25%5B%5D%7B%7D%3C%3E%22");
    EXPECT_EQ(text::percentDecoded("a%20b%C3%A4+"), std::optional<std::string>("a b\xC3\xA4+"));
    EXPECT_FALSE(text::percentDecoded("%2"));
    EXPECT_FALSE(text::percentDecoded("%zz"));
}

TEST(Text, Trimmed) {
    EXPECT_EQ(text::trimmed("  \t\nabc d\r\n"), "abc d");
    EXPECT_EQ(text::trimmed("\xC2\xA0x\xE3\x80\x80"), "x");  // no-break and ideographic spaces
    EXPECT_EQ(text::trimmed(""), "");
    EXPECT_EQ(text::trimmed("plain"), "plain");
}
