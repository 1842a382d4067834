// The sanitiser against hostile and sloppy markup: only allowed text and web links come out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/HtmlSanitizer.h"

using namespace platform::ui;

namespace {

}  // namespace

namespace platform::ui {
void PrintTo(const FormattedRun& run, std::ostream* os) {
    *os << "{\"" << run.text << "\"" << (run.bold ? " bold" : "") << (run.italic ? " italic" : "")
        << (run.link ? " link " + *run.link : std::string()) << "}";
}
}  // namespace platform::ui

namespace {

// One row of the table. The text and the links are compared whole, so an extra link or one out of
// order fails too.
struct Case {
    const char* name;
    std::string html;
    std::string text;
    std::vector<std::string> links;
};

}  // namespace

TEST(HtmlSanitizerTest, HostileAndSloppyFragmentsGiveOnlyAllowedTextAndWebLinks) {
    // An empty list means that no link may come out. A refused link loses its target but keeps its
    // words, as "js" does, while script, style, iframe, form and svg go with all they contain.
    // Angle brackets written as entities are text and do appear in the output.
    const std::vector<Case> cases = {
        {"script with content", "<p>Hello <script>document.write('evil')</script>world</p>", "Hello world", {}},
        {"image with an event", "<img src=x onerror=alert(1)>after", "after", {}},
        {"event attribute on a link",
         "<a href=\"http://x.org/a\" onclick=\"steal()\">x</a>", "x", {"http://x.org/a"}},
        {"javascript link", "<a href=\"javascript:alert(1)\">js</a>", "js", {}},
        {"javascript link with blanks", "<a href=\" JaVaScRiPt:alert(1)\">js</a>", "js", {}},
        {"data link", "<a href=\"data:text/html;base64,PHNjcmlwdD4=\">d</a>", "d", {}},
        {"relative and scheme-less links", "<a href=\"/wiki\">r</a> <a href=\"//evil.org/\">s</a>", "r s", {}},
        {"iframe", "<iframe src=\"http://e.org\">inside</iframe>after", "after", {}},
        {"style in the text", "<style>p{display:none}</style><p>text</p>", "text", {}},
        {"form", "<form action=\"http://e.org\"><input value=secret>in form</form>out", "out", {}},
        {"svg script", "<svg><script>alert(1)</script><text>svg</text></svg>kept", "kept", {}},
        {"comment", "a<!-- <script>x</script> -->b", "ab", {}},
        {"other elements keep their text", "<div onclick=\"x()\"><span>Div</span> <h1>text</h1></div>", "Div text", {}},
        {"entities", "Caf&eacute; &amp; &apos;x&apos; &lt;b&gt;not bold&lt;/b&gt;", "Café & 'x' <b>not bold</b>", {}},
        {"an unknown entity stays", "&bogus; &#233;", "&bogus; é", {}},
        {"a link trimmed, upper-case scheme", "<a href=\"  HTTPS://ok.org/x \">ok</a>", "ok", {"HTTPS://ok.org/x"}},
        {"white space collapses", "  one \n\t two  ", "one two", {}},
        {"paragraphs and breaks", "intro<p>first<br>second</p>tail", "intro\nfirst\nsecond\ntail", {}},
        {"lists", "<ul><li>one<li>two</ul><ol><li>a</li><li>b</li></ol>", "\u2022 one\n\u2022 two\n1. a\n2. b", {}},
        {"nothing", "", "", {}},
    };
    // The checks are EXPECTs, so a failing row does not hide the rows after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto document = sanitizeHtml(c.html);
        EXPECT_EQ(document.text(), c.text);
        EXPECT_EQ(document.links(), c.links);
        EXPECT_FALSE(document.truncated);
    }
}

TEST(HtmlSanitizerTest, UnclosedAndNestedTagsGiveBoldItalicAndLinkRuns) {
    // The parser closes what an end tag leaves open inside it (the italic ends with the bold);
    // a collapsed space goes with the text before it.
    const auto document =
        sanitizeHtml("<b>bold <i>both</b> plain <i>italic <a href=\"https://a.org\">a <em>link</em></a> after");
    // An ASSERT, because blocks[0] is read below and would be out of range without a block.
    ASSERT_EQ(document.blocks.size(), 1u);
    // The em inside the link starts no new run, since the text is italic already. The space after
    // the link falls to the next run, so the link covers its own words only, and that run is still
    // italic because the i is never closed.
    const std::vector<FormattedRun> expected = {
        {"bold ", true, false, std::nullopt},
        {"both ", true, true, std::nullopt},
        {"plain ", false, false, std::nullopt},
        {"italic ", false, true, std::nullopt},
        {"a link", false, true, "https://a.org"},
        {" after", false, true, std::nullopt},
    };
    EXPECT_EQ(document.blocks[0].runs, expected);
}

TEST(HtmlSanitizerTest, ReadsOnlyTheHeadsStyleSheet) {
    const auto document = sanitizeHtml(
        "<html><head><style type=\"text/css\">body {    font-size: 20px;    color: rgb(10,20,30);}"
        "a {    color: " + platform::graphics::Color::rgb255(0, 122, 255).toCss() + ";    text-decoration: none;}</style></head>"
        "<body>text<style>body { color: rgb(255,255,255); font-size: 1px }</style></body></html>");
    // If the style element in the body were read as well, the size would be 1 and the text white;
    // if it were kept as content, its rules would show here.
    EXPECT_EQ(document.text(), "text");
    EXPECT_EQ(document.style.fontSize, 20.0);
    EXPECT_EQ(document.style.textColor, platform::graphics::Color::rgb255(10, 20, 30));
    // The sheet was built with toCss, so this also checks that its output reads back as an equal
    // colour.
    EXPECT_EQ(document.style.linkColor, platform::graphics::Color::rgb255(0, 122, 255));
}

TEST(HtmlSanitizerTest, InputPastOneMebibyteIsCutAndDeepNestingDoesNotOverflow) {
    std::string huge = "<p>";
    huge.append(2u << 20, 'a');
    huge += "<script>x</script></p>";
    const auto big = sanitizeHtml(huge);
    EXPECT_TRUE(big.truncated);
    const std::string text = big.text();
    // The input holds 2,097,152 letters. The lower bound keeps a result that dropped nearly all of
    // them from passing.
    EXPECT_GT(text.size(), 1000000u);
    EXPECT_LE(text.size(), kMaxDocumentBytes);
    EXPECT_EQ(text.find_first_not_of('a'), std::string::npos);

    // The parser gives up below a sane depth; what it kept is plain text, and the walk over
    // what it built does not recurse.
    std::string deep = "before ";
    // This opens 60,000 elements and closes none.
    for (int i = 0; i < 20000; ++i) deep += "<b><i><span>";
    deep += "deep<script>x</script>";
    const auto nested = sanitizeHtml(deep);
    // A search with rfind from position 0 can match only there, which makes it a test of the
    // prefix. The word "deep" is not asked for, since the parser may stop before it.
    EXPECT_EQ(nested.text().rfind("before", 0), 0u);
    EXPECT_EQ(nested.text().find('<'), std::string::npos);
}

TEST(HtmlSanitizerTest, WebAddresses) {
    for (const char* good : {"http://a.org", "https://a.org/x?y#z", "HTTP://a.org"}) EXPECT_TRUE(isWebAddress(good)) << good;
    // Among the refused are a web scheme without a host, with a single slash, and with a blank in
    // the host.
    for (const char* bad : {"", "http://", "https:///x", "ftp://a.org", "javascript:alert(1)", "about:blank",
                            "http://a b.org", "data:text/html,x", "http:/a.org"})
        EXPECT_FALSE(isWebAddress(bad)) << bad;
}
