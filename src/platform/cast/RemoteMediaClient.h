#pragma once
// Remote control of the media queue of the receiver application a session joined.
//
// Every command returns a CastRequest that ends when the receiver answered (or failed, or the
// session went away). A queue too large for one message goes out in pieces: a load of the
// first items (or of the piece that holds the start item), then inserts of the rest; item
// fetches go out in pages of 20. The caller sees one request either way, and listeners hear
// one list of identifiers or items.
//
// Threads: main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/cast/CastMedia.h"
#include "platform/cast/CastRequest.h"
#include "platform/foundation/Value.h"

namespace platform::cast {

class RemoteMediaClient;
class CastDeviceLink;

class RemoteMediaClientListener {
public:
    virtual ~RemoteMediaClientListener() = default;
    virtual void remoteMediaClientDidStartMediaSession(RemoteMediaClient&) {}
    // `status` is null when the receiver has no media session.
    virtual void remoteMediaClientDidUpdateMediaStatus(RemoteMediaClient&, const CastMediaStatus* status) {}
    virtual void remoteMediaClientDidReceiveQueueItemIDs(RemoteMediaClient&, const std::vector<std::int64_t>& ids) {}
    virtual void remoteMediaClientDidReceiveQueueItems(RemoteMediaClient&, const std::vector<CastQueueItem>& items) {}
    // The queue changed: items were inserted or removed, or a new media session brought a new one.
    virtual void remoteMediaClientDidUpdateQueue(RemoteMediaClient&) {}
};

class RemoteMediaClient : public std::enable_shared_from_this<RemoteMediaClient> {
public:
    // Items per QUEUE_LOAD / QUEUE_INSERT message and per item fetch.
    static constexpr std::size_t kQueuePieceSize = 20;

    RemoteMediaClient(std::weak_ptr<CastDeviceLink> link, std::string transportId);

    void addListener(const std::weak_ptr<RemoteMediaClientListener>& listener);
    void removeListener(const RemoteMediaClientListener* listener);

    const std::optional<CastMediaStatus>& mediaStatus() const { return status_; }

    std::shared_ptr<CastRequest> requestStatus();
    std::shared_ptr<CastRequest> queueLoadItems(const std::vector<CastQueueItem>& items, std::size_t startIndex,
                                                std::int64_t repeatMode);
    std::shared_ptr<CastRequest> queueJumpToItemWithID(std::int64_t itemId, double playPosition);
    std::shared_ptr<CastRequest> seekToTime(double position);
    std::shared_ptr<CastRequest> play();
    std::shared_ptr<CastRequest> pause();
    std::shared_ptr<CastRequest> queueSetRepeatMode(std::int64_t mode);
    std::shared_ptr<CastRequest> queueFetchItemIDs();
    std::shared_ptr<CastRequest> queueFetchItemsForIDs(const std::vector<std::int64_t>& ids);
    std::shared_ptr<CastRequest> queueRemoveItemsWithIDs(const std::vector<std::int64_t>& ids);
    // Inserts before the item with `beforeItemId`; 0 appends.
    std::shared_ptr<CastRequest> queueInsertItems(const std::vector<CastQueueItem>& items, std::int64_t beforeItemId);

    // A message of the media namespace that answered no request.
    void handleMessage(const Value& payload);
    // The connection is gone or back (a resumed session keeps its client).
    void setLink(std::weak_ptr<CastDeviceLink> link) { link_ = std::move(link); }

private:
    using Step = std::function<void(const std::shared_ptr<CastRequest>& request)>;
    std::shared_ptr<CastRequest> newRequest();
    // Sends one media message and ends `request` with its answer (or hands the answer on).
    void send(Value payload, const std::shared_ptr<CastRequest>& request,
              std::function<bool(const Value& answer)> onAnswer = nullptr);
    std::shared_ptr<CastRequest> simple(const char* type, Value payload = Value());
    void applyStatus(const Value& payload);
    void insertPieces(const std::shared_ptr<CastRequest>& request, std::vector<CastQueueItem> items,
                      std::size_t from, std::size_t to, std::int64_t beforeItemId, std::function<void()> done);
    void fetchPages(const std::shared_ptr<CastRequest>& request, std::vector<std::int64_t> ids, std::size_t from,
                    std::shared_ptr<std::vector<CastQueueItem>> collected);
    template <class F>
    void eachListener(F&& f);

    std::weak_ptr<CastDeviceLink> link_;
    std::string transportId_;
    std::optional<CastMediaStatus> status_;
    std::int64_t mediaSessionId_ = 0;
    std::int64_t localRequestIds_ = 0;
    std::vector<std::weak_ptr<RemoteMediaClientListener>> listeners_;
};

}  // namespace platform::cast
