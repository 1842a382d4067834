#pragma once
// The library database: one store file, "MediaDB.sqlite3" in the app's data folder, with the
// main-thread context that screens, players and the application state use, and background
// child contexts for imports, queries and clean-ups.
//
// The model is the merged model of every model description the app registers with
// registerModel() before the database is first used (the library model registers itself).
//
// Threads: sharedDB() and the context accessors may be called from any thread. Each context
// is used on its own queue; the main context on the main thread. A synchronous save of a
// child waits for the main thread, so the main thread must never wait for a child context's
// queue while that child may save.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/store/StoreStack.h"

namespace tonaric {

class MediaDB {
public:
    using Context = platform::ManagedObjectContext;
    using Completion = std::function<void(bool success, const platform::Error& error)>;

    // The process-wide database on "MediaDB.sqlite3" in the data folder, made on first call.
    static MediaDB& sharedDB();
    // Test-only: waits for the shared database's pending saves (running the main loop until it
    // is idle and the root context has written), then closes and drops it, so that the next
    // sharedDB() opens the file of the data folder the environment names then. Call it on the
    // main thread while nothing else uses the database; a reference taken before is invalid
    // afterwards, while contexts and objects taken from it stay usable on the closed store.
    // False when the pending work did not end in time (the database is dropped anyway).
    static bool resetSharedForTesting();

    // Adds a model description to the app's model. Descriptions registered after the model
    // was first built are ignored (and logged).
    static void registerModel(std::function<void(platform::ManagedObjectModel&)> describe);
    // The merged, frozen model.
    static std::shared_ptr<const platform::ManagedObjectModel> model();

    // A database on `storeFilename` in `folder` (the app's data folder unless given). The
    // folder is created when missing, or when a file stands where it should be; a failure to
    // create it is not reported (opening the store then fails, see StoreStack).
    explicit MediaDB(const std::string& storeFilename, std::filesystem::path folder = {});

    platform::StoreStack& coreDataStack() { return *stack_; }
    const std::filesystem::path& storeURL() const { return storePath_; }

    std::shared_ptr<Context> mainThreadContext();
    // A private-queue child of the main context, without undo; the caller owns it.
    std::shared_ptr<Context> createChildBackgroundContext();
    std::shared_ptr<Context> createChildContextWithConcurrencyType(Context::ConcurrencyType type);

    // Saves the context up to the file without blocking; the completion (optional) runs on
    // the context's queue with YES only when every level saved. The save runs inside a
    // background task, so that it ends even when the app goes to the background meanwhile.
    void saveMOC(const std::shared_ptr<Context>& context, Completion completion = nullptr);
    void saveMainMOCWithCompletionHandler(Completion completion = nullptr);

    // The app went to the background: the main context's changes are saved (asynchronously).
    // Every database does it on its own when the app posts the notification (main thread).
    void saveMainContextForBackground();

private:
    std::filesystem::path storePath_;
    std::unique_ptr<platform::StoreStack> stack_;
    platform::ObserverToken backgroundObserver_;
};

// ---- helpers on every context ----

// Inserts a new object of the entity into the context.
std::shared_ptr<platform::ManagedObject> insertNewObjectForEntityForName(platform::ManagedObjectContext& context,
                                                                         std::string_view entityName);
// YES without touching anything when the context has no changes; otherwise the (climbing)
// save's result, a failure logged at error level with the tag "repo".
bool saveIfChanged(platform::ManagedObjectContext& context);

}  // namespace tonaric
