#include "Model/DatabaseJanitor.h"

#include "Logging/Log.h"
#include "Model/objects/MediaProvider.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/ManagedObjectContext.h"

namespace tonaric {

DatabaseJanitor::DatabaseJanitor(std::shared_ptr<platform::ManagedObjectContext> root,
                                 std::shared_ptr<platform::ManagedObjectContext> main)
    : root_(std::move(root)), main_(std::move(main)) {}

bool DatabaseJanitor::executeCleanupTasks() {
    if (cleaningUp_) return true;
    cleaningUp_ = true;
    cancelled_.store(false, std::memory_order_release);
    TN_LOG("app", kLogInfo, "DatabaseJanitor: begin");
    root_->perform([self = shared_from_this()] { self->cleanUp(); });
    return cleaningUp_;
}

void DatabaseJanitor::cancelCleanupTasks() {
    if (cleaningUp_) cancelled_.store(true, std::memory_order_release);
}

void DatabaseJanitor::cleanUp() {
    root_->setMergesStoreWritesInto(main_);
    platform::Error error;
    auto servers = MediaProvider::fetchDeletedMediaProviders(*root_, &error);
    if (!servers) TN_LOG("app", kLogError, "[E] DatabaseJanitor: no deleted servers read: %s", error.description().c_str());
    for (auto& server : servers.value_or(MediaProvider::List{})) {
        server->clearContentIncrementally(cancelled_);
        if (cancelled_.load(std::memory_order_acquire)) break;
    }
    root_->setMergesStoreWritesInto(nullptr);
    platform::RunLoop::main().post([self = shared_from_this()] { self->finish(); });
}

void DatabaseJanitor::finish() {
    cleaningUp_ = false;
    TN_LOG("app", kLogInfo, "DatabaseJanitor: end (cancelled=%d)", cancelled_.load(std::memory_order_acquire) ? 1 : 0);
}

}  // namespace tonaric
