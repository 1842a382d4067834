#pragma once
// CachingCoordinator: decides whether the cache-request queue's own downloads or the system's
// background transfers fetch what is queued, and hands over between them.
//
// The app side runs while the app is in front or the local player plays; the system side once
// the app went to the background with nothing playing. Going to the system side, the queue is
// stopped and its running downloads get a bounded time to finish (a third of the remaining
// background time, at most 60 s) before the background transfers are scheduled; going back,
// the queue starts again (when the network allows app downloads) and the background transfers
// that already received data may finish, the others are cancelled.
//
// Threads: main thread only.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace tonaric {

class CacheRequestManager;

// What the coordinator needs of the background transfers.
class SystemDownloadScheduler {
public:
    virtual ~SystemDownloadScheduler() = default;
    // Makes transfers for everything the queue still holds.
    virtual void beginSchedulingSystemDownloadsForCacheRequestManager(const std::shared_ptr<CacheRequestManager>& queue) = 0;
    // Lets transfers that received data finish; cancels the rest.
    virtual void finishActiveDownloadsAndCancelNonStartedDownloads() = 0;
};

enum class CachingCoordinatorState : std::uint64_t {
    Uninitialized = 0,
    Initialized = 1,
    TransitioningToSystemDownloads = 2,
    SystemDownloads = 3,
    TransitioningToAppDownloads = 4,
    AppDownloads = 5,
};

class CachingCoordinator : public std::enable_shared_from_this<CachingCoordinator> {
public:
    // Seconds of background execution left; unbounded in the foreground.
    using RemainingBackgroundTime = std::function<double()>;
    static constexpr double kUnboundedBackgroundTime = std::numeric_limits<double>::infinity();
    static constexpr double kMaximumHandOverDeadline = 60;

    static std::shared_ptr<CachingCoordinator> create(std::shared_ptr<CacheRequestManager> cacheRequestManager,
                                                      std::shared_ptr<SystemDownloadScheduler> backgroundDownloadManager);

    bool backgroundMode() const { return backgroundMode_; }
    bool enableSystemBackgroundDownloads() const { return enableSystemBackgroundDownloads_; }
    bool enableAppDownloads() const { return enableAppDownloads_; }
    CachingCoordinatorState cachingCoordinatorState() const { return state_; }
    const std::shared_ptr<CacheRequestManager>& cacheRequestManager() const { return cacheRequestManager_; }
    const std::shared_ptr<SystemDownloadScheduler>& backgroundDownloadManager() const { return backgroundDownloadManager_; }
    void setCacheRequestManager(std::shared_ptr<CacheRequestManager> queue) { cacheRequestManager_ = std::move(queue); }
    void setBackgroundDownloadManager(std::shared_ptr<SystemDownloadScheduler> manager) {
        backgroundDownloadManager_ = std::move(manager);
    }
    // Where the hand-over deadline comes from; unbounded when not set.
    void setRemainingBackgroundTime(RemainingBackgroundTime source) { remainingBackgroundTime_ = std::move(source); }

    // Both store the value and re-evaluate who is in charge, also when the value is the same.
    void setBackgroundMode(bool background);
    void setEnableSystemBackgroundDownloads(bool enable);
    // Only stores the value (and starts or stops the queue while the app is in charge).
    void setEnableAppDownloads(bool enable);
    // Runs the new state's entry step when the state changes.
    void setCachingCoordinatorState(CachingCoordinatorState state);

    void updateState();
    void beginTransitioningToSystemDownloads();
    void beginSchedulingSystemDownloads();
    void beginTransitioningToAppDownloads();
    // The seconds the queue's downloads get to finish before the system takes over.
    double handOverDeadline() const;

    static std::string stringForState(CachingCoordinatorState state);
    std::string debugDescription() const;

private:
    CachingCoordinator(std::shared_ptr<CacheRequestManager> queue, std::shared_ptr<SystemDownloadScheduler> background);

    bool backgroundMode_ = false;
    bool enableSystemBackgroundDownloads_ = true;
    bool enableAppDownloads_ = false;
    CachingCoordinatorState state_ = CachingCoordinatorState::Initialized;
    std::shared_ptr<CacheRequestManager> cacheRequestManager_;
    std::shared_ptr<SystemDownloadScheduler> backgroundDownloadManager_;
    RemainingBackgroundTime remainingBackgroundTime_;
};

}  // namespace tonaric
