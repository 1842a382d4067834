/*
 * Turns player pauses and stops, as well as explicit requests, into bookmark changes on the
 * server. Each change is first saved as a pending operation and then sent; success removes the
 * record, while a failure leaves it for syncPendingBookmarks to send again. While a request is
 * out, the id of its record is kept in onTheirWay_, so that the batch does not send the same
 * record a second time. Positions travel as seconds until bookmarkMillis converts them for the
 * record and the request.
 */
#include "Application/BookmarkController.h"

#include <climits>
#include <cmath>

#include "Logging/Log.h"
#include "Application/WriteBackRefusal.h"
#include "Application/WriteBacksInFlight.h"
#include "Model/objects/PendingServerOperation.h"
#include "Model/server/SubsonicResponse.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {

namespace {

std::string bookmarkErrorText(const OptionalError& error) { return error ? error->description() : "(null)"; }

// Converting a double outside the 64-bit range to an integer is undefined, so such values are
// clamped first; the limit 9.2e18 lies just below 2^63. NaN and negative infinity give 0, positive
// infinity gives INT64_MAX. Ordinary values lose their fraction: 12.9 becomes 12.
std::int64_t wholeSeconds(double seconds) {
    if (!std::isfinite(seconds)) return seconds > 0 ? INT64_MAX : 0;
    if (seconds >= 9.2e18) return INT64_MAX;
    if (seconds <= -9.2e18) return INT64_MIN;
    return static_cast<std::int64_t>(seconds);
}

// Seconds as milliseconds, without overflow.
std::int64_t bookmarkMillis(std::int64_t seconds) {
    // The bounds are tested by division because the multiplication itself could overflow.
    // INT64_MAX seconds therefore stays INT64_MAX, while 90 becomes 90000.
    if (seconds > INT64_MAX / 1000) return INT64_MAX;
    if (seconds < INT64_MIN / 1000) return INT64_MIN;
    return seconds * 1000;
}

}  // namespace

// The controller has to live in a shared_ptr: the request callbacks rely on weak_from_this(),
// which is empty for an object owned any other way, and they would then skip their cleanup.
std::shared_ptr<BookmarkController> BookmarkController::bookmarkControllerForServer(
    const MediaProvider::Ptr& server, const std::shared_ptr<MediaHarvesterBase>& serverInterface,
    const AudioEntityRepository::Ptr& repository) {
    return std::shared_ptr<BookmarkController>(new BookmarkController(server, serverInterface, repository));
}

BookmarkController::BookmarkController(const MediaProvider::Ptr& server, const std::shared_ptr<MediaHarvesterBase>& client,
                                       const AudioEntityRepository::Ptr& repository)
    : server_(server), serverInterface_(client), audioEntityRepository_(repository) {}

// Having no client counts as being offline.
bool BookmarkController::offlineMode() const {
    auto client = serverInterface();
    return !client || client->offlineMode();
}

// Prefers the stream id and falls back to the provider id when that is empty. A null item gives an
// empty id, for which syncServerBookmarkForEntity sends nothing.
std::string BookmarkController::bookmarkIdFor(const AudioEntity::Ptr& item) {
    if (!item) return {};
    std::string id = item->streamIdValue();
    return id.empty() ? item->providerIdValue() : id;
}

// ---- the player's reports

void BookmarkController::playerDidPausePlaying(const PlayerItem& item, std::int64_t secondsPlayed) {
    // The threshold is checked against the item's own playback position, whereas the bookmark is
    // set from the reported secondsPlayed. A position equal to the minimum already qualifies.
    if (item && autoBookmarking_ && item->playbackPositionValue() >= autoBookmarkDurationMinimum_)
        addRemoveAutoBookmarkFor(item, static_cast<double>(secondsPlayed));
}

void BookmarkController::playerDidStopPlaying(const PlayerItem& item, double secondsPlayed) {
    if (item && autoBookmarking_ && item->playbackPositionValue() >= autoBookmarkDurationMinimum_)
        addRemoveAutoBookmarkFor(item, secondsPlayed);
}

// Chooses between setting and removing the bookmark by how close playback is to the end. With a
// duration of 200, 197.5 seconds played gives 199 in the test, so a bookmark is set at 197; at 198
// the test gives 200, which is no longer below the duration, and the bookmark is deleted.
void BookmarkController::addRemoveAutoBookmarkFor(const AudioEntity::Ptr& item, double secondsPlayed) {
    if (!item) return;
    const std::int64_t duration = item->durationValue();
    // Serves the log lines only; the position passed on comes from secondsPlayed without the added
    // second.
    const std::int64_t shown = wholeSeconds(secondsPlayed + 1);
    if (wholeSeconds(secondsPlayed + 2) < duration) {
        TN_LOG("bookmark", kLogInfo, "addRemoveAutoBookmarkFor: ADD %s (%lld)", item->debugDescription().c_str(),
               static_cast<long long>(shown));
        syncBookmarkForEntity(item, wholeSeconds(secondsPlayed), Change::Automatic);
    } else {
        TN_LOG("bookmark", kLogInfo, "addRemoveAutoBookmarkFor: REMOVE %s (%lld >= %lld)", item->debugDescription().c_str(),
               static_cast<long long>(shown), static_cast<long long>(duration));
        syncBookmarkForEntity(item, INT64_MAX, Change::Delete);
    }
}

void BookmarkController::addBookmark(const AudioEntity::Ptr& item, double position) {
    syncBookmarkForEntity(item, wholeSeconds(position), Change::Add);
}

// The position is only a filler here, because Change::Delete decides the outcome without comparing
// it.
void BookmarkController::deleteBookmark(const AudioEntity::Ptr& item) { syncBookmarkForEntity(item, INT64_MAX, Change::Delete); }

// ---- one change

void BookmarkController::syncBookmarkForEntity(const AudioEntity::Ptr& item, std::int64_t position, Change change) {
    auto server = this->server();
    if (!item || !server) return;
    const std::string id = bookmarkIdFor(item);
    const auto type = static_cast<std::int16_t>(item->type());
    const std::int64_t duration = item->durationValue();
    bool isDelete = false;
    switch (change) {
        case Change::Automatic: isDelete = position >= duration; break;
        // An item of unknown length (0) keeps the bookmark asked for.
        case Change::Add: isDelete = duration > 0 && position >= duration; break;
        case Change::Delete: isDelete = true; break;
    }
    // One pending change per item: the newest.
    server->cancelPendingServerOperation(PendingServerOperationTypeCreateBookmark, id, type);
    // Both kinds are cancelled, so a new bookmark also replaces a waiting delete for the same
    // item, and the other way round.
    server->cancelPendingServerOperation(PendingServerOperationTypeDeleteBookmark, id, type);
    auto record = server->createPendingServerOperation(
        isDelete ? PendingServerOperationTypeDeleteBookmark : PendingServerOperationTypeCreateBookmark, id, type);
    // A delete has no position, so its record holds 0 and not the INT64_MAX filler.
    if (record) record->setValueValue(isDelete ? 0 : bookmarkMillis(position));
    // Saving comes before sending, so the change is already on record if the request fails or is
    // never answered.
    if (auto ctx = server->managedObjectContext()) ctx->save();
    syncServerBookmarkForEntity(item, position, isDelete, record ? record->objectID() : platform::ObjectID());
}

void BookmarkController::syncServerBookmarkForEntity(const AudioEntity::Ptr& item, std::int64_t position, bool isDelete,
                                                     const platform::ObjectID& carried) {
    const std::string id = bookmarkIdFor(item);
    if (id.empty()) return;
    // Held weakly so that a request under way does not keep the controller alive; if it is gone by
    // the time of the answer, the local list is left alone.
    std::weak_ptr<BookmarkController> weak = weak_from_this();
    // The local list follows whatever the server answered: the record stays for the batch.
    if (isDelete) {
        deleteBookmarkWithId(
            id, item->type(),
            [weak, id](const OptionalError&) {
                auto self = weak.lock();
                if (auto repository = self ? self->audioEntityRepository() : nullptr) repository->deleteBookmarkWithId(id);
            },
            carried);
    } else {
        createBookmarkWithId(
            id, item->type(), bookmarkMillis(position),
            [weak, item](const OptionalError&) {
                auto self = weak.lock();
                if (auto repository = self ? self->audioEntityRepository() : nullptr) repository->createOrUpdateBookmarkFor(item);
            },
            carried);
    }
}

// Deletes the very record that the request carried, not whatever is pending for the item. Suppose
// a bookmark at 60 seconds is on its way and the user moves it to 90: the answer for 60 must not
// remove the newer record, or the change to 90 would be lost if its own request failed.
void BookmarkController::removeSentRecord(const platform::ObjectID& carried, std::int16_t operation, const std::string& id,
                                          std::int32_t itemType) {
    auto server = this->server();
    if (!server) return;
    // Without a record id the match falls back to operation, item id and type.
    if (!carried) {
        server->cancelPendingServerOperation(operation, id, static_cast<std::int16_t>(itemType));
        return;
    }
    auto ctx = server->managedObjectContext();
    auto record = ctx ? ctx->existingObjectWithID(carried) : nullptr;
    // The record may have been cancelled by a newer change while the request was out; then there
    // is nothing left to remove.
    if (!record || record->isDeleted()) return;
    ctx->deleteObject(record);
    ctx->save();
}

// ---- the server's requests

void BookmarkController::createBookmarkWithId(const std::string& id, std::int32_t itemType, std::int64_t positionMs,
                                              ErrorCompletion completion, const platform::ObjectID& carried) {
    auto client = serverInterface();
    // Without a client the completion runs at once, inside this call, with an error. The pending
    // record is untouched and remains for a later batch.
    if (!client) {
        if (completion) completion(platform::Error(kMediaHarvesterErrorDomain, 1000));
        return;
    }
    std::weak_ptr<BookmarkController> weak = weak_from_this();
    auto token = WriteBacksInFlight::shared().begin();
    // Marked before the request starts, so that an answer arriving during the call still finds the
    // mark to remove.
    onTheirWay_.add(carried);
    client->createBookmarkWithEntityId(
        id, positionMs, kBookmarkComment,
        [weak, id, itemType, positionMs, completion, carried, token](const platform::Value&, const OptionalError& error) {
            TN_LOG("bookmark", kLogInfo, "createBookmarkWithEntityId: %s pos=%lld, completed (error=%s)", id.c_str(),
                   static_cast<long long>(positionMs), bookmarkErrorText(error).c_str());
            // The mark is cleared on failure too; otherwise the record would be held back from
            // later batches for as long as this controller lives.
            if (auto self = weak.lock()) {
                self->onTheirWay_.remove(carried);
                reportUnreachableServer(self->serverInterface(), error);
            }
            if (!error)
                if (auto self = weak.lock()) self->removeSentRecord(carried, PendingServerOperationTypeCreateBookmark, id, itemType);
            // Runs even when the controller is gone, because the batch counts these answers. The
            // token ends after it, so the write-back counts as in flight until the completion is
            // done.
            if (completion) completion(error);
            token->end();
        });
}

void BookmarkController::deleteBookmarkWithId(const std::string& id, std::int32_t itemType, ErrorCompletion completion,
                                              const platform::ObjectID& carried) {
    auto client = serverInterface();
    if (!client) {
        if (completion) completion(platform::Error(kMediaHarvesterErrorDomain, 1000));
        return;
    }
    std::weak_ptr<BookmarkController> weak = weak_from_this();
    auto token = WriteBacksInFlight::shared().begin();
    // The same order as for a create: mark the record, send, unmark on the answer, remove the
    // record on success only, then complete and end the token.
    onTheirWay_.add(carried);
    client->deleteBookmarkWithEntityId(id, [weak, id, itemType, completion, carried, token](const platform::Value&,
                                                                                           const OptionalError& error) {
        TN_LOG("bookmark", kLogInfo, "deleteBookmarkWithEntityId: %s, completed (error=%s)", id.c_str(),
               bookmarkErrorText(error).c_str());
        if (auto self = weak.lock()) {
            self->onTheirWay_.remove(carried);
            reportUnreachableServer(self->serverInterface(), error);
        }
        if (!error)
            if (auto self = weak.lock()) self->removeSentRecord(carried, PendingServerOperationTypeDeleteBookmark, id, itemType);
        if (completion) completion(error);
        token->end();
    });
}

// ---- the batch

bool BookmarkController::syncPendingBookmarks(const ContextPtr& context, BatchEnded ended) {
    auto server = this->server();
    if (!server || !context) {
        if (ended) ended(false);
        return false;
    }
    // Plain copies of the record fields, since the records are read in the context's block but the
    // requests are made later on the main thread.
    struct Pending {
        std::string id;
        std::int32_t type;
        std::int64_t value;
        bool isDelete;
        platform::ObjectID record;
    };
    // Only the id crosses into the block, where the server object is looked up again in the given
    // context.
    const platform::ObjectID serverId = server->objectID();
    std::weak_ptr<BookmarkController> weak = weak_from_this();
    auto token = WriteBacksInFlight::shared().begin();
    // Every way out of the batch tells the caller, on the main thread.
    auto finish = [ended, token](bool sent) {
        if (ended) ended(sent);
        token->end();
    };
    context->perform([weak, serverId, context, finish] {
        auto server = std::dynamic_pointer_cast<MediaProvider>(context->existingObjectWithID(serverId));
        std::vector<Pending> pending;
        // Deletes are queued ahead of creates.
        for (bool deletes : {true, false}) {
            if (!server) break;
            auto records = server->fetchPendingServerOperationsWithType(
                deletes ? PendingServerOperationTypeDeleteBookmark : PendingServerOperationTypeCreateBookmark);
            if (!records) continue;
            for (const auto& r : *records)
                if (!r->audioEntityId().empty())
                    pending.push_back({r->audioEntityId(), r->audioEntityTypeValue(), r->valueValue(), deletes, r->objectID()});
        }
        // Returns to the main thread, where onTheirWay_ and the request methods are used.
        platform::RunLoop::main().post([weak, pending, finish]() mutable {
            auto self = weak.lock();
            // A record another request carries goes with it.
            if (self) pending = self->onTheirWay_.without(std::move(pending), [](const Pending& p) { return p.record; });
            if (!self || pending.empty()) {
                finish(false);
                return;
            }
            // The count starts at the full size before the first request, because answers can
            // arrive inside the loop when there is no client. With three records it goes 3, 2, 1,
            // 0, and only the third answer finishes the batch. It is shared because every request
            // holds its own copy of the callback.
            auto outstanding = std::make_shared<std::size_t>(pending.size());
            // The list is reloaded once every request has answered.
            auto answered = [weak, outstanding, finish](const OptionalError&) {
                if (--*outstanding != 0) return;
                auto me = weak.lock();
                auto client = me ? me->serverInterface() : nullptr;
                auto server = me ? me->server() : nullptr;
                // The reload is skipped if the controller, client or server has gone, but the
                // batch is still finished below.
                if (client && server) client->browseBookmarks(server->bookmarksContainer());
                // True means that every request was answered, not that each succeeded; the record
                // of a failed one waits for the next batch.
                finish(true);
            };
            // The stored value is already in milliseconds and is passed on unconverted.
            for (const auto& p : pending) {
                if (p.isDelete)
                    self->deleteBookmarkWithId(p.id, p.type, answered, p.record);
                else
                    self->createBookmarkWithId(p.id, p.type, p.value, answered, p.record);
            }
        });
    });
    // The return value is false on every path; the outcome reaches the caller through `ended`.
    return false;
}

}  // namespace tonaric
