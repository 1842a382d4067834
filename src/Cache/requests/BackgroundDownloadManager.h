#pragma once
// BackgroundDownloadManager: fetches the cache-request queue's tracks and covers through
// background transfers (a session that outlives the process), and files what they bring
// through the queue. Each task carries, as private request properties, what filing its
// result needs: the record's identifier, the caching type, the target path and the cache key.
// The session's journal keeps each address without its credentials; they are added to every
// transfer from the queue's own addresses.
//
// The caching coordinator starts it when the app's own downloads hand over and winds it down
// when they take over again; the application core sets the cellular permission and passes it
// the system's completion callback when the session has events to deliver.
//
// Threads: main thread only; the session's delegate calls arrive there. A hand-over walks
// the queue there a slice per main-loop turn, and its tasks are recorded in the session's
// journal off the main thread, all in one transaction; they start once it is written.

#include "Cache/requests/CachingCoordinator.h"
#include "platform/net/background/BackgroundSession.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace tonaric {

class CacheRequestManager;

class BackgroundDownloadManager : public SystemDownloadScheduler,
                                  public platform::net::BackgroundSessionDelegate,
                                  public std::enable_shared_from_this<BackgroundDownloadManager> {
public:
    static constexpr const char* kIdentificationKey = "X-KWX-identificationKey";
    static constexpr const char* kMimeTypeKey = "X-KWX-mimetype";
    static constexpr const char* kTargetFilePathKey = "X-KWX-targetFilePath";
    static constexpr const char* kKeyForUrlKey = "X-KWX-keyForUrl";
    static constexpr int kMaximumConnectionsPerHost = 4;
    // A main-loop turn of a hand-over takes at least kHandOverSliceMin tracks (so a short
    // queue is walked before the call returns) and then goes on until kHandOverSliceTime has
    // passed.
    static constexpr std::size_t kHandOverSliceMin = 32;
    static constexpr std::chrono::milliseconds kHandOverSliceTime{8};
    void setHandOverSliceTime(std::chrono::milliseconds time) { handOverSliceTime_ = time; }

    // `client`: the app's shared HTTP client when none; `folder`: where the session keeps its
    // journal and files (the data folder's by default).
    static std::shared_ptr<BackgroundDownloadManager> create(std::shared_ptr<platform::net::HttpClient> client = nullptr,
                                                             std::filesystem::path folder = {});
    // "org.tonaric.backgrounddownloadmanager": the same for every session, so a new one takes
    // up the tasks of the last.
    static std::string defaultSessionIdentifier();

    bool allowDownloadsOverCellular() const { return allowDownloadsOverCellular_; }
    // A change ends the running session, cancelling its tasks (their items stay queued); the
    // next start makes one with the new setting.
    void setAllowDownloadsOverCellular(bool allow);
    const std::string& sessionIdentifier() const { return sessionIdentifier_; }
    // Where the session keeps its journal and files.
    std::filesystem::path folder() const;
    const std::function<void()>& completionHandler() const { return completionHandler_; }
    // Keeps the callback for the end of the session's events and makes sure a session runs
    // to deliver them.
    void setCompletionHandler(std::function<void()> handler);
    const std::shared_ptr<platform::net::BackgroundSession>& urlSession() const { return urlSession_; }
    void setUrlSession(std::shared_ptr<platform::net::BackgroundSession> session) { urlSession_ = std::move(session); }
    const std::shared_ptr<CacheRequestManager>& cacheRequestManager() const { return cacheRequestManager_; }
    void setCacheRequestManager(std::shared_ptr<CacheRequestManager> queue) { cacheRequestManager_ = std::move(queue); }

    platform::net::BackgroundSessionConfiguration createBackgroundSessionConfiguration();
    bool createUrlSession();
    void start();
    void stop();
    void resumeCurrentTasks();

    // SystemDownloadScheduler
    void beginSchedulingSystemDownloadsForCacheRequestManager(const std::shared_ptr<CacheRequestManager>& queue) override;
    void finishActiveDownloadsAndCancelNonStartedDownloads() override;
    // Whether a hand-over still walks the queue (it goes on in later main-loop turns) or
    // waits for its tasks to be recorded.
    bool isHandingOver() const { return handOver_ != nullptr || !recording_.empty(); }

    // BackgroundSessionDelegate
    void URLSession(platform::net::BackgroundSession& session, platform::net::BackgroundDownloadTask& task,
                    const std::string& location) override;
    void URLSession(platform::net::BackgroundSession& session, platform::net::BackgroundDownloadTask& task,
                    const std::optional<platform::Error>& error) override;
    void URLSessionDidFinishEventsForBackgroundURLSession(platform::net::BackgroundSession& session) override;

private:
    BackgroundDownloadManager(std::shared_ptr<platform::net::HttpClient> client, std::filesystem::path folder);
    // The queue's address (with credentials) of a stored one; the queue is asked again for an
    // address this manager did not schedule (a task of an earlier process).
    std::optional<std::string> fullUrlFor(const std::string& storedUrl);
    // Adds the queue's credentials to a transfer; false when its address is no longer queued.
    bool authorize(platform::net::HttpRequest& request);
    // Whether `target` lies inside the cache folder that files results of `cachingType`.
    bool isInsideCacheFolder(const std::string& target, const std::string& cachingType) const;
    // A hand-over walks the queue a slice of tracks per main-loop turn, so thousands of
    // queued tracks never hold the loop at once; a new hand-over, a wind-down or a stop ends
    // the walk in progress.
    struct HandOver;
    void continueHandOver(const std::shared_ptr<HandOver>& handOver);
    void postHandOver(const std::shared_ptr<HandOver>& handOver);
    // Records the walk's tasks in one batch; they start once it is written.
    void recordHandOver(const std::shared_ptr<HandOver>& handOver);
    // A wind-down or a stop: the walk ends, and the tasks of a batch being recorded are
    // cancelled once made.
    void endHandOver();
    // The walk in progress, or the one whose batch is being recorded.
    std::shared_ptr<HandOver> handOver_;
    // Hand-overs whose tasks are being recorded (a new one does not fetch their keys again).
    std::vector<std::shared_ptr<HandOver>> recording_;
    std::uint64_t handOverEndings_ = 0;
    std::chrono::milliseconds handOverSliceTime_ = kHandOverSliceTime;

    bool allowDownloadsOverCellular_ = false;
    std::string sessionIdentifier_;
    std::function<void()> completionHandler_;
    std::shared_ptr<platform::net::BackgroundSession> urlSession_;
    std::shared_ptr<CacheRequestManager> cacheRequestManager_;
    std::shared_ptr<platform::net::HttpClient> client_;
    std::filesystem::path folder_;
    std::map<std::string, std::string> fullUrls_;
};

}  // namespace tonaric
