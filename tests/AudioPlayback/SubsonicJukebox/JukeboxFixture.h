/*
 * Puts four songs, s1 to s4, into the library and registers the same ids, titles and lengths with
 * the fake jukebox, so both sides can be compared by id. A test normally calls connect(), acts on
 * the player, lets settle() or advance() bring in the answers, and then checks the player, the
 * jukebox or the requests received. The player talks through the controller, whose count of
 * pending requests tells settle() when to stop waiting. commands() and statusRequests() read the
 * same request log and split it into orders and polls.
 */
#pragma once
// The jukebox player over a real server client and library, against the fake server's
// jukebox, on a virtual clock: the jukebox's position and the player's polling both follow it.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../../Model/server/ServerFixture.h"
#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "AudioPlayback/SubsonicJukebox/SubsonicJukeboxPlayer.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/repository/AudioEntityRepository.h"
#include "platform/foundation/Clock.h"
#include "support/lib/FakeSubsonicJukebox.h"

namespace tonaric::test {

// Reads the clock on each call. The fake jukebox is given the function itself rather than a
// number, so its position moves whenever a test advances the clock.
inline double virtualSeconds() {
    return std::chrono::duration<double>(platform::Clock::monotonicNow().time_since_epoch()).count();
}

class JukeboxFixture : public FakeServerFixture {
protected:
    static constexpr int kSongs = 4;
    static constexpr int kDuration = 200;

    void SetUp() override {
        FakeServerFixture::SetUp();
        client = onlineClient();
        repo = AudioEntityRepository::newRepositoryForManagedObjectContext(ctx, server);
        client->setBrowseMediaConsumer(repo);
        for (int i = 1; i <= kSongs; ++i) {
            const std::string id = "s" + std::to_string(i);
            auto t = createTrack(*ctx, platform::Value(id), server->tracksRoot());
            t->setNameAndSortingForms("Song " + std::to_string(i));
            t->setDurationValue(kDuration);
            t->setSuffix(std::string("mp3"));
            t->setBitrate(std::int16_t{128});
            tracks.push_back(t);
            jukebox.addSong(id, "Song " + std::to_string(i), kDuration);
        }
        ctx->save();
        controller = JukeboxController::newWithServer(client);
        player = SubsonicJukeboxPlayer::newWithController(controller);
        player->setAudioEntityRepository(repo);
        player->setMediaHarvester(client);
    }

    void TearDown() override {
        player.reset();
        controller.reset();
    }

    // Binds the player to the route and makes the route active, as a switch to it does.
    void connect() {
        // The switch completes only once the jukebox has answered, hence settle() before the
        // result is checked. A failed ASSERT in a helper like this leaves the helper, not the test
        // that called it.
        auto ready = player->configureForRoute(route);
        ASSERT_TRUE(ready);
        settle();
        ASSERT_TRUE(ready->isFinished());
        ASSERT_FALSE(ready->isCancelled());
        route->setIsActive(true);
    }
    // Waits until every jukebox request was answered.
    void settle() {
        ASSERT_TRUE(pump([&] { return controller->pendingRequestCount() == 0; }));
        // The last answers may have queued more work on the main loop; it runs here so that the
        // caller sees its effects.
        platform::RunLoop::main().runUntilIdle();
    }
    // Jumps the whole time at once and returns with the answers in. Tests that must act before
    // that move the clock directly.
    void advance(double seconds) {
        clock.advance(platform::seconds(seconds));
        settle();
    }
    // Songs count from 1 but index from 0: listOf({1, 2, 3}, 1) makes s2 current.
    BasePlaylist::Ptr listOf(std::vector<int> songs, std::uint64_t index = 0) {
        BasePlaylist::Items items;
        for (int s : songs) items.push_back(tracks[static_cast<std::size_t>(s - 1)]);
        auto l = PlaylistFactory::playlistForItems(items);
        l->setCurrentIndex(index);
        return l;
    }
    // The jukebox commands the server received, "get" and "status" left out.
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        for (const auto& r : fake.requests("jukeboxControl")) {
            const std::string action = r.param("action").value_or("");
            // How many polls ran depends on the time that passed, so they would blur the expected
            // list of orders.
            if (action == "get" || action == "status") continue;
            std::string line = action;
            // The fixed key order makes the text independent of the order of parameters in the
            // request, and a repeated key is written once per value: "set id=s1 id=s2", "skip
            // index=1 offset=30".
            for (const char* key : {"index", "offset", "gain", "id"})
                for (const auto& v : r.paramValues(key)) line += std::string(" ") + key + "=" + v;
            out.push_back(line);
        }
        return out;
    }
    // Counts the "get" requests; "status" ones are not included.
    std::size_t statusRequests() const {
        std::size_t n = 0;
        for (const auto& r : fake.requests("jukeboxControl")) n += r.param("action").value_or("") == "get";
        return n;
    }

    // Declared ahead of the jukebox and the player, so it is in place before they are made and
    // outlives them.
    platform::ScopedVirtualClock clock;
    testsupport::FakeSubsonicJukebox jukebox{fake, virtualSeconds};
    std::shared_ptr<MediaHarvesterSubsonic> client;
    AudioEntityRepository::Ptr repo;
    std::vector<AudioEntity::Ptr> tracks;
    std::shared_ptr<JukeboxController> controller;
    std::shared_ptr<SubsonicJukeboxPlayer> player;
    AudioOutputDeviceDescription::Ptr route =
        AudioOutputDeviceDescription::newWithName("Jukebox", kAudioPlayerCategoryJukebox);
};

}  // namespace tonaric::test
