/*
 * Keeps download tasks in a SQLite database, so that they outlive the process that made them.
 * open() prepares the file and hands out the object, and the other methods then share its one
 * connection, each preparing its own statement. A single task is numbered by nextTaskNumber() and
 * then recorded by insert(), while insertAll() does both for a batch. Later calls find the row
 * again by session and task number until remove() or removeSession() deletes it. Numbers come from
 * a separate table that deletions leave alone.
 */
#include "platform/net/background/TransferJournal.h"

#include "platform/foundation/Value.h"
#include "platform/store/sqlite/Connection.h"

namespace platform::net {

namespace {

constexpr const char* kJournalErrorDomain = "BackgroundTransferJournal";

// Puts the failed action in front of SQLite's own message. A code of 0 becomes 1, so the Error
// does not carry a zero code.
Error journalError(const sqlite::SqlError& e, const std::string& what) {
    return Error(kJournalErrorDomain, e.code ? e.code : 1,
                 std::make_shared<const Value>(Value::dictionary({{"message", Value(what + ": " + e.message)}})));
}

// Runs on each open, so it must leave existing data as it is. IF NOT EXISTS also means that a
// column added here would not reach a table already on disk. The defaults match the initial values
// in JournalEntry, which lets the inserts name only six columns. In WAL mode, synchronous=NORMAL
// can lose the latest commits in a power cut but keeps the database consistent.
constexpr const char* kJournalSchema = R"sql(
PRAGMA journal_mode=WAL;
PRAGMA synchronous=NORMAL;
CREATE TABLE IF NOT EXISTS counters (session TEXT PRIMARY KEY, last INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tasks (
  session TEXT NOT NULL,
  task INTEGER NOT NULL,
  url TEXT NOT NULL,
  headers TEXT NOT NULL,
  properties TEXT NOT NULL,
  state INTEGER NOT NULL,
  validator TEXT NOT NULL DEFAULT '',
  status INTEGER NOT NULL DEFAULT 0,
  mime TEXT NOT NULL DEFAULT '',
  response_url TEXT NOT NULL DEFAULT '',
  expected INTEGER NOT NULL DEFAULT -1,
  error_domain TEXT NOT NULL DEFAULT '',
  error_code INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (session, task));
)sql";

// Runs a statement that returns no rows; whether it worked.
bool journalRunOk(sqlite::Statement& s) { return s.run() == 0; }

}  // namespace

TransferJournal::TransferJournal(std::unique_ptr<sqlite::Connection> db) : db_(std::move(db)) {}
TransferJournal::~TransferJournal() = default;

std::unique_ptr<TransferJournal> TransferJournal::open(const std::filesystem::path& folder, Error* error) {
    std::error_code ec;
    // The error_code overload does not throw for file system errors. A folder that could not be
    // made shows up below, when the database file cannot be opened.
    std::filesystem::create_directories(folder, ec);
    // It holds addresses of the owner's server: the owner's only.
    if (!ec) std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    auto db = std::make_unique<sqlite::Connection>((folder / kFileName).string(), true);
    if (!db->valid()) {
        if (error) *error = journalError(db->openError(), "cannot open " + (folder / kFileName).string());
        return nullptr;
    }
    if (auto e = db->exec(kJournalSchema)) {
        if (error) *error = journalError(e, "cannot set up " + (folder / kFileName).string());
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<TransferJournal>(new TransferJournal(std::move(db)));
}

// Inserting and counting up are one statement, so two processes cannot draw the same number. A new
// session gets 1, then 2, and so on; 0, the default in JournalEntry, is not handed out.
std::optional<std::uint64_t> TransferJournal::nextTaskNumber(const std::string& session, Error* error) {
    sqlite::SqlError e;
    auto s = db_->prepare(
        "INSERT INTO counters (session, last) VALUES (?1, 1) "
        "ON CONFLICT (session) DO UPDATE SET last = last + 1 RETURNING last",
        &e);
    if (!s.valid()) {
        if (error) *error = journalError(e, "cannot number a task");
        return std::nullopt;
    }
    s.bindText(1, session);
    if (!s.step()) {
        if (error) *error = journalError(db_->lastError(), "cannot number a task");
        return std::nullopt;
    }
    auto number = static_cast<std::uint64_t>(s.columnInt64(0));
    // The step stopped at the returned row, and outside a transaction SQLite commits only when the
    // statement ends or is reset. The column has to be read before this.
    s.reset();
    return number;
}

// Expects entry.task to be set already; a number the session already has on record breaks the
// primary key and gives false. The validator and the answer fields of the entry are not written
// here.
bool TransferJournal::insert(const std::string& session, const JournalEntry& entry, Error* error) {
    sqlite::SqlError e;
    auto s = db_->prepare(
        "INSERT INTO tasks (session, task, url, headers, properties, state) VALUES (?1, ?2, ?3, ?4, ?5, ?6)", &e);
    if (!s.valid()) {
        if (error) *error = journalError(e, "cannot record a task");
        return false;
    }
    s.bindText(1, session);
    s.bindInt64(2, static_cast<std::int64_t>(entry.task));
    s.bindText(3, entry.url);
    s.bindText(4, entry.headersJson);
    s.bindText(5, entry.propertiesJson);
    s.bindInt64(6, static_cast<int>(entry.state));
    if (s.run() != 0) {
        if (error) *error = journalError(db_->lastError(), "cannot record a task");
        return false;
    }
    return true;
}

// Fills in entry.task for the caller, in the order of the vector. After a false return those
// numbers must not be used: the rollback also takes back the counter, so they can be given out
// again.
bool TransferJournal::insertAll(const std::string& session, std::vector<JournalEntry>& entries, Error* error) {
    if (entries.empty()) return true;
    // IMMEDIATE takes the write lock at the start, so a conflict with another writer shows here
    // and not halfway through the rows.
    if (auto e = db_->exec("BEGIN IMMEDIATE")) {
        if (error) *error = journalError(e, "cannot record tasks");
        return false;
    }
    // The SQLite error reaches this as an argument, so it is fetched before ROLLBACK can replace
    // it.
    auto fail = [&](const sqlite::SqlError& e, const char* what) {
        if (error) *error = journalError(e, what);
        db_->exec("ROLLBACK");
        return false;
    };
    // The whole block of numbers in one step and one statement for every row: a hand-over
    // of thousands of tasks costs a prepared statement, not thousands.
    sqlite::SqlError e;
    auto count = static_cast<std::int64_t>(entries.size());
    auto numbers = db_->prepare(
        "INSERT INTO counters (session, last) VALUES (?1, ?2) "
        "ON CONFLICT (session) DO UPDATE SET last = last + ?2 RETURNING last",
        &e);
    if (!numbers.valid()) return fail(e, "cannot number tasks");
    numbers.bindText(1, session);
    numbers.bindInt64(2, count);
    if (!numbers.step()) return fail(db_->lastError(), "cannot number tasks");
    // The counter returns the last number of the block. With last at 7 and three entries it
    // returns 10, so first is 10 - 3 + 1 = 8 and the tasks get 8, 9 and 10.
    auto first = static_cast<std::uint64_t>(numbers.columnInt64(0) - count + 1);
    // SQLite refuses a COMMIT while a writing statement is still in progress, so this one has to
    // end first.
    numbers.reset();
    auto insert = db_->prepare(
        "INSERT INTO tasks (session, task, url, headers, properties, state) VALUES (?1, ?2, ?3, ?4, ?5, ?6)", &e);
    if (!insert.valid()) return fail(e, "cannot record tasks");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto& entry = entries[i];
        entry.task = first + i;
        insert.bindText(1, session);
        insert.bindInt64(2, static_cast<std::int64_t>(entry.task));
        insert.bindText(3, entry.url);
        insert.bindText(4, entry.headersJson);
        insert.bindText(5, entry.propertiesJson);
        insert.bindInt64(6, static_cast<int>(entry.state));
        if (insert.run() != 0) return fail(db_->lastError(), "cannot record tasks");
    }
    // A COMMIT that fails can leave the transaction open, so this too goes through the rollback.
    if (auto commit = db_->exec("COMMIT")) return fail(commit, "cannot record tasks");
    return true;
}

// SQLite does not treat an UPDATE that matches no row as an error, so true does not prove that the
// task exists. The same holds for the other updates and deletes below.
bool TransferJournal::setState(const std::string& session, std::uint64_t task, JournalTaskState state) {
    auto s = db_->prepare("UPDATE tasks SET state = ?3 WHERE session = ?1 AND task = ?2");
    if (!s.valid()) return false;
    s.bindText(1, session);
    s.bindInt64(2, static_cast<std::int64_t>(task));
    s.bindInt64(3, static_cast<int>(state));
    return journalRunOk(s);
}

bool TransferJournal::setValidator(const std::string& session, std::uint64_t task, const std::string& validator) {
    auto s = db_->prepare("UPDATE tasks SET validator = ?3 WHERE session = ?1 AND task = ?2");
    if (!s.valid()) return false;
    s.bindText(1, session);
    s.bindInt64(2, static_cast<std::int64_t>(task));
    s.bindText(3, validator);
    return journalRunOk(s);
}

// State and answer change in one statement, so no reader sees a finished task without its answer.
// The request columns and the validator stay as they were.
bool TransferJournal::setResult(const std::string& session, const JournalEntry& entry) {
    auto s = db_->prepare(
        "UPDATE tasks SET state = ?3, status = ?4, mime = ?5, response_url = ?6, expected = ?7, error_domain = ?8, "
        "error_code = ?9 WHERE session = ?1 AND task = ?2");
    if (!s.valid()) return false;
    s.bindText(1, session);
    s.bindInt64(2, static_cast<std::int64_t>(entry.task));
    s.bindInt64(3, static_cast<int>(entry.state));
    s.bindInt64(4, entry.status);
    s.bindText(5, entry.mimeType);
    s.bindText(6, entry.responseUrl);
    s.bindInt64(7, entry.expectedLength);
    s.bindText(8, entry.errorDomain);
    s.bindInt64(9, entry.errorCode);
    return journalRunOk(s);
}

bool TransferJournal::remove(const std::string& session, std::uint64_t task) {
    auto s = db_->prepare("DELETE FROM tasks WHERE session = ?1 AND task = ?2");
    if (!s.valid()) return false;
    s.bindText(1, session);
    s.bindInt64(2, static_cast<std::int64_t>(task));
    return journalRunOk(s);
}

// The session's row in counters stays. If its tasks were 1 to 5, the next one is 6 even after
// this.
bool TransferJournal::removeSession(const std::string& session) {
    auto s = db_->prepare("DELETE FROM tasks WHERE session = ?1");
    if (!s.valid()) return false;
    s.bindText(1, session);
    return journalRunOk(s);
}

// EXISTS yields one row holding 0 or 1. False can also mean that the query could not be run.
bool TransferJournal::hasEntries(const std::string& session) {
    auto s = db_->prepare("SELECT EXISTS (SELECT 1 FROM tasks WHERE session = ?1)");
    if (!s.valid()) return false;
    s.bindText(1, session);
    const bool found = s.step() && s.columnInt64(0) != 0;
    s.reset();
    return found;
}

// Numbers only grow within a session, so ordering by task gives the order of creation. An empty
// list also comes back when the statement cannot be prepared.
std::vector<JournalEntry> TransferJournal::entries(const std::string& session) {
    std::vector<JournalEntry> out;
    auto s = db_->prepare(
        "SELECT task, url, headers, properties, state, validator, status, mime, response_url, expected, "
        "error_domain, error_code FROM tasks WHERE session = ?1 ORDER BY task");
    if (!s.valid()) return out;
    s.bindText(1, session);
    while (s.step()) {
        JournalEntry e;
        e.task = static_cast<std::uint64_t>(s.columnInt64(0));
        e.url = s.columnText(1);
        e.headersJson = s.columnText(2);
        e.propertiesJson = s.columnText(3);
        const auto state = s.columnInt64(4);
        // A stored number outside the enum, such as 7, is read as Failed, so callers get only the
        // four known states.
        e.state = state >= 0 && state <= 3 ? static_cast<JournalTaskState>(state) : JournalTaskState::Failed;
        e.validator = s.columnText(5);
        e.status = static_cast<int>(s.columnInt64(6));
        e.mimeType = s.columnText(7);
        e.responseUrl = s.columnText(8);
        e.expectedLength = s.columnInt64(9);
        e.errorDomain = s.columnText(10);
        e.errorCode = s.columnInt64(11);
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace platform::net
