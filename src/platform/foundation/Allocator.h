#pragma once
// The C library allocator seen from a thread that must answer within a frame.

namespace platform {

// Has the allocator merge, now, the freed small blocks it keeps unmerged for the calling
// thread's heap (its "fast bins"). It merges them all at once on the next large request or
// release, so on a thread that frees many small blocks and few large ones (the main thread
// during a library load: some 400 000 blocks over two minutes) the merge came as one pause of
// 60 ms. Called often, each merge is short. Costs one allocation and release when there is
// nothing to merge; does nothing under an allocator of its own (a sanitizer's).
void mergeFreedSmallBlocks();

}  // namespace platform
