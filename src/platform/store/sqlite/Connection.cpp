/*
 * Opens SQLite connections, prepares statements on them and runs them, handing failures back as
 * SqlError values or result codes instead of throwing. Connection::prepare() gives a Statement
 * that is bound, then either stepped row by row and read through the column getters, or executed
 * with run(), which leaves it ready for the next values. A Transaction begins in its constructor
 * and rolls back in its destructor unless commit() succeeded.
 */
#include "platform/store/sqlite/Connection.h"

#include <sqlite3.h>

namespace platform::sqlite {

Statement& Statement::operator=(Statement&& o) noexcept {
    if (this != &o) {
        // The statement held so far is finalized before its pointer is overwritten, or it would
        // leak; the self check above keeps a statement from finalizing itself.
        if (stmt_) sqlite3_finalize(stmt_);
        stmt_ = o.stmt_;
        o.stmt_ = nullptr;
    }
    return *this;
}

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

void Statement::bind(int index, const AttributeValue& v) { bindValue(index, v, SQLITE_TRANSIENT); }

void Statement::bindInPlace(int index, const AttributeValue& v) { bindValue(index, v, SQLITE_STATIC); }

// `keep` is SQLite's destructor argument: SQLITE_TRANSIENT makes it copy the bytes during the
// call, SQLITE_STATIC makes it read the caller's memory later.
void Statement::bindValue(int index, const AttributeValue& v, void (*keep)(void*)) {
    using K = AttributeValue::Kind;
    switch (v.kind()) {
        case K::None: sqlite3_bind_null(stmt_, index); break;
        case K::Bool:
        case K::Integer: sqlite3_bind_int64(stmt_, index, v.toInt64()); break;
        case K::Double: sqlite3_bind_double(stmt_, index, v.toDouble()); break;
        // A date is stored as a plain REAL, so columnValue() gives it back as a double; a Bool
        // likewise comes back as an integer.
        case K::Date: sqlite3_bind_double(stmt_, index, v.getDate()->secondsSince1970); break;
        case K::String: {
            const std::string& s = v.string();
            sqlite3_bind_text(stmt_, index, s.data(), static_cast<int>(s.size()), keep);
            break;
        }
        case K::Data: {
            const Bytes& b = *v.getData();
            sqlite3_bind_blob(stmt_, index, b.data(), static_cast<int>(b.size()), keep);
            break;
        }
    }
}

void Statement::bindInt64(int index, std::int64_t v) { sqlite3_bind_int64(stmt_, index, v); }
void Statement::bindNull(int index) { sqlite3_bind_null(stmt_, index); }
void Statement::bindText(int index, std::string_view s) {
    sqlite3_bind_text(stmt_, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

bool Statement::step() {
    lastCode_ = sqlite3_step(stmt_);
    if (lastCode_ == SQLITE_ROW) return true;
    // DONE becomes OK so that, after false, a non-zero lastCode() means an error and zero means
    // the rows ran out.
    if (lastCode_ == SQLITE_DONE) lastCode_ = SQLITE_OK;
    return false;
}

int Statement::run() {
    // The code is taken from the step, before the reset; a returned row counts as success and is
    // dropped. Clearing the bindings also lets go of pointers given by bindInPlace().
    int rc = sqlite3_step(stmt_);
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    lastCode_ = (rc == SQLITE_DONE || rc == SQLITE_ROW) ? SQLITE_OK : rc;
    return lastCode_;
}

void Statement::reset() {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }
bool Statement::columnIsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
std::int64_t Statement::columnInt64(int col) const { return sqlite3_column_int64(stmt_, col); }
double Statement::columnDouble(int col) const { return sqlite3_column_double(stmt_, col); }

std::string Statement::columnText(int col) const {
    // The text is fetched before its size: the fetch may convert the value to UTF-8, and the size
    // must be that of the converted text.
    const unsigned char* p = sqlite3_column_text(stmt_, col);
    int n = sqlite3_column_bytes(stmt_, col);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

Bytes Statement::columnBlob(int col) const {
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
    int n = sqlite3_column_bytes(stmt_, col);
    // SQLite returns a null pointer for a zero-length blob too, so only columnIsNull() tells an
    // empty blob from NULL.
    return p ? Bytes(p, p + n) : Bytes();
}

AttributeValue Statement::columnValue(int col) const {
    switch (sqlite3_column_type(stmt_, col)) {
        case SQLITE_INTEGER: return AttributeValue(static_cast<long long>(columnInt64(col)));
        case SQLITE_FLOAT: return AttributeValue(columnDouble(col));
        case SQLITE_TEXT: return AttributeValue(columnText(col));
        case SQLITE_BLOB: return AttributeValue(columnBlob(col));
        default: return AttributeValue();
    }
}

namespace {

// SQLite's memory statistics take one process-wide lock on every allocation and free: a
// reader on the main thread then waits for an import worker that holds it while the worker
// waits for a CPU (seen as stalls of tens of milliseconds on a busy machine). Nothing here
// reads those statistics. They can only be turned off before SQLite first starts; if
// something else in the process started it already, they stay on.
bool configureSqliteOnce() {
    // The static makes the call happen once, even when several threads open their first connection
    // together.
    static const bool configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    return configured;
}

}  // namespace

Connection::Connection(const std::string& path, bool create, bool readOnly) {
    configureSqliteOnce();
    int flags = SQLITE_OPEN_NOMUTEX;
    flags |= readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    // SQLite does not accept CREATE together with READONLY, so a read-only open ignores `create`.
    if (create && !readOnly) flags |= SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still yield a handle, which owns the message: copy the text first,
        // then close.
        openError_ = {rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
        sqlite3_close(db);
        return;
    }
    db_ = db;
    sqlite3_busy_timeout(db_, 10000);
    // Codes now carry detail, e.g. 2067 for a unique violation instead of 19; a test for the basic
    // code must mask with 0xff.
    sqlite3_extended_result_codes(db_, 1);
}

Connection::~Connection() {
    // close_v2 defers the real close until the last statement is finalized, so a Statement may
    // outlive its Connection.
    if (db_) sqlite3_close_v2(db_);
}

SqlError Connection::exec(const std::string& sql) {
    char* msg = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
    SqlError e;
    if (rc != SQLITE_OK) e = {rc, msg ? msg : sqlite3_errstr(rc)};
    sqlite3_free(msg);
    return e;
}

Statement Connection::prepare(std::string_view sql, SqlError* err) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &s,
                                nullptr);
    if (rc != SQLITE_OK) {
        if (err) *err = {rc, sqlite3_errmsg(db_)};
        sqlite3_finalize(s);
        return Statement();
    }
    return Statement(s);
}

SqlError Connection::lastError() const {
    int rc = sqlite3_errcode(db_);
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return {};
    return {rc, sqlite3_errmsg(db_)};
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

// IMMEDIATE takes the write lock here, so waiting for another writer happens before any work is
// done. Check beginError() before writing.
Transaction::Transaction(Connection& c) : c_(c) { begin_ = c_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    // After a failed BEGIN there is nothing of its own to undo, and a ROLLBACK could end a
    // transaction already open on the connection.
    if (!done_ && !begin_) c_.exec("ROLLBACK");
}

SqlError Transaction::commit() {
    SqlError e = c_.exec("COMMIT");
    // A failed COMMIT leaves done_ false, so the caller may try again or let the destructor roll
    // back.
    if (!e) done_ = true;
    return e;
}

}  // namespace platform::sqlite
