#pragma once
// The database stack: one store file, a private-queue root context that writes it, and one
// main-queue context whose parent is the root, both made on first use. Children of the main
// context are made on demand. Saves of these contexts climb to the file (see
// ManagedObjectContext::save and saveAsync).
//
// When the file cannot be opened the stack asks its retry hook; without one (or when the
// retry fails too) it moves an unreadable file aside and starts an empty one, and as a last
// resort runs on a store in memory, so the app keeps working; openError() tells what
// happened.
//
// Threads: any thread may ask for the contexts; the first request opens the store once.

#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/store/ManagedObjectContext.h"

namespace platform {

class StoreStack {
public:
    using Context = ManagedObjectContext;
    // Whether to try adding the store again after a failure (called with the error).
    using RetryHook = std::function<bool(const Error&)>;

    StoreStack(std::string storePath, std::shared_ptr<const ManagedObjectModel> model);

    void setRetryHook(RetryHook hook) { retry_ = std::move(hook); }
    const std::string& storePath() const { return path_; }

    std::shared_ptr<Context> rootContext();
    std::shared_ptr<Context> mainContext();
    // A new context whose parent is the main context; the caller owns it.
    std::shared_ptr<Context> createChildContext(Context::ConcurrencyType type);

    // The failure met while opening, if any (the stack then runs on a fallback store).
    Error openError();
    // Where the stack stands: the file, a fresh file after moving an unreadable one aside,
    // or memory only.
    enum class OpenState { NotOpened, Opened, RecreatedAfterFailure, InMemory };
    OpenState openState();

    // Saves the main context asynchronously when it has changes (the app moving to the
    // background).
    void saveMainContextIfChanged();
    // Waits for the root context's pending writes, then moves the whole log into the store
    // file and empties it, so that the file alone holds the data (a clean exit, a backup).
    // False when the log could not be emptied (a reader still holds it).
    bool checkpoint();
    // The bytes of the log that a checkpoint would move into the file: 0 when there is no
    // log, nothing when that cannot be told.
    std::optional<std::uint64_t> logBytesToMove() const;

private:
    void openOnce();

    std::string path_;
    std::shared_ptr<const ManagedObjectModel> model_;
    RetryHook retry_;
    std::once_flag opened_;
    std::mutex mutex_;
    std::shared_ptr<PersistentStoreCoordinator> store_;
    std::shared_ptr<Context> root_, main_;
    Error openError_;
    OpenState state_ = OpenState::NotOpened;
};

}  // namespace platform
