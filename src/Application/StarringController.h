#pragma once
// StarringController: stars and unstars library items and keeps the selected server in step.
// A change is made in the library at once and recorded as a pending server operation; it is
// sent at once when online, and a batch sends what was recorded offline (stars, then unstars)
// when the app synchronises with the server. Starring an item also stars its counterpart in
// the library's other view (an artist and the folder of its name, an album and its folder).
// Only artists, albums, tracks and folders reach the server; other items are starred here.
// A change made while a request for the item is on its way is sent after it, so the server
// ends with the user's last choice. When the server refuses a batch, its records are asked one
// by one and those it refuses for good (an item it does not know or that is starred already)
// are dropped; a batch that does not reach the server keeps them all. A batch leaves out the
// records another request carries until that request's answer is applied.
//
// Threads: main thread, with main-context items. A batch reads and deletes its records in
// the background context it is given and sends from the main thread.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Application/ControllerServices.h"
#include "Application/RecordsOnTheirWay.h"
#include "Application/WriteBacksInFlight.h"

namespace tonaric {

class StarringController final : public StarringService, public std::enable_shared_from_this<StarringController> {
public:
    using ContextPtr = std::shared_ptr<platform::ManagedObjectContext>;

    static std::shared_ptr<StarringController> starringControllerForServer(
        const MediaProvider::Ptr& server, const std::shared_ptr<MediaHarvesterBase>& serverInterface,
        const AudioEntityRepository::Ptr& repository);

    const char* className() const override { return "StarringController"; }
    MediaProvider::Ptr server() const { return server_.lock(); }
    std::shared_ptr<MediaHarvesterBase> serverInterface() const { return serverInterface_.lock(); }
    AudioEntityRepository::Ptr audioEntityRepository() const { return audioEntityRepository_.lock(); }
    bool offlineMode() const;

    // Flips the item's star (a symlink's target's), sends it and mirrors it onto the counterpart.
    void toggleStarring(const AudioEntity::Ptr& item);
    // Toggles only when the item's state differs from the one asked for.
    void setStarring(bool starred, const AudioEntity::Ptr& item) override;
    static bool serverCanStarEntity(const AudioEntity::Ptr& item);
    // Records and sends the item's local change; with none, drops stale records of it.
    void syncStarringForEntity(const AudioEntity::Ptr& item);
    // Sends every pending star, then every pending unstar, one request each; answers NO.
    // `ended` (main thread) hears once both batches are over, whether anything was sent.
    using BatchEnded = std::function<void(bool sent)>;
    bool syncPendingStarringChanges(const ContextPtr& context, BatchEnded ended = {});
    // Clears the starring-changed mark of the container's children with these server ids.
    static void markStarringSynced(const std::vector<std::string>& ids, const AudioEntity::Ptr& container);

private:
    StarringController(const MediaProvider::Ptr& server, const std::shared_ptr<MediaHarvesterBase>& client,
                       const AudioEntityRepository::Ptr& repository);
    struct Record {
        platform::ObjectID recordId;
        std::string entityId;
        std::int32_t type = 0;
    };
    static std::string inFlightKey(const std::string& id, std::int16_t type);
    void performSyncWithServer(const platform::ObjectID& serverId, bool star, const ContextPtr& context, BatchEnded ended);
    void sendBatch(const platform::ObjectID& serverId, bool star, const ContextPtr& context, const std::vector<Record>& records,
                   BatchEnded ended, WriteBacksInFlight::TokenPtr token);
    void sendOneByOne(bool star, std::vector<Record> records, std::size_t next, std::shared_ptr<std::vector<Record>> done,
                      std::function<void(std::vector<Record>, bool)> settle);
    // The records no other request carries.
    std::vector<Record> notOnTheirWay(std::vector<Record> records) const;
    void setOnTheirWay(const std::vector<Record>& records, bool onTheirWay);

    // Items ("type:id") whose single request is on its way.
    std::set<std::string> inFlight_;
    // Records a batch carries until its answer is applied.
    RecordsOnTheirWay onTheirWay_;
    // Items ("type:id") a batch carries, with the number of batches carrying each, and those
    // of them the user changed while carried: their batch's answer does not mark them synced,
    // and the change is sent once it is applied.
    std::map<std::string, int> batchCarried_;
    std::set<std::string> changedWhileCarried_;

    std::weak_ptr<MediaProvider> server_;
    std::weak_ptr<MediaHarvesterBase> serverInterface_;
    std::weak_ptr<AudioEntityRepository> audioEntityRepository_;
};

}  // namespace tonaric
