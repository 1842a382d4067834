/*
 * Keeps the list of output routes and moves playback from one route's player to another's.
 * Detector changes and session route changes lead to updateAvailableRoutes, which rebuilds the
 * list and may start a switch. A switch runs through activateAudioRoute,
 * continueActivateAudioRoute and performAudioPlayerTransition, waits if the new player needs time
 * to get ready, and ends in completeTransition, where the active route changes. The delegate
 * supplies the player for each route and hears of the results; an optional transitioning delegate
 * follows a single switch and settles queue conflicts. This device heads every list, so falling
 * back to it passes the availability check.
 */
#include "AudioPlayback/AudioOutputDevice/AudioRouteManager.h"

#include <algorithm>
#include <cctype>

#include "Logging/Log.h"
#include "platform/audio/Session.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

namespace tonaric {

namespace {

constexpr const char* kRouteTag = "audioroute";

// Looks at the first current output and ignores others. With no output the result is an empty
// string, which matches none of the port names compared below, so CarPlay counts as off and the
// icon falls back to the device's own.
std::string firstOutputPortType() {
    const auto outputs = platform::audio::Session::shared().currentOutputs();
    return outputs.empty() ? std::string() : outputs.front().type;
}

}  // namespace

std::shared_ptr<AudioRouteManager> AudioRouteManager::newWithDelegate(std::shared_ptr<AudioRouteManagerDelegate> delegate,
                                                                      Environment environment) {
    auto manager = std::shared_ptr<AudioRouteManager>(new AudioRouteManager(std::move(delegate), std::move(environment)));
    // start() needs weakSelf(), which works only once a shared_ptr owns the object, so it cannot
    // be called from the constructor.
    manager->start();
    return manager;
}

AudioRouteManager::AudioRouteManager(std::shared_ptr<AudioRouteManagerDelegate> delegate, Environment environment)
    : delegate_(std::move(delegate)), env_(std::move(environment)) {
    // start() reads the defaults without a null check, so a missing store is replaced here.
    if (!env_.defaults) env_.defaults = platform::UserDefaults::standard();
    thisDevice_ = std::make_shared<LocalDeviceAudioRouteDescription>(env_.productTypeName);
}

AudioRouteManager::~AudioRouteManager() = default;

std::weak_ptr<AudioRouteManager> AudioRouteManager::weakSelf() {
    return std::static_pointer_cast<AudioRouteManager>(shared_from_this());
}

void AudioRouteManager::start() {
    thisDevice_->updateName();
    // The list must hold this device before the activation at the end, because activateAudioRoute
    // ignores a route that is not listed.
    availableAudioRoutes_.set({thisDevice_});
    const platform::Value stored = env_.defaults->object(kActiveAudioRouteUUIDKey);
    if (stored.isString()) setUuidOfAudioRouteToActivate(stored.string());
    auto weak = weakSelf();
    routeChangeToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::audio::Session::kRouteChangeNotification, [weak](const platform::Notification&) {
            // The rebuild is posted to the main run loop because routes belong to the main thread.
            // The weak pointer is locked only there, so a manager destroyed in the meantime is
            // skipped.
            platform::RunLoop::main().post([weak] {
                if (auto self = weak.lock()) self->updateAvailableRoutes();
            });
        });
    // No route is active yet, so completeTransition runs with a null old route and leaves the
    // stored route identifier alone.
    activateAudioRoute(thisDevice_);
}

// ---- route sources

void AudioRouteManager::addAudioRouteDetector(const std::shared_ptr<AudioOutputDeviceDetectorProtocol>& detector) {
    if (!detector) return;
    // Adding the same detector twice would double its observers, so an earlier registration is
    // dropped first. The detector then moves to the end of the list, which also sets the order of
    // its routes.
    removeAudioRouteDetector(detector);
    auto weak = weakSelf();
    auto onChange = [weak](const platform::ObservedChange&) {
        if (auto self = weak.lock()) self->updateAvailableRoutes();
    };
    std::vector<platform::ObserverToken> tokens;
    tokens.push_back(detector->observe("enabled", platform::ObserveOptions::New, onChange));
    tokens.push_back(detector->observe("availableDevices", platform::ObserveOptions::New, onChange));
    // detectors_ and detectorTokens_ are parallel: the tokens at an index belong to the detector
    // at that index, so both must grow and shrink together.
    detectors_.push_back(detector);
    detectorTokens_.push_back(std::move(tokens));
    updateAvailableRoutes();
}

void AudioRouteManager::removeAudioRouteDetector(const std::shared_ptr<AudioOutputDeviceDetectorProtocol>& detector) {
    if (!detector) return;
    auto it = std::find(detectors_.begin(), detectors_.end(), detector);
    if (it == detectors_.end()) return;
    // The index is taken before the erase, which invalidates the iterator, and then finds the
    // matching row of tokens.
    const auto row = static_cast<std::size_t>(it - detectors_.begin());
    detectors_.erase(it);
    detectorTokens_.erase(detectorTokens_.begin() + static_cast<std::ptrdiff_t>(row));
}

// ---- routes

bool AudioRouteManager::isAudioRouteAvailable(const AudioRoutePtr& route) const {
    if (!route) return false;
    const auto routes = availableAudioRoutes();
    return std::find(routes.begin(), routes.end(), route) != routes.end();
}

// Rebuilds the whole list: this device, then the routes of each enabled detector in the order the
// detectors were added. The new list is published before any switch starts, since switching checks
// availability against it.
void AudioRouteManager::updateAvailableRoutes() {
    thisDevice_->updateName();
    std::vector<AudioRoutePtr> routes{thisDevice_};
    for (const auto& detector : detectors_) {
        if (!detector->enabled()) continue;
        for (const auto& route : detector->availableDevices())
            if (route) routes.push_back(route);
    }
    availableAudioRoutes_.set(routes);

    if (connectToLast_) {
        // A route's identifier may be empty, so an empty wanted identifier must not match;
        // otherwise the first route without one would be taken for the last used.
        auto it = std::find_if(routes.begin(), routes.end(), [this](const AudioRoutePtr& r) {
            return !uuidToActivate_.empty() && r->uniqueID() == uuidToActivate_;
        });
        // A reconnection starts only if none is pending and the route is not active already.
        // Updates can arrive while the player is still getting ready, and without the mark set
        // below each would start the same switch again. A marked route that no longer exists does
        // not count as pending.
        if (it != routes.end() && beingActivated_.expired() && *it != activeAudioRoute()) {
            TN_LOG(kRouteTag, kLogInfo, "reconnecting to the last used route %s", (*it)->debugDescription().c_str());
            beingActivated_ = *it;
            activateAudioRoute(*it);
        }
    } else {
        uuidToActivate_.clear();
        beingActivated_.reset();
    }
    // Routes are compared by pointer, so an active route whose detector now lists a new object for
    // the same device also counts as gone.
    if (auto active = activeAudioRoute(); active && !isAudioRouteAvailable(active)) activateLocalPlayer();
    updateCarPlayActive();
}

std::string AudioRouteManager::nameForCurrentAudioRoute() const {
    auto active = activeAudioRoute();
    return active ? active->name() : std::string();
}

// ---- switching

void AudioRouteManager::activateAudioRoute(const AudioRoutePtr& route) { activateAudioRoute(route, nullptr, true, false); }

void AudioRouteManager::activateAudioRoute(const AudioRoutePtr& route,
                                           const std::shared_ptr<AudioRouteTransitioningDelegate>& t) {
    activateAudioRoute(route, t, true, false);
}

void AudioRouteManager::activateAudioRoute(const AudioRoutePtr& route,
                                           const std::shared_ptr<AudioRouteTransitioningDelegate>& t, bool stopOldPlayer,
                                           bool disconnectOldPlayer) {
    if (!isAudioRouteAvailable(route) || route == activeAudioRoute()) return;
    continueActivateAudioRoute(route, t, false, stopOldPlayer, disconnectOldPlayer);
}

// Resumes a switch that stopped, for example at an undecided queue choice. As a continuation it
// transfers no state from the old player, and unlike activateAudioRoute it does not turn back when
// the route is already active.
void AudioRouteManager::continueActivateAudioRoute(const AudioRoutePtr& route,
                                                   const std::shared_ptr<AudioRouteTransitioningDelegate>& t) {
    continueActivateAudioRoute(route, t, true, true, false);
}

void AudioRouteManager::continueActivateAudioRoute(const AudioRoutePtr& route,
                                                   const std::shared_ptr<AudioRouteTransitioningDelegate>& t,
                                                   bool isContinuation, bool stopOldPlayer, bool disconnectOldPlayer) {
    if (!isAudioRouteAvailable(route)) return;
    auto oldRoute = activeAudioRoute();
    auto oldPlayer = delegate_->playerForRoute(oldRoute);
    auto newPlayer = delegate_->playerForRoute(route);
    performAudioPlayerTransition(oldPlayer, oldRoute, newPlayer, route, t, isContinuation, stopOldPlayer,
                                 disconnectOldPlayer);
}

void AudioRouteManager::performAudioPlayerTransition(const AudioRoutePlayer& oldPlayer, const AudioRoutePtr& oldRoute,
                                                     const AudioRoutePlayer& newPlayer, const AudioRoutePtr& newRoute,
                                                     const std::shared_ptr<AudioRouteTransitioningDelegate>& t,
                                                     bool isContinuation, bool stopOldPlayer, bool disconnectOldPlayer) {
    TN_LOG(kRouteTag, kLogInfo, "switching from %s to %s%s", oldRoute ? oldRoute->debugDescription().c_str() : "(none)",
           newRoute->debugDescription().c_str(), isContinuation ? " (continued)" : "");
    if (t) t->willTransitionFromRoute(oldRoute, newRoute);
    // The new player gets the state before it is configured, so it can prepare with it. The old
    // player is not paused yet and may move on, which is why completeTransition transfers again.
    if (oldPlayer && newPlayer && oldPlayer != newPlayer && !isContinuation) newPlayer->transferStateFromPlayer(*oldPlayer);
    auto ready = newPlayer ? newPlayer->configureForRoute(newRoute) : nullptr;
    std::weak_ptr<AudioRouteTransitioningDelegate> weakT = t;
    // Without an operation there is nothing to wait for, and the switch completes within this
    // call. Otherwise the caller returns while the old route is still active.
    if (!ready) {
        completeTransition(oldPlayer, oldRoute, newPlayer, newRoute, weakT, isContinuation, stopOldPlayer,
                           disconnectOldPlayer);
        return;
    }
    auto weak = weakSelf();
    // The completion belongs to the operation, so capturing it strongly would make the operation
    // keep itself alive. If it is gone when the completion runs, the switch counts as cancelled.
    std::weak_ptr<platform::Operation> weakReady = ready;
    ready->chainCompletion([weak, weakReady, oldPlayer, oldRoute, newPlayer, newRoute, weakT, isContinuation,
                            stopOldPlayer, disconnectOldPlayer] {
        auto op = weakReady.lock();
        const bool cancelled = !op || op->isCancelled();
        platform::RunLoop::main().post([=] {
            auto self = weak.lock();
            if (!self) return;
            if (cancelled) {
                // The player could not be made ready there: the old route stays.
                TN_LOG(kRouteTag, kLogWarning, "switch to %s failed: the player is not ready on it",
                       newRoute->debugDescription().c_str());
                if (auto tt = weakT.lock()) tt->failedTransitioningFromRoute(oldRoute, newRoute, newPlayer);
                return;
            }
            self->completeTransition(oldPlayer, oldRoute, newPlayer, newRoute, weakT, isContinuation, stopOldPlayer,
                                     disconnectOldPlayer);
        });
    });
}

void AudioRouteManager::completeTransition(const AudioRoutePlayer& oldPlayer, const AudioRoutePtr& oldRoute,
                                           const AudioRoutePlayer& newPlayer, const AudioRoutePtr& newRoute,
                                           const std::weak_ptr<AudioRouteTransitioningDelegate>& weakT,
                                           bool isContinuation, bool stopOldPlayer, bool disconnectOldPlayer) {
    auto t = weakT.lock();
    // The queue conflict is settled before any route or player state changes here, so the early
    // returns leave the old route active. Without a delegate, activateLocalPlayer then does
    // nothing if this device is active, and leaves any other route for it.
    if (newPlayer && newPlayer->remotePlaylistStatus() == kRemotePlaylistStatusNotEqual) {
        if (!t) {
            // Nobody can choose between the two queues: this device stays.
            TN_LOG(kRouteTag, kLogInfo, "%s plays another queue: staying on this device", newRoute->name().c_str());
            activateLocalPlayer();
            return;
        }
        // A delegate that cannot resolve the conflict counts as undecided: the switch is reported
        // as failed and can be taken up later through continueActivateAudioRoute.
        const int choice = t->respondsToResolvePlayQueueToUse() ? t->resolvePlayQueueToUse()
                                                                 : AudioRouteTransitioningDelegate::kPlayQueueUndecided;
        if (choice == AudioRouteTransitioningDelegate::kPlayQueueUndecided) {
            t->failedTransitioningFromRoute(oldRoute, newRoute, newPlayer);
            return;
        }
        if (choice == AudioRouteTransitioningDelegate::kPlayQueueTakeRemote) {
            // The player takes its list up afresh (the screen gave it the remote queue's list).
            auto list = newPlayer->playlist();
            newPlayer->setPlaylist(nullptr);
            newPlayer->setPlaylist(list);
        }
    }

    // The observation must end before the old route is marked inactive. Otherwise its callback
    // would take this switch for a lost connection and start another one to this device.
    activeRouteToken_ = platform::ObserverToken();
    if (oldRoute) oldRoute->setIsActive(false);
    bool foundPlaying = false;
    if (oldPlayer != newPlayer) {
        // Read before the pause below, which would hide that the old player was playing. Example:
        // old playing, new silent gives true, so the old one is paused and the new one started
        // further down. When both routes share one player, this block is skipped and playback is
        // left alone.
        foundPlaying = (oldPlayer && oldPlayer->isPlaying()) || (newPlayer && newPlayer->isPlaying());
        shouldPlayAfter_ = foundPlaying;
        if (oldPlayer) {
            if (stopOldPlayer) oldPlayer->pause();
            if (!isContinuation && newPlayer) newPlayer->transferStateFromPlayer(*oldPlayer);
            oldPlayer->configureForRoute(nullptr, stopOldPlayer, disconnectOldPlayer);
        }
        delegate_->audioRouteManagerDidDeactivatePlayer(*this, oldPlayer, oldRoute);
        updateCarPlayActive();
    }

    activeAudioRoute_.set(newRoute);
    newRoute->setIsActive(true);
    observeActiveRoute(newRoute);

    // The old route is null on the first activation in start(). Saving then would replace the
    // stored identifier of the last used route with this device's, and updateAvailableRoutes could
    // not reconnect to it in a later session.
    if (oldRoute && newRoute) {
        setUuidOfAudioRouteToActivate(newRoute->uniqueID());
        beingActivated_.reset();
        env_.defaults->set(kActiveAudioRouteUUIDKey, newRoute->uniqueID());
    }

    if (foundPlaying || shouldPlayAfter_) {
        shouldPlayAfter_ = false;
        // A switch begun by disconnectFromRoute does not start playback on the new player.
        // Otherwise play() is also called on a player that is already playing if its remote queue
        // still differs.
        if (!isDisconnecting_ && newPlayer &&
            (!newPlayer->isPlaying() || newPlayer->remotePlaylistStatus() == kRemotePlaylistStatusNotEqual))
            newPlayer->play();
    }

    isDisconnecting_ = false;
    delegate_->audioRouteManagerDidActivatePlayer(*this, newPlayer, newRoute);
    updateCarPlayActive();
    if (t) t->didTransitionFromRoute(oldRoute, newRoute);
}

void AudioRouteManager::observeActiveRoute(const AudioRoutePtr& route) {
    auto weak = weakSelf();
    std::weak_ptr<AudioOutputDeviceDescription> weakRoute = route;
    // Reacts when something other than a switch marks the active route inactive. Both captures are
    // weak, so the observation keeps neither the manager nor the route alive.
    activeRouteToken_ = route->observe("isActive", platform::ObserveOptions::New, [weak, weakRoute](const platform::ObservedChange&) {
        auto self = weak.lock();
        auto r = weakRoute.lock();
        if (self && r && !r->isActive()) self->audioRouteDisconnectedAutonomously(r);
    });
}

void AudioRouteManager::disconnectFromRoute(const AudioRoutePtr& route, bool stopPlaying,
                                            const std::shared_ptr<AudioRouteTransitioningDelegate>& t) {
    TN_LOG(kRouteTag, kLogInfo, "disconnectFromRoute: %s stopPlaying=%s",
           route ? route->debugDescription().c_str() : "(none)", stopPlaying ? "YES" : "NO");
    if (!route) return;
    if (!route->canDisconnect()) {
        if (t) {
            // A refused disconnection is still reported as a begun and failed transition, so the
            // delegate gets a matching pair of calls.
            t->willTransitionFromRoute(route, thisDevice_);
            t->failedTransitioningFromRoute(route, thisDevice_, delegate_->playerForRoute(thisDevice_));
        }
        return;
    }
    // Nothing to leave while this device is active: the flag would outlive the switch.
    if (!route->isConnected() || route == thisDevice_ || activeAudioRoute() == thisDevice_) return;
    isDisconnecting_ = true;
    // stopPlaying decides both whether the old player is paused and whether it is told to
    // disconnect.
    activateAudioRoute(thisDevice_, t, stopPlaying, stopPlaying);
}

void AudioRouteManager::activateLocalPlayer() {
    auto active = activeAudioRoute();
    if (active == thisDevice_) return;
    // Pausing before the switch keeps completeTransition from finding the old player playing and
    // starting the music on this device unasked.
    if (auto player = delegate_->playerForRoute(active)) player->pause();
    activateAudioRoute(thisDevice_);
}

void AudioRouteManager::audioRouteDisconnectedAutonomously(const AudioRoutePtr& route) {
    TN_LOG(kRouteTag, kLogInfo, "%s went inactive: back to this device", route ? route->name().c_str() : "(none)");
    activateLocalPlayer();
}

// ---- CarPlay and icons

void AudioRouteManager::updateCarPlayActive() {
    // CarPlay counts only while this device is the active route: with a Cast route active in the
    // car the result is false. The delegate is told only when the value changes, so calling this
    // often is harmless.
    const bool carPlay = activeAudioRoute() == thisDevice_ && firstOutputPortType() == "CarAudio";
    if (carPlay == carPlay_) return;
    carPlay_ = carPlay;
    delegate_->audioRouteManagerDetectedCarPlayActive(*this, carPlay);
}

std::string AudioRouteManager::imageNameForAudioRoute(const AudioRoutePtr& route) const {
    if (!route) return {};
    switch (route->category()) {
        case kAudioPlayerCategoryBase: return "vu-meter";
        case kAudioPlayerCategoryJukebox: return "jukebox-tabbar";
        case kAudioPlayerCategoryGoogleCast: return "google_cast_connected_tabbar";
        case kAudioPlayerCategoryThisDevice: break;
        // Categories without an icon here, such as Sonos and Alexa, give an empty name. Only this
        // device goes on to have its icon chosen by output port.
        default: return {};
    }
    const std::string port = firstOutputPortType();
    if (port == "Headphones") return "headphones";
    if (port == "BluetoothA2DPOutput") {
        std::string name = route->name();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        // The broad test comes first and the plain "airpods" last, since the model names contain
        // it. "My AirPods Pro" is lowered to "my airpods pro", passes the first test and gives
        // "airpodspro".
        if (name.find("airpods") == std::string::npos) return "bluetooth";
        if (name.find("airpods pro") != std::string::npos) return "airpodspro";
        if (name.find("airpods max") != std::string::npos) return "airpodsmax";
        return "airpods";
    }
    if (port == "AirPlay") return "airplay-audio";
    if (port == "USBAudio") return "usb-symbol";
    if (port == "CarAudio") return "car-audio";
    if (port == "BluetoothHFP" || port == "BluetoothLE") return "bluetooth";
    return env_.isNotchDevice ? "iphonex" : "ios_device";
}

std::shared_ptr<platform::Observable> AudioRouteManager::observableForKey(std::string_view key) const {
    // Hands out the manager's own route object, the same one the route list holds, so an observer
    // sees the changes made to that record.
    if (key == "thisDeviceDescription") return thisDevice_;
    return Observable::observableForKey(key);
}

}  // namespace tonaric
