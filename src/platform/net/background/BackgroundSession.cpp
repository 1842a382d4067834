/*
 * Runs downloads that outlast the process: each task has a journal row and a partial file, which a
 * later session with the same identifier takes up. A task passes from startTransfer through
 * onHead, onProgress and onDone to deliverFinished or deliverFailed, and then to forget. Journal
 * writes run in order on one queue shared by all sessions. Task state has no lock, so callers and
 * the client's deliveries must share one thread. deliveriesInFlight_ counts callbacks still due
 * and holds back the final call that all events are done.
 */
#include "platform/net/background/BackgroundSession.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/Value.h"
#include "platform/net/ServerTrust.h"
#include "platform/net/UrlError.h"
#include "platform/net/background/TransferJournal.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

namespace platform::net {

namespace fs = std::filesystem;

namespace {

// Identifiers held by live sessions of this process: two sessions over one identifier would
// fetch and hand over the same journaled tasks twice.
std::mutex& liveSessionMutex() {
    static std::mutex m;
    return m;
}
std::set<std::string>& liveSessionIdentifiers() {
    static std::set<std::string> ids;
    return ids;
}

Error backgroundSessionError(long long code, const std::string& message) {
    return Error(kBackgroundSessionErrorDomain, code,
                 std::make_shared<const Value>(Value::dictionary({{"message", Value(message)}})));
}

// Written as a list of [name, value] pairs rather than a dictionary, so the order and repeated
// names come back as they were.
std::string headersToJson(const HeaderList& headers) {
    Array list;
    for (const auto& [name, value] : headers) list.push_back(Value::array({Value(name), Value(value)}));
    return toJson(Value(std::move(list)));
}

HeaderList headersFromJson(const std::string& text) {
    HeaderList headers;
    const Value parsed = parseJson(text);
    // A pair whose two items are not both strings is left out; the rest still count.
    for (const auto& pair : parsed.arrayItems())
        if (pair[0].isString() && pair[1].isString()) headers.emplace_back(pair[0].string(), pair[1].string());
    return headers;
}

std::string propertiesToJson(const std::map<std::string, std::string>& properties) {
    Dictionary d;
    for (const auto& [key, value] : properties) d.set(key, Value(value));
    return toJson(Value(std::move(d)));
}

std::map<std::string, std::string> propertiesFromJson(const std::string& text) {
    std::map<std::string, std::string> properties;
    const Value parsed = parseJson(text);
    for (const auto& [key, value] : parsed.dictionaryItems())
        if (value.isString()) properties[key] = value.string();
    return properties;
}

// A file that is missing or cannot be read counts as 0 bytes, so its task begins from the start
// instead of failing.
std::int64_t sizeOfPartialFile(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

// The error is ignored on purpose: a task that ends before its first byte may have no file.
void removeTransferFile(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

Error cancelledTransferError() { return Error(kUrlErrorDomain, urlerror::kCancelled); }

Error invalidatedSessionError() {
    return backgroundSessionError(backgrounderror::kInvalidated, "the session was invalidated");
}

}  // namespace

// The pointer leads into the request's own map, so it holds only as long as that entry does; null
// means the key is absent.
const std::string* BackgroundRequest::property(const std::string& key) const {
    auto it = properties.find(key);
    return it == properties.end() ? nullptr : &it->second;
}

void BackgroundDownloadTask::resume() {
    // The task holds its session weakly. Once the session is gone, resume, suspend and cancel do
    // nothing.
    if (auto session = session_.lock()) session->resumeTask(*this);
}

void BackgroundDownloadTask::suspend() {
    if (auto session = session_.lock()) session->suspendTask(*this);
}

void BackgroundDownloadTask::cancel() {
    if (auto session = session_.lock()) session->cancelTask(*this);
}

// One queue for all sessions, because order matters across them: a new session may read rows that
// an earlier one with its identifier is still removing.
platform::DispatchQueue BackgroundSession::journalQueue() {
    static const platform::DispatchQueue queue = platform::DispatchQueue::serial("background-transfer-journal");
    return queue;
}

namespace {

// The journal's writes asked for and not done yet, and the lock each one holds while it runs.
std::atomic<int> journalWritesPending{0};
std::mutex& journalWorkMutex() {
    static std::mutex m;
    return m;
}

// Queues `work` after every journal write asked for before it.
void queueJournalWork(std::function<void()> work) {
    // Counted before it is queued and uncounted only after the work ran, so a count of zero means
    // no write is waiting or running.
    journalWritesPending.fetch_add(1);
    BackgroundSession::journalQueue().async([work = std::move(work)] {
        std::lock_guard lock(journalWorkMutex());
        work();
        journalWritesPending.fetch_sub(1);
    });
}

// Runs `work` once every journal write asked for is done: here at once when none is waiting
// (a session made at a hand-over does not wait for a worker), else on the journal's queue.
void runAfterJournalWrites(const std::function<void()>& work) {
    // The lock is still needed here, as another thread may queue a write right after the count was
    // read.
    if (journalWritesPending.load() == 0) {
        std::lock_guard lock(journalWorkMutex());
        work();
        return;
    }
    // Must not be reached from work already running on the journal: that thread holds
    // journalWorkMutex, which is not recursive.
    BackgroundSession::journalQueue().sync([&] {
        std::lock_guard lock(journalWorkMutex());
        work();
    });
}

}  // namespace

// Empty work is enough: it gets its turn only when the writes queued before it have run.
void BackgroundSession::flushJournal() {
    runAfterJournalWrites([] {});
}

fs::path BackgroundSession::defaultFolder() { return files::dataFolder() / "BackgroundTransfers"; }

bool BackgroundSession::isUsableIdentifier(const std::string& identifier) {
    // The identifier becomes a folder name, so it may hold no path separator and may not be "." or
    // "..", which the test for a leading dot rules out.
    if (identifier.empty() || identifier.size() > 200 || identifier.front() == '.') return false;
    // Plain ranges are used because isalnum depends on the locale.
    return std::all_of(identifier.begin(), identifier.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_';
    });
}

bool BackgroundSession::hasJournaledTasks(const std::string& identifier, const fs::path& folder) {
    const fs::path where = folder.empty() ? defaultFolder() : folder;
    std::error_code ec;
    if (!isUsableIdentifier(identifier)) return false;
    // What the journal holds once the writes asked for so far are done.
    bool found = false;
    runAfterJournalWrites([&] {
        std::error_code ec;
        // Without a journal file the answer is no, and no journal is opened to find that out.
        if (!fs::exists(where / TransferJournal::kFileName, ec)) return;
        auto journal = TransferJournal::open(where, nullptr);
        found = journal && journal->hasEntries(identifier);
    });
    return found;
}

std::shared_ptr<BackgroundSession> BackgroundSession::create(BackgroundSessionConfiguration configuration,
                                                             std::weak_ptr<BackgroundSessionDelegate> delegate,
                                                             std::shared_ptr<HttpClient> client, Error* error) {
    const std::string identifier = configuration.identifier;
    if (!isUsableIdentifier(identifier)) {
        if (error) *error = backgroundSessionError(backgrounderror::kBadIdentifier, "not a session identifier: " + identifier);
        return nullptr;
    }
    const fs::path folder = configuration.folder.empty() ? defaultFolder() : configuration.folder;
    {
        std::lock_guard lock(liveSessionMutex());
        // The insert is both the test and the claim, under one lock, so of two threads creating
        // the same identifier only one goes on.
        if (!liveSessionIdentifiers().insert(identifier).second) {
            if (error)
                *error = backgroundSessionError(backgrounderror::kIdentifierInUse,
                                                "a live session already has the identifier " + identifier);
            return nullptr;
        }
    }
    // Opened and read after every write asked for before: a session invalidated just now has
    // left the journal, whichever session asked.
    Error journalError;
    std::shared_ptr<TransferJournal> journal;
    std::vector<JournalEntry> entries;
    runAfterJournalWrites([&] {
        journal = TransferJournal::open(folder, &journalError);
        if (journal) entries = journal->entries(identifier);
    });
    std::error_code ec;
    fs::create_directories(folder / identifier, ec);
    // Downloaded data lies here before the owner files it, so the folder is opened to the current
    // user alone.
    if (!ec) fs::permissions(folder / identifier, fs::perms::owner_all, ec);
    if (!journal || ec) {
        // The identifier is already claimed, but no session exists whose destructor would give it
        // back.
        std::lock_guard lock(liveSessionMutex());
        liveSessionIdentifiers().erase(identifier);
        if (error)
            *error = journal ? backgroundSessionError(backgrounderror::kJournal, "cannot make " + (folder / identifier).string())
                             : journalError;
        return nullptr;
    }
    configuration.folder = folder;
    if (!client) client = HttpClient::shared();
    auto session = std::shared_ptr<BackgroundSession>(
        new BackgroundSession(std::move(configuration), std::move(delegate), std::move(client), std::move(journal)));
    // From here on the destructor has to release the identifier.
    session->registered_ = true;
    // Not done in the constructor, because weak_from_this and shared_from_this work only once a
    // shared_ptr owns the session.
    session->reattach(entries);
    return session;
}

BackgroundSession::BackgroundSession(BackgroundSessionConfiguration configuration,
                                     std::weak_ptr<BackgroundSessionDelegate> delegate,
                                     std::shared_ptr<HttpClient> client, std::shared_ptr<TransferJournal> journal)
    : configuration_(std::move(configuration)),
      folder_(configuration_.folder),
      delegate_(std::move(delegate)),
      client_(std::move(client)),
      journal_(std::move(journal)) {}

BackgroundSession::~BackgroundSession() {
    // The transfers stop with the session; the journal keeps the tasks for the next one.
    for (const auto& task : tasks_)
        if (task->transfer_) task->transfer_->cancel();
    // invalidateAndCancel clears registered_ when it releases the identifier. Erasing it a second
    // time could take it from a newer session of the same name.
    if (registered_) {
        std::lock_guard lock(liveSessionMutex());
        liveSessionIdentifiers().erase(configuration_.identifier);
    }
}

// The path depends only on folder, identifier and number, so a later process finds the same file:
// task 7 of "sync" is sync/task-7.download.
fs::path BackgroundSession::fileForTask(const fs::path& folder, const std::string& identifier, std::uint64_t task) {
    return folder / identifier / ("task-" + std::to_string(task) + ".download");
}

fs::path BackgroundSession::filePath(std::uint64_t number) const {
    return fileForTask(folder_, configuration_.identifier, number);
}

// startDownloadTasks has already parsed the address and passes the host in; otherwise it is parsed
// here. The host is the key under which connections are counted.
BackgroundDownloadTask::BackgroundDownloadTask(std::weak_ptr<BackgroundSession> session, std::uint64_t number,
                                               BackgroundRequest request, std::optional<std::string> host)
    : session_(std::move(session)), number_(number), request_(std::move(request)) {
    if (host)
        host_ = std::move(*host);
    else if (auto url = Url::parse(request_.url))
        host_ = std::string(url->host());
}

// Tasks are numbered in the order they are made (the journal's counter only grows, and tasks
// taken up from an earlier process come first, in their order), so tasks_ stays sorted by
// number: thousands of tasks' events each find their task without a walk.
static auto taskPosition(const std::vector<std::shared_ptr<BackgroundDownloadTask>>& tasks, std::uint64_t number) {
    // Gives the first task whose number is not smaller, which is also where a missing number would
    // go: among 3, 5, 9 the number 5 gives index 1 and 6 gives index 2.
    return std::lower_bound(tasks.begin(), tasks.end(), number,
                            [](const auto& task, std::uint64_t n) { return task->taskIdentifier() < n; });
}

std::shared_ptr<BackgroundDownloadTask> BackgroundSession::find(std::uint64_t number) const {
    auto it = taskPosition(tasks_, number);
    // The position may be that of a neighbour: looking for 6 among 3, 5, 9 lands on 9, so the
    // number is compared.
    return it != tasks_.end() && (*it)->number_ == number ? *it : nullptr;
}

// The work holds the journal itself, not the session, so a queued write still happens after the
// session is gone.
void BackgroundSession::writeJournal(std::function<void(TransferJournal&)> write) {
    queueJournalWork([journal = journal_, write = std::move(write)] { write(*journal); });
}

// Makes a task of each journal row. Running tasks go on and suspended ones wait for resume.
// Finished and failed ones are handed over again, because a row is removed only after the delegate
// was called and one still present may not have been heard.
void BackgroundSession::reattach(const std::vector<JournalEntry>& entries) {
    std::weak_ptr<BackgroundSession> weak = weak_from_this();
    for (const auto& entry : entries) {
        BackgroundRequest request{entry.url, headersFromJson(entry.headersJson), propertiesFromJson(entry.propertiesJson)};
        auto task = std::shared_ptr<BackgroundDownloadTask>(new BackgroundDownloadTask(weak, entry.task, std::move(request)));
        if (!entry.validator.empty()) task->validator_ = entry.validator;
        // The file on disk tells how far the task came; progress is not written to the journal.
        task->received_ = sizeOfPartialFile(filePath(entry.task));
        tasks_.push_back(task);
        switch (entry.state) {
            case JournalTaskState::Running:
                task->state_ = BackgroundDownloadTask::State::Running;
                startTransfer(*task);
                break;
            case JournalTaskState::Suspended: break;
            case JournalTaskState::Finished: {
                // Built from what onDone journaled. The headers of the answer were not written
                // down, so this response has none.
                HttpResponse response;
                response.status = entry.status;
                response.mimeType = entry.mimeType;
                response.url = entry.responseUrl;
                response.expectedLength = entry.expectedLength;
                response.receivedLength = task->received_;
                task->response_ = std::move(response);
                task->expected_ = entry.expectedLength;
                // Nothing is transferred any more, but until its delivery the task must still be
                // listed by tasks() and count as not completed.
                task->state_ = BackgroundDownloadTask::State::Running;
                // Raised before the delivery is asked for and lowered first inside it, so a
                // checkEventsDone in between does not announce the end too early.
                ++deliveriesInFlight_;
                client_->deliver([self = shared_from_this(), task] {
                    --self->deliveriesInFlight_;
                    self->deliverFinished(task);
                });
                break;
            }
            case JournalTaskState::Failed: {
                task->state_ = BackgroundDownloadTask::State::Running;
                Error error(entry.errorDomain, entry.errorCode);
                ++deliveriesInFlight_;
                client_->deliver([self = shared_from_this(), task, error] {
                    --self->deliveriesInFlight_;
                    self->deliverFailed(task, error);
                });
                break;
            }
        }
    }
    // With nothing taken up, the events are done at once (after this call returns).
    client_->deliver([weak] {
        if (auto self = weak.lock()) self->checkEventsDone();
    });
}

// Makes one suspended task and waits for the journal while doing so. The row is written before the
// object exists, so every task returned here can be taken up by a later process. For many tasks
// startDownloadTasks does the same work without holding up the caller.
std::shared_ptr<BackgroundDownloadTask> BackgroundSession::downloadTask(BackgroundRequest request, Error* error) {
    if (!valid_) {
        if (error) *error = backgroundSessionError(backgrounderror::kInvalidated, "the session was invalidated");
        return nullptr;
    }
    auto url = Url::parse(request.url);
    if (!url || (url->scheme() != "http" && url->scheme() != "https") || url->host().empty()) {
        if (error) *error = backgroundSessionError(backgrounderror::kBadURL, "not an http or https address: " + request.url);
        return nullptr;
    }
    JournalEntry entry;
    entry.url = request.url;
    entry.headersJson = headersToJson(request.headers);
    entry.propertiesJson = propertiesToJson(request.properties);
    entry.state = JournalTaskState::Suspended;
    // Numbered after every write asked for before it.
    std::optional<std::uint64_t> number;
    runAfterJournalWrites([&] {
        number = journal_->nextTaskNumber(configuration_.identifier, error);
        // The 0 is never stored: without a number the insert below is skipped.
        entry.task = number.value_or(0);
        // A failed insert drops the number too, so the one test below covers both failures.
        if (number && !journal_->insert(configuration_.identifier, entry, error)) number.reset();
    });
    if (!number) return nullptr;
    auto task = std::shared_ptr<BackgroundDownloadTask>(
        new BackgroundDownloadTask(weak_from_this(), *number, std::move(request)));
    // A number just drawn is higher than those already in tasks_, so appending keeps the order
    // that taskPosition needs.
    tasks_.push_back(task);
    return task;
}

// Journals a whole batch on the journal's queue and hands the tasks over in one delivery. A bad
// address adds an error and does not stop the others, while a failed insertAll yields no tasks at
// all. done gets the tasks and the errors together.
void BackgroundSession::startDownloadTasks(std::vector<BackgroundRequest> requests, TasksStarted done) {
    std::vector<Error> errors;
    if (!valid_) {
        errors.push_back(invalidatedSessionError());
        client_->deliver([done = std::move(done), errors = std::move(errors)]() mutable {
            if (done) done({}, std::move(errors));
        });
        return;
    }
    // Filled by the journal's work and read by the delivery that work asks for at its end. The two
    // never run at once, so it needs no lock.
    struct Batch {
        std::vector<BackgroundRequest> requests;
        std::vector<std::string> hosts;
        std::vector<std::shared_ptr<BackgroundDownloadTask>> made;
        std::vector<Error> errors;
        bool recorded = false;
    };
    auto batch = std::make_shared<Batch>();
    batch->requests = std::move(requests);
    // The session lives until its batch is answered; its events are not done before.
    ++deliveriesInFlight_;
    // Identifier and journal are copied in. The work must not touch tasks_ or the counters, which
    // belong to the delivering thread.
    queueJournalWork([self = shared_from_this(), journal = journal_, identifier = configuration_.identifier,
                          batch, done = std::move(done)]() mutable {
        // Each address is read here too, not on the delivering thread.
        std::vector<BackgroundRequest> taken;
        std::vector<JournalEntry> entries;
        taken.reserve(batch->requests.size());
        entries.reserve(batch->requests.size());
        for (auto& request : batch->requests) {
            auto url = Url::parse(request.url);
            if (!url || (url->scheme() != "http" && url->scheme() != "https") || url->host().empty()) {
                batch->errors.push_back(
                    backgroundSessionError(backgrounderror::kBadURL, "not an http or https address: " + request.url));
                continue;
            }
            // hosts, entries and taken grow together, so index i means the same request in all
            // three: of a good, a bad and a good address each list keeps two.
            batch->hosts.emplace_back(url->host());
            JournalEntry entry;
            entry.url = request.url;
            entry.headersJson = headersToJson(request.headers);
            entry.propertiesJson = propertiesToJson(request.properties);
            // Journaled as running from the start. If the process ends before the hand-over, the
            // next session's reattach starts these transfers.
            entry.state = JournalTaskState::Running;
            entries.push_back(std::move(entry));
            taken.push_back(std::move(request));
        }
        Error error;
        // Also fills in each entry's task number, which the tasks made below take from it.
        batch->recorded = journal->insertAll(identifier, entries, &error);
        if (!batch->recorded) batch->errors.push_back(error);
        // The tasks are made here as well, not on the delivering thread, where making
        // thousands of them was most of the turn that hands them over. Nothing else knows of
        // them until they are delivered; only the numbers of the rows are kept.
        if (batch->recorded) {
            std::weak_ptr<BackgroundSession> weak = self;
            batch->made.reserve(entries.size());
            for (std::size_t i = 0; i < entries.size(); ++i) {
                auto task = std::shared_ptr<BackgroundDownloadTask>(
                    new BackgroundDownloadTask(weak, entries[i].task, std::move(taken[i]), std::move(batch->hosts[i])));
                task->state_ = BackgroundDownloadTask::State::Running;
                batch->made.push_back(std::move(task));
            }
        }
        batch->requests.clear();
        batch->hosts.clear();
        // Taken out first, because the next statement moves self into the delivered function.
        auto client = self->client_;
        client->deliver([self = std::move(self), batch, done = std::move(done)]() mutable {
            --self->deliveriesInFlight_;
            std::vector<std::shared_ptr<BackgroundDownloadTask>> made;
            if (batch->recorded && !self->valid_) {
                // Its rows left the journal with the session's, written after them.
                batch->errors.push_back(invalidatedSessionError());
            } else if (batch->recorded && !batch->made.empty()) {
                made = std::move(batch->made);
                // A task made alone meanwhile was numbered after the batch: the batch's block
                // goes before it, so the tasks stay in the order of their numbers.
                auto& tasks = self->tasks_;
                // With tasks 1, 2 and 6 present, a batch of 3 to 5 goes in before 6.
                tasks.insert(taskPosition(tasks, made.front()->number_), made.begin(), made.end());
            }
            // The owner hears of the tasks before they start: one it cancels at once sends
            // nothing.
            if (done) done(made, std::move(batch->errors));
            // State and transfer are looked at again, since done may have suspended, resumed or
            // cancelled any of them. The loop runs over made, so changes done makes to tasks_ do
            // not disturb it.
            for (const auto& task : made)
                if (task->state_ == BackgroundDownloadTask::State::Running && !task->transfer_)
                    self->startTransfer(*task);
            self->checkEventsDone();
        });
    });
}

std::vector<std::shared_ptr<BackgroundDownloadTask>> BackgroundSession::tasks() const {
    std::vector<std::shared_ptr<BackgroundDownloadTask>> out;
    // A completed task stays in tasks_ while its delegate calls run, until forget takes it out; it
    // is not shown in that time.
    for (const auto& task : tasks_)
        if (task->state_ != BackgroundDownloadTask::State::Completed) out.push_back(task);
    return out;
}

void BackgroundSession::resumeTask(BackgroundDownloadTask& task) {
    using State = BackgroundDownloadTask::State;
    // Only a suspended task can be resumed, so a second call in a row changes nothing. The state
    // turns at once, the transfer follows after the journal write.
    if (!valid_ || task.state_ != State::Suspended) return;
    task.state_ = State::Running;
    // As a batch's tasks, the transfer goes on once the journal holds the task as running: a
    // process killed before the write had fetched for a task the next process took up as
    // suspended, and left it so.
    ++deliveriesInFlight_;
    queueJournalWork([self = shared_from_this(), journal = journal_, id = configuration_.identifier, n = task.number_] {
        journal->setState(id, n, JournalTaskState::Running);
        auto client = self->client_;
        client->deliver([self = std::move(self), n] {
            --self->deliveriesInFlight_;
            // Suspended, cancelled or resumed again meanwhile: the task's state now decides.
            auto task = self->find(n);
            if (self->valid_ && task && task->state_ == State::Running) {
                // A transfer paused midway goes on where it was. A task waiting for a free
                // connection is left to startWaitingTransfers. Anything else starts now. Two
                // resumes with a suspend between them bring two deliveries, and these tests keep
                // the second from starting another transfer.
                if (task->transfer_)
                    task->transfer_->resume();
                else if (!task->waitingForConnection_)
                    self->startTransfer(*task);
            }
            self->checkEventsDone();
        });
    });
}

void BackgroundSession::suspendTask(BackgroundDownloadTask& task) {
    if (task.state_ != BackgroundDownloadTask::State::Running) return;
    task.state_ = BackgroundDownloadTask::State::Suspended;
    // Otherwise a later resume would take the task as still queued for a connection and not start
    // it.
    task.waitingForConnection_ = false;
    writeJournal([id = configuration_.identifier, n = task.number_](TransferJournal& j) {
        j.setState(id, n, JournalTaskState::Suspended);
    });
    // The transfer is kept, and so is its place in runningPerHost_: a suspended transfer still
    // counts towards the limit of its host.
    if (task.transfer_) task.transfer_->suspend();
}

// A task with a transfer ends through that transfer's completion in onDone. One without, being
// suspended, waiting or not yet started, has no completion to come, so its end is delivered from
// here.
void BackgroundSession::cancelTask(BackgroundDownloadTask& task) {
    using State = BackgroundDownloadTask::State;
    if (task.state_ == State::Completed || task.state_ == State::Canceling) return;
    task.state_ = State::Canceling;
    task.waitingForConnection_ = false;
    if (task.transfer_) {
        task.transfer_->cancel();  // its completion hands the cancellation over
        return;
    }
    // Fetches the shared pointer so that the task lives until its delivery; null means it has been
    // forgotten already.
    auto shared = find(task.number_);
    if (!shared) return;
    ++deliveriesInFlight_;
    client_->deliver([self = shared_from_this(), shared] {
        --self->deliveriesInFlight_;
        self->deliverFailed(shared, cancelledTransferError());
    });
}

void BackgroundSession::invalidateAndCancel() {
    if (!valid_) return;
    // Set first: from now on forget writes no single removals, as removeSession takes all rows at
    // once.
    valid_ = false;
    writeJournal([id = configuration_.identifier](TransferJournal& j) { j.removeSession(id); });
    for (const auto& task : tasks_) {
        if (task->state_ == BackgroundDownloadTask::State::Completed) continue;
        task->state_ = BackgroundDownloadTask::State::Canceling;
        task->waitingForConnection_ = false;
        if (task->transfer_) task->transfer_->cancel();
        // The handlers return early when transfer_ is empty, so a late completion is ignored and
        // the delivery below is the only end the task reports.
        task->transfer_.reset();
        removeTransferFile(filePath(task->number_));
        ++deliveriesInFlight_;
        // The session lives until every task heard of its end, also when its owner lets go.
        client_->deliver([self = shared_from_this(), task] {
            --self->deliveriesInFlight_;
            self->deliverFailed(task, cancelledTransferError());
        });
    }
    // onDone no longer counts these transfers down, so the counts are dropped together.
    runningPerHost_.clear();
    if (registered_) {
        // The name is free at once, and a new session may take it before the deliveries above have
        // run. Its journal read comes after the removal queued here.
        registered_ = false;
        std::lock_guard lock(liveSessionMutex());
        liveSessionIdentifiers().erase(configuration_.identifier);
    }
}

// Starts or continues the download of a running task, or marks it as waiting when its host is
// busy. It is used for first starts, for tasks taken up again and for starting over; the size of
// the partial file alone decides whether a range is asked for.
void BackgroundSession::startTransfer(BackgroundDownloadTask& task) {
    const std::string& host = task.host_;
    // A limit of zero or less counts as 1, or no task would ever start. With a limit of 2 and two
    // running, the third waits until onDone frees a place.
    if (runningPerHost_[host] >= std::max(1, configuration_.maximumConnectionsPerHost)) {
        task.waitingForConnection_ = true;
        return;
    }
    // From here the place is taken. It goes back in onDone, or below when prepareRequest refuses.
    ++runningPerHost_[host];
    task.waitingForConnection_ = false;
    const fs::path path = filePath(task.number_);
    const std::int64_t partial = sizeOfPartialFile(path);

    HttpRequest request;
    request.url = task.request_.url;
    request.headers = task.request_.headers;
    request.trust = configuration_.trust;
    request.timeoutSeconds = configuration_.timeoutSeconds;
    request.downloadPath = path.string();
    // Every answer is the task's result; whoever files it judges its status and type.
    request.acceptableStatusMin = 100;
    request.acceptableStatusMax = 599;
    task.continuedFrom_ = partial;
    // continuedFrom_ falls to 0 when the answer is not a 206, while this keeps what was asked, so
    // onDone still knows that a range was requested.
    task.requestedFrom_ = partial;
    if (partial > 0) {
        // With 1000 bytes on disk, offsets 0 to 999, this asks for "bytes=1000-".
        request.setHeader("Range", "bytes=" + std::to_string(partial) + "-");
        // With If-Range the server sends the rest only if the content is unchanged, and the whole
        // of it with a 200 otherwise, so two versions are not joined.
        if (task.validator_) request.setHeader("If-Range", *task.validator_);
        // Written after our bytes only when the answer is a 206 from exactly there; a 200
        // replaces the file, anything else is refused before a byte is written.
        request.continueFileAt = partial;
    }
    task.received_ = partial;
    // Called when path, range and headers are set, so it sees the whole request and may change it.
    // Returning false cancels the task; as no transfer exists yet, cancelTask delivers that end
    // itself.
    if (configuration_.prepareRequest && !configuration_.prepareRequest(request)) {
        --runningPerHost_[host];
        cancelTask(task);
        return;
    }
    // The selected server's pinned key is the one exception to the full certificate checks.
    if (!request.trust.isPinned()) request.trust = trustForUrl(request.url);

    std::weak_ptr<BackgroundSession> weak = weak_from_this();
    const std::uint64_t number = task.number_;
    HttpHandlers handlers;
    // The handlers carry the number and a weak session, not the task, so they keep neither alive
    // and a late call for a forgotten task finds nothing.
    handlers.head = [weak, number](const HttpResponse& head) {
        if (auto self = weak.lock()) self->onHead(number, head);
    };
    handlers.progress = [weak, number](std::int64_t step, std::int64_t total, std::int64_t expected) {
        if (auto self = weak.lock()) self->onProgress(number, step, total, expected);
    };
    handlers.completion = [weak, number](HttpResult result) {
        if (auto self = weak.lock()) self->onDone(number, std::move(result));
    };
    task.transfer_ = client_->start(std::move(request), std::move(handlers));
    // A suspend made before the transfer existed, as from within prepareRequest, had nothing to
    // pause and is applied now.
    if (task.state_ == BackgroundDownloadTask::State::Suspended) task.transfer_->suspend();
}

void BackgroundSession::startWaitingTransfers() {
    if (!valid_) return;
    // Goes through the tasks by number, so among those waiting for one host the earliest goes
    // first. A host at its limit is passed over without holding up the others.
    for (const auto& task : tasks_) {
        if (!task->waitingForConnection_ || task->state_ != BackgroundDownloadTask::State::Running) continue;
        if (runningPerHost_[task->host_] < std::max(1, configuration_.maximumConnectionsPerHost)) startTransfer(*task);
    }
}

void BackgroundSession::onHead(std::uint64_t number, const HttpResponse& head) {
    auto task = find(number);
    if (!task || !task->transfer_) return;
    task->response_ = head;
    if (head.status == 206) {
        // The length of a 206 covers only the rest: 1000 bytes on disk and 500 to come make 1500.
        task->expected_ = head.expectedLength >= 0 ? task->continuedFrom_ + head.expectedLength
                                                   : BackgroundDownloadTask::kUnknownLength;
        return;
    }
    // Anything but a continuation fills the file from its start.
    task->continuedFrom_ = 0;
    task->expected_ = head.expectedLength;
    std::string validator;
    // If-Range needs a strong validator, so a weak ETag, one that begins with "W/", is passed over
    // and Last-Modified is used if present.
    if (const std::string* etag = head.header("ETag"); etag && etag->rfind("W/", 0) != 0)
        validator = *etag;
    else if (const std::string* modified = head.header("Last-Modified"))
        validator = *modified;
    // Only a 200 describes the file itself; the validator of an error page would not fit it. An
    // unchanged validator is not written again, and none counts the same as an empty one.
    if (head.status == 200 && validator != task->validator_.value_or("")) {
        task->validator_ = validator.empty() ? std::nullopt : std::optional<std::string>(validator);
        writeJournal([id = configuration_.identifier, number, validator](TransferJournal& j) {
            j.setValidator(id, number, validator);
        });
    }
}

void BackgroundSession::onProgress(std::uint64_t number, std::int64_t step, std::int64_t total, std::int64_t) {
    auto task = find(number);
    if (!task || !task->transfer_) return;
    // total counts from where this answer began: 200 bytes after a kept part of 1000 are reported
    // as 1200.
    task->received_ = task->continuedFrom_ + total;
    if (auto delegate = delegate_.lock()) delegate->URLSession(*this, *task, step, task->received_, task->expected_);
}

// Frees the place of the transfer and then picks one of four ends: cancelled, started over, failed
// or finished. The last two are journaled before the delegate is called, so if the process ends in
// between, the next session hands over the same result.
void BackgroundSession::onDone(std::uint64_t number, HttpResult result) {
    auto task = find(number);
    if (!task || !task->transfer_) return;  // forgotten (invalidated) meanwhile
    task->transfer_.reset();
    const std::string& host = task->host_;
    if (runningPerHost_[host] > 0) --runningPerHost_[host];

    // Cancellation comes first: a task cancelled after its last byte arrived still ends as
    // cancelled, not as finished.
    if (task->state_ == BackgroundDownloadTask::State::Canceling ||
        (!result.ok() && result.error->is(kUrlErrorDomain, urlerror::kCancelled))) {
        deliverFailed(task, cancelledTransferError());
    } else if (task->requestedFrom_ > 0 && !task->startedOver_ &&
               (result.ok() ? result.response.status != 200 && result.response.status != 206
                            : result.error->is(kResponseDecodingErrorDomain, urlerror::kBadServerResponse))) {
        // The server did not continue our part where it ends (a range from elsewhere, a
        // refused range): the file starts over, once.
        startOver(*task);
    } else if (!result.ok()) {
        JournalEntry entry;
        entry.task = number;
        entry.state = JournalTaskState::Failed;
        entry.status = result.response.status;
        entry.errorDomain = result.error->domain;
        entry.errorCode = result.error->code;
        writeJournal([id = configuration_.identifier, entry](TransferJournal& j) { j.setResult(id, entry); });
        deliverFailed(task, *result.error);
    } else {
        HttpResponse response = std::move(result.response);
        // Measured on disk, so the size reported is that of the file the delegate is given.
        task->received_ = sizeOfPartialFile(filePath(number));
        response.receivedLength = task->received_;
        // A negative length means the server named none; the final size takes its place.
        if (task->expected_ < 0) task->expected_ = task->received_;
        task->response_ = response;
        JournalEntry entry;
        entry.task = number;
        entry.state = JournalTaskState::Finished;
        entry.status = response.status;
        entry.mimeType = response.mimeType;
        entry.responseUrl = response.url;
        entry.expectedLength = task->expected_;
        writeJournal([id = configuration_.identifier, entry](TransferJournal& j) { j.setResult(id, entry); });
        deliverFinished(task);
    }
    // Comes last, so a task that started over has already taken its place again before the waiting
    // ones are looked at.
    startWaitingTransfers();
}

void BackgroundSession::startOver(BackgroundDownloadTask& task) {
    // onDone tests this flag, so a server that refuses again ends the task instead of looping.
    task.startedOver_ = true;
    // With the file gone startTransfer finds 0 bytes and sends neither Range nor If-Range.
    removeTransferFile(filePath(task.number_));
    task.validator_.reset();
    // The empty text stands for no validator, which is how reattach reads it.
    writeJournal([id = configuration_.identifier, n = task.number_](TransferJournal& j) { j.setValidator(id, n, ""); });
    startTransfer(task);
}

// Hands the file over, then reports the end without an error.
void BackgroundSession::deliverFinished(const std::shared_ptr<BackgroundDownloadTask>& task) {
    const fs::path path = filePath(task->number_);
    std::error_code ec;
    auto delegate = delegate_.lock();
    // Completed from here on: a delegate that cancels everything in its call must not end
    // this task a second time.
    task->state_ = BackgroundDownloadTask::State::Completed;
    // The delegate must move or copy the file during this call, as it is removed right after. If
    // the file is missing this call is left out, but the end below is still reported.
    if (delegate && fs::exists(path, ec)) delegate->URLSession(*this, *task, path.string());
    removeTransferFile(path);
    if (delegate) delegate->URLSession(*this, *task, std::optional<Error>());
    forget(task);
}

// Failed and cancelled tasks end here, from onDone as well as from cancelTask, reattach and
// invalidateAndCancel. The partial file goes first, so a new task for the same address begins from
// nothing.
void BackgroundSession::deliverFailed(const std::shared_ptr<BackgroundDownloadTask>& task, const Error& error) {
    removeTransferFile(filePath(task->number_));
    task->state_ = BackgroundDownloadTask::State::Completed;
    if (auto delegate = delegate_.lock()) delegate->URLSession(*this, *task, std::optional<Error>(error));
    forget(task);
}

void BackgroundSession::forget(const std::shared_ptr<BackgroundDownloadTask>& task) {
    // After invalidation the rows leave with removeSession, so there is nothing to remove one by
    // one.
    if (valid_)
        writeJournal([id = configuration_.identifier, n = task->number_](TransferJournal& j) { j.remove(id, n); });
    // The pointer is compared as well as the position, so a task no longer listed does not take
    // its neighbour out.
    if (auto it = taskPosition(tasks_, task->number_); it != tasks_.end() && *it == task) tasks_.erase(it);
    // Set again with each task that ends, so the delegate is told anew whenever the list runs
    // empty.
    eventsPending_ = true;
    checkEventsDone();
}

void BackgroundSession::checkEventsDone() {
    // Waits until a task has ended, no callback is due and no task is left. A suspended task stays
    // in tasks_ and so holds the call back too.
    if (!eventsPending_ || deliveriesInFlight_ > 0 || !tasks_.empty()) return;
    // Cleared before the call, so a nested check from within the delegate does not announce the
    // same end twice.
    eventsPending_ = false;
    if (auto delegate = delegate_.lock()) delegate->URLSessionDidFinishEventsForBackgroundURLSession(*this);
}

}  // namespace platform::net
