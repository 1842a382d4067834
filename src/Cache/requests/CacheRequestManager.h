#pragma once
// The queue of tracks to put on the device. The queue is the set of children of the selected
// server's download-queue container, so it survives restarts. Queued tracks are fetched
// through the download manager from the server's stream address into the audio cache, then
// leave the queue; failures are retried twice, then the track is given up. Tracks the player
// needs now carry playback priority (1 to 9) and go first; the others run in the order they
// were queued (numbers from a running counter from 101 up).
//
// Threads: every method on the main thread; the container's context is the main context.

#include "Model/objects/AudioEntity.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/store/FetchedResultsController.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class Timer;
class Url;
class UserDefaults;
}  // namespace platform

namespace tonaric {

class AudioEntityRepository;
class Download;
class DownloadManager;
class FileCache;
class MediaHarvesterBase;

class CacheRequestManager : public platform::FetchedResultsController::Delegate,
                            public std::enable_shared_from_this<CacheRequestManager> {
public:
    static constexpr const char* kDidFinishItemNotification = "CacheRequestManagerDidFinishItemNotification";
    static constexpr const char* kPriorityCounterKey = "kCacheRequestPriority";
    static constexpr std::int64_t kFirstQueuePriority = 100;
    static constexpr std::int32_t kRemovedDownloadPriority = 9999;
    // A removed track's download this far along is allowed to finish.
    static constexpr double kKeepDownloadFraction = 0.05;

    using List = AudioEntity::List;

    static std::shared_ptr<CacheRequestManager> create(AudioEntity::Ptr downloadQueue,
                                                       std::shared_ptr<DownloadManager> downloadManager,
                                                       std::shared_ptr<MediaHarvesterBase> mediaHarvester,
                                                       std::shared_ptr<FileCache> audioCache,
                                                       std::shared_ptr<FileCache> imageCache,
                                                       std::shared_ptr<platform::UserDefaults> defaults = nullptr,
                                                       std::shared_ptr<AudioEntityRepository> repository = nullptr);
    // Without a repository, cached tracks are not linked to their folders.
    CacheRequestManager(AudioEntity::Ptr downloadQueue, std::shared_ptr<DownloadManager> downloadManager,
                        std::shared_ptr<MediaHarvesterBase> mediaHarvester, std::shared_ptr<FileCache> audioCache,
                        std::shared_ptr<FileCache> imageCache, std::shared_ptr<platform::UserDefaults> defaults,
                        std::shared_ptr<AudioEntityRepository> repository = nullptr);
    ~CacheRequestManager() override;

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    const std::shared_ptr<FileCache>& audioCache() const { return audioCache_; }
    const std::shared_ptr<FileCache>& imageCache() const { return imageCache_; }
    void start();
    // Watches the queue container's children from now on (once).
    void peformFetchIfNeeded();
    // A track that joins the queue with playback priority starts at once.
    void didChangeObject(platform::FetchedResultsController&, const std::shared_ptr<platform::ManagedObject>& object,
                         std::optional<platform::IndexPath>, platform::FetchedResultsController::ChangeType type,
                         std::optional<platform::IndexPath>) override;

    // The queue in the order it runs: priority, then relative path, then sort name.
    List queuedTracks() const;
    // The same order taken in steps, for a walk of thousands of tracks spread over main-loop
    // turns: the members as they are, each one's key (reading it may load the track), then
    // the keys sorted; queuedTracks() is these three at once.
    struct QueueOrderKey {
        decltype(std::declval<AudioEntity&>().cacheRequestPriorityValue()) priority;
        decltype(std::declval<AudioEntity&>().relativePathValue()) path;
        decltype(std::declval<AudioEntity&>().nameForSortingValue()) name;
        std::size_t index;  // in the members
    };
    List queueMembers() const;
    // The members' identifiers alone, and the members for some of them (loaded a group at a
    // time on first use): a walk makes the objects of thousands a slice at a time.
    std::vector<platform::ObjectID> queueMemberIds() const;
    List queueMembersWithIds(const std::vector<platform::ObjectID>& ids) const;
    static QueueOrderKey queueOrderKey(const AudioEntity& track, std::size_t index);
    // The members in the order of their keys.
    static List inQueueOrder(List members, std::vector<QueueOrderKey> keys);

    // ---- queue edits
    void addItems(const List& tracks);
    void removeItems(const List& tracks);
    void removeAllItems();
    // Takes the tracks' files out of the audio cache (tracks with playback priority stay).
    void removeCachedItems(const List& tracks);
    void setCachingPriority(const List& tracks);

    // ---- downloads
    void startDownloadCheckTimer();
    void checkStartDownload();
    bool startDownload(const AudioEntity::Ptr& track);
    bool startAudioDownload(const AudioEntity::Ptr& track);
    // The track's cover into the image cache, unless it is there or on its way. `filed`, when
    // given, gets the cached file's path once it is there, or nothing when it failed.
    using CoverFiled = std::function<void(std::optional<std::string> path)>;
    bool startCoverArtDownload(const AudioEntity::Ptr& track, CoverFiled filed = {});
    bool startDownloadIfAudioEntityHasPlaybackPriority(const AudioEntity::Ptr& track);
    void changeDownloadPriorityFor(const AudioEntity::Ptr& track);
    std::shared_ptr<Download> downloadTaskForCachingAudioEntity(const AudioEntity::Ptr& track) const;
    // The audio cache's path for the URL, named after the MIME type ("audio" when it has none).
    std::optional<std::string> targetFilePathForCachingUrl(const std::string& url, const std::string& mimeType) const;

    void notifyDidFinishDownload(const std::shared_ptr<Download>& download, const AudioEntity::Ptr& track, bool success);
    void maintainErrorCountsForDownload(const std::shared_ptr<Download>& download, const AudioEntity::Ptr& track,
                                        bool success);
    // Failures so far of a download key (tests and debugging).
    int errorCount(const std::string& key) const;

    // ---- hand-over to the system's background downloads and back
    using Completion = std::function<void()>;
    // (URL, key, target path, record URI, type "audio/" or "image/") -> whether to go on.
    using BackgroundDownloadVisitor = std::function<bool(const std::string& url, const std::string& key,
                                                         const std::string& targetPath, const std::string& recordUri,
                                                         const std::string& type)>;
    // Calls `completion` once: at once when no download runs, else when the last one ends or,
    // at the latest, after `seconds`, when what still runs is cancelled first.
    void completeCachingDownloadsWithDeadline(double seconds, Completion completion);
    // Calls the kept completion (once) when no download is left; whether it did.
    bool checkAppDownloadManagerDidFinish();
    // On every change of the free download slots: with none running, the deadline is off and
    // the kept completion runs.
    void monitorAppDownloadManagerForCompletion();
    void appDownloadManagerFinishingTimeout();
    void enumerateUrlsForBackgroundDownload(const BackgroundDownloadVisitor& visitor);
    // The same for one track of queuedTracks(): its audio, then its cover when not cached;
    // whether to go on. A track deleted since the queue was read has nothing to fetch.
    bool enumerateUrlsForBackgroundDownloadOfTrack(const AudioEntity::Ptr& track, const BackgroundDownloadVisitor& visitor);
    // Files what a background download fetched for the record with that URI.
    void fulfillCacheRequestForUrl(const std::string& url, const std::string& file, const std::string& cachingId,
                                   const std::string& cachingType);

    std::string debugDescription() const;

private:
    // Cancels the cover's download (and deletes what came) once it is larger than any picture.
    static void stopCoverLargerThanAnyPicture(const std::shared_ptr<Download>& download, platform::ObserverTokenBag& watch);
    bool noDownloadLeft() const;
    bool performFetch();
    AudioEntity::Ptr objectWithURI(const std::string& uri) const;
    void completeAudioCaching(const std::shared_ptr<Download>& download, const AudioEntity::Ptr& track);
    // Converts the downloaded cover to PNG off the main thread, then files it.
    void completeCoverArtCaching(const platform::Url& url, const std::string& tempFile, CoverFiled filed = {});
    void leaveQueue(const AudioEntity::Ptr& track);
    // A cached track shows in its folder: linked through the repository, after loading its
    // album from the server when the library does not know the folder yet.
    void resolveParentFolderOfCachedTrack(const AudioEntity::Ptr& track);
    void saveQueue();
    bool hasFreeSlot() const;

    AudioEntity::Ptr downloadQueue_;
    std::shared_ptr<DownloadManager> downloadManager_;
    std::shared_ptr<MediaHarvesterBase> mediaHarvester_;
    std::shared_ptr<AudioEntityRepository> repository_;
    std::shared_ptr<FileCache> audioCache_;
    std::shared_ptr<FileCache> imageCache_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    bool enabled_ = false;
    bool started_ = false;
    std::shared_ptr<platform::Timer> startCacheDownloadTimer_;
    std::map<std::string, int> errorCounters_;
    platform::ObserverToken freeSlotsObservation_;
    std::unique_ptr<platform::FetchedResultsController> fetchedResultsController_;
    Completion cachingDownloadsCompletionBlock_;
    std::shared_ptr<platform::Timer> cachingDownloadsCompletionTimer_;
};

}  // namespace tonaric
