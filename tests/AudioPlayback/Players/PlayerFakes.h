/*
 * Lets a test act out playback step by step. The player asks the factory for a source, deliver
 * hands over a FakeSource, the player passes that to the engine as the current or a queued one,
 * and start, changeToQueued or finishLast report back through the engine's delegate. Nothing moves
 * by itself: a source arrives or a track ends when the test says so, and the player's reaction
 * runs inside that very call. Commands are logged as text in calls, while settings are kept in
 * public fields to be read or preset.
 */
#pragma once
// Test doubles for the local player: an engine that records what it is told and lets the test
// play its part (start, finish, change state, fail), a source factory that records requests
// and delivers on demand, a session that can refuse, and recorders for the services.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "AudioPlayback/Players/IosAudioPlayer.h"

namespace tonaric::test {

// The name is the item's name, given by the factory; the engine writes it into its log, so "set a"
// tells whose source arrived.
struct FakeSource : PlayerSource {
    explicit FakeSource(std::string n) : name(std::move(n)) {}
    std::string name;
};

class FakeEngine : public PlayerEngine {
public:
    // Not owned, and null until setDelegate. The helpers for the engine's side call it directly,
    // so a player has to be attached before they are used.
    PlayerEngineDelegate* delegate = nullptr;
    std::vector<std::string> calls;
    // A queue item id, not a source name; empty while nothing is loaded.
    std::string current;
    std::vector<std::string> queue;
    // Entries outlive the queue and the playback, so the id of a source that has already finished
    // can still be looked up.
    std::map<std::string, std::string> sourceOf;  // queue item id -> source name
    double progressValue = 0, durationValue = 0;
    float caching = 1.0f;
    bool crossFadeValue = false, replayGain = false, albumGain = false, fadeOut = true, muted = false;
    double crossfadeSeconds = 0, trackGain = 0;
    std::shared_ptr<Equalizer> eq;
    // Goes up with every setEqualizer call, even when the same preset is sent again, so a needless
    // resend shows.
    int eqSends = 0;
    float rate = 1.0f;
    std::uint64_t sampleRate = 48000, radioBuffer = 0;
    // Counts the crossfade, replay gain, album gain and equalizer setters. Default track gain,
    // rate, mute, sample rate and radio buffer do not count.
    int settingCalls = 0;

    void setDelegate(PlayerEngineDelegate* d) override { delegate = d; }
    void setDataSource(const std::shared_ptr<PlayerSource>& s, const std::string& id) override {
        calls.push_back("set " + name(s));
        sourceOf[id] = name(s);
        current = id;
        // A new current source drops whatever was queued, with no "clearQueue" entry in the log.
        queue.clear();
    }
    void queueDataSource(const std::shared_ptr<PlayerSource>& s, const std::string& id) override {
        calls.push_back("queue " + name(s));
        sourceOf[id] = name(s);
        queue.push_back(id);
    }
    void clearQueue() override {
        calls.push_back("clearQueue");
        queue.clear();
    }
    void pause() override { calls.push_back("pause"); }
    void resume() override { calls.push_back("resume"); }
    // Forgets the current id but leaves the queue alone and reports nothing to the delegate.
    void stop() override {
        calls.push_back("stop");
        current.clear();
    }
    // The cast cuts towards zero: 65.9 is logged as "seek 65" and -0.0005 as "seek 0".
    void seekToTime(double t) override { calls.push_back("seek " + std::to_string(static_cast<int>(t))); }
    // Not logged, so tests that compare the whole call list do not see it.
    void clearPendingSeek() override {}
    std::string currentlyPlayingQueueItemId() const override { return current; }
    std::vector<std::string> pendingQueue() const override { return queue; }
    double progress() const override { return progressValue; }
    double duration() const override { return durationValue; }
    float cachingProgress() const override { return caching; }

    bool crossFade() const override { return crossFadeValue; }
    void setCrossFade(bool on) override { ++settingCalls; crossFadeValue = on; }
    void setCrossfadeDuration(double s) override { ++settingCalls; crossfadeSeconds = s; }
    void setCrossfadeFadeOutCurrentTrack(bool on) override { ++settingCalls; fadeOut = on; }
    bool replayGainEnabled() const override { return replayGain; }
    void setReplayGainEnabled(bool on) override { ++settingCalls; replayGain = on; }
    void setAlbumGainEnabled(bool on) override { ++settingCalls; albumGain = on; }
    double defaultTrackGain() const override { return trackGain; }
    void setDefaultTrackGain(double db) override { trackGain = db; }
    void setEqualizer(const std::shared_ptr<Equalizer>& p) override {
        ++settingCalls;
        ++eqSends;
        eq = p;
    }
    // Changing the text tells nobody; the test has to call engineDidUpdateStreamInfo as well.
    std::string info;  // the description of what plays
    std::string streamInfo() const override { return info; }
    float playbackRate() const override { return rate; }
    void setPlaybackRate(float r) override { rate = r; }
    bool canChangePlaybackRate() const override { return true; }
    bool isMuted() const override { return muted; }
    void setMuted(bool m) override { muted = m; }
    std::uint64_t preferredSampleRate() const override { return sampleRate; }
    void setPreferredSampleRate(std::uint64_t hz) override { sampleRate = hz; }
    std::uint64_t netRadioBuffer() const override { return radioBuffer; }
    void setNetRadioBuffer(std::uint64_t s) override { radioBuffer = s; }

    // ---- the engine's side
    std::string idOfSource(const std::string& source) const {
        // Walks the ids in sorted order. If one source name was given under several ids, the
        // smallest id wins, which need not be the newest; a name that was never given yields an
        // empty id.
        for (const auto& [id, s] : sourceOf)
            if (s == source) return id;
        return {};
    }
    void start() {
        // The new state comes first and the old one second. The player hears that the engine is
        // playing before it hears which item started.
        delegate->engineStateChanged(kEnginePlaying, kEngineStopped);
        delegate->engineDidStartPlaying(current);
    }
    // The queued source takes over gaplessly: the old one finishes, the new one starts.
    void changeToQueued(double playedOfOld) {
        // Copied first, because current is overwritten before the finish of the old item is
        // reported.
        std::string old = current;
        // Needs at least one queued source.
        current = queue.front();
        // Current id and queue are both up to date before the delegate is called, so a player that
        // asks during the finish call already sees the new item playing and no longer queued.
        queue.erase(queue.begin());
        delegate->engineDidFinishPlaying(old, 3, playedOfOld, 0);
        delegate->engineDidStartPlaying(current);
    }
    void finishLast(double played) {
        std::string old = current;
        // Cleared before the report, so during the finish call the engine already answers that
        // nothing is playing. No start follows here, just the change to stopped.
        current.clear();
        delegate->engineDidFinishPlaying(old, 1, played, 0);
        delegate->engineStateChanged(kEngineStopped, kEnginePlaying);
    }

private:
    static std::string name(const std::shared_ptr<PlayerSource>& s) {
        auto f = std::dynamic_pointer_cast<FakeSource>(s);
        // A null source or one of another type gives "?", so the log line is still written.
        return f ? f->name : "?";
    }
};

class FakeFactory : public PlayerItemFactory {
public:
    PlayerItemFactoryDelegate* delegate = nullptr;
    std::vector<std::string> calls;
    // Open requests, oldest first. reset and releaseDataSourceForAudioEntity are only logged and
    // do not take anything out, so outdated requests can remain.
    std::vector<std::pair<PlayerItem, std::uint64_t>> requests;
    std::string failureCause;  // what downloadFailureCause answers
    bool waitingForServer = false;  // what isWaitingForServer answers

    void setDelegate(PlayerItemFactoryDelegate* d) override { delegate = d; }
    void reset() override { calls.push_back("reset"); }
    void requestDataSourceForAudioEntity(const PlayerItem& item, std::uint64_t deadline) override {
        calls.push_back("request " + item->nameValue() + " " + std::to_string(deadline));
        requests.emplace_back(item, deadline);
    }
    void releaseDataSourceForAudioEntity(const PlayerItem& item) override {
        calls.push_back("release " + item->nameValue());
    }
    void playerFinishedPlaying(const PlayerItem& item) override { calls.push_back("finished " + item->nameValue()); }
    std::string downloadFailureCause(const PlayerItem&) const override { return failureCause; }
    bool isWaitingForServer(const PlayerItem&) const override { return waitingForServer; }
    void setPlaybackPriority(const PlayerItem& cur, const PlayerItem& next) override {
        // The next item may be null and is then logged as "-"; the current one must not be.
        calls.push_back("priority " + cur->nameValue() + " " + (next ? next->nameValue() : "-"));
    }
    // Delivers the newest open request and forgets the older ones.
    void deliverLast(bool ok = true) {
        // With a, b and c open, a and b are dropped and c is delivered. At least one request must
        // be open.
        requests.erase(requests.begin(), requests.end() - 1);
        deliver(ok);
    }
    // Delivers the oldest open request (a source named after the item), or a failure.
    void deliver(bool ok = true) {
        auto [item, deadline] = requests.front();
        // Taken out before the delegate is called, since the player may ask for another source
        // while it handles this one, and that request must stay open.
        requests.erase(requests.begin());
        // A failure arrives as a null source together with ok = false.
        delegate->factoryDidCreateDataSource(ok ? std::make_shared<FakeSource>(item->nameValue()) : nullptr, item, ok);
    }
};

class FakeSession : public PlayerAudioSession {
public:
    bool refuseCategory = false, refuseActivation = false;
    int activations = 0;
    double ioBuffer = 0;
    bool setPlaybackCategory() override { return !refuseCategory; }
    bool setActive(bool) override {
        // Switching off counts too, and so does an attempt that is refused.
        ++activations;
        return !refuseActivation;
    }
    void setPreferredIoBufferDuration(double s) override { ioBuffer = s; }
    int registrations = 0;
    std::function<void(int)> interruption, routeChange;
    platform::ObserverToken observeNotifications(std::function<void(int)> onInterruption,
                                                std::function<void(int)> onRouteChange) override {
        ++registrations;
        // Kept so that a test can fire them itself. A second registration replaces the first pair.
        interruption = std::move(onInterruption);
        routeChange = std::move(onRouteChange);
        // Ending the observation empties both callbacks. The token holds a bare pointer to this
        // session, so the session has to outlive it.
        return platform::ObserverToken([this] { interruption = routeChange = nullptr; });
    }
};

// One ordered journal for the services, so the order of the finished steps shows.
struct ServiceJournal {
    std::vector<std::string> lines;
    // Counted apart from lines, so comparing the whole journal does not depend on how often the
    // display is refreshed.
    int nowPlayingUpdates = 0;
    PlayerItem lastNowPlaying;

    struct Scrobbler : PlayerScrobbler {
        // Points back at the journal that contains this recorder. A copied journal would have
        // recorders still writing into the original, so it must stay where it is.
        ServiceJournal* j;
        explicit Scrobbler(ServiceJournal* o) : j(o) {}
        void playerDidBeginPlaying(const PlayerItem& i) override { j->lines.push_back("scrobble begin " + i->nameValue()); }
        void playerDidStopPlaying(const PlayerItem& i, double s) override {
            j->lines.push_back("scrobble stop " + i->nameValue() + " " + std::to_string(static_cast<int>(s)));
        }
    } scrobbler{this};
    struct Bookmarker : PlayerBookmarker {
        ServiceJournal* j;
        explicit Bookmarker(ServiceJournal* o) : j(o) {}
        void playerDidPausePlaying(const PlayerItem& i, std::int64_t s) override {
            j->lines.push_back("bookmark pause " + i->nameValue() + " " + std::to_string(s));
        }
        // Adds the position stored on the item at this moment, which shows whether the resume
        // position was updated before the bookmarker was told.
        void playerDidStopPlaying(const PlayerItem& i, double s) override {
            j->lines.push_back("bookmark stop " + i->nameValue() + " " + std::to_string(static_cast<int>(s)) +
                               " resume " + std::to_string(i->playbackPositionValue()));
        }
    } bookmarker{this};
    struct Counters : PlayerUsageCounters {
        ServiceJournal* j;
        explicit Counters(ServiceJournal* o) : j(o) {}
        void didPlayDuration(std::int64_t s, bool eq) override {
            j->lines.push_back("counter duration " + std::to_string(s) + (eq ? " eq" : ""));
        }
        void didPlayTrack() override { j->lines.push_back("counter track"); }
    } counters{this};
    struct NowPlaying : PlayerNowPlayingTarget {
        ServiceJournal* j;
        explicit NowPlaying(ServiceJournal* o) : j(o) {}
        void updateFromAudioPlayer(AudioPlayerBase&, const PlayerItem& item, double, bool) override {
            ++j->nowPlayingUpdates;
            j->lastNowPlaying = item;
        }
    } nowPlaying{this};

    // The player receives plain pointers to members of this journal, so the journal must live as
    // long as the player uses them.
    void attach(IosAudioPlayer& p) {
        p.setScrobbler(&scrobbler);
        p.setBookmarker(&bookmarker);
        p.setUsageCounters(&counters);
        p.setNowPlayingController(&nowPlaying);
    }
};

}  // namespace tonaric::test
