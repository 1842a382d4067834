#include "platform/foundation/WorkerPool.h"

#include "platform/foundation/FutexCondition.h"
#include "platform/foundation/RunLoop.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

namespace {
thread_local bool tlsOnPoolThread = false;
constexpr std::size_t kLevels = 5;
}  // namespace

struct WorkerPool::Impl {
    std::mutex m;
    // Notified under `m` (submit, a task ending): its notify must not wait for other threads.
    FutexCondition cv;
    std::array<std::deque<std::function<void()>>, kLevels> tasks;  // index = priority
    std::size_t pending = 0;
    std::size_t threads = 0;
    std::size_t idle = 0;
    std::size_t busy = 0;
    std::size_t blocked = 0;
    std::size_t width = 4;
    std::atomic<long> outstanding{0};

    std::size_t active() const { return busy > blocked ? busy - blocked : 0; }

    bool takeTask(std::function<void()>* out) {
        for (std::size_t level = kLevels; level-- > 0;) {
            if (!tasks[level].empty()) {
                *out = std::move(tasks[level].front());
                tasks[level].pop_front();
                --pending;
                return true;
            }
        }
        return false;
    }

    // Called with the lock held when there is work that no running thread can take. An idle
    // thread that was woken stays counted as idle until it takes its task, so idle threads
    // can take only as many tasks as there are of them: work beyond that gets a new thread
    // (several tasks submitted at once to a pool with one idle thread would otherwise wait
    // for each other, and one that waits on another would never end).
    void spawnIfNeeded() {
        if (pending == 0 || active() >= width) return;
        if (idle > 0) cv.notify_one();
        if (pending <= idle || active() + idle >= width) return;
        ++threads;
        std::thread([this] { workerLoop(); }).detach();
    }

    void workerLoop() {
        tlsOnPoolThread = true;
        ::pthread_setname_np(::pthread_self(), "pool-worker");  // for top -H and /proc
        std::unique_lock lock(m);
        for (;;) {
            ++idle;
            cv.wait(lock, [this] { return pending > 0 && active() < width; });
            --idle;
            std::function<void()> task;
            takeTask(&task);
            ++busy;
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
            --busy;
            if (pending > 0) cv.notify_one();
        }
    }
};

WorkerPool& WorkerPool::shared() {
    // Never destroyed: its threads run until the process exits.
    static WorkerPool* pool = new WorkerPool();
    return *pool;
}

WorkerPool::WorkerPool() : impl_(new Impl) {
    unsigned hw = std::thread::hardware_concurrency();
    impl_->width = std::max<std::size_t>(4, hw);
}

void WorkerPool::submit(QualityOfService qos, std::function<void()> task) {
    auto level = std::min<std::size_t>(static_cast<std::size_t>(qos), kLevels - 1);
    std::lock_guard lock(impl_->m);
    impl_->tasks[level].push_back(std::move(task));
    ++impl_->pending;
    impl_->spawnIfNeeded();
}

std::size_t WorkerPool::width() const { return impl_->width; }

void WorkerPool::beginWork() { impl_->outstanding.fetch_add(1, std::memory_order_acq_rel); }

void WorkerPool::endWork() {
    if (impl_->outstanding.fetch_sub(1, std::memory_order_acq_rel) == 1) RunLoop::main().wake();
}

bool WorkerPool::isQuiet() const { return impl_->outstanding.load(std::memory_order_acquire) == 0; }

bool WorkerPool::isPoolThread() { return tlsOnPoolThread; }

WorkerPool::BlockingScope::BlockingScope() : onPoolThread_(tlsOnPoolThread) {
    if (!onPoolThread_) return;
    auto* impl = WorkerPool::shared().impl_;
    std::lock_guard lock(impl->m);
    ++impl->blocked;
    impl->spawnIfNeeded();
}

WorkerPool::BlockingScope::~BlockingScope() {
    if (!onPoolThread_) return;
    auto* impl = WorkerPool::shared().impl_;
    std::lock_guard lock(impl->m);
    --impl->blocked;
}

}  // namespace platform
