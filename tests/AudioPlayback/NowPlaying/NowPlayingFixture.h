/*
 * Supplies the now-playing tests with an info centre, a command centre and recording doubles for
 * artwork, settings and the widget. Artwork loads stay pending until a test completes them, which
 * lets it choose the order in which covers arrive. The environment double logs the requests it
 * gets as strings, and passes repeat and shuffle on to the player's list, so that code reading the
 * list sees the new mode. Tests obtain the info and the manager from the factory methods, which
 * connect them to the same doubles that the test inspects.
 */
#pragma once
// Library items, a recording player, command centre and doubles of the app's services for
// the now-playing tests.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "AudioPlayback/NowPlaying/NowPlayingController.h"
#include "AudioPlayback/PlayQueue/FakePlayer.h"
#include "AudioPlayback/Playlists/PlaylistFixture.h"

namespace tonaric::test {

class FakeArtworkLoader final : public ArtworkLoader {
public:
    // An item without an entry counts as not cached. Completing a load does not change this map.
    std::map<const AudioEntity*, bool> cached;
    // Kept in the order of the requests; the same item may wait here more than once.
    std::vector<std::pair<AudioEntity::Ptr, std::function<void(ArtworkPtr)>>> pending;
    ArtworkPtr placeholderImage = std::make_shared<Artwork>(Artwork{"placeholder", 600, 600});

    bool hasCachedArtwork(const AudioEntity& item) const override {
        auto it = cached.find(&item);
        return it != cached.end() && it->second;
    }
    void loadArtwork(const AudioEntity::Ptr& item, std::function<void(ArtworkPtr)> done) override {
        pending.emplace_back(item, std::move(done));
    }
    ArtworkPtr placeholder() const override { return placeholderImage; }
    // Completes the load started for `item` (the first one still pending).
    void complete(const AudioEntity::Ptr& item, ArtworkPtr image) {
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            if (it->first == item) {
                // The callback is moved out and its entry erased before it runs, because it may
                // start another load. That would append to the vector and could invalidate the
                // iterator.
                auto done = std::move(it->second);
                pending.erase(it);
                done(std::move(image));
                return;
            }
        }
        // Completing a load that was not requested fails the test instead of passing silently.
        ADD_FAILURE() << "no load pending for the item";
    }
};

class FakeEnvironment final : public RemoteCommandsEnvironment {
public:
    // Activation values as the command tests use them: 1 offers a command without CarPlay, 2 with
    // CarPlay, 3 in both cases, and 0 or an unknown number in neither.
    RemoteCommandActivation like = 2, rate = 2, skipBack = 0, skipForward = 0;
    // Zero stands for an unset interval.
    std::int64_t backSeconds = 0, forwardSeconds = 0;
    std::shared_ptr<FakePlayer> player;
    std::vector<std::string> calls;

    RemoteCommandActivation likeConfig() const override { return like; }
    RemoteCommandActivation playbackRateConfig() const override { return rate; }
    RemoteCommandActivation timeSkipBackwardsConfig() const override { return skipBack; }
    RemoteCommandActivation timeSkipForwardsConfig() const override { return skipForward; }
    std::int64_t playerBackwardSkipSeconds() const override { return backSeconds; }
    std::int64_t playerForwardSkipSeconds() const override { return forwardSeconds; }
    void setPlayerRepeat(bool on) override {
        calls.push_back(std::string("repeat ") + (on ? "1" : "0"));
        // The list is changed as well as logged, since the repeat type shown by the commands is
        // checked against the list's state.
        if (player && player->playlist()) player->playlist()->setRepeat(on);
    }
    void setPlayerShuffle(bool on) override {
        calls.push_back(std::string("shuffle ") + (on ? "1" : "0"));
        if (player && player->playlist()) player->playlist()->setRandom(on);
    }
    // The rate is logged and not applied to the player. std::to_string writes six decimals, so 1.5
    // becomes "rate 1.500000".
    void setPlayerPlaybackRate(float r) override { calls.push_back("rate " + std::to_string(r)); }
    void setStarring(bool starred, const AudioEntity::Ptr& item) override {
        calls.push_back(std::string("star ") + (starred ? "1" : "0"));
        // An item is starred by having a date, so removing the star means storing an empty
        // optional.
        if (item) item->setStarredDate(starred ? std::optional<platform::Date>(platform::Date::now()) : std::nullopt);
    }
    // Returning the key itself lets the tests compare titles without any translation.
    std::string localizedString(const std::string& key) const override { return key; }
};

class FakeWidget final : public NowPlayingWidgetTarget {
public:
    int pushes = 0;
    std::vector<std::pair<ArtworkPtr, AudioEntity::Ptr>> images;
    // Counts full pushes, apart from the images below, so a test can see that a late cover came
    // without another push.
    void updateNowPlayingWidget(const std::shared_ptr<ControlledPlayer>&, const AudioEntity::Ptr&, double, bool) override {
        ++pushes;
    }
    void updateNowPlayingImage(const ArtworkPtr& image, const AudioEntity::Ptr& track) override {
        images.emplace_back(image, track);
    }
};

class NowPlayingFixture : public PlaylistFixture {
protected:
    platform::media::NowPlayingInfoCenter center;
    platform::media::RemoteCommandCenter commands;
    std::shared_ptr<FakeArtworkLoader> loader = std::make_shared<FakeArtworkLoader>();
    std::shared_ptr<FakeEnvironment> env = std::make_shared<FakeEnvironment>();
    std::shared_ptr<FakePlayer> player = std::make_shared<FakePlayer>();

    std::shared_ptr<NowPlayingInfo> makeInfo() {
        auto info = std::make_shared<NowPlayingInfo>(center);
        info->setArtworkLoader(loader);
        return info;
    }
    std::unique_ptr<RemoteCommandsManager> makeManager() {
        auto m = std::make_unique<RemoteCommandsManager>(commands);
        // The environment gets its own shared pointer to the player. A test that wants the player
        // to disappear has to reset this one too.
        env->player = player;
        m->setEnvironment(env);
        return m;
    }
    const platform::Value& shown() const {
        // The static empty value gives the returned reference something to refer to when the
        // centre shows nothing. Otherwise it refers into the centre, so callers that compare
        // before and after must take a copy.
        static const platform::Value none;
        return center.nowPlayingInfo() ? *center.nowPlayingInfo() : none;
    }
};

}  // namespace tonaric::test
