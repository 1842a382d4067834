#pragma once
// The thread pool under every dispatch queue and operation queue.
//
// Tasks run highest priority first, first come first served within a priority. The pool
// keeps up to `width()` threads busy; a task that blocks on other pool work (a synchronous
// dispatch, a group wait, waiting for an operation) opens a BlockingScope so that another
// thread may run in its place, which keeps waits on the pool from deadlocking it.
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
    static WorkerPool& shared();

    void submit(QualityOfService qos, std::function<void()> task);
    std::size_t width() const;

    // Outstanding work: begun when handed to a queue, ended after it ran.
    void beginWork();
    void endWork();
    bool isQuiet() const;

    class BlockingScope {
    public:
        BlockingScope();
        ~BlockingScope();
        BlockingScope(const BlockingScope&) = delete;
        BlockingScope& operator=(const BlockingScope&) = delete;

    private:
        bool onPoolThread_;
    };

    // True on a pool thread.
    static bool isPoolThread();

private:
    WorkerPool();
    struct Impl;
    Impl* impl_;
};

}  // namespace platform
