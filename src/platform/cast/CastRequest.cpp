/*
 * Moves a request from InFlight to one final state, storing the state, error or reason before it
 * calls a delegate that is still alive.
 */
#include "platform/cast/CastRequest.h"

namespace platform::cast {

void CastRequest::complete() {
    if (state_ != State::InFlight) return;
    state_ = State::Completed;
    // Holds the request through the callback, in case the delegate drops the last other reference.
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->requestDidComplete(*this);
}

void CastRequest::fail(const Error& error) {
    if (state_ != State::InFlight) return;
    state_ = State::Failed;
    error_ = error;
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->requestDidFail(*this, error);
}

void CastRequest::abort(std::int64_t reason) {
    if (state_ != State::InFlight) return;
    state_ = State::Aborted;
    abortReason_ = reason;
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->requestWasAborted(*this, reason);
}

}  // namespace platform::cast
