#pragma once
// PlayQueueState: keeps the active player's play list on disk so that the queue, its position
// and its shuffle state survive a restart. One property-list file per server
// ("playqueue_<sha1 of the play-queue record's identifier>.plist"); without one, the queue
// that earlier versions stored as children of the server's play-queue record is read instead,
// and those children are cleaned up after the first file was written.
//
// Saves happen on their own when the current index, shuffle or repeat change, and on a pause
// or interruption once the player has been seen playing. File writes run on one serial queue
// in the order of the saves, so the file always ends with the latest state;
// flushPendingWrites() waits for them (termination).
//
// Threads: main thread (the thread of the play-queue record's context), apart from the
// serialisation and writing of the file on the serial write queue.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AudioPlayback/PlayQueue/ControlledPlayer.h"
#include "AudioPlayback/Playlists/BasePlaylist.h"
#include "Model/objects/AudioEntity.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/Value.h"

namespace tonaric {

namespace playqueue_keys {
inline constexpr const char* kItems = "PlayQueueItems";
inline constexpr const char* kSource = "PlayQueueSource";
inline constexpr const char* kCurrentIndex = "PlayQueueCurrentIndexKey";
inline constexpr const char* kRepeat = "PlayQueueRepeatKey";
inline constexpr const char* kRandomize = "PlayQueueRandomizeKey";
inline constexpr const char* kUpcoming = "PlayQueueUpcomingTracksKey";
inline constexpr const char* kHistoric = "PlayQueueHistoricTracksKey";
inline constexpr const char* kItemsInOrder = "PlayQueueItemsInOrder";
}  // namespace playqueue_keys

class PlayQueueState {
public:
    PlayQueueState();
    ~PlayQueueState();
    PlayQueueState(const PlayQueueState&) = delete;
    PlayQueueState& operator=(const PlayQueueState&) = delete;

    // The folder of the play-queue files (created when missing).
    static std::filesystem::path playQueueFolder();
    // The record's object identifier, as stored in the file; resolves back with resolveURI.
    static std::string uriForEntity(const AudioEntity& entity);
    static AudioEntity::Ptr resolveURI(platform::ManagedObjectContext& ctx, const std::string& uri);

    // Whether the player gets the offline view of the restored list.
    void setOfflineModeProvider(std::function<bool()> provider) { offlineMode_ = std::move(provider); }

    void setPlayQueue(const AudioEntity::Ptr& record);
    AudioEntity::Ptr playQueue() const { return playQueue_.lock(); }
    void setAudioPlayer(const std::shared_ptr<ControlledPlayer>& player);
    std::shared_ptr<ControlledPlayer> audioPlayer() const { return player_.lock(); }

    void restorePlayerPlaylist();
    void savePlayQueue(bool force = false);
    // A full save now, after the queue was edited.
    void saveChangedPlayQueue() { _savePlayQueue(); }
    // Termination: save (forced when the player was playing) and wait for the write.
    void saveForTermination(bool wasPlaying);
    // Waits until every write queued so far reached the disk.
    void flushPendingWrites() const;

    void _savePlayQueue();
    void _savePlayQueuePosition();
    BasePlaylist::Ptr loadPlayqueueFromPlist();
    BasePlaylist::Ptr loadPlayqueueFromDB();

    const std::string& nameForPlayQueueSaveFile() const { return fileName_; }
    std::filesystem::path playQueueFilePath() const;
    const std::optional<platform::Value>& playQueueDict() const { return dict_; }
    const BasePlaylist::Ptr& playlist() const { return playlist_; }
    bool didRestorePlaylist() const { return didRestore_; }
    bool shouldSavePlayQueueOnPlayerPause() const { return saveOnPause_; }
    // Waits until the clean-up of the legacy database queue (if one started) is done.
    void waitForCleanup();
    // Number of full saves so far (diagnostics and tests).
    std::uint64_t saveCount() const { return saveCount_; }

private:
    BasePlaylist::Ptr listToSave() const;
    void beginObservingPlaylist();
    void onPlaybackStatusChanged();
    void writeAsync(platform::Value dict, const char* failureMessage);
    void cleanUpLegacyQueue(const AudioEntity::Ptr& record);

    std::weak_ptr<ControlledPlayer> player_;
    std::weak_ptr<AudioEntity> playQueue_;
    BasePlaylist::Ptr playlist_;
    std::optional<platform::Value> dict_;
    std::string fileName_;
    bool didRestore_ = false;
    bool saveOnPause_ = false;
    std::uint64_t saveCount_ = 0;
    std::function<bool()> offlineMode_;
    platform::ObserverToken statusToken_;
    std::vector<platform::ObserverToken> listTokens_;
    platform::DispatchQueue writeQueue_;
    std::shared_ptr<platform::ManagedObjectContext> cleanupContext_;
};

}  // namespace tonaric
