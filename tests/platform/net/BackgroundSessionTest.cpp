// Background transfers against a loopback server: results handed over with their private
// properties, failures and cancellations, and tasks that outlive their session or process
// continued where their files end.

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpClient.h"
#include "platform/net/UrlError.h"
#include "platform/net/background/BackgroundSession.h"
#include "platform/net/background/TransferJournal.h"
#include "platform/store/sqlite/Connection.h"

#include "app/ProgramHarness.h"
#include "support/lib/FakeHttpServer.h"
#include "support/lib/Gate.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace platform::net;
namespace fs = std::filesystem;

namespace {

// Bytes that differ at every position, so a splice at the wrong offset shows.
std::string sessionTestBytes(std::size_t size, unsigned seed) {
    // A linear congruential sequence that depends only on the seed, so a test can make the same
    // content again instead of keeping it. Arithmetic wraps at 32 bits, and the top byte is taken
    // because the low bits of such a sequence repeat after short periods. Seed 0 starts at x = 1;
    // the first step gives 1015568748, whose top byte is 60.
    std::string out(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as wrong
// content in the comparison and not as an error here.
std::string sessionTestRead(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives 64 lower-case hex digits, high half of each byte first: 0xA7 becomes "a7". Comparing
// digests keeps a failure message to one short line a side where the files hold hundreds of
// thousands of bytes.
std::string sessionTestSha256(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// What a delegate heard, in order, with each finished file's content read during the call.
class SessionRecorder : public BackgroundSessionDelegate {
public:
    // Everything is copied out of the task during the call, so the tests can look at it after the
    // session and its tasks are gone.
    struct Finished {
        std::uint64_t task;
        std::string url;
        std::string content;
        int status;
        std::string mimeType;
        std::map<std::string, std::string> properties;
        std::int64_t received;
    };
    // The content has to be read here: once the delegate has returned, the session deletes a file
    // that was not moved away. The location is kept too, so that a test can check the deletion.
    void URLSession(BackgroundSession&, BackgroundDownloadTask& task, const std::string& location) override {
        order.push_back("finished " + std::to_string(task.taskIdentifier()));
        finished.push_back({task.taskIdentifier(), task.originalRequest().url, sessionTestRead(location),
                            task.response() ? task.response()->status : 0,
                            task.response() ? task.response()->mimeType : "", task.originalRequest().properties,
                            task.countOfBytesReceived()});
        locations.push_back(location);
    }
    // An empty error means the task ended well. The map keeps one entry a task, so a second
    // completion would replace the first there, while `order` would show both.
    void URLSession(BackgroundSession&, BackgroundDownloadTask& task, const std::optional<platform::Error>& error) override {
        order.push_back("completed " + std::to_string(task.taskIdentifier()));
        completions[task.taskIdentifier()] = error;
    }
    void URLSessionDidFinishEventsForBackgroundURLSession(BackgroundSession&) override {
        order.push_back("events-done");
        ++eventsDone;
    }

    // One text for each call, such as "finished 3", "completed 3" and "events-done", so the order
    // between different callbacks can be checked.
    std::vector<std::string> order;
    std::vector<Finished> finished;
    std::vector<std::string> locations;
    std::map<std::uint64_t, std::optional<platform::Error>> completions;
    int eventsDone = 0;
};

// Sets up a loopback server, a client and a transfer folder under the test's own home. A typical
// test calls `serveFiles`, makes a session with a recorder, starts tasks and then runs `pump`,
// since the callbacks arrive only while the main loop turns.
class BackgroundSessionTest : public programtest::ProgramFixture {
protected:
    void TearDown() override {}

    // All sessions of a test share one folder, which is how a later session with the same
    // identifier finds the journal and the partial files of an earlier one.
    BackgroundSessionConfiguration configuration(const std::string& identifier = "org.tonaric.test.transfers") {
        BackgroundSessionConfiguration c;
        c.identifier = identifier;
        c.folder = folder;
        return c;
    }
    // EXPECT does not end the test, so a refusal is reported here and null is returned; callers
    // assert on the result before they use it.
    std::shared_ptr<BackgroundSession> makeSession(const std::shared_ptr<SessionRecorder>& recorder,
                                                   const std::string& identifier = "org.tonaric.test.transfers") {
        platform::Error error;
        auto session = BackgroundSession::create(configuration(identifier), recorder, client, &error);
        EXPECT_TRUE(session) << error.description();
        return session;
    }
    // Turns the main loop until the condition holds, for at most 60 seconds. The result has to be
    // asserted, or a test would go on after a timeout with callbacks still outstanding.
    bool pump(const std::function<bool()>& done) { return platform::RunLoop::main().runUntil(done, std::chrono::seconds(60)); }

    // The path has to match exactly. Tests use the position in the result: index 0 is the first
    // request for the file, index 1 the one that continues it.
    std::vector<testsupport::FakeRequest> requestsFor(const std::string& path) {
        std::vector<testsupport::FakeRequest> out;
        for (auto& r : server.requests())
            if (r.path == path) out.push_back(r);
        return out;
    }

    // The first plain GET of each path sends `heldBytes` and waits for the gate; range
    // requests are answered by `continuation`, by default a normal range answer.
    using Continuation = std::function<testsupport::FakeReply(const testsupport::FakeRequest&, const std::string& data)>;
    // The handler owns copies of the files and shares the gate and the counts, and it captures
    // nothing through `this`. A path that is not in `files` gets a 404 with an HTML page.
    void serveFiles(std::map<std::string, std::string> files, std::optional<std::size_t> heldBytes = std::nullopt,
                    Continuation continuation = {}) {
        // The counts sit behind a shared pointer because the handler is a const lambda that may be
        // copied: copies have to count together, or a file could be held more than once.
        auto held = std::make_shared<std::map<std::string, int>>();
        auto heldMutex = std::make_shared<std::mutex>();
        server.setHandler([files = std::move(files), heldBytes, continuation, gate = gate, held,
                           heldMutex](const testsupport::FakeRequest& r) {
            auto it = files.find(r.path);
            if (it == files.end()) return testsupport::FakeReply::text(404, "<html>no such file</html>", "text/html");
            // Range requests are answered before the counting below, so they are neither held nor
            // counted. That lets a continued transfer finish while the gate is still closed.
            if (r.header("Range")) {
                if (continuation) return continuation(r, it->second);
                return testsupport::FakeReply::ranged(r, it->second, "audio/mpeg");
            }
            testsupport::FakeReply reply = testsupport::FakeReply::ranged(r, it->second, "audio/mpeg");
            // The tag belongs to the plain answers. A continuation has to send it back in
            // If-Range, which the continuation tests compare with "v1".
            reply.headers.emplace_back("ETag", "\"v1\"");
            std::lock_guard lock(*heldMutex);
            // The count goes up after the comparison: the first plain GET of a path sees 0 and is
            // held, the second sees 1 and gets the whole file. Without `heldBytes` nothing is
            // counted at all.
            if (heldBytes && (*held)[r.path]++ == 0) {
                reply.holdAfterBodyBytes = *heldBytes;
                // Only stored here and run later, so the wait at the gate does not happen under
                // the lock, where it would block the answers to all other plain requests.
                reply.hold = [gate] { gate->wait(); };
            }
            return reply;
        });
    }

    // What a batch's start answered, once it did.
    struct BatchAnswer {
        // Tells an answer with no tasks and no errors apart from no answer yet.
        bool answered = false;
        std::vector<std::shared_ptr<BackgroundDownloadTask>> tasks;
        std::vector<platform::Error> errors;
    };
    // The callback shares ownership of the answer, so it may still run after the test has let its
    // own pointer go.
    std::shared_ptr<BatchAnswer> startBatch(BackgroundSession& session, std::vector<BackgroundRequest> requests) {
        auto answer = std::make_shared<BatchAnswer>();
        session.startDownloadTasks(std::move(requests), [answer](auto tasks, auto errors) {
            answer->answered = true;
            answer->tasks = std::move(tasks);
            answer->errors = std::move(errors);
        });
        return answer;
    }
    // The journal's rows of a session once every write asked for so far is done.
    std::vector<JournalEntry> journalEntries(const std::string& identifier) {
        // Runs on the journal's queue behind the writes already waiting there. The ASSERT leaves
        // only the lambda, so a journal that cannot be opened is reported and gives an empty list.
        std::vector<JournalEntry> out;
        BackgroundSession::journalQueue().sync([&] {
            platform::Error error;
            auto journal = TransferJournal::open(folder, &error);
            ASSERT_TRUE(journal) << error.description();
            out = journal->entries(identifier);
        });
        return out;
    }

    // `home` belongs to the base fixture, which is constructed before this initializer runs.
    fs::path folder = home / "transfers";
    testsupport::FakeHttpServer server;
    std::shared_ptr<testsupport::Gate> gate = std::make_shared<testsupport::Gate>();
    // The order of these members matters. They are destroyed from the last to the first: the
    // client, then this guard, then the gate and the server, whose held replies wait at that gate.
    testsupport::ReleaseGateAtEnd releaseGate{gate};
    std::shared_ptr<HttpClient> client = std::make_shared<HttpClient>();
};

TEST_F(BackgroundSessionTest, HandsOverEveryAnswerWithItsPropertiesWhichNeverReachTheServer) {
    const std::map<std::string, std::string> files = {{"/a.mp3", sessionTestBytes(70000, 1)},
                                                      {"/b.mp3", sessionTestBytes(1, 2)},
                                                      {"/c.mp3", sessionTestBytes(250000, 3)}};
    serveFiles(files);
    auto recorder = std::make_shared<SessionRecorder>();
    auto session = makeSession(recorder);
    ASSERT_TRUE(session);
    std::map<std::uint64_t, std::string> pathOf;
    for (const std::string path : {"/a.mp3", "/b.mp3", "/c.mp3", "/gone.mp3"}) {
        // The base address already ends in a slash, so the path's own is dropped. The braces hold
        // the address, the headers that are sent, and the private properties that must stay on
        // this side.
        BackgroundRequest request{server.baseUrl() + path.substr(1), {{"X-Sent", "yes"}},
                                  {{"X-KWX-mimetype", "audio/"}, {"X-KWX-targetFilePath", "/secret/target" + path}}};
        auto task = session->downloadTask(request);
        ASSERT_TRUE(task);
        EXPECT_EQ(task->state(), BackgroundDownloadTask::State::Suspended);
        // The delegate is told task numbers only, so this map leads from a number back to the file
        // it should have brought.
        pathOf[task->taskIdentifier()] = path;
    }
    ASSERT_EQ(session->tasks().size(), 4u);
    EXPECT_EQ(server.requestCount(), 0u) << "a task starts when resumed";
    for (const auto& task : session->tasks()) task->resume();
    // The end of the events comes after all tasks have ended, so one wait covers the three files
    // and the 404.
    ASSERT_TRUE(pump([&] { return recorder->eventsDone > 0; }));

    ASSERT_EQ(recorder->finished.size(), 4u) << "an error page is an answer too: whoever files it judges it";
    for (const auto& f : recorder->finished) {
        const std::string& path = pathOf.at(f.task);
        EXPECT_EQ(f.properties.at("X-KWX-targetFilePath"), "/secret/target" + path);
        if (path == "/gone.mp3") {
            EXPECT_EQ(f.status, 404);
            EXPECT_EQ(f.mimeType, "text/html");
            continue;
        }
        EXPECT_EQ(f.status, 200) << path;
        EXPECT_EQ(f.mimeType, "audio/mpeg") << path;
        // Compared inside EXPECT_TRUE, since EXPECT_EQ would print up to 250000 raw bytes on a
        // failure.
        EXPECT_TRUE(f.content == files.at(path)) << path;
        EXPECT_EQ(f.received, static_cast<std::int64_t>(files.at(path).size())) << path;
    }
    // The task for /gone.mp3 is included: a 404 completes without an error, because the transfer
    // itself worked.
    for (const auto& [task, error] : recorder->completions) EXPECT_FALSE(error) << task << ": " << error->description();
    EXPECT_EQ(recorder->completions.size(), 4u);
    EXPECT_EQ(recorder->eventsDone, 1);
    EXPECT_EQ(recorder->order.back(), "events-done");
    for (const auto& [task, path] : pathOf) {
        // A missing "finished" entry gives the end iterator, which is not less than anything in
        // the list, so the comparison below fails. Missing completions are caught by the count of
        // 4 above.
        const auto finishedAt = std::find(recorder->order.begin(), recorder->order.end(), "finished " + std::to_string(task));
        const auto completedAt = std::find(recorder->order.begin(), recorder->order.end(), "completed " + std::to_string(task));
        EXPECT_LT(finishedAt, completedAt) << path;
    }

    for (const auto& r : server.requests()) {
        ASSERT_TRUE(r.header("X-Sent")) << r.path;
        // `rfind` with position 0 looks only at the start of the name: it returns 0 for a name
        // that begins with X-KWX and npos for others, even if they contain it further on.
        for (const auto& [name, value] : r.headers) EXPECT_NE(name.rfind("X-KWX", 0), 0u) << name << " reached the server";
        EXPECT_EQ(r.target.find("secret"), std::string::npos);
    }
    for (const auto& location : recorder->locations) EXPECT_FALSE(fs::exists(location)) << "a file left behind is deleted";
    EXPECT_TRUE(session->tasks().empty());
    EXPECT_FALSE(BackgroundSession::hasJournaledTasks("org.tonaric.test.transfers", folder));
}

// Many tasks at once, as a hand-over of the whole download queue makes them: recorded together,
// started, each answered; an address that is not http or https gets no task and says why.
TEST_F(BackgroundSessionTest, ManyTasksAtOnceAreRecordedTogetherAndEachIsFetched) {
    std::map<std::string, std::string> files;
    std::vector<BackgroundRequest> requests;
    for (int i = 0; i < 40; ++i) {
        const std::string path = "/t" + std::to_string(i) + ".mp3";
        // Length and seed both change with i, so a body handed to the wrong task cannot compare
        // equal.
        files[path] = sessionTestBytes(1000 + i, static_cast<unsigned>(i));
        requests.push_back({server.baseUrl() + path.substr(1), {}, {{"X-KWX-key", path}}});
    }
    // Placed among the good addresses on purpose: a batch that gave up at the first bad one would
    // lose the 33 requests behind it.
    requests.insert(requests.begin() + 7, BackgroundRequest{"ftp://example.org/x.mp3", {}, {}});
    serveFiles(files);
    auto recorder = std::make_shared<SessionRecorder>();
    auto session = makeSession(recorder);
    ASSERT_TRUE(session);
    auto batch = startBatch(*session, requests);
    ASSERT_TRUE(pump([&] { return batch->answered; }));
    ASSERT_EQ(batch->tasks.size(), 40u);
    ASSERT_EQ(batch->errors.size(), 1u);
    EXPECT_TRUE(batch->errors[0].is(kBackgroundSessionErrorDomain, backgrounderror::kBadURL))
        << batch->errors[0].description();
    std::set<std::uint64_t> numbers;
    for (std::size_t i = 0; i < batch->tasks.size(); ++i) {
        // The refused address has no place in the tasks, so from there on the two lists differ by
        // one: task 6 belongs to request 6, task 7 to request 8.
        EXPECT_EQ(batch->tasks[i]->originalRequest().url, requests[i < 7 ? i : i + 1].url) << "in the order asked";
        numbers.insert(batch->tasks[i]->taskIdentifier());
    }
    EXPECT_EQ(numbers.size(), 40u) << "each task has a number of its own";
    EXPECT_TRUE(BackgroundSession::hasJournaledTasks("org.tonaric.test.transfers", folder));
    ASSERT_TRUE(pump([&] { return recorder->eventsDone > 0; }));
    ASSERT_EQ(recorder->finished.size(), 40u);
    for (const auto& f : recorder->finished) EXPECT_TRUE(f.content == files.at(f.properties.at("X-KWX-key")));
    EXPECT_FALSE(BackgroundSession::hasJournaledTasks("org.tonaric.test.transfers", folder));
}

// A batch is written on the journal's queue: the delivering thread goes on meanwhile, the
// session's events are not done before its tasks exist, the journal then holds each task
// once, and a session dropped without being invalidated leaves all of them to the next one.
TEST_F(BackgroundSessionTest, ABatchIsRecordedOffTheDeliveringThreadOnceEachAndANewSessionTakesItUp) {
    constexpr int kCount = 300;
    std::map<std::string, std::string> files;
    std::vector<BackgroundRequest> requests;
    for (int i = 0; i < kCount; ++i) {
        const std::string path = "/b" + std::to_string(i) + ".mp3";
        files[path] = sessionTestBytes(2000, static_cast<unsigned>(i));
        requests.push_back({server.baseUrl() + path.substr(1), {}, {{"X-KWX-key", path}}});
    }
    serveFiles(files, 500);  // every first answer stops after 500 bytes until the gate opens
    auto recorder = std::make_shared<SessionRecorder>();
    auto session = makeSession(recorder);
    ASSERT_TRUE(session);

    // Stands in for a slow disk: the block queued below occupies the journal's queue until this
    // gate opens. The guard is needed because a failing ASSERT returns early and would otherwise
    // leave the queue waiting.
    auto journalHeld = std::make_shared<testsupport::Gate>();
    testsupport::ReleaseGateAtEnd releaseJournal{journalHeld};
    BackgroundSession::journalQueue().async([journalHeld] { journalHeld->wait(); });
    auto batch = startBatch(*session, requests);
    bool turned = false;
    // A marker posted behind the work already on the main loop. Once it has run, the loop has had
    // its chance to answer the batch, so an unanswered batch is really waiting for the journal.
    platform::RunLoop::main().post([&] { turned = true; });
    ASSERT_TRUE(pump([&] { return turned; }));
    EXPECT_FALSE(batch->answered) << "the batch waits for the journal, the delivering thread does not";
    EXPECT_TRUE(session->tasks().empty());
    EXPECT_EQ(recorder->eventsDone, 0) << "nothing was taken up, but a batch is on its way";
    session->invalidateAndCancel();  // also written after the batch...
    journalHeld->release();
    ASSERT_TRUE(pump([&] { return batch->answered; }));
    // The rows were written, but the session ended before the tasks could be made, so the batch
    // answers with no tasks and a single error for all 300 requests.
    EXPECT_TRUE(batch->tasks.empty());
    ASSERT_EQ(batch->errors.size(), 1u);
    EXPECT_TRUE(batch->errors[0].is(kBackgroundSessionErrorDomain, backgrounderror::kInvalidated));
    EXPECT_FALSE(BackgroundSession::hasJournaledTasks("org.tonaric.test.transfers", folder))
        << "...so the batch's rows left the journal with the session's";
    // Let go before the next session is made for the same identifier and folder.
    session.reset();

    session = makeSession(std::make_shared<SessionRecorder>());
    ASSERT_TRUE(session);
    // The requests can be used again because `startBatch` takes its own copy of the vector and
    // moves only that.
    batch = startBatch(*session, requests);
    ASSERT_TRUE(pump([&] { return batch->answered; }));
    ASSERT_EQ(batch->tasks.size(), static_cast<std::size_t>(kCount));
    // The transfers of /b0 to /b3 stop at 500 bytes and keep their places while the gate is
    // closed. The request for /b3.mp3 therefore shows that the limit of four is reached, with
    // nearly all tasks still waiting their turn.
    ASSERT_TRUE(pump([&] { return requestsFor("/b3.mp3").size() == 1; })) << "four transfers run at once";
    auto journal = journalEntries("org.tonaric.test.transfers");
    ASSERT_EQ(journal.size(), static_cast<std::size_t>(kCount));
    std::map<std::uint64_t, std::string> journaled;
    for (const auto& entry : journal) {
        // `emplace` does not overwrite, so it reports false for a number seen before; a plain
        // assignment would hide a task that was written twice.
        EXPECT_TRUE(journaled.emplace(entry.task, entry.url).second) << "task " << entry.task << " twice";
        // Running means started, not transferring: it also holds for the tasks that have sent no
        // request yet, and it is what makes the next session go on with them.
        EXPECT_EQ(entry.state, JournalTaskState::Running);
    }
    for (const auto& task : batch->tasks)
        EXPECT_EQ(journaled[task->taskIdentifier()], task->originalRequest().url) << task->taskIdentifier();

    // Dropped as a killed process would leave it: the next session takes every task up, with
    // its number and properties, and each is fetched to its end once.
    std::map<std::uint64_t, std::map<std::string, std::string>> properties;
    // Copied out before the tasks are released, since the restored ones are compared with these by
    // task number.
    for (const auto& task : batch->tasks) properties[task->taskIdentifier()] = task->originalRequest().properties;
    batch.reset();
    // The weak pointer shows when the session is really gone. Work still under way may hold it a
    // little longer, and a new session is refused as long as the identifier is in use.
    std::weak_ptr<BackgroundSession> dropped = session;
    session.reset();
    ASSERT_TRUE(pump([&] { return dropped.expired(); }));
    recorder = std::make_shared<SessionRecorder>();
    auto next = makeSession(recorder);
    ASSERT_TRUE(next);
    auto restored = next->tasks();
    ASSERT_EQ(restored.size(), static_cast<std::size_t>(kCount));
    for (const auto& task : restored) EXPECT_EQ(task->originalRequest().properties, properties[task->taskIdentifier()]);
    // Held replies go on from here, and a plain GET that reaches its 500 bytes no longer stops.
    // The restored tasks were checked before this.
    gate->release();
    ASSERT_TRUE(pump([&] { return recorder->eventsDone == 1; }));
    // Exactly one hand-over a task: a lost task would make this smaller than 300, one delivered
    // twice would make it larger.
    EXPECT_EQ(recorder->finished.size(), static_cast<std::size_t>(kCount));
    for (const auto& f : recorder->finished) EXPECT_TRUE(f.content == files.at(f.properties.at("X-KWX-key"))) << f.url;
    EXPECT_FALSE(BackgroundSession::hasJournaledTasks("org.tonaric.test.transfers", folder));
}

// A batch the journal refuses half-way leaves none of its rows and makes no task, and the
// error says why.
TEST_F(BackgroundSessionTest, ABatchTheJournalRefusesLeavesNothingAndSaysWhy) {
    serveFiles({{"/kept.mp3", sessionTestBytes(800, 3)}});
    auto recorder = std::make_shared<SessionRecorder>();
    auto session = makeSession(recorder);
    ASSERT_TRUE(session);
    // The trigger is added from the journal's queue, so this second connection does not get in the
    // way of the journal's own writes.
    BackgroundSession::journalQueue().sync([&] {
        platform::sqlite::Connection db((folder / TransferJournal::kFileName).string(), false);
        ASSERT_TRUE(db.valid());
        // In SQLite, RAISE(ABORT) undoes only the statement that failed and leaves an open
        // transaction standing. The rows inserted earlier disappear only if the journal writes the
        // batch in one transaction and rolls it back, which is what the test is after.
        ASSERT_FALSE(db.exec("CREATE TRIGGER refuse BEFORE INSERT ON tasks WHEN NEW.url LIKE '%refused%' "
                             "BEGIN SELECT RAISE(ABORT, 'the disk refused the row'); END"));
    });
    std::vector<BackgroundRequest> requests;
    // The refused address is the seventh of ten, so six rows have been accepted by the time the
    // insert fails.
    for (int i = 0; i < 10; ++i)
        requests.push_back({server.baseUrl() + (i == 6 ? "refused.mp3" : "t" + std::to_string(i) + ".mp3"), {}, {}});
    auto batch = startBatch(*session, requests);
    ASSERT_TRUE(pump([&] { return batch->answered; }));
    EXPECT_TRUE(batch->tasks.empty());
    ASSERT_EQ(batch->errors.size(), 1u);
    const platform::Error& error = batch->errors[0];
    ASSERT_TRUE(error.userInfo);
    // The error has to carry both the journal's own words and SQLite's, so that a report names the
    // operation and its cause.
    const std::string* message = (*error.userInfo)["message"].getString();
    ASSERT_TRUE(message);
    EXPECT_NE(message->find("cannot record tasks"), std::string::npos) << *message;
    EXPECT_NE(message->find("the disk refused the row"), std::string::npos) << *message;
    EXPECT_TRUE(journalEntries("org.tonaric.test.transfers").empty()) << "nothing of the batch was kept";
    EXPECT_TRUE(session->tasks().empty());
    EXPECT_EQ(server.requestCount(), 0u);

    // The journal still takes a batch it does not refuse.
    batch = startBatch(*session, {{server.baseUrl() + "kept.mp3", {}, {}}});
    ASSERT_TRUE(pump([&] { return batch->answered; }));
    ASSERT_EQ(batch->tasks.size(), 1u);
    ASSERT_TRUE(pump([&] { return recorder->finished.size() == 1; }));
    // The trigger is still in place here: the earlier failure must have left neither an open
    // transaction nor a session that refuses further batches.
    EXPECT_EQ(recorder->finished[0].content, sessionTestBytes(800, 3));
}

TEST_F(BackgroundSessionTest, RefusesWhatItCannotServeAndSaysWhy) {
    auto recorder = std::make_shared<SessionRecorder>();
    platform::Error error;
    // The identifier becomes the name of a folder below the transfer folder, so it has to be one
    // plain path component: "../elsewhere" would lead out of that folder and "a/b" would nest
    // inside it.
    for (const std::string bad : {"", "../elsewhere", "a/b", ".hidden", "with space"}) {
        EXPECT_FALSE(BackgroundSession::create(configuration(bad), recorder, client, &error)) << bad;
        EXPECT_TRUE(error.is(kBackgroundSessionErrorDomain, backgrounderror::kBadIdentifier)) << bad;
    }
    auto session = makeSession(recorder);
    ASSERT_TRUE(session);
    // Two live sessions under one identifier would work on the same journal rows and the same
    // files, so the second is refused while the first is alive.
    EXPECT_FALSE(BackgroundSession::create(configuration(), recorder, client, &error));
    EXPECT_TRUE(error.is(kBackgroundSessionErrorDomain, backgrounderror::kIdentifierInUse));
    for (const std::string url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "not an address"}) {
        EXPECT_FALSE(session->downloadTask({url, {}, {}}, &error)) << url;
        EXPECT_TRUE(error.is(kBackgroundSessionErrorDomain, backgrounderror::kBadURL)) << url;
    }

    // A connection closed without an answer ends the task with the transport's error.
    server.setHandler([](const testsupport::FakeRequest&) {
        testsupport::FakeReply reply;
        reply.drop = true;
        return reply;
    });
    auto task = session->downloadTask({server.baseUrl() + "dropped.mp3", {}, {}});
    ASSERT_TRUE(task);
    task->resume();
    ASSERT_TRUE(pump([&] { return recorder->eventsDone > 0; }));
    EXPECT_TRUE(recorder->finished.empty());
    // Indexing a missing key adds an empty entry, so this fails both when the task completed
    // without an error and when it did not complete at all.
    ASSERT_TRUE(recorder->completions[task->taskIdentifier()]);
    EXPECT_EQ(recorder->completions[task->taskIdentifier()]->domain, kUrlErrorDomain);
    EXPECT_EQ(task->state(), BackgroundDownloadTask::State::Completed);

    session->invalidateAndCancel();
    EXPECT_FALSE(session->downloadTask({server.baseUrl() + "late.mp3", {}, {}}, &error));
    EXPECT_TRUE(error.is(kBackgroundSessionErrorDomain, backgrounderror::kInvalidated));
    // The old `session` pointer is still held at this point, so it is the invalidation that frees
    // the identifier and not the destruction.
    EXPECT_TRUE(makeSession(recorder)) << "an invalidated session lets its identifier go";
}

TEST_F(BackgroundSessionTest, CancellingAndInvalidatingEndTasksAndForgetThem) {
    const std::string data = sessionTestBytes(50000, 7);
    // Each first answer stops after 1000 of its 50000 bytes, which keeps the running task half-way
    // for as long as the test needs.
    serveFiles({{"/held.mp3", data}, {"/other.mp3", data}}, 1000);
    auto recorder = std::make_shared<SessionRecorder>();
    auto session = makeSession(recorder);
    ASSERT_TRUE(session);
    auto running = session->downloadTask({server.baseUrl() + "held.mp3", {}, {}});
    auto waiting = session->downloadTask({server.baseUrl() + "other.mp3", {}, {}});
    ASSERT_TRUE(running && waiting);
    running->resume();
    // An exact count is safe to wait for, because the server sends nothing beyond byte 1000 until
    // the gate opens. The expected size is already known from the response's headers.
    ASSERT_TRUE(pump([&] { return running->countOfBytesReceived() == 1000; }));
    EXPECT_EQ(running->countOfBytesExpectedToReceive(), 50000);
    EXPECT_EQ(running->response()->status, 200);

    // This task was never resumed, yet its delegate still hears of the end with the cancelled
    // error.
    waiting->cancel();
    ASSERT_TRUE(pump([&] { return recorder->completions.count(waiting->taskIdentifier()) > 0; }));
    ASSERT_TRUE(recorder->completions[waiting->taskIdentifier()]);
    EXPECT_TRUE(recorder->completions[waiting->taskIdentifier()]->is(kUrlErrorDomain, urlerror::kCancelled));
    ASSERT_EQ(session->tasks().size(), 1u);
    EXPECT_EQ(session->tasks()[0], running);
    EXPECT_TRUE(requestsFor("/other.mp3").empty()) << "a task cancelled before it started fetched nothing";

    ASSERT_TRUE(BackgroundSession::hasJournaledTasks("org.tonaric.test.transfers", folder));
    session->invalidateAndCancel();
    // Checked without turning the main loop first: the rows must be gone when the call returns, or
    // a process that ended right afterwards would leave the tasks to the next one.
    EXPECT_FALSE(BackgroundSession::hasJournaledTasks("org.tonaric.test.transfers", folder))
        << "an invalidated session's tasks do not come back in the next process";
    std::weak_ptr<BackgroundSession> weak = session;
    session.reset();  // the session lives until every task heard of its end
    ASSERT_TRUE(pump([&] { return recorder->completions.count(running->taskIdentifier()) > 0; }));
    // The completion arrives although the test dropped its pointer, so the session has to keep
    // itself alive until then; the weak pointer below shows that it does not stay longer.
    ASSERT_TRUE(recorder->completions[running->taskIdentifier()]);
    EXPECT_TRUE(recorder->completions[running->taskIdentifier()]->is(kUrlErrorDomain, urlerror::kCancelled));
    EXPECT_TRUE(recorder->finished.empty());
    // The folder itself remains, and `is_empty` would throw if it did not. It is looked at only
    // after the completion, when the transfer has let go of its file.
    EXPECT_TRUE(fs::is_empty(folder / "org.tonaric.test.transfers")) << "partial files are deleted";
    ASSERT_TRUE(pump([&] { return weak.expired(); }));
}

// A session dropped half-way leaves its task to the next session with the same identifier,
// whatever the server makes of the range request.
struct ContinuationCase {
    const char* name;
    // How the server answers "Range: bytes=1000-"; empty: a proper 206 from there.
    std::function<testsupport::FakeReply(const testsupport::FakeRequest&, const std::string&)> answer;
    // The text "none" stands for a request without a Range header, which is a fresh start. The
    // number of entries is the number of requests expected after the first.
    std::vector<std::string> expectedRanges;  // the Range header of each request after the first
};

// GoogleTest finds this function by its argument type and prints the name for a parameter, where
// it would otherwise dump the bytes of the struct.
void PrintTo(const ContinuationCase& c, std::ostream* os) { *os << c.name; }

class BackgroundContinuation : public BackgroundSessionTest, public ::testing::WithParamInterface<ContinuationCase> {};

TEST_P(BackgroundContinuation, TheNextSessionFinishesTheFileWithoutASplice) {
    const std::string data = sessionTestBytes(40000, 11);
    // Only the first plain GET is held. A case that starts the file over sends a second one, which
    // gets all 40000 bytes at once, so the gate can stay closed throughout.
    serveFiles({{"/song.mp3", data}}, 1000, GetParam().answer);
    auto first = std::make_shared<SessionRecorder>();
    auto session = makeSession(first);
    ASSERT_TRUE(session);
    auto task = session->downloadTask({server.baseUrl() + "song.mp3", {}, {{"X-KWX-keyForUrl", "key-1"}}});
    ASSERT_TRUE(task);
    task->resume();
    ASSERT_TRUE(pump([&] { return task->countOfBytesReceived() == 1000; }));
    // The first transfer is stuck at 1000 bytes at this moment, so the partial file left behind
    // has a known size, and the continuation must ask from there.
    session.reset();
    EXPECT_TRUE(first->completions.empty()) << "dropping a session ends no task";
    ASSERT_TRUE(BackgroundSession::hasJournaledTasks("org.tonaric.test.transfers", folder));

    auto second = std::make_shared<SessionRecorder>();
    // Nothing is resumed by hand from here on: a task that was running in the journal goes on by
    // itself in the new session.
    session = makeSession(second);
    ASSERT_TRUE(session);
    ASSERT_EQ(session->tasks().size(), 1u);
    EXPECT_EQ(session->tasks()[0]->originalRequest().properties.at("X-KWX-keyForUrl"), "key-1");
    ASSERT_TRUE(pump([&] { return second->eventsDone > 0; }));
    ASSERT_EQ(second->finished.size(), 1u);
    EXPECT_TRUE(second->finished[0].content == data) << "the file is the source, byte for byte";
    // There was one task, so the first entry is the only one, and an empty error means success.
    // The steps in between, such as a refused range, must not surface as failures.
    EXPECT_FALSE(second->completions.begin()->second);
    EXPECT_EQ(second->eventsDone, 1);

    std::vector<std::string> ranges;
    const auto requests = requestsFor("/song.mp3");
    // Starts at 1 because request 0 is the plain GET of the first session.
    for (std::size_t i = 1; i < requests.size(); ++i) {
        const std::string* range = requests[i].header("Range");
        ranges.push_back(range ? *range : "none");
    }
    EXPECT_EQ(ranges, GetParam().expectedRanges);
    // Checks the request that continues the file in each case. The tag is compared with its
    // quotes, which are part of an ETag's value.
    if (requests.size() > 1 && requests[1].header("Range")) {
        ASSERT_TRUE(requests[1].header("If-Range"));
        EXPECT_EQ(*requests[1].header("If-Range"), "\"v1\"") << "a continuation only of the same file";
    }
}

// In each case the partial file holds 1000 of 40000 bytes. The cases differ in the server's answer
// to the range request, and so in whether a second request without a range must follow.
const ContinuationCase kContinuationCases[] = {
    {"TheServerContinuesAtThePartialSize", {}, {"bytes=1000-"}},
    {"TheServerSendsEverythingAgain",
     [](const testsupport::FakeRequest&, const std::string& data) {
         // A 200 brings the file from its beginning, so it has to replace the 1000 bytes and not
         // follow them. The body is already complete, and no further request is expected.
         return testsupport::FakeReply::text(200, data, "audio/mpeg");
     },
     {"bytes=1000-"}},
    {"ARangeFromElsewhereStartsTheFileOver",
     [](const testsupport::FakeRequest&, const std::string& data) {
         // The answer covers bytes 500 to 39999, which is 39500 bytes. Added to the 1000 already
         // there it would make 40500, with 500 bytes repeated, so the session has to compare
         // Content-Range with its own offset and start over.
         auto reply = testsupport::FakeReply::text(206, data.substr(500), "audio/mpeg");
         reply.headers.emplace_back("Content-Range", "bytes 500-39999/40000");
         return reply;
     },
     {"bytes=1000-", "none"}},
    {"ARefusedRangeStartsTheFileOver",
     [](const testsupport::FakeRequest&, const std::string&) {
         // A 416 carries no usable data, so the partial file is given up and the whole file is
         // requested without a range.
         return testsupport::FakeReply::text(416, "", "audio/mpeg");
     },
     {"bytes=1000-", "none"}},
};

// The generator appends each case's name to the test's name. GoogleTest wants these names unique
// and made of letters and digits, which is why the cases are called as they are.
INSTANTIATE_TEST_SUITE_P(Answers, BackgroundContinuation, ::testing::ValuesIn(kContinuationCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackgroundSessionTest, ResultsNobodyHeardOfAreHandedOverBeforeTheEventsAreDone) {
    // A process ended between a task's end and its hand-over.
    const std::string identifier = "org.tonaric.test.transfers";
    platform::Error error;
    // The journal is written directly, before a session exists, to reproduce what an ended process
    // leaves behind.
    auto journal = TransferJournal::open(folder, &error);
    ASSERT_TRUE(journal) << error.description();
    // Builds an ended task in two steps: a plain row first, then its result. Returns the task's
    // number, by which the delegate's calls are checked later.
    auto addEntry = [&](JournalTaskState state, int status, const std::string& domain, long long code) {
        JournalEntry e;
        e.task = *journal->nextTaskNumber(identifier, &error);
        e.url = server.baseUrl() + "t" + std::to_string(e.task) + ".mp3";
        e.headersJson = "[]";
        e.propertiesJson = R"({"X-KWX-mimetype":"audio/"})";
        EXPECT_TRUE(journal->insert(identifier, e, &error));
        e.state = state;
        e.status = status;
        e.mimeType = "audio/mpeg";
        e.errorDomain = domain;
        e.errorCode = code;
        EXPECT_TRUE(journal->setResult(identifier, e));
        return e.task;
    };
    // One task of each kind: the first ended with a status of 200 and no error domain, the second
    // without a response, so its status is 0 and the domain and code carry the reason.
    const auto done = addEntry(JournalTaskState::Finished, 200, "", 0);
    const auto failed = addEntry(JournalTaskState::Failed, 0, kUrlErrorDomain, urlerror::kNetworkConnectionLost);
    fs::create_directories(folder / identifier);
    // The path comes from the session's own function, so the file lies where the next session will
    // look. The stream is a temporary and closes at the end of this statement, before the session
    // is made.
    std::ofstream(BackgroundSession::fileForTask(folder, identifier, done), std::ios::binary) << "finished while away";
    // Closes the journal here, as the ended process would have.
    journal.reset();

    auto recorder = std::make_shared<SessionRecorder>();
    auto session = makeSession(recorder);
    ASSERT_TRUE(session);
    ASSERT_TRUE(pump([&] { return recorder->eventsDone > 0; }));
    ASSERT_EQ(recorder->finished.size(), 1u);
    EXPECT_EQ(recorder->finished[0].content, "finished while away");
    EXPECT_EQ(recorder->finished[0].mimeType, "audio/mpeg");
    EXPECT_EQ(recorder->finished[0].properties.at("X-KWX-mimetype"), "audio/");
    // `at` throws for a task that was not reported, so a lost completion cannot pass for a
    // completion without an error.
    EXPECT_FALSE(recorder->completions.at(done));
    ASSERT_TRUE(recorder->completions.at(failed));
    EXPECT_TRUE(recorder->completions.at(failed)->is(kUrlErrorDomain, urlerror::kNetworkConnectionLost));
    EXPECT_EQ(recorder->order.back(), "events-done");
    EXPECT_EQ(server.requestCount(), 0u) << "ended tasks are not fetched again";
    EXPECT_FALSE(BackgroundSession::hasJournaledTasks(identifier, folder));
}

TEST_F(BackgroundSessionTest, AKilledProcessesTransfersEndInTheNextWithoutFetchingAnythingTwice) {
    const std::map<std::string, std::string> files = {{"/one.flac", sessionTestBytes(300000, 21)},
                                                      {"/two.flac", sessionTestBytes(180000, 22)},
                                                      {"/three.flac", sessionTestBytes(120001, 23)}};
    // Less than the smallest file, which has 120001 bytes, so each of the three still has
    // something left to fetch when the first process dies.
    constexpr std::size_t kHeld = 100000;
    serveFiles(files, kHeld);
    const std::string tool = programtest::buildTreePath("tools/tonaric-bgfetch");
    const fs::path out = home / "fetched";
    const std::vector<std::string> common = {"--session", "org.tonaric.test.killed", "--folder", folder.string(),
                                             "--out", out.string()};

    std::vector<std::string> args = common;
    // Only the first process is given the addresses. The second is started with the common
    // arguments alone and has to find its work in the journal.
    for (const auto& [path, data] : files) args.push_back(server.baseUrl() + path.substr(1));
    programtest::Child first = start(args, "", tool);
    std::set<std::string> held;
    const auto deadline = std::chrono::steady_clock::now() + programtest::kPatience;
    // Waits until each file has stopped at the held size, so that all three partial files have the
    // same known length before the kill. The set makes repeated progress lines for one file count
    // once.
    while (held.size() < files.size()) {
        auto line = first.line(deadline);
        ASSERT_TRUE(line) << "the first process printed:\n" << first.seen;
        // A progress line ends in the byte count after its last space. The text between the 9
        // characters of "progress " and that space names the transfer and is what goes into the
        // set.
        if (line->rfind("progress ", 0) == 0 && line->substr(line->rfind(' ') + 1) == std::to_string(kHeld))
            held.insert(line->substr(9, line->rfind(' ') - 9));
    }
    ::kill(first.pid, SIGKILL);
    // SIGKILL cannot be caught, so the tool had no chance to tidy up or write anything more. It is
    // reported the way a shell does it, as 128 plus the signal number: 137.
    EXPECT_EQ(first.wait(), 128 + SIGKILL);
    ASSERT_TRUE(BackgroundSession::hasJournaledTasks("org.tonaric.test.killed", folder));

    // The gate is still closed. The second process can finish only because its range requests are
    // not held; a plain GET would have been answered in full, but is ruled out below.
    programtest::Child second = start(common, "", tool);
    const std::string printed = second.rest();
    EXPECT_EQ(second.wait(), 0) << printed;
    auto count = [&](const std::string& prefix) {
        std::size_t n = 0;
        // Counts a match only at the start of a line, so the same words further along a line, in
        // an address for instance, do not add to it.
        for (std::size_t at = printed.find(prefix); at != std::string::npos; at = printed.find(prefix, at + 1))
            if (at == 0 || printed[at - 1] == '\n') ++n;
        return n;
    };
    EXPECT_EQ(count("finished "), files.size()) << printed;
    EXPECT_EQ(count("events-done"), 1u) << "the events are done once, after the last task\n" << printed;
    // Needed before the next comparison: for a missing text `find` returns npos, the largest
    // value, which would pass as coming after the last "completed".
    EXPECT_NE(printed.find("events-done"), std::string::npos);
    EXPECT_GT(printed.find("events-done"), printed.rfind("completed ")) << printed;

    for (const auto& [path, data] : files) {
        // The tool stores each file under the last part of its address, which here is the path
        // without its slash.
        EXPECT_EQ(sessionTestSha256(sessionTestRead(out / path.substr(1))), sessionTestSha256(data)) << path;
        const auto requests = requestsFor(path);
        ASSERT_EQ(requests.size(), 2u) << path << ": one request per process";
        EXPECT_EQ(requests[0].header("Range"), nullptr);
        ASSERT_TRUE(requests[1].header("Range")) << path;
        // The partial file left by the killed process had 100000 bytes, so the range has to read
        // "bytes=100000-"; a smaller number would fetch some bytes twice.
        EXPECT_EQ(*requests[1].header("Range"), "bytes=" + std::to_string(kHeld) + "-")
            << path << ": the second process asks only for what the first did not get";
    }
    EXPECT_FALSE(BackgroundSession::hasJournaledTasks("org.tonaric.test.killed", folder));
}

}  // namespace
