#pragma once
// The store file: one SQLite database (WAL) laid out from the model, one table per entity,
// join tables for many-to-many relationships. Opening it brings an older file up to the
// model when the model only adds attributes, relationships or indexes.
//
// Saves do not move the log (WAL) into the file themselves: once the log has grown by the
// checkpoint size, a queue of its own does it over its own connection (a passive checkpoint,
// which never blocks a writer or a reader), so that no save waits for it. Only when saves
// follow one another so closely that the log outgrows several checkpoint sizes does the next
// save move it first: a log is started over only by a save that begins with all of it moved.
//
// Reads (faults, fetches, counts) run on connections of their own, taken from a small pool,
// so that the main thread's faults wait neither for a save being written nor for a long
// fetch of a worker: in WAL mode a reader sees the last commit and never blocks the writer.
// A store in memory has one connection only, shared by reads and writes.
//
// Threads: any thread; one mutex serialises the writing connection, each reading connection
// is used by one thread at a time. Contexts are its only callers apart from open().

#include <atomic>
#include <condition_variable>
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
    // The rows of many objects in one read: found[i] tells whether rows[i] was read.
    void loadRows(const std::vector<ObjectID>& ids, std::vector<StoredRow>& rows, std::vector<char>& found);
    // Whether each object has a stored row, in one read and without reading the rows.
    void rowsExist(const std::vector<ObjectID>& ids, std::vector<char>& found);
    // Counts the writes that delete rows; odd while one is under way. The same even mark read
    // before a look-up and later means no stored row has gone since the look-up began.
    std::uint64_t deletionMark() const { return deletions_.load(); }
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
    // lines of SQLite's query plan for the same query. With `columns` (and no `rows`), `values`
    // receives the values of those stored attributes of each result, columns.size() a result.
    bool select(const EntityDescription& e, const CompiledSql& where, const std::vector<SortDescriptor>& sort,
                std::size_t limit, std::size_t offset, std::vector<ObjectID>& ids, std::vector<StoredRow>* rows,
                std::string& error, const Membership* membership = nullptr, std::vector<std::string>* plan = nullptr,
                const std::vector<const AttributeDescription*>* columns = nullptr,
                std::vector<AttributeValue>* values = nullptr);
    bool count(const EntityDescription& e, const CompiledSql& where, std::size_t& n, std::string& error);
    // Writes one save in one transaction.
    bool write(const std::vector<ChangeRecord>& changes, std::string& error);

    // The log size in pages that starts a checkpoint (1000 by default). A log eight times as
    // long is moved by the next save before it writes, and its file cut back to that length.
    void setCheckpointPages(int pages);
    // Checkpoints that ran on the log so far (whether or not a reader kept part of it).
    std::uint64_t checkpointCount() const;
    // Moves the whole log into the file and truncates it, waiting for writers; false when a
    // reader kept part of the log.
    bool checkpointAll();

private:
    struct Checkpointer;
    // A connection and its prepared statements.
    struct Link {
        std::unique_ptr<sqlite::Connection> db;
        std::unordered_map<std::string, std::unique_ptr<sqlite::Statement>> statements;
        sqlite::Statement& cached(const std::string& sql, std::string* error = nullptr);
    };
    class ReadLease;

    PersistentStoreCoordinator() = default;
    bool migrate(std::string& error);
    void limitLogFile();
    sqlite::Statement& cached(const std::string& sql, std::string* error = nullptr) { return writer_.cached(sql, error); }
    void decodeRow(const EntityDescription& e, sqlite::Statement& s, int firstColumn, StoredRow& row);
    const std::string& rowQuery(const EntityDescription& e);
    std::string columnList(const EntityDescription& e) const;
    std::unique_ptr<Link> takeReader();
    void returnReader(std::unique_ptr<Link> link);

    std::shared_ptr<const ManagedObjectModel> model_;
    std::string path_;
    std::mutex mutex_;  // the writing connection
    Link writer_;
    std::unique_ptr<sqlite::Connection>& db_ = writer_.db;
    // Reading connections: idle ones, and how many exist (at most kMaxReaders).
    std::mutex readersMutex_;
    std::condition_variable readerReturned_;
    std::vector<std::unique_ptr<Link>> idleReaders_;
    std::size_t readers_ = 0;
    bool separateReaders_ = false;
    // The statement reading one row, per entity (made once: faults are the hottest path).
    std::unordered_map<const EntityDescription*, std::string> rowQueries_;
    std::unordered_map<const EntityDescription*, std::atomic<std::int64_t>> nextKey_;
    std::shared_ptr<Checkpointer> checkpointer_;  // none for a store in memory
    std::atomic<std::uint64_t> deletions_{0};
};

}  // namespace platform
