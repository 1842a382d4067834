#pragma once
// CacheStatusService: the process-wide keeper of recent cache statuses. A status younger
// than the maximum age (60 s by default) is answered as it is; an older one, or one for an
// item asked about for the first time, is counted anew. A container's status is kept (50 at
// most, the least recently asked going first) and goes stale as soon as one of the item's
// cache attributes changes. A track's status is never kept: counting it costs nothing.
//
// Threads: main thread.

#include "Cache/status/CacheStatus.h"
#include "platform/foundation/ObserverToken.h"

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tonaric {

class CacheStatusService {
public:
    static constexpr std::size_t kCountLimit = 50;
    static constexpr double kDefaultMaxAge = 60;
    // The item attributes whose change makes a kept status stale.
    static const std::vector<std::string>& observedAttributes();

    static std::shared_ptr<CacheStatusService> sharedInstance();
    CacheStatusService() = default;
    CacheStatusService(const CacheStatusService&) = delete;
    CacheStatusService& operator=(const CacheStatusService&) = delete;

    // Where the counts find the server's tracks and the play queue (the application sets it).
    void setSources(std::shared_ptr<const CacheStatusSources> sources) { sources_ = std::move(sources); }

    std::shared_ptr<CacheStatus> cacheStatusForAudioEntity(const AudioEntity::Ptr& item) {
        return cacheStatusForAudioEntity(item, kDefaultMaxAge);
    }
    std::shared_ptr<CacheStatus> cacheStatusForAudioEntity(const AudioEntity::Ptr& item, double maxAgeSeconds);

    std::size_t storedCount() const { return entries_.size(); }
    // Told of every kept status the memory cache lets go (tests, diagnostics).
    std::function<void(const AudioEntity::Ptr&)> onDiscard;

private:
    struct Entry {
        AudioEntity::Ptr item;
        std::shared_ptr<CacheStatus> status;
        std::vector<platform::ObserverToken> observations;
    };
    void store(const AudioEntity::Ptr& item, const std::shared_ptr<CacheStatus>& status);
    void discard(std::list<Entry>::iterator it);

    std::shared_ptr<const CacheStatusSources> sources_;
    std::list<Entry> entries_;  // most recently asked first
    std::unordered_map<const AudioEntity*, std::list<Entry>::iterator> index_;
};

}  // namespace tonaric
