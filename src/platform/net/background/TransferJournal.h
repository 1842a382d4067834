#pragma once
// The background transfers' journal: one SQLite file that records every download task of
// every background session (keyed by the session's identifier) until its result has been
// handed to the session's delegate. A process that dies leaves its tasks here; the next
// session with the same identifier takes them up again.
//
// Threads: one thread at a time (the sessions' journal queue, see BackgroundSession.h);
// SQLite serialises processes.

#include "platform/foundation/Error.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::sqlite {
class Connection;
}

namespace platform::net {

enum class JournalTaskState : int {
    Running = 0,    // fetching, or waiting to fetch; its partial file may hold a part
    Suspended = 1,  // held by the app
    Finished = 2,   // the whole answer is in the file; not handed over yet
    Failed = 3,     // ended with an error; not handed over yet
};

struct JournalEntry {
    std::uint64_t task = 0;
    std::string url;
    std::string headersJson;     // [[name, value], ...]
    std::string propertiesJson;  // {key: value, ...}
    JournalTaskState state = JournalTaskState::Running;
    // ETag or Last-Modified of the answer being fetched: a continuation asks with If-Range,
    // so a file that changed meanwhile comes again whole instead of being spliced.
    std::string validator;
    // The answer, once finished or failed.
    int status = 0;
    std::string mimeType;
    std::string responseUrl;
    std::int64_t expectedLength = -1;
    std::string errorDomain;
    long long errorCode = 0;
};

class TransferJournal {
public:
    static constexpr const char* kFileName = "journal.sqlite3";

    // Opens (creating) the journal in `folder`; nothing with *error when it cannot.
    static std::unique_ptr<TransferJournal> open(const std::filesystem::path& folder, Error* error);
    ~TransferJournal();

    // A task number not used before by this session.
    std::optional<std::uint64_t> nextTaskNumber(const std::string& session, Error* error);
    bool insert(const std::string& session, const JournalEntry& entry, Error* error);
    // Numbers and records the entries in one transaction: all of them, or none with *error.
    bool insertAll(const std::string& session, std::vector<JournalEntry>& entries, Error* error);
    bool setState(const std::string& session, std::uint64_t task, JournalTaskState state);
    bool setValidator(const std::string& session, std::uint64_t task, const std::string& validator);
    // Records how the task ended (Finished or Failed) with its answer.
    bool setResult(const std::string& session, const JournalEntry& entry);
    bool remove(const std::string& session, std::uint64_t task);
    bool removeSession(const std::string& session);
    // The session's tasks in the order they were made.
    std::vector<JournalEntry> entries(const std::string& session);
    // Whether the session has a task at all (one index look-up, nothing read).
    bool hasEntries(const std::string& session);

private:
    explicit TransferJournal(std::unique_ptr<sqlite::Connection> db);
    std::unique_ptr<sqlite::Connection> db_;
};

}  // namespace platform::net
