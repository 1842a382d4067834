/*
 * SetUp opens the store, then stacks a root context on it and a child context on the root. Tests
 * work inside on(), which runs a callable on the child's queue and returns when it is done.
 * insert() and tracks() make entities in that child without saving them, and list() wraps them in
 * a playlist that draws from the fixture's own generator, so a given test repeats its shuffles
 * from run to run.
 */
#pragma once
// Library items for play-list tests: a library database in the test's own folder and a
// private context where the tests run, plus a seeded generator for shuffles.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "AudioPlayback/Playlists/MusicPlaylist.h"
#include "Categories/RandomSequence.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryModel.h"
#include "platform/store/ManagedObjectContext.h"

namespace tonaric::test {

class SeededRandom final : public RandomGenerator {
public:
    explicit SeededRandom(std::uint32_t seed) : engine_(seed) {}
    // The distribution includes both ends, so a bound of 6 gives 0 to 5. The bound must be at
    // least 1, because 0 - 1 wraps to the largest 32-bit value.
    std::uint32_t uniformBelow(std::uint32_t bound) override {
        return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(engine_);
    }

private:
    std::mt19937 engine_;
};

inline std::shared_ptr<const platform::ManagedObjectModel> playlistTestModel() {
    // Built and finalized once, on the first call; later calls share the same model.
    static std::shared_ptr<const platform::ManagedObjectModel> model = [] {
        auto m = std::make_shared<platform::ManagedObjectModel>();
        describeLibraryModel(*m);
        EXPECT_EQ(m->finalize(), "");
        return m;
    }();
    return model;
}

class PlaylistFixture : public ::testing::Test {
protected:
    using Item = BasePlaylist::Item;
    using Items = BasePlaylist::Items;
    static constexpr std::uint64_t kNone = BasePlaylist::kNoIndex;

    void SetUp() override {
        const char* home = std::getenv("TONARIC_HOME");
        auto path = (std::filesystem::path(home ? home : "/tmp") / "MediaDB.sqlite3").string();
        platform::Error error;
        store_ = platform::PersistentStoreCoordinator::open(playlistTestModel(), path, &error);
        // A failed open ends SetUp here, with root and ctx still null.
        ASSERT_TRUE(store_) << error.description();
        root = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::PrivateQueue,
                                                        store_);
        ctx = platform::ManagedObjectContext::makeChild(platform::ManagedObjectContext::ConcurrencyType::PrivateQueue,
                                                        root);
    }

    template <class F>
    void on(F&& f) {
        ctx->performAndWait(std::forward<F>(f));
    }

    Item insert(AudioEntityType type, const std::string& providerId = "", const std::string& name = "") {
        auto e = std::static_pointer_cast<AudioEntity>(ctx->insertNewObject(AudioEntity::entityName()));
        e->setEntityTypeValue(static_cast<std::int16_t>(type));
        e->setCreatedTime(platform::Date::distantFuture());
        // An empty provider id or name leaves that attribute unset instead of storing an empty
        // string.
        if (!providerId.empty()) e->setProviderId(providerId);
        if (!name.empty()) e->setNameAndSortingForms(name);
        return e;
    }

    // Tracks named "t0", "t1", ...
    Items tracks(int n) {
        Items out;
        for (int i = 0; i < n; ++i) out.push_back(insert(AudioEntityTypeTrack, "t" + std::to_string(i), "t" + std::to_string(i)));
        return out;
    }

    MusicPlaylist::MusicPtr list(const Items& items, Item container = nullptr) {
        return MusicPlaylist::playlistFor(std::move(container), items, &random);
    }

    // Positions of `order`'s items in `items` (by identity), for readable expectations.
    static std::vector<int> positions(const Items& items, const Items& order) {
        // An item that is not in `items` gives -1. With items {a, b, c}, the order {c, a} gives
        // {2, 0}.
        std::vector<int> out;
        for (const auto& o : order) {
            auto it = std::find(items.begin(), items.end(), o);
            out.push_back(it == items.end() ? -1 : static_cast<int>(it - items.begin()));
        }
        return out;
    }

    // Shared by each list() of a test, so a second list continues the sequence where the first
    // left it.
    SeededRandom random{12345};
    std::shared_ptr<platform::ManagedObjectContext> root, ctx;

private:
    std::shared_ptr<platform::PersistentStoreCoordinator> store_;
};

}  // namespace tonaric::test
