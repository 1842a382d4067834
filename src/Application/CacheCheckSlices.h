#pragma once
// CacheCheckSlices: saves the changes of a background cache check a slice at a time. A check
// of a large library changes tens of thousands of records; saved at once, the main context
// would take all of them in one turn of the main thread (merging them, telling its lists, or
// writing them itself when it held changes of its own and the save climbed through it). Here
// a save follows every `sliceSize` changed records, and the next slice is only begun once the
// main-thread context has taken the last one in, so the main thread never handles more than
// one slice in a turn.
//
// Threads: the background context's queue, which may wait for the main thread between two
// slices (never the other way round).

#include "platform/store/ManagedObjectContext.h"

#include <cstddef>
#include <memory>

namespace tonaric {

class CacheCheckSlices {
public:
    static constexpr std::size_t kDefaultSliceSize = 400;

    // `step` names the part of the check in the log when a save fails.
    CacheCheckSlices(platform::ManagedObjectContext& context, std::size_t sliceSize, const char* step);

    // Records changed since the last call: a full slice is saved and handed over.
    void noteChanged(std::size_t records = 1);
    // Saves and hands over what is left.
    void finish();
    void setStep(const char* step) { step_ = step; }

    // Slices saved so far.
    std::size_t slicesSaved() const { return saved_; }

private:
    void saveSlice();

    platform::ManagedObjectContext& context_;
    std::size_t sliceSize_;
    const char* step_;
    std::size_t pending_ = 0;
    std::size_t saved_ = 0;
};

}  // namespace tonaric
