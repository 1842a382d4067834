#include "platform/store/PersistentStoreCoordinator.h"

#include "platform/foundation/TurnTrace.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <unordered_map>

#include "platform/foundation/DispatchQueue.h"
#include "platform/store/PredicateCompiler.h"
#include "platform/store/SqlFunctions.h"
#include "platform/store/sqlite/Connection.h"

namespace platform {
namespace {

using Storage = RelationshipDescription::Storage;

using sqlite::quoteName;

const char* affinity(AttributeType t) {
    switch (t) {
        case AttributeType::String: return "TEXT";
        case AttributeType::Double:
        case AttributeType::Date: return "REAL";
        case AttributeType::Data: return "BLOB";
        default: return "INTEGER";
    }
}

AttributeValue decode(const AttributeDescription& a, sqlite::Statement& s, int col) {
    if (s.columnIsNull(col)) return {};
    switch (a.type) {
        case AttributeType::String: return AttributeValue(s.columnText(col));
        case AttributeType::Bool: return AttributeValue(s.columnInt64(col) != 0);
        case AttributeType::Int16:
        case AttributeType::Int32:
        case AttributeType::Int64: return AttributeValue(static_cast<long long>(s.columnInt64(col)));
        case AttributeType::Double: return AttributeValue(s.columnDouble(col));
        case AttributeType::Date: return AttributeValue(Date{s.columnDouble(col)});
        case AttributeType::Data: return AttributeValue(s.columnBlob(col));
        case AttributeType::Object: return {};
    }
    return {};
}

const char* collation(SortDescriptor::Comparison c) {
    switch (c) {
        case SortDescriptor::Comparison::Default: return "BINARY";
        case SortDescriptor::Comparison::CaseInsensitive: return "TN_CASELESS";
        case SortDescriptor::Comparison::Localized: return "TN_LOCALIZED";
        case SortDescriptor::Comparison::LocalizedCaseInsensitive: return "TN_LOCALIZED_CI";
        case SortDescriptor::Comparison::LocalizedStandard: return "TN_STANDARD";
    }
    return "BINARY";
}

// Columns an entity's table needs beyond Z_PK: attributes, to-one keys, order columns of
// ordered to-many relationships kept by our key.
std::vector<std::pair<std::string, std::string>> wantedColumns(const ManagedObjectModel& m, const EntityDescription& e) {
    std::vector<std::pair<std::string, std::string>> cols;
    for (const auto* a : e.storedAttributes()) cols.emplace_back(a->name, affinity(a->type));
    for (const auto* r : e.foreignKeys()) cols.emplace_back(r->name, "INTEGER");
    for (const auto& other : m.entities())
        for (const auto& r : other->relationships())
            if (r.isToMany && r.isOrdered && r.storage == Storage::InverseForeignKey && r.destination == &e)
                cols.emplace_back(r.orderColumn(), "INTEGER");
    return cols;
}

}  // namespace

// Runs the checkpoints of one store file on its own serial queue and connection. The writing
// connection's commit hook asks for one once the log is long enough; at most one waits. A log
// that outgrows several checkpoints (saves that follow each other too closely for the queue to
// finish between them) is moved by the writer itself before its next save, so that the save
// can start the log over from its beginning.
struct PersistentStoreCoordinator::Checkpointer : std::enable_shared_from_this<Checkpointer> {
    // The log's length, in checkpoints, past which the writer moves it before it writes again;
    // the log file is cut back to that length once it starts over.
    static constexpr int kBoundInCheckpoints = 8;
    static constexpr Clock::Duration kRetryDelay = std::chrono::seconds(1);

    std::unique_ptr<sqlite::Connection> db;  // used under `running` only
    std::mutex running;
    DispatchQueue queue = DispatchQueue::serial("store.checkpoint", QualityOfService::Utility);
    std::atomic<int> pages{1000};
    std::atomic<int> logPages{0};  // the log's length after the last commit
    std::atomic<bool> asked{false};
    std::atomic<std::uint64_t> done{0};

    int boundPages() const { return pages.load() * kBoundInCheckpoints; }

    // Called by SQLite on the writing thread after each commit, with the log's length.
    static int committed(void* self, sqlite3*, const char*, int logPages) {
        auto* c = static_cast<Checkpointer*>(self);
        c->logPages = logPages;
        if (logPages >= c->pages.load() && !c->asked.exchange(true)) c->schedule();
        return SQLITE_OK;
    }

    void schedule() {
        queue.async([self = shared_from_this()] { self->moveOrRetry(); });
    }

    // A reader that still read from the log kept part of it: once it is done the rest can go,
    // and no save may come to ask again (the end of an import), so the queue asks again
    // itself while the checkpointer lives.
    void moveOrRetry() {
        asked = false;
        if (move() || asked.exchange(true)) return;
        queue.after(kRetryDelay, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->moveOrRetry();
        });
    }

    // Moves into the file what no reader still needs of the log, without waiting for readers
    // or writers. True when the whole log is in the file.
    bool move() {
        std::lock_guard lock(running);
        int log = -1, moved = -1;
        int rc = sqlite3_wal_checkpoint_v2(db->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &moved);
        if (rc == SQLITE_OK && log < 0) {
            // A connection that has not read the file yet has not opened its log either, and
            // SQLite then moves nothing and calls it a success: one read opens the log.
            db->exec("PRAGMA schema_version");
            rc = sqlite3_wal_checkpoint_v2(db->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &moved);
        }
        if (rc != SQLITE_OK || log < 0) return false;
        ++done;
        return moved == log;
    }
};

std::shared_ptr<PersistentStoreCoordinator> PersistentStoreCoordinator::open(
    std::shared_ptr<const ManagedObjectModel> model, const std::string& path, Error* error) {
    auto fail = [&](const std::string& why) -> std::shared_ptr<PersistentStoreCoordinator> {
        if (error) *error = Error(kStoreErrorDomain, kStoreErrorOpen);
        (void)why;
        return nullptr;
    };
    if (!model || !model->isFinal()) return fail("model not finalized");
    std::shared_ptr<PersistentStoreCoordinator> c(new PersistentStoreCoordinator());
    c->model_ = std::move(model);
    c->path_ = path;
    c->db_ = std::make_unique<sqlite::Connection>(path, true);
    if (!c->db_->valid()) return fail(c->db_->openError().message);
    registerSqlFunctions(c->db_->handle());
    std::string err;
    if (c->db_->exec("PRAGMA journal_mode=WAL") || c->db_->exec("PRAGMA synchronous=NORMAL") || !c->migrate(err))
        return fail(err);
    for (const auto& e : c->model_->entities()) {
        sqlite::Statement s = c->db_->prepare("SELECT MAX(\"Z_PK\") FROM " + e->table());
        std::int64_t max = s.valid() && s.step() ? s.columnInt64(0) : 0;
        c->nextKey_[e.get()].store(max + 1);
        c->rowQueries_[e.get()] = "SELECT t.\"Z_PK\"" + c->columnList(*e) + " FROM " + e->table() + " t WHERE t.\"Z_PK\" = ?";
    }
    bool inMemory = path.empty() || path == ":memory:" || path.rfind("file::memory:", 0) == 0;
    c->separateReaders_ = !inMemory && path.rfind("file:", 0) != 0;
    if (!inMemory) {
        auto checkpointer = std::make_shared<Checkpointer>();
        checkpointer->db = std::make_unique<sqlite::Connection>(path, false);
        // Without its connection the writer keeps checkpointing on its own.
        if (checkpointer->db->valid()) {
            sqlite3_wal_hook(c->db_->handle(), &Checkpointer::committed, checkpointer.get());
            c->checkpointer_ = std::move(checkpointer);
            c->limitLogFile();
        }
    }
    return c;
}

void PersistentStoreCoordinator::setCheckpointPages(int pages) {
    if (!checkpointer_) return;
    checkpointer_->pages = std::max(1, pages);
    std::lock_guard lock(mutex_);
    limitLogFile();
}

void PersistentStoreCoordinator::limitLogFile() {
    // A log started over keeps the length of its longest run unless it is cut back.
    sqlite::Statement s = db_->prepare("PRAGMA page_size");
    const std::int64_t pageSize = s.valid() && s.step() ? s.columnInt64(0) : 4096;
    constexpr std::int64_t kFrameHeaderBytes = 24;
    db_->exec("PRAGMA journal_size_limit=" + std::to_string(checkpointer_->boundPages() * (pageSize + kFrameHeaderBytes)));
}

std::uint64_t PersistentStoreCoordinator::checkpointCount() const { return checkpointer_ ? checkpointer_->done.load() : 0; }

bool PersistentStoreCoordinator::checkpointAll() {
    std::lock_guard lock(mutex_);
    if (!db_) return false;
    // A cached query left part-way keeps a read transaction open, and with it the log: none
    // runs now (the connection is ours), so each is reset.
    for (sqlite3_stmt* s = sqlite3_next_stmt(db_->handle(), nullptr); s; s = sqlite3_next_stmt(db_->handle(), s))
        if (sqlite3_stmt_busy(s)) sqlite3_reset(s);
    int logPages = 0, moved = 0;
    const int rc = sqlite3_wal_checkpoint_v2(db_->handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logPages, &moved);
    return rc == SQLITE_OK;
}

PersistentStoreCoordinator::~PersistentStoreCoordinator() {
    idleReaders_.clear();
    // The commit hook points at the checkpointer: the writing connection goes first.
    writer_.statements.clear();
    writer_.db.reset();
}

bool PersistentStoreCoordinator::migrate(std::string& error) {
    auto run = [&](const std::string& sql) {
        if (auto e = db_->exec(sql)) {
            error = e.message + " in " + sql;
            return false;
        }
        return true;
    };
    sqlite::Transaction tx(*db_);
    if (tx.beginError()) {
        error = tx.beginError().message;
        return false;
    }
    if (!run("CREATE TABLE IF NOT EXISTS \"Z_METADATA\" (\"Z_KEY\" TEXT PRIMARY KEY, \"Z_VALUE\")")) return false;
    for (const auto& e : model_->entities()) {
        auto cols = wantedColumns(*model_, *e);
        std::string create = "CREATE TABLE IF NOT EXISTS " + e->table() + " (\"Z_PK\" INTEGER PRIMARY KEY";
        for (const auto& [name, type] : cols) create += ", " + quoteName(name) + " " + type;
        if (!run(create + ")")) return false;
        // A table from an older model: add what the model gained since.
        std::set<std::string> have;
        sqlite::Statement info = db_->prepare("PRAGMA table_info(" + e->table() + ")");
        while (info.valid() && info.step()) have.insert(info.columnText(1));
        for (const auto& [name, type] : cols)
            if (!have.count(name) && !run("ALTER TABLE " + e->table() + " ADD COLUMN " + quoteName(name) + " " + type))
                return false;
        for (const auto* a : e->storedAttributes())
            if (a->isIndexed && !run("CREATE INDEX IF NOT EXISTS " + quoteName("Z" + e->name() + "_" + a->name) + " ON " +
                                     e->table() + " (" + quoteName(a->name) + ")"))
                return false;
        for (const auto* r : e->foreignKeys())
            if (!run("CREATE INDEX IF NOT EXISTS " + quoteName("Z" + e->name() + "_" + r->name) + " ON " + e->table() +
                     " (" + quoteName(r->name) + ")"))
                return false;
        for (const auto& keys : e->compositeIndexes()) {
            std::string name = "Z" + e->name(), list;
            for (const auto& k : keys) {
                name += "_" + k;
                list += (list.empty() ? "" : ", ") + quoteName(k);
            }
            if (!run("CREATE INDEX IF NOT EXISTS " + quoteName(name) + " ON " + e->table() + " (" + list + ")")) return false;
        }
        for (const auto& r : e->relationships())
            if (r.storage == Storage::JoinTable && r.joinSourceIsSelf) {
                if (!run("CREATE TABLE IF NOT EXISTS " + r.joinTable +
                         " (\"Z_SRC\" INTEGER NOT NULL, \"Z_DST\" INTEGER NOT NULL, PRIMARY KEY (\"Z_SRC\", \"Z_DST\"))"
                         " WITHOUT ROWID"))
                    return false;
                std::string idx = r.joinTable.substr(0, r.joinTable.size() - 1) + "_DST\"";
                if (!run("CREATE INDEX IF NOT EXISTS " + idx + " ON " + r.joinTable + " (\"Z_DST\", \"Z_SRC\")"))
                    return false;
            }
    }
    if (auto e = tx.commit()) {
        error = e.message;
        return false;
    }
    return true;
}

sqlite::Statement& PersistentStoreCoordinator::Link::cached(const std::string& sql, std::string* error) {
    auto it = statements.find(sql);
    if (it != statements.end()) {
        it->second->reset();
        return *it->second;
    }
    sqlite::SqlError err;
    auto s = std::make_unique<sqlite::Statement>(db->prepare(sql, &err));
    if (err && error) *error = err.message + " in " + sql;
    auto& ref = *s;
    if (s->valid()) statements.emplace(sql, std::move(s));
    else {
        static thread_local sqlite::Statement invalid;
        invalid = sqlite::Statement();
        return invalid;
    }
    return ref;
}

// A connection to read on for as long as it lives: one of the pool's, or the writing one
// (under its mutex) for a store in memory or when no reading connection opens.
class PersistentStoreCoordinator::ReadLease {
public:
    explicit ReadLease(PersistentStoreCoordinator& c) : c_(c) {
        if (c.separateReaders_) reader_ = c.takeReader();
        if (!reader_) {
            turntrace::lock(c.mutex_, "store writer");
            writerLock_ = std::unique_lock<std::mutex>(c.mutex_, std::adopt_lock);
        }
    }
    ~ReadLease() {
        if (reader_) c_.returnReader(std::move(reader_));
    }
    ReadLease(const ReadLease&) = delete;
    ReadLease& operator=(const ReadLease&) = delete;
    Link& link() { return reader_ ? *reader_ : c_.writer_; }
    sqlite::Statement& cached(const std::string& sql, std::string* error = nullptr) { return link().cached(sql, error); }

private:
    PersistentStoreCoordinator& c_;
    std::unique_ptr<Link> reader_;
    std::unique_lock<std::mutex> writerLock_;
};

std::unique_ptr<PersistentStoreCoordinator::Link> PersistentStoreCoordinator::takeReader() {
    // Enough for the main thread and the workers that read at once; more would only add
    // page caches.
    constexpr std::size_t kMaxReaders = 4;
    turntrace::lock(readersMutex_, "store readers");
    std::unique_lock lock(readersMutex_, std::adopt_lock);
    if (idleReaders_.empty() && readers_ >= kMaxReaders) {
        const auto t0 = turntrace::Clock::now();
        readerReturned_.wait(lock, [&] { return !idleReaders_.empty() || readers_ < kMaxReaders; });
        if (turntrace::enabled()) turntrace::noteLockWait("a free store reader", turntrace::Clock::now() - t0);
    }
    if (!idleReaders_.empty()) {
        auto link = std::move(idleReaders_.back());
        idleReaders_.pop_back();
        return link;
    }
    ++readers_;
    lock.unlock();
    auto link = std::make_unique<Link>();
    link->db = std::make_unique<sqlite::Connection>(path_, false);
    // Reads go through the connection's own small page cache and the system's, not a mapping
    // of the file: each reader's mapping kept every page it had touched counted as the
    // process's resident memory, up to the mapping's size a reader, hundreds of MB once a
    // large library's folders were read, and reading without it was no slower.
    if (link->db->valid() && !link->db->exec("PRAGMA query_only=1") && !link->db->exec("PRAGMA mmap_size=0")) {
        registerSqlFunctions(link->db->handle());
        return link;
    }
    lock.lock();
    --readers_;
    readerReturned_.notify_one();
    return nullptr;
}

void PersistentStoreCoordinator::returnReader(std::unique_ptr<Link> link) {
    std::lock_guard lock(readersMutex_);
    idleReaders_.push_back(std::move(link));
    readerReturned_.notify_one();
}

ObjectID PersistentStoreCoordinator::newObjectID(const EntityDescription& e) {
    return ObjectID(&e, nextKey_.at(&e).fetch_add(1), true);
}

const std::string& PersistentStoreCoordinator::rowQuery(const EntityDescription& e) { return rowQueries_.at(&e); }

std::string PersistentStoreCoordinator::columnList(const EntityDescription& e) const {
    std::string s;
    for (const auto* a : e.storedAttributes()) s += ", t." + quoteName(a->name);
    for (const auto* r : e.foreignKeys()) s += ", t." + quoteName(r->name);
    return s;
}

void PersistentStoreCoordinator::decodeRow(const EntityDescription& e, sqlite::Statement& s, int col, StoredRow& row) {
    row.attributes.assign(e.attributes().size(), AttributeValue());
    for (const auto& a : e.attributes())
        if (a.isTransient) row.attributes[a.index] = a.defaultValue;
    for (const auto* a : e.storedAttributes()) row.attributes[a->index] = decode(*a, s, col++);
    row.toOnes.assign(e.toOneCount(), ObjectID());
    row.toOneKnown.assign(e.toOneCount(), 0);
    for (const auto* r : e.foreignKeys()) {
        if (!s.columnIsNull(col)) row.toOnes[r->slot] = objectID(*r->destination, s.columnInt64(col));
        row.toOneKnown[r->slot] = 1;
        ++col;
    }
}

bool PersistentStoreCoordinator::loadRow(const ObjectID& id, StoredRow& row) {
    const EntityDescription& e = *id.entity();
    ReadLease lease(*this);
    auto& s = lease.cached(rowQuery(e));
    if (!s.valid()) return false;
    s.bindInt64(1, id.key());
    // A statement left on its row keeps a read transaction open on the connection: the log
    // could not be checkpointed past it, and the next write would start from a stale snapshot.
    if (!s.step()) return false;
    decodeRow(e, s, 1, row);
    s.reset();
    return true;
}

void PersistentStoreCoordinator::loadRows(const std::vector<ObjectID>& ids, std::vector<StoredRow>& rows,
                                         std::vector<char>& found) {
    rows.assign(ids.size(), StoredRow());
    found.assign(ids.size(), 0);
    ReadLease lease(*this);
    // One read transaction for all: each statement outside one would take and drop the
    // log's read lock again.
    const bool inTransaction = !lease.link().db->exec("BEGIN");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!ids[i]) continue;
        const EntityDescription& e = *ids[i].entity();
        auto& s = lease.cached(rowQuery(e));
        if (!s.valid()) continue;
        s.bindInt64(1, ids[i].key());
        if (s.step()) {
            decodeRow(e, s, 1, rows[i]);
            found[i] = 1;
        }
        s.reset();
    }
    if (inTransaction) lease.link().db->exec("COMMIT");
}

void PersistentStoreCoordinator::rowsExist(const std::vector<ObjectID>& ids, std::vector<char>& found) {
    found.assign(ids.size(), 0);
    ReadLease lease(*this);
    const bool inTransaction = !lease.link().db->exec("BEGIN");
    const EntityDescription* entity = nullptr;
    sqlite::Statement* s = nullptr;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!ids[i]) continue;
        if (ids[i].entity() != entity) {
            if (s) s->reset();
            entity = ids[i].entity();
            s = &lease.cached("SELECT 1 FROM " + entity->table() + " WHERE \"Z_PK\" = ?");
        }
        if (!s->valid()) continue;
        s->reset();
        s->bindInt64(1, ids[i].key());
        found[i] = s->step() ? 1 : 0;
    }
    if (s) s->reset();
    if (inTransaction) lease.link().db->exec("COMMIT");
}

ObjectID PersistentStoreCoordinator::loadInverseToOne(const ObjectID& id, const RelationshipDescription& r) {
    ReadLease lease(*this);
    auto& s = lease.cached("SELECT \"Z_PK\" FROM " + r.destination->table() + " WHERE " + quoteName(r.inverse->name) +
                     " = ? LIMIT 1");
    if (!s.valid()) return {};
    s.bindInt64(1, id.key());
    const ObjectID found = s.step() ? objectID(*r.destination, s.columnInt64(0)) : ObjectID();
    s.reset();
    return found;
}

std::vector<ObjectID> PersistentStoreCoordinator::loadToMany(const ObjectID& id, const RelationshipDescription& r) {
    ReadLease lease(*this);
    std::string sql;
    if (r.storage == Storage::JoinTable) {
        sql = "SELECT " + r.joinOtherColumn() + " FROM " + r.joinTable + " WHERE " + r.joinSelfColumn() + " = ?";
    } else {
        sql = "SELECT \"Z_PK\" FROM " + r.destination->table() + " WHERE " + quoteName(r.inverse->name) + " = ?";
        if (r.isOrdered) sql += " ORDER BY " + quoteName(r.orderColumn()) + ", \"Z_PK\"";
    }
    std::vector<ObjectID> out;
    auto& s = lease.cached(sql);
    if (!s.valid()) return out;
    s.bindInt64(1, id.key());
    while (s.step()) out.push_back(objectID(*r.destination, s.columnInt64(0)));
    return out;
}

bool PersistentStoreCoordinator::select(const EntityDescription& e, const CompiledSql& where,
                                        const std::vector<SortDescriptor>& sort, std::size_t limit, std::size_t offset,
                                        std::vector<ObjectID>& ids, std::vector<StoredRow>* rows, std::string& error,
                                        const Membership* membership, std::vector<std::string>* plan,
                                        const std::vector<const AttributeDescription*>* columns,
                                        std::vector<AttributeValue>* values) {
    // A page of a long membership (every track of the library) walks the rows in sort order
    // through an index and keeps the members; a short one (an album's tracks) starts from its
    // few links and sorts them. Left alone, SQLite cannot tell the two apart.
    constexpr std::size_t kManyMembers = 2048;
    ReadLease lease(*this);
    // Rows named by key are looked up by it: left alone, SQLite may walk a whole type's index
    // in the sort's order to check a few hundred keys.
    std::string from = e.table() + (where.byKeys ? " t NOT INDEXED" : " t");
    if (membership) {
        const RelationshipDescription& r = *membership->relationship;
        // Counted only up to the bound: counting all of a library's tracks costs more than
        // reading the page.
        auto& n = lease.cached("SELECT COUNT(*) FROM (SELECT 1 FROM " + r.joinTable + " WHERE " + r.joinOtherColumn() +
                                   " = ? LIMIT " + std::to_string(kManyMembers) + ")",
                               &error);
        if (!n.valid()) return false;
        n.bind(1, AttributeValue(static_cast<long long>(membership->owner.key())));
        const std::size_t members = n.step() ? static_cast<std::size_t>(n.columnInt64(0)) : 0;
        n.reset();
        const bool many = members >= kManyMembers && !sort.empty();
        // CROSS JOIN keeps the left table as the outer loop
        from = many ? e.table() + " t CROSS JOIN " + r.joinTable + " j" : r.joinTable + " j CROSS JOIN " + e.table() + " t";
    }
    if (rows || !values) columns = nullptr;
    std::string picked;
    if (rows) picked = columnList(e);
    else if (columns)
        for (const auto* a : *columns) picked += ", t." + quoteName(a->name);
    std::string sql = "SELECT t.\"Z_PK\"" + picked + " FROM " + from + " WHERE (" + where.where + ")";
    if (membership) {
        const RelationshipDescription& r = *membership->relationship;
        sql += " AND j." + r.joinOtherColumn() + " = ? AND j." + r.joinSelfColumn() + " = t.\"Z_PK\"";
    }
    sql += " ORDER BY ";
    for (const auto& d : sort) {
        const AttributeDescription* a = e.attributeNamed(d.key);
        if (!a || a->isTransient) {
            error = "cannot sort " + e.name() + " by " + d.key;
            return false;
        }
        sql += "t." + quoteName(d.key) + " COLLATE " + collation(d.comparison) + (d.ascending ? " ASC, " : " DESC, ");
    }
    sql += "t.\"Z_PK\"";
    if (limit || offset) sql += " LIMIT " + std::to_string(limit ? static_cast<long long>(limit) : -1) + " OFFSET " +
                                std::to_string(offset);
    if (plan) sql = "EXPLAIN QUERY PLAN " + sql;
    auto& s = lease.cached(sql, &error);
    if (!s.valid()) return false;
    for (size_t i = 0; i < where.params.size(); ++i) s.bind(static_cast<int>(i + 1), where.params[i]);
    if (membership)
        s.bind(static_cast<int>(where.params.size() + 1), AttributeValue(static_cast<long long>(membership->owner.key())));
    while (s.step()) {
        if (plan) {
            plan->push_back(s.columnText(3));
            continue;
        }
        ids.push_back(objectID(e, s.columnInt64(0)));
        if (rows) {
            rows->emplace_back();
            decodeRow(e, s, 1, rows->back());
        } else if (columns) {
            int col = 1;
            for (const auto* a : *columns) values->push_back(decode(*a, s, col++));
        }
    }
    if (s.lastCode() != SQLITE_OK) {
        error = lease.link().db->lastError().message;
        return false;
    }
    return true;
}

bool PersistentStoreCoordinator::count(const EntityDescription& e, const CompiledSql& where, std::size_t& n,
                                       std::string& error) {
    ReadLease lease(*this);
    auto& s = lease.cached("SELECT COUNT(*) FROM " + e.table() + " t WHERE " + where.where, &error);
    if (!s.valid()) return false;
    for (size_t i = 0; i < where.params.size(); ++i) s.bind(static_cast<int>(i + 1), where.params[i]);
    const bool row = s.step();
    if (!row && s.lastCode() != SQLITE_OK) {
        // A count that failed (a changed schema, a full disk, a damaged page) is no count of 0.
        error = lease.link().db->lastError().message;
        s.reset();
        return false;
    }
    n = row ? static_cast<std::size_t>(s.columnInt64(0)) : 0;
    s.reset();
    return true;
}

bool PersistentStoreCoordinator::write(const std::vector<ChangeRecord>& changes, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The deletion mark is odd from before the transaction begins until after it has ended
    // (committed or rolled back): an even mark read twice means no row went in between.
    struct DeletionMark {
        std::atomic<std::uint64_t>* mark = nullptr;
        ~DeletionMark() {
            if (mark) mark->fetch_add(1);
        }
    } deletion;
    if (std::any_of(changes.begin(), changes.end(), [](const ChangeRecord& c) { return c.kind == ChangeRecord::Kind::Delete; })) {
        deletions_.fetch_add(1);
        deletion.mark = &deletions_;
    }
    // A save begun on a log wholly in the file starts the log over, unless a reader still
    // reads from it.
    if (checkpointer_ && checkpointer_->logPages.load() >= checkpointer_->boundPages()) checkpointer_->move();
    sqlite::Transaction tx(*db_);
    if (tx.beginError()) {
        error = tx.beginError().message;
        return false;
    }
    auto check = [&](sqlite::Statement& s) {
        if (!s.valid()) return false;
        if (s.run() != SQLITE_OK) {
            error = db_->lastError().message;
            return false;
        }
        return true;
    };
    // Rows first, then the relationship rows that refer to them, then deletions. The column
    // list and statement text are rebuilt per row into buffers kept across rows: a library
    // import writes hundreds of thousands of rows in one go.
    struct Column {
        const std::string* name;
        const AttributeValue* value;  // null for a foreign key
        std::int64_t key;             // the foreign key, when hasKey
        bool hasKey;
    };
    // Rows and link rows go in key order: the table and its indexes then grow at their ends
    // instead of at random places, which keeps a large import from thrashing the page cache.
    // Sorted by keys copied next to the records: comparing through the identifiers would reach
    // into two records and two identifiers for each of an import's millions of comparisons.
    struct SortKey {
        const EntityDescription* entity;
        std::int64_t key;
        const ChangeRecord* record;
    };
    std::vector<SortKey> keys;
    keys.reserve(changes.size());
    for (const auto& c : changes) keys.push_back({c.id.entity(), c.id.key(), &c});
    std::sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
        return std::pair(a.entity, a.key) < std::pair(b.entity, b.key);
    });
    std::vector<const ChangeRecord*> ordered;
    ordered.reserve(keys.size());
    for (const auto& k : keys) ordered.push_back(k.record);
    keys = {};
    std::vector<std::int64_t> linkKeys;
    auto sortKeys = [&]() -> const std::vector<std::int64_t>& {
        std::sort(linkKeys.begin(), linkKeys.end());
        return linkKeys;
    };
    auto sortedKeys = [&](const std::vector<ObjectID>& ids) -> const std::vector<std::int64_t>& {
        linkKeys.clear();
        for (const auto& x : ids) linkKeys.push_back(x.key());
        return sortKeys();
    };
    auto sortedAddedKeys = [&](const ToManyDelta& d) -> const std::vector<std::int64_t>& {
        linkKeys.clear();
        d.forEachAdded([&](const ObjectID& x) { linkKeys.push_back(x.key()); });
        return sortKeys();
    };
    // The insert statement of each entity, found once: every insert writes the same columns
    // (every stored attribute and foreign key), and building and looking up its text for each
    // of an import's rows cost more than binding them.
    struct InsertStatement {
        sqlite::Statement* statement;
        std::size_t columns;
    };
    std::unordered_map<const EntityDescription*, InsertStatement> inserts;
    std::vector<Column> cols;
    std::string sql;
    // Each statement runs right after its values are bound, while the records hold them.
    auto bindColumn = [](sqlite::Statement& s, int index, const Column& col) {
        if (col.value) s.bindInPlace(index, *col.value);
        else if (col.hasKey) s.bindInt64(index, col.key);
        else s.bindNull(index);
    };
    for (const ChangeRecord* cp : ordered) {
        const ChangeRecord& c = *cp;
        const EntityDescription& e = *c.id.entity();
        if (c.kind == ChangeRecord::Kind::Delete) continue;
        // Columns written: every stored attribute and key on insert, the changed ones on update.
        cols.clear();
        c.forEachAttribute([&](int index, const AttributeValue& value) {
            const AttributeDescription& a = e.attributes()[index];
            if (!a.isTransient) cols.push_back({&a.name, &value, 0, false});
        });
        c.forEachToOne([&](int index, const ObjectID& target) {
            const RelationshipDescription& r = e.relationships()[index];
            if (r.storage == Storage::ForeignKey) cols.push_back({&r.name, nullptr, target.key(), static_cast<bool>(target)});
        });
        sql.clear();
        if (c.kind == ChangeRecord::Kind::Insert) {
            auto known = inserts.find(&e);
            sqlite::Statement* statement = nullptr;
            if (known != inserts.end() && known->second.columns == cols.size()) {
                statement = known->second.statement;
            } else {
                sql.append("INSERT INTO ").append(e.table()).append(" (\"Z_PK\"");
                for (const auto& col : cols) sql.append(", \"").append(*col.name).append("\"");
                sql.append(") VALUES (?");
                for (std::size_t i = 0; i < cols.size(); ++i) sql.append(", ?");
                sql.append(")");
                statement = &cached(sql, &error);
                if (!statement->valid()) return false;
                inserts[&e] = {statement, cols.size()};
            }
            auto& s = *statement;
            s.bindInt64(1, c.id.key());
            for (size_t i = 0; i < cols.size(); ++i) bindColumn(s, static_cast<int>(i + 2), cols[i]);
            if (!check(s)) return false;
        } else if (!cols.empty()) {
            sql.append("UPDATE ").append(e.table()).append(" SET ");
            for (std::size_t i = 0; i < cols.size(); ++i)
                sql.append(i ? ", \"" : "\"").append(*cols[i].name).append("\" = ?");
            sql.append(" WHERE \"Z_PK\" = ?");
            auto& s = cached(sql, &error);
            if (!s.valid()) return false;
            for (size_t i = 0; i < cols.size(); ++i) bindColumn(s, static_cast<int>(i + 1), cols[i]);
            s.bindInt64(static_cast<int>(cols.size() + 1), c.id.key());
            if (!check(s)) return false;
        }
    }
    // Each relationship's link statement is found once per write, as the insert statements are.
    std::unordered_map<const RelationshipDescription*, sqlite::Statement*> linkInserts;
    auto writeLinks = [&](const ChangeRecord& c, const ToManyDelta& d) {
        const RelationshipDescription& r = c.id.entity()->relationships()[d.relationship];
        if (r.storage == Storage::JoinTable && r.joinSourceIsSelf) {
            if (d.hasAdded()) {
                sqlite::Statement*& add = linkInserts[&r];
                if (!add) {
                    add = &cached("INSERT OR IGNORE INTO " + r.joinTable + " (\"Z_SRC\", \"Z_DST\") VALUES (?, ?)", &error);
                    if (!add->valid()) return false;
                }
                for (std::int64_t x : sortedAddedKeys(d)) {
                    add->bindInt64(1, c.id.key());
                    add->bindInt64(2, x);
                    if (!check(*add)) return false;
                }
            }
            if (!d.removed.empty()) {
                auto& rem = cached("DELETE FROM " + r.joinTable + " WHERE \"Z_SRC\" = ? AND \"Z_DST\" = ?", &error);
                if (!rem.valid()) return false;
                for (std::int64_t x : sortedKeys(d.removed)) {
                    rem.bindInt64(1, c.id.key());
                    rem.bindInt64(2, x);
                    if (!check(rem)) return false;
                }
            }
        } else if (r.isOrdered && d.hasOrder && r.storage == Storage::InverseForeignKey) {
            const std::string column = quoteName(r.orderColumn());
            const std::vector<ObjectID>& order = d.orderList();
            // Members added at the end of a long list (a play or a star joining thousands
            // waiting to be sent) leave the others where the file has them: only the new tail
            // gets places, after the last one taken. Any other change of order writes them all.
            std::size_t from = 0;
            std::int64_t place = 0;
            auto& placed = cached("SELECT \"Z_PK\", " + column + " FROM " + r.destination->table() + " WHERE " +
                                      quoteName(r.inverse->name) + " = ? AND " + column + " IS NOT NULL ORDER BY " + column +
                                      ", \"Z_PK\"",
                                  &error);
            if (!placed.valid()) return false;
            placed.bindInt64(1, c.id.key());
            bool kept = true;
            while (placed.step()) {
                kept = kept && from < order.size() && order[from].key() == placed.columnInt64(0);
                if (kept) ++from;
                place = placed.columnInt64(1) + 1;
            }
            placed.reset();
            if (!kept) from = 0, place = 0;
            auto& ord = cached("UPDATE " + r.destination->table() + " SET " + column + " = ? WHERE \"Z_PK\" = ?", &error);
            for (size_t i = from; i < order.size(); ++i) {
                ord.bindInt64(1, place++);
                ord.bindInt64(2, order[i].key());
                if (!check(ord)) return false;
            }
        }
        return true;
    };
    for (const ChangeRecord* cp : ordered) {
        bool ok = true;
        cp->forEachToMany([&](const ToManyDelta& d) { ok = ok && writeLinks(*cp, d); });
        if (!ok) return false;
    }
    for (const auto& c : changes) {
        if (c.kind != ChangeRecord::Kind::Delete) continue;
        const EntityDescription& e = *c.id.entity();
        {
            auto& d = cached("DELETE FROM " + e.table() + " WHERE \"Z_PK\" = ?", &error);
            if (!d.valid()) return false;
            d.bindInt64(1, c.id.key());
            if (!check(d)) return false;
            for (const auto& r : e.relationships())
                if (r.storage == Storage::JoinTable) {
                    auto& j = cached("DELETE FROM " + r.joinTable + " WHERE " + r.joinSelfColumn() + " = ?", &error);
                    j.bindInt64(1, c.id.key());
                    if (!check(j)) return false;
                }
        }
    }
    if (auto e = tx.commit()) {
        error = e.message;
        return false;
    }
    return true;
}

}  // namespace platform
