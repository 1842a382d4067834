/*
 * Runs closures on queues: serial ones one at a time, concurrent ones side by side with barriers,
 * and main ones through the main run loop. Queue handles share a QueueImpl, which stores items and
 * hands them to the common worker pool; a finished item or batch pumps the queue again. Each queue
 * has its own mutex, which is not held while an item runs, so items may add to their own queue. A
 * per-thread list of running queues answers which queue the caller is on. Groups count open work
 * and queue their notifications when the count falls to zero.
 */
#include "platform/foundation/DispatchQueue.h"

#include "platform/foundation/RunLoop.h"

#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

namespace detail {

enum class QueueKind { Main, Serial, Concurrent };

struct QueueItem {
    DispatchQueue::Work work;
    bool barrier = false;
};

namespace {
// Queues whose items run on this thread, innermost last.
thread_local std::vector<const QueueImpl*> tlsRunning;

// The destructor takes the queue off the list again even when the item throws.
struct RunningScope {
    explicit RunningScope(const QueueImpl* q) { tlsRunning.push_back(q); }
    ~RunningScope() { tlsRunning.pop_back(); }
};

// Items handed to the pool per turn of a serial queue, so that a busy serial queue does not
// keep a pool thread from other queues for ever.
constexpr int kSerialBatch = 16;
}  // namespace

// Pool tasks hold a shared reference, so a queue lives until its items have run even if every
// handle is gone. This needs creation through make_shared. The main queue uses only the kind and
// label here, as its items go to the run loop.
struct QueueImpl : std::enable_shared_from_this<QueueImpl> {
    QueueKind kind;
    std::string label;
    QualityOfService qos;

    std::mutex m;
    std::deque<QueueItem> items;
    bool draining = false;       // serial: a drain task is queued or running
    std::size_t running = 0;     // concurrent: items running now
    bool barrierRunning = false; // concurrent

    QueueImpl(QueueKind k, std::string l, QualityOfService q) : kind(k), label(std::move(l)), qos(q) {}

    void enqueue(QueueItem item) {
        // Counted before the item becomes visible to the pool, so that the matching endWork cannot
        // come first. Each item gets one such pair.
        WorkerPool::shared().beginWork();
        std::lock_guard lock(m);
        items.push_back(std::move(item));
        pumpLocked();
    }

    // With `m` held: hands runnable items to the pool.
    void pumpLocked() {
        auto& pool = WorkerPool::shared();
        if (kind == QueueKind::Serial) {
            // At most one drain task exists at a time; this is what keeps the items in order and
            // apart.
            if (draining || items.empty()) return;
            draining = true;
            pool.submit(qos, [self = shared_from_this()] { self->drainSerial(); });
            return;
        }
        while (!items.empty() && !barrierRunning) {
            if (items.front().barrier) {
                // A barrier waits at the front until the running items are done, and holds back
                // what is behind it. With A, B, barrier, C queued, A and B start together, the
                // barrier follows both, and C comes last.
                if (running > 0) return;
                barrierRunning = true;
            }
            QueueItem item = std::move(items.front());
            items.pop_front();
            // Counted when handed over, not when started, so a barrier also waits for items still
            // queued in the pool.
            ++running;
            bool barrier = item.barrier;
            pool.submit(qos, [self = shared_from_this(), work = std::move(item.work), barrier] {
                self->runConcurrent(work, barrier);
            });
        }
    }

    void drainSerial() {
        for (int n = 0; n < kSerialBatch; ++n) {
            QueueItem item;
            {
                std::lock_guard lock(m);
                if (items.empty()) {
                    // Cleared under the same lock that enqueue takes: a new item is either seen by
                    // the check above or finds draining false and starts a new drain.
                    draining = false;
                    return;
                }
                item = std::move(items.front());
                items.pop_front();
            }
            {
                RunningScope scope(this);
                item.work();
            }
            // Releases what the closure captured before the item is reported as finished.
            item.work = nullptr;
            WorkerPool::shared().endWork();
        }
        std::lock_guard lock(m);
        // The batch is used up, so this task steps down and a new one is submitted if items
        // remain; 40 waiting items take turns of 16, 16 and 8.
        draining = false;
        pumpLocked();
    }

    void runConcurrent(const DispatchQueue::Work& work, bool barrier) {
        {
            RunningScope scope(this);
            work();
        }
        {
            std::lock_guard lock(m);
            // The last item to finish ahead of a barrier brings this to 0, and the pump below then
            // starts the barrier.
            --running;
            if (barrier) barrierRunning = false;
            pumpLocked();
        }
        WorkerPool::shared().endWork();
    }
};

// Notifications are stored only while the count is above zero; each keeps a handle to its queue.
struct GroupImpl {
    std::mutex m;
    std::condition_variable cv;
    long count = 0;
    std::vector<std::pair<DispatchQueue, DispatchQueue::Work>> notifications;
};

}  // namespace detail

using detail::QueueImpl;
using detail::QueueKind;

DispatchQueue DispatchQueue::serial(std::string label, QualityOfService qos) {
    return DispatchQueue(std::make_shared<QueueImpl>(QueueKind::Serial, std::move(label), qos));
}

DispatchQueue DispatchQueue::concurrent(std::string label, QualityOfService qos) {
    return DispatchQueue(std::make_shared<QueueImpl>(QueueKind::Concurrent, std::move(label), qos));
}

DispatchQueue DispatchQueue::main() {
    // Allocated once and never destroyed, so the queue stays usable during program exit.
    static auto* impl = new std::shared_ptr<QueueImpl>(
        std::make_shared<QueueImpl>(QueueKind::Main, "main", QualityOfService::UserInteractive));
    return DispatchQueue(*impl);
}

DispatchQueue DispatchQueue::global(QualityOfService qos) {
    // The quality-of-service value is the index into this array, so the names must stand in the
    // order of the enum.
    static auto* queues = [] {
        auto* a = new std::array<std::shared_ptr<QueueImpl>, 5>();
        const char* names[] = {"global.background", "global.utility", "global.default",
                               "global.user-initiated", "global.user-interactive"};
        for (int i = 0; i < 5; ++i) {
            (*a)[i] = std::make_shared<QueueImpl>(QueueKind::Concurrent, names[i],
                                                  static_cast<QualityOfService>(i));
        }
        return a;
    }();
    return DispatchQueue((*queues)[static_cast<std::size_t>(qos)]);
}

std::string DispatchQueue::currentLabel() {
    if (!detail::tlsRunning.empty()) return detail::tlsRunning.back()->label;
    return RunLoop::isMainThread() ? "main" : "";
}

void DispatchQueue::async(Work work) const {
    if (impl_->kind == QueueKind::Main) {
        RunLoop::main().post(std::move(work));
        return;
    }
    impl_->enqueue({std::move(work), false});
}

void DispatchQueue::async(const DispatchGroup& group, Work work) const {
    // Entered before the item is queued, so a wait or notify right after this call already takes
    // it into account.
    group.enter();
    async([g = group, work = std::move(work)] {
        work();
        g.leave();
    });
}

void DispatchQueue::barrierAsync(Work work) const {
    if (impl_->kind != QueueKind::Concurrent) {
        async(std::move(work));  // every item of a serial queue is a barrier already
        return;
    }
    impl_->enqueue({std::move(work), true});
}

void DispatchQueue::sync(const Work& work) const {
    if (impl_->kind == QueueKind::Main) {
        RunLoop::main().sync(work);
        return;
    }
    // The new item could not start before the current one ends, which would be waiting for it;
    // aborting with a message replaces a silent hang.
    if (impl_->kind == QueueKind::Serial && isCurrent()) {
        std::fprintf(stderr, "DispatchQueue::sync on serial queue '%s' from its own item\n",
                     impl_->label.c_str());
        std::abort();
    }
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    // Shared with the item because the waiter may return while the item is still inside
    // notify_all. The work itself can go by reference, since this function returns only after it
    // has run.
    auto done = std::make_shared<Done>();
    impl_->enqueue({[&work, done] {
                        work();
                        {
                            std::lock_guard lock(done->m);
                            done->done = true;
                        }
                        done->cv.notify_all();
                    },
                    false});
    WorkerPool::BlockingScope blocking;
    std::unique_lock lock(done->m);
    // The predicate covers an item that finished before the wait began, as well as spurious
    // wake-ups.
    done->cv.wait(lock, [&] { return done->done; });
}

void DispatchQueue::after(Clock::Duration delay, Work work) const {
    auto clock = Clock::current();
    // The clock's thread only passes the work on; the captured handle keeps the queue alive until
    // then.
    clock->schedule(clock->now() + delay, [q = *this, work = std::move(work)]() mutable {
        q.async(std::move(work));
    });
}

const std::string& DispatchQueue::label() const { return impl_->label; }
bool DispatchQueue::isSerial() const { return impl_->kind != QueueKind::Concurrent; }
bool DispatchQueue::isMain() const { return impl_->kind == QueueKind::Main; }

bool DispatchQueue::isCurrent() const {
    if (impl_->kind == QueueKind::Main) return RunLoop::isMainThread();
    // Searches the whole list, so outer queues count as current too, not just the innermost.
    for (const QueueImpl* q : detail::tlsRunning) {
        if (q == impl_.get()) return true;
    }
    return false;
}

// ---- DispatchGroup ----

DispatchGroup::DispatchGroup() : impl_(std::make_shared<detail::GroupImpl>()) {}

void DispatchGroup::enter() const {
    std::lock_guard lock(impl_->m);
    ++impl_->count;
}

void DispatchGroup::leave() const {
    // A waiter may destroy this handle as soon as it wakes: work on a reference of our own.
    auto impl = impl_;
    std::vector<std::pair<DispatchQueue, DispatchQueue::Work>> due;
    {
        std::lock_guard lock(impl->m);
        if (impl->count <= 0) {
            std::fprintf(stderr, "DispatchGroup::leave without a matching enter\n");
            std::abort();
        }
        if (--impl->count > 0) return;
        // Taken out under the lock, so each notification is sent once; those added later belong to
        // the next round.
        due.swap(impl->notifications);
        impl->cv.notify_all();
    }
    // Queued after the lock is released, as async takes the queue's own lock.
    for (auto& [queue, work] : due) queue.async(std::move(work));
}

void DispatchGroup::notify(const DispatchQueue& queue, DispatchQueue::Work work) const {
    {
        std::lock_guard lock(impl_->m);
        // Checked under the lock that leave takes, so the last leave either sees the new
        // notification or has already brought the count to zero, and the work is queued at once.
        if (impl_->count > 0) {
            impl_->notifications.emplace_back(queue, std::move(work));
            return;
        }
    }
    queue.async(std::move(work));
}

bool DispatchGroup::wait(Clock::Duration timeout) const {
    WorkerPool::BlockingScope blocking;
    std::unique_lock lock(impl_->m);
    auto empty = [&] { return impl_->count == 0; };
    // The largest duration means no time limit. It is handled apart because wait_for would add it
    // to the current time and overflow.
    if (timeout == Clock::Duration::max()) {
        impl_->cv.wait(lock, empty);
        return true;
    }
    // False when the time ran out first. The limit is measured in real time, not by the platform
    // clock.
    return impl_->cv.wait_for(lock, timeout, empty);
}

}  // namespace platform
