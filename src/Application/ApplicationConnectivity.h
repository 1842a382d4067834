#pragma once
// What the application state's connectivity reaction, its playback verbs and its item verbs
// reach in services that are built in other parts of the app beyond what their controller
// interfaces offer: the starring, bookmark, scrobble and radio-station controllers, the server-scan controller, the download manager's
// suspension, the connectivity messages, the remote commands, Wake-on-LAN and the image views.
// An empty slot is a service that does not exist (yet): the state then does what the service
// would have left undone, which is nothing.
//
// Threads: main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Model/objects/AudioEntity.h"
#include "Categories/RadioStationMetadata.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Operation.h"

namespace platform {
class ManagedObjectContext;
}

namespace tonaric {

struct ApplicationConnectivityServices {
    using ContextPtr = std::shared_ptr<platform::ManagedObjectContext>;
    using OperationPtr = std::shared_ptr<platform::Operation>;

    // Pending changes sent to the server in the given background context; each calls its
    // `ended` on the main thread once the server answered, with whether anything was sent.
    using WriteBackEnded = std::function<void(bool sent)>;
    using WriteBack = std::function<void(const ContextPtr&, WriteBackEnded ended)>;
    WriteBack syncPendingStarringChanges;
    WriteBack syncPendingBookmarks;
    WriteBack syncPendingScrobbles;

    // The download manager holds its downloads while offline (true) and resumes them (false).
    std::function<void(bool suspended)> suspendDownloads;
    // The repository recomputes how much of each playlist plays offline.
    std::function<void()> updateOfflineAvailabilityForPlaylists;
    // The cache-upgrade strategy learns the effective offline mode.
    std::function<void(bool offline)> cacheUpgradeOfflineMode;
    // The connectivity messages learn the new server status.
    std::function<void(int serverStatus)> serverConnectivityStatusChanged;
    // In-app cache downloads are allowed (on Wi-Fi and cellular networks) or not.
    std::function<void(bool enable)> enableAppDownloads;
    // A one-line toast.
    std::function<void(const std::string& text)> showToast;
    // Image views check the MIME type of image responses (servers of variant 3 send wrong ones).
    std::function<void(bool check)> imageMimeTypeCheck;

    // The server-scan controller: asks for the scan status; an operation while a scan runs
    // (finishing when it ends), nothing when the status came back at once.
    std::function<OperationPtr()> updateScanStatus;
    // Its last scan status; 3 while the server scans.
    std::function<int()> scanStatus;

    // Remote commands: whether CarPlay is active; the shuffle and repeat states changed.
    std::function<void(bool active)> remoteCommandsCarPlayActive;
    std::function<void()> remoteCommandsStatusChanged;

    // Wake-on-LAN: the controller is enabled (starting a wake sequence) in Wi-Fi mode or not,
    // or disabled; and its retries stopped.
    std::function<void(bool enable, bool wifiMode)> wakeOnLan;
    std::function<void()> cancelWakeOnLanRetry;

    // Item verbs: the bookmark and radio-station controllers.
    std::function<void(const AudioEntity::Ptr&, double seconds)> addBookmark;
    std::function<void(const AudioEntity::Ptr&)> deleteBookmark;
    // Deleting and sharing a station: the completion gets the server's error (none when it
    // worked) on the main thread once the operation returned ends; without an operation
    // nothing was asked and it never runs.
    using RadioStationCompletion = std::function<void(const std::optional<platform::Error>& error)>;
    std::function<OperationPtr(const AudioEntity::Ptr& station, const AudioEntity::Ptr& container, RadioStationCompletion)>
        deleteRadioStation;
    std::function<OperationPtr(const AudioEntity::Ptr& station, const AudioEntity::Ptr& container, RadioStationCompletion)>
        addRadioStation;
    // The repository's station of the selected server for the metadata (created when none has
    // its stream address); the completion runs on the main thread.
    std::function<void(const RadioStationMetadata&, std::function<void(const AudioEntity::Ptr&)>)> resolveRadioStation;
    // Icons for these stations (the radio-stations controller over the station directory and
    // the home-page resolver).
    std::function<void(const std::vector<AudioEntity::Ptr>& stations)> resolveRadioStationIcons;
};

}  // namespace tonaric
