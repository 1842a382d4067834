// The keys a screen observes on the local player: each is told when its value changes, and
// only then, and reads back through the key.
#include <any>
#include <functional>

#include "AudioEqualizer/Equalizer.h"
#include "PlayerFixture.h"

namespace tonaric::test {
namespace {

using PublishedKeysTest = PlayerFixture;

// Reads a key as exactly type T: a float asked for as double does not match. A mismatch fails the
// test and gives T's default value, so the remaining checks still run.
template <class T>
T valueOf(const platform::Observable& o, const char* key) {
    // Held in a local because typed points into it.
    const std::any v = o.valueForKey(key);
    const T* typed = std::any_cast<T>(&v);
    EXPECT_NE(typed, nullptr) << key << " has another type";
    return typed ? *typed : T{};
}

TEST_F(PublishedKeysTest, EachKeyIsToldOncePerChangeAndReadsTheNewValue) {
    auto preset = Equalizer::newFlatEq();
    auto tone = track("tone", 200);
    struct Case {
        const char* key;
        std::function<void()> change;  // changes the value
        std::function<void()> again;   // sets the same value again
        std::function<bool()> reads;   // what the key answers afterwards
    };
    // The cases run in this order on one player, so each starts from what the earlier ones left
    // behind. A new case must really change its value from that state, or it will be told zero
    // times.
    const std::vector<Case> cases = {
        {"isBuffering", [&] { engine->delegate->engineStateChanged(kEngineBuffering, kEnginePlaying); },
         [&] { engine->delegate->engineStateChanged(kEngineBuffering, kEngineBuffering); },
         [&] { return valueOf<bool>(*player, "isBuffering"); }},
        {"currentItemPlayedSeconds",
         [&] {
             // Setting the position tells nobody; the tick reads it. The repeat ticks again with
             // 12.5 unchanged.
             engine->progressValue = 12.5;
             player->progressTick();
         },
         [&] { player->progressTick(); }, [&] { return valueOf<double>(*player, "currentItemPlayedSeconds") == 12.5; }},
        {"streamInfo",
         [&] {
             // The engine's own answer and the text passed to the delegate are kept the same, so
             // the key reads alike whichever the player uses.
             engine->info = "MP3, 128 kbps";
             engine->delegate->engineDidUpdateStreamInfo("MP3, 128 kbps", nullptr);
         },
         [&] { engine->delegate->engineDidUpdateStreamInfo("MP3, 128 kbps", nullptr); },
         [&] { return valueOf<std::string>(*player, "streamInfo") == "MP3, 128 kbps"; }},
        {"equalizer", [&] { player->setEqualizer(preset); }, [&] { player->setEqualizer(preset); },
         [&] { return valueOf<Equalizer::Ptr>(*player, "equalizer") == preset; }},
        {"volume", [&] { player->setVolume(0.4f); }, [&] { player->setVolume(0.4f); },
         [&] { return valueOf<float>(*player, "volume") == 0.4f; }},
        {"muted", [&] { player->setMuted(true); }, [&] { player->setMuted(true); },
         [&] { return valueOf<bool>(*player, "muted") && engine->muted; }},
        {"willCrossFadeNextTrack",
         [&] {
             // Two calls, yet one change: with the criteria at Never, switching crossfade on
             // leaves the key false, and Always then turns it true.
             player->setCrossFade(true);
             player->setCrossfadeCriteria(CrossfadeCriteria::Always);
         },
         [&] { player->updatePlayerCrossfade(); }, [&] { return valueOf<bool>(*player, "willCrossFadeNextTrack"); }},
        {"replayGainEnabled", [&] { player->setReplayGainEnabled(true); }, [&] { player->setReplayGainEnabled(true); },
         [&] { return valueOf<bool>(*player, "replayGainEnabled"); }},
        {"playbackRate", [&] { player->setPlaybackRate(1.5f); }, [&] { player->setPlaybackRate(1.5f); },
         [&] { return valueOf<float>(*player, "playbackRate") == 1.5f; }},
    };
    // Playback starts before anything is observed, so the changes it causes are not counted in a
    // case.
    startPlaying(list({tone}));
    // Gives willCrossFadeNextTrack a known false to start from.
    player->setCrossfadeCriteria(CrossfadeCriteria::Never);
    for (const auto& c : cases) {
        int told = 0;
        // Kept in a named variable so that the observation lasts through the change and the
        // repeat.
        auto token = player->observe(c.key, [&](const platform::ObservedChange&) { ++told; });
        c.change();
        EXPECT_EQ(told, 1) << c.key << " is told of its change";
        EXPECT_TRUE(c.reads()) << c.key << " reads the new value";
        // The count must still be 1, not 2: setting an equal value is silent.
        c.again();
        EXPECT_EQ(told, 1) << c.key << " is not told of the same value again";
    }
}

TEST_F(PublishedKeysTest, ThePlayerPathFollowsTheTickThatMovesTheSecondsOnly) {
    startPlaying(list({track("tone", 200)}));
    std::vector<double> seen;
    auto token = player->observe("currentItemPlayedSeconds", platform::ObserveOptions::New,
                                 [&](const platform::ObservedChange& change) {
                                     // A change that carries no double is passed over, so seen
                                     // holds just the values that were really sent.
                                     if (auto v = change.value<double>()) seen.push_back(*v);
                                 });
    // Five ticks but three different positions: the second 0.5 and the second 1.0 must leave no
    // entry in seen.
    for (double position : {0.5, 0.5, 1.0, 1.0, 1.5}) {
        engine->progressValue = position;
        player->progressTick();
    }
    EXPECT_EQ(seen, (std::vector<double>{0.5, 1.0, 1.5})) << "ticks that move nothing tell nobody";
    EXPECT_FALSE(player->volumeControlSupported()) << "the local player follows the system volume";
}

}  // namespace
}  // namespace tonaric::test
