#pragma once
// ScrobbleController: tells the selected server what is being listened to. A track that
// starts gets a now-playing notice; one that ends after being heard long enough is scrobbled.
// Every scrobble is first recorded as a pending server operation that keeps the time its play
// began, so a play made offline (or lost to an error) reaches the server later, in one batch,
// with its own time. When the server refuses a batch, its plays are sent one by one and those
// it refuses for good (a track it no longer has) are dropped; a batch that does not reach the
// server keeps them all. A play on its way to the server is in no other batch until its answer
// came: a batch started meanwhile (going to the background, quitting) would send it twice.
//
// Threads: main thread, with main-context items. A batch reads and deletes its records in
// the background context it is given, and sends from the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Application/ControllerServices.h"
#include "Application/WriteBacksInFlight.h"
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
    // `ended` (main thread) hears once the batch is over, whether anything was sent.
    using BatchEnded = std::function<void(bool sent)>;
    bool syncPendingScrobbles(const ContextPtr& context, BatchEnded ended = {});

    // Whether an item of `durationSeconds` heard for `secondsPlayed` counts as played.
    static bool playCounts(std::int64_t durationSeconds, double secondsPlayed);

private:
    ScrobbleController(const MediaProvider::Ptr& server, const std::shared_ptr<MediaHarvesterBase>& client,
                       const AudioEntityRepository::Ptr& repository);
    struct Play {
        platform::ObjectID recordId;
        std::string trackId;
        bool isTrack = false;
        std::int64_t startMillis = 0;
    };
    void performSyncWithServer(const platform::ObjectID& serverId, const ContextPtr& context, BatchEnded ended);
    void sendBatch(const ContextPtr& context, const std::vector<Play>& plays, BatchEnded ended, WriteBacksInFlight::TokenPtr token);
    void sendOneByOne(std::vector<Play> plays, std::size_t next, std::shared_ptr<std::vector<Play>> done,
                      std::function<void(std::vector<Play>, bool)> settle);
    // The start of each track's play; now for a play that kept none.
    static std::vector<platform::Date> timesOf(const std::vector<Play>& plays);
    // The plays of `plays` not on their way to the server already.
    std::vector<Play> notOnTheirWay(std::vector<Play> plays) const;
    void setOnTheirWay(const std::vector<Play>& plays, bool onTheirWay);

    bool nowPlayingEnabled_ = true;
    bool scrobbleEnabled_ = true;
    std::weak_ptr<MediaProvider> server_;
    std::weak_ptr<MediaHarvesterBase> serverInterface_;
    std::weak_ptr<AudioEntityRepository> audioEntityRepository_;
    std::weak_ptr<AudioEntity> playingAudioEntity_;
    platform::Date startOfPlaybackTime_;
    std::unordered_set<platform::ObjectID> onTheirWay_;  // records of plays sent, not answered yet
};

}  // namespace tonaric
