/*
 * Checks how replies of a Subsonic server, JSON or XML, become values, errors, record lists and
 * lyrics text. XML is first read into the same dictionary shape as JSON, so subsonicReplyError and
 * subsonicLyricsText take either kind. A failed download starts from a file on disk, whose content
 * decides between the server's own error, error 1003 and no error. The tests feed in literal
 * replies and share only homeFile, which writes the files for the download cases.
 */
#include "Model/server/SubsonicResponse.h"

#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace tonaric;
using platform::Value;

namespace {
// TONARIC_HOME must be set, because a path cannot be built from a null pointer. The stream is a
// temporary that closes at the end of its statement, so the content is on disk before the path is
// returned. Binary mode keeps the bytes as given.
std::string homeFile(const std::string& name, const std::string& content) {
    auto path = (std::filesystem::path(std::getenv("TONARIC_HOME")) / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
}
}  // namespace

TEST(SubsonicResponse, StatusOtherThanOkBecomesTheServersErrorWithTheReply) {
    Value failed = platform::parseJson(
        R"({"subsonic-response": {"status": "failed", "version": "1.16.1", "error": {"code": 40}}})");
    auto error = subsonicReplyError(failed);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(kMediaHarvesterErrorDomain, 40));
    ASSERT_TRUE(error->userInfo);
    // The error carries the whole reply, envelope included, so a caller can still read the version
    // or other fields from it.
    EXPECT_EQ(*error->userInfo, failed);
    EXPECT_EQ(subsonicReplyVersion(failed), "1.16.1");

    EXPECT_FALSE(subsonicReplyError(platform::parseJson(R"({"subsonic-response": {"status": "ok"}})")));
    EXPECT_EQ(subsonicReplyVersion(platform::parseJson(R"({"subsonic-response": {"status": "ok"}})")), "");

    // A reply without any status counts as failed too, and a code sent as the text "50" is read as
    // the number 50.
    auto textCode = subsonicReplyError(platform::parseJson(R"({"subsonic-response": {"error": {"code": "50"}}})"));
    EXPECT_EQ(textCode->code, 50);
    auto noCode = subsonicReplyError(platform::parseJson(R"({"subsonic-response": {"status": "failed"}})"));
    EXPECT_EQ(noCode->code, 0);
    auto notDict = subsonicReplyError(platform::parseJson("[1,2]"));
    EXPECT_EQ(notDict->code, 0);
    // With no reply at all there is still an error with code 0, but nothing to attach as userInfo.
    auto none = subsonicReplyError(Value());
    EXPECT_EQ(none->code, 0);
    EXPECT_FALSE(none->userInfo);
}

TEST(SubsonicResponse, XmlRepliesAreCleanedAndReadAsText) {
    // XML attributes become dictionary entries beside the child elements, which is why id, title
    // and isDir can be looked up like JSON keys.
    Value reply = readSubsonicXmlReply(
        "<subsonic-response status=\"ok\" version=\"1.16.1\"><directory id=\"1\">"
        "<child id=\"2\" title=\"a\x01z \xED\x9F\xBF \xEF\xBF\xBD \xF4\x8F\xBF\xBF\" isDir=\"false\"/>"
        "</directory></subsonic-response>");
    ASSERT_TRUE(reply.isDictionary());
    EXPECT_FALSE(subsonicReplyError(reply));
    const Value& child = reply["subsonic-response"]["directory"]["child"];
    // The control byte between a and z is replaced by a semicolon instead of failing the parse,
    // while the multi-byte characters pass through unchanged.
    EXPECT_EQ(child["title"].string(), "a;z \xED\x9F\xBF \xEF\xBF\xBD \xF4\x8F\xBF\xBF");
    // Attributes stay text: isDir is the string "false", not a boolean, so a test for mere
    // presence would take it as set.
    EXPECT_EQ(child["isDir"].string(), "false");
    EXPECT_TRUE(readSubsonicXmlReply("<a>\xff\xfe</a>").isNone());
    EXPECT_TRUE(readSubsonicXmlReply("not xml").isNone());
}

TEST(SubsonicResponse, RecordsAtAKeyPathAreAlwaysAFlatList) {
    Value one = platform::parseJson(R"({"subsonic-response": {"directory": {"child": {"id": "1"}}}})");
    // A server may send a lone child as a dictionary instead of a list; it comes back as a list of
    // one, so callers can loop without checking the shape.
    auto records = arrayFromKeyPath("subsonic-response.directory.child", one);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["id"].string(), "1");
    EXPECT_TRUE(arrayFromKeyPath("subsonic-response.nothing.here", one).empty());

    Value indexes = platform::parseJson(R"({"subsonic-response": {"artists": {"index": [
        {"name": "A", "artist": [{"id": "a1"}, {"id": "a2"}]},
        {"name": "B", "artist": {"id": "b1"}},
        {"name": "C"}]}}})");
    // Lists met on the way are walked and their results joined: index A gives two artists, B gives
    // its single one and C has none, so 2 + 1 + 0 = 3 records in reply order.
    records = arrayFromKeyPath("subsonic-response.artists.index.artist", indexes);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]["id"].string(), "a1");
    EXPECT_EQ(records[1]["id"].string(), "a2");
    EXPECT_EQ(records[2]["id"].string(), "b1");
    // The path ends at strings here. Only dictionaries count as records, so the result is empty.
    EXPECT_TRUE(arrayFromKeyPath("subsonic-response.artists.index.name", indexes).empty());
}

TEST(SubsonicResponse, StringArraysAndErrorCodes) {
    // An array that starts with a string comes back as it is, with 2 still a number, whereas an
    // array of numbers is converted to text item by item.
    EXPECT_EQ(stringArrayFromArray(Value::array({"1", 2})), (platform::Array{Value("1"), Value(2)}));
    EXPECT_EQ(stringArrayFromArray(Value::array({1, 2})), (platform::Array{Value("1"), Value("2")}));
    EXPECT_TRUE(stringArrayFromArray(Value()).empty());
    EXPECT_EQ(mapErrorToMediaHarvesterErrorDomain(Value(70)), 70);
    EXPECT_EQ(mapErrorToMediaHarvesterErrorDomain(Value("41")), 41);
    EXPECT_EQ(mapErrorToMediaHarvesterErrorDomain(Value()), 0);
}

TEST(SubsonicResponse, AFailedDownloadIsReadForTheServersError) {
    auto empty = interpretFailedDownloadToFile(homeFile("empty", ""));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->is(kMediaHarvesterErrorDomain, 1003));
    EXPECT_FALSE(empty->userInfo);
    // homeFile creates "x", but the suffix names a file that was not written; a missing file gives
    // the same 1003 as an empty one.
    EXPECT_TRUE(interpretFailedDownloadToFile(homeFile("x", "") + ".missing")->is(kMediaHarvesterErrorDomain, 1003));

    auto denied = interpretFailedDownloadToFile(
        homeFile("denied", R"({"subsonic-response": {"status": "failed", "error": {"code": 50}}})"));
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->code, 50);
    ASSERT_TRUE(denied->userInfo);
    EXPECT_EQ((*denied->userInfo)["subsonic-response"]["error"]["code"], Value(50));

    EXPECT_FALSE(interpretFailedDownloadToFile(homeFile("ok", R"({"subsonic-response": {"status": "ok"}})")));
    // Audio, or a page that is not the server's reply, is no error of the server.
    EXPECT_FALSE(interpretFailedDownloadToFile(homeFile("audio", "ID3\x03garbage")));
    EXPECT_FALSE(interpretFailedDownloadToFile(homeFile("page", "<html><body>Bad gateway</body></html>")));
    // In XML the code is an attribute and so arrives as the text "70"; the error still holds the
    // number 70.
    auto xml = interpretFailedDownloadToFile(homeFile(
        "xml", R"(<?xml version="1.0"?><subsonic-response status="failed"><error code="70" message="x"/></subsonic-response>)"));
    ASSERT_TRUE(xml);
    EXPECT_EQ(xml->code, 70);
}

TEST(SubsonicResponse, LyricsAreReadFromJsonAndXmlReplies) {
    struct Case {
        const char* name;
        Value reply;
        const char* text;  // nullptr: no lyrics
    };
    // The line break inside the XML literal has to match the \n escape of the JSON case, and &amp;
    // has to come out as a plain ampersand. A value that is not a string, such as 3, counts as no
    // lyrics.
    const Case cases[] = {
        {"json", platform::parseJson(R"({"subsonic-response":{"status":"ok","lyrics":{"artist":"A","title":"T","value":"La la\nLa"}}})"),
         "La la\nLa"},
        {"xml with attributes",
         readSubsonicXmlReply(R"(<subsonic-response status="ok"><lyrics artist="A" title="T">La la
La</lyrics></subsonic-response>)"),
         "La la\nLa"},
        {"xml without attributes", readSubsonicXmlReply(R"(<subsonic-response status="ok"><lyrics>La &amp; la</lyrics></subsonic-response>)"),
         "La & la"},
        {"json without text", platform::parseJson(R"({"subsonic-response":{"status":"ok","lyrics":{}}})"), nullptr},
        {"json with a number", platform::parseJson(R"({"subsonic-response":{"status":"ok","lyrics":{"value":3}}})"), nullptr},
        {"xml without text", readSubsonicXmlReply(R"(<subsonic-response status="ok"><lyrics artist="A"/></subsonic-response>)"), nullptr},
        {"xml empty element", readSubsonicXmlReply(R"(<subsonic-response status="ok"><lyrics></lyrics></subsonic-response>)"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this check a reply that failed to parse would also give no text, and the nullptr
        // cases would pass for the wrong reason.
        ASSERT_TRUE(c.reply.isDictionary());
        const Value text = subsonicLyricsText(c.reply);
        if (c.text)
            EXPECT_EQ(text, Value(c.text));
        else
            EXPECT_TRUE(text.isNone()) << text.description();
    }
}
