#include "platform/foundation/WorkerPool.h"

#include "platform/foundation/FutexCondition.h"
#include "platform/foundation/RunLoop.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <list>
#include <mutex>
#include <thread>

namespace platform {

namespace {
constexpr std::size_t kLevels = 5;
// A task in a list node of its own: made and freed outside the lock, spliced in and out
// under it (no allocation while the lock is held).
using TaskList = std::list<std::function<void()>>;
}  // namespace

struct WorkerPool::Impl {
    std::mutex m;
    // FutexCondition: a notify never waits for other threads. Notified after `m` is left.
    FutexCondition cv;
    std::array<TaskList, kLevels> tasks;  // index = priority
    std::size_t pending = 0;
    std::size_t threads = 0;
    std::size_t idle = 0;
    std::size_t busy = 0;
    std::size_t blocked = 0;
    std::size_t width = 4;
    std::atomic<long> outstanding{0};
    ThreadStarter startThread;

    // What to do once the lock is left.
    struct Wake {
        bool notify = false;
        bool spawn = false;
    };

    std::size_t active() const { return busy > blocked ? busy - blocked : 0; }

    void takeTask(TaskList& out) {
        for (std::size_t level = kLevels; level-- > 0;) {
            if (!tasks[level].empty()) {
                out.splice(out.end(), tasks[level], tasks[level].begin());
                --pending;
                return;
            }
        }
    }

    // Called with the lock held when there may be work that no running thread can take. An
    // idle thread that was woken stays counted as idle until it takes its task, so idle
    // threads can take only as many tasks as there are of them: work beyond that gets a new
    // thread (several tasks submitted at once to a pool with one idle thread would otherwise
    // wait for each other, and one that waits on another would never end).
    Wake wakeFor() {
        Wake wake;
        if (pending == 0 || active() >= width) return wake;
        wake.notify = idle > 0;
        if (pending <= idle || active() + idle >= width) return wake;
        ++threads;
        wake.spawn = true;
        return wake;
    }

    // Called without the lock.
    void act(Wake wake) {
        if (wake.notify) cv.notify_one();
        if (wake.spawn) startThread([this] { workerLoop(); });
    }

    void workerLoop();
};

namespace {
thread_local WorkerPool::Impl* tlsPool = nullptr;
}  // namespace

void WorkerPool::Impl::workerLoop() {
    tlsPool = this;
    ::pthread_setname_np(::pthread_self(), "pool-worker");  // for top -H and /proc
    std::unique_lock lock(m);
    for (;;) {
        ++idle;
        cv.wait(lock, [this] { return pending > 0 && active() < width; });
        --idle;
        TaskList task;
        takeTask(task);
        ++busy;
        lock.unlock();
        task.front()();
        task.clear();
        lock.lock();
        --busy;
        if (pending > 0) {
            lock.unlock();
            cv.notify_one();
            lock.lock();
        }
    }
}

WorkerPool& WorkerPool::shared() {
    // Never destroyed: its threads run until the process exits.
    static WorkerPool* pool = new WorkerPool();
    return *pool;
}

WorkerPool::WorkerPool()
    : WorkerPool(std::max<std::size_t>(4, std::thread::hardware_concurrency()),
                 [](std::function<void()> loop) { std::thread(std::move(loop)).detach(); }) {}

WorkerPool::WorkerPool(std::size_t width, ThreadStarter startThread) : impl_(new Impl) {
    impl_->width = std::max<std::size_t>(1, width);
    impl_->startThread = std::move(startThread);
}

void WorkerPool::submit(QualityOfService qos, std::function<void()> task) {
    auto level = std::min<std::size_t>(static_cast<std::size_t>(qos), kLevels - 1);
    TaskList node;
    node.push_back(std::move(task));
    Impl::Wake wake;
    {
        std::lock_guard lock(impl_->m);
        impl_->tasks[level].splice(impl_->tasks[level].end(), node);
        ++impl_->pending;
        wake = impl_->wakeFor();
    }
    impl_->act(wake);
}

std::size_t WorkerPool::width() const { return impl_->width; }

void WorkerPool::beginWork() { impl_->outstanding.fetch_add(1, std::memory_order_acq_rel); }

void WorkerPool::endWork() {
    if (impl_->outstanding.fetch_sub(1, std::memory_order_acq_rel) == 1) RunLoop::main().wake();
}

bool WorkerPool::isQuiet() const { return impl_->outstanding.load(std::memory_order_acquire) == 0; }

bool WorkerPool::isPoolThread() { return tlsPool != nullptr; }

WorkerPool::BlockingScope::BlockingScope() : pool_(tlsPool) {
    if (!pool_) return;
    Impl::Wake wake;
    {
        std::lock_guard lock(pool_->m);
        ++pool_->blocked;
        wake = pool_->wakeFor();
    }
    pool_->act(wake);
}

WorkerPool::BlockingScope::~BlockingScope() {
    if (!pool_) return;
    std::lock_guard lock(pool_->m);
    --pool_->blocked;
}

}  // namespace platform
