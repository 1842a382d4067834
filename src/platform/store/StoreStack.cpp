/*
 * Opens the store on the first request for a context and builds the root and main contexts over
 * it. The requests go through openOnce, which tries the file, then a fresh file, then memory, and
 * publishes the outcome under mutex_. Asking for the state, a checkpoint or the log size does not
 * open anything.
 */
#include "platform/store/StoreStack.h"

#include "platform/store/sqlite/LogBacklog.h"

#include <filesystem>
#include <system_error>

namespace platform {

StoreStack::StoreStack(std::string storePath, std::shared_ptr<const ManagedObjectModel> model)
    : path_(std::move(storePath)), model_(std::move(model)) {}

void StoreStack::openOnce() {
    // Other callers wait here until the first has finished, so they find the contexts set. The
    // retry hook runs inside this call: it must not ask the stack for a context, which would wait
    // for itself.
    std::call_once(opened_, [this] {
        Error err;
        auto store = PersistentStoreCoordinator::open(model_, path_, &err);
        while (!store && retry_ && retry_(err)) store = PersistentStoreCoordinator::open(model_, path_, &err);
        OpenState state = OpenState::Opened;
        if (!store) {
            // An unreadable file is kept beside the new one for inspection, never deleted.
            namespace fs = std::filesystem;
            std::error_code ec;
            // A missing file or a directory is not moved, and the stack goes on to memory. For
            // "a.db" the log "a.db-wal" becomes "a.db.unreadable-wal", the name SQLite looks for
            // beside the moved file. A log that does not exist merely sets ec.
            if (fs::is_regular_file(path_, ec)) {
                for (const char* suffix : {"", "-wal", "-shm"})
                    fs::rename(path_ + suffix, path_ + ".unreadable" + suffix, ec);
                Error again;
                store = PersistentStoreCoordinator::open(model_, path_, &again);
                state = OpenState::RecreatedAfterFailure;
            }
        }
        if (!store) {
            Error again;
            store = PersistentStoreCoordinator::open(model_, ":memory:", &again);
            state = OpenState::InMemory;
        }
        std::lock_guard<std::mutex> l(mutex_);
        // What is kept is the last error from the original file, not one from a fallback. After a
        // retry that succeeds nothing is recorded.
        if (state != OpenState::Opened) openError_ = err;
        state_ = state;
        store_ = store;
        root_ = ManagedObjectContext::makeRoot(ManagedObjectContext::ConcurrencyType::PrivateQueue, store_);
        root_->name = "root";
        main_ = ManagedObjectContext::makeChild(ManagedObjectContext::ConcurrencyType::MainQueue, root_);
        main_->name = "main";
    });
}

std::shared_ptr<StoreStack::Context> StoreStack::rootContext() {
    openOnce();
    std::lock_guard<std::mutex> l(mutex_);
    return root_;
}

std::shared_ptr<StoreStack::Context> StoreStack::mainContext() {
    openOnce();
    std::lock_guard<std::mutex> l(mutex_);
    return main_;
}

std::shared_ptr<StoreStack::Context> StoreStack::createChildContext(Context::ConcurrencyType type) {
    auto c = ManagedObjectContext::makeChild(type, mainContext());
    c->name = "child";
    return c;
}

Error StoreStack::openError() {
    openOnce();
    std::lock_guard<std::mutex> l(mutex_);
    return openError_;
}

StoreStack::OpenState StoreStack::openState() {
    std::lock_guard<std::mutex> l(mutex_);
    return state_;
}

bool StoreStack::checkpoint() {
    std::shared_ptr<Context> root;
    std::shared_ptr<PersistentStoreCoordinator> store;
    {
        // The pointers are copied and the lock let go before the wait below, so work on the root's
        // queue can still take mutex_.
        std::lock_guard lock(mutex_);
        root = root_;
        store = store_;
    }
    if (!store) return true;  // never opened: nothing was written
    // The empty block gets its turn on the root's queue after the work queued before it.
    if (root) root->performAndWait([] {});
    return store->checkpointAll();
}

std::optional<std::uint64_t> StoreStack::logBytesToMove() const { return sqlite::logBytesNotInDatabase(path_); }

void StoreStack::saveMainContextIfChanged() {
    auto main = mainContext();
    // The check runs on the context's own queue, and the captured pointer keeps the context alive
    // until then.
    main->perform([main] {
        if (main->hasChanges()) main->saveAsync();
    });
}

}  // namespace platform
