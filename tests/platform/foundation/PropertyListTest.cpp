/*
 * Checks that values survive the trip through XML and binary property lists, and that what a list
 * cannot carry is refused with an error. Most tests build a Value, serialize or write it, read it
 * back and compare; others start from stored fixtures or from bytes put together by hand. sample()
 * is the shared reference: the fixtures must equal it, so it and both fixture files have to change
 * together.
 */
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"

using platform::PropertyListFormat;
using platform::Value;
namespace fs = std::filesystem;

namespace {

// Without the environment variable the path is relative to the current directory, so the tests
// must then be run from the source root.
fs::path fixture(const char* name) {
    const char* src = std::getenv("TONARIC_SOURCE_DIR");
    return fs::path(src ? src : ".") / "tests/fixtures/plist" / name;
}

// Mixes the value kinds with nesting, an empty array, non-ASCII text and an `&` that XML has to
// escape. The name is split after \x9F because a hex escape takes every hex digit that follows,
// and the "e" would become part of it. 0.25 is exact in binary, so comparing it for equality is
// sound.
Value sample() {
    return Value::dictionary({
        {"name", "Gr\xC3\xBC\xC3\x9F" "e & more"},
        {"count", 42},
        {"negative", -7},
        {"ratio", 0.25},
        {"enabled", true},
        {"disabled", false},
        {"blob", platform::Data{0, 1, 2, 255}},
        {"created", platform::Date(*platform::parseIso8601("2024-05-01T12:30:00Z"))},
        {"queue", Value::array({"a", Value::dictionary({{"id", 1}}), Value::array({})})},
    });
}

}  // namespace

TEST(PropertyList, FilesMadeByAnotherToolReadCorrectly) {
    for (const char* name : {"sample.xml.plist", "sample.binary.plist"}) {
        SCOPED_TRACE(name);
        platform::Error err;
        Value v = platform::readPropertyListFile(fixture(name), &err);
        ASSERT_TRUE(v.exists()) << err.description();
        EXPECT_EQ(v, sample());
        // The kinds are checked apart from equality, so a boolean read as the number 1 is caught
        // however == treats the two.
        EXPECT_TRUE(v["enabled"].isBool());
        EXPECT_TRUE(v["count"].isInteger());
    }
}

TEST(PropertyList, WrittenListsReadBackEqualInBothFormats) {
    Value v = sample();
    // Needs more than 32 bits. The cast comes before the shift because shifting a plain int by 40
    // is undefined.
    v.set("big", std::int64_t{1} << 40);
    // The one 64-bit integer whose magnitude does not fit the signed type, so code that negates it
    // or parses the digits before the sign would break.
    v.set("min", std::numeric_limits<std::int64_t>::min());
    v.set("empty", "");
    for (auto format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
        fs::path p = platform::files::configFolder() / "out.plist";
        platform::Error err;
        ASSERT_TRUE(platform::writePropertyListFile(p, v, format, &err)) << err.description();
        // No format is passed when reading: it has to be recognised from the contents, since both
        // rounds use the same file name.
        EXPECT_EQ(platform::readPropertyListFile(p), v);
    }
}

TEST(PropertyList, DatesKeepWholeSecondsInXmlAndFractionsInBinary) {
    Value v = Value::array({platform::Date(1714566600.5)});
    auto xml = platform::serializePropertyList(v, PropertyListFormat::Xml);
    auto bin = platform::serializePropertyList(v, PropertyListFormat::Binary);
    ASSERT_TRUE(xml && bin);
    // XML drops the half second, so 1714566600.5 comes back as 1714566600.
    EXPECT_EQ(platform::parsePropertyList(*xml), Value::array({platform::Date(1714566600)}));
    // A half is exact in a double, so the binary round trip can be compared for full equality.
    EXPECT_EQ(platform::parsePropertyList(*bin), v);
}

TEST(PropertyList, DatesBeyondTheRangeAreClampedAndTheSentinelsComeBack) {
    // The first two are the sentinels and must come back unchanged; the last two are ordinary
    // dates outside the range and come back as the sentinel on their side.
    const Value written = Value::array({platform::Date::distantFuture(), platform::Date::distantPast(), platform::Date(4102444800.0),
                                        platform::Date(-2208988800.0)});  // 2100 and 1900
    // Clamped to the ends, which stand for the sentinels: a later date reads as forever.
    const Value read = Value::array({platform::Date::distantFuture(), platform::Date::distantPast(), platform::Date::distantFuture(),
                                     platform::Date::distantPast()});
    for (auto format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
        auto bytes = platform::serializePropertyList(written, format);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(platform::parsePropertyList(*bytes), read);
    }
}

TEST(PropertyList, AnotherToolReadsWhatWeWrite) {
    // Skips rather than fails where the tool is absent, since it is not part of this project.
    if (std::system("command -v plistutil >/dev/null 2>&1") != 0) GTEST_SKIP() << "plistutil not installed";
    fs::path dir = platform::files::cacheFolder();
    ASSERT_TRUE(platform::writePropertyListFile(dir / "ours.plist", sample(), PropertyListFormat::Binary));
    // The quotes keep a folder name with spaces together as one argument.
    std::string cmd = "plistutil -i '" + (dir / "ours.plist").string() + "' -o '" + (dir / "theirs.xml").string() + "' -f xml";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto text = platform::files::readFile(dir / "theirs.xml");
    ASSERT_TRUE(text);
    // Looks at the raw text before parsing it: a mistake shared by our writer and our reader would
    // go unseen in a round trip, but not in what another program wrote.
    EXPECT_NE(text->find("<date>2024-05-01T12:30:00Z</date>"), std::string::npos);
    EXPECT_NE(text->find("<integer>-7</integer>"), std::string::npos);
    EXPECT_EQ(platform::parsePropertyList(*text), sample());
}

TEST(PropertyList, ErrorsAreReported) {
    platform::Error err;
    EXPECT_TRUE(platform::parsePropertyList("not a plist", &err).isNone());
    EXPECT_EQ(err.code, platform::kPropertyListUnreadable);
    EXPECT_TRUE(platform::parsePropertyList("", &err).isNone());
    // A null has no form in a property list, so one inside an array makes the whole list
    // unstorable.
    EXPECT_FALSE(platform::serializePropertyList(Value::array({1, nullptr}), PropertyListFormat::Xml, &err));
    EXPECT_EQ(err.code, platform::kPropertyListUnstorableValue);
    EXPECT_TRUE(platform::readPropertyListFile("/nonexistent.plist", &err).isNone());
    // A missing file is reported in the file domain, so a caller can tell it from a file that was
    // read but could not be parsed.
    EXPECT_EQ(err.domain, platform::files::kFileErrorDomain);
}

TEST(PropertyList, ListWithANulCharacterInATextIsRefused) {
    // A damaged or hand-made list whose one text ("a\0b", in ASCII or UTF-16) holds a NUL
    // character: refused as unreadable, as XML cannot carry it and the process must not abort
    // over a file.
    const std::string ascii = std::string("\x53" "a\0b", 4);
    // Here each character takes two bytes, so one marker and three characters make 7.
    const std::string utf16 = std::string("\x63" "\0a\0\0\0b", 7);
    for (const std::string& object : {ascii, utf16}) {
        std::string bytes = "bplist00" + object;                               // object 0 at offset 8
        // The table follows the object directly: at 8 + 4 = 12 for the ASCII text and at 8 + 7 =
        // 15 for the UTF-16 one. Both fit in one byte.
        const auto tableAt = static_cast<char>(bytes.size());
        bytes += '\x08';                                                        // the offset table
        bytes += std::string(6, '\0') + '\x01' + '\x01';                         // offset and reference sizes
        // The counts and offsets in this closing part are eight bytes wide with the highest byte
        // first, so seven zeros come before the value.
        bytes += std::string(7, '\0') + '\x01';                                  // one object
        bytes += std::string(8, '\0');                                           // the top object is object 0
        bytes += std::string(7, '\0') + tableAt;                                 // where the offset table starts
        platform::Error err;
        EXPECT_TRUE(platform::parsePropertyList(bytes, &err).isNone());
        EXPECT_EQ(err.code, platform::kPropertyListUnreadable);
        // the same list without the NUL reads
        std::string clean = bytes;
        // Overwrites the NUL. In ASCII the marker is at 8, "a" at 9 and the NUL at 10; in UTF-16
        // the NUL takes 11 and 12, and 12 is its low byte. That this version reads shows the
        // refusal above came from the NUL and not from the bytes around it.
        clean[object.size() == 4 ? 10 : 12] = 'x';
        EXPECT_TRUE(platform::parsePropertyList(clean).isString());
    }
    // XML cannot carry one at all
    const std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><string>a";
    platform::Error err;
    // The NUL is appended as a string of length one, because inside a literal it would end the
    // text there.
    EXPECT_TRUE(platform::parsePropertyList(xml + std::string(1, '\0') + "b</string></dict></plist>", &err).isNone());
    EXPECT_EQ(err.code, platform::kPropertyListUnreadable);
    EXPECT_TRUE(platform::parsePropertyList(xml + "b</string></dict></plist>")["k"].isString());
}

TEST(PropertyList, TextsWithANulCharacterAreRefusedNotWrittenCutShort) {
    // Texts reach the defaults from outside (a downloaded JSON document may hold "\u0000"): one
    // the list cannot carry whole is refused, never stored cut at its NUL.
    const std::string nul("x\0y", 3);
    Value text = Value::dictionary({{"k", Value(nul)}});
    // The second key is what the first would become if cut at its NUL, so cutting would also make
    // two entries collide.
    Value key = Value::dictionary({{nul, Value(1)}, {"x", Value(2)}});
    for (const Value& v : {text, key, Value::array({Value(nul)})}) {
        EXPECT_FALSE(platform::isPropertyListValue(v));
        for (auto format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
            platform::Error err;
            EXPECT_FALSE(platform::serializePropertyList(v, format, &err));
            EXPECT_EQ(err.code, platform::kPropertyListUnstorableValue);
            // Asserted because the next line dereferences it.
            ASSERT_TRUE(err.userInfo);
            // A missing message becomes an empty text, so the check below fails with a readable
            // result instead of dereferencing nothing.
            const std::string message = (*err.userInfo)["message"].getString() ? *(*err.userInfo)["message"].getString() : "";
            EXPECT_NE(message.find("NUL"), std::string::npos) << message;
        }
    }
    auto defaults = platform::UserDefaults::inMemory();
    ASSERT_TRUE(defaults->set("k", "kept"));
    EXPECT_FALSE(defaults->set("k", Value(nul)));
    // The refused set must leave the earlier value in place, neither removed nor replaced by a
    // shortened text.
    EXPECT_EQ(defaults->stringForKey("k"), "kept");
}

TEST(PropertyList, FailedWriteLeavesTheOldFile) {
    fs::path p = platform::files::configFolder() / "keep.plist";
    ASSERT_TRUE(platform::writePropertyListFile(p, Value::dictionary({{"v", 1}})));
    // The null cannot be stored, so this write fails, and the file written just before must still
    // read back with its 1.
    EXPECT_FALSE(platform::writePropertyListFile(p, Value::dictionary({{"v", nullptr}})));
    EXPECT_EQ(platform::readPropertyListFile(p), Value::dictionary({{"v", 1}}));
}
