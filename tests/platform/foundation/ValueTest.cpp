/*
 * Pins down how a dynamically typed value behaves: which type a constructor gives, what a read of
 * the wrong type returns, how equality treats numbers and dictionary order, and when copies
 * separate. Wrong-type reads give an empty result, so lookups can be chained without checks, while
 * a write to the wrong type is refused by returning false. None, the default-constructed value,
 * means absence and is not null: a missing key reads as None, and setting a key to None removes
 * it. The last test copies and writes one shared payload from several threads.
 */
#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

#include <thread>

using platform::Array;
using platform::Dictionary;
using platform::Value;

TEST(Value, ScalarsKeepTheirTypes) {
    EXPECT_TRUE(Value().isNone());
    EXPECT_FALSE(Value().exists());
    EXPECT_TRUE(Value(nullptr).isNull());
    EXPECT_TRUE(Value(true).isBool());
    EXPECT_FALSE(Value(true).isInteger());
    // A boolean passes isNumber although it fails isInteger, so isNumber alone does not tell a
    // caller that getInteger will give a result.
    EXPECT_TRUE(Value(true).isNumber());
    EXPECT_TRUE(Value(7).isInteger());
    EXPECT_TRUE(Value(7u).isInteger());
    EXPECT_TRUE(Value(std::size_t{7}).isInteger());
    EXPECT_TRUE(Value(2.5).isDouble());
    EXPECT_TRUE(Value("x").isString());
    EXPECT_TRUE(Value(std::string("x")).isString());
    EXPECT_TRUE(Value(platform::Data{1, 2}).isData());
    EXPECT_TRUE(Value(platform::Date(5)).isDate());
    // 18446744073709551615 is 2^64 - 1, beyond the largest signed 64-bit integer, so it turns into
    // a double and may lose precision; 42 fits and stays an integer.
    EXPECT_EQ(Value::fromUnsigned(18446744073709551615ull).type(), Value::Type::Double);
    EXPECT_EQ(*Value::fromUnsigned(42).getInteger(), 42);
}

TEST(Value, WrongTypeReadsGiveNothingInsteadOfCrashing) {
    const Value values[] = {Value(), Value(nullptr), Value(true), Value(3), Value(1.5), Value("s"),
                            Value(platform::Data{1}), Value(platform::Date(1)),
                            Value::array({1, 2}), Value::dictionary({{"k", 1}})};
    // The same checks run on each value, and each block leaves out the types for which the read is
    // the right one.
    for (const Value& v : values) {
        SCOPED_TRACE(v.description());
        if (!v.isDictionary()) {
            EXPECT_TRUE(v["k"].isNone());
            // The first lookup gives None, and None accepts further keys and indexes, so the chain
            // ends in None however long it is.
            EXPECT_TRUE(v["k"]["deeper"][3].isNone());
            EXPECT_EQ(v.find("k"), nullptr);
            EXPECT_TRUE(v.dictionaryItems().empty());
        }
        if (!v.isArray()) {
            EXPECT_TRUE(v[0].isNone());
            EXPECT_TRUE(v.arrayItems().empty());
        }
        if (!v.isString()) {
            EXPECT_EQ(v.getString(), nullptr);
            // string() gives the same result for a wrong type as for an empty string; getString()
            // tells them apart by its null pointer.
            EXPECT_EQ(v.string(), "");
        }
        if (!v.isArray() && !v.isDictionary()) {
            EXPECT_EQ(v.size(), 0u);
        }
    }
    Value a = Value::array({1, 2});
    EXPECT_TRUE(a[2].isNone());
    // A negative index is out of range and does not count back from the end.
    EXPECT_TRUE(a[-1].isNone());
    EXPECT_EQ(*a[1].getInteger(), 2);
}

TEST(Value, ExactGettersDoNotCoerce) {
    EXPECT_FALSE(Value(true).getInteger());
    // The getter's result converts to false when there is no value, so this checks for an absent
    // result, not for a boolean that is false.
    EXPECT_FALSE(Value(1).getBool());
    EXPECT_FALSE(Value("12").getInteger());
    EXPECT_EQ(*Value(3).getDouble(), 3.0);  // an integer reads as a double
    EXPECT_FALSE(Value(3.5).getInteger());
}

TEST(Value, NumbersCompareByValueButBooleansAreNotNumbers) {
    EXPECT_EQ(Value(1), Value(1.0));
    EXPECT_NE(Value(1), Value(1.5));
    EXPECT_NE(Value(true), Value(1));
    EXPECT_NE(Value(false), Value(0));
    EXPECT_NE(Value("1"), Value(1));
    EXPECT_EQ(Value(nullptr), Value(nullptr));
    EXPECT_NE(Value(nullptr), Value());
}

TEST(Value, DictionaryKeepsInsertionOrderAndComparesWithoutIt) {
    Value d = Value::dictionary({{"b", 1}, {"a", 2}, {"c", 3}});
    EXPECT_EQ(d.dictionaryItems().keys(), (std::vector<std::string>{"b", "a", "c"}));
    d.set("a", 20);  // replacing keeps the position
    EXPECT_EQ(d.dictionaryItems().keys(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(*d["a"].getInteger(), 20);
    // Equality looks at keys and values only: the order here is c, a, b against b, a, c in d.
    EXPECT_EQ(d, Value::dictionary({{"c", 3}, {"a", 20}, {"b", 1}}));
    EXPECT_NE(d, Value::dictionary({{"c", 3}, {"a", 20}}));
    d.set("b", Value());  // None removes
    EXPECT_FALSE(d.contains("b"));
    EXPECT_EQ(d.size(), 2u);
}

TEST(Value, LargeDictionaryLooksUpEveryKeyAfterRemovals) {
    Dictionary d;
    for (int i = 0; i < 100; ++i) d.set("k" + std::to_string(i), i);
    // Takes out k0, k3 and so on up to k99, 34 of the 100 keys. The 66 left must still lead to
    // their own numbers, which fails if a lookup uses a position from before a removal.
    for (int i = 0; i < 100; i += 3) EXPECT_TRUE(d.remove("k" + std::to_string(i)));
    for (int i = 0; i < 100; ++i) {
        const Value* v = d.find("k" + std::to_string(i));
        if (i % 3 == 0) {
            EXPECT_EQ(v, nullptr) << i;
        } else {
            ASSERT_NE(v, nullptr) << i;
            EXPECT_EQ(*v->getInteger(), i);
        }
    }
    d.set("k50", -1);
    EXPECT_EQ(*d["k50"].getInteger(), -1);
    Dictionary copy = d;  // the copy has its own index
    copy.set("k1", 1000);
    EXPECT_EQ(*d["k1"].getInteger(), 1);
    EXPECT_EQ(*copy["k1"].getInteger(), 1000);
}

TEST(Value, CopiesShareUntilWrittenThenDiverge) {
    Value a = Value::dictionary({{"list", Value::array({1, 2})}});
    Value b = a;
    EXPECT_EQ(a.getDictionary(), b.getDictionary());  // no deep copy
    // The write has to give b a payload of its own first, or "x" would appear in a as well.
    b.set("x", "y");
    EXPECT_FALSE(a.contains("x"));
    EXPECT_TRUE(b.contains("x"));
    // The rule holds for nested values too: list shares the array inside a until the append, which
    // leaves the one in a at two elements.
    Value list = a["list"];
    list.append(3);
    EXPECT_EQ(a["list"].size(), 2u);
    EXPECT_EQ(list.size(), 3u);
}

TEST(Value, MutationOnWrongTypeIsRefusedAndNoneBecomesContainer) {
    Value s("text");
    EXPECT_FALSE(s.set("k", 1));
    EXPECT_FALSE(s.append(1));
    EXPECT_EQ(s, Value("text"));
    Value n;
    EXPECT_TRUE(n.append(1));
    // Appending None reports success although nothing is added, so a true result does not prove
    // that the array grew.
    EXPECT_TRUE(n.append(Value()));  // ignored
    EXPECT_EQ(n, Value::array({1}));
    Value m;
    EXPECT_TRUE(m.set("k", 1));
    EXPECT_TRUE(m.isDictionary());
    EXPECT_FALSE(m.remove("absent"));
}

TEST(Value, KeyPathWalksDictionariesAndMapsOverArrays) {
    Value reply = Value::dictionary(
        {{"subsonic-response",
          Value::dictionary({{"error", Value::dictionary({{"code", 40}})},
                             {"index", Value::array({Value::dictionary({{"artist", Value::array({"a", "b"})}}),
                                                     Value::dictionary({{"name", "x"}})})}})}});
    EXPECT_EQ(reply.valueForKeyPath("subsonic-response.error.code"), Value(40));
    EXPECT_TRUE(reply.valueForKeyPath("subsonic-response.error.message").isNone());
    EXPECT_TRUE(reply.valueForKeyPath("subsonic-response.error.code.deeper").isNone());
    // Over an array the rest of the path is read from each element. The first gives its artist
    // array, kept nested and not flattened; the second has no artist and gives null, so results
    // stay in step with the elements.
    EXPECT_EQ(reply.valueForKeyPath("subsonic-response.index.artist"),
              Value::array({Value::array({"a", "b"}), Value(nullptr)}));
}

TEST(Value, DescriptionIsReadable) {
    EXPECT_EQ(Value("plain").description(), "plain");
    EXPECT_EQ(Value(nullptr).description(), "<null>");
    EXPECT_EQ(Value(true).description(), "1");
    EXPECT_EQ(Value(2.5).description(), "2.5");
    // Strings inside a container are quoted and escaped, while a string on its own is printed
    // bare, as "plain" is above.
    EXPECT_EQ(Value::dictionary({{"a", Value::array({1, "x\"y"})}}).description(),
              "{\"a\": [1, \"x\\\"y\"]}");
    EXPECT_EQ(Value(platform::Date(0)).description(), "1970-01-01 00:00:00 +0000");
    EXPECT_EQ(Value(platform::Data{0xAB, 0x01}).description(), "<ab01>");
}

TEST(Value, SharedPayloadSurvivesConcurrentCopiesAndWrites) {
    Value shared = Value::dictionary({{"a", 1}});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Capturing shared by value gives each thread its own handle on the one payload, so the
        // copies and the detaching writes below run against each other.
        threads.emplace_back([shared, t] {
            for (int i = 0; i < 200; ++i) {
                Value mine = shared;
                // With i below 1000, no two threads write the same number (thread 3 writes 3000 to
                // 3199), so a value leaking from another thread fails the next check.
                mine.set("t", t * 1000 + i);
                EXPECT_EQ(*mine["t"].getInteger(), t * 1000 + i);
                EXPECT_EQ(*mine["a"].getInteger(), 1);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_FALSE(shared.contains("t"));
}
