#pragma once
// The store file: one SQLite database (WAL) laid out from the model, one table per entity,
// join tables for many-to-many relationships. Opening it brings an older file up to the
// model when the model only adds attributes, relationships or indexes.
//
// Saves do not move the log (WAL) into the file themselves: once the log has grown by the
// checkpoint size, a queue of its own does it over its own connection (a passive checkpoint,
// which never blocks a writer or a reader), so that no save waits for it.
//
// Threads: any thread; one mutex serialises the connection. Contexts are its only callers
// apart from open().

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/store/ChangeRecord.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/Model.h"

namespace platform {

namespace sqlite {
class Connection;
class Statement;
}  // namespace sqlite
struct CompiledSql;

// Error domain of the store; codes below.
inline constexpr const char* kStoreErrorDomain = "platform.store";
enum StoreErrorCode : long long {
    kStoreErrorOpen = 1,        // the file cannot be opened or brought up to the model
    kStoreErrorSql = 2,         // a statement failed
    kStoreErrorNotFound = 133000,  // the object no longer exists or was never saved
    kStoreErrorBadRequest = 3,  // a fetch names an unknown entity or key
    kStoreErrorNoContext = 4,   // the object's context is gone
};

class PersistentStoreCoordinator {
public:
    // Opens or creates the file at `path` for the (finalized) model.
    static std::shared_ptr<PersistentStoreCoordinator> open(std::shared_ptr<const ManagedObjectModel> model,
                                                            const std::string& path, Error* error);
    ~PersistentStoreCoordinator();

    const ManagedObjectModel& model() const { return *model_; }
    const std::string& path() const { return path_; }

    // A temporary identifier with a key reserved for a new object.
    ObjectID newObjectID(const EntityDescription& e);
    // The permanent identifier of a stored key.
    ObjectID objectID(const EntityDescription& e, std::int64_t key) const { return ObjectID(&e, key, false); }

    // ---- used by the contexts ----
    bool loadRow(const ObjectID& id, StoredRow& row);
    ObjectID loadInverseToOne(const ObjectID& id, const RelationshipDescription& r);
    std::vector<ObjectID> loadToMany(const ObjectID& id, const RelationshipDescription& r);
    // The objects related to `owner` through a to-many relationship kept in a join table: a
    // part of a query that the store joins itself, choosing the side to start from.
    struct Membership {
        const RelationshipDescription* relationship = nullptr;
        ObjectID owner;
    };
    // Rows matching `where` (and members of `membership` when given), sorted, paged; `rows`
    // receives the row of each result when asked. With `plan` nothing is read: it receives the
    // lines of SQLite's query plan for the same query.
    bool select(const EntityDescription& e, const CompiledSql& where, const std::vector<SortDescriptor>& sort,
                std::size_t limit, std::size_t offset, std::vector<ObjectID>& ids, std::vector<StoredRow>* rows,
                std::string& error, const Membership* membership = nullptr, std::vector<std::string>* plan = nullptr);
    bool count(const EntityDescription& e, const CompiledSql& where, std::size_t& n, std::string& error);
    // Writes one save in one transaction.
    bool write(const std::vector<ChangeRecord>& changes, std::string& error);

    // The log size in pages that starts a checkpoint (1000 by default).
    void setCheckpointPages(int pages);
    // Checkpoints completed so far.
    std::uint64_t checkpointCount() const;
    // Moves the whole log into the file and truncates it, waiting for writers; false when a
    // reader kept part of the log.
    bool checkpointAll();

private:
    struct Checkpointer;

    PersistentStoreCoordinator() = default;
    bool migrate(std::string& error);
    sqlite::Statement& cached(const std::string& sql, std::string* error = nullptr);
    void decodeRow(const EntityDescription& e, sqlite::Statement& s, int firstColumn, StoredRow& row);
    std::string columnList(const EntityDescription& e) const;

    std::shared_ptr<const ManagedObjectModel> model_;
    std::string path_;
    std::mutex mutex_;
    std::unique_ptr<sqlite::Connection> db_;
    std::unordered_map<std::string, std::unique_ptr<sqlite::Statement>> statements_;
    std::unordered_map<const EntityDescription*, std::atomic<std::int64_t>> nextKey_;
    std::shared_ptr<Checkpointer> checkpointer_;  // none for a store in memory
};

}  // namespace platform
