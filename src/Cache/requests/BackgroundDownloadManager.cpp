#include "Cache/requests/BackgroundDownloadManager.h"

#include "Cache/AudioReply.h"
#include "Cache/CachedAudioExtendedFileAttributes.h"
#include "Cache/FileCache.h"
#include "Cache/StoredUrl.h"
#include "Cache/requests/CacheRequestManager.h"
#include "Downloading/Download.h"
#include "Downloading/DownloadFiles.h"
#include "Logging/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/Value.h"
#include "platform/net/Url.h"
#include "platform/store/ManagedObjectContext.h"

#include <set>
#include <system_error>

namespace tonaric {

namespace fs = std::filesystem;
using platform::net::BackgroundDownloadTask;
using platform::net::BackgroundSession;

namespace {

constexpr const char* kBackgroundTag = "bgdownload";

std::string backgroundErrorText(const platform::Error& error) {
    std::string text = error.description();
    if (error.userInfo)
        if (const std::string* message = (*error.userInfo)["message"].getString()) text += ": " + *message;
    return text;
}

}  // namespace

std::string BackgroundDownloadManager::defaultSessionIdentifier() {
    return std::string(kAppAttributePrefix) + ".backgrounddownloadmanager";
}

std::shared_ptr<BackgroundDownloadManager> BackgroundDownloadManager::create(std::shared_ptr<platform::net::HttpClient> client,
                                                                             fs::path folder) {
    return std::shared_ptr<BackgroundDownloadManager>(new BackgroundDownloadManager(std::move(client), std::move(folder)));
}

BackgroundDownloadManager::BackgroundDownloadManager(std::shared_ptr<platform::net::HttpClient> client, fs::path folder)
    : sessionIdentifier_(defaultSessionIdentifier()), client_(std::move(client)), folder_(std::move(folder)) {}

fs::path BackgroundDownloadManager::folder() const {
    return folder_.empty() ? BackgroundSession::defaultFolder() : folder_;
}

void BackgroundDownloadManager::setAllowDownloadsOverCellular(bool allow) {
    if (allow == allowDownloadsOverCellular_) return;
    allowDownloadsOverCellular_ = allow;
    if (urlSession_) {
        urlSession_->invalidateAndCancel();
        urlSession_.reset();
    }
}

platform::net::BackgroundSessionConfiguration BackgroundDownloadManager::createBackgroundSessionConfiguration() {
    platform::net::BackgroundSessionConfiguration configuration;
    configuration.identifier = sessionIdentifier_;
    configuration.allowsCellularAccess = allowDownloadsOverCellular_;
    configuration.discretionary = true;
    configuration.sessionSendsLaunchEvents = true;
    configuration.maximumConnectionsPerHost = kMaximumConnectionsPerHost;
    configuration.folder = folder_;
    std::weak_ptr<BackgroundDownloadManager> weak = weak_from_this();
    configuration.prepareRequest = [weak](platform::net::HttpRequest& request) {
        auto self = weak.lock();
        return self && self->authorize(request);
    };
    return configuration;
}

bool BackgroundDownloadManager::createUrlSession() {
    platform::Error error;
    urlSession_ = BackgroundSession::create(createBackgroundSessionConfiguration(), weak_from_this(), client_, &error);
    if (!urlSession_)
        TN_LOG(kBackgroundTag, kLogError, "[E] cannot open the background session %s: %s", sessionIdentifier_.c_str(),
               backgroundErrorText(error).c_str());
    return urlSession_ != nullptr;
}

void BackgroundDownloadManager::start() {
    TN_LOG(kBackgroundTag, kLogTrace, "%p %s", static_cast<void*>(this), "start");
    if (urlSession_) return;
    if (createUrlSession()) resumeCurrentTasks();
}

void BackgroundDownloadManager::stop() {
    TN_LOG(kBackgroundTag, kLogTrace, "%p %s", static_cast<void*>(this), "stop");
    endHandOver();
    if (!urlSession_) return;
    urlSession_->invalidateAndCancel();
    urlSession_.reset();
}

void BackgroundDownloadManager::resumeCurrentTasks() {
    TN_LOG(kBackgroundTag, kLogTrace, "%p %s", static_cast<void*>(this), "resumeCurrentTasks");
    if (!urlSession_) return;
    for (const auto& task : urlSession_->tasks()) task->resume();
}

void BackgroundDownloadManager::setCompletionHandler(std::function<void()> handler) {
    TN_LOG(kBackgroundTag, kLogTrace, "%p %s", static_cast<void*>(this), "setCompletionHandler");
    completionHandler_ = std::move(handler);
    if (!completionHandler_) return;
    const bool running = urlSession_ != nullptr;
    start();
    // A session that already ran and has nothing left delivered its events before the
    // callback came: it is called now rather than never.
    if (running && urlSession_ && urlSession_->tasks().empty()) {
        std::weak_ptr<BackgroundDownloadManager> weak = weak_from_this();
        platform::RunLoop::main().post([weak] {
            auto self = weak.lock();
            if (self && self->urlSession_) self->URLSessionDidFinishEventsForBackgroundURLSession(*self->urlSession_);
        });
    }
}

struct BackgroundDownloadManager::HandOver {
    std::shared_ptr<CacheRequestManager> queue;
    std::vector<platform::ObjectID> memberIds;  // the queue's members when the hand-over began
    AudioEntity::List members;  // those made so far, until each one's key is read
    std::vector<CacheRequestManager::QueueOrderKey> order;
    AudioEntity::List tracks;  // in queue order, once every key is read
    std::size_t next = 0;
    std::set<std::string> keys;
    std::vector<platform::net::BackgroundRequest> requests;
    // The wind-downs and stops before it: one more when its tasks are made means the app
    // took over meanwhile.
    std::uint64_t endings = 0;
};

void BackgroundDownloadManager::beginSchedulingSystemDownloadsForCacheRequestManager(
    const std::shared_ptr<CacheRequestManager>& queue) {
    cacheRequestManager_ = queue;
    handOver_.reset();
    start();
    if (!urlSession_ || !queue) return;
    auto handOver = std::make_shared<HandOver>();
    handOver->queue = queue;
    handOver->endings = handOverEndings_;
    // A key that already has a task (this walk's, one the session kept from an earlier run,
    // or one of a batch still being recorded) is not fetched a second time.
    for (const auto& task : urlSession_->tasks())
        if (const std::string* key = task->originalRequest().property(kKeyForUrlKey)) handOver->keys.insert(*key);
    for (const auto& recording : recording_) handOver->keys.insert(recording->keys.begin(), recording->keys.end());
    // Only the identifiers now: the objects of thousands are made a slice at a time below.
    handOver->memberIds = queue->queueMemberIds();
    handOver->members.reserve(handOver->memberIds.size());
    handOver->order.reserve(handOver->memberIds.size());
    handOver_ = handOver;
    continueHandOver(handOver);
}

void BackgroundDownloadManager::continueHandOver(const std::shared_ptr<HandOver>& handOver) {
    if (handOver_ != handOver || !urlSession_) return;
    const auto until = std::chrono::steady_clock::now() + handOverSliceTime_;
    std::size_t steps = 0;
    auto sliceLeft = [&] { return steps++ < kHandOverSliceMin || std::chrono::steady_clock::now() < until; };
    // Reading a track's key may load it from the store: thousands of them are read a slice
    // at a time too, then sorted at once.
    auto& ids = handOver->memberIds;
    auto& members = handOver->members;
    auto& order = handOver->order;
    while (order.size() < ids.size() && sliceLeft()) {
        if (order.size() == members.size()) {
            // The next group of members, made together so their rows are read together.
            const std::size_t end = std::min(ids.size(), members.size() + platform::ManagedObjectContext::kFaultGroupSize);
            const auto made = handOver->queue->queueMembersWithIds(
                std::vector<platform::ObjectID>(ids.begin() + static_cast<std::ptrdiff_t>(members.size()),
                                                ids.begin() + static_cast<std::ptrdiff_t>(end)));
            // None when the queue has left its context meanwhile (its server was deleted).
            if (made.size() != end - members.size()) {
                handOver_.reset();
                return;
            }
            members.insert(members.end(), made.begin(), made.end());
        }
        order.push_back(CacheRequestManager::queueOrderKey(*members[order.size()], order.size()));
    }
    if (order.size() < ids.size()) return postHandOver(handOver);
    ids.clear();
    if (!members.empty()) {
        handOver->tracks = CacheRequestManager::inQueueOrder(std::move(members), std::move(order));
        members.clear();
        order.clear();
    }
    bool goOn = true;
    for (; goOn && handOver->next < handOver->tracks.size() && sliceLeft(); ++handOver->next) {
        goOn = handOver->queue->enumerateUrlsForBackgroundDownloadOfTrack(
            handOver->tracks[handOver->next],
            [&](const std::string& url, const std::string& key, const std::string& targetPath,
                const std::string& recordUri, const std::string& type) {
                if (!handOver->keys.insert(key).second) return true;
                platform::net::BackgroundRequest request;
                request.url = storableUrlString(url).value_or(url);
                fullUrls_[request.url] = url;
                request.properties = {{kIdentificationKey, recordUri},
                                      {kMimeTypeKey, type},
                                      {kTargetFilePathKey, targetPath},
                                      {kKeyForUrlKey, key}};
                handOver->requests.push_back(std::move(request));
                return true;
            });
        // Let go of each track once walked: the objects of thousands that nothing else holds
        // go a slice at a time, not all at once when the tasks are handed over.
        handOver->tracks[handOver->next].reset();
    }
    if (goOn && handOver->next < handOver->tracks.size()) return postHandOver(handOver);
    recordHandOver(handOver);
}

void BackgroundDownloadManager::postHandOver(const std::shared_ptr<HandOver>& handOver) {
    std::weak_ptr<BackgroundDownloadManager> weak = weak_from_this();
    platform::RunLoop::main().post([weak, handOver] {
        if (auto self = weak.lock()) self->continueHandOver(handOver);
    });
}

void BackgroundDownloadManager::recordHandOver(const std::shared_ptr<HandOver>& handOver) {
    if (handOver->requests.empty()) {
        handOver_.reset();
        return;
    }
    // The whole walk in one journal transaction, written off this thread; the tasks start when
    // it is on disk.
    recording_.push_back(handOver);
    std::weak_ptr<BackgroundDownloadManager> weak = weak_from_this();
    urlSession_->startDownloadTasks(
        std::move(handOver->requests),
        [weak, handOver](std::vector<std::shared_ptr<BackgroundDownloadTask>> tasks,
                         std::vector<platform::Error> errors) {
            auto self = weak.lock();
            if (!self) return;
            std::erase(self->recording_, handOver);
            if (self->handOver_ == handOver) self->handOver_.reset();
            for (const auto& error : errors)
                TN_LOG(kBackgroundTag, kLogError, "[E] cannot schedule: %s", backgroundErrorText(error).c_str());
            // The app took over while they were recorded: they have not started, and tasks
            // that have not started are cancelled when it does (their items stay queued).
            if (handOver->endings != self->handOverEndings_)
                for (const auto& task : tasks) task->cancel();
        });
}

void BackgroundDownloadManager::endHandOver() {
    ++handOverEndings_;
    handOver_.reset();
}

void BackgroundDownloadManager::finishActiveDownloadsAndCancelNonStartedDownloads() {
    TN_LOG(kBackgroundTag, kLogTrace, "%p %s", static_cast<void*>(this), "finishActiveDownloadsAndCancelNonStartedDownloads");
    endHandOver();
    if (!urlSession_) return;
    // A task that received anything, of a known length or not, is let finish and filed;
    // only those that got nothing yet are cancelled (their items stay queued for the app).
    for (const auto& task : urlSession_->tasks())
        if (task->countOfBytesReceived() == 0) task->cancel();
}

std::optional<std::string> BackgroundDownloadManager::fullUrlFor(const std::string& storedUrl) {
    if (auto it = fullUrls_.find(storedUrl); it != fullUrls_.end()) return it->second;
    if (!cacheRequestManager_) return std::nullopt;
    cacheRequestManager_->enumerateUrlsForBackgroundDownload(
        [&](const std::string& url, const std::string&, const std::string&, const std::string&, const std::string&) {
            fullUrls_[storableUrlString(url).value_or(url)] = url;
            return true;
        });
    if (auto it = fullUrls_.find(storedUrl); it != fullUrls_.end()) return it->second;
    return std::nullopt;
}

bool BackgroundDownloadManager::authorize(platform::net::HttpRequest& request) {
    auto full = fullUrlFor(request.url);
    if (!full) {
        // Nobody waits for it any more, and it has no credentials to go with: it is cancelled,
        // so it neither goes out bare nor has the queue walked again at its next start.
        TN_LOG(kBackgroundTag, kLogError, "[E] %s is no longer queued; its transfer is cancelled", request.url.c_str());
        return false;
    }
    // Credentials of a proxy in front of the server travel in a header, never in the address.
    if (auto parsed = platform::Url::parse(*full); parsed && parsed->user() && parsed->password())
        request.setHeader("Authorization",
                          platform::net::basicAuthorization(platform::net::percentDecode(std::string(*parsed->user())),
                                                            platform::net::percentDecode(std::string(*parsed->password()))));
    request.url = platform::net::urlWithoutUserInfo(*full);
    return true;
}

bool BackgroundDownloadManager::isInsideCacheFolder(const std::string& target, const std::string& cachingType) const {
    if (!cacheRequestManager_) return false;
    const auto& cache = cachingType == "image/" ? cacheRequestManager_->imageCache() : cacheRequestManager_->audioCache();
    if (!cache) return false;
    const fs::path path(target);
    if (!path.is_absolute() || !path.has_filename()) return false;
    for (const auto& part : path)
        if (part == "..") return false;
    std::error_code ec;
    const fs::path folder = fs::canonical(cache->cacheFolder(), ec);
    if (ec) return false;
    // The folder the file goes into, with every link resolved, must be the cache's own.
    const fs::path parent = fs::canonical(path.parent_path(), ec);
    if (ec || parent != folder) return false;
    // A link lying at the target would have the move replace it, not what it points to, but
    // the old file is deleted first: only a regular file or nothing may be there.
    const auto status = fs::symlink_status(path, ec);
    return status.type() == fs::file_type::not_found || status.type() == fs::file_type::regular;
}

void BackgroundDownloadManager::URLSession(BackgroundSession&, BackgroundDownloadTask& task, const std::string& location) {
    TN_LOG(kBackgroundTag, kLogTrace, "%p %s", static_cast<void*>(this), "didFinishDownloadingToURL");
    const auto& request = task.originalRequest();
    const std::string* identification = request.property(kIdentificationKey);
    const std::string* cachingType = request.property(kMimeTypeKey);
    const std::string* target = request.property(kTargetFilePathKey);
    const std::string mimeType = task.response() ? task.response()->mimeType : std::string();
    // The session hands over whatever the server answered; only a whole (or resumed) file is one.
    const int status = task.response() ? task.response()->status : 0;
    if (status != 200 && status != 206) {
        TN_LOG(kBackgroundTag, kLogError, "[E] DownloadTask: finished with HTTP status %d", status);
        return;
    }
    if (cachingType && !cachingType->empty()) {
        // Tracks take what the app's own downloads take; covers any image type.
        const bool accepted = *cachingType == "audio/" ? downloadedReplyIsAudio(mimeType, location)
                                                        : Download::isAcceptableMimeType(mimeType, {*cachingType});
        if (!accepted) {
            TN_LOG(kBackgroundTag, kLogError, "[E] DownloadTask: finished with unexpected mimetype %s", mimeType.c_str());
            return;
        }
    }
    std::error_code ec;
    const auto size = fs::file_size(location, ec);
    if (ec || size == 0) {
        TN_LOG(kBackgroundTag, kLogError, "[E] DownloadTask: finished with empty file");
        return;
    }
    if (!cacheRequestManager_) {
        TN_LOG(kBackgroundTag, kLogError, "[E] DownloadTask: no cache request queue to file %s", request.url.c_str());
        return;
    }
    if (!identification || !cachingType || !target || !isInsideCacheFolder(*target, *cachingType)) {
        TN_LOG(kBackgroundTag, kLogError, "[E] DownloadTask: target %s is not in the %s cache; %s dropped",
               target ? target->c_str() : "(none)", cachingType && *cachingType == "image/" ? "image" : "audio",
               request.url.c_str());
        return;
    }
    // Renames, or copies across file systems (the transfers live in the data folder, the caches
    // in the cache folder); a file already there is replaced only once the new one is in place.
    std::error_code moved;
    if (!moveFile(location, *target, &moved)) {
        TN_LOG(kBackgroundTag, kLogError,
               "[E] URLSession:downloadTask:didFinishDownloadingToURL: failed to move downloaded file: %s => %s\n%s",
               location.c_str(), target->c_str(), moved.message().c_str());
        return;
    }
    cacheRequestManager_->fulfillCacheRequestForUrl(fullUrlFor(request.url).value_or(request.url), *target,
                                                    *identification, *cachingType);
}

void BackgroundDownloadManager::URLSession(BackgroundSession&, BackgroundDownloadTask& task,
                                           const std::optional<platform::Error>& error) {
    TN_LOG(kBackgroundTag, kLogTrace, "%p %s", static_cast<void*>(this), "didCompleteWithError");
    fullUrls_.erase(task.originalRequest().url);
    if (error) TN_LOG(kBackgroundTag, kLogError, "[E] task:didCompleteWithError: %s", backgroundErrorText(*error).c_str());
}

void BackgroundDownloadManager::URLSessionDidFinishEventsForBackgroundURLSession(BackgroundSession&) {
    if (auto handler = std::exchange(completionHandler_, nullptr)) handler();
}

}  // namespace tonaric
