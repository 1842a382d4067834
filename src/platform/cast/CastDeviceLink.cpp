/*
 * Runs one sender-side conversation over a CastChannel. Once the channel opens, the link connects
 * to the platform receiver, starts the heartbeat and then tells its owner. Outgoing requests are
 * entered in pending_ under their id, and an entry leaves it by an answer, a timeout or an abort,
 * whichever comes first. Incoming messages pass through onMessage, which handles heartbeats itself
 * and shares the rest between waiting handlers and the message callback. Handlers and callbacks
 * may drop the owner's last reference or call back into the link, which explains the local shared
 * pointers and the order of many steps.
 */
#include "platform/cast/CastDeviceLink.h"

#include <atomic>

#include "platform/cast/CastError.h"
#include "platform/cast/CastMedia.h"
#include "platform/cast/CastRequest.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

namespace platform::cast {

namespace {

std::atomic<int> gCastSenderCounter{0};

// Types that end a waiting request as failed. Another type with a matching request id counts as a
// successful answer.
bool castIsErrorAnswer(const std::string& type) {
    return type == "INVALID_REQUEST" || type == "LOAD_FAILED" || type == "LOAD_CANCELLED" ||
           type == "LAUNCH_ERROR" || type == "INVALID_PLAYER_STATE" || type == "ERROR";
}

bool castIsKnownNamespace(const std::string& ns) {
    return ns == kCastNamespaceConnection || ns == kCastNamespaceHeartbeat || ns == kCastNamespaceReceiver ||
           ns == kCastNamespaceMedia;
}

}  // namespace

std::shared_ptr<CastDeviceLink> CastDeviceLink::make(std::string host, std::uint16_t port, Callbacks callbacks) {
    return std::shared_ptr<CastDeviceLink>(new CastDeviceLink(std::move(host), port, std::move(callbacks)));
}

CastDeviceLink::CastDeviceLink(std::string host, std::uint16_t port, Callbacks callbacks)
    : host_(std::move(host)), port_(port), callbacks_(std::move(callbacks)) {
    // The first link gets 1, so its request ids start at 100001; the second link's start at
    // 200001. Each link thus has 100000 ids before it reaches the next link's range.
    const int n = ++gCastSenderCounter;
    senderId_ = "sender-tonaric-" + std::to_string(n);
    // Ids of different connections differ, so a late answer never matches a newer request.
    nextRequestId_ = static_cast<std::int64_t>(n) * 100000 + 1;
}

CastDeviceLink::~CastDeviceLink() {
    stopTimers();
    if (channel_) channel_->close();
    // Requests still waiting end too, so no caller waits for an answer that cannot come.
    abortAll(kCastAbortReasonConnectionLost);
}

void CastDeviceLink::open() {
    // The channel is kept after it closes, so a link opens at most once; connecting again takes a
    // new link.
    if (channel_) return;
    // The link owns the channel, so a strong reference in these callbacks would form a cycle and
    // keep both alive.
    std::weak_ptr<CastDeviceLink> weak = weak_from_this();
    channel_ = CastChannel::make(host_, port_,
                                 {[weak](const std::optional<Error>& e) {
                                      if (auto self = weak.lock()) self->onOpened(e);
                                  },
                                  [weak](const CastMessage& m) {
                                      if (auto self = weak.lock()) self->onMessage(m);
                                  },
                                  [weak](const Error& e) {
                                      if (auto self = weak.lock()) self->onClosed(e);
                                  }});
    channel_->open();
}

bool CastDeviceLink::isOpen() const { return channel_ && channel_->state() == CastChannel::State::Open; }

void CastDeviceLink::onOpened(const std::optional<Error>& error) {
    auto keep = shared_from_this();
    if (!error) {
        // Sent before the opened callback, so the owner can address the receiver from inside it.
        connectTo(kCastReceiverDestination);
        std::weak_ptr<CastDeviceLink> weak = weak_from_this();
        heartbeatTimer_ = Timer::scheduled(seconds(kHeartbeatInterval), true, [weak](Timer&) {
            if (auto self = weak.lock()) self->heartbeat();
        });
    }
    if (callbacks_.opened) callbacks_.opened(error);
}

void CastDeviceLink::connectTo(const std::string& destination) {
    if (connected_.count(destination)) return;
    Value payload = Value::dictionary({{"type", "CONNECT"},
                                       {"origin", Value::dictionary({})},
                                       {"userAgent", "Tonaric"},
                                       {"senderInfo", Value::dictionary({{"sdkType", 2}, {"version", "1.0"}})}});
    // Remembered only when the send succeeded, so a later call can try a failed destination again.
    if (send(kCastNamespaceConnection, destination, payload)) connected_.insert(destination);
}

bool CastDeviceLink::send(const std::string& nameSpace, const std::string& destination, Value payload, Error* error) {
    if (!isOpen()) {
        if (error) *error = castError(kCastErrorNotConnected, "not connected to the device");
        return false;
    }
    CastMessage m;
    m.sourceId = senderId_;
    m.destinationId = destination;
    m.nameSpace = nameSpace;
    m.payloadUtf8 = toJson(payload);
    return channel_->send(m, error);
}

std::int64_t CastDeviceLink::request(const std::string& nameSpace, const std::string& destination, Value payload,
                                     AnswerHandler handler) {
    const std::int64_t id = nextRequestId_++;
    payload.set("requestId", id);
    Error error;
    if (!send(nameSpace, destination, payload, &error)) {
        // Posted rather than called here, so the caller has the returned id before its handler
        // runs, just as with a real answer.
        RunLoop::main().post([handler = std::move(handler), error] { handler(Answer{Value(), error, 0}); });
        return id;
    }
    std::weak_ptr<CastDeviceLink> weak = weak_from_this();
    Pending pending;
    pending.handler = std::move(handler);
    pending.timeout = Timer::scheduled(seconds(kRequestTimeout), false, [weak, id, type = payload["type"].string()](Timer&) {
        if (auto self = weak.lock())
            self->finish(id, Answer{Value(), castError(kCastErrorRequestTimeout, "the device did not answer " + type + " in time"), 0});
    });
    pending_.emplace(id, std::move(pending));
    return id;
}

void CastDeviceLink::finish(std::int64_t requestId, Answer answer) {
    auto it = pending_.find(requestId);
    // Already answered, timed out or aborted.
    if (it == pending_.end()) return;
    Pending pending = std::move(it->second);
    // The entry goes before the handler runs: the handler may send new requests or close the link,
    // and a repeated answer must not run it twice.
    pending_.erase(it);
    if (pending.timeout) pending.timeout->invalidate();
    pending.handler(answer);
}

void CastDeviceLink::onMessage(const CastMessage& message) {
    auto keep = shared_from_this();
    // Whatever arrives counts as a sign of life, not just a PONG.
    heardSincePing_ = true;
    if (!castIsKnownNamespace(message.nameSpace)) {
        Error error = castError(kCastErrorProtocol, "message on an unknown namespace " + message.nameSpace);
        abortAll(kCastAbortReasonConnectionLost);
        stopTimers();
        channel_->close();
        if (callbacks_.lost) callbacks_.lost(error);
        return;
    }
    Error parseError;
    Value payload = message.payloadType == CastMessage::PayloadType::String ? parseJson(message.payloadUtf8, &parseError)
                                                                             : Value();
    if (!payload.isDictionary()) return;  // binary payloads and non-objects carry nothing for us
    const std::string type = payload["type"].string();
    if (message.nameSpace == kCastNamespaceHeartbeat) {
        if (type == "PING") send(kCastNamespaceHeartbeat, message.sourceId, Value::dictionary({{"type", "PONG"}}));
        if (type == "PONG") pingOutstanding_ = false;
        return;
    }
    if (message.nameSpace == kCastNamespaceConnection && type == "CLOSE") {
        // Forgetting the destination lets a later connectTo send CONNECT again. The CLOSE itself
        // still goes on to the message callback below.
        connected_.erase(message.sourceId);
    }
    // A missing id becomes 0, which is never handed out because ids start above 100000.
    const std::int64_t requestId = payload["requestId"].getInteger().value_or(0);
    const bool isStatus = type == "MEDIA_STATUS" || type == "RECEIVER_STATUS";
    // A status informs everyone, before the request it answers ends.
    if (isStatus && callbacks_.message) callbacks_.message(message.nameSpace, message.sourceId, payload);
    // Looked up after the status callback, which may have closed the link and aborted the request.
    // An answer that comes after its timeout finds no entry and is treated as an ordinary message.
    if (requestId != 0 && pending_.count(requestId)) {
        Answer answer;
        if (castIsErrorAnswer(type)) {
            std::string reason = payload["reason"].string();
            answer.error = castError(kCastErrorRequestFailed,
                                     "the receiver answered " + type + (reason.empty() ? "" : " (" + reason + ")"));
        }
        answer.payload = payload;
        finish(requestId, answer);
        return;
    }
    if (!isStatus && callbacks_.message) callbacks_.message(message.nameSpace, message.sourceId, payload);
}

void CastDeviceLink::heartbeat() {
    if (!isOpen()) return;
    // With a silent device, the first tick at 5 s sends a PING and the tick at 10 s ends the link.
    // If another message came in between, a further PING goes out instead.
    if (pingOutstanding_ && !heardSincePing_) {
        auto keep = shared_from_this();
        abortAll(kCastAbortReasonConnectionLost);
        stopTimers();
        channel_->close();
        if (callbacks_.lost) callbacks_.lost(castError(kCastErrorHeartbeatTimeout, "the device stopped answering"));
        return;
    }
    pingOutstanding_ = true;
    heardSincePing_ = false;
    send(kCastNamespaceHeartbeat, kCastReceiverDestination, Value::dictionary({{"type", "PING"}}));
}

void CastDeviceLink::onClosed(const Error& error) {
    auto keep = shared_from_this();
    abortAll(kCastAbortReasonConnectionLost);
    stopTimers();
    if (callbacks_.lost) callbacks_.lost(error);
}

void CastDeviceLink::abortAll(std::int64_t reason) {
    // Handlers may send requests or close the link, so the map is emptied first and the loop walks
    // a private copy. The reason must not be 0, since an abort carries no error and would look
    // like an empty success.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [id, p] : pending) {
        if (p.timeout) p.timeout->invalidate();
        p.handler(Answer{Value(), std::nullopt, reason});
    }
}

// Stops the heartbeat only; the timeout of each request ends with its entry in finish or abortAll.
void CastDeviceLink::stopTimers() {
    if (heartbeatTimer_) heartbeatTimer_->invalidate();
    heartbeatTimer_.reset();
    pingOutstanding_ = false;
}

void CastDeviceLink::close(std::int64_t reason) {
    auto keep = shared_from_this();
    // The CLOSE messages need the channel still open, so they go first. The aborts come last, when
    // a handler that sends a new request gets a not-connected error instead of waiting on a dying
    // link.
    if (isOpen()) {
        for (const auto& destination : connected_)
            send(kCastNamespaceConnection, destination, Value::dictionary({{"type", "CLOSE"}}));
    }
    connected_.clear();
    stopTimers();
    if (channel_) channel_->close();
    abortAll(reason);
}

std::size_t CastDeviceLink::awaitingAnswers() const { return pending_.size() + (pingOutstanding_ ? 1 : 0); }

}  // namespace platform::cast
