#pragma once
// One Subsonic view request as an operation: it starts its HTTP request when the operation
// starts (in a queue, or by hand for requests sent at once), hands the reply to its success
// or error callback, and finishes after that callback ran, so completions chained on it see
// the reply's effects. A cancelled operation, also one cancelled before it started, ends on
// the error path with the URL system's cancellation error (-999).
//
// Threads: create, start and cancel from any thread; the callbacks run where the client's
// HTTP client delivers (the main run loop in the app).

#include "Model/server/SubsonicClient.h"
#include "platform/foundation/Operation.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace tonaric {

class SubsonicRequestOperation final : public platform::Operation {
public:
    SubsonicRequestOperation(std::shared_ptr<SubsonicClient> client, SubsonicViewCall call,
                             SubsonicClient::Success success, SubsonicClient::Failure failure);

    bool isAsynchronous() const override { return true; }
    void cancel() override;
    const std::string& view() const { return view_; }

protected:
    void main() override;

private:
    // Runs the callback once, whatever the order of cancellation and reply.
    void deliverFailure(SubsonicClient& client, const platform::Error& error);

    std::shared_ptr<SubsonicClient> client_;
    SubsonicViewCall call_;
    std::string view_;
    SubsonicClient::Success success_;
    SubsonicClient::Failure failure_;
    std::mutex mutex_;
    std::shared_ptr<platform::net::HttpTask> task_;
    bool started_ = false;
    std::atomic<bool> delivered_{false};
};

}  // namespace tonaric
