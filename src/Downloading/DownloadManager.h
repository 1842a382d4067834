#pragma once
// The app's own downloads: one per cache key, run in priority order, at most four at once,
// with a throttle that keeps the bandwidth for the download at the head of the queue (the
// track that plays) and a 1.0 s timer that re-orders and re-throttles.
//
// Threads: main thread only (callers, the downloads' callbacks and the timer); no lock.
// Observers of "freeDownloadSlots" are called on the main thread.

#include "Categories/UrlToKeyMapper.h"
#include "Downloading/Download.h"
#include "platform/foundation/Observable.h"
#include "platform/foundation/Timer.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tonaric {

class DownloadManager;

class DownloadManagerThrottlerProtocol {
public:
    virtual ~DownloadManagerThrottlerProtocol() = default;
    // `downloads`: the head of the queue in run order.
    virtual void throttleDownloads(const std::vector<std::shared_ptr<Download>>& downloads,
                                   DownloadManager& manager) = 0;
};

// Lets the downloads behind the first run only while the first keeps up with playback.
class PlaybackPriorityDownloadThrottler final : public DownloadManagerThrottlerProtocol {
public:
    static constexpr double kMinimumLimit = 1.1;  // seconds of audio per second
    double likelyToKeepUpLimit() const { return likelyToKeepUpLimit_; }
    void setLikelyToKeepUpLimit(double v) { likelyToKeepUpLimit_ = v; }
    void throttleDownloads(const std::vector<std::shared_ptr<Download>>& downloads,
                           DownloadManager& manager) override;

private:
    double likelyToKeepUpLimit_ = 0;
};

class DownloadManager : public platform::Observable {
public:
    static constexpr double kThrottleInterval = 1.0;  // seconds

    static std::shared_ptr<DownloadManager> create(std::shared_ptr<platform::net::HttpClient> client = nullptr);
    ~DownloadManager() override;

    std::string keyForUrl(const platform::Url& url) const;
    std::shared_ptr<Download> existingDownloadForURL(const platform::Url& url) const;

    // Nothing is created (and nothing returned) without a URL or a destination.
    std::shared_ptr<Download> downloadURL(const std::optional<platform::Url>& url,
                                          const std::optional<platform::Url>& headUrl,
                                          const std::optional<std::string>& destination, int32_t priority,
                                          bool useTempFile, bool throttlable, Download::Callback onCompletion,
                                          Download::Callback onFailure);
    std::shared_ptr<Download> downloadURL(const platform::Url& url, const std::string& destination);

    void queueDownload(const std::shared_ptr<Download>& download);
    void prioritizeDownloadQueue();
    void startHighestPriorityDownloads();
    void demoteExistingDownloadPriorities();
    void downloadDidFinish(const std::shared_ptr<Download>& download, bool success);

    void pause();
    void resume();
    void cancelAllDownloads();
    void cancelDownloadForURL(const platform::Url& url);

    bool isPaused() const { return isPaused_; }
    const platform::net::TlsTrust& serverTrust() const { return trust_; }
    void setServerTrust(platform::net::TlsTrust trust) { trust_ = std::move(trust); }
    int32_t maxConcurrentDownloads() const { return maxConcurrentDownloads_; }
    void setMaxConcurrentDownloads(int32_t n) { maxConcurrentDownloads_ = n; }
    const std::shared_ptr<UrlToKeyMapperProtocol>& urlToKeyMapper() const { return urlToKeyMapper_; }
    void setUrlToKeyMapper(std::shared_ptr<UrlToKeyMapperProtocol> m) { urlToKeyMapper_ = std::move(m); }
    const std::shared_ptr<DownloadManagerThrottlerProtocol>& downloadThrottler() const { return throttler_; }
    void setDownloadThrottler(std::shared_ptr<DownloadManagerThrottlerProtocol> t) { throttler_ = std::move(t); }
    uint64_t freeDownloadSlots() const { return freeDownloadSlots_; }
    const std::map<std::string, std::shared_ptr<Download>>& downloads() const { return downloads_; }
    const std::vector<std::shared_ptr<Download>>& downloadQueue() const { return downloadQueue_; }
    bool isThrottleTimerRunning() const { return throttleTimer_ != nullptr; }

    std::string debugDescription() const;
    std::any valueForKey(std::string_view key) const override;

private:
    explicit DownloadManager(std::shared_ptr<platform::net::HttpClient> client);
    void checkInternalConsistency() const;
    void setFreeDownloadSlots(uint64_t n);
    void startThrottleTimer();
    void stopThrottleTimer();

    std::shared_ptr<platform::net::HttpClient> client_;
    bool isPaused_ = false;
    platform::net::TlsTrust trust_;
    int32_t maxConcurrentDownloads_ = 4;
    std::shared_ptr<UrlToKeyMapperProtocol> urlToKeyMapper_;
    std::shared_ptr<DownloadManagerThrottlerProtocol> throttler_;
    uint64_t freeDownloadSlots_ = 4;
    std::map<std::string, std::shared_ptr<Download>> downloads_;
    std::vector<std::shared_ptr<Download>> downloadQueue_;
    std::shared_ptr<platform::Timer> throttleTimer_;
    bool cancellingAll_ = false;
};

}  // namespace tonaric
