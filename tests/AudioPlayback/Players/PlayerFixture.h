/*
 * Sets up a complete player for a test and takes it down again. SetUp opens the store, makes the
 * context and the player and attaches the journal; the test then inserts tracks, puts them in a
 * list and calls startPlaying. The library model is shared by the tests of a process, while the
 * fakes, the journal and the clock are new for each test.
 */
#pragma once
// A library in the test's own folder, tracks with durations and albums, and a local player over
// the fake engine, factory and session on a virtual clock.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "AudioPlayback/Playlists/MusicPlaylist.h"
#include "AudioPlayback/Players/IosAudioPlayer.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryModel.h"
#include "PlayerFakes.h"
#include "platform/foundation/Clock.h"
#include "platform/store/ManagedObjectContext.h"

namespace tonaric::test {

inline std::shared_ptr<const platform::ManagedObjectModel> playerTestModel() {
    static std::shared_ptr<const platform::ManagedObjectModel> model = [] {
        auto m = std::make_shared<platform::ManagedObjectModel>();
        describeLibraryModel(*m);
        // An empty text means that the model was completed without an error.
        EXPECT_EQ(m->finalize(), "");
        return m;
    }();
    return model;
}

class PlayerFixture : public ::testing::Test {
protected:
    using Item = BasePlaylist::Item;
    using Items = BasePlaylist::Items;

    void SetUp() override {
        const char* home = std::getenv("TONARIC_HOME");
        auto path = (std::filesystem::path(home ? home : "/tmp") / "MediaDB.sqlite3").string();
        platform::Error error;
        store_ = platform::PersistentStoreCoordinator::open(playerTestModel(), path, &error);
        // If the store does not open, gtest skips the test body but still runs TearDown, where
        // resetting the empty player does nothing.
        ASSERT_TRUE(store_) << error.description();
        ctx = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::MainQueue,
                                                       store_);
        player = IosAudioPlayer::create(engine, factory, session);
        journal.attach(*player);
    }

    // Lets go of the player while the journal it points to, the fakes and the clock are still
    // there.
    void TearDown() override { player.reset(); }

    Item insert(AudioEntityType type, const std::string& name, std::int32_t duration = 0) {
        auto e = std::static_pointer_cast<AudioEntity>(ctx->insertNewObject(AudioEntity::entityName()));
        e->setEntityTypeValue(static_cast<std::int16_t>(type));
        e->setCreatedTime(platform::Date::distantFuture());
        e->setProviderId(name);
        e->setNameAndSortingForms(name);
        e->setDurationValue(duration);
        return e;
    }
    Item track(const std::string& name, std::int32_t duration, const Item& album = nullptr) {
        auto t = insert(AudioEntityTypeTrack, name, duration);
        if (album) t->addParent(album);
        return t;
    }
    MusicPlaylist::MusicPtr list(const Items& items) { return MusicPlaylist::playlistFor(nullptr, items); }

    // Starts the list's current item and lets the engine play it.
    void startPlaying(const BasePlaylist::Ptr& l) {
        // The three steps depend on each other: playing the list makes the request, the delivery
        // gives the engine its current source, and start reports that source as playing. Taking
        // the newest request matters when a test starts several lists in turn, since older
        // requests may still be open.
        player->playPlaylist(l);
        factory->deliverLast();
        engine->start();
    }

    // Declared first, so virtual time is in force before the player is created and ends after the
    // other members are gone.
    platform::ScopedVirtualClock clock;
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<FakeFactory> factory = std::make_shared<FakeFactory>();
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    ServiceJournal journal;
    std::shared_ptr<IosAudioPlayer> player;
    std::shared_ptr<platform::ManagedObjectContext> ctx;

private:
    std::shared_ptr<platform::PersistentStoreCoordinator> store_;
};

}  // namespace tonaric::test
