#include "Cache/CacheIndexWriter.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"

namespace tonaric {

CacheIndexWriter::CacheIndexWriter(std::filesystem::path file, CopySource takeCopy, FailureCallback onFailure)
    : file_(std::move(file)), takeCopy_(std::move(takeCopy)), onFailure_(std::move(onFailure)), thread_([this] { run(); }) {}

CacheIndexWriter::~CacheIndexWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void CacheIndexWriter::requestWrite() {
    {
        std::lock_guard lock(mutex_);
        requested_ = true;
    }
    changed_.notify_all();
}

void CacheIndexWriter::cancelPending() {
    std::lock_guard lock(mutex_);
    requested_ = false;
}

void CacheIndexWriter::flush() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !requested_ && !busy_; });
}

std::size_t CacheIndexWriter::completedWrites() const {
    std::lock_guard lock(mutex_);
    return completed_;
}

bool CacheIndexWriter::writeIndex(const std::filesystem::path& file, const CacheIndexCopy& copy, platform::Error* error) {
    if (auto xml = CacheIndex::encodeXml(copy)) return platform::files::writeFileAtomically(file, *xml, error);
    return platform::writePropertyListFile(file, CacheIndex::encode(copy), platform::PropertyListFormat::Xml, error);
}

void CacheIndexWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return requested_ || stopping_; });
        if (!requested_) return;  // stopping with nothing left to write
        requested_ = false;
        busy_ = true;
        lock.unlock();

        platform::Error error;
        if (!writeIndex(file_, takeCopy_(), &error) && onFailure_) onFailure_(error);

        lock.lock();
        busy_ = false;
        ++completed_;
        changed_.notify_all();
    }
}

}  // namespace tonaric
