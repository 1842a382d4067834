/*
 * Sends media and queue commands to the receiver application and turns its messages into listener
 * calls. Each command makes a CastRequest and goes through send, whose answer handler either
 * completes the request or keeps it in flight for another step. Long queue reads, inserts and
 * loads use this to go piece by piece, one after the other's answer, under a single request.
 * Status messages arrive separately through handleMessage, which keeps the media session id that
 * send adds to later commands.
 */
#include "platform/cast/RemoteMediaClient.h"

#include <algorithm>

#include "platform/cast/CastDeviceLink.h"
#include "platform/cast/CastError.h"
#include "platform/foundation/RunLoop.h"

namespace platform::cast {

namespace {

// Shared by all clients, so ids stay distinct across sessions; the first request gets 1.
std::int64_t gCastRequestCounter = 0;  // main thread

// Takes the half-open range from..to; the caller keeps `to` within the vector.
Value castItemsValue(const std::vector<CastQueueItem>& items, std::size_t from, std::size_t to) {
    Value list = Value::array({});
    for (std::size_t i = from; i < to; ++i) list.append(castQueueItemToValue(items[i]));
    return list;
}

}  // namespace

RemoteMediaClient::RemoteMediaClient(std::weak_ptr<CastDeviceLink> link, std::string transportId)
    : link_(std::move(link)), transportId_(std::move(transportId)) {}

void RemoteMediaClient::addListener(const std::weak_ptr<RemoteMediaClientListener>& listener) {
    auto l = listener.lock();
    // Adding a listener twice has no effect, so it is called once per event.
    for (const auto& w : listeners_)
        if (w.lock() == l) return;
    listeners_.push_back(listener);
}

// Also clears out entries whose listener is gone. The raw pointer is only compared, never
// followed.
void RemoteMediaClient::removeListener(const RemoteMediaClientListener* listener) {
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                    [&](const auto& w) { return w.expired() || w.lock().get() == listener; }),
                     listeners_.end());
}

template <class F>
void RemoteMediaClient::eachListener(F&& f) {
    // The client and a copy of the list are held for the round, so listeners may add or remove
    // entries or drop the client. One removed during the round can still be called in it.
    auto keep = shared_from_this();
    auto listeners = listeners_;
    for (auto& w : listeners)
        if (auto l = w.lock()) f(*l);
}

std::shared_ptr<CastRequest> RemoteMediaClient::newRequest() { return std::make_shared<CastRequest>(++gCastRequestCounter); }

// A request of several steps whose client went away between them ends as cancelled, not as
// done: the steps left were never sent. Returns false, for "the request is dealt with".
static bool castRequestCutShort(const std::shared_ptr<CastRequest>& request) {
    request->fail(castError(kCastErrorCancelled, "the media session ended before the request was done"));
    return false;
}

// Sends one step of a request. onAnswer sees only successful answers: true, or no handler,
// completes the request, while false means that further steps or the handler itself will end it.
// An error or abort at any step ends the whole request, and the steps already done are not undone.
void RemoteMediaClient::send(Value payload, const std::shared_ptr<CastRequest>& request,
                             std::function<bool(const Value& answer)> onAnswer) {
    auto link = link_.lock();
    if (!link || !link->isOpen()) {
        // Fails on a later turn of the run loop, so the caller can set a delegate on the returned
        // request first.
        RunLoop::main().post([request] { request->fail(castError(kCastErrorNotConnected, "not connected to the device")); });
        return;
    }
    // Commands act on the media session last reported. A QUEUE_LOAD goes without the id because it
    // starts a new session, and an id the caller already set is kept.
    if (mediaSessionId_ != 0 && !payload.contains("mediaSessionId") && payload["type"].string() != "QUEUE_LOAD")
        payload.set("mediaSessionId", mediaSessionId_);
    link->request(kCastNamespaceMedia, transportId_, std::move(payload),
                  [request, onAnswer = std::move(onAnswer)](const CastDeviceLink::Answer& answer) {
                      if (answer.abortReason != 0) {
                          request->abort(answer.abortReason);
                          return;
                      }
                      if (answer.error) {
                          request->fail(*answer.error);
                          return;
                      }
                      if (onAnswer && !onAnswer(answer.payload)) return;  // more to do
                      request->complete();
                  });
}

std::shared_ptr<CastRequest> RemoteMediaClient::simple(const char* type, Value payload) {
    auto request = newRequest();
    // Commands without arguments pass no payload; a dictionary is needed to hold the type.
    if (payload.isNone()) payload = Value::dictionary({});
    payload.set("type", type);
    send(std::move(payload), request);
    return request;
}

std::shared_ptr<CastRequest> RemoteMediaClient::requestStatus() { return simple("GET_STATUS"); }
std::shared_ptr<CastRequest> RemoteMediaClient::play() { return simple("PLAY"); }
std::shared_ptr<CastRequest> RemoteMediaClient::pause() { return simple("PAUSE"); }

std::shared_ptr<CastRequest> RemoteMediaClient::seekToTime(double position) {
    return simple("SEEK", Value::dictionary({{"currentTime", position}}));
}

std::shared_ptr<CastRequest> RemoteMediaClient::queueJumpToItemWithID(std::int64_t itemId, double playPosition) {
    return simple("QUEUE_UPDATE", Value::dictionary({{"currentItemId", itemId}, {"currentTime", playPosition}}));
}

std::shared_ptr<CastRequest> RemoteMediaClient::queueSetRepeatMode(std::int64_t mode) {
    const char* text = castRepeatModeText(mode);
    // An unknown mode is reported through the request like any other failure, and nothing is sent.
    if (!text) {
        auto request = newRequest();
        RunLoop::main().post([request, mode] {
            request->fail(castError(kCastErrorRequestFailed, "unknown repeat mode " + std::to_string(mode)));
        });
        return request;
    }
    return simple("QUEUE_UPDATE", Value::dictionary({{"repeatMode", text}}));
}

std::shared_ptr<CastRequest> RemoteMediaClient::queueRemoveItemsWithIDs(const std::vector<std::int64_t>& ids) {
    Value list = Value::array({});
    for (auto id : ids) list.append(id);
    return simple("QUEUE_REMOVE", Value::dictionary({{"itemIds", list}}));
}

std::shared_ptr<CastRequest> RemoteMediaClient::queueFetchItemIDs() {
    auto request = newRequest();
    std::weak_ptr<RemoteMediaClient> weak = weak_from_this();
    send(Value::dictionary({{"type", "QUEUE_GET_ITEM_IDS"}}), request, [weak](const Value& answer) {
        std::vector<std::int64_t> ids;
        // Entries that are not integers are left out, so the list may be shorter than the
        // device's.
        for (const auto& id : answer["itemIds"].arrayItems())
            if (auto n = id.getInteger()) ids.push_back(*n);
        // Listeners get the ids before the request completes. If the client is gone the request
        // still completes, as the device did answer.
        if (auto self = weak.lock())
            self->eachListener([&](RemoteMediaClientListener& l) { l.remoteMediaClientDidReceiveQueueItemIDs(*self, ids); });
        return true;
    });
    return request;
}

std::shared_ptr<CastRequest> RemoteMediaClient::queueFetchItemsForIDs(const std::vector<std::int64_t>& ids) {
    auto request = newRequest();
    // All pages add to one shared vector, starting at index 0.
    fetchPages(request, ids, 0, std::make_shared<std::vector<CastQueueItem>>());
    return request;
}

// Fetches ids[from, to) and calls itself with `to` as the next start once the answer is in. If a
// piece held 20, 45 ids would go as 0-20, 20-40 and 40-45. An empty list still sends one request,
// with no ids in it.
void RemoteMediaClient::fetchPages(const std::shared_ptr<CastRequest>& request, std::vector<std::int64_t> ids,
                                   std::size_t from, std::shared_ptr<std::vector<CastQueueItem>> collected) {
    const std::size_t to = std::min(ids.size(), from + kQueuePieceSize);
    Value list = Value::array({});
    for (std::size_t i = from; i < to; ++i) list.append(ids[i]);
    std::weak_ptr<RemoteMediaClient> weak = weak_from_this();
    send(Value::dictionary({{"type", "QUEUE_GET_ITEMS"}, {"itemIds", list}}), request,
         [weak, request, ids, to, collected](const Value& answer) {
             // Waiting for each answer before the next page keeps the items in page order.
             for (const auto& entry : answer["items"].arrayItems()) collected->push_back(castQueueItemFromValue(entry));
             auto self = weak.lock();
             if (!self) return castRequestCutShort(request);
             if (to < ids.size()) {
                 self->fetchPages(request, ids, to, collected);
                 return false;
             }
             // Listeners get the items once, all together after the last page; when a page fails
             // they get none.
             self->eachListener([&](RemoteMediaClientListener& l) { l.remoteMediaClientDidReceiveQueueItems(*self, *collected); });
             return true;
         });
}

std::shared_ptr<CastRequest> RemoteMediaClient::queueInsertItems(const std::vector<CastQueueItem>& items,
                                                                 std::int64_t beforeItemId) {
    auto request = newRequest();
    // There is nothing to send, yet the request still completes, later and not inside this call.
    if (items.empty()) {
        RunLoop::main().post([request] { request->complete(); });
        return request;
    }
    insertPieces(request, items, 0, items.size(), beforeItemId, [request] { request->complete(); });
    return request;
}

// Inserts items[from, to) piece by piece, then calls done, which must end the request or go on
// with it. An empty range calls done at once, without sending.
void RemoteMediaClient::insertPieces(const std::shared_ptr<CastRequest>& request, std::vector<CastQueueItem> items,
                                     std::size_t from, std::size_t to, std::int64_t beforeItemId,
                                     std::function<void()> done) {
    if (from >= to) {
        done();
        return;
    }
    const std::size_t end = std::min(to, from + kQueuePieceSize);
    Value payload = Value::dictionary({{"type", "QUEUE_INSERT"}, {"items", castItemsValue(items, from, end)}});
    // Each piece goes before the same item, which keeps the order: A then B, both before X, gives
    // A B X. With 0 the field is left out and the pieces are appended.
    if (beforeItemId != 0) payload.set("insertBefore", beforeItemId);
    std::weak_ptr<RemoteMediaClient> weak = weak_from_this();
    send(std::move(payload), request, [weak, request, items, end, to, beforeItemId, done](const Value&) {
        auto self = weak.lock();
        if (!self) return castRequestCutShort(request);
        self->insertPieces(request, items, end, to, beforeItemId, done);
        // False even after the last piece, because done has then already dealt with the request.
        return false;
    });
}

// Loads a queue of any length in up to three stages: the piece with the start item, then the items
// before it, then those after it. The request completes after the last stage.
std::shared_ptr<CastRequest> RemoteMediaClient::queueLoadItems(const std::vector<CastQueueItem>& items,
                                                               std::size_t startIndex, std::int64_t repeatMode) {
    auto request = newRequest();
    if (items.empty() || startIndex >= items.size()) {
        RunLoop::main().post([request] {
            request->fail(castError(kCastErrorRequestFailed, "a queue load needs items and a start index inside them"));
        });
        return request;
    }
    // The piece holding the start item goes first, so playback starts at once.
    const std::size_t pieceStart = startIndex - startIndex % kQueuePieceSize;
    // If a piece held 20, start 47 of 50 items would give the piece 40-50 and a start index of 7
    // inside it.
    const std::size_t pieceEnd = std::min(items.size(), pieceStart + kQueuePieceSize);
    Value payload = Value::dictionary({{"type", "QUEUE_LOAD"},
                                       {"items", castItemsValue(items, pieceStart, pieceEnd)},
                                       {"startIndex", static_cast<std::int64_t>(startIndex - pieceStart)}});
    // An unknown mode is left out and the load goes on, unlike in queueSetRepeatMode, where it
    // fails the request.
    if (const char* mode = castRepeatModeText(repeatMode)) payload.set("repeatMode", mode);
    std::weak_ptr<RemoteMediaClient> weak = weak_from_this();
    send(std::move(payload), request, [weak, request, items, pieceStart, pieceEnd](const Value&) {
        auto self = weak.lock();
        // Checked before the client, since a queue loaded in one piece is complete even if the
        // client has gone.
        if (pieceStart == 0 && pieceEnd == items.size()) return true;  // all of it is loaded
        if (!self) return castRequestCutShort(request);
        // The last stage, reached directly or after the earlier items are in. When the loaded
        // piece was the final one its range is empty and the request completes at once.
        auto appendRest = [weak, request, items, pieceEnd] {
            if (auto s = weak.lock())
                s->insertPieces(request, items, pieceEnd, items.size(), 0, [request] { request->complete(); });
            else
                castRequestCutShort(request);
        };
        if (pieceStart == 0) {
            appendRest();
            return false;
        }
        // The items before the loaded piece go in front of its first item.
        self->send(Value::dictionary({{"type", "QUEUE_GET_ITEM_IDS"}}), request,
                   [weak, request, items, pieceStart, appendRest](const Value& answer) {
                       auto s = weak.lock();
                       if (!s) return castRequestCutShort(request);
                       // Without the loaded piece's first item the earlier items would land at
                       // the end of the queue: the load fails instead.
                       const std::optional<std::int64_t> first = answer["itemIds"][0].getInteger();
                       if (!first || *first == 0) {
                           request->fail(castError(kCastErrorRequestFailed,
                                                   "the device did not name the items of the loaded queue"));
                           return false;
                       }
                       // Passing appendRest as done makes the remaining items wait until all the
                       // earlier ones are in place.
                       s->insertPieces(request, items, 0, pieceStart, *first, appendRest);
                       return false;
                   });
        return false;
    });
    return request;
}

// Stores the first status entry and tells the listeners in a fixed order: session started, status
// updated, queue changed. The fields are set before the first call, so a listener that asks the
// client sees the new state.
void RemoteMediaClient::applyStatus(const Value& payload) {
    const Value& entries = payload["status"];
    const Value* entry = nullptr;
    for (const auto& e : entries.arrayItems()) {
        entry = &e;
        break;
    }
    bool started = false;
    if (entry) {
        CastMediaStatus status = castMediaStatusFromValue(*entry);
        // Only a nonzero id that differs from the last one is a new session; repeated reports of
        // the same session just update the status.
        started = status.mediaSessionId != 0 && status.mediaSessionId != mediaSessionId_;
        mediaSessionId_ = status.mediaSessionId;
        status_ = std::move(status);
    } else {
        // An empty list clears the status but keeps mediaSessionId_, so the same id coming back is
        // not taken for a new session.
        status_.reset();
    }
    if (started) eachListener([&](RemoteMediaClientListener& l) { l.remoteMediaClientDidStartMediaSession(*this); });
    // Null tells the listeners that there is no media status; otherwise it points into status_,
    // which the next report replaces, so they must not keep it.
    const CastMediaStatus* current = status_ ? &*status_ : nullptr;
    eachListener([&](RemoteMediaClientListener& l) { l.remoteMediaClientDidUpdateMediaStatus(*this, current); });
    // A new media session comes with a new queue (a load replaces the whole queue).
    if (started) eachListener([&](RemoteMediaClientListener& l) { l.remoteMediaClientDidUpdateQueue(*this); });
}

// Handles what the receiver sends through the session manager; types other than these two are
// ignored.
void RemoteMediaClient::handleMessage(const Value& payload) {
    const std::string type = payload["type"].string();
    if (type == "MEDIA_STATUS") {
        applyStatus(payload);
    } else if (type == "QUEUE_CHANGE") {
        // Only says that the queue changed; its contents are not read here, so a listener that
        // needs them fetches the ids again.
        eachListener([&](RemoteMediaClientListener& l) { l.remoteMediaClientDidUpdateQueue(*this); });
    }
}

}  // namespace platform::cast
