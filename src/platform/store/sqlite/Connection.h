#pragma once
// Thin RAII wrappers over one SQLite connection and its prepared statements. The C API stays
// inside the .cpp files; callers see only these classes.
//
// Threads: a Connection and its Statements are used by one thread at a time (the owner
// serialises access); SQLite itself is opened in multi-thread mode.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/store/AttributeValue.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform::sqlite {

// A table or column name as an SQL identifier. Names come from the store's model, never from
// outside input.
inline std::string quoteName(const std::string& name) { return "\"" + name + "\""; }

// A failed SQLite call: the result code and the message of the connection.
struct SqlError {
    int code = 0;
    std::string message;
    explicit operator bool() const { return code != 0; }
};

class Statement {
public:
    Statement() = default;
    Statement(sqlite3_stmt* s) : stmt_(s) {}
    Statement(Statement&& o) noexcept : stmt_(o.stmt_) { o.stmt_ = nullptr; }
    Statement& operator=(Statement&& o) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    bool valid() const { return stmt_ != nullptr; }
    // Parameters are 1-based, as in SQLite.
    void bind(int index, const AttributeValue& v);
    // As bind(), but a string or bytes are read where they are instead of copied: the value
    // must stay as it is until the statement has run (run() resets it). For writes of many
    // rows, where the copy of each text cost an allocation.
    void bindInPlace(int index, const AttributeValue& v);
    void bindInt64(int index, std::int64_t v);
    void bindNull(int index);
    void bindText(int index, std::string_view s);
    // Steps once: true while a row is available; false at the end. Errors go to lastCode().
    bool step();
    // Runs a statement that returns no rows, then resets it. Returns the SQLite result code.
    int run();
    void reset();
    int lastCode() const { return lastCode_; }

    int columnCount() const;
    bool columnIsNull(int col) const;
    std::int64_t columnInt64(int col) const;
    double columnDouble(int col) const;
    std::string columnText(int col) const;
    Bytes columnBlob(int col) const;
    // The column as the value kind SQLite holds.
    AttributeValue columnValue(int col) const;

private:
    void bindValue(int index, const AttributeValue& v, void (*keep)(void*));

    sqlite3_stmt* stmt_ = nullptr;
    int lastCode_ = 0;
};

class Connection {
public:
    // Opens (creating when asked) the database file. On failure valid() is false and
    // openError() says why.
    Connection(const std::string& path, bool create, bool readOnly = false);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    bool valid() const { return db_ != nullptr; }
    const SqlError& openError() const { return openError_; }
    sqlite3* handle() const { return db_; }

    SqlError exec(const std::string& sql);
    // A prepared statement, or an invalid one with the error in *err.
    Statement prepare(std::string_view sql, SqlError* err = nullptr);
    SqlError lastError() const;
    std::int64_t changes() const;

private:
    sqlite3* db_ = nullptr;
    SqlError openError_;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when not committed.
class Transaction {
public:
    explicit Transaction(Connection& c);
    ~Transaction();
    const SqlError& beginError() const { return begin_; }
    SqlError commit();

private:
    Connection& c_;
    SqlError begin_;
    bool done_ = false;
};

}  // namespace platform::sqlite
