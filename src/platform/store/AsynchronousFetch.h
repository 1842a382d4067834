#pragma once
// A fetch for the main context that does not hold up the main thread: the query runs on a
// private child context of the main context (its own queue), and the matching objects come
// back as main-context objects, in the fetch's order, to a completion on the main queue.
//
// Each fetch is tracked by a progress of 2 units of which 1 stays pending until the objects
// are handed over; cancelling the progress (or the fetch) before then discards the
// completion: it never runs. Callers that start a new pass cancel the previous pass's fetches
// so that a late answer cannot overwrite a newer one.
//
// Threads: start, cancel and read on the main thread; the completion runs there. The query
// itself runs on the child context's queue; `FetchProgress` may be read from any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ObjectID.h"

namespace platform {

class ManagedObject;
class ManagedObjectContext;

class FetchProgress {
public:
    static constexpr std::int64_t kTotalUnitCount = 2;
    static constexpr std::int64_t kPendingUnitCount = 1;

    std::int64_t totalUnitCount() const { return kTotalUnitCount; }
    std::int64_t completedUnitCount() const { return completed_.load(); }
    // Units not done yet: the pending one until the objects are handed over.
    std::int64_t pendingUnitCount() const { return kTotalUnitCount - completed_.load(); }
    bool isFinished() const { return completed_.load() == kTotalUnitCount; }
    bool isCancelled() const { return cancelled_.load(); }
    void cancel() { cancelled_ = true; }

private:
    friend class AsynchronousFetch;
    void complete(std::int64_t units) { completed_ += units; }

    std::atomic<std::int64_t> completed_{0};
    std::atomic<bool> cancelled_{false};
};

struct AsynchronousFetchResult {
    std::vector<std::shared_ptr<ManagedObject>> objects;  // of the main context; none for a count
    std::size_t count = 0;                                // the matches (objects' number, or counted)
    Error error;                                          // set when the fetch could not run
    bool ok = true;
};

class AsynchronousFetch : public std::enable_shared_from_this<AsynchronousFetch> {
public:
    using Completion = std::function<void(const AsynchronousFetchResult&)>;

    // Starts the fetch at once. A request of result type Count answers only the number of
    // matches (nothing is brought into the main context); any other type answers objects.
    static std::shared_ptr<AsynchronousFetch> execute(const std::shared_ptr<ManagedObjectContext>& mainContext,
                                                      FetchRequest request, Completion completion);

    const FetchRequest& request() const { return request_; }
    const std::shared_ptr<FetchProgress>& progress() const { return progress_; }
    void cancel() { progress_->cancel(); }
    bool isCancelled() const { return progress_->isCancelled(); }

private:
    AsynchronousFetch(FetchRequest request, Completion completion);
    void deliver(const std::shared_ptr<ManagedObjectContext>& mainContext, bool ok, const Error& error,
                 const std::vector<ObjectID>& ids, std::size_t count);

    FetchRequest request_;
    Completion completion_;
    std::shared_ptr<FetchProgress> progress_;
};

}  // namespace platform
