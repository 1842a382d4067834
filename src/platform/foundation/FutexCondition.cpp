#include "platform/foundation/FutexCondition.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

namespace platform {

namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

long futex(std::atomic<std::uint32_t>& word, int op, std::uint32_t value, const timespec* timeout) {
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), op, value, timeout, nullptr, 0);
}

}  // namespace

void FutexCondition::notify(int count) noexcept {
    // Sequentially consistent with the sleeper's count-then-read: either this sees the sleeper,
    // or the sleeper reads the new value and does not sleep.
    sequence_.fetch_add(1);
    if (sleepers_.load() > 0) futex(sequence_, FUTEX_WAKE_PRIVATE, static_cast<std::uint32_t>(count), nullptr);
}

void FutexCondition::sleep(std::unique_lock<std::mutex>& lock, long long nanoseconds) {
    sleepers_.fetch_add(1);
    const std::uint32_t seen = sequence_.load();
    lock.unlock();
    timespec limit{};
    if (nanoseconds >= 0) {
        limit.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
        limit.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    }
    // Returns at once when a notify came after `seen` was read; a signal or a spurious
    // wake-up ends it early, which the caller's predicate covers.
    futex(sequence_, FUTEX_WAIT_PRIVATE, seen, nanoseconds >= 0 ? &limit : nullptr);
    sleepers_.fetch_sub(1);
    lock.lock();
}

}  // namespace platform
