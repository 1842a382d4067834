#pragma once
// AudioRouteManager: the output routes the user can choose (this device first, then the routes
// of every enabled source in the order the sources were added), the one active route, and the
// switch from one route's player to another's: the new player takes over the play list and
// position, binds itself to the route (which may take a while: a remote device answers), and
// becomes the application's player. A remote route that goes away, or turns inactive by
// itself, makes playback fall back to this device; the last route switched to is stored and
// taken again when it shows up.
//
// A switch whose new player cannot be made ready (its operation ends cancelled) tells the
// transition delegate that it failed, so the screen that started it stops waiting; the old
// route stays active.
//
// Threads: main thread. Route-change notifications of the audio session and the players'
// operations may end on any thread: they are forwarded to the main run loop.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AudioPlayback/AudioOutputDevice/AudioOutputDeviceDetectorProtocol.h"
#include "AudioPlayback/AudioOutputDevice/LocalDeviceAudioRouteDescription.h"
#include "AudioPlayback/Players/AudioPlayerBase.h"
#include "platform/foundation/ObserverToken.h"

namespace platform {
class UserDefaults;
}

namespace tonaric {

class AudioRouteManager;
using AudioRoutePtr = AudioOutputDeviceDescription::Ptr;
using AudioRoutePlayer = std::shared_ptr<AudioPlayerBase>;

class AudioRouteManagerDelegate {
public:
    virtual ~AudioRouteManagerDelegate() = default;
    // The player of the route's category; the current player for any other (or no route).
    virtual AudioRoutePlayer playerForRoute(const AudioRoutePtr& route) = 0;
    virtual void audioRouteManagerDidDeactivatePlayer(AudioRouteManager& manager, const AudioRoutePlayer& player,
                                                      const AudioRoutePtr& route) = 0;
    // The player (none: this device's) is now the application's player.
    virtual void audioRouteManagerDidActivatePlayer(AudioRouteManager& manager, const AudioRoutePlayer& player,
                                                    const AudioRoutePtr& route) = 0;
    virtual void audioRouteManagerDetectedCarPlayActive(AudioRouteManager& manager, bool active) = 0;
};

// What the screen that starts a switch hears of it.
class AudioRouteTransitioningDelegate {
public:
    enum PlayQueueChoice : int { kPlayQueueUndecided = 0, kPlayQueueKeepCurrent = 1, kPlayQueueTakeRemote = 2 };
    virtual ~AudioRouteTransitioningDelegate() = default;
    virtual void willTransitionFromRoute(const AudioRoutePtr& from, const AudioRoutePtr& to) = 0;
    virtual void didTransitionFromRoute(const AudioRoutePtr& from, const AudioRoutePtr& to) = 0;
    // The switch stopped; `remotePlayer` is the new route's player.
    virtual void failedTransitioningFromRoute(const AudioRoutePtr& from, const AudioRoutePtr& to,
                                              const AudioRoutePlayer& remotePlayer) = 0;
    // Which queue to keep when the remote device plays another one; a delegate that does not
    // answer counts as undecided.
    virtual bool respondsToResolvePlayQueueToUse() const { return false; }
    virtual int resolvePlayQueueToUse() { return kPlayQueueUndecided; }
};

class AudioRouteManager final : public platform::Observable {
public:
    static constexpr const char* kActiveAudioRouteUUIDKey = "kActiveAudioRouteUUID";

    struct Environment {
        std::shared_ptr<platform::UserDefaults> defaults;  // empty: the standard defaults
        std::string productTypeName = "Computer";          // for this device's detail line
        bool isNotchDevice = false;                        // picks this device's icon
    };

    // Start-up: this device's route is listed and activated (at once, with this device's
    // player), the stored last route is read, and the session's route changes are followed.
    static std::shared_ptr<AudioRouteManager> newWithDelegate(std::shared_ptr<AudioRouteManagerDelegate> delegate,
                                                              Environment environment);
    static std::shared_ptr<AudioRouteManager> newWithDelegate(std::shared_ptr<AudioRouteManagerDelegate> delegate) {
        return newWithDelegate(std::move(delegate), Environment());
    }
    ~AudioRouteManager() override;

    // ---- route sources
    void addAudioRouteDetector(const std::shared_ptr<AudioOutputDeviceDetectorProtocol>& detector);
    void removeAudioRouteDetector(const std::shared_ptr<AudioOutputDeviceDetectorProtocol>& detector);
    const std::vector<std::shared_ptr<AudioOutputDeviceDetectorProtocol>>& audioRouteDetectors() const {
        return detectors_;
    }

    // ---- routes
    std::vector<AudioRoutePtr> availableAudioRoutes() const { return availableAudioRoutes_(); }
    AudioRoutePtr activeAudioRoute() const { return activeAudioRoute_(); }
    const std::shared_ptr<LocalDeviceAudioRouteDescription>& thisDeviceDescription() const { return thisDevice_; }
    bool isAudioRouteAvailable(const AudioRoutePtr& route) const;
    void updateAvailableRoutes();

    // ---- switching
    void activateAudioRoute(const AudioRoutePtr& route);
    void activateAudioRoute(const AudioRoutePtr& route, const std::shared_ptr<AudioRouteTransitioningDelegate>& t);
    void activateAudioRoute(const AudioRoutePtr& route, const std::shared_ptr<AudioRouteTransitioningDelegate>& t,
                            bool stopOldPlayer, bool disconnectOldPlayer);
    void continueActivateAudioRoute(const AudioRoutePtr& route, const std::shared_ptr<AudioRouteTransitioningDelegate>& t);
    void continueActivateAudioRoute(const AudioRoutePtr& route, const std::shared_ptr<AudioRouteTransitioningDelegate>& t,
                                    bool isContinuation, bool stopOldPlayer, bool disconnectOldPlayer);
    void performAudioPlayerTransition(const AudioRoutePlayer& oldPlayer, const AudioRoutePtr& oldRoute,
                                      const AudioRoutePlayer& newPlayer, const AudioRoutePtr& newRoute,
                                      const std::shared_ptr<AudioRouteTransitioningDelegate>& t, bool isContinuation,
                                      bool stopOldPlayer, bool disconnectOldPlayer);
    // Leaves a remote route for this device; with stopPlaying NO the remote device plays on and
    // this device does not start.
    void disconnectFromRoute(const AudioRoutePtr& route, bool stopPlaying,
                             const std::shared_ptr<AudioRouteTransitioningDelegate>& t);
    void activateLocalPlayer();
    void audioRouteDisconnectedAutonomously(const AudioRoutePtr& route);

    // ---- reconnection to the last route
    bool connectToLastUsedAudioRoute() const { return connectToLast_; }
    void setConnectToLastUsedAudioRoute(bool on) { connectToLast_ = on; }
    const std::string& uuidOfAudioRouteToActivate() const { return uuidToActivate_; }
    void setUuidOfAudioRouteToActivate(const std::string& uuid) {
        if (uuid != uuidToActivate_) uuidToActivate_ = uuid;
    }
    AudioRoutePtr audioRouteBeingActivated() const { return beingActivated_.lock(); }
    bool shouldPlayAfterAudioRouteTransition() const { return shouldPlayAfter_; }
    bool isDisconnectingRoute() const { return isDisconnecting_; }

    // ---- CarPlay and icons
    bool activeRouteIsCarPlay() const { return carPlay_; }
    void updateCarPlayActive();
    std::string imageNameForAudioRoute(const AudioRoutePtr& route) const;
    std::string imageNameForCurrentAudioRoute() const { return imageNameForAudioRoute(activeAudioRoute()); }
    std::string nameForCurrentAudioRoute() const;

    // "thisDeviceDescription" leads to this device's route (its "name" is observable).
    std::shared_ptr<platform::Observable> observableForKey(std::string_view key) const override;

private:
    AudioRouteManager(std::shared_ptr<AudioRouteManagerDelegate> delegate, Environment environment);
    void start();
    void completeTransition(const AudioRoutePlayer& oldPlayer, const AudioRoutePtr& oldRoute,
                            const AudioRoutePlayer& newPlayer, const AudioRoutePtr& newRoute,
                            const std::weak_ptr<AudioRouteTransitioningDelegate>& t, bool isContinuation,
                            bool stopOldPlayer, bool disconnectOldPlayer);
    void observeActiveRoute(const AudioRoutePtr& route);
    std::weak_ptr<AudioRouteManager> weakSelf();

    std::shared_ptr<AudioRouteManagerDelegate> delegate_;
    Environment env_;
    std::shared_ptr<LocalDeviceAudioRouteDescription> thisDevice_;
    std::vector<std::shared_ptr<AudioOutputDeviceDetectorProtocol>> detectors_;
    std::vector<std::vector<platform::ObserverToken>> detectorTokens_;  // one row per detector
    platform::Observed<std::vector<AudioRoutePtr>> availableAudioRoutes_{this, "availableAudioRoutes"};
    platform::Observed<AudioRoutePtr> activeAudioRoute_{this, "activeAudioRoute", nullptr};
    platform::ObserverToken activeRouteToken_;
    platform::ObserverToken routeChangeToken_;
    std::string uuidToActivate_;
    std::weak_ptr<AudioOutputDeviceDescription> beingActivated_;
    bool shouldPlayAfter_ = false;
    bool isDisconnecting_ = false;
    bool carPlay_ = false;
    bool connectToLast_ = false;
};

}  // namespace tonaric
