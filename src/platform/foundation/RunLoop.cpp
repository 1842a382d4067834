#include "platform/foundation/RunLoop.h"

#include "platform/foundation/Allocator.h"
#include "platform/foundation/FdWatcher.h"
#include "platform/foundation/TurnTrace.h"
#include "platform/foundation/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

namespace {
// Static initialisation runs on the process's initial thread: the main thread until a
// different thread runs the main loop.
const std::thread::id kInitialThread = std::this_thread::get_id();
constexpr auto kPollInterval = std::chrono::milliseconds(1);
// How often at most the main loop, going idle, has the allocator merge the small blocks freed
// meanwhile: each merge then stays short.
constexpr auto kMergeInterval = std::chrono::milliseconds(20);
// A thread waiting in `sync`, and the loop after answering one, keep checking for a while
// before they sleep: a caller that hands requests over one after another (the car reading a
// list) is answered without waking either thread, and a wake costs far more than this (on a
// virtual machine a cross-CPU wake-up goes through the host, 50-100 us on a busy day).
constexpr auto kHandOverSpin = std::chrono::microseconds(100);

// The name under which the turn trace lists the allocator merges of an idle main loop.
struct IdleAllocatorMerge {};

inline void relaxCpu() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#else
    std::this_thread::yield();
#endif
}

// Spins until `ready()` holds or `kHandOverSpin` passed; says whether it held.
template <class Ready>
bool spinFor(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + kHandOverSpin;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready()) return true;
            relaxCpu();
        }
        if (std::chrono::steady_clock::now() >= until) return ready();
    }
}
}  // namespace

struct RunLoop::Impl {
    mutable std::mutex m;
    std::condition_variable cv;
    std::deque<Work> items;
    std::atomic<std::uint64_t> generation{0};  // bumped under `m` by every post and wake; read anywhere
    int stopRequests = 0;
    std::atomic<std::thread::id> owner{};
    std::mutex watcherMutex;
    std::shared_ptr<detail::FdWatcher> watcher;  // started with the first watch

    bool traced = false;  // the main loop: its items are timed while tracing is on
    bool mergesFreedBlocks = false;  // the main loop: see `goingIdle`
    std::chrono::steady_clock::time_point lastMerge{};
    // Set by an item handed over through `sync` from another thread: the loop, going idle,
    // spins a while for the next one before it sleeps (the owner thread's own).
    std::atomic<bool> answeredHandOver{false};

    // Before sleeping after a hand-over: true when something was posted or woken meanwhile.
    bool spinAfterHandOver(std::uint64_t seen) {
        if (!answeredHandOver.exchange(false, std::memory_order_relaxed)) return false;
        return spinFor([&] { return generation.load(std::memory_order_acquire) != seen; });
    }

    // The loop has nothing to run: the thread's freed small blocks are merged now, in a short
    // step, rather than all together in the middle of some later item.
    // Traced as an item of its own, so that a stall spent here is named like any other work.
    void goingIdle() {
        if (!mergesFreedBlocks) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastMerge < kMergeInterval) return;
        lastMerge = now;
        turntrace::detail::ItemScope scope(traced);
        if (scope.on_) scope.setWhat(typeid(IdleAllocatorMerge));
        mergeFreedSmallBlocks();
    }

    // Runs one item; the work and what it holds are let go of before it counts as done.
    void runItem(Work& work) {
        turntrace::detail::ItemScope scope(traced);
        if (scope.on_) scope.setWhat(work.target_type());
        work();
        work = nullptr;
    }

    bool popOne(Work* out) {
        turntrace::Guard<std::mutex> lock(m, "run loop items");
        if (items.empty()) return false;
        *out = std::move(items.front());
        items.pop_front();
        return true;
    }
};

RunLoop::RunLoop() : impl_(std::make_shared<Impl>()) {}
RunLoop::~RunLoop() {
    // The watcher's thread posts here: it ends before the loop does.
    std::shared_ptr<detail::FdWatcher> watcher;
    {
        std::lock_guard lock(impl_->watcherMutex);
        watcher = std::move(impl_->watcher);
    }
    if (watcher) watcher->shutDown();
}

std::shared_ptr<detail::FdWatcher> RunLoop::fdWatcher() {
    std::lock_guard lock(impl_->watcherMutex);
    if (!impl_->watcher) impl_->watcher = detail::FdWatcher::start(*this);
    return impl_->watcher;
}

ObserverToken RunLoop::watchFileDescriptor(int fd, FdCallback callback, unsigned interest) {
    return fdWatcher()->add(fd, std::move(callback), interest);
}

RunLoop& RunLoop::main() {
    // Never destroyed: other threads may still post to it while the process exits.
    static RunLoop* loop = [] {
        auto* l = new RunLoop();
        l->impl_->owner.store(kInitialThread);
        l->impl_->traced = true;
        l->impl_->mergesFreedBlocks = true;
        return l;
    }();
    return *loop;
}

bool RunLoop::isMainThread() { return main().isCurrent(); }

bool RunLoop::isCurrent() const { return impl_->owner.load() == std::this_thread::get_id(); }

void RunLoop::becomeOwner() { impl_->owner.store(std::this_thread::get_id()); }

void RunLoop::post(Work work) {
    {
        std::lock_guard lock(impl_->m);
        impl_->items.push_back(std::move(work));
        ++impl_->generation;
    }
    impl_->cv.notify_all();
}

void RunLoop::wake() {
    {
        std::lock_guard lock(impl_->m);
        ++impl_->generation;
    }
    impl_->cv.notify_all();
}

void RunLoop::sync(const Work& work) {
    if (isCurrent()) {
        work();
        return;
    }
    struct Done {
        std::atomic<bool> done{false};
        std::mutex m;
        std::condition_variable cv;
    };
    auto done = std::make_shared<Done>();
    post([&work, done, impl = impl_.get()] {
        work();
        impl->answeredHandOver.store(true, std::memory_order_relaxed);
        {
            std::lock_guard lock(done->m);
            done->done.store(true, std::memory_order_release);
        }
        done->cv.notify_all();
    });
    if (spinFor([&] { return done->done.load(std::memory_order_acquire); })) return;
    WorkerPool::BlockingScope blocking;
    std::unique_lock lock(done->m);
    done->cv.wait(lock, [&] { return done->done.load(std::memory_order_acquire); });
}

std::size_t RunLoop::pendingCount() const {
    std::lock_guard lock(impl_->m);
    return impl_->items.size();
}

void RunLoop::run() {
    becomeOwner();
    std::unique_lock lock(impl_->m);
    for (;;) {
        if (impl_->stopRequests > 0) {
            --impl_->stopRequests;
            return;
        }
        if (impl_->items.empty()) {
            const auto seen = impl_->generation.load();
            lock.unlock();
            if (impl_->spinAfterHandOver(seen)) {
                lock.lock();
                continue;
            }
            impl_->goingIdle();
            lock.lock();
            if (impl_->items.empty() && impl_->stopRequests == 0) impl_->cv.wait(lock);
            continue;
        }
        Work work = std::move(impl_->items.front());
        impl_->items.pop_front();
        lock.unlock();
        impl_->runItem(work);
        lock.lock();
    }
}

void RunLoop::stop() {
    {
        std::lock_guard lock(impl_->m);
        ++impl_->stopRequests;
        ++impl_->generation;
    }
    impl_->cv.notify_all();
}

bool RunLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    becomeOwner();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::uint64_t seen = impl_->generation.load(std::memory_order_acquire);
        if (done()) return true;
        Work work;
        if (impl_->popOne(&work)) {
            impl_->runItem(work);
            continue;
        }
        if (impl_->spinAfterHandOver(seen)) continue;
        impl_->goingIdle();
        // Conditions changed by other threads without a post are seen by the next poll.
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return done();
        auto until = std::min(deadline, now + kPollInterval);
        std::unique_lock lock(impl_->m);
        impl_->cv.wait_until(lock, until, [&] {
            return impl_->generation != seen || !impl_->items.empty();
        });
    }
}

bool RunLoop::runUntilIdle(std::chrono::milliseconds timeout) {
    auto& pool = WorkerPool::shared();
    // Quiet pool first: a dispatched item posts to this loop before it counts as ended.
    return runUntil([&] { return pool.isQuiet() && pendingCount() == 0; }, timeout);
}

std::size_t RunLoop::runPending() {
    becomeOwner();
    std::size_t n = pendingCount();
    std::size_t ran = 0;
    Work work;
    while (ran < n && impl_->popOne(&work)) {
        impl_->runItem(work);
        ++ran;
    }
    return ran;
}

namespace detail {

void settleForClock() {
    RunLoop& main = RunLoop::main();
    if (main.isCurrent()) {
        main.runUntilIdle();
        return;
    }
    // Off the main thread only the dispatch queues can be waited for.
    auto& pool = WorkerPool::shared();
    while (!pool.isQuiet()) std::this_thread::yield();
}

}  // namespace detail

}  // namespace platform
