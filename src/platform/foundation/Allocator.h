#pragma once
// The C library allocator: how the program sets it up, and how a thread that must answer
// within a frame keeps it from pausing.

namespace platform {

// Sets the allocator up for the whole program; the program's main() calls it first, before
// any thread starts. The C library gives each thread that allocates while another holds the
// shared heap a heap of its own (up to eight per core), and memory freed into one of them
// serves only the threads attached to it. A library import makes its objects on a pool
// worker and frees them there; the next import runs on whichever worker takes its queue,
// often one attached to another heap, so what the first import left free was of no use and
// the second one's peak was twice the first's (and grew with later ones). With one heap for
// every thread, each import reuses the memory the one before left behind, and no page of it
// has to be faulted in again. Small blocks still come from each thread's own cache without
// the heap's lock, which keeps the threads from waiting for each other on most requests.
// The shared heap keeps no unmerged freed blocks ("fast bins"): a block freed past the
// thread's cache is merged at once, so no thread (the main one going idle, see below) ever
// merges the hundreds of thousands an import's worker freed in one go.
// Blocks of 4 MiB and more are mapped apart and given back to the system when freed, and the
// heap gives back what it has free at its end past 8 MiB: the memory a large reply took is
// the system's again once the reply is stored, rather than the process's for good.
// Does nothing under an allocator of its own (a sanitizer's).
void configureProcessAllocator();

// Has the allocator merge, now, the freed small blocks it keeps unmerged for the calling
// thread's heap (its "fast bins"). It merges them all at once on the next large request or
// release, so on a thread that frees many small blocks and few large ones (the main thread
// during a library load: some 400 000 blocks over two minutes) the merge came as one pause of
// 60 ms. Called often, each merge is short. Costs one allocation and release when there is
// nothing to merge; does nothing under an allocator of its own (a sanitizer's).
void mergeFreedSmallBlocks();

}  // namespace platform
