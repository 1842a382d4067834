// The local player over the real engine and the real source factory: two tracks already in the
// audio cache play from their cached files into the WAV sink, one after the other with no gap,
// and the server is never asked for their audio; a track still downloading survives a restart.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "AudioLibrary/tonal_testing.h"
#include "AudioPlayback/Players/TonalPlayerEngine.h"
#include "AudioPlayback/Playlists/MusicPlaylist.h"
#include "AudioPlayback/Sources/LocalPlayerItemFactory.h"
#include "../Sources/CachingEngineFixture.h"
#include "PlayerFakes.h"
#include "RealEngineFixture.h"
#include "../Sources/SourcesTestSupport.h"
#include "AudioPlayback/Sources/TonalCachingDataSource.h"
#include "support/lib/Gate.h"

namespace tonaric::test {
namespace {

class CachedTracksPlayerTest : public CachingEngineFixture {
protected:
    void SetUp() override {
        CachingEngineFixture::SetUp();
        if (HasFatalFailure()) return;
        factory = tonal_engine::makeLocalPlayerItemFactory(factoryServices());
        player = IosAudioPlayer::create(std::make_shared<TonalPlayerEngine>(engine), factory, session);
        journal.attach(*player);
    }
    void TearDown() override {
        freeEngine();
        CachingEngineFixture::TearDown();
    }

    // A track of the album whose audio (a tone of `frames`) is in the audio cache; its samples
    // are appended to `heard`.
    AudioEntity::Ptr cachedTrack(const std::string& id, std::uint32_t frames, double step) {
        auto t = track(id);
        t->setRawAudioContentType("audio/x-wav");
        t->setDuration(static_cast<std::int32_t>(frames / kRate));
        const std::string file = (home / (id + ".wav")).string();
        writeToneWav(file, frames, step);
        const auto bytes = readFile(file);
        for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
            std::int16_t v;
            std::memcpy(&v, &bytes[i], 2);
            heard.push_back(v / 32768.0f);
        }
        platform::Error error;
        EXPECT_TRUE(audioCache->populateCacheForUrl(*platform::Url::parse(urlOf(t)), file, &error, std::any(t)))
            << error.description();
        ctx->save();
        EXPECT_TRUE(t->isCached());
        return t;
    }

    bool journalHas(const std::string& prefix) const {
        for (const auto& l : journal.lines)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
    bool began(const AudioEntity::Ptr& t) const { return journalHas("scrobble begin " + t->nameValue()); }
    bool finished(const AudioEntity::Ptr& t) const { return journalHas("scrobble stop " + t->nameValue()); }

    // The device asks for sound in small passes; the main queue runs between them.
    void render(double seconds) {
        const std::uint32_t pass = 1024;
        for (std::uint32_t done = 0; done < seconds * kRate; done += pass) {
            if (engine->mixer()) TONAL_ChannelUpdate(engine->mixer(), 0);
            TONALX_Render(pass, nullptr);
            TONALX_AdvanceClock(static_cast<double>(pass) / kRate);
            pumpIdle();
        }
    }

    std::vector<float> capture() {
        freeEngine();
        return readFloatWav(sink);
    }

    std::shared_ptr<tonal_engine::LocalPlayerItemFactory> factory;
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    ServiceJournal journal;
    std::shared_ptr<IosAudioPlayer> player;
    std::vector<float> heard;  // what the two files hold, one after the other

private:
    void freeEngine() {
        player.reset();
        factory.reset();
        engine.reset();
        pumpIdle();
        while (TONAL_Free()) {
        }
    }
};

TEST_F(CachedTracksPlayerTest, TwoCachedTracksPlayFromTheCacheGaplessly) {
    auto a = cachedTrack("c-1", kRate * 3 / 2, 0.01);
    auto b = cachedTrack("c-2", kRate, 0.03);
    auto l = MusicPlaylist::playlistFor(nullptr, {a, b});
    player->playPlaylist(l);
    // Sources open on a worker queue: the first must have started and the second be open and
    // queued before the output runs, or the join would wait for it.
    ASSERT_TRUE(pump([&] { return began(a); }));
    ASSERT_TRUE(pump([&] {
        auto next = factory->sourceFor(b);
        return next && next->hStream() != 0 && engine->pendingQueueCount() == 1;
    }));
    for (int i = 0; i < 80 && !finished(b); ++i) render(0.05);
    ASSERT_TRUE(finished(b));

    // Each change was reported, and the list followed the engine.
    std::vector<std::string> begun;
    for (const auto& line : journal.lines)
        if (line.rfind("scrobble begin ", 0) == 0) begun.push_back(line.substr(15));
    EXPECT_EQ(begun, (std::vector<std::string>{a->nameValue(), b->nameValue()}));
    EXPECT_EQ(l->current(), b);
    // Both came from their cached files: the server was never asked for audio.
    EXPECT_TRUE(fake.requests("stream").empty());
    EXPECT_TRUE(fake.requests("download").empty());

    // Every sample of both files came out in order, with nothing between them. The engine
    // hears of the end when the mixer has read it; the output plays what the mixer still holds.
    render(1.0);
    const auto got = capture();
    ASSERT_GE(got.size(), heard.size());
    const size_t ramp = 2048;  // the mixer's ramp-in at the start is not compared
    for (size_t i = ramp; i < heard.size(); ++i) ASSERT_NEAR(got[i], heard[i], 1e-4) << "at sample " << i;
}

// The list played again while its first track is still downloading: the reset drops that
// download, the new start makes a new one and plays from it, and the end of the first start's
// source, which the engine reports when the new source replaces it, leaves the new download
// alone. It used to release the track again, which cancelled the new download under the new
// source: "failed to download" and a skip, for a track whose server was fine.
TEST_F(CachedTracksPlayerTest, PlayingTheListAgainWhileItsTrackDownloadsPlaysItFromTheNewDownload) {
    // The first GET of the track stops after a few bytes until the test ends; later ones run.
    auto gate = std::make_shared<testsupport::Gate>();
    testsupport::ReleaseGateAtEnd release{gate};
    auto bytes = std::make_shared<std::string>(sources_test::makeWav(kRate * 3).bytes);
    auto firstGet = std::make_shared<std::atomic<bool>>(true);
    fake.setViewHandler("stream", [gate, bytes, firstGet](const testsupport::FakeRequest& r) {
        auto reply = testsupport::FakeReply::ranged(r, *bytes, "audio/x-wav");
        if (r.method == "GET" && firstGet->exchange(false)) {
            reply.holdAfterBodyBytes = 1000;
            reply.hold = [gate] { gate->wait(); };
        }
        return reply;
    });
    auto a = track("d-1");
    a->setRawAudioContentType("audio/x-wav");
    a->setDuration(3);
    auto b = cachedTrack("c-2", kRate, 0.03);
    std::vector<std::uint64_t> errors;
    player->setErrorReportingBlock([&](AudioPlayerBase&, const AudioPlayerError& e) { errors.push_back(e.code); });

    // The track's download is under way (and held) when the player first asks for it.
    manager->setEnabled(true);
    manager->addItems({a});
    const auto url = *platform::Url::parse(urlOf(a));
    ASSERT_TRUE(pump([&] {
        auto d = downloadManager->existingDownloadForURL(url);
        return d && d->progressContentLength() > 0;
    }));
    auto l = MusicPlaylist::playlistFor(nullptr, {a, b});
    player->playPlaylist(l);
    ASSERT_TRUE(std::dynamic_pointer_cast<tonal_engine::TonalCachingDataSource>(factory->sourceFor(a)));
    auto firstDownload = downloadManager->existingDownloadForURL(url);
    ASSERT_TRUE(firstDownload);

    player->playPlaylist(l);
    EXPECT_TRUE(firstDownload->isFailedOrCancelled()) << "the reset dropped the barely started download";
    auto second = downloadManager->existingDownloadForURL(url);
    ASSERT_TRUE(second) << "the new start's download runs";
    EXPECT_FALSE(second->isFailedOrCancelled());
    auto caching = std::dynamic_pointer_cast<tonal_engine::TonalCachingDataSource>(factory->sourceFor(a));
    ASSERT_TRUE(caching);
    EXPECT_EQ(caching->download(), second);

    // The new download comes in; the open loop polls on the test's clock.
    EXPECT_TRUE(pump([&] { return a->isCached(); })) << "the new download ends in the cache";
    for (int i = 0; i < 100 && !began(a) && errors.empty(); ++i) {
        clock.advance(std::chrono::milliseconds(100));
        pumpIdle();
        render(0.02);
    }
    EXPECT_TRUE(errors.empty()) << "error " << (errors.empty() ? 0 : errors.front());
    EXPECT_TRUE(began(a));
}

}  // namespace
}  // namespace tonaric::test
