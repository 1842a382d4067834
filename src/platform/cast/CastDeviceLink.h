#pragma once
// The sender's side of one device connection: the TLS channel, the virtual connections
// (CONNECT / CLOSE) to the platform receiver and to application transports, the heartbeat,
// and requests matched to their answers by request id.
//
// Heartbeat: a PING goes out every 5 s; when a PING is still unanswered at the next one and
// nothing else was heard meanwhile (10 s at most), the connection counts as lost.
// Requests: an answer carrying an error type ends the request as failed; no answer within
// 15 s fails it with a timeout; a connection that ends aborts every pending request.
// A message on a namespace the sender does not speak is a protocol error and ends the
// connection.
//
// Threads: main thread only; callbacks on the main thread. All timing reads the current
// clock.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/cast/CastChannel.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace platform {
class Timer;
}

namespace platform::cast {

class CastDeviceLink : public std::enable_shared_from_this<CastDeviceLink> {
public:
    struct Callbacks {
        std::function<void(const std::optional<Error>&)> opened;
        // A message that answers no request: namespace, source id, JSON payload.
        std::function<void(const std::string&, const std::string&, const Value&)> message;
        // The connection ended by itself (not through `close`).
        std::function<void(const Error&)> lost;
    };
    // The answer to a request: its payload, or an error, or an abort reason (non-zero).
    struct Answer {
        Value payload;
        std::optional<Error> error;
        std::int64_t abortReason = 0;
    };
    using AnswerHandler = std::function<void(const Answer&)>;

    static constexpr double kHeartbeatInterval = 5.0;
    static constexpr double kRequestTimeout = 15.0;

    static std::shared_ptr<CastDeviceLink> make(std::string host, std::uint16_t port, Callbacks callbacks);
    ~CastDeviceLink();

    void open();
    bool isOpen() const;
    // Closes the virtual connections and the channel; pending requests are aborted with
    // `reason`. No `lost` callback.
    void close(std::int64_t reason);

    // Opens a virtual connection to a destination ("receiver-0" or a transport id).
    void connectTo(const std::string& destination);
    bool send(const std::string& nameSpace, const std::string& destination, Value payload, Error* error = nullptr);
    // Sends a request with the next request id and returns that id; the handler runs once.
    // When the request cannot be sent, the handler runs on a later turn of the main loop.
    std::int64_t request(const std::string& nameSpace, const std::string& destination, Value payload,
                         AnswerHandler handler);

    // Requests without an answer yet, plus an unanswered PING (for tests that move the clock).
    std::size_t awaitingAnswers() const;

private:
    CastDeviceLink(std::string host, std::uint16_t port, Callbacks callbacks);
    void onOpened(const std::optional<Error>& error);
    void onMessage(const CastMessage& message);
    void onClosed(const Error& error);
    void heartbeat();
    void finish(std::int64_t requestId, Answer answer);
    void abortAll(std::int64_t reason);
    void stopTimers();

    struct Pending {
        AnswerHandler handler;
        std::shared_ptr<Timer> timeout;
    };

    std::string host_;
    std::uint16_t port_;
    Callbacks callbacks_;
    std::shared_ptr<CastChannel> channel_;
    std::string senderId_;
    std::set<std::string> connected_;
    std::map<std::int64_t, Pending> pending_;
    std::int64_t nextRequestId_;
    std::shared_ptr<Timer> heartbeatTimer_;
    bool pingOutstanding_ = false;
    bool heardSincePing_ = false;
};

}  // namespace platform::cast
