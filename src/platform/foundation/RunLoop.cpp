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
}  // namespace

struct RunLoop::Impl {
    mutable std::mutex m;
    std::condition_variable cv;
    std::deque<Work> items;
    std::uint64_t generation = 0;  // bumped by every post and wake
    int stopRequests = 0;
    std::atomic<std::thread::id> owner{};
    std::mutex watcherMutex;
    std::shared_ptr<detail::FdWatcher> watcher;  // started with the first watch

    bool traced = false;  // the main loop: its items are timed while tracing is on
    bool mergesFreedBlocks = false;  // the main loop: see `goingIdle`
    std::chrono::steady_clock::time_point lastMerge{};

    // The loop has nothing to run: the thread's freed small blocks are merged now, in a short
    // step, rather than all together in the middle of some later item.
    void goingIdle() {
        if (!mergesFreedBlocks) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastMerge < kMergeInterval) return;
        lastMerge = now;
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
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    post([&work, done] {
        work();
        {
            std::lock_guard lock(done->m);
            done->done = true;
        }
        done->cv.notify_all();
    });
    WorkerPool::BlockingScope blocking;
    std::unique_lock lock(done->m);
    done->cv.wait(lock, [&] { return done->done; });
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
            lock.unlock();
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
        std::uint64_t seen;
        {
            std::lock_guard lock(impl_->m);
            seen = impl_->generation;
        }
        if (done()) return true;
        Work work;
        if (impl_->popOne(&work)) {
            impl_->runItem(work);
            continue;
        }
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
