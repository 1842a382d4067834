/*
 * Keeps the user's star choices locally and brings them to the server. A change is stored as a
 * pending operation first and then sent alone when the client is online; operations still pending
 * go out later in batches, stars and unstars apart. Two records of what is on its way, one for
 * single requests and one for batches, keep an item from being sent twice at once and let a choice
 * made meanwhile follow afterwards. Batch work alternates between the context, where records are
 * read and deleted, and the main run loop, where the bookkeeping is changed.
 */
#include "Application/StarringController.h"

#include "Logging/Log.h"
#include "Application/WriteBackRefusal.h"
#include "Model/objects/PendingServerOperation.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {

namespace {

// A symbolic link stands for its target.
AudioEntity::Ptr starringTargetOf(const AudioEntity::Ptr& item) {
    if (!item || item->type() != AudioEntityTypeSymlink) return item;
    auto children = item->children();
    // A link without children gives null, which the callers take as nothing to star.
    return children.empty() ? nullptr : children.front();
}

std::string starringErrorText(const OptionalError& error) { return error ? error->description() : "(null)"; }

}  // namespace

std::shared_ptr<StarringController> StarringController::starringControllerForServer(
    const MediaProvider::Ptr& server, const std::shared_ptr<MediaHarvesterBase>& serverInterface,
    const AudioEntityRepository::Ptr& repository) {
    return std::shared_ptr<StarringController>(new StarringController(server, serverInterface, repository));
}

StarringController::StarringController(const MediaProvider::Ptr& server, const std::shared_ptr<MediaHarvesterBase>& client,
                                       const AudioEntityRepository::Ptr& repository)
    : server_(server), serverInterface_(client), audioEntityRepository_(repository) {}

bool StarringController::offlineMode() const {
    auto client = serverInterface();
    // A client that is gone counts as offline.
    return !client || client->offlineMode();
}

bool StarringController::serverCanStarEntity(const AudioEntity::Ptr& item) {
    if (!item) return false;
    switch (item->type()) {
        case AudioEntityTypeArtist:
        case AudioEntityTypeAlbum:
        case AudioEntityTypeTrack:
        case AudioEntityTypeFolder: return true;
        default: return false;
    }
}

void StarringController::toggleStarring(const AudioEntity::Ptr& given) {
    auto client = serverInterface();
    auto item = starringTargetOf(given);
    if (!item || !client) return;
    // The item changes and is synced before anything is loaded, so the choice does not wait for
    // the server. The load that follows serves only to find the counterpart and give it the same
    // state.
    item->toggleStarring();
    syncStarringForEntity(item);
    const bool starred = item->isStarred();
    std::weak_ptr<StarringController> weak = weak_from_this();
    client->loadEntity(item, [weak, starred](const AudioEntity::Ptr& loaded) {
        auto self = weak.lock();
        auto repository = self ? self->audioEntityRepository() : nullptr;
        if (!repository) return;
        repository->fetchCounterPartForEntity(loaded, [weak, starred](AudioEntity::Ptr, AudioEntity::Ptr counterpart) {
            auto me = weak.lock();
            // The counterpart is synced only when setStarring returns true. It gets the state
            // captured at the tap, not the one the item has by the time the load ends.
            if (me && counterpart && counterpart->setStarring(starred)) me->syncStarringForEntity(counterpart);
        });
    });
}

void StarringController::setStarring(bool starred, const AudioEntity::Ptr& given) {
    auto item = starringTargetOf(given);
    // Setting the state the item already has does nothing, so a repeated call creates no operation
    // and no request.
    if (item && item->isStarred() != starred) toggleStarring(item);
}

std::string StarringController::inFlightKey(const std::string& id, std::int16_t type) {
    // The type is part of the key because ids of different types may be equal: id 42 of type 3
    // becomes "3:42" and does not block "4:42".
    return std::to_string(type) + ":" + id;
}

void StarringController::syncStarringForEntity(const AudioEntity::Ptr& item) {
    auto server = this->server();
    if (!server || !item) return;
    if (!serverCanStarEntity(item)) {
        // Nothing to send, but the change is the user's: it is kept like any other.
        item->save();
        return;
    }
    const std::string id = item->providerIdValue();
    const auto type = static_cast<std::int16_t>(item->type());
    const std::string key = inFlightKey(id, type);
    // A batch carrying the item's record counts as its request: undoing the change must not
    // merely cancel a record the server is about to take.
    const bool carriedByBatch = batchCarried_.count(key) != 0;
    // Remembered for the batch's answer, which then leaves the item marked as changed and starts
    // another sync.
    if (carriedByBatch) changedWhileCarried_.insert(key);
    const bool requestOnItsWay = inFlight_.count(key) != 0 || carriedByBatch;
    if (!item->starringChangedLocally() && !requestOnItsWay) {
        // Changed back before the server heard of it: nothing is left to send.
        server->cancelPendingServerOperation(PendingServerOperationTypeStar, id, type);
        server->cancelPendingServerOperation(PendingServerOperationTypeUnstar, id, type);
        return;
    }
    // With a request for the item on its way the server will hold what that request asks, so
    // a change back is a change to send after it: the user's last choice wins.
    if (requestOnItsWay) item->setFlag(AudioEntityFlagStarringChanged, true);
    const bool starred = item->isStarred();
    const std::int16_t operation = starred ? PendingServerOperationTypeStar : PendingServerOperationTypeUnstar;
    // The opposite operation goes before the new one is created, so a star followed by an unstar
    // leaves the unstar alone to be sent.
    server->cancelPendingServerOperation(starred ? PendingServerOperationTypeUnstar : PendingServerOperationTypeStar, id, type);
    server->createPendingServerOperation(operation, id, type);
    // Saved before any request, so that the operation is still there for a later batch when the
    // client is offline or the request fails.
    if (auto ctx = server->managedObjectContext()) ctx->save();
    auto client = serverInterface();
    // With a request on its way nothing more is sent now: the answer to that request sends the
    // stored choice.
    if (!client || client->offlineMode() || requestOnItsWay) return;
    inFlight_.insert(key);
    std::weak_ptr<MediaProvider> weakServer = server;
    std::weak_ptr<StarringController> weak = weak_from_this();
    // The token stays open until the answer has been handled, and the answer ends it even when the
    // controller is gone by then.
    auto token = WriteBacksInFlight::shared().begin();
    client->setStarring(starred, item,
                        [weak, item, weakServer, operation, id, type, key, starred, token](const platform::Value&,
                                                                                        const OptionalError& error) {
                            TN_LOG("star", kLogInfo, "setStarring: %s, completed (error=%s)",
                                   item->debugDescription().c_str(), starringErrorText(error).c_str());
                            auto self = weak.lock();
                            // The key must go before the follow-up sync below, which would
                            // otherwise see a request still on its way and send nothing.
                            if (self) self->inFlight_.erase(key);
                            if (self) reportUnreachableServer(self->serverInterface(), error);
                            // Compares the item now with what was sent. If a star was sent and the
                            // user has unstarred since, the item is not marked as synced, the star
                            // operation is cancelled, and the sync below sends the unstar. After
                            // star, unstar and star again the two agree and the item counts as
                            // synced.
                            const bool changedMeanwhile = item->isStarred() != starred;
                            // On an error the pending operation and the item's mark both stay,
                            // which leaves the change to a later batch.
                            if (!error) {
                                if (!changedMeanwhile) {
                                    item->starringSynced();
                                    item->save();
                                }
                                if (auto server = weakServer.lock()) server->cancelPendingServerOperation(operation, id, type);
                            }
                            // The user chose otherwise while this was on its way: that choice goes next.
                            if (changedMeanwhile && self) self->syncStarringForEntity(item);
                            token->end();
                        });
}

// The return value is false on every path; the outcome comes through `ended`, which hears whether
// either batch had something to send.
bool StarringController::syncPendingStarringChanges(const ContextPtr& context, BatchEnded ended) {
    auto server = this->server();
    if (!server || !context) {
        if (ended) ended(false);
        return false;
    }
    // Stars, then unstars; the caller hears once both batches have ended.
    auto left = std::make_shared<int>(2);
    // Shared by both callbacks, since the batches end after this method has returned. If the stars
    // were sent (true) and there were no unstars (false), the second call brings the count to 0
    // and reports true.
    auto anySent = std::make_shared<bool>(false);
    auto oneEnded = [left, anySent, ended](bool sent) {
        *anySent = *anySent || sent;
        if (--*left == 0 && ended) ended(*anySent);
    };
    performSyncWithServer(server->objectID(), true, context, oneEnded);
    performSyncWithServer(server->objectID(), false, context, oneEnded);
    return false;
}

// Changes the marks only; the caller saves the context.
void StarringController::markStarringSynced(const std::vector<std::string>& ids, const AudioEntity::Ptr& container) {
    if (!container || ids.empty()) return;
    for (const auto& item : container->childrenWithProviderIds(ids)) item->starringSynced();
}

namespace {

// Sorts records into the four id lists that a starStarring request takes.
struct StarLists {
    std::vector<std::string> tracks, albums, artists, folders;
    bool empty() const { return tracks.empty() && albums.empty() && artists.empty() && folders.empty(); }
    // False for a record the server cannot star.
    bool add(std::int32_t type, const std::string& id) {
        switch (type) {
            case AudioEntityTypeTrack: tracks.push_back(id); return true;
            case AudioEntityTypeAlbum: albums.push_back(id); return true;
            case AudioEntityTypeArtist: artists.push_back(id); return true;
            case AudioEntityTypeFolder: folders.push_back(id); return true;
            default: return false;
        }
    }
};

}  // namespace

// Reads the pending operations on the context, then goes to the main run loop to drop those
// already on their way and send the rest. Each way out must call `ended` and end the token, or the
// caller would wait for good.
void StarringController::performSyncWithServer(const platform::ObjectID& serverId, bool star, const ContextPtr& context,
                                               BatchEnded ended) {
    std::weak_ptr<StarringController> weak = weak_from_this();
    auto token = WriteBacksInFlight::shared().begin();
    context->perform([weak, serverId, star, context, ended, token] {
        auto server = std::dynamic_pointer_cast<MediaProvider>(context->existingObjectWithID(serverId));
        auto fetched = server ? server->fetchPendingServerOperationsWithType(star ? PendingServerOperationTypeStar
                                                                                  : PendingServerOperationTypeUnstar)
                              : std::nullopt;
        // Plain copies of ids and types go to the main run loop, so the managed objects are used
        // only inside the context's own block.
        std::vector<Record> records;
        if (fetched)
            for (const auto& record : *fetched)
                records.push_back({record->objectID(), record->audioEntityId(), record->audioEntityTypeValue()});
        platform::RunLoop::main().post([weak, serverId, star, context, records = std::move(records), ended,
                                        token]() mutable {
            auto self = weak.lock();
            // Filtered here and not at the fetch, because a request may have started between the
            // fetch and this turn.
            if (self) records = self->notOnTheirWay(std::move(records));
            if (!self || records.empty()) {
                if (ended) ended(false);
                token->end();
                return;
            }
            self->sendBatch(serverId, star, context, records, ended, token);
        });
    });
}

void StarringController::sendBatch(const platform::ObjectID& serverId, bool star, const ContextPtr& context,
                                   const std::vector<Record>& records, BatchEnded ended, WriteBacksInFlight::TokenPtr token) {
    auto client = serverInterface();
    if (!client) {
        if (ended) ended(false);
        token->end();
        return;
    }
    StarLists lists;
    // The result of add is ignored on purpose: a record of a type that cannot be starred is in no
    // list but stays in `records`, so it is deleted with the others when the batch settles.
    for (const auto& r : records) lists.add(r.type, r.entityId);
    // The answer applied: the records the server took or refused go, with their marks; then
    // the batch's records may go into another batch again.
    std::weak_ptr<StarringController> weak = weak_from_this();
    // `done` holds the records to delete, which after single requests may be fewer than the batch
    // carried; all of `records` are released either way. `sent` is passed on to `ended`.
    auto settle = [weak, records, serverId, context, ended, token](std::vector<Record> done, bool sent) {
        // Items the user changed while this batch carried them keep their marks: what the
        // server now holds is not what they show.
        std::set<std::string> changed;
        // Gathered before the context's work starts, because releasing the records later also
        // clears these entries.
        if (auto self = weak.lock())
            for (const auto& r : records) {
                const auto key = inFlightKey(r.entityId, static_cast<std::int16_t>(r.type));
                if (self->changedWhileCarried_.count(key)) changed.insert(key);
            }
        context->perform([weak, records, serverId, context, done = std::move(done), ended, token, sent, changed] {
            if (auto server = std::dynamic_pointer_cast<MediaProvider>(context->existingObjectWithID(serverId))) {
                StarLists synced;
                for (const auto& r : done)
                    if (!changed.count(inFlightKey(r.entityId, static_cast<std::int16_t>(r.type))))
                        synced.add(r.type, r.entityId);
                // Each type is looked up below its own root: tracks, albums and folders have one
                // each, artists lie below the server's root entity.
                markStarringSynced(synced.tracks, server->tracksRoot());
                markStarringSynced(synced.albums, server->albumsRoot());
                markStarringSynced(synced.artists, server->rootEntity());
                markStarringSynced(synced.folders, server->rootFolder());
            }
            for (const auto& r : done)
                if (auto record = context->existingObjectWithID(r.recordId); record && !record->isDeleted())
                    context->deleteObject(record);
            if (context->hasChanges()) context->save();
            platform::RunLoop::main().post([weak, records, ended, token, sent, changed, serverId, context] {
                auto self = weak.lock();
                // The release comes before the new syncs below, which would otherwise filter out
                // the very items they are meant to send.
                if (self) self->setOnTheirWay(records, false);
                // The caller hears about its own batch only; the syncs that follow run without a
                // callback.
                if (ended) ended(sent);
                // What the user chose while the batch was on its way goes now.
                if (self && !changed.empty()) {
                    self->performSyncWithServer(serverId, true, context, nullptr);
                    self->performSyncWithServer(serverId, false, context, nullptr);
                }
                token->end();
            });
        });
    };
    // Nothing the server can star: the records have nothing to send.
    if (lists.empty()) {
        settle(records, false);
        return;
    }
    // Marked before the request is made, so that a change by the user from now on counts as made
    // while carried, and so that an answer given at once finds the records to release.
    setOnTheirWay(records, true);
    auto answered = [weak, star, records, settle, ended, token](const platform::Value&, const OptionalError& error) {
        if (!error) {
            settle(records, true);
            return;
        }
        TN_LOG("star", kLogError, "[E] e=%s", error->description().c_str());
        auto self = weak.lock();
        if (self) reportUnreachableServer(self->serverInterface(), error);
        // Kept for the next batch; a refusal names one of the records, each is asked alone.
        if (!self || !serverRefusedWriteBack(error)) {
            if (self) self->setOnTheirWay(records, false);
            // True although the request failed: the flag says that something was sent, not that
            // the server took it.
            if (ended) ended(true);
            token->end();
            return;
        }
        self->sendOneByOne(star, records, 0, std::make_shared<std::vector<Record>>(), settle);
    };
    // When starStarring returns false the answer is given here without an error, so the batch
    // still settles, releases its records and ends its token.
    if (!client->starStarring(star, lists.tracks, lists.albums, lists.artists, lists.folders, answered))
        answered(platform::Value(), std::nullopt);
}

std::vector<StarringController::Record> StarringController::notOnTheirWay(std::vector<Record> records) const {
    // A record another batch carries goes with it; one of an item whose change is on its way
    // alone is cancelled by that request's answer, or waits for it. So does the change back of
    // an item whose first change a batch carries: sent now, its answer could come before the
    // first one's and the item would stay marked as changed; that batch's answer sends it.
    records = onTheirWay_.without(std::move(records), [](const Record& r) { return r.recordId; });
    std::erase_if(records, [this](const Record& r) {
        const auto key = inFlightKey(r.entityId, static_cast<std::int16_t>(r.type));
        return inFlight_.count(key) != 0 || batchCarried_.count(key) != 0;
    });
    return records;
}

// Counts carried records per item, because one batch may hold two records of the same item: its
// key then stands at 2 and goes when both are released.
void StarringController::setOnTheirWay(const std::vector<Record>& records, bool onTheirWay) {
    for (const auto& r : records) {
        const auto key = inFlightKey(r.entityId, static_cast<std::int16_t>(r.type));
        if (onTheirWay) {
            // Asked before the add below, after which the record would look carried already; a
            // record passed twice is counted once.
            if (r.recordId && !onTheirWay_.carries(r.recordId)) ++batchCarried_[key];
            onTheirWay_.add(r.recordId);
        } else if (onTheirWay_.carries(r.recordId)) {
            onTheirWay_.remove(r.recordId);
            if (auto it = batchCarried_.find(key); it != batchCarried_.end() && --it->second <= 0) {
                batchCarried_.erase(it);
                // The note of a change goes with the last carried record, so it cannot make a
                // later batch skip the item's mark.
                changedWhileCarried_.erase(key);
            }
        }
    }
}

// Sends one record per request, each answer starting the next from `next`, while `done` collects
// what may be deleted. For A taken, B refused and C failing with another error, `done` ends as A
// and B, and C stays pending for a later batch.
void StarringController::sendOneByOne(bool star, std::vector<Record> records, std::size_t next,
                                      std::shared_ptr<std::vector<Record>> done,
                                      std::function<void(std::vector<Record>, bool)> settle) {
    auto client = serverInterface();
    while (next < records.size()) {
        StarLists one;
        // `next` moves on before the request, so the answer continues with the record after this
        // one.
        const Record record = records[next++];
        if (!one.add(record.type, record.entityId)) {
            done->push_back(record);  // can never be sent
            continue;
        }
        // Without a client the loop stops and settles what is done so far; the remaining records
        // are released but not deleted.
        if (!client) break;
        std::weak_ptr<StarringController> weak = weak_from_this();
        auto answered = [weak, star, records, next, done, settle, record](const platform::Value&, const OptionalError& error) {
            if (!error) {
                done->push_back(record);
            } else if (serverRefusedWriteBack(error)) {
                TN_LOG("star", kLogWarning, "[W] the server refused to %s %s, dropped: e=%s", star ? "star" : "unstar",
                       record.entityId.c_str(), error->description().c_str());
                // A refused record counts as done, or it would make each later batch fail again.
                done->push_back(record);
            } else {
                TN_LOG("star", kLogError, "[E] %s %s kept: e=%s", star ? "star" : "unstar", record.entityId.c_str(),
                       error->description().c_str());
            }
            auto self = weak.lock();
            if (self)
                self->sendOneByOne(star, records, next, done, settle);
            else
                settle(*done, true);
        };
        if (!client->starStarring(star, one.tracks, one.albums, one.artists, one.folders, answered))
            answered(platform::Value(), std::nullopt);
        // The answer carries on with the rest; going round the loop here would send the next
        // record a second time.
        return;
    }
    // Reached once no record is left or the client is gone, so settle runs a single time for the
    // whole chain.
    settle(*done, true);
}

}  // namespace tonaric
