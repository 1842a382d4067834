/*
 * Brings an index file up to date from a serial queue, folding many requests into few writes.
 * `requestWrite` sets a flag and queues `drain` unless one is already queued or running; `drain`
 * then takes a copy and writes it until the flag stays clear. The flags live in a shared `State`
 * under its mutex, while the path and callbacks are set once in the constructor and read without
 * it.
 */
#include "Cache/CacheIndexWriter.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"

namespace tonaric {

// Shared with the queued work item, which may outlive a request by a moment.
struct CacheIndexWriter::State {
    std::filesystem::path file;
    CopySource takeCopy;
    FailureCallback onFailure;
    std::mutex mutex;
    std::condition_variable changed;
    bool requested = false;  // the index changed since the last write began
    bool scheduled = false;  // a work item is queued or running
    bool busy = false;       // a write is running
    std::uint64_t cancellations = 0;  // a write that began before the last one is not reported
    std::size_t completed = 0;
};

CacheIndexWriter::CacheIndexWriter(std::filesystem::path file, CopySource takeCopy, FailureCallback onFailure)
    : state_(std::make_shared<State>()),
      queue_(platform::DispatchQueue::serial("FileCache.saveOperationQueue", platform::QualityOfService::Background)) {
    state_->file = std::move(file);
    state_->takeCopy = std::move(takeCopy);
    state_->onFailure = std::move(onFailure);
}

CacheIndexWriter::~CacheIndexWriter() { flush(); }

void CacheIndexWriter::requestWrite() {
    {
        std::lock_guard lock(state_->mutex);
        state_->requested = true;
        if (state_->scheduled) return;  // the running item picks the request up
        state_->scheduled = true;
    }
    queue_.async([state = state_] { drain(*state); });
}

void CacheIndexWriter::cancelPending() {
    std::lock_guard lock(state_->mutex);
    state_->requested = false;
    ++state_->cancellations;
}

void CacheIndexWriter::flush() {
    std::unique_lock lock(state_->mutex);
    // `scheduled` stays true from the request until `drain` has left its loop, so this one flag
    // covers queued, running and repeated writes.
    state_->changed.wait(lock, [this] { return !state_->scheduled; });
}

std::size_t CacheIndexWriter::completedWrites() const {
    std::lock_guard lock(state_->mutex);
    return state_->completed;
}

bool CacheIndexWriter::writeIndex(const std::filesystem::path& file, const CacheIndexCopy& copy, platform::Error* error) {
    if (auto xml = CacheIndex::encodeXml(copy)) return platform::files::writeFileAtomically(file, *xml, error);
    return platform::writePropertyListFile(file, CacheIndex::encode(copy), platform::PropertyListFormat::Xml, error);
}

void CacheIndexWriter::drain(State& state) {
    std::unique_lock lock(state.mutex);
    while (state.requested) {
        // Cleared before the copy is taken: a request arriving during the write sets it again and
        // brings another pass. Clearing it afterwards would lose that change.
        state.requested = false;
        state.busy = true;
        const std::uint64_t cancellations = state.cancellations;
        lock.unlock();

        platform::Error error;
        // Runs unlocked because `takeCopy` takes the cache's index lock; holding both could
        // deadlock with a caller that requests a write under that lock.
        const bool written = writeIndex(state.file, state.takeCopy(), &error);
        lock.lock();
        const bool wanted = state.cancellations == cancellations;
        lock.unlock();
        if (!written && wanted && state.onFailure) state.onFailure(error);

        lock.lock();
        state.busy = false;
        ++state.completed;
    }
    // Still under the lock that saw `requested` false, so a new request is either met by the loop
    // or queues a new item.
    state.scheduled = false;
    state.changed.notify_all();
}

}  // namespace tonaric
