#pragma once
// The file-descriptor side of a run loop: one thread that polls every watched descriptor and
// posts its callback to the loop when the descriptor is ready. A descriptor is not polled
// again until its callback has run, so a slow reader is never flooded with calls.
//
// Threads: `add` and the tokens' resets from any thread; callbacks on the loop's thread;
// `shutDown` from the loop's destructor. The poll thread blocks only in poll(2).

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/RunLoop.h"

namespace platform::detail {

class FdWatcher : public std::enable_shared_from_this<FdWatcher> {
public:
    static std::shared_ptr<FdWatcher> start(RunLoop& loop);
    ~FdWatcher();

    ObserverToken add(int fd, RunLoop::FdCallback callback, unsigned interest);
    // Ends the poll thread; the loop must not be used by the watcher afterwards.
    void shutDown();

    struct Watch;

private:
    explicit FdWatcher(RunLoop& loop);
    void pollThread();
    void deliver(const std::shared_ptr<Watch>& watch, unsigned events);
    void remove(const std::shared_ptr<Watch>& watch);
    void wakePoll();
    bool onLoopThreadOrStopped();

    RunLoop* loop_;
    int wakeFd_ = -1;
    std::mutex m_;
    std::vector<std::shared_ptr<Watch>> watches_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace platform::detail
