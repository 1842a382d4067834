#pragma once
// Server id -> object identifier of the library items of one container (a ProviderIdTable),
// behind its own lock.
// Readers take a copy (or, for maps replaced as a whole, the current immutable snapshot) and
// release the lock before using it; no code holds two of these locks at once.
//
// Threads: any.

#include "Model/repository/ProviderIdTable.h"
#include "platform/store/ObjectID.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tonaric {

// What a save adds to a map.
using ProviderIdToObjectId = std::unordered_map<std::string, platform::ObjectID>;
using ObjectIdSet = std::unordered_set<platform::ObjectID>;

class ProviderIdMap {
public:
    // The current contents; the snapshot stays valid and unchanged after the lock is released.
    std::shared_ptr<const ProviderIdTable> snapshot() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return map_;
    }
    // One id's object, looked up under the lock: for a reader that goes on while the map
    // changes, which a snapshot held meanwhile would make copy itself whole at each change.
    std::optional<platform::ObjectID> find(const std::string& id) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return map_->find(id);
    }
    std::size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return map_->size();
    }
    void replace(ProviderIdTable table) {
        auto next = std::make_shared<ProviderIdTable>(std::move(table));
        std::lock_guard<std::mutex> lock(mutex_);
        map_ = std::move(next);
    }
    // Removes `removed` and adds `added` in one step. Copy on write: a snapshot a reader still
    // holds stays intact; when none is out, the map changes in place.
    void update(const std::vector<std::string>& removed, const ProviderIdToObjectId& added) {
        if (removed.empty() && added.empty()) return;
        std::lock_guard<std::mutex> lock(mutex_);
        writable();
        for (const auto& id : removed) map_->erase(id);
        for (const auto& [id, oid] : added) map_->insertOrAssign(id, oid);
    }

protected:
    // Snapshots are only taken under the lock, so a count of 1 means nobody else holds it.
    void writable() {
        if (map_.use_count() > 1) map_ = std::make_shared<ProviderIdTable>(*map_);
    }
    mutable std::mutex mutex_;
    std::shared_ptr<ProviderIdTable> map_ = std::make_shared<ProviderIdTable>();
};

// The album map also guards the set of albums not seen again in an incremental harvest.
class AlbumIdMap : public ProviderIdMap {
public:
    ObjectIdSet removedAlbums() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return removed_;
    }
    void startRemovedAlbums(bool fromMap) {
        std::lock_guard<std::mutex> lock(mutex_);
        removed_.clear();
        if (fromMap) map_->forEach([&](std::string_view, const platform::ObjectID& oid) { removed_.insert(oid); });
    }
    // Adds the albums to the map and takes the seen ones off the removed set, together.
    void addAndMarkSeen(const ProviderIdToObjectId& added, const ObjectIdSet& seen) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!added.empty()) {
            writable();
            for (const auto& [id, oid] : added) map_->insertOrAssign(id, oid);
        }
        for (const auto& oid : seen) removed_.erase(oid);
    }

private:
    ObjectIdSet removed_;
};

}  // namespace tonaric
