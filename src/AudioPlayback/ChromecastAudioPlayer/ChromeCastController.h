#pragma once
// ChromeCastController: the one object that talks to the Cast sender. It offers the Cast
// devices that can run our receiver application as output routes, opens, resumes and ends
// the Cast session of a chosen route, mirrors the receiver's media status and the device's
// volume in observable properties, and drives the receiver's queue: load, jump, seek, play,
// pause, and insertions and removals run one at a time with retries. Every request it sends
// gets a CastRequestOperation that callers can wait for or chain work after.
//
// Observable keys: "enabled", "availableDevices", "controllerState", "connected",
// "suspendReason", "sessionEndError", "lastSessionError", "statusTimestamp", "isPlaying",
// "isBuffering", "position", "currentIndex", "repeat", "gain", "muted", "queueItemIDs",
// "queueItems", "contentIds".
//
// Threads: main thread only. The sender calls its listeners there; completions that touch
// state hop to the main queue; delayed work runs on the main run loop, timed by the clock.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AudioPlayback/AudioOutputDevice/AudioOutputDeviceDetectorProtocol.h"
#include "AudioPlayback/ChromecastAudioPlayer/CastRequestOperation.h"
#include "platform/cast/CastContext.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/ObserverToken.h"

namespace tonaric {

class ChromeCastController final : public AudioOutputDeviceDetectorProtocol,
                                   public platform::cast::CastDiscoveryManagerListener,
                                   public platform::cast::CastSessionManagerListener,
                                   public platform::cast::RemoteMediaClientListener,
                                   public platform::cast::CastRequestDelegate,
                                   public platform::cast::CastLoggerDelegate {
public:
    struct Environment {
        // Whether the app is in the foreground; the app counts as active when not given.
        std::function<bool()> applicationIsActive;
        // The hub the sender hears network loss from; the process-wide one when null.
        std::shared_ptr<platform::net::Reachability> reachability;
        // The devices the user listed (see CastDiscoveryManager::devicesFromSetting).
        platform::Value devices;
        // Makes the browser that adds receivers announced on the network to them; without
        // one the listed devices are all there is.
        std::function<std::unique_ptr<platform::cast::CastDiscoveryManager::ServiceBrowser>()> serviceBrowser;
    };
    // Posted when the app becomes active (the application's life-cycle notification).
    static constexpr const char* kAppDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
    static constexpr const char* kConnectedDeviceStatusText = "Tonaric FTW!";

    using QueueEditStep = std::function<std::shared_ptr<platform::cast::CastRequest>()>;
    using MediaInformations = std::vector<platform::cast::CastMediaInformation>;

    static std::shared_ptr<ChromeCastController> controllerWithReceiverApplicationID(
        const std::optional<std::string>& applicationId, Environment environment = {});
    static std::string defaultReceiverApplicationID() { return "CC1AD845"; }

    ChromeCastController(std::string applicationId, Environment environment);
    ~ChromeCastController() override;

    const std::string& receiverApplicationId() const { return applicationId_; }

    // Route source.
    bool enabled() const override { return enabled_(); }
    void setEnabled(bool enabled) override { enabled_.setIfChanged(enabled); }
    std::vector<AudioOutputDeviceDescription::Ptr> availableDevices() const override { return availableDevices_(); }
    void setAvailableDevices(std::vector<AudioOutputDeviceDescription::Ptr> devices);
    const std::map<std::string, AudioOutputDeviceDescription::Ptr>& availableDevicesByID() const { return byID_; }

    std::uint64_t controllerState() const { return controllerState_(); }
    bool connected() const { return connected_(); }
    void setConnected(bool connected);
    std::int64_t suspendReason() const { return suspendReason_(); }
    std::optional<platform::Error> sessionEndError() const { return sessionEndError_(); }
    std::optional<platform::Error> lastSessionError() const { return lastSessionError_(); }
    platform::Date statusTimestamp() const { return statusTimestamp_(); }
    bool isPlaying() const { return isPlaying_(); }
    bool isBuffering() const { return isBuffering_(); }
    std::int64_t position() const { return position_(); }
    std::int64_t currentIndex() const { return currentIndex_(); }
    bool repeat() const { return repeat_(); }
    void setRepeat(bool repeat);
    float gain() const { return gain_(); }
    void setGain(float gain);
    bool muted() const { return muted_(); }
    void setMuted(bool muted);
    std::optional<std::vector<std::int64_t>> queueItemIDs() const { return queueItemIDs_(); }
    std::optional<std::vector<platform::cast::CastQueueItem>> queueItems() const { return queueItems_(); }
    std::vector<std::string> contentIds() const { return contentIds_(); }
    std::size_t queueCount() const;

    const std::shared_ptr<platform::Operation>& connectOp() const { return connectOp_; }
    const std::shared_ptr<platform::Operation>& loadQueueOperation() const { return loadQueueOperation_; }
    const std::shared_ptr<platform::Operation>& playQueueEditOperation() const { return playQueueEditOperation_; }
    std::size_t pendingPlayQueueEditCount() const { return playQueueEditOperations_.size(); }
    const std::shared_ptr<platform::cast::CastRequest>& currentPlayQueueEditRequest() const { return currentEditRequest_; }
    std::uint64_t currentPlayQueueEditRequestRetryCount() const { return editRetryCount_; }
    bool updateDeviceListWhenForegrounded() const { return updateDeviceListWhenForegrounded_; }

    // Routes and the session.
    std::shared_ptr<platform::Operation> connectDeviceForAudioRoute(const AudioOutputDeviceDescription::Ptr& route);
    void disconnectAndStopCasting(bool stopCasting);
    bool isDeviceForAudioRouteConnected(const AudioOutputDeviceDescription::Ptr& route) const;
    void refreshAudioRouteConnectedStates();
    void updateCastDeviceAvailability();

    // Receiver commands.
    std::shared_ptr<platform::Operation> status();
    std::shared_ptr<platform::Operation> setPlaylist(const MediaInformations& items, std::size_t index, bool repeat);
    std::shared_ptr<platform::Operation> playAtIndex(std::uint64_t index, std::uint64_t position);
    void seekToPosition(std::uint64_t seconds);
    std::shared_ptr<platform::Operation> start();
    std::shared_ptr<platform::Operation> stop();
    std::shared_ptr<platform::Operation> clearPlaylist();
    std::shared_ptr<platform::Operation> removeQueueItemsAtIndexes(const std::set<std::size_t>& indexes);
    std::shared_ptr<platform::Operation> addTracks(const MediaInformations& items, std::size_t index);
    std::string contentIdForCurrentQueueItem() const;

    std::shared_ptr<platform::cast::RemoteMediaClient> remoteMediaClient() const;
    std::shared_ptr<platform::cast::CastSession> castSession() const;
    const std::shared_ptr<platform::cast::CastContext>& castContext() const { return context_; }

    // Sender listeners.
    void didUpdateDeviceList() override;
    void willStartSession(platform::cast::CastSession&) override;
    void didStartSession(platform::cast::CastSession&) override;
    void didStartCastSession(platform::cast::CastSession&) override;
    void didFailToStartSession(platform::cast::CastSession&, const platform::Error&) override;
    void didFailToStartCastSession(platform::cast::CastSession&, const platform::Error&) override;
    void willEndSession(platform::cast::CastSession&) override;
    void didEndSession(platform::cast::CastSession&, const std::optional<platform::Error>&) override;
    void didEndCastSession(platform::cast::CastSession&, const std::optional<platform::Error>&) override;
    void didSuspendSession(platform::cast::CastSession&, std::int64_t reason) override;
    void willResumeSession(platform::cast::CastSession&) override;
    void didResumeSession(platform::cast::CastSession&) override;
    void didResumeCastSession(platform::cast::CastSession&) override;
    void didReceiveDeviceVolume(platform::cast::CastSession&, double volume, bool muted) override;
    void remoteMediaClientDidStartMediaSession(platform::cast::RemoteMediaClient&) override;
    void remoteMediaClientDidUpdateMediaStatus(platform::cast::RemoteMediaClient&,
                                               const platform::cast::CastMediaStatus* status) override;
    void remoteMediaClientDidReceiveQueueItemIDs(platform::cast::RemoteMediaClient&,
                                                 const std::vector<std::int64_t>& ids) override;
    void remoteMediaClientDidReceiveQueueItems(platform::cast::RemoteMediaClient&,
                                               const std::vector<platform::cast::CastQueueItem>& items) override;
    void remoteMediaClientDidUpdateQueue(platform::cast::RemoteMediaClient&) override;
    void requestDidComplete(platform::cast::CastRequest& request) override;
    void requestDidFail(platform::cast::CastRequest& request, const platform::Error& error) override;
    void requestWasAborted(platform::cast::CastRequest& request, std::int64_t reason) override;
    void logMessage(const std::string& message, const std::string& function) override;

    void updatePlayerStatus();
    std::shared_ptr<platform::Operation> loadRemoteQueue();

private:
    void setUp();
    void onCastStateChanged(std::uint64_t state);
    void onAppForegrounded();
    void reallyUpdateDeviceList();
    void updateOrderedDeviceList();
    void setupForSession(platform::cast::CastSession& session);
    void cancelAndClear(std::shared_ptr<platform::Operation>& op);
    std::shared_ptr<CastRequestOperation> registerRequest(const std::shared_ptr<platform::cast::CastRequest>& request,
                                                          bool updateStatusAfterCompletion, const std::string& name);
    void requestEnded(platform::cast::CastRequest& request);
    void handlePlayQueueEditRequest(platform::cast::CastRequest& request);
    void pumpNextPlayQueueEditOperation();
    void queueIDsReceived(std::vector<std::int64_t> ids);
    // Ends the queue read under way as cancelled when `op`, one of its requests, fails or is
    // aborted, so that it does not stand in the way of the next read.
    void giveUpQueueReadIfFailed(const std::shared_ptr<CastRequestOperation>& op);
    // The fetched queue is known: finishes the waiting operations, and fetches again when the
    // queue changed while it was read.
    void queueLoadDone();
    // Drops items the receiver confirmed removed from what is known of its queue.
    void forgetQueueItems(const std::vector<std::int64_t>& gone);
    void startOp(const std::shared_ptr<platform::Operation>& op);
    std::vector<platform::cast::CastQueueItem> queueItemsFor(const MediaInformations& items) const;
    std::shared_ptr<ChromeCastController> self();

    std::string applicationId_;
    Environment env_;
    std::shared_ptr<platform::cast::CastContext> context_;
    platform::ObserverTokenBag tokens_;

    platform::Observed<bool> enabled_{this, "enabled", false};
    platform::Observed<std::vector<AudioOutputDeviceDescription::Ptr>> availableDevices_{this, "availableDevices"};
    platform::Observed<std::uint64_t> controllerState_{this, "controllerState", 0};
    platform::Observed<bool> connected_{this, "connected", false};
    platform::Observed<std::int64_t> suspendReason_{this, "suspendReason", 0};
    platform::Observed<std::optional<platform::Error>> sessionEndError_{this, "sessionEndError"};
    platform::Observed<std::optional<platform::Error>> lastSessionError_{this, "lastSessionError"};
    platform::Observed<platform::Date> statusTimestamp_{this, "statusTimestamp"};
    platform::Observed<bool> isPlaying_{this, "isPlaying", false};
    platform::Observed<bool> isBuffering_{this, "isBuffering", false};
    platform::Observed<std::int64_t> position_{this, "position", 0};
    platform::Observed<std::int64_t> currentIndex_{this, "currentIndex", 0};
    platform::Observed<bool> repeat_{this, "repeat", false};
    platform::Observed<float> gain_{this, "gain", 1.0f};
    platform::Observed<bool> muted_{this, "muted", false};
    platform::Observed<std::optional<std::vector<std::int64_t>>> queueItemIDs_{this, "queueItemIDs"};
    platform::Observed<std::optional<std::vector<platform::cast::CastQueueItem>>> queueItems_{this, "queueItems"};
    platform::Observed<std::vector<std::string>> contentIds_{this, "contentIds"};

    std::map<std::string, AudioOutputDeviceDescription::Ptr> byID_;
    std::shared_ptr<platform::Operation> connectOp_;
    std::shared_ptr<platform::Operation> loadQueueOperation_;
    std::shared_ptr<platform::Operation> playQueueEditOperation_;
    std::vector<QueueEditStep> playQueueEditOperations_;
    std::shared_ptr<platform::cast::CastRequest> currentEditRequest_;
    // The item identifiers the edit in flight removes (none for an insertion).
    std::vector<std::int64_t> currentEditRemovedIDs_;
    bool queueChangedDuringLoad_ = false;
    std::uint64_t editRetryCount_ = 0;
    bool updateDeviceListWhenForegrounded_ = false;
    bool reorderingDevices_ = false;
};

}  // namespace tonaric
