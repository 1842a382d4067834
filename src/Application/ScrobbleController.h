#pragma once
// ScrobbleController: tells the selected server what is being listened to. A track that
// starts gets a now-playing notice; one that ends after being heard long enough is scrobbled.
// Every scrobble is first recorded as a pending server operation that keeps the time its play
// began, so a play made offline (or lost to an error) reaches the server later, in one batch,
// with its own time.
//
// Threads: main thread, with main-context items. A batch reads and deletes its records in
// the background context it is given, and sends from the main thread.

#include <memory>
#include <optional>

#include "Application/ControllerServices.h"
#include "platform/foundation/Date.h"

namespace tonaric {

class PendingServerOperation;

class ScrobbleController final : public ScrobbleService, public std::enable_shared_from_this<ScrobbleController> {
public:
    using ContextPtr = std::shared_ptr<platform::ManagedObjectContext>;

    static std::shared_ptr<ScrobbleController> scrobbleControllerForServer(
        const MediaProvider::Ptr& server, const std::shared_ptr<MediaHarvesterBase>& serverInterface,
        const AudioEntityRepository::Ptr& repository);

    const char* className() const override { return "ScrobbleController"; }
    bool nowPlayingEnabled() const { return nowPlayingEnabled_; }
    void setNowPlayingEnabled(bool on) override { nowPlayingEnabled_ = on; }
    bool scrobbleEnabled() const { return scrobbleEnabled_; }
    void setScrobbleEnabled(bool on) override { scrobbleEnabled_ = on; }
    MediaProvider::Ptr server() const { return server_.lock(); }
    std::shared_ptr<MediaHarvesterBase> serverInterface() const { return serverInterface_.lock(); }
    AudioEntity::Ptr playingAudioEntity() const { return playingAudioEntity_.lock(); }
    platform::Date startOfPlaybackTime() const { return startOfPlaybackTime_; }
    bool offlineMode() const;

    void playerDidBeginPlaying(const PlayerItem& item) override;
    void playerDidStopPlaying(const PlayerItem& item, double secondsPlayed) override;
    // Records and sends one scrobble of the item with the start of the current play.
    void submitScrobble(const AudioEntity::Ptr& item);
    // Sends every pending scrobble of the server in one request; answers NO (the work ends later).
    bool syncPendingScrobbles(const ContextPtr& context);

    // Whether an item of `durationSeconds` heard for `secondsPlayed` counts as played.
    static bool playCounts(std::int64_t durationSeconds, double secondsPlayed);

private:
    ScrobbleController(const MediaProvider::Ptr& server, const std::shared_ptr<MediaHarvesterBase>& client,
                       const AudioEntityRepository::Ptr& repository);
    void performSyncWithServer(const platform::ObjectID& serverId, const ContextPtr& context);

    bool nowPlayingEnabled_ = true;
    bool scrobbleEnabled_ = true;
    std::weak_ptr<MediaProvider> server_;
    std::weak_ptr<MediaHarvesterBase> serverInterface_;
    std::weak_ptr<AudioEntityRepository> audioEntityRepository_;
    std::weak_ptr<AudioEntity> playingAudioEntity_;
    platform::Date startOfPlaybackTime_;
};

}  // namespace tonaric
