/*
 * Keeps recently requested statuses in a list ordered by last use, with an index from item pointer
 * to list entry. Lookups move an entry to the front, and store discards from the back beyond the
 * limit. Observers on the item mark its status stale, so the next request counts again.
 */
#include "Cache/status/CacheStatusService.h"

namespace tonaric {

const std::vector<std::string>& CacheStatusService::observedAttributes() {
    static const std::vector<std::string> keys = {"cacheId", "cacheRequestPriority", "offlineAvailabilityCount",
                                                  "childCount", "childIdsCSV"};
    return keys;
}

std::shared_ptr<CacheStatusService> CacheStatusService::sharedInstance() {
    static const auto instance = std::make_shared<CacheStatusService>();
    return instance;
}

std::shared_ptr<CacheStatus> CacheStatusService::cacheStatusForAudioEntity(const AudioEntity::Ptr& item,
                                                                          double maxAgeSeconds) {
    std::shared_ptr<CacheStatus> status;
    if (auto it = index_.find(item.get()); item && it != index_.end()) {
        // splice moves the node without invalidating iterators, so the one held in index_ stays
        // usable.
        entries_.splice(entries_.begin(), entries_, it->second);
        status = it->second->status;
    }
    const bool isNew = !status;
    if (isNew) status = CacheStatus::cacheStatusForAudioEntity(item, sources_);
    // A new or stale status has no stamp and is therefore updated whatever the allowed age.
    if (auto stamp = status->updateTimestamp();
        stamp && platform::Date::now().timeIntervalSince(*stamp) <= maxAgeSeconds)
        return status;
    if (isNew && item && item->type() != AudioEntityTypeTrack) store(item, status);
    status->update();
    return status;
}

void CacheStatusService::store(const AudioEntity::Ptr& item, const std::shared_ptr<CacheStatus>& status) {
    Entry entry{item, status, {}};
    std::weak_ptr<CacheStatus> weak = status;
    // The observers hold the status weakly, so they do not prolong its life.
    for (const auto& key : observedAttributes())
        entry.observations.push_back(item->observe(key, [weak](const platform::ObservedChange&) {
            if (auto s = weak.lock()) s->markStale();
        }));
    entries_.push_front(std::move(entry));
    index_[item.get()] = entries_.begin();
    while (entries_.size() > kCountLimit) discard(std::prev(entries_.end()));
}

void CacheStatusService::discard(std::list<Entry>::iterator it) {
    // This copy keeps the item alive for onDiscard after its entry is erased.
    AudioEntity::Ptr item = it->item;
    index_.erase(item.get());
    entries_.erase(it);  // ends the observations
    if (onDiscard) onDiscard(item);
}

}  // namespace tonaric
