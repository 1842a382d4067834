/*
 * Lets a test compare a whole route switch with a list of short text lines. The manager asks
 * RouteDelegate for a route's player, binds that RoutePlayer, and reports through the delegate and
 * RecordingTransition, so lines from different objects end up in the order of the calls. The
 * journal is held by reference and must outlive these objects. ListedRoutes has no journal; it
 * feeds routes to the manager by publishing observed fields.
 */
#pragma once
// Players, a manager delegate, a transition delegate and a route source that write what they
// are told into one journal, so a test reads the order of a route switch.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AudioPlayback/AudioOutputDevice/AudioRouteManager.h"
#include "platform/foundation/Operation.h"

namespace tonaric::test {

using Journal = std::vector<std::string>;

// A null route gives "none", as in the unbinding line "local bind none stop=1 disconnect=0", and a
// route with an empty name gives "device", so the two cannot be mixed up in a journal.
inline std::string routeName(const AudioRoutePtr& r) { return r ? (r->name().empty() ? "device" : r->name()) : "none"; }

class RoutePlayer;
// A RoutePlayer by its name, another player by its category.
std::string playerName(const AudioRoutePlayer& p);

// A player whose transport is a flag and whose readiness on a route the test decides.
class RoutePlayer final : public AudioPlayerBase {
public:
    // The constructor is private, so this is the way to get a player. wire() runs once the object
    // is complete and owned by its shared_ptr, which is not yet so inside a constructor.
    static std::shared_ptr<RoutePlayer> make(std::string name, int category, Journal& journal) {
        auto p = std::shared_ptr<RoutePlayer>(new RoutePlayer(std::move(name), category, journal));
        p->wire();
        return p;
    }

    // Returned by the next binding to a route (none: ready at once).
    std::shared_ptr<platform::Operation> readiness;
    // Connects the route it binds to.
    bool connectsRoute = true;

    int category() const override { return category_; }
    // The stop and disconnect flags are written for an unbinding alone, since they say what
    // happens to the route being left. An unbinding returns no operation, even when readiness is
    // set. Readiness is not cleared after use, so later bindings return it too until a test
    // changes it.
    std::shared_ptr<platform::Operation> configureForRoute(const AudioRoutePtr& route, bool stop, bool disconnect) override {
        AudioPlayerBase::configureForRoute(route, stop, disconnect);
        journal_.push_back(name_ + " bind " + routeName(route) + (route ? "" : std::string(" stop=") + (stop ? "1" : "0") +
                                                                                  " disconnect=" + (disconnect ? "1" : "0")));
        if (route && connectsRoute) route->setIsConnected(true);
        return route ? readiness : nullptr;
    }
    using AudioPlayerBase::configureForRoute;
    void play() override {
        journal_.push_back(name_ + " play");
        isPlaying_ = true;
    }
    void pause() override {
        journal_.push_back(name_ + " pause");
        isPlaying_ = false;
    }
    // Changes the state without a journal line, so a test can start from a playing player and
    // later find just the manager's own play and pause calls.
    void setPlayingFlag(bool playing) { isPlaying_ = playing; }
    void setPlayed(double seconds) { playedSeconds_ = seconds; }
    // A status of kRemotePlaylistStatusNotEqual makes a switch to this player depend on the
    // transition delegate's choice.
    void setRemoteStatus(std::uint64_t status) { setRemotePlaylistStatus(status); }
    const std::string& name() const { return name_; }

protected:
    void impl_startPlayingPlaylist() override {}
    void impl_resumePlayingPlaylist() override {}
    void impl_updateNowPlayingInfoCenter(const PlayerItem&) override {}
    void impl_onSetPlaylist() override { journal_.push_back(name_ + " takes list"); }
    bool impl_shouldStartPlayingPlaylist() override { return false; }
    // Cutting the seconds to an int keeps the expected text short: 42.9 is written as "seek 42",
    // where a double would give "42.900000".
    void impl_seekTo(double seconds) override { journal_.push_back(name_ + " seek " + std::to_string(static_cast<int>(seconds))); }
    void impl_pause() override {}
    void impl_stop() override {}
    void impl_updateCurrentItemPlayedSeconds() override {}
    void impl_onPlaylistChange() override {}

private:
    RoutePlayer(std::string name, int category, Journal& journal)
        : name_(std::move(name)), category_(category), journal_(journal) {}
    std::string name_;
    int category_;
    Journal& journal_;
};

// The cast gives null for a null player as well as for another player type, so both reach the
// second line. There a foreign player of category 3 becomes "player3" and a null one "none".
inline std::string playerName(const AudioRoutePlayer& p) {
    if (auto r = std::dynamic_pointer_cast<RoutePlayer>(p)) return r->name();
    return p ? "player" + std::to_string(p->category()) : "none";
}

// The application's side: one player per category, the current one, the reports.
class RouteDelegate final : public AudioRouteManagerDelegate {
public:
    explicit RouteDelegate(Journal& j) : journal(j) {}
    Journal& journal;
    std::map<std::uint64_t, AudioRoutePlayer> players;
    AudioRoutePlayer current;

    // A null route, or a category without an entry in players, falls back to the current player,
    // so the manager still gets one as long as current is set.
    AudioRoutePlayer playerForRoute(const AudioRoutePtr& route) override {
        if (route) {
            auto it = players.find(route->category());
            if (it != players.end()) return it->second;
        }
        return current;
    }
    // The current player is left alone here. Between the "deactivated" and "activated" lines of a
    // switch it is therefore still the old one.
    void audioRouteManagerDidDeactivatePlayer(AudioRouteManager&, const AudioRoutePlayer& p, const AudioRoutePtr& r) override {
        journal.push_back("deactivated " + nameOf(p) + " on " + routeName(r));
    }
    void audioRouteManagerDidActivatePlayer(AudioRouteManager&, const AudioRoutePlayer& p, const AudioRoutePtr& r) override {
        current = p;
        journal.push_back("activated " + nameOf(p) + " on " + routeName(r));
    }
    void audioRouteManagerDetectedCarPlayActive(AudioRouteManager&, bool active) override {
        journal.push_back(std::string("carplay ") + (active ? "on" : "off"));
    }

private:
    static std::string nameOf(const AudioRoutePlayer& p) { return playerName(p); }
};

class RecordingTransition final : public AudioRouteTransitioningDelegate {
public:
    explicit RecordingTransition(Journal& j) : journal(j) {}
    Journal& journal;
    // When false, the manager must not use choice at all: with choice 2 and a differing queue the
    // switch still fails.
    bool responds = true;
    int choice = kPlayQueueUndecided;

    void willTransitionFromRoute(const AudioRoutePtr& from, const AudioRoutePtr& to) override {
        journal.push_back("will " + routeName(from) + ">" + routeName(to));
    }
    void didTransitionFromRoute(const AudioRoutePtr& from, const AudioRoutePtr& to) override {
        journal.push_back("did " + routeName(from) + ">" + routeName(to));
    }
    void failedTransitioningFromRoute(const AudioRoutePtr& from, const AudioRoutePtr& to, const AudioRoutePlayer& p) override {
        journal.push_back("failed " + routeName(from) + ">" + routeName(to) + " with " + playerName(p));
    }
    bool respondsToResolvePlayQueueToUse() const override { return responds; }
    int resolvePlayQueueToUse() override { return choice; }
};

// A route source with routes the test sets (a stand-in for the Cast controller).
class ListedRoutes final : public AudioOutputDeviceDetectorProtocol {
public:
    bool enabled() const override { return enabled_(); }
    void setEnabled(bool on) override { enabled_.setIfChanged(on); }
    // The list is returned even while the source is off, so leaving out the routes of a disabled
    // source is up to the manager.
    std::vector<AudioRoutePtr> availableDevices() const override { return devices_(); }
    // Uses set and not setIfChanged, so a test can publish the same list again to have a route
    // seen twice.
    void setDevices(std::vector<AudioRoutePtr> devices) { devices_.set(std::move(devices)); }

private:
    // Observers address these fields by the text keys, so the keys have to stay the same as those
    // of the other route sources.
    platform::Observed<bool> enabled_{this, "enabled", false};
    platform::Observed<std::vector<AudioRoutePtr>> devices_{this, "availableDevices"};
};

}  // namespace tonaric::test
