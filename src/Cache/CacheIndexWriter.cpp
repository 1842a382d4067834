#include "Cache/CacheIndexWriter.h"

#include "platform/foundation/PropertyList.h"

namespace tonaric {

CacheIndexWriter::CacheIndexWriter(std::filesystem::path file, FailureCallback onFailure)
    : file_(std::move(file)), onFailure_(std::move(onFailure)), thread_([this] { run(); }) {}

CacheIndexWriter::~CacheIndexWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void CacheIndexWriter::write(std::shared_ptr<const CacheIndexCopy> index) {
    {
        std::lock_guard lock(mutex_);
        if (pending_) ++superseded_;
        pending_ = std::move(index);
    }
    changed_.notify_all();
}

void CacheIndexWriter::cancelPending() {
    std::lock_guard lock(mutex_);
    if (pending_) ++superseded_;
    pending_.reset();
}

void CacheIndexWriter::flush() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !pending_ && !busy_; });
}

std::size_t CacheIndexWriter::completedWrites() const {
    std::lock_guard lock(mutex_);
    return completed_;
}

std::size_t CacheIndexWriter::supersededWrites() const {
    std::lock_guard lock(mutex_);
    return superseded_;
}

void CacheIndexWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ || stopping_; });
        if (!pending_) return;  // stopping with nothing left
        auto index = std::move(pending_);
        busy_ = true;
        lock.unlock();

        platform::Error error;
        bool ok = platform::writePropertyListFile(file_, CacheIndex::encode(*index), platform::PropertyListFormat::Binary,
                                                  &error);
        if (!ok && onFailure_) onFailure_(error);

        lock.lock();
        busy_ = false;
        ++completed_;
        changed_.notify_all();
    }
}

}  // namespace tonaric
