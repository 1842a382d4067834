/*
 * Checks the lenient reading of loosely typed values, such as those from JSON, as strings, numbers
 * and booleans. Casting is strict and gives null for another class, while the conversions accept
 * other types and fall back to 0 or false. An absent value, Value(), is kept apart from a JSON
 * null, Value(nullptr), in casting, text and collections. The last test covers adding to
 * collections, which follows the same distinction.
 */
#include "Categories/ValueCoercion.h"

#include <gtest/gtest.h>

#include "Categories/CollectionHelpers.h"

using namespace tonaric;
using platform::Value;

TEST(ValueCoercion, CastGivesTheValueOnlyForItsClass) {
    Value s("text"), n(3), b(true), d(2.5);
    // The result points at the argument itself, not a copy, so it is valid only as long as that
    // value lives.
    EXPECT_EQ(cast(ValueClass::String, s), &s);
    EXPECT_EQ(cast(ValueClass::Number, s), nullptr);
    EXPECT_EQ(cast(ValueClass::Number, n), &n);
    // A boolean counts as a number, as do integers and fractions.
    EXPECT_EQ(cast(ValueClass::Number, b), &b);
    EXPECT_EQ(cast(ValueClass::Number, d), &d);
    EXPECT_EQ(cast(ValueClass::Dictionary, n), nullptr);
    // The temporary lives until the end of this full expression, so its pointer may be read here
    // but not kept.
    EXPECT_EQ(cast(ValueClass::Null, Value(nullptr))->type(), Value::Type::Null);
    EXPECT_EQ(cast(ValueClass::String, Value()), nullptr);
    EXPECT_EQ(*castString(s), "text");
    EXPECT_EQ(castArray(s), nullptr);
}

TEST(ValueCoercion, Stringify) {
    EXPECT_EQ(stringify(Value("abc")), "abc");
    EXPECT_EQ(stringify(Value(42)), "42");
    EXPECT_EQ(stringify(Value(-7)), "-7");
    EXPECT_EQ(stringify(Value(true)), "1");
    EXPECT_EQ(stringify(Value(false)), "0");
    EXPECT_EQ(stringify(Value(2.5)), "2.5");
    EXPECT_EQ(stringify(Value(nullptr)), "<null>");
    EXPECT_EQ(stringify(Value::dictionary({{"a", 1}})), "{\"a\": 1}");
    // Absent gives no text at all, unlike the JSON null above, which has one.
    EXPECT_FALSE(stringify(Value()));
}

TEST(ValueCoercion, IntegerRuleOfText) {
    // Leading whitespace is skipped, then one sign, then digits are read up to the first other
    // character. The digits must follow the sign directly, so "- 5" gives 0. Values too large for
    // 64 bits stop at the nearest limit instead of wrapping.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"12", 12}, {"12abc", 12}, {"12.5", 12}, {"  -34", -34}, {"+5", 5}, {"\t\n7 days", 7},
        {"abc", 0}, {"", 0}, {"-", 0}, {"- 5", 0}, {"007", 7}, {"true", 0},
        {"9223372036854775807", 9223372036854775807LL},
        {"99999999999999999999", 9223372036854775807LL},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"-99999999999999999999", std::numeric_limits<std::int64_t>::min()},
    };
    for (auto [text, expected] : cases) EXPECT_EQ(integerValueOfText(text), expected) << text;
}

TEST(ValueCoercion, NumbersFromValues) {
    EXPECT_EQ(asNumber(Value("12abc")), Value(12));
    EXPECT_TRUE(asNumber(Value("12abc")).isInteger());
    // The content of a collection isn't looked at: the result is 0, not the element 1.
    EXPECT_EQ(asNumber(Value::array({1})), Value(0));
    EXPECT_TRUE(asNumber(Value()).isNone());  // absent gives nothing, not 0
    EXPECT_EQ(asNumber(Value(true)), Value(true));
    EXPECT_EQ(asNumber(Value(2.5)), Value(2.5));

    EXPECT_DOUBLE_EQ(asDouble(Value("2.75")), 2.75);
    // The longest numeric start counts: the space is skipped, -1.5e2 is read as -150, and reading
    // stops at "x".
    EXPECT_DOUBLE_EQ(asDouble(Value(" -1.5e2x")), -150);
    EXPECT_DOUBLE_EQ(asDouble(Value(".5")), 0.5);
    EXPECT_DOUBLE_EQ(asDouble(Value("x1")), 0);
    // Only digits make a number here, whereas strtod would accept "inf".
    EXPECT_DOUBLE_EQ(asDouble(Value("inf")), 0);
    EXPECT_DOUBLE_EQ(asDouble(Value(3)), 3);
    EXPECT_DOUBLE_EQ(asDouble(Value(true)), 1);
    EXPECT_DOUBLE_EQ(asDouble(Value::dictionary({})), 0);
    EXPECT_DOUBLE_EQ(asDouble(Value()), 0);

    // Fractions are cut toward zero, not rounded, and a value beyond the range is clamped, since a
    // plain cast would be undefined.
    EXPECT_EQ(asNSInteger(Value(3.9)), 3);
    EXPECT_EQ(asNSInteger(Value(-3.9)), -3);
    EXPECT_EQ(asNSInteger(Value(1e300)), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(asNSInteger(Value("42 songs")), 42);
    EXPECT_EQ(asNSInteger(Value(true)), 1);  // a JSON true reads as 1
    EXPECT_EQ(asNSInteger(Value("true")), 0);  // a text true does not
    EXPECT_EQ(asNSInteger(Value(nullptr)), 0);
    EXPECT_EQ(asNSInteger(Value()), 0);
}

TEST(ValueCoercion, BooleanSense) {
    // For text, whitespace, a sign and leading zeros are skipped, and the next character decides:
    // t, y or a digit 1 to 9, in either case, means true. So "  007" reaches 7 and is true, while
    // "-0" runs out and is false. A collection is false even when it has elements.
    struct Case {
        Value value;
        bool expected;
    } cases[] = {
        {Value(true), true},    {Value(false), false},  {Value(1), true},       {Value(0), false},
        {Value(0.5), true},     {Value("true"), true},  {Value("True"), true},  {Value("false"), false},
        {Value("YES"), true},   {Value("yes"), true},   {Value("no"), false},   {Value("1"), true},
        {Value("0"), false},    {Value("  007"), true}, {Value("-0"), false},   {Value("+9"), true},
        {Value("000"), false},  {Value(""), false},     {Value(" t"), true},    {Value(nullptr), false},
        {Value(), false},       {Value::array({1}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(boolValue(c.value), c.expected) << c.value.description();
}

TEST(CollectionHelpers, SafeAddIgnoresMissingObjects) {
    platform::Array a;
    safe_addObject(a, Value(1));
    safe_addObject(a, Value());
    safe_addObject(a, Value(nullptr));  // a null is an object
    EXPECT_EQ(a.size(), 2u);
    std::vector<std::shared_ptr<int>> ptrs;
    // For a vector of pointers, a null pointer is the missing object and is dropped.
    safe_addObject(ptrs, std::shared_ptr<int>());
    safe_addObject(ptrs, std::make_shared<int>(3));
    ASSERT_EQ(ptrs.size(), 1u);
    EXPECT_EQ(*ptrs[0], 3);
}
