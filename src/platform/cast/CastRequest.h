#pragma once
// One request sent to a receiver, as its sender sees it. It ends once, as completed, failed
// (with an error: the receiver refused it, or gave no answer in time) or aborted (with a
// reason: the connection or the session went away first), and then tells its delegate.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/foundation/Error.h"

namespace platform {
class Operation;
}

namespace platform::cast {

class CastRequest;

enum CastAbortReason : std::int64_t {
    kCastAbortReasonNone = 0,
    kCastAbortReasonSessionEnded = 1,    // the session ended before the answer
    kCastAbortReasonConnectionLost = 2,  // the connection to the device broke before the answer
};

class CastRequestDelegate {
public:
    virtual ~CastRequestDelegate() = default;
    virtual void requestDidComplete(CastRequest& request) = 0;
    virtual void requestDidFail(CastRequest& request, const Error& error) = 0;
    virtual void requestWasAborted(CastRequest& request, std::int64_t reason) = 0;
};

class CastRequest : public std::enable_shared_from_this<CastRequest> {
public:
    enum class State { InFlight, Completed, Failed, Aborted };

    explicit CastRequest(std::int64_t requestId) : requestId_(requestId) {}

    std::int64_t requestId() const { return requestId_; }
    State state() const { return state_; }
    bool isInFlight() const { return state_ == State::InFlight; }
    const std::optional<Error>& error() const { return error_; }
    std::int64_t abortReason() const { return abortReason_; }

    void setDelegate(std::weak_ptr<CastRequestDelegate> delegate) { delegate_ = std::move(delegate); }

    // The operation a caller attached to the request (kept alive with it).
    const std::shared_ptr<Operation>& tonaric_NSOperation() const { return operation_; }
    void tonaric_setNSOperation(std::shared_ptr<Operation> operation) { operation_ = std::move(operation); }

    // Ending the request; only the first call counts.
    void complete();
    void fail(const Error& error);
    void abort(std::int64_t reason);

private:
    std::int64_t requestId_;
    State state_ = State::InFlight;
    std::optional<Error> error_;
    std::int64_t abortReason_ = kCastAbortReasonNone;
    std::weak_ptr<CastRequestDelegate> delegate_;
    std::shared_ptr<Operation> operation_;
};

}  // namespace platform::cast
