#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"

using platform::Dictionary;
using platform::UserDefaults;
using platform::Value;

TEST(UserDefaults, RegisteredValuesApplyOnlyWhileNothingIsStored) {
    auto d = UserDefaults::inMemory();
    d->registerDefaults({{"kJukeboxEnabled", true}, {"kPlayerCrossFadeDuration", 5}, {"kBrightness", 0.5}});
    EXPECT_TRUE(d->boolForKey("kJukeboxEnabled"));
    EXPECT_EQ(d->integerForKey("kPlayerCrossFadeDuration"), 5);
    EXPECT_DOUBLE_EQ(d->doubleForKey("kBrightness"), 0.5);
    d->set("kJukeboxEnabled", false);
    EXPECT_FALSE(d->boolForKey("kJukeboxEnabled"));
    EXPECT_TRUE(d->storedObject("kPlayerCrossFadeDuration").isNone());
    d->remove("kJukeboxEnabled");
    EXPECT_TRUE(d->boolForKey("kJukeboxEnabled"));
    EXPECT_EQ(d->dictionaryRepresentation().size(), 3u);
}

TEST(UserDefaults, AbsentAndUnsuitableValuesReadAsZeroFalseOrEmpty) {
    auto d = UserDefaults::inMemory();
    EXPECT_FALSE(d->boolForKey("missing"));
    EXPECT_EQ(d->integerForKey("missing"), 0);
    EXPECT_EQ(d->doubleForKey("missing"), 0.0);
    EXPECT_FALSE(d->stringForKey("missing"));
    EXPECT_TRUE(d->arrayForKey("missing").empty());
    EXPECT_TRUE(d->dictionaryForKey("missing").empty());
    EXPECT_FALSE(d->dataForKey("missing"));
    EXPECT_TRUE(d->object("missing").isNone());
    d->set("list", Value::array({1}));
    EXPECT_EQ(d->integerForKey("list"), 0);
    EXPECT_FALSE(d->boolForKey("list"));
    EXPECT_FALSE(d->stringForKey("list"));
}

TEST(UserDefaults, TypedGettersConvertLikeThePhone) {
    auto d = UserDefaults::inMemory();
    struct Case {
        Value stored;
        bool asBool;
        std::int64_t asInt;
        const char* asString;
    } cases[] = {
        {Value(true), true, 1, "1"},   {Value(0), false, 0, "0"},      {Value(3.9), true, 3, "3.9"},
        {Value("YES"), true, 0, "YES"}, {Value(" 12x"), true, 12, " 12x"}, {Value("007"), true, 7, "007"},
        {Value("no"), false, 0, "no"},  {Value("-0"), false, 0, "-0"},  {Value("true"), true, 0, "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.description());
        ASSERT_TRUE(d->set("k", c.stored));
        EXPECT_EQ(d->boolForKey("k"), c.asBool);
        EXPECT_EQ(d->integerForKey("k"), c.asInt);
        EXPECT_EQ(d->stringForKey("k"), std::optional<std::string>(c.asString));
    }
}

TEST(UserDefaults, NullsAreRefused) {
    auto d = UserDefaults::inMemory();
    EXPECT_FALSE(d->set("k", nullptr));
    EXPECT_FALSE(d->set("k", Value::dictionary({{"a", nullptr}})));
    EXPECT_TRUE(d->object("k").isNone());
    EXPECT_TRUE(d->set("k", Value()));  // None removes
}

TEST(UserDefaults, PersistsEveryChangeToOnePropertyListFile) {
    auto path = platform::files::configFolder() / "tonaric.plist";
    {
        auto d = UserDefaults::standard();
        d->registerDefaults({{"registered", 1}});
        d->set("name", "value");
        d->set("when", platform::Date(1714566600));
        d->set("blob", platform::Data{1, 2, 3});
        d->set("gone", 1);
        d->remove("gone");
    }
    Value onDisk = platform::readPropertyListFile(path);
    EXPECT_EQ(onDisk, Value::dictionary({{"name", "value"},
                                         {"when", platform::Date(1714566600)},
                                         {"blob", platform::Data{1, 2, 3}}}));
    auto again = UserDefaults::atPath(path);
    EXPECT_EQ(again->stringForKey("name"), std::optional<std::string>("value"));
    EXPECT_EQ(again->dateForKey("when"), std::optional<platform::Date>(platform::Date(1714566600)));
    EXPECT_TRUE(again->synchronize());
}

TEST(UserDefaults, UnreadableFileIsSetAsideNotOverwritten) {
    auto path = platform::files::configFolder() / "broken.plist";
    ASSERT_TRUE(platform::files::writeFileAtomically(path, "garbage"));
    auto d = UserDefaults::atPath(path);
    EXPECT_TRUE(d->dictionaryRepresentation().empty());
    EXPECT_EQ(platform::files::readFile(path.string() + ".unreadable"), std::optional<std::string>("garbage"));
    d->set("a", 1);
    EXPECT_EQ(platform::readPropertyListFile(path), Value::dictionary({{"a", 1}}));
}

TEST(UserDefaults, FailedWriteIsRetriedBySynchronize) {
    auto dir = platform::files::configFolder() / "sub";
    auto d = UserDefaults::atPath(dir / "d.plist");
    ASSERT_TRUE(platform::files::writeFileAtomically(dir, "a file where the folder should be"));
    d->set("a", 1);  // cannot be written yet
    EXPECT_EQ(d->integerForKey("a"), 1);
    platform::Error err;
    EXPECT_FALSE(d->synchronize(&err));
    std::filesystem::remove(dir);
    EXPECT_TRUE(d->synchronize(&err));
    EXPECT_EQ(platform::readPropertyListFile(dir / "d.plist"), Value::dictionary({{"a", 1}}));
}

TEST(UserDefaults, ObserversSeeChangesOfTheirKeyUntilTheTokenGoes) {
    auto d = UserDefaults::inMemory();
    d->registerDefaults({{"theme", "day"}});
    std::vector<std::string> seen;
    auto token = d->observe("theme", [&](std::string_view key, const Value& v) {
        seen.push_back(std::string(key) + "=" + v.description());
    });
    auto other = d->observe("other", [&](std::string_view, const Value&) { seen.push_back("other"); });
    d->set("theme", "night");
    d->remove("theme");  // back to the registered value
    d->set("unrelated", 1);
    token.reset();
    d->set("theme", "dusk");
    EXPECT_EQ(seen, (std::vector<std::string>{"theme=night", "theme=day"}));
}

TEST(UserDefaults, CallbackMayWriteDefaultsAndDropItsOwnToken) {
    auto d = UserDefaults::inMemory();
    int calls = 0;
    UserDefaults::ObservationToken token;
    token = d->observe("a", [&](std::string_view, const Value& v) {
        ++calls;
        d->set("b", v);  // re-entrant write
        token.reset();
    });
    d->set("a", 1);
    d->set("a", 2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(d->integerForKey("b"), 1);
}

TEST(UserDefaults, ConcurrentWritersAndObservers) {
    auto d = UserDefaults::inMemory();
    std::atomic<int> calls{0};
    auto token = d->observe("k", [&](std::string_view, const Value&) { ++calls; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                d->set("k", t * 100 + i);
                d->integerForKey("k");
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(calls.load(), 400);
}
