#pragma once
// Downloaded files kept in one folder, with an index ("cache.plist") of which URL each file
// stands for, its size and when it was last used. The least recently used files are evicted
// when the folder grows past its size limit or the disk runs short of free space. The app
// has two: the audio cache and the image cache.
//
// Threads: every operation runs on the caller's thread, which is the main thread. The
// exceptions: filePathForCachedUrl (folder and key mapper only) may also be called from a
// background queue, and the delegate and key mapper accessors are atomic. Index writes run
// on the cache's own writer thread, which copies the index under `indexMutex_`; the caller's
// thread takes that lock only to change the index, and never while calling out.
//
// Files are only ever named inside the cache folder: stored names are plain names, checked
// when the index is read; extensions are 1 to 8 of [a-z0-9].

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Cache/CacheClearing.h"
#include "Cache/CacheIndex.h"
#include "Cache/CacheIndexWriter.h"
#include "Cache/CacheSnapshot.h"
#include "Cache/FileCacheDelegate.h"
#include "Categories/UrlToKeyMapper.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/Url.h"

namespace tonaric {

// The application's lifecycle notifications that the caches follow: the index is saved when
// the app resigns active, and the cache swept when it enters the foreground.
inline constexpr const char* kApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";

// Free bytes on the volume holding `path` (the home folder when empty); nothing (logged) when
// it cannot be read.
std::optional<std::uint64_t> getFreeDiskspace(const std::string& path = {});

class FileCache : public std::enable_shared_from_this<FileCache> {
public:
    using FreeSpaceProvider = std::function<std::optional<std::uint64_t>()>;

    // Creates the folder when missing, marks it excluded from backup, loads the index, and
    // follows the lifecycle notifications (on the main run loop) while it lives.
    static std::shared_ptr<FileCache> create(std::string path, std::uint64_t maxSize,
                                             std::shared_ptr<const UrlToKeyMapperProtocol> cacheKeyDelegate);
    ~FileCache();
    FileCache(const FileCache&) = delete;
    FileCache& operator=(const FileCache&) = delete;

    const std::string& cacheFolder() const { return cacheFolder_; }
    const std::string& cacheInfoFile() const { return cacheInfoFile_; }

    std::uint64_t maxSize() const { return maxSize_; }
    void setMaxSize(std::uint64_t v) { maxSize_ = v; }
    std::uint64_t minSize() const { return minSize_; }
    void setMinSize(std::uint64_t v) { minSize_ = v; }
    std::uint64_t minFreeDiskSpace() const { return minFreeDiskSpace_; }
    void setMinFreeDiskSpace(std::uint64_t v) { minFreeDiskSpace_ = v; }
    std::shared_ptr<FileCacheDelegate> delegate() const;
    void setDelegate(std::shared_ptr<FileCacheDelegate> delegate);
    std::shared_ptr<const UrlToKeyMapperProtocol> cacheKeyDelegate() const;
    void setCacheKeyDelegate(std::shared_ptr<const UrlToKeyMapperProtocol> mapper);

    std::uint64_t currentSize() const { return index_.size(); }
    std::size_t currentCount() const { return index_.count(); }

    std::optional<std::string> cacheKeyForUrl(const platform::Url& url) const;
    bool haveEntryForUrl(const platform::Url& url) const;
    // Where a download for the URL should be written so that inserting it moves nothing.
    // Nothing when the URL has no usable key.
    std::optional<std::string> filePathForCachedUrl(const platform::Url& url, std::string_view pathExtension) const;
    std::optional<std::string> filePathForCachedUrl(const platform::Url& url) const;
    // The entry's path; the file is not looked at.
    std::optional<std::string> filePathForCacheKey(const std::string& key) const;
    // The entry's path when a regular file lies there; an entry whose file is gone is evicted.
    std::optional<std::string> pathToCachedFileForCacheKey(const std::string& key);
    // The URL's entry's path when a regular file lies there; never evicts.
    std::optional<std::string> pathToCachedFileForUrl(const platform::Url& url) const;

    // Moves a finished file into the cache under the URL's key and returns its new path.
    // Nothing (with `error` set when given) when the file is missing, the URL has no key or
    // the move failed; a failed move leaves the key's previous entry in place.
    std::optional<std::string> populateCacheForUrl(const platform::Url& url, const std::string& file,
                                                   platform::Error* error = nullptr, const std::any& object = {});

    void urlUsedByApplication(const platform::Url& url);
    void cacheUsedByApplication(const std::string& key);
    void removeCacheForUrl(const platform::Url& url);
    // Evicts the key's entry, deleting its file unless it is `keepFile`. Does not save.
    void evictFromCache(const std::string& key, const std::optional<std::string>& keepFile = std::nullopt);
    // Empties the cache at once (an empty folder and index, the delegate told) and deletes the
    // old files on a queue of their own; `progress`, when given, hears on the main thread how
    // the deletion goes, now and then and at its end. A folder that cannot be moved aside is
    // emptied before the call returns, as it always was.
    void clearCache(ClearProgressHandler progress = {});
    // The deletion of a clearing while it goes on (its progress so far), and who hears of it
    // from now on: a screen that comes meanwhile shows how it goes. Main thread.
    std::optional<ClearProgress> clearingInProgress() const;
    void followClearing(ClearProgressHandler progress);
    // Queues a write of the index.
    void saveCacheInfo();
    // Evicts least recently used entries until the limits hold; never the most recent one.
    void sweepCache();
    void updateAfterCachePolicyChange() { sweepCache(); }

    std::vector<std::string> allCacheIds() const { return index_.keys(); }
    std::shared_ptr<const CacheSnapshot> createSnapshot() const;
    // The index's records for CacheSnapshot::fromRecords, a reference each. Any thread: taken
    // under the index lock as the writer's copy is, so a background check takes them on its
    // own queue and the main thread does not walk the whole index for it.
    std::vector<CacheRecordPtr> snapshotRecords() const;
    // Whether the cache was emptied when it was opened because its index came from another
    // version; answers true once, to the first caller (the consistency check, which must then
    // clear the records of files that are gone at once).
    bool takeClearedForVersion() { return clearedForVersion_.exchange(false); }
    // False while the free disk space is known to be below minFreeDiskSpace.
    bool checkFreeDiscSpaceLimit() const;

    // The source of the free disk space (the cache folder's volume by default); for tests.
    void setFreeDiskSpaceProvider(FreeSpaceProvider provider);
    // Waits until queued index writes are done (tests, benchmarks, shutdown).
    void flushPendingSaves();
    const CacheIndexWriter& indexWriter() const { return *writer_; }

private:
    FileCache(std::string path, std::uint64_t maxSize, std::shared_ptr<const UrlToKeyMapperProtocol> mapper);
    void initCache();
    void recordCacheInsertion(const std::string& key, const std::string& path, const platform::Url& url);
    std::optional<std::uint64_t> freeDiskSpace() const;

    std::string cacheFolder_;
    std::string cacheInfoFile_;
    std::atomic<std::uint64_t> maxSize_;
    std::atomic<std::uint64_t> minSize_{0};
    std::atomic<std::uint64_t> minFreeDiskSpace_{0};
    std::atomic<bool> clearedForVersion_{false};
    mutable std::mutex sharedMutex_;  // guards the two shared references below
    std::shared_ptr<FileCacheDelegate> delegate_;
    std::shared_ptr<const UrlToKeyMapperProtocol> cacheKeyDelegate_;
    FreeSpaceProvider freeSpaceProvider_;
    mutable std::mutex indexMutex_;  // the writer's copy against changes of index_
    CacheIndex index_;
    std::unique_ptr<CacheIndexWriter> writer_;  // after index_: goes first, finishing its write
    // The clearing under way: its progress and who hears of it (main thread).
    struct Clearing {
        ClearProgress progress;
        ClearProgressHandler handler;
    };
    std::shared_ptr<Clearing> clearing_;
    platform::ObserverToken resignActiveToken_;
    platform::ObserverToken enterForegroundToken_;
};

}  // namespace tonaric
