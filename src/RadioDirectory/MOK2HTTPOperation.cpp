/*
 * Runs one request as an operation and turns its outcome into stored state plus a handler call.
 * `main` starts the request, its completion passes the outcome to `completeOperationWithBlock`,
 * and the `finish` given to the handler ends the operation. The task, head and body are shared
 * between threads under the base class's `resultMutex_`.
 */
#include "RadioDirectory/MOK2HTTPOperation.h"

#include "platform/foundation/DispatchQueue.h"

namespace tonaric {

std::shared_ptr<platform::net::HttpClient> MOK2HTTPOperation::sharedSession() {
    static const auto session = std::make_shared<platform::net::HttpClient>([](std::function<void()> work) {
        platform::DispatchQueue::global(platform::QualityOfService::Utility).async(std::move(work));
    });
    return session;
}

std::shared_ptr<MOK2HTTPOperation> MOK2HTTPOperation::create(std::shared_ptr<platform::net::HttpClient> session,
                                                             std::string url, Handler handler,
                                                             platform::net::TlsTrust trust) {
    return std::make_shared<MOK2HTTPOperation>(std::move(session), std::move(url), std::move(handler),
                                               std::move(trust));
}

MOK2HTTPOperation::MOK2HTTPOperation(std::shared_ptr<platform::net::HttpClient> session, std::string url,
                                     Handler handler, platform::net::TlsTrust trust)
    : session_(session ? std::move(session) : sharedSession()), handler_(std::move(handler)) {
    request_.url = std::move(url);
    request_.trust = std::move(trust);
}

void MOK2HTTPOperation::main() {
    // The operation must already be owned by a shared_ptr, as `create` arranges, or
    // `shared_from_this` throws.
    auto self = std::static_pointer_cast<MOK2HTTPOperation>(shared_from_this());
    platform::net::HttpHandlers handlers;
    // Holds the operation until the request has ended.
    handlers.completion = [self](platform::net::HttpResult result) {
        // Moved out so that whatever the handler captured is released after this call, even if it
        // refers back to the operation.
        auto handler = std::move(self->handler_);
        self->handler_ = nullptr;
        self->completeOperationWithBlock(handler, std::move(result));
    };
    auto task = session_->start(request_, std::move(handlers));
    {
        std::lock_guard lock(resultMutex_);
        task_ = task;
    }
    // A cancel that came between the start and storing the task did not reach it.
    if (isCancelled()) task->cancel();
}

void MOK2HTTPOperation::cancel() {
    // The flag is set before the task is read, while `main` stores the task before it reads the
    // flag. Whichever runs first, at least one side sees both and cancels the request.
    platform::Operation::cancel();
    std::shared_ptr<platform::net::HttpTask> task;
    {
        std::lock_guard lock(resultMutex_);
        task = task_;
    }
    // Called outside the lock, since the completion path takes the same non-recursive mutex.
    if (task) task->cancel();
}

void MOK2HTTPOperation::completeOperationWithBlock(const Handler& handler, platform::net::HttpResult result) {
    std::optional<platform::Error> error = std::move(result.error);
    // Cancellation wins over whatever the request reported, even a successful answer.
    if (isCancelled()) error = operationErrorWithCode(kCancelledErrorCode);
    Body body;
    std::optional<platform::net::HttpResponse> head;
    // A status of 0 with an empty body means no answer arrived, so head and body both stay empty.
    // A 404 has a head and a body, possibly an empty one, beside its error.
    if (result.response.status != 0 || !result.response.body.empty()) {
        body = std::make_shared<const std::string>(std::move(result.response.body));
        result.response.body.clear();
        head = std::move(result.response);
    }
    {
        std::lock_guard lock(resultMutex_);
        response_ = head;
        resultData_ = body;
        task_.reset();
    }
    // `setError` locks `resultMutex_` itself, so the block above must have released it.
    setError(error);
    if (!handler) {
        completeOperation();
        return;
    }
    // Weak, so a `finish` kept by the handler does not keep the operation alive; calling it after
    // the operation is gone does nothing.
    std::weak_ptr<MOK2HTTPOperation> weak = std::static_pointer_cast<MOK2HTTPOperation>(shared_from_this());
    handler(body, head, error, [weak] {
        if (auto op = weak.lock()) op->completeOperation();
    });
}

std::optional<platform::net::HttpResponse> MOK2HTTPOperation::response() const {
    std::lock_guard lock(resultMutex_);
    return response_;
}

MOK2HTTPOperation::Body MOK2HTTPOperation::resultData() const {
    std::lock_guard lock(resultMutex_);
    return resultData_;
}

}  // namespace tonaric
