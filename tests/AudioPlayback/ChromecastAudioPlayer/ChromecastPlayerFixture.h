#pragma once
// The Cast player over a real server client and library, against the loopback fake receiver
// and a fake Subsonic server that serves the tracks' streams, on the virtual clock: the
// receiver's positions and the player's timers both follow it. The receiver fetches every
// content address it is given from the fake server, so an address that does not authenticate
// fails the load.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../Model/server/ServerFixture.h"
#include "AudioPlayback/ChromecastAudioPlayer/ChromecastAudioPlayer.h"
#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/SubsonicRequest.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/ScriptedReachability.h"
#include "support/lib/FakeCastReceiver.h"
#include "support/lib/TestCertificates.h"

namespace casttest {

// The Cast side of a player test: the loopback fake receiver listed as the one Cast device,
// the controller, the player over a given library and server client, and the errors it
// reports; on the virtual clock.
struct CastPlayerHarness {
    void setUpCast(const tonaric::AudioEntityRepository::Ptr& library,
                   const std::shared_ptr<tonaric::MediaHarvesterSubsonic>& serverClient) {
        network->setStatus("127.0.0.1", platform::net::NetworkStatus::ReachableViaWiFi);
        tonaric::ChromeCastController::Environment env;
        env.reachability = hub;
        env.devices = platform::Value::array({platform::Value::dictionary(
            {{"id", "living"}, {"name", "Living Room"}, {"host", "127.0.0.1"}, {"port", receiver.port()}})});
        controller = tonaric::ChromeCastController::controllerWithReceiverApplicationID(std::nullopt, env);
        controller->setEnabled(true);
        route = controller->availableDevices().at(0);

        player = tonaric::ChromecastAudioPlayer::newWithController(controller);
        player->setAudioEntityRepository(library);
        player->setMediaHarvester(serverClient);
        player->setErrorReportingBlock([this](tonaric::AudioPlayerBase&, const tonaric::AudioPlayerError& error) {
            errors.push_back(error.code);
            errorTracks.push_back(error.audioEntity ? error.audioEntity->providerIdValue() : "");
        });
    }

    void tearDownCast() {
        player.reset();
        if (controller) controller->disconnectAndStopCasting(true);
        platform::RunLoop::main().runUntilIdle();
    }

    static bool waitFor(const std::function<bool()>& done) {
        return platform::RunLoop::main().runUntil(done, std::chrono::seconds(60));
    }
    // Waits until the receiver answered every request sent so far, then runs what is due.
    void settle() {
        ASSERT_TRUE(waitFor([&] { return controller->castContext()->sessionManager()->awaitingAnswers() == 0; }));
        platform::RunLoop::main().runUntilIdle();
        ASSERT_TRUE(waitFor([&] { return controller->castContext()->sessionManager()->awaitingAnswers() == 0; }));
    }
    // Moves the clock in small steps and lets the answers due in between arrive.
    void advance(double total) {
        const double step = 0.1;
        for (double done = 0; done < total - 1e-9; done += step) {
            clock.advance(platform::seconds(std::min(step, total - done)));
            settle();
        }
    }

    // Binds the player to the route; true when the switch completed (the operation finished
    // without being cancelled), and then the route is made active as the route manager does.
    ::testing::AssertionResult connect() {
        auto ready = player->configureForRoute(route);
        if (!ready) return ::testing::AssertionFailure() << "no readiness operation";
        // Readiness waits for a status the receiver answers; one queue change sent less than
        // 5 s ago holds it back until a later status (the 10 s poll at the latest).
        auto done = [&] { return ready->isFinished() || ready->isCancelled(); };
        for (int step = 0; step < 150 && !done(); ++step) {
            if (!waitFor([&] { return done() || controller->castContext()->sessionManager()->awaitingAnswers() == 0; }))
                return ::testing::AssertionFailure() << "the receiver does not answer";
            platform::RunLoop::main().runUntilIdle();
            if (!done()) clock.advance(platform::seconds(0.1));
        }
        if (!done()) return ::testing::AssertionFailure() << "the switch did not complete";
        if (ready->isCancelled()) return ::testing::AssertionFailure() << "the switch was given up";
        route->setIsActive(true);
        settle();
        return ::testing::AssertionSuccess();
    }

    // The server track ids of the receiver's queue, in order.
    std::vector<std::string> receiverIds() const {
        std::vector<std::string> ids;
        for (const auto& item : receiver.queue()) ids.push_back(tonaric::subsonicTrackId(item.contentId).value_or("?"));
        return ids;
    }
    std::string receiverCurrentId() const {
        const auto current = receiver.currentItemId();
        for (const auto& item : receiver.queue())
            if (item.itemId == current) return tonaric::subsonicTrackId(item.contentId).value_or("?");
        return "";
    }

    platform::ScopedVirtualClock clock;
    testsupport::TestPki pki{(std::filesystem::path(std::getenv("TONARIC_HOME")) / "pki").string()};
    testsupport::FakeCastReceiver receiver{pki.selfSigned("receiver", {"receiver.local"}, {"127.0.0.1"})};
    std::shared_ptr<platform::net::ScriptedReachability> network = std::make_shared<platform::net::ScriptedReachability>();
    std::shared_ptr<platform::net::Reachability> hub = std::make_shared<platform::net::Reachability>(network);
    std::shared_ptr<tonaric::ChromeCastController> controller;
    tonaric::AudioOutputDeviceDescription::Ptr route;
    std::shared_ptr<tonaric::ChromecastAudioPlayer> player;
    std::vector<std::uint64_t> errors;
    std::vector<std::string> errorTracks;
};

class ChromecastPlayerFixture : public tonaric::test::ServerFixture, public CastPlayerHarness {
protected:
    static constexpr int kSongs = 4;
    static constexpr int kDuration = 200;

    // The fake server's settings; a subclass may take passwords only.
    virtual testsupport::FakeSubsonicServer::Options serverOptions() const { return {}; }

    void SetUp() override {
        ServerFixture::SetUp();
        fake = std::make_unique<testsupport::FakeSubsonicServer>(serverOptions());
        tonaric::addProviderAddress(*ctx, fake->address(), "home", *server);
        client = tonaric::MediaHarvesterSubsonic::create(server, std::make_shared<platform::net::HttpClient>());
        bool pinged = false;
        client->ping([&](auto&&, std::int32_t, auto&&, auto&&, bool done) { pinged = done; });
        ASSERT_TRUE(waitFor([&] { return pinged; }));
        ASSERT_TRUE(client->isOnline());
        repo = tonaric::AudioEntityRepository::newRepositoryForManagedObjectContext(ctx, server);
        for (int i = 1; i <= kSongs; ++i) {
            const std::string id = "s" + std::to_string(i);
            auto t = tonaric::createTrack(*ctx, platform::Value(id), server->tracksRoot());
            t->setNameAndSortingForms("Song " + std::to_string(i));
            t->setArtistName(std::string("Band"));
            t->setDurationValue(kDuration);
            t->setSuffix(std::string("mp3"));
            t->setBitrate(std::int16_t{128});
            t->setRawAudioContentType(std::string("audio/mpeg"));
            t->setCoverArt(std::string("al-1"));
            tracks.push_back(t);
            fake->setMedia(id, std::string(64, 'm'), "audio/mpeg");
        }
        ctx->save();

        setUpCast(repo, client);
    }

    void TearDown() override { tearDownCast(); }

    tonaric::BasePlaylist::Ptr listOf(const std::vector<int>& songs, std::uint64_t index = 0) {
        tonaric::BasePlaylist::Items items;
        for (int s : songs) items.push_back(tracks[static_cast<std::size_t>(s - 1)]);
        auto list = tonaric::PlaylistFactory::playlistForItems(items);
        list->setCurrentIndex(index);
        return list;
    }

    // Loads the songs on the receiver as another sender would (the addresses it is given are
    // the ones this server makes for them).
    void loadOnReceiver(const std::vector<int>& songs, std::size_t start = 0) {
        std::vector<testsupport::FakeCastReceiver::QueueItem> items;
        for (int s : songs) {
            testsupport::FakeCastReceiver::QueueItem item;
            item.contentId = *client->getStreamURLForGoogleCast(tracks[static_cast<std::size_t>(s - 1)]);
            item.duration = kDuration;
            items.push_back(item);
        }
        receiver.loadQueue(items, start);
    }

    void launchReceiverApp() { receiver.launchApplication(tonaric::ChromeCastController::defaultReceiverApplicationID()); }

    std::vector<std::string> ids(const std::vector<int>& songs) const {
        std::vector<std::string> out;
        for (int s : songs) out.push_back("s" + std::to_string(s));
        return out;
    }
    std::size_t edits() const {
        return receiver.countOfType("QUEUE_INSERT") + receiver.countOfType("QUEUE_REMOVE");
    }

    std::unique_ptr<testsupport::FakeSubsonicServer> fake;
    std::shared_ptr<tonaric::MediaHarvesterSubsonic> client;
    tonaric::AudioEntityRepository::Ptr repo;
    std::vector<tonaric::AudioEntity::Ptr> tracks;
};

// Plays the songs on the receiver from the one at `index`, with the route active.
class CastPlayingFixture : public ChromecastPlayerFixture {
protected:
    void play(const std::vector<int>& songs, std::uint64_t index = 0) {
        list = listOf(songs, index);
        player->setPlaylist(list);
        ASSERT_TRUE(connect());
        player->play();
        ASSERT_TRUE(waitFor([&] { return receiverIds() == ids(songs); }));
        settle();
        advance(0.5);
        ASSERT_TRUE(player->isPlaying());
    }
    std::size_t count(std::uint64_t code) const { return static_cast<std::size_t>(std::count(errors.begin(), errors.end(), code)); }

    tonaric::BasePlaylist::Ptr list;
};

}  // namespace casttest
