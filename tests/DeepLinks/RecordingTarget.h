/*
 * Stands in for the application behind the deep links and turns the player, setting and timer
 * verbs into short texts in one shared list, so a test can compare both the verbs and their order
 * with a literal. State queries answer from public fields, and some verbs write those fields back,
 * so a later query sees an earlier verb's effect. New builders, server switches and minimizing are
 * kept in fields of their own and not in that list. A static helper walks a builder's operations
 * backwards to tell which requests were queued.
 */
#pragma once
// A deep-link target that records every verb it is asked for, with a player whose playing
// state the test sets, and a play-request builder without a library: its requests find
// nothing but leave their named request operations in the builder's chain.

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "DeepLinks/DeepLinkTarget.h"
#include "platform/foundation/Operation.h"

namespace tonaric::test {

class RecordingTarget : public DeepLinkTarget {
public:
    std::vector<std::string> calls;
    bool playing = false;
    bool offline = false;
    bool defaultRandom = false;
    bool minimizeTweak = true;
    std::optional<std::string> artistNow;
    std::vector<PlaylistBuilder::Ptr> builders;
    std::vector<deeplink::ServerLink> switches;
    // Each switchToServer call returns this same operation, so a test can reach the object its
    // caller was given.
    std::shared_ptr<platform::Operation> switchOperation = std::make_shared<platform::Operation>("switch");
    int minimized = 0;

    bool effectiveOfflineMode() const override { return offline; }
    PlaylistBuilder::Ptr newPlaylistBuilder() override {
        // Each call makes a new builder and keeps it, so a test can look into the builders it
        // handed out, in order.
        builders.push_back(PlaylistBuilder::newWithRepo(nullptr, nullptr));
        return builders.back();
    }
    bool isPlaying() const override { return playing; }
    std::optional<std::string> currentArtistName() const override { return artistNow; }
    bool playlistDefaultRandomSetting() const override { return defaultRandom; }
    bool minimizeAfterWidgetCommands() const override { return minimizeTweak; }

    // Only records the call and leaves playing as it was; a test that needs a running player sets
    // the field itself.
    void play() override { calls.push_back("play"); }
    void pause() override {
        calls.push_back("pause");
        playing = false;
    }
    void togglePlaying() override {
        calls.push_back("toggle");
        playing = !playing;
    }
    void playNext() override { calls.push_back("next"); }
    void playPrev() override { calls.push_back("prev"); }
    void playPlaylist(const BasePlaylist::Ptr& list) override {
        calls.push_back("playPlaylist " + std::to_string(list ? list->count() : 0));
    }
    void setPlayerShuffle(bool on) override {
        calls.push_back(std::string("shuffle ") + (on ? "1" : "0"));
        // Also becomes the answer of playlistDefaultRandomSetting, so a query after this verb sees
        // the new value.
        defaultRandom = on;
    }
    void setPlayerRepeat(bool on) override { calls.push_back(std::string("repeat ") + (on ? "1" : "0")); }
    void setPlayerReplayGain(bool on) override { calls.push_back(std::string("replaygain ") + (on ? "1" : "0")); }
    void setPlayerCrossfade(bool on) override { calls.push_back(std::string("crossfade ") + (on ? "1" : "0")); }
    void setPlayerPlaybackRate(float rate) override {
        char text[32];
        // Two decimals give a text that can be compared exactly: 1.5 becomes "rate 1.50".
        std::snprintf(text, sizeof text, "rate %.2f", rate);
        calls.push_back(text);
    }
    void setForcedOfflineMode(bool on) override { calls.push_back(std::string("offline ") + (on ? "1" : "0")); }
    bool activateEqualizerNamed(const std::string& name) override {
        calls.push_back("eq " + name);
        // This one name is refused, which lets a test follow the path of an unknown preset.
        return name != "nosuchpreset";
    }
    void sleepTimerEndOfTrack() override { calls.push_back("sleep end"); }
    void sleepTimerCancel() override { calls.push_back("sleep off"); }
    // The cast drops the fraction, so 90.7 seconds is recorded as "sleep 90".
    void sleepTimerStart(double seconds) override { calls.push_back("sleep " + std::to_string(static_cast<int>(seconds))); }
    void setDeveloperInfoMode(bool on) override { calls.push_back(std::string("devinfo ") + (on ? "1" : "0")); }
    std::shared_ptr<platform::Operation> switchToServer(const deeplink::ServerLink& link) override {
        switches.push_back(link);
        return switchOperation;
    }
    void minimizeApplication() override { ++minimized; }

    // The names of the request operations of the builder's chain, oldest first (gates,
    // fill markers and builds are left out).
    static std::vector<std::string> requestNames(const PlaylistBuilder::Ptr& builder) {
        // The walk begins at the newest operation, so each older name goes in at the front.
        std::deque<std::string> names;
        auto op = builder ? builder->lastOperationAdded() : nullptr;
        while (op) {
            std::shared_ptr<platform::Operation> previous;
            auto name = op->name();
            // A build step is left out of the result but still walked through, since older
            // requests lie behind it.
            if (name != "build op") names.push_front(name);
            // Follows a single predecessor, the last dependency that is neither unnamed nor a fill
            // marker, a retry or an artist-radio gate. The walk ends when an operation has no such
            // dependency.
            for (const auto& d : op->dependencies()) {
                auto n = d->name();
                if (!n.empty() && n != "slot filled" && n.rfind("retry", 0) != 0 &&
                    n.rfind("addArtistRadioForArtistNamed:", 0) != 0)
                    previous = d;
            }
            op = previous;
        }
        return {names.begin(), names.end()};
    }
};

}  // namespace tonaric::test
