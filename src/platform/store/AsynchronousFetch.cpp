/*
 * Runs a fetch in two hops: the query on a private child context, then delivery through the main
 * context's queue. Only object IDs or a count cross between them, and deliver turns the IDs into
 * main-context objects. Cancellation is checked at the start of each hop, so a query already
 * running goes on but its answer is dropped.
 */
#include "platform/store/AsynchronousFetch.h"

#include "platform/store/ManagedObjectContext.h"

namespace platform {

AsynchronousFetch::AsynchronousFetch(FetchRequest request, Completion completion)
    : request_(std::move(request)), completion_(std::move(completion)), progress_(std::make_shared<FetchProgress>()) {}

std::shared_ptr<AsynchronousFetch> AsynchronousFetch::execute(const std::shared_ptr<ManagedObjectContext>& mainContext,
                                                              FetchRequest request, Completion completion) {
    // The constructor is private, which rules out make_shared here.
    std::shared_ptr<AsynchronousFetch> fetch(new AsynchronousFetch(std::move(request), std::move(completion)));
    if (fetch->request_.resultType != FetchResultType::Count) fetch->request_.resultType = FetchResultType::ObjectIDs;
    // The child lives until its query has run; it reads through the main context, so it
    // sees what the main context sees.
    auto child = ManagedObjectContext::makeChild(ManagedObjectContext::ConcurrencyType::PrivateQueue, mainContext);
    child->name = "asynchronous fetch";
    std::weak_ptr<ManagedObjectContext> weakMain = mainContext;
    // The closure holds the fetch and the child, so the caller may drop the returned pointer
    // without ending the fetch.
    child->perform([fetch, child, weakMain] {
        if (fetch->isCancelled()) return;
        fetch->progress_->complete(1);
        Error error;
        FetchResult result;
        const bool ok = child->execute(fetch->request_, result, &error);
        auto main = weakMain.lock();
        // With no main context there is nowhere to deliver: the completion is not called and the
        // progress stays at 1 of 2.
        if (!main) return;
        main->perform([fetch, main, ok, error, ids = std::move(result.objectIDs), count = result.count] {
            fetch->deliver(main, ok, error, ids, count);
        });
    });
    return fetch;
}

void AsynchronousFetch::deliver(const std::shared_ptr<ManagedObjectContext>& mainContext, bool ok, const Error& error,
                                const std::vector<ObjectID>& ids, std::size_t count) {
    if (isCancelled()) return;
    AsynchronousFetchResult result;
    result.ok = ok;
    result.error = error;
    // Objects deleted on the main context since the query ran are left out.
    if (ok && request_.resultType == FetchResultType::Count) {
        result.count = count;
    } else if (ok) {
        result.objects = mainContext->existingObjectsWithIDs(ids);
        result.count = result.objects.size();
    }
    // Done before the callback, so isFinished() is already true inside it; a failed query finishes
    // the progress too.
    progress_->complete(1);
    // Moved out first, so the callback runs at most once and its captures are released on return,
    // even if they hold this fetch.
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion(result);
}

}  // namespace platform
