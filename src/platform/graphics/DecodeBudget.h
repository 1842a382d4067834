#pragma once
// What the picture decoders of the process hold at once. A decoder works out from the
// picture's header what it will hold (its pixels as kept, the decoder's own tables and rows)
// before it takes any of it, and takes that much of the budget for as long as it runs; a
// decode that does not fit beside the ones running waits for them. Covers come by the
// screenful, each decoded on a worker of its own: without this, eight pictures of a few tens
// of megabytes each added up to what no screen needs.
//
// Turns are taken in order of arrival, so a large picture is not passed over for good by a
// stream of small ones; a picture larger than the whole budget is refused before it asks
// (kMaxDecodeBytes), and one alone always runs. A small decode (an icon, a row's cover read at
// the row's size) counts but never waits: some are read on the main thread, which must not
// stop behind a screenful of large ones, and a few workers' worth of them is little.
//
// Threads: any. `take` blocks the calling thread while it waits; the decoders run on pool
// workers, and a waiting decode keeps its worker (opened to another thread, every queued cover
// would start a thread of its own only to wait too).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace platform::graphics {

class DecodeBudget {
public:
    // `neverWaits`: what a decode may hold and still be let through at once.
    explicit DecodeBudget(std::size_t bytes, std::size_t neverWaits = 0) : capacity_(bytes), neverWaits_(neverWaits) {}
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

    // The one every decoder of the process takes from (kMaxDecodeBytes; 1 MB never waits).
    static DecodeBudget& shared();

    // Bytes of the budget, held until the lease ends.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.budget_ = nullptr; }
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { release(); }
        void release() noexcept;

    private:
        friend class DecodeBudget;
        Lease(DecodeBudget* budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}
        DecodeBudget* budget_ = nullptr;
        std::size_t bytes_ = 0;
    };

    // Waits until `bytes` fit beside what is held (or nothing is held) and it is this caller's
    // turn, then holds them; at most `neverWaits` bytes are held at once.
    Lease take(std::size_t bytes);

    std::size_t capacity() const { return capacity_; }
    // Held now, and the most held at once since the budget was made.
    std::size_t held() const;
    std::size_t mostHeld() const;
    // Decodes that wait for their turn now.
    std::size_t waiting() const;

private:
    void give(std::size_t bytes) noexcept;

    const std::size_t capacity_, neverWaits_;
    mutable std::mutex mutex_;
    std::condition_variable turn_;
    std::size_t held_ = 0, mostHeld_ = 0;
    std::uint64_t nextTicket_ = 0, serving_ = 0;
};

}  // namespace platform::graphics
