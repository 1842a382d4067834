#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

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
    EXPECT_TRUE(v["big"].isDouble());
    EXPECT_EQ(*v["d"].getDouble(), 2.75);
    EXPECT_EQ(v["t"].getBool(), std::optional<bool>(true));
    EXPECT_EQ(v["f"].getBool(), std::optional<bool>(false));
    EXPECT_TRUE(v["n"].isNull());
    EXPECT_TRUE(v["absent"].isNone());
    EXPECT_EQ(v["a"], Value::array({1, "2", Value::array({3})}));
    EXPECT_EQ(v["o"].dictionaryItems().keys(), (std::vector<std::string>{"z", "y"}));
    EXPECT_EQ(v.dictionaryItems().keys().front(), "s");
}

TEST(Json, RepeatedKeyKeepsTheLastValue) {
    Value v = platform::parseJson(R"({"a":1,"b":2,"a":3})");
    EXPECT_EQ(*v["a"].getInteger(), 3);
    EXPECT_EQ(v.size(), 2u);
}

TEST(Json, MalformedInputGivesNoneAndAnError) {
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
    EXPECT_EQ(platform::toJson(v), R"(["aGk=","1970-01-01T00:00:01.500Z"])");
}

TEST(Json, RoundTripsAndEscapes) {
    Value v = Value::dictionary({{"q", "a\"b\\c\n\x01"}, {"u", "\xE2\x82\xAC"}, {"neg", -9007199254740993LL},
                                 {"e", Value::dictionary({})}, {"l", Value::array({})}});
    std::string text = platform::toJson(v);
    EXPECT_EQ(platform::parseJson(text), v);
    EXPECT_NE(text.find("\\u0001"), std::string::npos);
}

TEST(Json, InvalidUtf8IsReplacedWhenWriting) {
    std::string text = platform::toJson(Value(std::string("a\xff" "b")));
    EXPECT_EQ(text, "\"a\xEF\xBF\xBD" "b\"");
}

TEST(Json, AbsurdNestingIsRefusedNotACrash) {
    std::string deep(100000, '[');
    platform::Error err;
    EXPECT_TRUE(platform::parseJson(deep, &err).isNone());
    ASSERT_TRUE(err.userInfo);
    EXPECT_NE((*err.userInfo)["message"].string().find("nesting"), std::string::npos);
    std::string ok = std::string(500, '[') + std::string(500, ']');
    EXPECT_TRUE(platform::parseJson(ok).isArray());
}
