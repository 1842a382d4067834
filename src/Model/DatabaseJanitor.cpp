/*
 * Runs at most one clean-up at a time by passing it between two queues. A start on the main thread
 * raises the running flag and queues the work on the root context, which clears the servers one
 * after another until one fails or a cancel is seen. The outcome is then posted to the main run
 * loop, where the flag drops and a new start is accepted again.
 */
#include "Model/DatabaseJanitor.h"

#include "Logging/Log.h"
#include "Model/objects/MediaProvider.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/store/ManagedObjectContext.h"

namespace tonaric {

DatabaseJanitor::DatabaseJanitor(std::shared_ptr<platform::ManagedObjectContext> root,
                                 std::shared_ptr<platform::ManagedObjectContext> main)
    : root_(std::move(root)), main_(std::move(main)) {}

void DatabaseJanitor::executeCleanupTasks() {
    if (cleaningUp_) return;
    cleaningUp_ = true;
    // Cleared before the work is queued, so a cancel left from an earlier run cannot end this one,
    // while a cancel that arrives before the work begins still counts.
    cancelled_.store(false, std::memory_order_release);
    TN_LOG("app", kLogInfo, "DatabaseJanitor: begin");
    root_->perform([self = shared_from_this()] { self->cleanUp(); });
}

void DatabaseJanitor::cancelCleanupTasks() {
    if (cleaningUp_) cancelled_.store(true, std::memory_order_release);
}

void DatabaseJanitor::cleanUp() {
    root_->setMergesStoreWritesInto(main_);
    platform::Error error;
    auto servers = MediaProvider::fetchDeletedMediaProviders(*root_, &error);
    if (!servers) TN_LOG("app", kLogError, "[E] DatabaseJanitor: no deleted servers read: %s", error.description().c_str());
    std::optional<platform::Error> failure;
    // Without a list the loop below runs zero times, so this error reaches finish() instead of
    // being overwritten by a server's result.
    if (!servers) failure = error;
    for (auto& server : servers.value_or(MediaProvider::List{})) {
        // A store that refuses a save refuses the next server's too: the run stops here.
        failure = server->clearContentIncrementally(cancelled_);
        if (failure || cancelled_.load(std::memory_order_acquire)) break;
    }
    root_->setMergesStoreWritesInto(nullptr);
    platform::RunLoop::main().post([self = shared_from_this(), failure] { self->finish(failure); });
}

void DatabaseJanitor::finish(std::optional<platform::Error> error) {
    cleaningUp_ = false;
    lastError_ = std::move(error);
    if (lastError_) {
        std::string reason = lastError_->description();
        if (lastError_->userInfo)
            if (const auto* text = (*lastError_->userInfo)["NSLocalizedDescription"].getString()) reason += ": " + *text;
        TN_LOG("app", kLogError, "[E] DatabaseJanitor: stopped, the store refused a save: %s", reason.c_str());
    }
    TN_LOG("app", kLogInfo, "DatabaseJanitor: end (cancelled=%d)", cancelled_.load(std::memory_order_acquire) ? 1 : 0);
}

}  // namespace tonaric
