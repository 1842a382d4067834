#pragma once
// Background transfers: download tasks that belong to a session identifier rather than to
// the process. Each task is written to a journal (SQLite, in the data folder) when it is
// made, so a process that dies leaves its tasks behind; the next session made with the same
// identifier takes them up again: a partial file continues with a range request (kept only
// when the server answers 206 from exactly the partial size, else the file starts over),
// results that finished but were never handed over are handed over, and then the delegate
// hears that the session's events are done. This is how the app gets the results of
// transfers that outlived it.
//
// Each task carries private properties with its request: they are kept in the journal for
// whoever files the result and are never sent to the server. The journal keeps the request
// as given; credentials are added to each transfer by the configuration's prepareRequest.
//
// A finished task's file is handed to the delegate, which may move it away; whatever is
// still there after the call is deleted. Every task then ends with one completion call
// (with an error when it failed or was cancelled).
//
// The cellular and discretionary settings are kept with the session and change nothing: a
// Linux machine is not suspended and has no metered-network policy to follow.
//
// Threads: a session and its tasks are used on the thread its HTTP client delivers to (the
// main run loop for the app's shared client), and every delegate call is made there. The
// journal is written on one serial queue shared by every session of the process, in the
// order the writes were asked for: the delivering thread never waits for SQLite, except
// when a session is made or a single task is (both read or number what earlier writes left).

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"
#include "platform/net/HttpClient.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::net {

class BackgroundSession;
class TransferJournal;
struct JournalEntry;

inline constexpr const char* kBackgroundSessionErrorDomain = "BackgroundSession";
namespace backgrounderror {
inline constexpr long long kBadIdentifier = 1;   // not a usable session name
inline constexpr long long kIdentifierInUse = 2;  // another live session has it
inline constexpr long long kJournal = 3;          // the journal could not be read or written
inline constexpr long long kInvalidated = 4;      // the session takes no more tasks
inline constexpr long long kBadURL = 5;           // not an http or https address
}  // namespace backgrounderror

struct BackgroundRequest {
    std::string url;
    HeaderList headers;                             // sent with the request
    std::map<std::string, std::string> properties;  // kept with the task, never sent

    const std::string* property(const std::string& key) const;
};

struct BackgroundSessionConfiguration {
    std::string identifier;  // letters, digits, '.', '-' and '_'
    // Kept and reported; no effect here (see above).
    bool allowsCellularAccess = true;
    bool discretionary = false;
    bool sessionSendsLaunchEvents = true;
    // At most this many transfers to one host at once; the others wait their turn.
    int maximumConnectionsPerHost = 4;
    // A pinned key for every transfer; none: the selected server's pin for its own addresses,
    // full certificate checks for the rest.
    TlsTrust trust;
    double timeoutSeconds = 60;
    // Where the journal and the transfers' files live (made for the owner only); empty:
    // "BackgroundTransfers" in the app's data folder.
    std::filesystem::path folder;
    // Adds to each transfer what the journal must not keep, such as credentials: called
    // before every transfer starts, also for tasks taken up from an earlier process. It may
    // replace the address (the journal keeps the task's own) and add headers. Answering false
    // sends nothing: the task is cancelled (its completion carries the "cancelled" error) and
    // leaves the journal.
    std::function<bool(HttpRequest& request)> prepareRequest;
};

class BackgroundDownloadTask {
public:
    enum class State { Running, Suspended, Canceling, Completed };
    static constexpr std::int64_t kUnknownLength = -1;

    std::uint64_t taskIdentifier() const { return number_; }
    const BackgroundRequest& originalRequest() const { return request_; }
    // The answer's head once it arrived (status, MIME type, expected length).
    const std::optional<HttpResponse>& response() const { return response_; }
    std::int64_t countOfBytesReceived() const { return received_; }
    std::int64_t countOfBytesExpectedToReceive() const { return expected_; }
    State state() const { return state_; }

    void resume();
    void suspend();
    // Ends the task; its completion call carries the "cancelled" error (-999).
    void cancel();

private:
    friend class BackgroundSession;
    BackgroundDownloadTask(std::weak_ptr<BackgroundSession> session, std::uint64_t number, BackgroundRequest request,
                           std::optional<std::string> host = std::nullopt);

    std::weak_ptr<BackgroundSession> session_;
    std::uint64_t number_;
    BackgroundRequest request_;
    // The address's host, for the per-host connection limit: read at every transfer's end for
    // every waiting task, so it is parsed once.
    std::string host_;
    std::optional<HttpResponse> response_;
    std::int64_t received_ = 0;
    std::int64_t expected_ = kUnknownLength;
    State state_ = State::Suspended;
    // The running transfer, if any; whether it waits for a free connection.
    std::shared_ptr<HttpTask> transfer_;
    bool waitingForConnection_ = false;
    bool startedOver_ = false;        // a refused continuation started the file again once
    std::int64_t requestedFrom_ = 0;  // where the running transfer's range request starts
    std::int64_t continuedFrom_ = 0;  // where its answer's bytes go in the file
    std::optional<std::string> validator_;
};

class BackgroundSessionDelegate {
public:
    virtual ~BackgroundSessionDelegate() = default;
    // The task's answer is complete in `location`; move it away to keep it.
    virtual void URLSession(BackgroundSession& session, BackgroundDownloadTask& task, const std::string& location) = 0;
    // The task ended: no error after a finished download, else why it failed.
    virtual void URLSession(BackgroundSession& session, BackgroundDownloadTask& task,
                            const std::optional<Error>& error) = 0;
    // Body bytes arrived: this step, the total so far, the expected total or -1.
    virtual void URLSession(BackgroundSession&, BackgroundDownloadTask&, std::int64_t /*written*/,
                            std::int64_t /*total*/, std::int64_t /*expected*/) {}
    // Everything the session had to report since it was made (or since the last such call)
    // has been reported and no task is left.
    virtual void URLSessionDidFinishEventsForBackgroundURLSession(BackgroundSession&) {}
};

class BackgroundSession : public std::enable_shared_from_this<BackgroundSession> {
public:
    // The session for `configuration.identifier` with its journaled tasks taken up again, or
    // nothing with *error when the identifier is not usable or already held by a live
    // session of this process, or the journal cannot be opened. `client`: the app's shared
    // client when none.
    static std::shared_ptr<BackgroundSession> create(BackgroundSessionConfiguration configuration,
                                                     std::weak_ptr<BackgroundSessionDelegate> delegate,
                                                     std::shared_ptr<HttpClient> client = nullptr,
                                                     Error* error = nullptr);
    // A session dropped without being invalidated leaves its tasks in the journal.
    ~BackgroundSession();
    BackgroundSession(const BackgroundSession&) = delete;
    BackgroundSession& operator=(const BackgroundSession&) = delete;

    const BackgroundSessionConfiguration& configuration() const { return configuration_; }
    const std::filesystem::path& folder() const { return folder_; }
    bool isValid() const { return valid_; }

    // A new suspended task (resume starts it), recorded in the journal; nothing with *error.
    std::shared_ptr<BackgroundDownloadTask> downloadTask(BackgroundRequest request, Error* error = nullptr);
    // Many tasks at once, recorded in one journal transaction on the journal's queue (where
    // the tasks are made too) and then started: a hand-over of thousands of downloads neither
    // writes the journal per task nor holds the delivering thread while it is written. `done` is called there with the tasks
    // made, in the order of the requests, before they start, and what went wrong: a request whose address is not
    // http or https gets no task (an error names it); when the journal cannot record them, or
    // the session was invalidated meanwhile, none gets a task and nothing of them is left in
    // the journal.
    using TasksStarted = std::function<void(std::vector<std::shared_ptr<BackgroundDownloadTask>> tasks,
                                            std::vector<Error> errors)>;
    void startDownloadTasks(std::vector<BackgroundRequest> requests, TasksStarted done);
    // The serial queue every session's journal is written on.
    static platform::DispatchQueue journalQueue();
    // Waits until every journal write asked for so far is done: a process that ends without
    // its run loop going idle calls it last.
    static void flushJournal();
    // The tasks that have not completed, in the order they were made.
    std::vector<std::shared_ptr<BackgroundDownloadTask>> tasks() const;
    // Cancels every task (each still gets its completion call), forgets them in the journal
    // and takes no more tasks.
    void invalidateAndCancel();

    // Whether the journal in `folder` (empty: the default) holds tasks of `identifier`:
    // what a new process asks to know that a session has events for it.
    static bool hasJournaledTasks(const std::string& identifier, const std::filesystem::path& folder = {});
    static std::filesystem::path defaultFolder();
    // Where a task's file grows and its finished answer waits to be handed over.
    static std::filesystem::path fileForTask(const std::filesystem::path& folder, const std::string& identifier,
                                             std::uint64_t task);
    static bool isUsableIdentifier(const std::string& identifier);

private:
    friend class BackgroundDownloadTask;
    BackgroundSession(BackgroundSessionConfiguration configuration, std::weak_ptr<BackgroundSessionDelegate> delegate,
                      std::shared_ptr<HttpClient> client, std::shared_ptr<TransferJournal> journal);

    void reattach(const std::vector<JournalEntry>& entries);
    // Queues a write of the journal after every write asked for before it.
    void writeJournal(std::function<void(TransferJournal&)> write);
    std::filesystem::path filePath(std::uint64_t number) const;
    std::shared_ptr<BackgroundDownloadTask> find(std::uint64_t number) const;
    void resumeTask(BackgroundDownloadTask& task);
    void suspendTask(BackgroundDownloadTask& task);
    void cancelTask(BackgroundDownloadTask& task);
    void startTransfer(BackgroundDownloadTask& task);
    void startWaitingTransfers();
    void onHead(std::uint64_t number, const HttpResponse& head);
    void onProgress(std::uint64_t number, std::int64_t step, std::int64_t total, std::int64_t expected);
    void onDone(std::uint64_t number, HttpResult result);
    // Hands a task's result over and forgets the task.
    void startOver(BackgroundDownloadTask& task);
    void deliverFinished(const std::shared_ptr<BackgroundDownloadTask>& task);
    void deliverFailed(const std::shared_ptr<BackgroundDownloadTask>& task, const Error& error);
    void forget(const std::shared_ptr<BackgroundDownloadTask>& task);
    void checkEventsDone();

    BackgroundSessionConfiguration configuration_;
    std::filesystem::path folder_;
    std::weak_ptr<BackgroundSessionDelegate> delegate_;
    std::shared_ptr<HttpClient> client_;
    // Used only on the journal's queue once the session is made.
    std::shared_ptr<TransferJournal> journal_;
    std::vector<std::shared_ptr<BackgroundDownloadTask>> tasks_;
    std::map<std::string, int> runningPerHost_;
    bool valid_ = true;
    bool registered_ = false;
    bool eventsPending_ = true;
    int deliveriesInFlight_ = 0;
};

}  // namespace platform::net
