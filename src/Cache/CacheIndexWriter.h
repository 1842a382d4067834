#pragma once
// Writes a file cache's index on a serial background dispatch queue, so the caller never
// waits for the file.
//
// Only the newest state matters. A request marks the index as needing a write; the queue
// takes its copy of the index (through `takeCopy`, under the cache's index lock) when it gets
// to it, so any number of requests while a write runs cost one more write, not one copy
// each, and the newest state always reaches the file last.
//
// `requestWrite`, `cancelPending` and `flush` may be called from any thread but the writer's
// queue; `takeCopy` and the failure callback run on the queue.

#include <filesystem>
#include <functional>
#include <memory>

#include "Cache/CacheIndex.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"

namespace tonaric {

class CacheIndexWriter {
public:
    using CopySource = std::function<CacheIndexCopy()>;
    using FailureCallback = std::function<void(const platform::Error&)>;

    CacheIndexWriter(std::filesystem::path file, CopySource takeCopy, FailureCallback onFailure = nullptr);
    ~CacheIndexWriter();  // finishes the running write and a requested one
    CacheIndexWriter(const CacheIndexWriter&) = delete;
    CacheIndexWriter& operator=(const CacheIndexWriter&) = delete;

    void requestWrite();
    // Forgets a requested write that has not started. A write already running goes on without
    // being waited for, and its failure goes unreported: what it writes is no longer wanted
    // (the file's folder may have been moved away under it), and the next request's write
    // follows it on the queue.
    void cancelPending();
    // Returns once no write is requested or running.
    void flush();

    // Writes done so far, for tests and benchmarks.
    std::size_t completedWrites() const;

    // Encodes and writes one copy; what the writer does for each write.
    static bool writeIndex(const std::filesystem::path& file, const CacheIndexCopy& copy, platform::Error* error);

private:
    struct State;
    static void drain(State& state);

    std::shared_ptr<State> state_;
    platform::DispatchQueue queue_;
};

}  // namespace tonaric
