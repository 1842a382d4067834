/*
 * Keeps a queue of tracks to be cached, held as the children of one stored record, and turns it
 * into transfers whose results go into the audio and image caches. A freed download slot arms a
 * short timer, whose check walks the queue in priority order and starts transfers while slots
 * last; a track with playback priority skips that wait. A filed track leaves the queue, while
 * failures are counted per download until the track is given up. The last part winds the app's
 * transfers down before a deadline, lists the queue's addresses for background transfers and files
 * what those bring.
 */
#include "Cache/requests/CacheRequestManager.h"

#include "Cache/AudioFileTypeHelper.h"
#include "Cache/AudioReply.h"
#include "Cache/CachedAudioExtendedFileAttributes.h"
#include "Cache/FileCache.h"
#include "Cache/requests/PngConversion.h"
#include "Downloading/Download.h"
#include "Downloading/DownloadManager.h"
#include "Logging/Log.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterBase.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/store/ManagedObjectContext.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

namespace tonaric {

namespace {
constexpr const char* kTag = "cachereq";
}  // namespace

// Observing the download manager needs a weak pointer to an object that is already owned by a
// shared pointer, which the constructor cannot have. Building the manager without this function
// leaves freed slots unnoticed: neither the next check nor the end of a wind-down would follow
// from them.
std::shared_ptr<CacheRequestManager> CacheRequestManager::create(AudioEntity::Ptr downloadQueue,
                                                                 std::shared_ptr<DownloadManager> downloadManager,
                                                                 std::shared_ptr<MediaHarvesterBase> mediaHarvester,
                                                                 std::shared_ptr<FileCache> audioCache,
                                                                 std::shared_ptr<FileCache> imageCache,
                                                                 std::shared_ptr<platform::UserDefaults> defaults,
                                                                 std::shared_ptr<AudioEntityRepository> repository) {
    auto manager = std::make_shared<CacheRequestManager>(std::move(downloadQueue), std::move(downloadManager),
                                                         std::move(mediaHarvester), std::move(audioCache),
                                                         std::move(imageCache), std::move(defaults),
                                                         std::move(repository));
    if (manager->downloadManager_) {
        // Every slot that frees up may let the next queued track start.
        std::weak_ptr<CacheRequestManager> weak = manager;
        // The observation is kept in a member, and its handler holds the manager weakly, so the
        // two do not keep each other alive.
        manager->freeSlotsObservation_ =
            manager->downloadManager_->observe("freeDownloadSlots", [weak](const platform::ObservedChange&) {
                if (auto self = weak.lock()) {
                    self->startDownloadCheckTimer();
                    // The same change that lets a queued track start may also be the end of the
                    // last transfer somebody waits for, so both are looked at.
                    self->monitorAppDownloadManagerForCompletion();
                }
            });
    }
    return manager;
}

// Without `defaults` the shared standard ones are used, so the priority counter always has a place
// to be kept.
CacheRequestManager::CacheRequestManager(AudioEntity::Ptr downloadQueue, std::shared_ptr<DownloadManager> downloadManager,
                                         std::shared_ptr<MediaHarvesterBase> mediaHarvester,
                                         std::shared_ptr<FileCache> audioCache, std::shared_ptr<FileCache> imageCache,
                                         std::shared_ptr<platform::UserDefaults> defaults,
                                         std::shared_ptr<AudioEntityRepository> repository)
    : downloadQueue_(std::move(downloadQueue)),
      downloadManager_(std::move(downloadManager)),
      mediaHarvester_(std::move(mediaHarvester)),
      repository_(std::move(repository)),
      audioCache_(std::move(audioCache)),
      imageCache_(std::move(imageCache)),
      defaults_(defaults ? std::move(defaults) : platform::UserDefaults::standard()) {}

// The results controller goes first, so it reports no more changes while the rest is torn down;
// the timers are then stopped, as the run loop might otherwise still fire them.
CacheRequestManager::~CacheRequestManager() {
    fetchedResultsController_.reset();
    if (startCacheDownloadTimer_) startCacheDownloadTimer_->invalidate();
    if (cachingDownloadsCompletionTimer_) cachingDownloadsCompletionTimer_->invalidate();
}

// Switching off only sets the flag, which the timer and the queue check read: transfers already
// under way go on and are filed as usual. Switching on goes through start(), which also catches up
// on whatever was queued in between.
void CacheRequestManager::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (enabled) start();
}

// Returns a sorted list of its own, so callers may take tracks off the queue while they walk it.
CacheRequestManager::List CacheRequestManager::queuedTracks() const {
    List queue = queueMembers();
    // The keys are read once per track, not at every comparison: a queue of thousands is
    // sorted on the main thread.
    std::vector<QueueOrderKey> keys;
    keys.reserve(queue.size());
    // The index given to each key must be the track's position in `queue`, because inQueueOrder
    // uses it to find the track again.
    for (std::size_t i = 0; i < queue.size(); ++i) keys.push_back(queueOrderKey(*queue[i], i));
    return inQueueOrder(std::move(queue), std::move(keys));
}

// The members in whatever order the relationship gives them; without a queue record the list is
// empty.
CacheRequestManager::List CacheRequestManager::queueMembers() const {
    return downloadQueue_ ? downloadQueue_->children() : List{};
}

// Gives identifiers only, so that the hand-over to background transfers can make the objects in
// groups through queueMembersWithIds.
std::vector<platform::ObjectID> CacheRequestManager::queueMemberIds() const {
    return downloadQueue_ ? downloadQueue_->relatedIDs("children") : std::vector<platform::ObjectID>{};
}

// Returns an empty list once the queue record has no context. The hand-over compares the size of
// the result with the number of identifiers it passed and ends its walk when they differ.
CacheRequestManager::List CacheRequestManager::queueMembersWithIds(const std::vector<platform::ObjectID>& ids) const {
    auto context = downloadQueue_ ? downloadQueue_->context() : nullptr;
    return context ? AudioEntity::listFromObjects(context->objectsWithIDs(ids)) : List{};
}

// Reads the values that decide a track's place just once; `index` is the track's position in the
// list later given to inQueueOrder.
CacheRequestManager::QueueOrderKey CacheRequestManager::queueOrderKey(const AudioEntity& track, std::size_t index) {
    return {track.cacheRequestPriorityValue(), track.relativePathValue(), track.nameForSortingValue(), index};
}

// Sorts the keys and then moves each track to its place, so `keys` needs one entry per member,
// each with a different index below members.size(). Lower priority numbers come first, then path,
// then name. Priorities 3, 1, 3 with equal paths and the names b, a, a give the indexes 1, 2, 0.
// Tracks with equal keys stay in the order of their keys.
CacheRequestManager::List CacheRequestManager::inQueueOrder(List members, std::vector<QueueOrderKey> keys) {
    std::stable_sort(keys.begin(), keys.end(), [](const QueueOrderKey& a, const QueueOrderKey& b) {
        if (a.priority != b.priority) return a.priority < b.priority;
        if (a.path != b.path) return a.path < b.path;
        return a.name < b.name;
    });
    List sorted;
    sorted.reserve(keys.size());
    // Moving empties the slot in `members`, so an index that came twice would put a null track
    // into the result.
    for (const auto& k : keys) sorted.push_back(std::move(members[k.index]));
    return sorted;
}

// Sets up a controller that watches the records whose parents include the queue. Its only use here
// is to report insertions through didChangeObject; the queue itself is read from the relationship.
bool CacheRequestManager::performFetch() {
    auto ctx = downloadQueue_ ? downloadQueue_->context() : nullptr;
    if (!ctx) return false;
    platform::FetchRequest request;
    request.entityName = AudioEntity::entityName();
    request.predicate = platform::any("parents") == std::static_pointer_cast<platform::ManagedObject>(downloadQueue_);
    // The same three values, in the same sequence, as the comparison in inQueueOrder; a change to
    // one order belongs in the other too.
    request.sortDescriptors = {platform::SortDescriptor("cacheRequestPriority"), platform::SortDescriptor("relativePath"),
                               platform::SortDescriptor("nameForSorting")};
    request.fetchBatchSize = 20;
    fetchedResultsController_ = std::make_unique<platform::FetchedResultsController>(request, ctx);
    // The delegate is passed as a weak pointer, so the controller this object owns does not keep
    // its owner alive.
    fetchedResultsController_->setDelegate(weak_from_this());
    platform::Error error;
    if (!fetchedResultsController_->performFetch(&error)) {
        TN_LOG(kTag, kLogError, "[E] Failed to start cache request manager (error = %s)", error.description().c_str());
        return false;
    }
    return true;
}

// Does nothing once a controller exists, so repeated calls do not replace the one that is
// watching.
void CacheRequestManager::peformFetchIfNeeded() {
    if (!fetchedResultsController_) performFetch();
}

void CacheRequestManager::didChangeObject(platform::FetchedResultsController&,
                                          const std::shared_ptr<platform::ManagedObject>& object,
                                          std::optional<platform::IndexPath>,
                                          platform::FetchedResultsController::ChangeType type,
                                          std::optional<platform::IndexPath>) {
    // Removals, moves and updates start nothing: only a track that has just come into the queue
    // can need a transfer at once.
    if (type != platform::FetchedResultsController::ChangeType::Insert) return;
    if (auto track = std::dynamic_pointer_cast<AudioEntity>(object)) startDownloadIfAudioEntityHasPlaybackPriority(track);
}

// Begins work on the queue. It can be called again: an existing controller is kept, and a track
// that already has a transfer is not fetched twice.
void CacheRequestManager::start() {
    // Set even while disabled, so that addItems does not call start() for every batch;
    // setEnabled(true) calls it when the time comes.
    started_ = true;
    if (!enabled_) return;
    if (!fetchedResultsController_ && !performFetch()) return;
    List queue = queuedTracks();
    // The queue is sorted, so a look at the first track is enough. With playback priority it is
    // started without asking for a free slot; anything else waits for the timer.
    if (!queue.empty() && queue.front()->hasPlaybackCacheRequestPriority())
        startDownload(queue.front());
    else
        startDownloadCheckTimer();
}

// Without a download manager there is no slot, which keeps the timer and the queue check idle.
bool CacheRequestManager::hasFreeSlot() const { return downloadManager_ && downloadManager_->freeDownloadSlots() > 0; }

// Arms one check 500 ms from now and drops the one pending, so a burst of calls ends in a single
// walk of the queue. Three calls at 0, 100 and 200 ms lead to one check at about 700 ms.
void CacheRequestManager::startDownloadCheckTimer() {
    if (startCacheDownloadTimer_) startCacheDownloadTimer_->invalidate();
    startCacheDownloadTimer_.reset();
    // Tested after the old timer is gone: with no free slot or while disabled, the call leaves no
    // check pending at all.
    if (!hasFreeSlot() || !enabled_) return;
    std::weak_ptr<CacheRequestManager> weak = weak_from_this();
    // The callback has to know its own timer, which does not exist until scheduled() returns, so
    // it looks into this holder that is filled in afterwards. The holder is weak because the timer
    // owns the callback, and a strong pointer would close a circle.
    auto timer = std::make_shared<std::weak_ptr<platform::Timer>>();
    startCacheDownloadTimer_ = platform::Timer::scheduled(std::chrono::milliseconds(500), false, [weak, timer](auto&&...) {
        auto self = weak.lock();
        // Only the current check runs; one armed later replaced it.
        if (!self || self->startCacheDownloadTimer_ != timer->lock()) return;
        // Cleared before the check, because the check may itself call startDownloadCheckTimer;
        // clearing afterwards could throw away a newer timer.
        self->startCacheDownloadTimer_.reset();
        self->checkStartDownload();
    });
    *timer = startCacheDownloadTimer_;
}

// Walks the queue from the front and starts what is not being fetched yet. Tracks that already
// have a transfer return false and are passed over, after their transfer has taken on the track's
// present priority.
void CacheRequestManager::checkStartDownload() {
    if (!hasFreeSlot() || !enabled_) return;
    for (const auto& track : queuedTracks()) {
        // The walk ends only when a start has used up the last slot. The next one comes from the
        // freeDownloadSlots observation.
        if (startDownload(track) && !hasFreeSlot()) {
            startDownloadCheckTimer();
            return;
        }
    }
}

// The result tells whether a new audio transfer was started. The cover is asked for only in that
// case, so walking the queue again does not ask again for the covers of tracks already in
// progress.
bool CacheRequestManager::startDownload(const AudioEntity::Ptr& track) {
    if (!track || track->isFault()) return false;
    if (!startAudioDownload(track)) return false;
    startCoverArtDownload(track);
    return true;
}

// The result tells whether the track has playback priority, not whether a transfer began: it is
// true as well when one was already running.
bool CacheRequestManager::startDownloadIfAudioEntityHasPlaybackPriority(const AudioEntity::Ptr& track) {
    if (!track || track->isFault() || !track->hasPlaybackCacheRequestPriority()) return false;
    startDownload(track);
    return true;
}

// The path where the audio cache expects the file for this address, with an extension chosen from
// the content type. Nothing is returned when the address does not parse or there is no audio
// cache.
std::optional<std::string> CacheRequestManager::targetFilePathForCachingUrl(const std::string& url,
                                                                            const std::string& mimeType) const {
    auto parsed = platform::Url::parse(url);
    if (!parsed || !audioCache_) return std::nullopt;
    return audioCache_->filePathForCachedUrl(*parsed, AudioFileTypeHelper::cacheFileExtensionForMimeType(mimeType));
}

// No transfer is remembered per track. The address is worked out anew and looked up in the
// download manager, so a transfer is found only while the harvester gives the same address it was
// started with.
std::shared_ptr<Download> CacheRequestManager::downloadTaskForCachingAudioEntity(const AudioEntity::Ptr& track) const {
    if (!mediaHarvester_ || !downloadManager_) return nullptr;
    auto url = mediaHarvester_->getDownloadURL(track);
    auto parsed = url ? platform::Url::parse(*url) : std::nullopt;
    return parsed ? downloadManager_->existingDownloadForURL(*parsed) : nullptr;
}

// Returns true only when a new transfer was made. The track stays in the queue until
// completeAudioCaching files the result or the failures add up.
bool CacheRequestManager::startAudioDownload(const AudioEntity::Ptr& track) {
    if (!mediaHarvester_ || !downloadManager_) return false;
    auto url = mediaHarvester_->getDownloadURL(track);
    auto parsed = url ? platform::Url::parse(*url) : std::nullopt;
    if (!parsed) return false;
    auto priority = static_cast<std::int32_t>(track->cacheRequestPriorityValue());
    // A second request for the same address only passes on the track's priority, which is how a
    // queued track that is now wanted for playback moves its running transfer forward.
    if (auto existing = downloadManager_->existingDownloadForURL(*parsed)) {
        existing->setPriority(priority);
        return false;
    }
    auto target = targetFilePathForCachingUrl(*url, track->rawAudioContentTypeValue());
    if (!target) return false;
    // The address for estimating the size is optional: when it is absent, empty or does not parse,
    // the transfer is started without it.
    std::optional<platform::Url> headUrl;
    if (auto head = mediaHarvester_->getURLForEstimatingDownloadSize(track); head && !head->empty())
        headUrl = platform::Url::parse(*head);
    TN_LOG(kTag, kLogDebug, "CacheRequestManager: starting audio download for %s (%s, %s)", track->debugDescription().c_str(),
           std::filesystem::path(*target).filename().c_str(), parsed->absoluteString().c_str());

    // A file already cached there may be playing: a new download goes to a file of its own and
    // replaces it only once complete, instead of cutting it short.
    std::error_code ec;
    const bool replacing = std::filesystem::exists(*target, ec);
    std::weak_ptr<CacheRequestManager> weak = weak_from_this();
    // Both callbacks hold the track strongly, so its record object lasts as long as the transfer,
    // but the manager only weakly, so a running transfer does not keep it alive.
    auto download = downloadManager_->downloadURL(
        parsed, headUrl, target, priority, replacing, true,
        [weak, track](const std::shared_ptr<Download>& d) {
            auto self = weak.lock();
            if (!self) return;
            // A rejected file fails the download here, and the failure callback has already
            // counted and announced it.
            const bool audio = d->didFinishWithAcceptableContent(
                [](const Download& done) { return downloadedReplyIsAudio(done.MIMEType(), done.destFilename()); });
            if (audio) {
                // Filing comes before the notification, so those who hear it find the cache and
                // the queue as the filing left them.
                self->completeAudioCaching(d, track);
                self->notifyDidFinishDownload(d, track, true);
                return;
            }
            // The server's error reply, when it is one, says what went wrong.
            if (self->mediaHarvester_) self->mediaHarvester_->interpretFailedDownloadToFile(d->destFilename(), d->MIMEType());
            // The file is removed only now, because the harvester has just read the server's reply
            // from it.
            std::error_code ec;
            std::filesystem::remove(d->destFilename(), ec);
            TN_LOG(kTag, kLogInfo, "CacheRequestManager.DownloadManager error : un-acceptable audio mimetype '%s' or content-length '%lld'",
                   d->MIMEType().c_str(), static_cast<long long>(d->progressContentLength()));
        },
        [weak, track](const std::shared_ptr<Download>& d) {
            auto self = weak.lock();
            if (!self) return;
            TN_LOG(kTag, kLogInfo, "CacheRequestManager.DownloadManager error : %s (dlStatus=%d)",
                   d->error() ? d->error()->description().c_str() : "(null)", static_cast<int>(d->status()));
            self->notifyDidFinishDownload(d, track, false);
        });
    // The download manager may decline; the caller then sees false, as if nothing had been queued
    // for this track.
    if (!download) return false;
    download->setName(track->debugDescription());
    return true;
}

// Fetches a track's cover into a temporary file that is later converted to PNG. `filed` gets the
// path in the cache, or nothing when the cover could not be fetched or converted. When the checks
// before the transfer return false, `filed` is not called, so a caller that waits for it must look
// at the result.
bool CacheRequestManager::startCoverArtDownload(const AudioEntity::Ptr& track, CoverFiled filed) {
    if (!mediaHarvester_ || !downloadManager_ || !imageCache_) return false;
    auto url = mediaHarvester_->getCoverArtURL(track->coverArt());
    auto parsed = url ? platform::Url::parse(*url) : std::nullopt;
    // Tracks of one album often share a cover address. While the first one's transfer is listed,
    // or once its picture is cached, the others stop here.
    if (!parsed || downloadManager_->existingDownloadForURL(*parsed) || imageCache_->haveEntryForUrl(*parsed)) return false;
    // Two names for one address: the transfer writes whatever format the server sends to the tmp
    // path, and only the converted picture gets the png path.
    auto png = imageCache_->filePathForCachedUrl(*parsed, "png");
    auto tmp = imageCache_->filePathForCachedUrl(*parsed, "tmp");
    if (!png || !tmp) return false;
    TN_LOG(kTag, kLogDebug, "CacheRequestManager: starting image download for %s (%s, %s)", track->debugDescription().c_str(),
           std::filesystem::path(*png).filename().c_str(), parsed->absoluteString().c_str());
    std::weak_ptr<CacheRequestManager> weak = weak_from_this();
    // The size can be observed only once the transfer exists, but the callbacks that end the
    // observation are passed in when it is made. The shared bag bridges that: it is captured
    // empty, filled at the end and cleared by whichever callback runs.
    auto sizeWatch = std::make_shared<platform::ObserverTokenBag>();
    auto download = downloadManager_->downloadURL(
        parsed, std::nullopt, tmp, static_cast<std::int32_t>(track->cacheRequestPriorityValue()), false, false,
        [weak, filed, sizeWatch](const std::shared_ptr<Download>& d) {
            sizeWatch->clear();
            auto self = weak.lock();
            if (!self) return;
            if (d->didFinishWithContentAndMimeType({"image/"})) {
                // From here on the conversion has charge of both the temporary file and `filed`.
                self->completeCoverArtCaching(d->url(), d->destFilename(), filed);
                return;
            }
            std::error_code ec;
            std::filesystem::remove(d->destFilename(), ec);
            TN_LOG(kTag, kLogError, "[E] CacheRequestManager.DownloadManager error : un-acceptable image mimetype '%s'",
                   d->MIMEType().c_str());
            if (filed) filed(std::nullopt);
        },
        [filed, sizeWatch](const std::shared_ptr<Download>& d) {
            sizeWatch->clear();
            TN_LOG(kTag, kLogError, "[E] CacheRequestManager.DownloadManager error : %s (dlStatus=%d)",
                   d->error() ? d->error()->description().c_str() : "(null)", static_cast<int>(d->status()));
            if (filed) filed(std::nullopt);
        });
    if (!download) return false;
    stopCoverLargerThanAnyPicture(download, *sizeWatch);
    return true;
}

void CacheRequestManager::stopCoverLargerThanAnyPicture(const std::shared_ptr<Download>& download,
                                                        platform::ObserverTokenBag& watch) {
    // No picture we read is larger than this: the transfer ends as soon as the server announces
    // more or sends more, not once the whole file is on disk.
    std::weak_ptr<Download> weakDownload = download;
    // The observers belong to the transfer they watch, so they refer to it weakly.
    auto check = [weakDownload](const platform::ObservedChange&) {
        auto d = weakDownload.lock();
        // Sizes may still be reported after the cancel below; this keeps the transfer from being
        // stopped and logged a second time.
        if (!d || d->isFailedOrCancelled()) return;
        // Takes the larger of the two, so a server that announces no length, or too small a one,
        // is still caught by the bytes that arrive.
        const std::int64_t bytes = std::max(d->progressContentLength(), d->expectedContentLength());
        if (bytes <= static_cast<std::int64_t>(platform::graphics::kMaxImageBytes)) return;
        TN_LOG(kTag, kLogError, "[E] CacheRequestManager: cover %s stopped: %lld bytes, more than %zu MB of any picture",
               d->url().absoluteString().c_str(), static_cast<long long>(bytes),
               platform::graphics::kMaxImageBytes / (1024 * 1024));
        // Cancelled first, so the transfer is no longer under way when its partial file is
        // removed.
        d->cancel();
        std::error_code ec;
        std::filesystem::remove(d->destFilename(), ec);
    };
    watch += download->observe("progressContentLength", check);
    // Both values are watched: the announced length can stop a transfer early, and the received
    // count covers those with no announced length.
    watch += download->observe("expectedContentLength", check);
}

// Converts a fetched cover on a background queue and files it back on the main one. Covers of the
// app's own transfers and of background transfers both end here. The track's place in the queue is
// not touched, since only its audio decides that.
void CacheRequestManager::completeCoverArtCaching(const platform::Url& url, const std::string& tempFile,
                                                  CoverFiled filed) {
    auto png = imageCache_ ? imageCache_->filePathForCachedUrl(url, "png") : std::nullopt;
    if (!png) {
        if (filed) filed(std::nullopt);
        return;
    }
    std::weak_ptr<CacheRequestManager> weak = weak_from_this();
    std::string target = *png;
    // The background block works on copies of the paths and does not lock the manager, so the
    // manager's members are used, and its last reference is let go, on the main queue only.
    platform::DispatchQueue::global(platform::QualityOfService::Background).async([weak, url, tempFile, target, filed] {
        std::string problem;
        bool converted = convertImageFileToPng(tempFile, target, &problem);
        std::error_code ec;
        // The download is not kept either way: a cover that cannot be read is no use to
        // anyone and would only take room in the image folder.
        std::filesystem::remove(tempFile, ec);
        if (!converted) {
            TN_LOG(kTag, kLogError, "[E] Could not convert image to PNG: %s (%s)", tempFile.c_str(), problem.c_str());
            // Posted to the main queue like the success case, so `filed` does not run on the
            // background thread.
            if (filed) platform::DispatchQueue::main().async([filed] { filed(std::nullopt); });
            return;
        }
        platform::DispatchQueue::main().async([weak, url, target, filed] {
            auto self = weak.lock();
            std::optional<std::string> path;
            // When the manager has gone meanwhile, `path` stays empty and `filed` is still told
            // that nothing was filed.
            if (self && self->imageCache_) {
                path = self->imageCache_->populateCacheForUrl(url, target);
                TN_LOG(kTag, kLogDebug, "CacheRequestManager.DownloadManager finished downloading image to %s => %s",
                       path ? std::filesystem::path(*path).filename().c_str() : "(none)", self->debugDescription().c_str());
            }
            if (filed) filed(path);
        });
    });
}

// Files a finished audio file and takes its track off the queue. The order matters: the track
// leaves only after the cache has accepted the file, so a failed filing keeps it queued for
// another try.
void CacheRequestManager::completeAudioCaching(const std::shared_ptr<Download>& download, const AudioEntity::Ptr& track) {
    platform::Error error;
    auto cached = audioCache_->populateCacheForUrl(download->url(), download->destFilename(), &error, track);
    if (!cached) {
        TN_LOG(kTag, kLogError, "[E] CacheRequestManager: could not cache %s: %s", download->destFilename().c_str(),
               error.description().c_str());
        return;
    }
    // Written to the path the cache returned, which is where the filed audio lies from now on.
    CachedAudioExtendedFileAttributes(*cached).setCacheRequestUrl(download->url().absoluteString());
    leaveQueue(track);
    // One save covers both what the filing changed on the track and its departure from the queue.
    if (auto ctx = track->context()) ctx->save();
    TN_LOG(kTag, kLogDebug, "CacheRequestManager.DownloadManager finished downloading audio to %s => %s",
           std::filesystem::path(*cached).filename().c_str(), debugDescription().c_str());
    resolveParentFolderOfCachedTrack(track);
}

// Links a cached track to its folder if it has none. What the store already knows is tried first;
// only when that fails is the album loaded from the server and the link tried once more.
void CacheRequestManager::resolveParentFolderOfCachedTrack(const AudioEntity::Ptr& track) {
    if (!repository_ || track->parentFolder()) return;
    if (repository_->resolveParentFolderForEntity(track)) return;
    auto album = track->parentAlbum();
    if (!album || !mediaHarvester_) {
        TN_LOG(kTag, kLogError, "[E] Unexepected: resolveParentFolderForEntity couldn't.");
        return;
    }
    // The album's load brings the folders of its tracks and links them.
    std::weak_ptr<CacheRequestManager> weak = weak_from_this();
    // The load ends later, so the manager is held weakly and checked again, while the track is
    // kept alive for the second attempt.
    mediaHarvester_->loadEntity(album, [weak, track](const AudioEntity::Ptr&) {
        auto self = weak.lock();
        if (!self) return;
        if (!self->repository_->resolveParentFolderForEntity(track))
            TN_LOG(kTag, kLogError, "[E] Unexepected: resolveParentFolderForEntity couldn't.");
    });
}

// Announces the end of a transfer and then updates the failure count. Observers are therefore told
// of a failure before the track may be given up and taken off the queue.
void CacheRequestManager::notifyDidFinishDownload(const std::shared_ptr<Download>& download, const AudioEntity::Ptr& track,
                                                  bool success) {
    // The record travels as its identifier's URI: notifications carry plain values.
    auto info = platform::Value::dictionary({
        {"audioentity", platform::Value(track ? track->objectID().uriRepresentation() : std::string())},
        {"url", platform::Value(download ? download->url().absoluteString() : std::string())},
        {"success", platform::Value(success)},
    });
    platform::NotificationCenter::defaultCenter().post(kDidFinishItemNotification, this,
                                                       std::make_shared<const platform::Value>(std::move(info)));
    maintainErrorCountsForDownload(download, track, success);
}

// Decides whether a failed track stays queued. The first failure stores 1, the second 2, and the
// third finds 2 and gives the track up, logged as errorCount=3. A success erases the count, so
// only failures in a row add up.
void CacheRequestManager::maintainErrorCountsForDownload(const std::shared_ptr<Download>& download,
                                                         const AudioEntity::Ptr& track, bool success) {
    if (!download) return;
    const std::string& key = download->key();
    if (success) {
        errorCounters_.erase(key);
        return;
    }
    int count = errorCounters_.count(key) ? errorCounters_[key] : 0;
    auto reason = download->failureReason();
    // An unexpected content type or an empty file gives the track up at the first failure,
    // whatever the count; other reasons are allowed two failures.
    if (count <= 1 && reason != DownloadFailureReason::UnexpectedMimeType && reason != DownloadFailureReason::Empty) {
        errorCounters_[key] = count + 1;
        return;
    }
    TN_LOG(kTag, kLogError, "[E] Giving up download of %s, errorCount=%d", download->url().absoluteString().c_str(),
           count + 1);
    // The count goes with the track, so the same address starts from zero if it is queued again.
    errorCounters_.erase(key);
    if (!track) return;
    // Zero means no place assigned: addItems will give the track a new number at the end rather
    // than its old place.
    track->setCacheRequestPriorityValue(0);
    leaveQueue(track);
    if (auto ctx = track->context()) ctx->save();
}

int CacheRequestManager::errorCount(const std::string& key) const {
    auto it = errorCounters_.find(key);
    return it == errorCounters_.end() ? 0 : it->second;
}

// Only breaks the link to the queue. The priority and the save are left to the caller, and a track
// that is not in the queue is left alone.
void CacheRequestManager::leaveQueue(const AudioEntity::Ptr& track) {
    if (downloadQueue_ && track->contains("parents", *downloadQueue_)) track->removeObject("parents", downloadQueue_);
}

// Saves the whole context of the queue record, not just the queue. A failure is logged and not
// passed on, so callers carry on with the changes in memory.
void CacheRequestManager::saveQueue() {
    auto ctx = downloadQueue_ ? downloadQueue_->context() : nullptr;
    if (!ctx) return;
    platform::Error error;
    if (!ctx->save(&error))
        TN_LOG(kTag, kLogError, "[E] Failed to save download queue changes (error = %s)", error.description().c_str());
}

// ---- queue edits

void CacheRequestManager::addItems(const List& tracks) {
    // Appends tracks to the queue. Numbers come from a counter kept in the user defaults, so
    // tracks added after a restart still sort behind those added before.
    if (tracks.empty()) return;
    if (!started_) start();
    // A missing counter is told apart from a stored number. With none stored, the first track gets
    // kFirstQueuePriority + 1, because the counter is raised before it is used.
    std::int64_t counter = !defaults_->storedObject(kPriorityCounterKey).exists()
                               ? kFirstQueuePriority
                               : defaults_->integerForKey(kPriorityCounterKey);
    for (const auto& track : tracks) {
        // A track that already has a number, such as a playback priority, keeps its place and uses
        // up no new one.
        if (track->cacheRequestPriorityValue() == 0) track->setCacheRequestPriorityValue(++counter);
        track->addParent(downloadQueue_);
    }
    defaults_->set(kPriorityCounterKey, platform::Value(counter));
    defaults_->synchronize();
    saveQueue();
    // Checks at once instead of through the timer; when disabled or without a free slot this does
    // nothing, and the tracks wait in the queue.
    checkStartDownload();
}

// Takes tracks off the queue but lets a transfer that is far enough along finish. Its callback
// then files the audio as usual, and leaveQueue finds nothing left to remove.
void CacheRequestManager::removeItems(const List& tracks) {
    bool kept = false;
    for (const auto& track : tracks) {
        if (auto download = downloadTaskForCachingAudioEntity(track)) {
            if (download->completionPercentage() < kKeepDownloadFraction) {
                download->cancel();
            } else {
                download->setPriority(kRemovedDownloadPriority);
                kept = true;
            }
        }
        track->setCacheRequestPriorityValue(0);
        leaveQueue(track);
    }
    saveQueue();
    // Needed only when a priority was lowered; it is called once for the whole batch instead of
    // after each track.
    if (kept && downloadManager_) downloadManager_->prioritizeDownloadQueue();
}

// Empties the queue except for tracks with playback priority. Unlike removeItems it cancels every
// transfer it finds, however far along.
void CacheRequestManager::removeAllItems() {
    for (const auto& track : queuedTracks()) {
        if (track->hasPlaybackCacheRequestPriority()) continue;
        // The transfer is looked up through the track's address, so a track that has none simply
        // leaves the queue.
        if (auto download = downloadTaskForCachingAudioEntity(track)) download->cancel();
        track->setCacheRequestPriorityValue(0);
        leaveQueue(track);
    }
    saveQueue();
}

// Removes tracks from the audio cache, passing over those with playback priority so that what is
// being played is not taken away.
void CacheRequestManager::removeCachedItems(const List& tracks) {
    bool cancelled = false;
    for (const auto& track : tracks) {
        if (track->hasPlaybackCacheRequestPriority()) continue;
        if (auto download = downloadTaskForCachingAudioEntity(track)) {
            // Cancelled before the cached file is removed, since a transfer that went on would
            // file the track again.
            download->cancel();
            leaveQueue(track);
            cancelled = true;
        }
        auto url = mediaHarvester_ ? mediaHarvester_->getDownloadURL(track) : std::nullopt;
        auto parsed = url ? platform::Url::parse(*url) : std::nullopt;
        // The cache clears the cache id of every track filed under the key.
        if (parsed && audioCache_) audioCache_->removeCacheForUrl(*parsed);
        track->setCacheRequestPriorityValue(0);
        // Only a track that is still marked cached gives its parents' offline counts back: one
        // that never was (or that the cache cleared just now) has nothing to give.
        if (track->isCached()) track->setCacheId(std::nullopt);
    }
    if (cancelled) saveQueue();
}

// Puts the given tracks at the front in the given order and renumbers the rest behind them. With
// A, B, C, D queued and C, A given, C gets 1 and A gets 2, then B gets kFirstQueuePriority and D
// the number after it.
void CacheRequestManager::setCachingPriority(const List& tracks) {
    if (tracks.empty()) return;
    List changed;
    std::int64_t rank = 1;
    for (const auto& track : tracks) {
        if (track->cacheRequestPriorityValue() != rank) track->setCacheRequestPriorityValue(rank);
        ++rank;
        // The given tracks count as changed even when their number stays the same, because the
        // demotion below affects their transfers too.
        changed.push_back(track);
    }
    std::int64_t next = kFirstQueuePriority;
    // Read after the new ranks are set; the tracks not given keep their order among themselves.
    for (const auto& track : queuedTracks()) {
        if (std::find(tracks.begin(), tracks.end(), track) != tracks.end()) continue;
        if (track->cacheRequestPriorityValue() != next) {
            track->setCacheRequestPriorityValue(next);
            changed.push_back(track);
        }
        ++next;
    }
    if (changed.empty() || !downloadManager_) return;
    // Everything is demoted first and the changed tracks are then given their own priority back,
    // so transfers for other things do not stay ahead of them. The manager sorts its queue once,
    // at the end.
    downloadManager_->demoteExistingDownloadPriorities();
    for (const auto& track : changed) {
        // A playback track gets a transfer if it has none; for one already running, startDownload
        // just sets the new priority. Other tracks only have an existing transfer adjusted and
        // wait for a slot otherwise.
        if (track->hasPlaybackCacheRequestPriority())
            startDownload(track);
        else
            changeDownloadPriorityFor(track);
    }
    downloadManager_->prioritizeDownloadQueue();
}

// Does not start anything: a track without a transfer is left for the next queue check, which
// reads its priority then.
void CacheRequestManager::changeDownloadPriorityFor(const AudioEntity::Ptr& track) {
    auto download = downloadTaskForCachingAudioEntity(track);
    auto priority = static_cast<std::int32_t>(track->cacheRequestPriorityValue());
    if (download && download->priority() != priority) download->setPriority(priority);
}

// ---- hand-over to background downloads

bool CacheRequestManager::noDownloadLeft() const {
    // No transfer holds a slot when all of them are free: with a limit of 4, four free slots give
    // true and three give false. Without a download manager there is nothing to wait for either.
    return !downloadManager_ ||
           downloadManager_->freeDownloadSlots() == static_cast<std::uint64_t>(downloadManager_->maxConcurrentDownloads());
}

// Calls `completion` when the app's transfers have ended, or at the deadline after cancelling
// those left. Each path takes the block out of its member before calling it, so one wait ends in
// one call.
void CacheRequestManager::completeCachingDownloadsWithDeadline(double seconds, Completion completion) {
    TN_LOG(kTag, kLogTrace, "%p %s", static_cast<void*>(this), "completeCachingDownloadsWithDeadline");
    cachingDownloadsCompletionBlock_ = std::move(completion);
    if (noDownloadLeft()) {
        // Nothing to wait for: the caller goes on at once.
        if (auto now = std::exchange(cachingDownloadsCompletionBlock_, nullptr)) now();
        return;
    }
    // A wait begun earlier has its own deadline, which would cut this one short.
    if (cachingDownloadsCompletionTimer_) cachingDownloadsCompletionTimer_->invalidate();
    std::weak_ptr<CacheRequestManager> weak = weak_from_this();
    cachingDownloadsCompletionTimer_ = platform::Timer::scheduled(
        std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)), false,
        [weak](auto&&...) {
            if (auto self = weak.lock()) self->appDownloadManagerFinishingTimeout();
        });
}

// Lets a caller ask whether the transfers are done, and calls a waiting completion if they are.
// True means that no slot is in use, whether or not anybody was waiting.
bool CacheRequestManager::checkAppDownloadManagerDidFinish() {
    TN_LOG(kTag, kLogTrace, "%p %s", static_cast<void*>(this), "checkAppDownloadManagerDidFinish");
    if (!noDownloadLeft()) return false;
    if (auto completion = std::exchange(cachingDownloadsCompletionBlock_, nullptr)) completion();
    return true;
}

// Runs at every change of the free slots, so usually nobody is waiting and the exchange below
// yields an empty block.
void CacheRequestManager::monitorAppDownloadManagerForCompletion() {
    TN_LOG(kTag, kLogTrace, "%p %s", static_cast<void*>(this), "monitorAppDownloadManagerForCompletion");
    if (!noDownloadLeft()) return;
    if (cachingDownloadsCompletionTimer_) {
        // The timer has to go as well: if it fired later, it would cancel transfers started after
        // this wait was over.
        cachingDownloadsCompletionTimer_->invalidate();
        cachingDownloadsCompletionTimer_.reset();
    }
    // The last download ended before the deadline: whoever waits goes on now.
    if (auto completion = std::exchange(cachingDownloadsCompletionBlock_, nullptr)) completion();
}

void CacheRequestManager::appDownloadManagerFinishingTimeout() {
    TN_LOG(kTag, kLogTrace, "%p %s", static_cast<void*>(this), "appDownloadManagerFinishingTimeout");
    // If cancelling frees the slots during this very call, monitorAppDownloadManagerForCompletion
    // has already taken the block, and the exchange below finds it empty.
    if (downloadManager_) downloadManager_->cancelAllDownloads();
    cachingDownloadsCompletionTimer_.reset();
    if (auto completion = std::exchange(cachingDownloadsCompletionBlock_, nullptr)) completion();
}

// Visits the whole queue in one go and stops as soon as the visitor returns false. The hand-over
// walks in slices instead, calling the per-track method itself.
void CacheRequestManager::enumerateUrlsForBackgroundDownload(const BackgroundDownloadVisitor& visitor) {
    for (const auto& track : queuedTracks())
        if (!enumerateUrlsForBackgroundDownloadOfTrack(track, visitor)) return;
}

// Offers a track's audio address and then its cover to the visitor. False means the walk should
// stop, either because the visitor said so or because there is no harvester or download manager; a
// track with nothing to fetch returns true.
bool CacheRequestManager::enumerateUrlsForBackgroundDownloadOfTrack(const AudioEntity::Ptr& track,
                                                                     const BackgroundDownloadVisitor& visitor) {
    if (!mediaHarvester_ || !downloadManager_) return false;
    // The hand-over spreads its walk over several main-loop turns, so a track may have been
    // deleted since the list was made; it is skipped and the walk goes on.
    if (!track || track->isDeleted()) return true;
    // This text travels with the background transfer and comes back as `cachingId`, which
    // objectWithURI turns into the record again, perhaps in a later process.
    std::string uri = track->objectID().uriRepresentation();
    // The background session cannot follow a limit that changes with the network: it
    // asks for the file as the server stores it.
    auto url = mediaHarvester_->getDownloadURL(track, std::nullopt);
    auto parsed = url ? platform::Url::parse(*url) : std::nullopt;
    if (parsed) {
        auto target = targetFilePathForCachingUrl(*url, track->rawAudioContentTypeValue());
        // The type given here selects the branch in fulfillCacheRequestForUrl, so the two strings
        // must match there.
        if (target && !visitor(*url, downloadManager_->keyForUrl(*parsed), *target, uri, "audio/")) return false;
    }
    auto cover = mediaHarvester_->getCoverArtURL(track->coverArt());
    auto coverUrl = cover ? platform::Url::parse(*cover) : std::nullopt;
    // A cover already in the cache is left out; audio has no such test, since a track leaves the
    // queue once it is cached.
    if (coverUrl && imageCache_ && !imageCache_->haveEntryForUrl(*coverUrl)) {
        // The tmp path, because the picture arrives in the server's format and is still to be
        // converted.
        auto tmp = imageCache_->filePathForCachedUrl(*coverUrl, "tmp");
        if (tmp && !visitor(*cover, downloadManager_->keyForUrl(*coverUrl), *tmp, uri, "image/")) return false;
    }
    return true;
}

// Turns the text form of an identifier back into a track. Anything malformed, of an unknown entity
// or of another class than AudioEntity gives null, as does a missing context.
AudioEntity::Ptr CacheRequestManager::objectWithURI(const std::string& uri) const {
    // "x-store://Entity/p42": only permanent identifiers name a stored record.
    auto ctx = downloadQueue_ ? downloadQueue_->context() : nullptr;
    const std::string scheme = "x-store://";
    if (!ctx || uri.rfind(scheme, 0) != 0) return nullptr;
    auto slash = uri.find('/', scheme.size());
    // The length is tested before the character is read. In the example above the slash is at 16,
    // the p at 17 and the number begins at 18.
    if (slash == std::string::npos || slash + 2 > uri.size() || uri[slash + 1] != 'p') return nullptr;
    const auto* entity = ctx->model().entity(uri.substr(scheme.size(), slash - scheme.size()));
    if (!entity) return nullptr;
    std::int64_t key = 0;
    // stoll throws when there are no digits or the number does not fit; both mean that the text
    // names no record.
    try {
        std::size_t used = 0;
        key = std::stoll(uri.substr(slash + 2), &used);
        // stoll stops at the first character that is no digit, so the count is compared with what
        // was there: "42" uses 2 of 2, while "42x" uses 2 of 3 and is refused.
        if (used != uri.size() - slash - 2) return nullptr;
    } catch (...) {
        return nullptr;
    }
    auto object = ctx->existingObjectWithID(platform::ObjectID(entity, key, false));
    return std::dynamic_pointer_cast<AudioEntity>(object);
}

// Files what a background transfer brought, already moved to `file`. `url` has to be the queue's
// full address, since the cache entry and the app's own transfer are looked up by it.
void CacheRequestManager::fulfillCacheRequestForUrl(const std::string& url, const std::string& file,
                                                    const std::string& cachingId, const std::string& cachingType) {
    TN_LOG(kTag, kLogTrace, "%p %s", static_cast<void*>(this), "fulfillCacheRequestForUrl");
    auto track = objectWithURI(cachingId);
    auto parsed = platform::Url::parse(url);
    if (!track) {
        TN_LOG(kTag, kLogError, "[E] Unable to find object from %s", cachingId.c_str());
        // Nothing would ever index or remove a file nobody asked for any more, unless the
        // cache already holds it for that address.
        auto& cache = cachingType == "image/" ? imageCache_ : audioCache_;
        // The address is asked for in the cache chosen by the type, as the file may be an entry
        // that existed before and was just replaced.
        if (!parsed || !cache || !cache->pathToCachedFileForUrl(*parsed)) {
            std::error_code ec;
            std::filesystem::remove(file, ec);
        }
        return;
    }
    if (!parsed) return;
    if (cachingType == "audio/") {
        platform::Error error;
        // The same steps as completeAudioCaching: the track leaves the queue only when the cache
        // took the file, and otherwise stays for another attempt.
        auto cached = audioCache_ ? audioCache_->populateCacheForUrl(*parsed, file, &error, track) : std::nullopt;
        if (cached) {
            CachedAudioExtendedFileAttributes(*cached).setCacheRequestUrl(url);
            leaveQueue(track);
            if (auto ctx = track->context()) ctx->save();
        } else {
            TN_LOG(kTag, kLogError, "[E] CacheRequestManager: could not cache %s: %s", file.c_str(),
                   error.description().c_str());
        }
    } else if (cachingType == "image/") {
        // The file is at the tmp path, and the conversion removes it once it has been read; nobody
        // waits for the result, so no callback is passed.
        completeCoverArtCaching(*parsed, file);
    } else {
        // An unknown type is neither filed nor allowed to cancel a transfer of the app.
        return;
    }
    // The app may have begun to fetch the same address meanwhile; that transfer would bring the
    // same file a second time.
    if (downloadManager_) downloadManager_->cancelDownloadForURL(*parsed);
}

// Reads and sorts the whole queue and adds a line per track, so the cost grows with the queue's
// length.
std::string CacheRequestManager::debugDescription() const {
    std::string out = "<CacheRequestManager enabled=" + std::string(enabled_ ? "YES" : "NO") + ">";
    for (const auto& track : queuedTracks())
        out += "\n  " + std::to_string(track->cacheRequestPriorityValue()) + " " + track->debugDescription();
    return out;
}

}  // namespace tonaric
