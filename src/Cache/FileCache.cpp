#include "Cache/FileCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "Cache/CacheFileNames.h"
#include "Cache/StoredUrl.h"
#include "Logging/Log.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {

namespace fs = std::filesystem;
namespace files = platform::files;

namespace {

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Backup tools that follow the cache-directory tagging convention skip a folder holding
// this file: what the phone's "excluded from backup" mark does for the cache folder.
constexpr const char* kBackupExclusionTag = "CACHEDIR.TAG";

constexpr std::string_view kBackupExclusionTagText =
    "Signature: 8a477f597d28d172789f06886806bc55\n"
    "# This file marks Tonaric's cache folder; backup tools may skip it.\n";

void markExcludedFromBackup(const std::string& folder) {
    const fs::path tag = fs::path(folder) / kBackupExclusionTag;
    if (isRegularFile(tag.string())) return;
    files::writeFileAtomically(tag, kBackupExclusionTagText);
}

// The mark for a folder just made anew on the main thread, which never waits for the disk:
// the old folder's mark is taken over (a rename), or a new one written without a sync. A
// mark lost to a crash comes back with the next start, which writes it as it should be.
void carryOverExclusionMark(const std::optional<fs::path>& oldFolder, const std::string& folder) {
    const fs::path tag = fs::path(folder) / kBackupExclusionTag;
    if (oldFolder && ::rename((*oldFolder / kBackupExclusionTag).c_str(), tag.c_str()) == 0) return;
    if (isRegularFile(tag.string())) return;
    int problem = 0;
    const int fd = ::open(tag.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) problem = errno;
    for (std::string_view rest = kBackupExclusionTagText; fd >= 0 && !problem && !rest.empty();) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n > 0)
            rest.remove_prefix(static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            problem = n == 0 ? EIO : errno;
    }
    if (fd >= 0 && ::close(fd) != 0 && !problem) problem = errno;
    if (problem)
        TN_LOG("cache", kLogWarning, "[W] the cache folder %s is not marked to be left out of backups: %s", folder.c_str(),
               std::strerror(problem));
}

// Moves `from` to `to` in one step, replacing whatever file lies at `to`. Across file
// systems the file is first copied beside the target, then renamed over it.
bool moveReplacing(const std::string& from, const std::string& to, platform::Error* error) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno != EXDEV) {
        if (error) *error = files::posixError(errno, to);
        return false;
    }
    std::string tempName = fs::path(to).filename().string();
    tempName.insert(0, 1, '.');
    tempName += ".moving";
    fs::path temp = fs::path(to).parent_path() / tempName;
    std::error_code ec;
    fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec);
    if (ec || ::rename(temp.c_str(), to.c_str()) != 0) {
        int err = ec ? ec.value() : errno;
        fs::remove(temp, ec);
        if (error) *error = files::posixError(err, to);
        return false;
    }
    fs::remove(from, ec);
    return true;
}

}  // namespace

std::optional<std::uint64_t> getFreeDiskspace(const std::string& path) {
    std::string volume = path;
    if (volume.empty()) {
        const char* home = std::getenv("HOME");
        volume = home && *home ? home : "/";
    }
    auto free = files::freeSpace(volume);
    if (!free) TN_LOG("cache", kLogError, "[E] getFreeDiskspace: error = %s", std::strerror(errno));
    return free;
}

std::shared_ptr<FileCache> FileCache::create(std::string path, std::uint64_t maxSize,
                                             std::shared_ptr<const UrlToKeyMapperProtocol> cacheKeyDelegate) {
    std::shared_ptr<FileCache> cache(new FileCache(std::move(path), maxSize, std::move(cacheKeyDelegate)));
    // Handlers run on the main run loop and do nothing once the cache is gone.
    auto onMain = [weak = std::weak_ptr<FileCache>(cache)](void (FileCache::*handler)()) {
        return [weak, handler](const platform::Notification&) {
            auto run = [weak, handler] {
                if (auto c = weak.lock()) ((*c).*handler)();
            };
            if (platform::RunLoop::isMainThread()) {
                run();
            } else {
                platform::RunLoop::main().post(run);
            }
        };
    };
    auto& center = platform::NotificationCenter::defaultCenter();
    cache->resignActiveToken_ = center.addObserver(kApplicationWillResignActiveNotification, onMain(&FileCache::saveCacheInfo));
    cache->enterForegroundToken_ = center.addObserver(kApplicationWillEnterForegroundNotification, onMain(&FileCache::sweepCache));
    return cache;
}

FileCache::FileCache(std::string path, std::uint64_t maxSize, std::shared_ptr<const UrlToKeyMapperProtocol> mapper)
    : cacheFolder_(std::move(path)), maxSize_(maxSize), cacheKeyDelegate_(std::move(mapper)) {
    while (cacheFolder_.size() > 1 && cacheFolder_.back() == '/') cacheFolder_.pop_back();
    cacheInfoFile_ = cacheFolder_ + "/" + CacheIndex::kFileName;
    writer_ = std::make_unique<CacheIndexWriter>(
        cacheInfoFile_,
        [this] {
            std::lock_guard lock(indexMutex_);
            return index_.copy();
        },
        [](const platform::Error&) { TN_LOG("cache", kLogError, "[E] Failed to write cache info file"); });
    std::error_code ec;
    fs::create_directories(cacheFolder_, ec);
    markExcludedFromBackup(cacheFolder_);
    // What a clearing that did not end left beside the folder goes now.
    cacheclearing::deleteLeftovers(cacheFolder_);
    initCache();
}

FileCache::~FileCache() = default;

std::shared_ptr<FileCacheDelegate> FileCache::delegate() const {
    std::lock_guard lock(sharedMutex_);
    return delegate_;
}

void FileCache::setDelegate(std::shared_ptr<FileCacheDelegate> delegate) {
    std::lock_guard lock(sharedMutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<const UrlToKeyMapperProtocol> FileCache::cacheKeyDelegate() const {
    std::lock_guard lock(sharedMutex_);
    return cacheKeyDelegate_;
}

void FileCache::setCacheKeyDelegate(std::shared_ptr<const UrlToKeyMapperProtocol> mapper) {
    std::lock_guard lock(sharedMutex_);
    cacheKeyDelegate_ = std::move(mapper);
}

void FileCache::setFreeDiskSpaceProvider(FreeSpaceProvider provider) { freeSpaceProvider_ = std::move(provider); }

std::optional<std::uint64_t> FileCache::freeDiskSpace() const {
    if (freeSpaceProvider_) return freeSpaceProvider_();
    return getFreeDiskspace(cacheFolder_);
}

void FileCache::initCache() {
    platform::Value plist;
    if (fs::path p(cacheInfoFile_); fs::is_regular_file(p)) plist = platform::readPropertyListFile(p);
    if (plist.isDictionary()) {
        const platform::Value& version = plist["version"];
        std::int64_t v = version.getInteger().value_or(version.getDouble() ? static_cast<std::int64_t>(*version.getDouble()) : 0);
        if (v != CacheIndex::kVersion) {
            // Written by another version: its files cannot be trusted to match, start over.
            TN_LOG("cache", kLogInfo, "Cache index of version %lld: the cache starts empty", static_cast<long long>(v));
            clearCache();
            clearedForVersion_ = true;
            return;
        }
        CacheIndex loaded = CacheIndex::decode(plist);
        std::lock_guard lock(indexMutex_);
        index_ = std::move(loaded);
    } else {
        std::lock_guard lock(indexMutex_);
        index_ = CacheIndex();
    }
    TN_LOG("cache", kLogInfo, "Cache initialized");
}

std::optional<std::string> FileCache::cacheKeyForUrl(const platform::Url& url) const {
    auto mapper = cacheKeyDelegate();
    if (!mapper) return std::nullopt;
    auto key = mapper->keyForUrl(url);
    // A key names a file in the folder: one that cannot do so safely is no key.
    if (!key || !isSafeCacheFileName(*key)) return std::nullopt;
    return key;
}

bool FileCache::haveEntryForUrl(const platform::Url& url) const {
    auto key = cacheKeyForUrl(url);
    return key && index_.find(*key);
}

std::optional<std::string> FileCache::filePathForCachedUrl(const platform::Url& url, std::string_view ext) const {
    auto key = cacheKeyForUrl(url);
    if (!key) return std::nullopt;
    return cacheFolder_ + "/" + cacheFileName(*key, sanitizedCacheFileExtension(ext));
}

std::optional<std::string> FileCache::filePathForCachedUrl(const platform::Url& url) const {
    return filePathForCachedUrl(url, {});
}

std::optional<std::string> FileCache::filePathForCacheKey(const std::string& key) const {
    const CacheEntryInfo* entry = index_.find(key);
    if (!entry) return std::nullopt;
    return cacheFolder_ + "/" + entry->filename;
}

std::optional<std::string> FileCache::pathToCachedFileForCacheKey(const std::string& key) {
    auto path = filePathForCacheKey(key);
    if (!path) return std::nullopt;
    if (isRegularFile(*path)) return path;
    evictFromCache(key);
    return std::nullopt;
}

std::optional<std::string> FileCache::pathToCachedFileForUrl(const platform::Url& url) const {
    auto key = cacheKeyForUrl(url);
    if (!key) return std::nullopt;
    auto path = filePathForCacheKey(*key);
    if (!path || !isRegularFile(*path)) return std::nullopt;
    return path;
}

std::optional<std::string> FileCache::populateCacheForUrl(const platform::Url& url, const std::string& file,
                                                          platform::Error* error, const std::any& object) {
    if (!isRegularFile(file)) {
        if (error) *error = files::posixError(ENOENT, file);
        return std::nullopt;
    }
    auto key = cacheKeyForUrl(url);
    if (!key) {
        if (error) *error = files::posixError(EINVAL, file);
        return std::nullopt;
    }
    const std::string target =
        cacheFolder_ + "/" + cacheFileName(*key, sanitizedCacheFileExtension(pathExtension(file)));

    // The new file replaces the target in one step, so a failed move loses nothing: the old
    // entry and its file stay as they were.
    if (file != target && !moveReplacing(file, target, error)) return std::nullopt;
    // Only now the old entry goes; its file is deleted unless the new one took its place.
    evictFromCache(*key, target);

    recordCacheInsertion(*key, target, url);
    saveCacheInfo();
    if (auto d = delegate()) d->fileCache(*this, file, *key, url, object);
    return target;
}

void FileCache::recordCacheInsertion(const std::string& key, const std::string& path, const platform::Url& url) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    CacheEntryInfo entry{std::string(lastPathComponent(path)), static_cast<std::int64_t>(st.st_size),
                         urlWithoutCredentials(url).absoluteString()};
    {
        std::lock_guard lock(indexMutex_);
        index_.insert(key, std::move(entry));
    }
    sweepCache();
}

void FileCache::urlUsedByApplication(const platform::Url& url) {
    if (auto key = cacheKeyForUrl(url)) cacheUsedByApplication(*key);
}

void FileCache::cacheUsedByApplication(const std::string& key) {
    std::lock_guard lock(indexMutex_);
    index_.markUsed(key);
}

void FileCache::removeCacheForUrl(const platform::Url& url) {
    if (auto key = cacheKeyForUrl(url)) evictFromCache(*key);
}

void FileCache::evictFromCache(const std::string& key, const std::optional<std::string>& keepFile) {
    auto path = filePathForCacheKey(key);
    if (!path) return;
    if (isRegularFile(*path) && (!keepFile || *path != *keepFile) && ::unlink(path->c_str()) != 0) {
        // A failed deletion leaves an orphan file; the entry goes all the same.
        TN_LOG("cache", kLogError, "[E] Failed deleting file %s (error %s)", path->c_str(), std::strerror(errno));
    }
    {
        std::lock_guard lock(indexMutex_);
        index_.remove(key);
    }
    if (auto d = delegate()) d->fileCache(*this, *path, key);
}

void FileCache::clearCache(ClearProgressHandler progress) {
    // A write queued before the clear must not bring the old index back: it is dropped. One
    // already running is not waited for (its disk sync would hold the main loop): the index
    // written below follows it on the writer's queue, and replaces what it wrote.
    writer_->cancelPending();
    // Moved aside in one step and deleted on a queue of its own: tens of thousands of files
    // took the main loop as long as their deletion took.
    const std::uint64_t files = index_.count(), bytes = index_.size();
    std::optional<fs::path> aside;
    bool emptiedInPlace = false;
    std::error_code ec;
    if (fs::exists(cacheFolder_, ec)) {
        std::error_code moveError;
        aside = cacheclearing::moveAside(cacheFolder_, moveError);
        if (!aside) {
            TN_LOG("cache", kLogWarning, "[W] the cache folder cannot be moved aside (%s): it is emptied in place", moveError.message().c_str());
            fs::remove_all(cacheFolder_, ec);
            ClearProgress inPlace;
            inPlace.totalFiles = files;
            inPlace.deletedFiles = ec ? 0 : files;
            inPlace.deletedBytes = ec ? 0 : bytes;
            inPlace.done = true;
            if (ec) {
                TN_LOG("cache", kLogError, "[E] clearCache failed with error %s", ec.message().c_str());
                inPlace.problem = cacheFolder_ + " could not be emptied: " + ec.message();
            }
            if (progress) platform::RunLoop::main().post([progress, inPlace] { progress(inPlace); });
            emptiedInPlace = true;
        }
    }
    fs::create_directories(cacheFolder_, ec);
    // Keep the folder out of backups: losing the mark until the next start would let a
    // backup pick up the whole cache.
    carryOverExclusionMark(aside, cacheFolder_);
    {
        std::lock_guard lock(indexMutex_);
        index_ = CacheIndex();
    }
    saveCacheInfo();
    if (auto d = delegate()) d->fileCacheDidClear(*this);
    if (!aside) {
        // Emptied in place (reported above), or there was no folder and nothing to delete.
        clearing_.reset();
        if (!emptiedInPlace && progress) platform::RunLoop::main().post([progress] { progress({.done = true}); });
        return;
    }
    auto clearing = std::make_shared<Clearing>();
    clearing->handler = std::move(progress);
    clearing_ = clearing;
    cacheclearing::deleteInBackground(
        *aside,
        [clearing](const ClearProgress& now) {
            clearing->progress = now;
            if (clearing->handler) clearing->handler(now);
        },
        {CacheIndex::kFileName, kBackupExclusionTag});
}

std::optional<ClearProgress> FileCache::clearingInProgress() const {
    if (!clearing_ || clearing_->progress.done) return std::nullopt;
    return clearing_->progress;
}

void FileCache::followClearing(ClearProgressHandler progress) {
    if (clearing_) clearing_->handler = std::move(progress);
}

void FileCache::saveCacheInfo() { writer_->requestWrite(); }

void FileCache::sweepCache() {
    const std::uint64_t maxSize = maxSize_;
    const std::uint64_t minSize = minSize_;
    const std::uint64_t minFree = minFreeDiskSpace_;
    bool evicted = false;
    while (index_.count() >= 2) {
        const std::string oldest = *index_.leastRecentlyUsed();
        std::uint64_t size = currentSize();
        if (size > maxSize && size > minSize) {
            evictFromCache(oldest);
            evicted = true;
            continue;
        }
        // Unknown free space is no reason to evict anything.
        auto free = minFree > 0 ? freeDiskSpace() : std::nullopt;
        if (free && *free < minFree) {
            evictFromCache(oldest);
            evicted = true;
            continue;
        }
        break;
    }
    if (evicted) saveCacheInfo();
}

std::shared_ptr<const CacheSnapshot> FileCache::createSnapshot() const {
    return CacheSnapshot::fromRecords(cacheFolder_, snapshotRecords());
}

std::vector<CacheRecordPtr> FileCache::snapshotRecords() const {
    std::lock_guard lock(indexMutex_);
    return index_.copy().entries;
}

bool FileCache::checkFreeDiscSpaceLimit() const {
    auto free = freeDiskSpace();
    const std::uint64_t limit = minFreeDiskSpace_;
    // Unknown free space is not reported as low.
    if (!free || *free >= limit) return true;
    TN_LOG("cache", kLogTrace, "Low Disc Space detected (%llu vs %llu limit)", static_cast<unsigned long long>(*free),
           static_cast<unsigned long long>(limit));
    return false;
}

void FileCache::flushPendingSaves() { writer_->flush(); }

}  // namespace tonaric
