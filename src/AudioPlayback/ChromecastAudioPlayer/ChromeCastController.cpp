/*
 * Finds Cast receivers, lists them as audio routes, and drives playback and the play queue on the
 * one a session is open with. Calls that change playback send a request and mostly return an
 * operation; the listener callbacks store what the receiver reports in observable properties and
 * start or cancel the waiting operations. The queue is read in two steps, item IDs first and then
 * items, and connecting waits until the queue is known. Queue edits run one after another. An
 * unset queueItemIDs_ means the queue has not been read, while an empty list means it is known to
 * be empty.
 */
#include "AudioPlayback/ChromecastAudioPlayer/ChromeCastController.h"

#include <algorithm>

#include "Logging/Log.h"
#include "platform/cast/CastServiceBrowser.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"

namespace tonaric {

using platform::cast::CastDevice;
using platform::cast::CastQueueItem;
using platform::cast::CastRequest;
using platform::cast::CastSession;
using platform::cast::RemoteMediaClient;

namespace {

constexpr const char* kCastLogTag = "chromecast";
constexpr const char* kSelReallyUpdateDeviceList = "reallyUpdateDeviceList";
constexpr const char* kSelUpdatePlayerStatus = "updatePlayerStatus";
constexpr double kCastDeviceListCoalescing = 1.0;
// Slightly longer than the age at which a missing device is dropped, because that age is tested
// with a strict greater-than: 10.1 > 10.0 holds, while a recheck at exactly 10.0 could still keep
// the route.
constexpr double kCastDeviceRecheck = 10.1;
constexpr double kCastDeviceGoneAfter = 10.0;
constexpr double kCastSecondStatusDelay = 0.3;
constexpr double kCastSeekDelay = 0.3;
constexpr double kCastPreloadTime = 5.0;
// Counts the repeats after the first attempt, so an edit that keeps failing is sent four times and
// then dropped.
constexpr std::uint64_t kCastEditRetries = 3;

// The pointer form of any_cast gives null for a route that carries something else or nothing,
// where the value form would throw.
std::shared_ptr<CastDevice> castDeviceOfRoute(const AudioOutputDeviceDescription::Ptr& route) {
    if (!route) return nullptr;
    if (auto device = std::any_cast<std::shared_ptr<CastDevice>>(&route->additionalData())) return *device;
    return nullptr;
}

// An operation that waits and one that is running both count as pending; null, finished and
// cancelled ones do not.
bool castOpIsPending(const std::shared_ptr<platform::Operation>& op) {
    return op && !op->isFinished() && !op->isCancelled();
}

}  // namespace

#define CAST_TRACE() TN_LOG(kCastLogTag, kLogTrace, "%s", __func__)

// Construction has two phases: setUp registers shared pointers to the controller, and
// shared_from_this can give those out only once a shared_ptr owns the object, so this work cannot
// move into the constructor.
std::shared_ptr<ChromeCastController> ChromeCastController::controllerWithReceiverApplicationID(
    const std::optional<std::string>& applicationId, Environment environment) {
    auto controller = std::make_shared<ChromeCastController>(applicationId.value_or(defaultReceiverApplicationID()),
                                                             std::move(environment));
    controller->setUp();
    return controller;
}

// An empty ID falls back to the default here, just as a missing one does in the factory above.
ChromeCastController::ChromeCastController(std::string applicationId, Environment environment)
    : applicationId_(applicationId.empty() ? defaultReceiverApplicationID() : std::move(applicationId)),
      env_(std::move(environment)) {}

// Delayed calls are registered under this pointer as their key, so they are withdrawn before the
// address can belong to another object.
ChromeCastController::~ChromeCastController() {
    platform::cancelPreviousPerformRequests(this);
}

std::shared_ptr<ChromeCastController> ChromeCastController::self() {
    return std::static_pointer_cast<ChromeCastController>(shared_from_this());
}

// The order counts: the options go in before the shared context is fetched, and context_ is
// assigned before any callback is registered, because the cast state handler reaches the session
// manager through it.
void ChromeCastController::setUp() {
    TN_LOG(kCastLogTag, kLogInfo, "GoogleCast v%s", platform::cast::kCastSenderVersion);
    auto me = self();
    platform::cast::CastOptions options;
    options.discoveryCriteria.applicationId = applicationId_;
    options.disableAnalyticsLogging = true;
    options.reachability = env_.reachability;
    platform::cast::CastContext::setSharedInstanceWithOptions(options);
    context_ = platform::cast::CastContext::sharedInstance();
    platform::cast::CastLogger::shared().setDelegate(me);
    // The closures below outlive this call, so they hold a weak pointer; a strong one would keep
    // the controller alive for as long as they stay registered.
    std::weak_ptr<ChromeCastController> weak = me;
    tokens_ += context_->observe("castState", platform::ObserveOptions::New | platform::ObserveOptions::Initial,
                                 [weak](const platform::ObservedChange& change) {
                                     auto s = weak.lock();
                                     const auto* state = change.value<std::uint64_t>();
                                     if (s && state) s->onCastStateChanged(*state);
                                 });
    context_->discoveryManager()->addListener(me);
    context_->sessionManager()->addListener(me);
    const auto& discovery = context_->discoveryManager();
    auto listed = platform::cast::CastDiscoveryManager::devicesFromSetting(env_.devices);
    // Taken before the list is moved away; the log messages below and the closure, which may run
    // much later, use this copy.
    const std::size_t listedCount = listed.size();
    discovery->setDevices(std::move(listed));
    discovery->onBrowsingEnded = [listedCount](const std::string& reason) {
        TN_LOG(kCastLogTag, kLogWarning, "Cast discovery: only the %zu listed device(s), no network browsing: %s",
               listedCount, reason.c_str());
    };
    if (env_.serviceBrowser) discovery->setServiceBrowser(env_.serviceBrowser());
    else
        TN_LOG(kCastLogTag, kLogInfo, "Cast discovery: only the %zu listed device(s), no network browser is set up",
               listedCount);
    // Started only after the listeners, the listed devices and the browser are in place, so that
    // nothing found right at the start is missed.
    discovery->startDiscovery();
    if (discovery->isBrowsing())
        TN_LOG(kCastLogTag, kLogInfo, "Cast discovery: browsing %s through avahi-daemon besides %zu listed device(s)",
               platform::cast::kCastServiceType, listedCount);
    tokens_ += platform::NotificationCenter::defaultCenter().addObserver(
        kAppDidBecomeActiveNotification, [weak](const platform::Notification&) {
            if (auto s = weak.lock()) s->onAppForegrounded();
        });
}

void ChromeCastController::logMessage(const std::string&, const std::string&) {
    // The sender's own lines are not wanted in our log.
}

// --- cast state and connection ---

void ChromeCastController::onCastStateChanged(std::uint64_t state) {
    CAST_TRACE();
    // A value of 4 or more is not stored, and since the connected flag is derived from the stored
    // state, such a value leaves that flag as it was.
    if (state < 4) controllerState_.setIfChanged(state);
    setConnected(controllerState() == platform::cast::kCastStateConnected);
    refreshAudioRouteConnectedStates();
    if (state == 1 || state == 2) updatePlayerStatus();
}

void ChromeCastController::setConnected(bool connected) {
    // Only a real change goes further, and only the change to connected asks for the status;
    // repeating the same value sends no request.
    if (!connected_.setIfChanged(connected)) return;
    if (connected) status();
}

// --- device list ---

void ChromeCastController::didUpdateDeviceList() {
    CAST_TRACE();
    // While no route is listed the update runs at once, so the first devices appear without the
    // one second wait.
    if (availableDevices().empty()) {
        reallyUpdateDeviceList();
        return;
    }
    // Each new change cancels the waiting update and starts the delay again, so a burst of changes
    // ends in one update, one second after the last of them.
    platform::cancelPreviousPerformRequests(this, kSelReallyUpdateDeviceList);
    std::weak_ptr<ChromeCastController> weak = self();
    platform::performAfterDelay(this, kSelReallyUpdateDeviceList, platform::seconds(kCastDeviceListCoalescing), [weak] {
        if (auto s = weak.lock()) s->reallyUpdateDeviceList();
    });
}

void ChromeCastController::onAppForegrounded() {
    CAST_TRACE();
    // Does something only when reallyUpdateDeviceList was skipped because the application was
    // inactive. The flag is cleared first, and the update sets it again if the application is
    // inactive once more when the delay ends.
    if (!updateDeviceListWhenForegrounded_) return;
    updateDeviceListWhenForegrounded_ = false;
    platform::cancelPreviousPerformRequests(this, kSelReallyUpdateDeviceList);
    std::weak_ptr<ChromeCastController> weak = self();
    platform::performAfterDelay(this, kSelReallyUpdateDeviceList, platform::seconds(kCastDeviceListCoalescing), [weak] {
        if (auto s = weak.lock()) s->reallyUpdateDeviceList();
    });
}

void ChromeCastController::reallyUpdateDeviceList() {
    CAST_TRACE();
    // Without a callback in the environment the application counts as active, so the update is not
    // put off.
    const bool active = env_.applicationIsActive ? env_.applicationIsActive() : true;
    if (!active) {
        updateDeviceListWhenForegrounded_ = true;
        return;
    }
    const auto& discovery = context_->discoveryManager();
    // Compares the published routes with the discovered devices. Sets are used because
    // set_difference needs sorted input. With known {a, b} and current {b, c}, removed becomes {a}
    // and added becomes {c}.
    std::set<std::string> known;
    for (const auto& route : availableDevices())
        if (auto device = castDeviceOfRoute(route)) known.insert(device->uniqueId());
    std::set<std::string> current;
    for (std::size_t i = 0; i < discovery->deviceCount(); ++i) current.insert(discovery->deviceAtIndex(i)->uniqueId());
    std::vector<std::string> removed, added;
    std::set_difference(known.begin(), known.end(), current.begin(), current.end(), std::back_inserter(removed));
    std::set_difference(current.begin(), current.end(), known.begin(), known.end(), std::back_inserter(added));
    if (removed.empty() && added.empty()) {
        refreshAudioRouteConnectedStates();
        return;
    }
    const platform::Date now = platform::Date::now();
    // A vanished device keeps its route for a while. The first run that misses it stamps the time
    // and plans a recheck; if the device is still missing at that recheck, 10.1 s later, its age
    // exceeds 10 s and the route is erased. A run in between, say after 4 s, leaves the route
    // alone.
    for (const auto& id : removed) {
        auto it = byID_.find(id);
        if (it == byID_.end()) continue;
        if (auto since = it->second->disappearedAt()) {
            if (now.timeIntervalSince(*since) > kCastDeviceGoneAfter) byID_.erase(it);
        } else {
            it->second->setDisappearedAt(now);
            std::weak_ptr<ChromeCastController> weak = self();
            platform::performAfterDelay(this, kSelReallyUpdateDeviceList, platform::seconds(kCastDeviceRecheck), [weak] {
                if (auto s = weak.lock()) s->reallyUpdateDeviceList();
            });
        }
    }
    for (std::size_t i = 0; i < discovery->deviceCount(); ++i) {
        auto device = discovery->deviceAtIndex(i);
        AudioOutputDeviceDescription::Ptr route;
        if (auto it = byID_.find(device->uniqueId()); it != byID_.end()) {
            // The same route object is kept and just gets the current device, so whoever holds the
            // route, such as the route manager's active one, keeps a valid pointer.
            route = it->second;
            route->setAdditionalData(device);
        } else {
            const std::string& id = device->uniqueId();
            const std::string suffix = platform::cast::kCastGuestModeDeviceSuffix;
            // The size is tested first, because the subtraction would wrap around for an ID
            // shorter than the suffix.
            const bool guest = id.size() >= suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0;
            // Such devices get no entry in byID_ and hence no route; they are not in the known set
            // on later runs either, so they count as added again and are skipped here again.
            if (device->type() == platform::cast::kCastDeviceTypeNearbyUnpaired || guest) continue;
            route = AudioOutputDeviceDescription::newWithName(device->friendlyName(), kAudioPlayerCategoryGoogleCast, device);
            route->setUniqueID(id);
            byID_[id] = route;
        }
        route->setDisappearedAt(std::nullopt);
    }
    updateOrderedDeviceList();
    refreshAudioRouteConnectedStates();
}

// Calls itself indirectly: publishing a new order runs updateCastDeviceAvailability, which may
// change the unavailable flags and then sorts again. The chain ends because the flags depend only
// on the session and its device; once they are settled the sorted list equals the published one
// and nothing more is set.
void ChromeCastController::updateOrderedDeviceList() {
    std::vector<AudioOutputDeviceDescription::Ptr> routes;
    for (const auto& [id, route] : byID_) routes.push_back(route);
    std::stable_sort(routes.begin(), routes.end(), [](const auto& a, const auto& b) {
        // Routes that can be used come first, and names decide within each group. Since the flag
        // is part of the order, changing a flag requires a new sort.
        if (a->isUnavailable() != b->isUnavailable()) return !a->isUnavailable();
        return platform::text::collate(a->name(), b->name(), true) < 0;
    });
    if (routes != availableDevices()) setAvailableDevices(std::move(routes));
}

void ChromeCastController::setAvailableDevices(std::vector<AudioOutputDeviceDescription::Ptr> devices) {
    // An empty list replacing an empty one would notify observers of nothing new.
    if (availableDevices().empty() && devices.empty()) return;
    availableDevices_.set(std::move(devices));
    updateCastDeviceAvailability();
}

void ChromeCastController::updateCastDeviceAvailability() {
    auto session = castSession();
    const auto routes = availableDevices();
    if (session && session->device()) {
        // The receiver's own name is the fallback; if its route is listed, the route's name is
        // used, so the reason shows the user the same name as the list does.
        std::string connectedName = session->device()->friendlyName();
        for (const auto& route : routes)
            if (auto device = castDeviceOfRoute(route); device && device->uniqueId() == session->device()->uniqueId())
                connectedName = route->name();
        // With a session open on one device, the other routes are marked unavailable and carry a
        // reason that names that device. Without a session the branch below clears both.
        for (const auto& route : routes) {
            auto device = castDeviceOfRoute(route);
            const bool mine = device && device->uniqueId() == session->device()->uniqueId();
            route->setIsUnavailable(!mine);
            route->setUnavailabilityReason(mine ? std::nullopt
                                                : std::optional<std::string>("Stop playing on " + connectedName + " first"));
        }
    } else {
        for (const auto& route : routes) {
            route->setIsUnavailable(false);
            route->setUnavailabilityReason(std::nullopt);
        }
    }
    updateOrderedDeviceList();
}

// Devices are compared by unique ID and not by pointer, because discovery may supply a new device
// object for the same receiver.
bool ChromeCastController::isDeviceForAudioRouteConnected(const AudioOutputDeviceDescription::Ptr& route) const {
    auto session = castSession();
    auto device = castDeviceOfRoute(route);
    return session && session->device() && device && device->uniqueId() == session->device()->uniqueId();
}

// Writes a route's flag only when it differs, then derives availability, which may also reorder
// the list.
void ChromeCastController::refreshAudioRouteConnectedStates() {
    for (const auto& route : availableDevices()) {
        const bool connected = isDeviceForAudioRouteConnected(route);
        if (route->isConnected() != connected) route->setIsConnected(connected);
    }
    updateCastDeviceAvailability();
}

// --- sessions ---

std::shared_ptr<platform::cast::CastSession> ChromeCastController::castSession() const {
    return context_ ? context_->sessionManager()->currentCastSession() : nullptr;
}

std::shared_ptr<RemoteMediaClient> ChromeCastController::remoteMediaClient() const {
    auto session = castSession();
    return session ? session->remoteMediaClient() : nullptr;
}

// The returned operation does no work itself; it is started once the receiver's queue is known and
// cancelled if the session fails to start or ends before that. Callers get null for a route
// without a Cast device.
std::shared_ptr<platform::Operation> ChromeCastController::connectDeviceForAudioRoute(
    const AudioOutputDeviceDescription::Ptr& route) {
    CAST_TRACE();
    auto device = castDeviceOfRoute(route);
    if (!device) {
        TN_LOG(kCastLogTag, kLogError, "[E] a route without a Cast device cannot be connected: %s",
               route ? route->name().c_str() : "(none)");
        return nullptr;
    }
    auto session = castSession();
    if (session && session->device() && session->device()->uniqueId() == device->uniqueId()) {
        // Both ways ask the receiver for its status once: setConnected does so itself when the
        // flag changes, so a second call is needed only if it was already set.
        if (connected())
            status();
        else
            setConnected(true);
        connectOp_ = std::make_shared<platform::Operation>("connectOp");
        // The queue may already be known from the open session; then there is nothing to wait for.
        // Otherwise the answer to the status request leads to the start.
        if (queueItemIDs()) startOp(connectOp_);
    } else {
        // Made before the session is started, so that a failure reported early already finds an
        // operation to cancel.
        connectOp_ = std::make_shared<platform::Operation>("connectOp");
        context_->sessionManager()->startSessionWithDevice(device);
    }
    refreshAudioRouteConnectedStates();
    return connectOp_;
}

void ChromeCastController::disconnectAndStopCasting(bool stopCasting) {
    CAST_TRACE();
    if (!stopCasting) {
        TN_LOG(kCastLogTag, kLogDebug, "disconnect without stopping: the session stays open");
        return;
    }
    context_->sessionManager()->endSessionAndStopCasting(true);
}

void ChromeCastController::willStartSession(CastSession&) { CAST_TRACE(); }

void ChromeCastController::didStartSession(CastSession& session) {
    CAST_TRACE();
    session.device()->setStatusText(kConnectedDeviceStatusText);
    // A new session clears the error the previous one ended with.
    sessionEndError_.set(std::nullopt);
}

void ChromeCastController::didStartCastSession(CastSession& session) {
    CAST_TRACE();
    setupForSession(session);
}

void ChromeCastController::didResumeCastSession(CastSession& session) {
    CAST_TRACE();
    setupForSession(session);
}

// Shared by new and resumed sessions. The listener is added before the status is requested, since
// the answer arrives through it: with the queue still unknown, that answer starts the queue read,
// whose end in turn starts connectOp_.
void ChromeCastController::setupForSession(CastSession& session) {
    suspendReason_.setIfChanged(0);
    if (auto client = session.remoteMediaClient()) {
        client->addListener(self());
        registerRequest(client->requestStatus(), false, "status");
    }
    refreshAudioRouteConnectedStates();
    status();
    updateCastDeviceAvailability();
}

void ChromeCastController::didFailToStartSession(CastSession&, const platform::Error& error) {
    CAST_TRACE();
    TN_LOG(kCastLogTag, kLogError, "[E] the Cast session did not start: %s", error.description().c_str());
    lastSessionError_.set(error);
    sessionEndError_.set(error);
    refreshAudioRouteConnectedStates();
    // Whoever waits for the connection is released here, because no queue read will follow that
    // could start the operation.
    if (connectOp_) connectOp_->cancel();
}

void ChromeCastController::didFailToStartCastSession(CastSession&, const platform::Error& error) {
    CAST_TRACE();
    lastSessionError_.set(error);
}

void ChromeCastController::willEndSession(CastSession&) { CAST_TRACE(); }

// A session that ends normally carries no error, and storing that empty value clears both
// properties.
void ChromeCastController::didEndSession(CastSession&, const std::optional<platform::Error>& error) {
    CAST_TRACE();
    lastSessionError_.set(error);
    sessionEndError_.set(error);
}

// Takes the member by reference so that it is emptied as well. A finished operation stays where it
// is, and null is accepted.
void ChromeCastController::cancelAndClear(std::shared_ptr<platform::Operation>& op) {
    if (op && !op->isFinished()) {
        op->cancel();
        op.reset();
    }
}

void ChromeCastController::didEndCastSession(CastSession& session, const std::optional<platform::Error>& error) {
    CAST_TRACE();
    lastSessionError_.set(error);
    if (auto client = session.remoteMediaClient()) client->removeListener(this);
    // Unset and not empty: the next session may have another queue, and an unset value is what
    // makes its first status update read it.
    queueItemIDs_.set(std::nullopt);
    queueItems_.set(std::nullopt);
    queueChangedDuringLoad_ = false;
    cancelAndClear(loadQueueOperation_);
    cancelAndClear(connectOp_);
    cancelAndClear(playQueueEditOperation_);
    // Edits meant for this session's queue must not run against the next one.
    playQueueEditOperations_.clear();
    // With this pointer gone, a late end of the old request no longer matches in
    // handlePlayQueueEditRequest and cannot touch the edits of a later session.
    currentEditRequest_.reset();
    currentEditRemovedIDs_.clear();
    editRetryCount_ = 0;
    refreshAudioRouteConnectedStates();
}

void ChromeCastController::didSuspendSession(CastSession&, std::int64_t reason) {
    CAST_TRACE();
    // Reasons outside 1 to 3 are ignored and leave the stored one; setupForSession sets it back to
    // 0.
    if (reason >= 1 && reason <= 3) suspendReason_.set(reason);
}

void ChromeCastController::willResumeSession(CastSession&) { CAST_TRACE(); }
void ChromeCastController::didResumeSession(CastSession&) { CAST_TRACE(); }

// Volume and mute are stored from the receiver's report, while setGain and setMuted just send the
// wish, so these properties follow what the device really does.
void ChromeCastController::didReceiveDeviceVolume(CastSession&, double volume, bool muted) {
    CAST_TRACE();
    gain_.setIfChanged(static_cast<float>(volume));
    muted_.setIfChanged(muted);
}

// --- media status and queue knowledge ---

void ChromeCastController::remoteMediaClientDidStartMediaSession(RemoteMediaClient& client) {
    CAST_TRACE();
    client.requestStatus();
}

// Three cases: no status while a connection waits means an empty queue and ends the wait; an
// unknown queue is read first, or taken as empty if there is no status; with a known queue the
// player status is refreshed.
void ChromeCastController::remoteMediaClientDidUpdateMediaStatus(RemoteMediaClient&,
                                                                 const platform::cast::CastMediaStatus* status) {
    CAST_TRACE();
    if (!status && castOpIsPending(connectOp_)) {
        // No media session on the receiver: its queue is empty.
        contentIds_.setIfChanged({});
        queueItemIDs_.set(std::vector<std::int64_t>{});
        queueItems_.set(std::vector<CastQueueItem>{});
        startOp(connectOp_);
    } else if (!queueItemIDs()) {
        if (status) {
            loadRemoteQueue();
        } else {
            queueItemIDs_.set(std::vector<std::int64_t>{});
            queueItems_.set(std::vector<CastQueueItem>{});
            contentIds_.setIfChanged({});
            startOp(loadQueueOperation_);
        }
        return;
    }
    // During an edit the known item IDs can lag behind the receiver, and updatePlayerStatus looks
    // the current item up in them to find its index.
    if (castOpIsPending(playQueueEditOperation_)) return;
    updatePlayerStatus();
    // The status is read now and again 0.3 s later; a further update within that time replaces the
    // waiting second read instead of adding one.
    platform::cancelPreviousPerformRequests(this, kSelUpdatePlayerStatus);
    std::weak_ptr<ChromeCastController> weak = self();
    platform::performAfterDelay(this, kSelUpdatePlayerStatus, platform::seconds(kCastSecondStatusDelay), [weak] {
        if (auto s = weak.lock()) s->updatePlayerStatus();
    });
}

void ChromeCastController::remoteMediaClientDidUpdateQueue(RemoteMediaClient& client) {
    CAST_TRACE();
    status();
    if (client.mediaStatus()) {
        // A finished read is dropped so that what remains is either a read still under way, which
        // must be repeated, or none.
        if (loadQueueOperation_ && loadQueueOperation_->isFinished()) loadQueueOperation_.reset();
        // A fetch under way may already have read the queue as it was before this change.
        if (castOpIsPending(loadQueueOperation_)) queueChangedDuringLoad_ = true;
        loadRemoteQueue();
    } else if (!(queueItemIDs() && !queueItemIDs()->empty())) {
        // Reached without a media status, when the queue is unknown or already empty; a known
        // queue with items is kept as it is.
        queueItemIDs_.set(std::vector<std::int64_t>{});
        queueItems_.set(std::vector<CastQueueItem>{});
        contentIds_.setIfChanged({});
    }
}

// The operation covers both steps of the read, IDs and items, and is started by queueLoadDone, not
// by the end of a single request. A call during a read joins it and sends nothing new.
std::shared_ptr<platform::Operation> ChromeCastController::loadRemoteQueue() {
    CAST_TRACE();
    if (castOpIsPending(loadQueueOperation_)) return loadQueueOperation_;
    loadQueueOperation_ = std::make_shared<platform::Operation>("loadQueueOperation");
    auto client = remoteMediaClient();
    auto op = registerRequest(client ? client->queueFetchItemIDs() : nullptr, false, "queueFetchItemIDs");
    if (op)
        giveUpQueueReadIfFailed(op);
    else
        loadQueueOperation_->cancel();  // nothing to read from
    return loadQueueOperation_;
}

// Ends the whole read when one of its two requests fails. The request's operation is captured
// weakly, because its own completion would otherwise keep it alive.
void ChromeCastController::giveUpQueueReadIfFailed(const std::shared_ptr<CastRequestOperation>& op) {
    std::weak_ptr<ChromeCastController> weak = self();
    std::weak_ptr<CastRequestOperation> weakOp = op;
    std::weak_ptr<platform::Operation> read = loadQueueOperation_;
    op->chainCompletion([weak, weakOp, read] {
        auto o = weakOp.lock();
        // A request that went well has no error, no abort reason and was not cancelled, and leaves
        // here.
        if (!o || !(o->isCancelled() || o->error() || o->abortReason() != 0)) return;
        platform::DispatchQueue::main().async([weak, read] {
            // Checked again on the main thread: by now the session may have ended or a newer read
            // may have replaced this one, and that one must not be cancelled.
            auto s = weak.lock();
            auto r = read.lock();
            // A read that got no answer is over: the next queue change or request reads anew.
            if (s && r && r == s->loadQueueOperation_ && castOpIsPending(r)) {
                TN_LOG(kCastLogTag, kLogWarning, "[W] reading the Cast device's queue failed");
                r->cancel();
            }
        });
    });
}

void ChromeCastController::remoteMediaClientDidReceiveQueueItemIDs(RemoteMediaClient&, const std::vector<std::int64_t>& ids) {
    CAST_TRACE();
    queueIDsReceived(ids);
}

void ChromeCastController::queueIDsReceived(std::vector<std::int64_t> ids) {
    // The same IDs in the same order are taken as the same queue, so the items are not fetched a
    // second time and the read is complete.
    if (queueItemIDs() && *queueItemIDs() == ids) {
        queueLoadDone();
        return;
    }
    // Stored before the items arrive. For IDs {11, 12} the second request follows and the read
    // goes on until the items are received.
    queueItemIDs_.set(ids);
    if (!ids.empty()) {
        auto client = remoteMediaClient();
        auto op = registerRequest(client ? client->queueFetchItemsForIDs(ids) : nullptr, false, "queueFetchItemsForIDs");
        if (op)
            giveUpQueueReadIfFailed(op);
        else if (loadQueueOperation_)
            loadQueueOperation_->cancel();
        return;
    }
    // An empty queue has no items either.
    queueItems_.set(std::vector<CastQueueItem>{});
    contentIds_.setIfChanged({});
    // The empty list was stored above, so this second call finds equal IDs and takes the first
    // branch, which ends the read; it cannot recurse further.
    queueIDsReceived(std::move(ids));
}

void ChromeCastController::remoteMediaClientDidReceiveQueueItems(RemoteMediaClient&, const std::vector<CastQueueItem>& items) {
    CAST_TRACE();
    // The content IDs are built in the order of the items, so an index means the same entry in
    // both lists.
    queueItems_.set(items);
    std::vector<std::string> ids;
    ids.reserve(items.size());
    for (const auto& item : items) ids.push_back(item.media.contentId);
    contentIds_.setIfChanged(std::move(ids));
    queueLoadDone();
    statusTimestamp_.set(platform::Date::now());
}

// The operations are started before the possible new read, because loadRemoteQueue would return a
// read that is still pending and send nothing.
void ChromeCastController::queueLoadDone() {
    startOp(loadQueueOperation_);
    startOp(connectOp_);
    if (!queueChangedDuringLoad_) return;
    // Cleared before reading again, so that one change during the read causes one more read and
    // not an endless series.
    queueChangedDuringLoad_ = false;
    loadRemoteQueue();
}

// Copies the client's latest media status into the observable properties. Without a client or
// status the player counts as stopped at position 0, while the repeat mode and the current index
// keep their last values.
void ChromeCastController::updatePlayerStatus() {
    CAST_TRACE();
    auto client = remoteMediaClient();
    const platform::cast::CastMediaStatus* status = client && client->mediaStatus() ? &*client->mediaStatus() : nullptr;
    const std::int64_t state = status ? status->playerState : 0;
    // Buffering counts as playing as well as buffering, whereas loading, or a connection still
    // being made, counts as buffering alone.
    isPlaying_.setIfChanged(state == platform::cast::kCastPlayerStatePlaying || state == platform::cast::kCastPlayerStateBuffering);
    isBuffering_.setIfChanged(state == platform::cast::kCastPlayerStateBuffering || state == platform::cast::kCastPlayerStateLoading ||
                              controllerState() == platform::cast::kCastStateConnecting);
    // Whole seconds, cut and not rounded: a stream position of 12.9 gives 12.
    position_.setIfChanged(status ? static_cast<std::int64_t>(status->streamPosition) : 0);
    // The mode named unchanged says nothing about the setting and is skipped; of the others, only
    // repeating the whole queue counts as repeat.
    if (status && status->queueRepeatMode != platform::cast::kCastRepeatModeUnchanged)
        setRepeat(status->queueRepeatMode == platform::cast::kCastRepeatModeAll);
    // The receiver names the current entry by item ID, with 0 for none. With queue IDs {11, 12,
    // 15} and current ID 12 the index becomes 1; an ID that is not in the list leaves the index
    // alone.
    if (status && status->currentItemId != 0 && queueItemIDs()) {
        const auto ids = *queueItemIDs();
        auto it = std::find(ids.begin(), ids.end(), status->currentItemId);
        if (it != ids.end()) currentIndex_.setIfChanged(it - ids.begin());
    }
    // Another way for a waiting connection to end: the status is there and the queue IDs are
    // known.
    if (status && queueItemIDs() && connectOp_ && !connectOp_->isExecuting() && !connectOp_->isFinished() &&
        !connectOp_->isCancelled())
        startOp(connectOp_);
    // Set even if no value changed, because it tells when the position was last read.
    statusTimestamp_.set(platform::Date::now());
}

// Gives 0 without a media status, even if items are still stored. An index below this count
// therefore guarantees a client and stored items, which playAtIndex and the edits rely on when
// they dereference them.
std::size_t ChromeCastController::queueCount() const {
    auto client = remoteMediaClient();
    if (!client || !client->mediaStatus()) return 0;
    auto items = queueItems();
    return items ? items->size() : 0;
}

// Prefers the current queue entry and falls back to the media information; empty if the status has
// neither.
std::string ChromeCastController::contentIdForCurrentQueueItem() const {
    auto client = remoteMediaClient();
    if (!client || !client->mediaStatus()) return {};
    const auto& status = *client->mediaStatus();
    if (status.currentQueueItem) return status.currentQueueItem->media.contentId;
    return status.mediaInformation ? status.mediaInformation->contentId : std::string();
}

// --- requests ---

void ChromeCastController::startOp(const std::shared_ptr<platform::Operation>& op) {
    // Several paths may end the same wait, for instance a status update and a finished queue read,
    // so null, running and finished operations are passed over.
    if (op && !op->isExecuting() && !op->isFinished()) op->start();
}

// Ties an operation to a request and makes the controller its delegate, so that the end of the
// request, good or bad, reaches requestEnded and finishes the operation. A null request gives
// null, which lets callers pass on the result of a missing client.
std::shared_ptr<CastRequestOperation> ChromeCastController::registerRequest(const std::shared_ptr<CastRequest>& request,
                                                                            bool updateStatusAfterCompletion,
                                                                            const std::string& name) {
    if (!request) return nullptr;
    TN_LOG(kCastLogTag, kLogTrace, "%s", name.c_str());
    auto op = std::make_shared<CastRequestOperation>(name);
    request->tonaric_setNSOperation(op);
    request->setDelegate(self());
    if (updateStatusAfterCompletion) {
        std::weak_ptr<ChromeCastController> weak = self();
        op->setCompletionBlock([weak] {
            // The completion may run on any thread, while the controller's state belongs to the
            // main one.
            platform::DispatchQueue::main().async([weak] {
                if (auto s = weak.lock()) s->status();
            });
        });
    }
    return op;
}

void ChromeCastController::requestDidComplete(CastRequest& request) {
    CAST_TRACE();
    requestEnded(request);
}

void ChromeCastController::requestDidFail(CastRequest& request, const platform::Error& error) {
    CAST_TRACE();
    TN_LOG(kCastLogTag, kLogWarning, "[W] request %s failed: %s",
           request.tonaric_NSOperation() ? request.tonaric_NSOperation()->name().c_str() : "?", error.description().c_str());
    // Recorded before requestEnded starts the operation, because its completion reads the error,
    // as giveUpQueueReadIfFailed does.
    if (auto op = std::dynamic_pointer_cast<CastRequestOperation>(request.tonaric_NSOperation())) op->setError(error);
    requestEnded(request);
}

void ChromeCastController::requestWasAborted(CastRequest& request, std::int64_t reason) {
    CAST_TRACE();
    // Stored first for the same reason as the error of a failed request.
    if (auto op = std::dynamic_pointer_cast<CastRequestOperation>(request.tonaric_NSOperation())) op->setAbortReason(reason);
    requestEnded(request);
}

void ChromeCastController::requestEnded(CastRequest& request) {
    // The edit handling below drops currentEditRequest_, which may be the last owner of this
    // request; the extra reference keeps it valid to the end.
    auto keep = request.shared_from_this();
    if (const auto& op = request.tonaric_NSOperation()) {
        // An operation that still waits for others cannot be started, so it is cancelled to
        // release whoever waits for it.
        if (op->isReady())
            op->start();
        else
            op->cancel();
    }
    handlePlayQueueEditRequest(request);
}

// Asks the receiver for its media status and copies it into the properties once the request has
// ended, whether or not it succeeded. Returns null without a session.
std::shared_ptr<platform::Operation> ChromeCastController::status() {
    CAST_TRACE();
    auto client = remoteMediaClient();
    if (!client) return nullptr;
    auto op = registerRequest(client->requestStatus(), false, "status");
    std::weak_ptr<ChromeCastController> weak = self();
    op->setCompletionBlock([weak] {
        platform::DispatchQueue::main().async([weak] {
            if (auto s = weak.lock()) s->updatePlayerStatus();
        });
    });
    return op;
}

// The item IDs are not filled in: the receiver assigns them, and they become known when the queue
// is read back.
std::vector<CastQueueItem> ChromeCastController::queueItemsFor(const MediaInformations& items) const {
    std::vector<CastQueueItem> out;
    out.reserve(items.size());
    for (const auto& media : items) {
        CastQueueItem item;
        item.media = media;
        item.autoplay = true;
        item.startTime = 0;
        item.preloadTime = kCastPreloadTime;
        out.push_back(std::move(item));
    }
    return out;
}

// The returned operation ends with the load request. The new item IDs arrive separately, through
// the queue update and the read it starts.
std::shared_ptr<platform::Operation> ChromeCastController::setPlaylist(const MediaInformations& items, std::size_t index,
                                                                       bool repeat) {
    CAST_TRACE();
    auto client = remoteMediaClient();
    if (!client) return nullptr;
    auto request = client->queueLoadItems(queueItemsFor(items), index,
                                          repeat ? platform::cast::kCastRepeatModeAll : platform::cast::kCastRepeatModeOff);
    return registerRequest(request, false, "queueLoadItems");
}

std::shared_ptr<platform::Operation> ChromeCastController::playAtIndex(std::uint64_t index, std::uint64_t position) {
    CAST_TRACE();
    // Also covers the case without a client, since the count is then 0; the lines below need no
    // further checks.
    if (index >= queueCount()) return nullptr;
    auto client = remoteMediaClient();
    const std::int64_t itemId = (*queueItems())[index].itemId;
    // Shown before the receiver answers; the status requested after the jump then brings the real
    // position.
    position_.setIfChanged(static_cast<std::int64_t>(position));
    statusTimestamp_.set(platform::Date::now());
    return registerRequest(client->queueJumpToItemWithID(itemId, static_cast<double>(position)), true,
                           "queueJumpToItemWithID (index=" + std::to_string(index) + ")");
}

void ChromeCastController::seekToPosition(std::uint64_t seconds) {
    CAST_TRACE();
    std::weak_ptr<ChromeCastController> weak = self();
    // The client is looked up when the delay ends and not now, because the session may end or
    // change in between.
    platform::DispatchQueue::main().after(platform::seconds(kCastSeekDelay), [weak, seconds] {
        auto s = weak.lock();
        if (!s) return;
        auto client = s->remoteMediaClient();
        if (!client) return;
        s->registerRequest(client->seekToTime(static_cast<double>(seconds)), true,
                           "seekToPosition(" + std::to_string(seconds) + ")");
    });
}

std::shared_ptr<platform::Operation> ChromeCastController::start() {
    CAST_TRACE();
    auto client = remoteMediaClient();
    return client ? registerRequest(client->play(), true, "start") : nullptr;
}

// Sends a pause, which keeps the receiver's session and queue, so that start can go on from the
// same place.
std::shared_ptr<platform::Operation> ChromeCastController::stop() {
    CAST_TRACE();
    auto client = remoteMediaClient();
    return client ? registerRequest(client->pause(), true, "stop") : nullptr;
}

// Removes the entries known by ID; it is sent directly and does not wait in the list of edit
// steps.
std::shared_ptr<platform::Operation> ChromeCastController::clearPlaylist() {
    CAST_TRACE();
    auto client = remoteMediaClient();
    if (!client) return nullptr;
    return registerRequest(client->queueRemoveItemsWithIDs(queueItemIDs().value_or(std::vector<std::int64_t>{})), false,
                           "queueRemoveItemsWithIDs(clearPlaylist)");
}

void ChromeCastController::setRepeat(bool repeat) {
    // An unchanged value sends nothing, so a status that confirms the current mode causes no new
    // request.
    if (!repeat_.setIfChanged(repeat)) return;
    if (auto client = remoteMediaClient())
        registerRequest(client->queueSetRepeatMode(repeat ? platform::cast::kCastRepeatModeAll : platform::cast::kCastRepeatModeOff),
                        false, "queueSetRepeatMode");
}

void ChromeCastController::setGain(float gain) {
    if (auto session = castSession()) session->setDeviceVolume(gain);
}

void ChromeCastController::setMuted(bool muted) {
    if (auto session = castSession()) session->setDeviceMuted(muted);
}

// --- queue edits ---

std::shared_ptr<platform::Operation> ChromeCastController::removeQueueItemsAtIndexes(const std::set<std::size_t>& indexes) {
    CAST_TRACE();
    // Indexes are turned into item IDs right away, because they refer to the queue as the caller
    // sees it and an earlier waiting edit may shift them. For items 11, 12, 13 and indexes {0, 2}
    // the step removes 11 and 13; an index past the end is skipped.
    std::vector<std::int64_t> ids;
    const std::size_t count = queueCount();
    if (count > 0) {
        const auto items = *queueItems();
        for (auto index : indexes)
            if (index < count && items[index].itemId != 0) ids.push_back(items[index].itemId);
    }
    std::weak_ptr<ChromeCastController> weak = self();
    // The step is stored as a function and not as a request, so that it is sent when its turn
    // comes and can be sent again after a failure.
    playQueueEditOperations_.push_back([weak, ids]() -> std::shared_ptr<CastRequest> {
        auto s = weak.lock();
        auto client = s ? s->remoteMediaClient() : nullptr;
        if (!client) return nullptr;
        auto request = client->queueRemoveItemsWithIDs(ids);
        s->registerRequest(request, false, "#### queueRemoveItemsWithIDs");
        // Remembered until the request ends; on success these IDs are taken out of the known
        // queue.
        s->currentEditRemovedIDs_ = ids;
        return request;
    });
    pumpNextPlayQueueEditOperation();
    return playQueueEditOperation_;
}

// Queues the insertion behind the edits already waiting. The returned operation stands for the
// whole run of edits and ends when no edit is left, not after this one.
std::shared_ptr<platform::Operation> ChromeCastController::addTracks(const MediaInformations& items, std::size_t index) {
    CAST_TRACE();
    std::weak_ptr<ChromeCastController> weak = self();
    playQueueEditOperations_.push_back([weak, items, index]() -> std::shared_ptr<CastRequest> {
        auto s = weak.lock();
        auto client = s ? s->remoteMediaClient() : nullptr;
        if (!client) return nullptr;
        // The insertion point is looked up now, from the queue as it is known at this moment.
        std::int64_t before = 0;
        // With items 11, 12, 13 an index of 1 inserts before item 12; an index of 3 is past the
        // end and leaves 0, which makes the receiver append.
        if (index < s->queueCount()) before = (*s->queueItems())[index].itemId;
        auto request = client->queueInsertItems(s->queueItemsFor(items), before);
        s->registerRequest(request, false, "#### addTracks:atIndex:");
        s->currentEditRemovedIDs_.clear();
        return request;
    });
    pumpNextPlayQueueEditOperation();
    return playQueueEditOperation_;
}

// Takes confirmed removals out of the stored IDs, items and content IDs without waiting for a new
// read. With {11, 12, 13} and 12 gone, index 1 then means item 13. It edits copies, so observers
// are told just once per property, and not at all if nothing matched.
void ChromeCastController::forgetQueueItems(const std::vector<std::int64_t>& gone) {
    if (gone.empty()) return;
    auto isGone = [&](std::int64_t id) { return std::find(gone.begin(), gone.end(), id) != gone.end(); };
    if (auto ids = queueItemIDs()) {
        ids->erase(std::remove_if(ids->begin(), ids->end(), isGone), ids->end());
        if (ids != queueItemIDs()) queueItemIDs_.set(std::move(ids));
    }
    auto items = queueItems();
    if (!items) return;
    const std::size_t before = items->size();
    items->erase(std::remove_if(items->begin(), items->end(), [&](const CastQueueItem& item) { return isGone(item.itemId); }),
                 items->end());
    if (items->size() == before) return;
    std::vector<std::string> contentIds;
    contentIds.reserve(items->size());
    for (const auto& item : *items) contentIds.push_back(item.media.contentId);
    queueItems_.set(std::move(items));
    contentIds_.setIfChanged(std::move(contentIds));
}

// Sends the first waiting step unless one is under way, so at most one edit is out at a time. The
// step stays at the front of the list until its request has ended, which is what makes a repeat
// possible.
void ChromeCastController::pumpNextPlayQueueEditOperation() {
    CAST_TRACE();
    if (currentEditRequest_ || playQueueEditOperations_.empty()) return;
    auto request = playQueueEditOperations_.front()();
    currentEditRequest_ = request;
    // One operation serves a whole run of edits: it is made with the first and reused while it is
    // pending, so callers that add edits meanwhile wait for the same end.
    if (request && !castOpIsPending(playQueueEditOperation_))
        playQueueEditOperation_ = std::make_shared<platform::Operation>("playQueueEditOperation");
}

void ChromeCastController::handlePlayQueueEditRequest(CastRequest& request) {
    // Called for the end of each registered request; those that are not the current edit leave
    // here.
    if (!currentEditRequest_ || currentEditRequest_.get() != &request) return;
    const bool failed = request.state() == CastRequest::State::Aborted || request.state() == CastRequest::State::Failed;
    // The receiver confirmed the removal: the next edit looks its insertion point up in the
    // queue without those items, not in the one before (whose fresh copy is still on its way).
    if (!failed) forgetQueueItems(currentEditRemovedIDs_);
    currentEditRemovedIDs_.clear();
    // A failed step stays at the front and the pump below sends it again. On success, or once the
    // repeats are used up, it is removed and the counter starts at 0 for the next step.
    if (failed && editRetryCount_ < kCastEditRetries) {
        ++editRetryCount_;  // the same step runs again
    } else {
        editRetryCount_ = 0;
        if (!playQueueEditOperations_.empty()) playQueueEditOperations_.erase(playQueueEditOperations_.begin());
    }
    // Must come before the pump, which does nothing while a request is recorded as under way.
    currentEditRequest_.reset();
    pumpNextPlayQueueEditOperation();
    // If the pump has sent another edit, the run goes on. With two edits, the end of the first
    // sends the second and the operation keeps waiting; the end of the second finds nothing to
    // send and starts it, which releases the callers.
    if (!currentEditRequest_ && playQueueEditOperation_) startOp(playQueueEditOperation_);
}

}  // namespace tonaric
