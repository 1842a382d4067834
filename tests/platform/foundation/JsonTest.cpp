/*
 * Checks the JSON reader and writer against the Value type. Parsing is tested for the kinds it
 * must tell apart, for key order and for errors that come back as a none value with a message.
 * Writing is compared with exact text, and the compact output is also compared with the sorted
 * output, which takes another path through the code. Strings with broken UTF-8 run through both
 * directions: the parser refuses them, the writer replaces the bad bytes.
 */
#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using platform::Value;

TEST(Json, ParsesEveryKindAndKeepsBooleansBoolean) {
    platform::Error err;
    Value v = platform::parseJson(
        R"({"s":"t\u00e4","i":-42,"big":18446744073709551615,"d":2.75,"t":true,"f":false,"n":null,)"
        R"("a":[1,"2",[3]],"o":{"z":1,"y":2}})",
        &err);
    ASSERT_TRUE(v.isDictionary()) << err.description();
    EXPECT_EQ(v["s"].string(), "t\xC3\xA4");
    EXPECT_EQ(*v["i"].getInteger(), -42);
    // This is 2^64 - 1, above the largest signed 64-bit integer, so it is kept as a double instead
    // of wrapping to a negative number.
    EXPECT_TRUE(v["big"].isDouble());
    EXPECT_EQ(*v["d"].getDouble(), 2.75);
    EXPECT_EQ(v["t"].getBool(), std::optional<bool>(true));
    EXPECT_EQ(v["f"].getBool(), std::optional<bool>(false));
    EXPECT_TRUE(v["n"].isNull());
    // A missing key gives none, which is not the same as the null stored under n.
    EXPECT_TRUE(v["absent"].isNone());
    EXPECT_EQ(v["a"], Value::array({1, "2", Value::array({3})}));
    // Keys keep the order of the text, z before y, rather than being sorted.
    EXPECT_EQ(v["o"].dictionaryItems().keys(), (std::vector<std::string>{"z", "y"}));
    EXPECT_EQ(v.dictionaryItems().keys().front(), "s");
}

TEST(Json, RepeatedKeyKeepsTheLastValue) {
    Value v = platform::parseJson(R"({"a":1,"b":2,"a":3})");
    EXPECT_EQ(*v["a"].getInteger(), 3);
    // The repeated key replaces its earlier value and adds no second entry, so three pairs leave
    // two keys.
    EXPECT_EQ(v.size(), 2u);
}

TEST(Json, MalformedInputGivesNoneAndAnError) {
    // Covers empty input, text that ends early, a missing value, an unfinished literal, extra text
    // after a complete value and a byte that is not UTF-8.
    const char* bad[] = {"", "{", "{\"a\":}", "[1,2", "tru", "{\"a\":1} trailing", "\"\xff\""};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        platform::Error err;
        Value v = platform::parseJson(text, &err);
        EXPECT_TRUE(v.isNone());
        EXPECT_EQ(err.domain, platform::kJsonErrorDomain);
        ASSERT_TRUE(err.userInfo);
        EXPECT_FALSE((*err.userInfo)["message"].string().empty());
    }
}

TEST(Json, WritesInInsertionOrderOrSorted) {
    Value v = Value::dictionary({{"b", true}, {"a", Value::array({1, 2.5, nullptr, "x"})}});
    EXPECT_EQ(platform::toJson(v), R"({"b":true,"a":[1,2.5,null,"x"]})");
    EXPECT_EQ(platform::toJson(v, {.sortKeys = true}), R"({"a":[1,2.5,null,"x"],"b":true})");
    EXPECT_EQ(platform::toJson(v, {.pretty = true}),
              "{\n  \"b\": true,\n  \"a\": [\n    1,\n    2.5,\n    null,\n    \"x\"\n  ]\n}");
}

TEST(Json, WritesDataAndDatesAsText) {
    Value v = Value::array({Value(platform::Data{'h', 'i'}), Value(platform::Date(1.5))});
    // JSON has no type for either: data becomes base64, and a date of 1.5 seconds after 1970
    // becomes UTC text with milliseconds.
    EXPECT_EQ(platform::toJson(v), R"(["aGk=","1970-01-01T00:00:01.500Z"])");
}

TEST(Json, RoundTripsAndEscapes) {
    // The negative number is -(2^53 + 1), which a double cannot hold, so it survives the round
    // trip only if integers stay integers throughout.
    Value v = Value::dictionary({{"q", "a\"b\\c\n\x01"}, {"u", "\xE2\x82\xAC"}, {"neg", -9007199254740993LL},
                                 {"e", Value::dictionary({})}, {"l", Value::array({})}});
    std::string text = platform::toJson(v);
    EXPECT_EQ(platform::parseJson(text), v);
    EXPECT_NE(text.find("\\u0001"), std::string::npos);
}

TEST(Json, InvalidUtf8IsReplacedWhenWriting) {
    std::string text = platform::toJson(Value(std::string("a\xff" "b")));
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // escape before it. The three bytes are U+FFFD, the replacement character.
    EXPECT_EQ(text, "\"a\xEF\xBF\xBD" "b\"");
}

// The compact text is written straight from the value; the sorted text still goes through the
// JSON library. With keys already in byte order the two must be the same text, byte for byte.
TEST(Json, TheCompactTextIsTheLibrarysText) {
    // The values cover negative zero, very small and very large magnitudes and the limits of
    // double. NaN and infinity have no JSON number, so both writers must agree on what to put in
    // their place.
    const double doubles[] = {0.1, 1.0 / 3, -0.0, 1e-7, 123456.789, 1e15, 1e16, 1e21, 5e-324, 1.7976931348623157e308,
                              -2.5e-5, 100.0, 3.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()};
    platform::Array numbers;
    for (double d : doubles) numbers.push_back(Value(d));
    // The smallest integer has no positive counterpart in 64 bits, so a writer that negates first
    // and then prints digits would overflow.
    numbers.push_back(Value(std::numeric_limits<std::int64_t>::min()));
    numbers.push_back(Value(std::numeric_limits<std::int64_t>::max()));
    // After the ordinary and control characters come broken sequences: a lone continuation byte,
    // characters cut short in the middle and at the end, an overlong form and an encoded
    // surrogate.
    const char* strings[] = {"plain", "", "a\"b\\c", "tab\tnew\nline\r\b\f\x01\x1f\x7f", "\xC3\xA9t\xC3\xA9",
                             "\xE2\x82\xAC \xF0\x9F\x8E\xB5", "lone \x80 byte", "cut \xE2\x82", "\xC0\xAF overlong",
                             "\xED\xA0\x80 surrogate", "end \xF0\x9F\x8E"};
    platform::Array texts;
    for (const char* t : strings) texts.push_back(Value(std::string(t)));
    // The keys begin with a, b, c and d so that insertion order is already sorted order; otherwise
    // the two texts could differ in order alone.
    Value v = Value::dictionary({{"a numbers", Value(std::move(numbers))},
                                 {"b texts", Value(std::move(texts))},
                                 {"c nested", Value::array({Value::dictionary({}), Value::array({}), Value(), nullptr,
                                                            Value::dictionary({{"k", true}, {"l", false}})})},
                                 {"d \xC3\xA9 key \"q\"", Value(platform::Data{0, 255, 7})}});
    const std::string compact = platform::toJson(v);
    EXPECT_EQ(compact, platform::toJson(v, {.sortKeys = true}));
    // Agreement alone would also hold if both writers made the same mistake, so one replacement is
    // checked against fixed bytes.
    EXPECT_NE(compact.find("\"lone \xEF\xBF\xBD byte\""), std::string::npos) << compact;
    EXPECT_EQ(platform::toJson(Value(0.1)), "0.1");
    // A whole double keeps its fraction, which tells it apart from the integer 3 in the text.
    EXPECT_EQ(platform::toJson(Value(3.0)), "3.0");
}

TEST(Json, AbsurdNestingIsRefusedNotACrash) {
    std::string deep(100000, '[');
    platform::Error err;
    EXPECT_TRUE(platform::parseJson(deep, &err).isNone());
    ASSERT_TRUE(err.userInfo);
    EXPECT_NE((*err.userInfo)["message"].string().find("nesting"), std::string::npos);
    // Refusing deep input must not cost reasonable input: 500 levels still parse.
    std::string ok = std::string(500, '[') + std::string(500, ']');
    EXPECT_TRUE(platform::parseJson(ok).isArray());
}
