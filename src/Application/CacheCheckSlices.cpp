#include "Application/CacheCheckSlices.h"

#include "Logging/Log.h"

#include <algorithm>

namespace tonaric {

CacheCheckSlices::CacheCheckSlices(platform::ManagedObjectContext& context, std::size_t sliceSize, const char* step)
    : context_(context), sliceSize_(std::max<std::size_t>(1, sliceSize)), step_(step) {}

void CacheCheckSlices::noteChanged(std::size_t records) {
    pending_ += records;
    if (pending_ >= sliceSize_) saveSlice();
}

void CacheCheckSlices::finish() { saveSlice(); }

void CacheCheckSlices::saveSlice() {
    pending_ = 0;
    if (!context_.hasChanges()) return;
    platform::Error error;
    if (!context_.save(&error)) {
        TN_LOG("cache", kLogError, "[E] CacheConsistencyChecker %s: saving failed: %s", step_, error.description().c_str());
        return;
    }
    ++saved_;
    // The save posted the merged slice's report to the main-thread context: waiting for it
    // here keeps the next slice from piling onto it while the main thread is busy.
    auto parent = context_.parent();
    if (parent && parent->concurrencyType() == platform::ManagedObjectContext::ConcurrencyType::MainQueue)
        parent->performAndWait([parent] { parent->processPendingChanges(); });
}

}  // namespace tonaric
