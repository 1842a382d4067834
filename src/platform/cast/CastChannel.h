#pragma once
// One TLS connection to a Cast device (port 8009), carrying framed CastMessages.
//
// The device is encrypted to but not authenticated: receivers present self-signed
// certificates, and checking that a device is genuine needs its maker's root certificates,
// which we do not have. Every other TLS check in the program stays as it is.
//
// Threads: make, open, send and close on the main thread; every callback runs on the main
// thread. The TCP connection and the TLS handshake run on a worker so the main thread never
// waits for the network; afterwards the socket is non-blocking and read by the main run loop.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/cast/CastMessage.h"
#include "platform/foundation/Error.h"

namespace platform::cast {

class CastChannel : public std::enable_shared_from_this<CastChannel> {
public:
    struct Callbacks {
        // The connection is up (no error) or could not be made (error).
        std::function<void(const std::optional<Error>&)> opened;
        std::function<void(const CastMessage&)> received;
        // The open connection ended: by the peer, a protocol error or a failed write. Not
        // called for `close()`.
        std::function<void(const Error&)> closed;
    };

    enum class State { Idle, Opening, Open, Closed };

    static std::shared_ptr<CastChannel> make(std::string host, std::uint16_t port, Callbacks callbacks);
    ~CastChannel();
    CastChannel(const CastChannel&) = delete;
    CastChannel& operator=(const CastChannel&) = delete;

    void open();
    // Sends one message; false with *error set when the channel is not open or the message
    // cannot be framed or written (a failed write also closes the channel, with the closed
    // callback on a later turn). Never waits: what the socket does not take now is queued and
    // written as the device reads.
    bool send(const CastMessage& message, Error* error = nullptr);
    // Closes without a callback.
    void close();

    State state() const { return state_; }
    // Bytes sent but not yet taken by the connection (the device reads slowly or not at all).
    std::size_t queuedBytes() const;
    const std::string& host() const { return host_; }
    std::uint16_t port() const { return port_; }

    struct Impl;

private:
    CastChannel(std::string host, std::uint16_t port, Callbacks callbacks);
    void didConnect(std::shared_ptr<Impl> connection, std::optional<Error> error);
    void onReadable();
    void readOnNextTurn();
    void flushOutgoing();
    void failAfterWrite(const Error& error);
    void fail(const Error& error);

    std::string host_;
    std::uint16_t port_;
    Callbacks callbacks_;
    State state_ = State::Idle;
    bool writeFailed_ = false;  // a write failed; the closed callback is on its way
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform::cast
