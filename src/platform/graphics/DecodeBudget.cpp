/*
 * Counts the bytes that running decodes hold against one capacity, all under one mutex. A caller
 * above the small-size limit draws a ticket and sleeps until that ticket is being served and its
 * bytes fit. The Lease it gets gives the bytes back when released or destroyed, which wakes the
 * sleepers to test again.
 */
#include "platform/graphics/DecodeBudget.h"

#include <algorithm>

#include "platform/graphics/ImageCodecs.h"

namespace platform::graphics {

DecodeBudget& DecodeBudget::shared() {
    // Never destroyed: a decode on a worker may still end while the program exits.
    static DecodeBudget* budget = new DecodeBudget(kMaxDecodeBytes, 1024 * 1024);
    return *budget;
}

DecodeBudget::Lease DecodeBudget::take(std::size_t bytes) {
    std::unique_lock lock(mutex_);
    if (bytes <= neverWaits_) {
        held_ += bytes;
        mostHeld_ = std::max(mostHeld_, held_);
        return Lease(this, bytes);
    }
    const std::uint64_t ticket = nextTicket_++;
    // With a capacity of 100 and 70 held, a ticket for 40 sleeps, and a later one for 20 sleeps
    // behind it although it would fit. The test for nothing held lets a request above the capacity
    // run alone.
    turn_.wait(lock, [&] { return ticket == serving_ && (held_ == 0 || held_ + bytes <= capacity_); });
    ++serving_;
    held_ += bytes;
    mostHeld_ = std::max(mostHeld_, held_);
    lock.unlock();
    // the next in line may fit beside this one
    turn_.notify_all();
    return Lease(this, bytes);
}

void DecodeBudget::give(std::size_t bytes) noexcept {
    {
        std::lock_guard lock(mutex_);
        // The smaller of the two is taken off, so the unsigned count cannot wrap below zero.
        held_ -= std::min(held_, bytes);
    }
    // Wakes every sleeper, because only the one whose ticket is being served can go on, and a
    // single wake-up might reach another.
    turn_.notify_all();
}

std::size_t DecodeBudget::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

std::size_t DecodeBudget::mostHeld() const {
    std::lock_guard lock(mutex_);
    return mostHeld_;
}

std::size_t DecodeBudget::waiting() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(nextTicket_ - serving_);
}

DecodeBudget::Lease& DecodeBudget::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        // Its own bytes go back before it takes over the other's; clearing the other's pointer
        // below keeps them from being given back twice.
        release();
        budget_ = other.budget_;
        bytes_ = other.bytes_;
        other.budget_ = nullptr;
    }
    return *this;
}

void DecodeBudget::Lease::release() noexcept {
    if (budget_) budget_->give(bytes_);
    budget_ = nullptr;
}

}  // namespace platform::graphics
