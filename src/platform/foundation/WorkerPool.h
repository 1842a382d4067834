#pragma once
// The thread pool under every dispatch queue and operation queue.
//
// Tasks run highest priority first, first come first served within a priority. The pool
// keeps up to `width()` threads busy; a task that blocks on other pool work (a synchronous
// dispatch, a group wait, waiting for an operation) opens a BlockingScope so that another
// thread may run in its place, which keeps waits on the pool from deadlocking it.
//
// The main thread hands work to the pool many times a turn, so the pool's lock is only ever
// held to move a task in or out of its queue and to count threads: a thread is started, a
// sleeping one woken and a finished task destroyed after the lock is left. Otherwise the
// main thread waits, in `submit`, behind a worker that holds the lock while the system
// makes a thread (on a busy machine, while that worker waits for a CPU).
//
// It also counts outstanding dispatched work so that tests (RunLoop::runUntilIdle and the
// virtual clock) can wait until the system is quiet.
//
// Threads: every method may be called from any thread.

#include <cstddef>
#include <functional>

namespace platform {

enum class QualityOfService { Background = 0, Utility = 1, Default = 2, UserInitiated = 3, UserInteractive = 4 };

class WorkerPool {
public:
    // Starts a thread that runs the given loop (and never returns from it).
    using ThreadStarter = std::function<void(std::function<void()> loop)>;

    static WorkerPool& shared();
    // A pool of its own, for tests: `startThread` starts each of its threads. It is never
    // destroyed (its threads run until the process exits).
    WorkerPool(std::size_t width, ThreadStarter startThread);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(QualityOfService qos, std::function<void()> task);
    std::size_t width() const;

    // Outstanding work: begun when handed to a queue, ended after it ran.
    void beginWork();
    void endWork();
    bool isQuiet() const;

    struct Impl;

    // Tells the pool of the current thread that its task waits for other pool work.
    class BlockingScope {
    public:
        BlockingScope();
        ~BlockingScope();
        BlockingScope(const BlockingScope&) = delete;
        BlockingScope& operator=(const BlockingScope&) = delete;

    private:
        Impl* pool_;  // nothing off the pools' threads
    };

    // True on a thread of any pool.
    static bool isPoolThread();

private:
    WorkerPool();
    Impl* impl_;
};

}  // namespace platform
