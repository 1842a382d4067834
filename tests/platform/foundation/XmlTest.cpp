/*
 * Checks how XML becomes nested values, how raw replies are cleaned before parsing and how bad
 * documents are refused. Attributes and child elements end up in one dictionary under their names.
 * A name that occurs once gives a plain value and a repeated one an array, so code reading the
 * result must expect both. A refused document gives None and an error in the XML domain, never a
 * partial result. A filter can inspect and drop chosen elements during the parse.
 */
#include "platform/foundation/Xml.h"

#include <gtest/gtest.h>

using platform::Value;

namespace {
// For documents expected to parse: a failure is recorded with the parser's error, and the None
// returned lets the caller's lookups go on without crashing. userInfo can be null, so it is tested
// before use.
Value read(std::string_view xml) {
    platform::Error err;
    Value v = platform::parseXmlDictionary(xml, &err);
    EXPECT_TRUE(v.exists()) << err.description() << " " << (err.userInfo ? err.userInfo->description() : "");
    return v;
}
}  // namespace

TEST(Xml, DirectoryWithOneChildIsADictionaryWithTwoAnArray) {
    Value one = read(R"(<?xml version="1.0" encoding="UTF-8"?>
<subsonic-response xmlns="http://subsonic.org/restapi" status="ok" version="1.16.1">
  <directory id="10" name="ABBA">
    <child id="11" title="Arrival" isDir="true"/>
  </directory>
</subsonic-response>)");
    const Value& dir = one["subsonic-response"]["directory"];
    EXPECT_EQ(one["subsonic-response"]["status"], Value("ok"));
    EXPECT_EQ(dir["name"], Value("ABBA"));
    ASSERT_TRUE(dir["child"].isDictionary());
    EXPECT_EQ(dir["child"]["isDir"], Value("true"));  // text, not a boolean

    Value two = read(R"(<subsonic-response status="ok"><directory id="10">
      <child id="11"/><child id="12"/><other/><child id="13"/></directory></subsonic-response>)");
    // The <other/> between the second and third child does not split the array: children are
    // gathered by name, not by adjacency.
    const Value& children = two["subsonic-response"]["directory"]["child"];
    ASSERT_TRUE(children.isArray());
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0]["id"], Value("11"));
    EXPECT_EQ(children[2]["id"], Value("13"));
}

TEST(Xml, TextTakesTheElementsPlaceOnlyWithoutAttributesOrChildren) {
    Value v = read(R"(<r><plain>  hello  </plain><empty/><withAttr lang="en"> hi </withAttr>
      <mixed>before<b>x</b>after</mixed><blankWithAttr a="1">   </blankWithAttr>
      <esc>a &amp; b &#228; &#x1F600;</esc></r>)");
    const Value& r = v["r"];
    EXPECT_EQ(r["plain"], Value("hello"));
    EXPECT_EQ(r["empty"], Value(""));
    EXPECT_EQ(r["withAttr"], Value::dictionary({{"lang", "en"}, {"text", "hi"}}));
    // The text on both sides of <b> is joined with nothing in between and stored under "text".
    EXPECT_EQ(r["mixed"], Value::dictionary({{"b", "x"}, {"text", "beforeafter"}}));
    // Blank text adds no "text" entry once there are attributes, whereas <empty/>, which has
    // neither, becomes an empty string.
    EXPECT_EQ(r["blankWithAttr"], Value::dictionary({{"a", "1"}}));
    EXPECT_EQ(r["esc"], Value("a & b \xC3\xA4 \xF0\x9F\x98\x80"));
}

TEST(Xml, RepeatedNamesKeepDocumentOrderAcrossNesting) {
    Value v = read(R"(<r><indexes><index name="A"><artist id="1"/><artist id="2"/></index>
      <index name="B"><artist id="3"/></index></indexes></r>)");
    const Value& idx = v["r"]["indexes"]["index"];
    ASSERT_EQ(idx.size(), 2u);
    // The same name has two shapes in one document: an array under index A with its two artists, a
    // dictionary under index B with its one.
    EXPECT_EQ(idx[0]["artist"].size(), 2u);
    EXPECT_TRUE(idx[1]["artist"].isDictionary());
    EXPECT_EQ(v.valueForKeyPath("r.indexes.index.name"), Value::array({"A", "B"}));
}

TEST(Xml, MalformedAndHostileInputIsRefused) {
    // The nested entity would expand to just 4 x 10 = 40 characters, so even a small expansion is
    // refused.
    const char* bad[] = {
        "", "<r>", "<r></s>", "<r a='1' a='2'/>", "<r>\x01</r>", "<r>\xff</r>",
        R"(<!DOCTYPE r [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]><r>&b;</r>)",
        R"(<!DOCTYPE r [<!ENTITY x SYSTEM "file:///etc/passwd">]><r>&x;</r>)",
    };
    for (const char* xml : bad) {
        SCOPED_TRACE(xml);
        platform::Error err;
        EXPECT_TRUE(platform::parseXmlDictionary(xml, &err).isNone());
        EXPECT_EQ(err.domain, platform::kXmlErrorDomain);
    }
}

TEST(Xml, CleaningReplacesIllegalCharactersAndRefusesBadUtf8) {
    // U+0001 becomes ";"; U+D7FF, U+FFFD and U+10FFFF stay.
    std::string raw = "<r title=\"a\x01" "b \xED\x9F\xBF \xEF\xBF\xBD \xF4\x8F\xBF\xBF\"/>";
    auto cleaned = platform::cleanXmlReply(raw);
    ASSERT_TRUE(cleaned);
    Value v = read(*cleaned);
    EXPECT_EQ(v["r"]["title"], Value("a;b \xED\x9F\xBF \xEF\xBF\xBD \xF4\x8F\xBF\xBF"));

    EXPECT_FALSE(platform::cleanXmlReply("<r>\xC3</r>"));      // truncated sequence
    EXPECT_FALSE(platform::cleanXmlReply("<r>\xC0\xAF</r>"));  // overlong
    EXPECT_FALSE(platform::cleanXmlReply("<r>\xED\xA0\x80</r>"));  // surrogate
    // Replacement works by character, not by byte: the last three bytes are the single character
    // U+FFFE and give one semicolon.
    EXPECT_EQ(*platform::cleanXmlReply("\x0B\x1F\xEF\xBF\xBE"), ";;;");
    // After a quote, a line feed or a byte order mark is dropped rather than replaced.
    EXPECT_EQ(*platform::cleanXmlReply("a=\"x\"\n b=\"y\"\xEF\xBB\xBF"), "a=\"x\" b=\"y\"");
}

TEST(Xml, AbsurdNestingIsRefusedNotACrash) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    platform::Error err;
    EXPECT_TRUE(platform::parseXmlDictionary(deep, &err).isNone());
    EXPECT_EQ(err.domain, platform::kXmlErrorDomain);
    // 500 closed levels must still parse, so a limit on depth cannot be set below that.
    std::string ok;
    for (int i = 0; i < 500; ++i) ok += "<a>";
    for (int i = 0; i < 500; ++i) ok += "</a>";
    EXPECT_TRUE(platform::parseXmlDictionary(ok).isDictionary());
}

TEST(Xml, CleaningInTheTextItselfGivesWhatACopyWould) {
    struct Case {
        std::string raw, cleaned;
    };
    // In the second case the first quote drops the mark behind it, the second drops the line feed,
    // \x01 becomes a semicolon and the third quote drops the other mark. No change makes the text
    // longer, so it can be written over itself.
    const Case cases[] = {
        {"a=\"1\"\n b=\"2\"\n c=\"3\"\n", "a=\"1\" b=\"2\" c=\"3\""},
        {"\"\xEF\xBB\xBF\"\n\x01\"\xEF\xBB\xBFz", "\"\";\"z"},
        {"\"\n\n\"", "\"\n\""},  // each quote takes one line feed, not the run
        {"\xC3\xA4\"\nx\x02\"\xEF\xBB\xBF\xC3\xA4", "\xC3\xA4\"x;\"\xC3\xA4"},
        {"no quotes here", "no quotes here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        // Works on a copy, because the raw text is needed again for the comparison with
        // cleanXmlReply.
        std::string text = c.raw;
        ASSERT_TRUE(platform::cleanXmlReplyInPlace(text));
        EXPECT_EQ(text, c.cleaned);
        EXPECT_EQ(platform::cleanXmlReply(c.raw), c.cleaned);
    }
    std::string bad = "<r>\xC3</r>";
    EXPECT_FALSE(platform::cleanXmlReplyInPlace(bad));
}

TEST(Xml, AFilterSeesTheElementsAtItsPlaceInOrderAndDropsThoseNotKept) {
    const char* xml = R"(<r><d id="1"><c id="a" k="y"/><c id="b"/><x><c id="deep"/></x><c id="c" k="y"><n>t</n></c></d>
      <c id="top"/></r>)";
    std::vector<std::string> seen;
    // The path runs from the root down and must match in full, so r/d/x/c and r/c never reach the
    // callback. Returning false drops the element: b is seen, but it has no k and is left out.
    platform::XmlElementFilter filter{{"r", "d", "c"}, [&](Value& c) {
                                          seen.push_back(c["id"].string());
                                          return c["k"] == Value("y");
                                      }};
    platform::Error err;
    Value v = platform::parseXmlDictionary(xml, &err, filter);
    ASSERT_TRUE(v.isDictionary()) << err.description();
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
    // The kept ones stay as without a filter, nested content included; elements of the same
    // name elsewhere are not the filter's.
    const Value& kept = v["r"]["d"]["c"];
    ASSERT_TRUE(kept.isArray());
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0]["id"], Value("a"));
    EXPECT_EQ(kept[1]["n"], Value("t"));
    EXPECT_EQ(v["r"]["d"]["x"]["c"]["id"], Value("deep"));
    EXPECT_EQ(v["r"]["c"]["id"], Value("top"));

    // A document damaged after some elements were shown is still refused whole.
    seen.clear();
    // <r> is never closed, yet a and b have already been shown. What a callback collects is not
    // undone by a failed parse, so a caller must discard it when None comes back.
    EXPECT_TRUE(platform::parseXmlDictionary(R"(<r><d><c id="a"/><c id="b"/></d>)", &err, filter).isNone());
    EXPECT_EQ(err.domain, platform::kXmlErrorDomain);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}
