/*
 * Opens a store file with the merged object model and hands out its main and child contexts. Model
 * descriptions are collected in a registry until the first database asks for model(), which builds
 * and freezes them. The store itself opens later, when mainThreadContext() is first called,
 * directly or through a child context. Asynchronous saves run inside background tasks, and the
 * test reset counts those tasks to learn when saving is over.
 */
#include "Database/MediaDB.h"

#include <mutex>
#include <system_error>
#include <vector>

#include "Logging/Log.h"
#include "platform/foundation/BackgroundTask.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {
namespace {

// The marker an earlier version could leave to keep the file out of backups.
constexpr const char* kExcludedFromBackupAttribute = "excluded-from-backup";

struct ModelRegistry {
    std::mutex mutex;
    std::vector<std::function<void(platform::ManagedObjectModel&)>> describers;
    std::shared_ptr<const platform::ManagedObjectModel> built;
};

// Created on first use and never destroyed, so registrations made during static initialisation
// work in whatever order they run, and the registry is still there during exit.
ModelRegistry& registry() {
    static ModelRegistry* r = new ModelRegistry();
    return *r;
}

}  // namespace

void MediaDB::registerModel(std::function<void(platform::ManagedObjectModel&)> describe) {
    auto& r = registry();
    std::lock_guard<std::mutex> l(r.mutex);
    // A built model has already been handed out, so a late description cannot join it.
    if (r.built) {
        zzLogMessage(__FILE__, __LINE__, __func__, "repo", kLogError, "[E] model registered after first use: ignored");
        return;
    }
    r.describers.push_back(std::move(describe));
}

std::shared_ptr<const platform::ManagedObjectModel> MediaDB::model() {
    auto& r = registry();
    std::lock_guard<std::mutex> l(r.mutex);
    if (!r.built) {
        auto m = std::make_shared<platform::ManagedObjectModel>();
        // The describers run while the registry's mutex is held: one that called registerModel()
        // or model() would lock itself out. They run in registration order.
        for (auto& d : r.describers) d(*m);
        std::string problem = m->finalize();
        // A problem is only logged; the model is still kept and returned, so it is not rebuilt on
        // later calls.
        if (!problem.empty())
            zzLogMessage(__FILE__, __LINE__, __func__, "repo", kLogError, "[E] invalid model: %s", problem.c_str());
        r.built = std::move(m);
    }
    return r.built;
}

namespace {
std::mutex sharedMutex;
MediaDB* sharedInstance = nullptr;  // owned; dropped only by resetSharedForTesting()
}  // namespace

MediaDB& MediaDB::sharedDB() {
    std::lock_guard<std::mutex> l(sharedMutex);
    if (sharedInstance == nullptr) sharedInstance = new MediaDB("MediaDB.sqlite3");
    return *sharedInstance;
}

bool MediaDB::resetSharedForTesting() {
    MediaDB* db = nullptr;
    {
        // The lock is released before the main loop runs, because a completion running there may
        // call sharedDB(), which takes the same mutex.
        std::lock_guard<std::mutex> l(sharedMutex);
        db = sharedInstance;
    }
    if (db == nullptr) return true;
    // Saves in flight end on the main loop (their completions) after the root context wrote.
    auto& loop = platform::RunLoop::main();
    // The main loop is run to idle only if the task count reached 0 in time. A timeout in either
    // step makes drained false, but the steps below still run.
    bool drained = loop.runUntil([] {
        return platform::BackgroundTasks::shared().runningCount() == 0;
    }) && loop.runUntilIdle();
    db->coreDataStack().checkpoint();
    {
        // The pointer is cleared before the delete, so a later sharedDB() makes a new database
        // instead of returning the dying one.
        std::lock_guard<std::mutex> l(sharedMutex);
        sharedInstance = nullptr;
    }
    delete db;
    return drained;
}

MediaDB::MediaDB(const std::string& storeFilename, std::filesystem::path folder) {
    namespace fs = std::filesystem;
    // An empty folder argument selects the data folder. The error code overloads keep a file
    // system failure from throwing out of the constructor.
    if (folder.empty()) folder = platform::files::dataFolder();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) fs::create_directories(folder, ec);
    storePath_ = folder / storeFilename;
    stack_ = std::make_unique<platform::StoreStack>(storePath_.string(), model());
    // The application core's "did enter background" notification (the name is the system's).
    backgroundObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        "UIApplicationDidEnterBackgroundNotification", [this](const platform::Notification&) { saveMainContextForBackground(); });
}

void MediaDB::saveMainContextForBackground() {
    // A store nobody opened has nothing to save, and is not opened for it.
    if (coreDataStack().openState() == platform::StoreStack::OpenState::NotOpened) return;
    auto main = mainThreadContext();
    if (main->hasChanges()) saveMOC(main);
}

std::shared_ptr<MediaDB::Context> MediaDB::mainThreadContext() {
    // Read before mainContext() is called, since that call opens the store and the state would no
    // longer show a first use.
    bool first = coreDataStack().openState() == platform::StoreStack::OpenState::NotOpened;
    auto main = stack_->mainContext();
    if (first) {
        // The database belongs in backups: drop any marker that kept it out.
        platform::files::removeExtendedAttribute(storePath_, kExcludedFromBackupAttribute);
        if (stack_->openState() != platform::StoreStack::OpenState::Opened)
            zzLogMessage(__FILE__, __LINE__, __func__, "repo", kLogError, "[E] store %s could not be opened: %s",
                         storePath_.c_str(), stack_->openError().description().c_str());
    }
    // Returned even when opening failed; the caller learns of the failure from the stack's open
    // state or from a failing save.
    return main;
}

std::shared_ptr<MediaDB::Context> MediaDB::createChildBackgroundContext() {
    return createChildContextWithConcurrencyType(Context::ConcurrencyType::PrivateQueue);
}

std::shared_ptr<MediaDB::Context> MediaDB::createChildContextWithConcurrencyType(Context::ConcurrencyType type) {
    // Called for its side effect: when a child context is the first use of the database, the
    // backup marker is still removed and an opening failure is still logged.
    mainThreadContext();
    return stack_->createChildContext(type);
}

void MediaDB::saveMOC(const std::shared_ptr<Context>& context, Completion completion) {
    // With no context the completion is not called at all.
    if (!context) return;
    auto& tasks = platform::BackgroundTasks::shared();
    // The task begins before the save is queued and ends after the completion has returned. While
    // a completion is still running, the running count therefore stays above 0 and
    // resetSharedForTesting() keeps waiting.
    const auto task = tasks.begin("save " + storePath_.filename().string());
    context->saveAsync([completion = std::move(completion), task](bool ok, const platform::Error& error) {
        if (completion) completion(ok, error);
        platform::BackgroundTasks::shared().end(task);
    });
}

void MediaDB::saveMainMOCWithCompletionHandler(Completion completion) {
    saveMOC(mainThreadContext(), std::move(completion));
}

std::shared_ptr<platform::ManagedObject> insertNewObjectForEntityForName(platform::ManagedObjectContext& context,
                                                                         std::string_view entityName) {
    return context.insertNewObject(entityName);
}

bool saveIfChanged(platform::ManagedObjectContext& context) {
    if (!context.hasChanges()) return true;
    platform::Error error;
    bool ok = context.save(&error);
    if (!ok)
        zzLogMessage(__FILE__, __LINE__, __func__, "repo", kLogError, "[E] %s::moc.save: success=%d error=%s",
                     "-[NSManagedObjectContext(Varlune) saveIfChanged]", ok ? 1 : 0, error.description().c_str());
    return ok;
}

}  // namespace tonaric
