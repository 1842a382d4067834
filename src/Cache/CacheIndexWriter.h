#pragma once
// Writes a file cache's index on a serial background queue, so the caller never waits for the
// file. Only the newest state matters: a queued write that has not started when a newer one
// is queued is dropped, so writes land in queue order and the newest reaches the file last.
//
// `write`, `cancelPending` and `flush` may be called from any thread; the writes themselves
// run on the writer's queue. A failed write is reported through the failure callback (on the
// queue) and changes nothing else.

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "Cache/CacheIndex.h"
#include "platform/foundation/Error.h"

namespace tonaric {

class CacheIndexWriter {
public:
    using FailureCallback = std::function<void(const platform::Error&)>;

    explicit CacheIndexWriter(std::filesystem::path file, FailureCallback onFailure = nullptr);
    ~CacheIndexWriter();  // finishes the write in progress and the newest queued one
    CacheIndexWriter(const CacheIndexWriter&) = delete;
    CacheIndexWriter& operator=(const CacheIndexWriter&) = delete;

    void write(std::shared_ptr<const CacheIndexCopy> index);
    // Drops a queued write that has not started.
    void cancelPending();
    // Returns once no write is queued or running.
    void flush();

    // Writes completed and writes dropped as superseded, for tests and benchmarks.
    std::size_t completedWrites() const;
    std::size_t supersededWrites() const;

private:
    void run();

    std::filesystem::path file_;
    FailureCallback onFailure_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<const CacheIndexCopy> pending_;
    bool busy_ = false;
    bool stopping_ = false;
    std::size_t completed_ = 0;
    std::size_t superseded_ = 0;
    std::thread thread_;
};

}  // namespace tonaric
