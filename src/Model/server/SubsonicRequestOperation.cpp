/*
 * Sends one view call through the client and passes on whichever outcome comes first. The base
 * class's cancelled flag, mutex_ and delivered_ settle races between main() and cancel(): started_
 * and task_ change under one lock, so cancel() finds either a request to stop or one that was
 * never sent.
 */
#include "Model/server/SubsonicRequestOperation.h"

#include "platform/foundation/RunLoop.h"
#include "platform/net/UrlError.h"

namespace tonaric {

// view_ is copied from the member call_, since the parameter has been moved from by then; this
// needs call_ declared before view_.
SubsonicRequestOperation::SubsonicRequestOperation(std::shared_ptr<SubsonicClient> client, SubsonicViewCall call,
                                                   SubsonicClient::Success success, SubsonicClient::Failure failure)
    : platform::Operation(call.name),
      client_(std::move(client)),
      call_(std::move(call)),
      view_(call_.view),
      success_(std::move(success)),
      failure_(std::move(failure)) {}

void SubsonicRequestOperation::main() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (isCancelled()) {
        // Cancelled between the queue's start and here: cancel() reports the error.
        lock.unlock();
        // Runs without the lock, because cancel() takes the same mutex and would block if anything
        // reacting to the finish called it.
        finish();
        return;
    }
    started_ = true;
    auto self = std::static_pointer_cast<SubsonicRequestOperation>(shared_from_this());
    task_ = client_->execute(
        call_,
        [self](SubsonicClient& c, const platform::Value& reply) {
            // The flag is set even when success_ is empty, and finish() follows even when the
            // reply came too late to be delivered.
            if (!self->delivered_.exchange(true) && self->success_) self->success_(c, reply);
            self->finish();
        },
        [self](SubsonicClient& c, const platform::Error& e) {
            self->deliverFailure(c, e);
            self->finish();
        });
}

void SubsonicRequestOperation::deliverFailure(SubsonicClient& client, const platform::Error& error) {
    if (!delivered_.exchange(true) && failure_) failure_(client, error);
}

void SubsonicRequestOperation::cancel() {
    platform::Operation::cancel();
    std::shared_ptr<platform::net::HttpTask> task;
    bool started;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task = task_;
        started = started_;
    }
    if (task) {
        task->cancel();  // the request's error path reports -999
        return;
    }
    if (started) return;
    // Never sent: report the cancellation on the main thread as a request would.
    auto self = std::static_pointer_cast<SubsonicRequestOperation>(shared_from_this());
    platform::RunLoop::main().post([self] {
        self->deliverFailure(*self->client_,
                             platform::Error(platform::net::kUrlErrorDomain, platform::net::urlerror::kCancelled));
    });
}

}  // namespace tonaric
