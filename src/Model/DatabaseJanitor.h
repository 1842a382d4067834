#pragma once
// DatabaseJanitor: removes, in the background, the content of the servers the user deleted
// (deleting a server only marks its record). The app starts it when it has entered the
// background with nothing else to do and cancels it when it returns to the foreground; a
// cancelled run keeps what it deleted so far and the next run carries on.
//
// The work runs on the root context's queue, straight on the store; every save it makes is
// merged into the main context, so an object of a deleted server that the main thread still
// holds is marked deleted instead of being read from a row that is gone.
//
// Threads: executeCleanupTasks, cancelCleanupTasks and isCleaningUp on the main thread; the
// clean-up itself on the root context's queue, where it may block on the store file (and
// the main thread's saves wait for it meanwhile). The end of a run is posted to the main
// run loop.

#include <atomic>
#include <memory>
#include <optional>

#include "platform/foundation/Error.h"

namespace platform {
class ManagedObjectContext;
}

namespace tonaric {

class DatabaseJanitor : public std::enable_shared_from_this<DatabaseJanitor> {
public:
    // `root` writes the store; `main` is the main-thread context, told of the deletions.
    DatabaseJanitor(std::shared_ptr<platform::ManagedObjectContext> root,
                    std::shared_ptr<platform::ManagedObjectContext> main);

    // Starts a clean-up unless one runs (then it starts nothing).
    void executeCleanupTasks();
    // Asks a running clean-up to stop after its current deletion; nothing when idle.
    void cancelCleanupTasks();
    bool isCleaningUp() const { return cleaningUp_; }
    // Why the last finished run stopped early: a save to the store failed. The run rolled back
    // what it had not saved and left the rest of the deleted servers to the next run.
    const std::optional<platform::Error>& lastError() const { return lastError_; }

private:
    void cleanUp();
    void finish(std::optional<platform::Error> error);

    std::shared_ptr<platform::ManagedObjectContext> root_, main_;
    bool cleaningUp_ = false;                    // main thread
    std::optional<platform::Error> lastError_;  // main thread
    std::atomic<bool> cancelled_{false};
};

}  // namespace tonaric
