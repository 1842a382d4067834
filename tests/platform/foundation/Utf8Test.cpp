/*
 * Checks the conversions to UTF-8 from UTF-16 bytes and from Latin-1 by comparing their output
 * with literal bytes.
 */
#include "platform/foundation/Utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace std::string_literals;

TEST(Utf8, FromUtf16FollowsTheByteOrderAndRepairsSurrogates) {
    struct Case {
        const char* name;
        // The s suffix keeps zero bytes inside the literal, where a plain C string would end at
        // the first one.
        std::string bytes;
        // An unset order is taken from the mark. For the surrogate pair, 3D D8 00 DE is D83D DE00,
        // and 0x10000 + (0x3D << 10) + 0x200 gives U+1F600.
        std::optional<bool> bigEndian;
        std::string text;
    } cases[] = {
        {"little-endian mark, dropped", "\xFF\xFE" "A\x00\xE9\x00"s, std::nullopt, "A\xC3\xA9"},
        {"big-endian mark, dropped", "\xFE\xFF\x00" "A\x00\xE9"s, std::nullopt, "A\xC3\xA9"},
        {"no mark: little-endian", "A\x00"s, std::nullopt, "A"},
        {"order given: a mark is a character", "\xFE\xFF\x00" "A"s, true, "\xEF\xBB\xBF" "A"},
        {"surrogate pair", "\x3D\xD8\x00\xDE"s, false, "\xF0\x9F\x98\x80"},
        {"lone high surrogate", "\x3D\xD8" "A\x00"s, false, "\xEF\xBF\xBD" "A"},
        {"lone low surrogate", "\x00\xDE"s, false, "\xEF\xBF\xBD"},
        {"odd last byte dropped", "A\x00" "B"s, false, "A"},
        {"empty", "", std::nullopt, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::utf8::fromUtf16(c.bytes, c.bigEndian), c.text) << c.name;
}

TEST(Utf8, FromLatin1EncodesEveryByte) {
    EXPECT_EQ(platform::utf8::fromLatin1("caf\xE9 \xFF\x7F"s), "caf\xC3\xA9 \xC3\xBF\x7F");
    EXPECT_TRUE(platform::utf8::isValid(platform::utf8::fromLatin1("\x80\x81\xA0"s)));
}

}  // namespace
